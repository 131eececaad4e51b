#pragma once

// The quote on paper or in a picture. One drawing serves the preview, the printer, the PDF file
// and the PNG picture, so what the customer is shown is what he takes away.

#include "ui/rules/Quote.h"

#include <QFont>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QString>

#include <stdexcept>

namespace gemvalo {

enum class QuoteLayout {
    A5,      // A5 portrait, the default
    Receipt, // a strip of 80 mm receipt paper
};

// The paper of a layout, without margins: the drawing keeps its own.
QPageLayout quotePageLayout(QuoteLayout layout);

// Draws the whole sheet on a page of the layout's paper that fills `paper` on the painter's
// device (device coordinates). `face` is the family the texts are set in; its size is ignored.
void drawQuote(QPainter& painter, const QRectF& paper, const QuoteSheet& sheet, QuoteLayout layout,
               const QFont& face);

// A file of the quote that could not be written; the text says which, for the user.
class QuoteFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The page as a PDF file, its texts as text in the face's fonts. Throws QuoteFileError.
void writeQuotePdf(const QString& path, const QuoteSheet& sheet, QuoteLayout layout,
                   const QFont& face);

// The page as a picture at twice the screen's 96 pixels an inch, for a chat program.
QImage quoteImage(const QuoteSheet& sheet, QuoteLayout layout, const QFont& face);
// The same picture as a PNG file. Throws QuoteFileError.
void writeQuotePng(const QString& path, const QuoteSheet& sheet, QuoteLayout layout,
                   const QFont& face);

} // namespace gemvalo
