#include "ui/window/SystemFaces.h"

namespace gemvalo {

// The metric-compatible free faces stand in for the desktop faces. WenQuanYi Zen Hei Sharp
// carries hand-made bitmaps from 12 pixels on, and its 12-pixel line fits the marquee's 12 rows.
const SystemFaces& systemFaces()
{
    static const SystemFaces faces{
        {
            {QStringLiteral("MS Sans Serif"),
             {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}},
            {QStringLiteral("Arial"),
             {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}},
            {QStringLiteral("Verdana"),
             {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")}},
        },
        {QStringLiteral("WenQuanYi Micro Hei")},
        QStringLiteral("WenQuanYi Zen Hei Sharp"),
    };
    return faces;
}

} // namespace gemvalo
