#pragma once

#include <span>
#include <string_view>

namespace gemvalo {

// One grade of a scale: the code by which the price service knows it, and the labels under the
// slider that name it (the clarity grades are written as letters plus a small digit).
struct Grade {
    std::string_view code;
    std::string_view lettersLabel;
    std::string_view digitLabel; // empty when the grade has no digit
};

// A slider's scale, position 0 first. The position is the grade's index, the picture's index
// and the row in the list of labels.
struct GradeScale {
    std::string_view name;
    std::string_view chineseName; // as the window's row caption names the scale (UTF-8)
    std::span<const Grade> grades;

    int count() const { return static_cast<int>(grades.size()); }
    // The grade at a slider position; positions outside the scale are clamped into it.
    const Grade& at(int position) const;
};

const GradeScale& colorScale();
const GradeScale& clarityScale();
const GradeScale& cutScale();

} // namespace gemvalo
