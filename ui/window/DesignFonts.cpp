/*
 * Adapts the design's fonts to the running system through Qt's substitution table, per-widget
 * pixel sizes and a special marquee face, taking the face names from systemFaces.
 */
#include "ui/window/DesignFonts.h"
#include "ui/window/SystemFaces.h"

#include <QFont>
#include <QFontDatabase>
#include <QWidget>

namespace gemvalo {

namespace {

constexpr const char* kPixelSizeProperty = "fontPixelSize";

void applyPixelSize(QWidget* widget)
{
    // A widget without the property yields an invalid variant, which converts to 0 and leaves its
    // font alone.
    const int pixels = widget->property(kPixelSizeProperty).toInt();
    if (pixels <= 0)
        return;
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}

} // namespace

void installFontSubstitutes()
{
    const SystemFaces& faces = systemFaces();
    // The order matters: Qt tries substitutes in list order, so the Chinese faces serve only as a
    // fallback.
    for (const SystemFaces::Substitute& substitute : faces.substitutes)
        QFont::insertSubstitutions(substitute.designFace, substitute.faces + faces.chinese);
}

void applyMarqueeFace(QWidget* marquee)
{
    // hasFamily also knows a face by its English name where the system lists a Chinese one.
    const QString sharp = systemFaces().marquee;
    if (sharp.isEmpty() || !QFontDatabase::hasFamily(sharp))
        return;
    QFont face = marquee->font();
    // Replaces the whole family list, while style and weight stay as they were.
    face.setFamilies({sharp});
    face.setPixelSize(12);
    marquee->setFont(face);
}

void applyDesignFontSizes(QWidget* root)
{
    applyPixelSize(root);
    for (QWidget* child : root->findChildren<QWidget*>())
        applyPixelSize(child);
}

} // namespace gemvalo
