#pragma once

// The quote's print preview: the page in either layout, printing through the system's printer
// dialog where a printer is installed, and saving as PDF or as a picture through the system's
// file dialog.

#include "ui/rules/Quote.h"

#include <QFont>

class QPrintPreviewDialog;
class QWidget;

namespace gemvalo {

inline constexpr const char* kQuoteLinkText = "打印报价单";
inline constexpr const char* kSavePdfText = "保存为 PDF";
inline constexpr const char* kSavePictureText = "保存为图片";
inline constexpr const char* kNoPrinterText = "未找到打印机，可保存为 PDF 或图片";
inline constexpr const char* kA5LayoutText = "A5 纵向";
inline constexpr const char* kReceiptLayoutText = "80 毫米小票";

// Opens the preview over parent without waiting for it; it deletes itself once closed. The
// texts are set in face.
QPrintPreviewDialog* openQuotePreview(QWidget* parent, const QuoteSheet& sheet, const QFont& face);

} // namespace gemvalo
