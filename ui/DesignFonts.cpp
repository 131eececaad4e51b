/*
 * Fits the design's fonts to the installed faces: family substitutes, pixel heights read from a
 * widget property, and a face for the marquee. The substitutes apply to the whole program, the
 * other two only to the widgets passed in and what lies beneath them.
 */
#include "DesignFonts.h"

#include <QFont>
#include <QFontDatabase>
#include <QWidget>

namespace gemvalo {

namespace {

constexpr const char* kPixelSizeProperty = "fontPixelSize";

void applyPixelSize(QWidget* widget)
{
    const int pixels = widget->property(kPixelSizeProperty).toInt();
    // A widget without the property yields an invalid QVariant, which converts to 0, so its font
    // stays as it is.
    if (pixels <= 0)
        return;
    // Starting from the widget's current font changes the height alone.
    QFont font = widget->font();
    font.setPixelSize(pixels);
    widget->setFont(font);
}

} // namespace

void installFontSubstitutes()
{
    const QString cjk = QStringLiteral("WenQuanYi Micro Hei");
    QFont::insertSubstitutions(
        QStringLiteral("MS Sans Serif"),
        {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans"), cjk});
    QFont::insertSubstitutions(QStringLiteral("Arial"), {QStringLiteral("Liberation Sans"),
                                                         QStringLiteral("DejaVu Sans"), cjk});
    QFont::insertSubstitutions(QStringLiteral("Verdana"), {QStringLiteral("DejaVu Sans"),
                                                           QStringLiteral("Liberation Sans"), cjk});
}

void applyMarqueeFace(QWidget* marquee)
{
    const QString sharp = QStringLiteral("WenQuanYi Zen Hei Sharp");
    if (!QFontDatabase::families().contains(sharp))
        return;
    QFont face = marquee->font();
    face.setFamilies({sharp});
    face.setPixelSize(12);
    marquee->setFont(face);
}

void applyDesignFontSizes(QWidget* root)
{
    applyPixelSize(root);
    // findChildren() covers descendants at any depth but not the root itself.
    for (QWidget* child : root->findChildren<QWidget*>())
        applyPixelSize(child);
}

} // namespace gemvalo
