/*
 * Keeps three constant grade tables and hands each out as a scale built on first use. The scales
 * only view the tables, which live as long as the program, so the returned references stay valid.
 */
#include "ui/rules/Grades.h"

#include <algorithm>
#include <array>

namespace gemvalo {

namespace {

constexpr std::array kColorGrades{
    Grade{"K", "lblColorK", {}}, Grade{"J", "lblColorJ", {}}, Grade{"I", "lblColorI", {}},
    Grade{"H", "lblColorH", {}}, Grade{"G", "lblColorG", {}}, Grade{"F", "lblColorF", {}},
    Grade{"E", "lblColorE", {}}, Grade{"D", "lblColorD", {}},
};

constexpr std::array kClarityGrades{
    Grade{"SI2", "lblClaritySI2", "lblClaritySI22"},
    Grade{"SI1", "lblClaritySI1", "lblClaritySI11"},
    Grade{"VS2", "lblClarityVS2", "lblClarityVS22"},
    Grade{"VS1", "lblClarityVS1", "lblClarityVS11"},
    Grade{"VVS2", "lblClarityVVS2", "lblClarityVVS22"},
    Grade{"VVS1", "lblClarityVVS1", "lblClarityVVS11"},
    Grade{"IF", "lblClarityIF", {}},
};

// F and G are also colour codes, so a code identifies a grade only together with its scale.
constexpr std::array kCutGrades{
    Grade{"P", "lblCutP", {}},   Grade{"F", "lblCutF", {}},   Grade{"G", "lblCutG", {}},
    Grade{"VG", "lblCutVG", {}}, Grade{"EX", "lblCutEx", {}},
};

} // namespace

// With eight grades, -1 gives the first and 9 the last. The scale must not be empty, as the clamp
// would then have crossed bounds.
const Grade& GradeScale::at(int position) const
{
    return grades[static_cast<std::size_t>(std::clamp(position, 0, count() - 1))];
}

const GradeScale& colorScale()
{
    static const GradeScale scale{"color", "颜色", kColorGrades};
    return scale;
}

const GradeScale& clarityScale()
{
    static const GradeScale scale{"clarity", "净度", kClarityGrades};
    return scale;
}

const GradeScale& cutScale()
{
    static const GradeScale scale{"cut", "切工", kCutGrades};
    return scale;
}

} // namespace gemvalo
