#pragma once

class QWidget;

namespace gemvalo {

// The window was designed with the desktop faces "MS Sans Serif", "Arial" and "Verdana"; maps
// them to the system's faces (SystemFaces.h), with its Chinese faces behind each.
void installFontSubstitutes();

// Font heights in the design are pixels, which a form file cannot say: a widget of the design
// that carries the property "fontPixelSize" gets its font set to that many pixels, the root first
// so that the others inherit from it.
void applyDesignFontSizes(QWidget* root);

// The marquee draws its text one pixel a cell without anti-aliasing, on a board of 12 rows. The
// design's face ("Arial" at 11 pixels) leaves the Chinese characters there an unreadable blur, as
// a CJK outline face scaled down that far is; a face with bitmaps made for 12 pixels stays crisp
// (SystemFaces.h names it). The marquee takes that face at 12 pixels, Latin letters included,
// when it is installed, and keeps the design's otherwise.
void applyMarqueeFace(QWidget* marquee);

} // namespace gemvalo
