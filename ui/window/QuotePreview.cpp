#include "ui/window/QuotePreview.h"

#include "ui/quote/QuotePage.h"
#include "ui/window/MessageBoxes.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QStandardPaths>
#include <QToolBar>

#include <memory>

namespace gemvalo {

namespace {

// The dialog's own actions, known by the texts it gives them.
QAction* dialogAction(QToolBar* bar, const char* source)
{
    const QString text = QCoreApplication::translate("QPrintPreviewDialog", source);
    for (QAction* action : bar->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

struct PreviewState {
    QuoteSheet sheet;
    QFont face;
    QuoteLayout layout = QuoteLayout::A5;
    std::unique_ptr<QPrinter> printer;
};

// Asks where to save in the system's file dialog, starting in the user's folder for the kind.
void saveAs(QWidget* parent, const PreviewState& state, bool pdf)
{
    const QString folder = QStandardPaths::writableLocation(pdf ? QStandardPaths::DocumentsLocation
                                                                : QStandardPaths::PicturesLocation);
    // The dialog opens in the folder only if it is there; a fresh account may lack it yet.
    QDir().mkpath(folder);
    const QString suggested =
        QDir(folder).filePath(state.sheet.fileStem + (pdf ? QStringLiteral(".pdf") : ".png"));
    const QString path = QFileDialog::getSaveFileName(
        parent, QString::fromUtf8(pdf ? kSavePdfText : kSavePictureText), suggested,
        pdf ? QStringLiteral("PDF 文件 (*.pdf)") : QStringLiteral("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return;
    try {
        if (pdf)
            writeQuotePdf(path, state.sheet, state.layout, state.face);
        else
            writeQuotePng(path, state.sheet, state.layout, state.face);
    } catch (const QuoteFileError& error) {
        showMessage({QString::fromUtf8(error.what()), QStringLiteral("提示"), MessageIcon::Error,
                     std::nullopt, state.face});
    }
}

} // namespace

QPrintPreviewDialog* openQuotePreview(QWidget* parent, const QuoteSheet& sheet, const QFont& face)
{
    auto state = std::make_shared<PreviewState>();
    state->sheet = sheet;
    state->face = face;
    state->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrinter* printer = state->printer.get();
    printer->setPageLayout(quotePageLayout(state->layout));
    printer->setFullPage(true);
    printer->setDocName(sheet.fileStem);
    // The state, printer included, goes with the last of the dialog's connections that hold it,
    // once the dialog and its preview are gone.

    auto* dialog = new QPrintPreviewDialog(printer, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The window's face, as its message boxes take it: the style's own tool bar face has no
    // Chinese of its own on every system, and the fallback it finds may be a bitmap face.
    dialog->setFont(face);
    dialog->setWindowTitle(sheet.title);
    QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog,
                     [state](QPrinter* target) {
                         QPainter painter(target);
                         drawQuote(painter, target->paperRect(QPrinter::DevicePixel), state->sheet,
                                   state->layout, state->face);
                     });

    // The quote's own row under the dialog's tool bar, which is full already: the layout, the
    // printer (or that there is none), and the files.
    auto* bar = dialog->findChild<QToolBar*>();
    auto* preview = dialog->findChild<QPrintPreviewWidget*>();
    auto* frame = dialog->findChild<QMainWindow*>();
    QToolBar* row = bar;
    if (frame) {
        frame->addToolBarBreak();
        row = new QToolBar(frame);
        row->setObjectName(QStringLiteral("quoteBar"));
        row->setMovable(false);
        row->setFloatable(false);
        frame->addToolBar(row);
    }

    auto* layouts = new QComboBox(row);
    layouts->setObjectName(QStringLiteral("quoteLayout"));
    layouts->addItem(QString::fromUtf8(kA5LayoutText));
    layouts->addItem(QString::fromUtf8(kReceiptLayoutText));
    QObject::connect(layouts, &QComboBox::currentIndexChanged, dialog,
                     [state, printer, preview](int index) {
                         state->layout = index == 1 ? QuoteLayout::Receipt : QuoteLayout::A5;
                         printer->setPageLayout(quotePageLayout(state->layout));
                         preview->updatePreview();
                     });
    row->addWidget(layouts);
    row->addSeparator();

    QAction* print = bar ? dialogAction(bar, "Print") : nullptr;
    QAction* setup = bar ? dialogAction(bar, "Page setup") : nullptr;
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        // Without a printer its place says so; the files still work.
        auto* none = new QLabel(QString::fromUtf8(kNoPrinterText), row);
        none->setObjectName(QStringLiteral("noPrinter"));
        none->setContentsMargins(6, 0, 6, 0);
        row->addWidget(none);
        for (QAction* action : {print, setup})
            if (action)
                action->setVisible(false);
    } else if (print) {
        print->setText(QStringLiteral("打印…"));
        row->addAction(print);
    }
    row->addSeparator();
    for (const bool pdf : {true, false}) {
        QAction* save = row->addAction(QString::fromUtf8(pdf ? kSavePdfText : kSavePictureText));
        save->setObjectName(pdf ? QStringLiteral("savePdf") : QStringLiteral("savePicture"));
        save->setShortcut(pdf ? QKeySequence(Qt::CTRL | Qt::Key_S)
                              : QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
        QObject::connect(save, &QAction::triggered, dialog,
                         [dialog, state, pdf] { saveAs(dialog, *state, pdf); });
    }

    // Tall enough for the whole A5 page, where the screen allows it (a shop PC may have 768 rows).
    QSize size(760, 860);
    if (const QScreen* screen = parent ? parent->screen() : nullptr)
        size = size.boundedTo(screen->availableGeometry().size() - QSize(40, 60));
    dialog->resize(size);
    dialog->open();
    return dialog;
}

} // namespace gemvalo
