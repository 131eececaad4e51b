#pragma once

class QWidget;

namespace gemvalo {

// The window was designed with the desktop faces "MS Sans Serif", "Arial" and "Verdana"; maps
// them to faces installed here, with a CJK face behind each for the Chinese texts.
void installFontSubstitutes();

// Font heights in the design are pixels, which a form file cannot say: a widget of the design
// that carries the property "fontPixelSize" gets its font set to that many pixels, the root first
// so that the others inherit from it.
void applyDesignFontSizes(QWidget* root);

} // namespace gemvalo
