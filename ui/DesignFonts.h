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

// The marquee draws its text one pixel a cell without anti-aliasing, on a board of 12 rows. The
// design's face ("Arial" at 11 pixels) leaves the Chinese characters there an unreadable blur, as
// every installed CJK face is an outline scaled down; WenQuanYi Zen Hei Sharp carries hand-made
// bitmaps from 12 pixels on, which stay crisp, and its 12-pixel line fits the 12 rows. The marquee
// takes that face, Latin letters included, when it is installed, and keeps the design's otherwise.
void applyMarqueeFace(QWidget* marquee);

} // namespace gemvalo
