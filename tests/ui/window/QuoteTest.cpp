// The quote link in the price panel and its print preview, against the scripted service: offered
// only while the boxes show prices of the chosen stone, and saving through the real (Qt's own)
// file dialog, answered as a user would. GEMVALO_QUOTE_SHOTS=DIR keeps pictures of the preview,
// GEMVALO_QUOTE_FILES=DIR the saved quote as quote.pdf and quote.png (read back on the host when
// the test runs under Wine: tests/windows/quote-files.sh).

#include "tests/ui/window/WindowFixture.h"
#include "ui/window/QuotePreview.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

namespace gemvalo::test {
namespace {

class Quote : public WindowTest {
protected:
    TfrmMain& openReady()
    {
        TfrmMain& w = open();
        EXPECT_TRUE(fields().serviceReady());
        w.Timer2->setEnabled(false);
        w.Timer4->setEnabled(false);
        return w;
    }
    // F, SI2, P at 0.30 carats.
    void chooseStone(TfrmMain& w)
    {
        w.trkColor->setPosition(5);
        w.trkCarat->setPosition(30);
    }
    static bool offered(const TfrmMain& w) { return w.imgQuote->isEnabled(); }

    // Answers the next file dialog as the user would: notes the file it suggests, types the
    // path and saves.
    QString saveThroughFileDialog(QAction* save, const QString& path)
    {
        QString suggested;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll.stop();
            suggested = dialog->selectedFiles().value(0);
            // Typed whole into the name field: selectFile() of another folder changes the
            // folder only once the dialog has read it.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        poll.start(20);
        save->trigger();
        return suggested;
    }

    static QString pdfText(const QString& pdf)
    {
        QProcess process;
        process.start(QStringLiteral("pdftotext"),
                      {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        EXPECT_TRUE(process.waitForFinished(60000));
        return QString::fromUtf8(process.readAllStandardOutput())
            .remove(QRegularExpression(QStringLiteral("\\s")));
    }

    static void keepShot(QWidget* dialog, const char* name)
    {
        const QString shots = qEnvironmentVariable("GEMVALO_QUOTE_SHOTS");
        if (!shots.isEmpty())
            dialog->grab().save(QDir(shots).filePath(QString::fromLatin1(name)));
    }

    static void keepFile(const QString& file, const char* name)
    {
        const QString kept = qEnvironmentVariable("GEMVALO_QUOTE_FILES");
        if (kept.isEmpty())
            return;
        const QString copy = QDir(kept).filePath(QString::fromLatin1(name));
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(file, copy)) << copy.toStdString();
    }
};

TEST_F(Quote, LinkOfferedOnlyWhileTheBoxesShowPricesOfTheChosenStone)
{
    TfrmMain& w = openReady();
    EXPECT_FALSE(offered(w)) << "offered before any price";
    chooseStone(w);
    EXPECT_FALSE(offered(w));

    service.hold("getQuenlorDiamondPrice");
    w.Timer4Timer(w.Timer4);
    EXPECT_FALSE(offered(w)) << "offered while the boxes wait";
    service.release();
    settle();
    EXPECT_EQ(w.lblMarketDiamondPrice->text(), "10000");
    EXPECT_TRUE(offered(w));

    w.trkColor->setPosition(6);
    EXPECT_FALSE(offered(w)) << "offered for a stone whose prices are not shown";
    w.trkColor->setPosition(5);
    EXPECT_TRUE(offered(w)) << "the boxes still show this stone's prices";

    service.answerNext("getMarketDiamondPrice", ScriptedReply::failure());
    w.trkCarat->setPosition(31);
    tick();
    ASSERT_EQ(messages.count(), 1);
    EXPECT_FALSE(offered(w)) << "offered after a failure";
    messages.closeAll();
    tick();
    EXPECT_TRUE(offered(w)) << "not offered again once the prices came";

    w.trkCarat->setPosition(0);
    tick();
    EXPECT_EQ(w.lblMarketDiamondPrice->text(), "0");
    EXPECT_FALSE(offered(w)) << "offered for a weight of 0";
}

TEST_F(Quote, PreviewSavesTheBoxesFiguresAsPdfAndPictureInEitherLayout)
{
    TfrmMain& w = openReady();
    chooseStone(w);
    tick();
    ASSERT_TRUE(offered(w));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, w.imgQuote->geometry().center());
    auto* preview = w.findChild<QPrintPreviewDialog*>();
    ASSERT_TRUE(preview) << "no preview opened";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    EXPECT_EQ(preview->windowTitle(), "钻石报价单");
    auto* layouts = preview->findChild<QComboBox*>(QStringLiteral("quoteLayout"));
    ASSERT_TRUE(layouts);
    EXPECT_EQ(layouts->currentText(), QString::fromUtf8(kA5LayoutText));
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        auto* none = preview->findChild<QLabel*>(QStringLiteral("noPrinter"));
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->isVisible());
        EXPECT_EQ(none->text(), QString::fromUtf8(kNoPrinterText));
    }
    keepShot(preview, "preview-a5.png");

    QTemporaryDir dir;
    // The user's folders, where the dialog starts, are the test's own.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", dir.filePath(QStringLiteral("home")).toUtf8());
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", home); });
    const QString pdf = dir.filePath(QStringLiteral("报价单.pdf"));
    const QString suggestedPdf =
        saveThroughFileDialog(preview->findChild<QAction*>(QStringLiteral("savePdf")), pdf);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_TRUE(suggestedPdf.startsWith(documents + QStringLiteral("/报价单-F-SI2-P-0.30ct-")))
        << suggestedPdf.toStdString();
    EXPECT_TRUE(suggestedPdf.endsWith(QStringLiteral(".pdf")));
    ASSERT_TRUE(QFile::exists(pdf)) << messages.count();
    keepFile(pdf, "quote.pdf");
    // poppler's pdftotext is this machine's program; under Wine the file's presence must do.
#ifndef _WIN32
    const QString text = pdfText(pdf);
    for (const char* expected : {"颜色F", "净度SI2", "切工P", "重量0.30克拉", "钻石市场价¥10000",
                                 "珍维珑建议价¥8000", "为您节省¥2000", "*价格仅供参考"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected)))
            << expected << " in " << text.toStdString();
#endif

    layouts->setCurrentIndex(1);
    QTest::qWait(50);
    keepShot(preview, "preview-receipt.png");
    const QString png = dir.filePath(QStringLiteral("报价单.png"));
    const QString suggestedPng =
        saveThroughFileDialog(preview->findChild<QAction*>(QStringLiteral("savePicture")), png);
    EXPECT_TRUE(suggestedPng.startsWith(
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QLatin1Char('/')))
        << suggestedPng.toStdString();
    EXPECT_TRUE(suggestedPng.endsWith(QStringLiteral(".png")));
    // 80 mm at twice 96 pixels an inch: the receipt's width, not A5's.
    EXPECT_NEAR(QImage(png).width(), 605, 2);
    keepFile(png, "quote.png");
    preview->close();
}

} // namespace
} // namespace gemvalo::test
