#pragma once

#include <array>

namespace gemvalo {

// The weight picture grows in 23 steps. Each bound is the largest slider position (hundredths of
// a carat) of its picture; positions above the last bound show the last picture.
inline constexpr std::array<int, 22> kCaratPictureBounds{
    5,   10,  15,  20,  30,  40,  50,  60,  70,  80,  90,
    100, 125, 150, 175, 200, 225, 250, 300, 400, 500, 600,
};

inline constexpr int kCaratPictureCount = static_cast<int>(kCaratPictureBounds.size()) + 1;

// The picture entry for a weight slider position: the first bound the position does not exceed.
int caratPictureIndex(int position);

} // namespace gemvalo
