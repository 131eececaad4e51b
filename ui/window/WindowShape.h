#pragma once

#include <QRect>
#include <QRegion>

namespace gemvalo {

// The rectangle with its four corners cut round by an ellipse of the given size, pixel by pixel:
// a pixel belongs to the region when its centre lies inside the corner's quarter ellipse.
QRegion roundedWindowRegion(const QRect& rect, int ellipseWidth, int ellipseHeight);

} // namespace gemvalo
