#include "ui/window/SystemFaces.h"

namespace gemvalo {

// Arial and Verdana are Windows' own. "MS Sans Serif" is a bitmap font there, which Qt does not
// draw; Microsoft Sans Serif is its outline twin. Every Windows 10 and 11 has Microsoft YaHei,
// the Chinese interface face, and SimSun; naming them keeps the Chinese texts in Chinese forms
// whatever the display language (the system's own choice may be a Japanese face). SimSun has
// bitmaps at 12 pixels, drawn when anti-aliasing is off, as the marquee draws.
const SystemFaces& systemFaces()
{
    static const SystemFaces faces{
        {
            {QStringLiteral("MS Sans Serif"), {QStringLiteral("Microsoft Sans Serif")}},
            {QStringLiteral("Arial"), {}},
            {QStringLiteral("Verdana"), {}},
        },
        {QStringLiteral("Microsoft YaHei"), QStringLiteral("SimSun")},
        QStringLiteral("SimSun"),
    };
    return faces;
}

} // namespace gemvalo
