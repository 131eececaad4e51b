/*
 * Builds a window's round-cornered shape, laying the corner rows in mirrored pairs from top and
 * bottom and filling the middle with one rectangle.
 */
#include "ui/window/WindowShape.h"

#include <algorithm>
#include <cmath>

namespace gemvalo {

QRegion roundedWindowRegion(const QRect& rect, int ellipseWidth, int ellipseHeight)
{
    if (rect.isEmpty())
        return {};
    const double rx = std::min(ellipseWidth, rect.width()) / 2.0;
    const double ry = std::min(ellipseHeight, rect.height()) / 2.0;
    if (rx <= 0 || ry <= 0)
        return QRegion(rect);

    QRegion region;
    const int cornerRows = static_cast<int>(std::ceil(ry));
    for (int row = 0; row < cornerRows; ++row) {
        const double dy = (ry - (row + 0.5)) / ry;
        const double dx = dy > 0 ? rx * std::sqrt(1 - dy * dy) : rx;
        // Taking off 0.5 measures from pixel centres: with rx and ry at 6, row 0 has dx near 2.4,
        // so 3.1 rounds up to an inset of 4.
        const int inset = std::max(0, static_cast<int>(std::ceil(rx - dx - 0.5)));
        const int width = rect.width() - 2 * inset;
        if (width <= 0)
            continue;
        region += QRect(rect.left() + inset, rect.top() + row, width, 1);
        region += QRect(rect.left() + inset, rect.bottom() - row, width, 1);
    }
    if (rect.height() > 2 * cornerRows)
        region += rect.adjusted(0, cornerRows, 0, -cornerRows);
    return region;
}

} // namespace gemvalo
