/*
 * Finds a picture by binary search in the ascending bounds: position 5 gives 0, 6 gives 1, 601
 * gives 22.
 */
#include "ui/rules/WeightBuckets.h"

#include <algorithm>

namespace gemvalo {

int caratPictureIndex(int position)
{
    const auto bound =
        std::lower_bound(kCaratPictureBounds.begin(), kCaratPictureBounds.end(), position);
    return static_cast<int>(bound - kCaratPictureBounds.begin());
}

} // namespace gemvalo
