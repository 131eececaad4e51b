// The quote's page as the customer gets it: the PDF's text and fonts read back with poppler's
// tools, and the QR code of the PDF and of the picture read back with zbar, to the quote's text.

#include "ui/quote/QuotePage.h"
#include "ui/window/DesignFonts.h"

#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace gemvalo {
namespace {

struct ToolRun {
    // -1 when the tool did not start, did not finish in time or crashed; out then holds its error
    // output, which may be empty.
    int exitCode;
    QString out;
};

ToolRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished() is also false for a program that could not be started, so a tool that is
    // not installed ends up here. A tool still running after 60 seconds is killed when the
    // QProcess is destroyed.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QString::fromUtf8(process.readAllStandardError())};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

// zbarimg prints "QR-Code:" before each code's text, and a line feed after it.
QString scannedQr(const QString& picture)
{
    const ToolRun scan = run(QStringLiteral("zbarimg"), {QStringLiteral("--quiet"), picture});
    EXPECT_EQ(scan.exitCode, 0) << scan.out.toStdString();
    QString text = scan.out;
    // The returned text is marked, so that the caller's comparison fails with a readable reason.
    if (!text.startsWith(QStringLiteral("QR-Code:")))
        return QStringLiteral("(no QR code) ") + text;
    // Eight is the length of "QR-Code:". Only one line feed is cut from the end, so one belonging
    // to the quote's own text would survive.
    text.remove(0, 8);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

class QuotePage : public testing::TestWithParam<QuoteLayout> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        installFontSubstitutes();
        // The figures and the date are fixed so that the page's texts are known: 8000 against a
        // market price of 10000 must print a saving of ¥2000.
        sheet = quoteSheet({Selection{"G", "VS1", "VG", 1.02f}, priceFigures(8000, 10000)},
                           QStringLiteral("*以上价格参照2007年08月15日《国际钻石报价单》标准价格"),
                           QDateTime(QDate(2026, 12, 18), QTime(15, 32)));
    }

    QTemporaryDir dir;
    QuoteSheet sheet;
    // The window's default face.
    QFont face{QStringLiteral("MS Sans Serif")};
};

TEST_P(QuotePage, PdfHoldsEveryFigureAsTextInEmbeddedFontsAndItsQrCodeTheQuote)
{
    const QString pdf = dir.filePath(sheet.fileStem + QStringLiteral(".pdf"));
    writeQuotePdf(pdf, sheet, GetParam(), face);

    const ToolRun text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_EQ(text.exitCode, 0) << text.out.toStdString();
    // pdftotext may break a line where the drawing set two texts side by side.
    QString words = text.out;
    // The expected texts hold no white space, so removing all of it makes the search independent
    // of how pdftotext lays out lines.
    words.remove(QRegularExpression(QStringLiteral("\\s")));
    for (const char* expected :
         {"钻石报价单", "珍维珑钻石", "2026-12-18", "15:32", "颜色", "G", "净度", "VS1", "切工",
          "VG", "重量", "1.02克拉", "钻石市场价", "¥10000", "珍维珑建议价", "¥8000", "为您节省",
          "¥2000", "国际钻石报价单"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                 << text.out.toStdString();

    // Every font is embedded (the "emb" column), and there is at least one.
    const ToolRun fonts = run(QStringLiteral("pdffonts"), {pdf});
    ASSERT_EQ(fonts.exitCode, 0);
    // The first two lines are the column titles and the dashes under them.
    const QStringList lines = fonts.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    EXPECT_FALSE(lines.isEmpty()) << fonts.out.toStdString();
    for (const QString& line : lines) {
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 5) << line.toStdString();
        // Counted from the right because a font's type can hold spaces, as in "CID TrueType". The
        // last five fields are emb, sub, uni and the two numbers of the object ID, so emb is at
        // size - 5.
        EXPECT_EQ(columns[columns.size() - 5], "yes") << line.toStdString();
    }

    // With -singlefile the tool adds no page number, so the root "page" gives exactly "page.png".
    const ToolRun raster = run(QStringLiteral("pdftoppm"),
                               {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("150"),
                                QStringLiteral("-singlefile"), pdf, dir.filePath("page")});
    ASSERT_EQ(raster.exitCode, 0) << raster.out.toStdString();
    EXPECT_EQ(scannedQr(dir.filePath("page.png")), sheet.qrText);
}

TEST_P(QuotePage, PictureAtTwiceTheScreenHoldsTheQuoteInItsQrCode)
{
    const QString png = dir.filePath(sheet.fileStem + QStringLiteral(".png"));
    writeQuotePng(png, sheet, GetParam(), face);
    const QImage picture(png);
    const QSize paper = quotePageLayout(GetParam()).fullRectPoints().size();
    // Points are 1/72 inch and the picture has 192 pixels to the inch, twice 96. A side of 420
    // points thus gives 1120 pixels; the tolerance of 1 takes up rounding.
    EXPECT_NEAR(picture.width(), paper.width() * 192 / 72.0, 1);
    EXPECT_NEAR(picture.height(), paper.height() * 192 / 72.0, 1);
    EXPECT_EQ(scannedQr(png), sheet.qrText);
}

TEST(QuoteFiles, AFolderThatIsNotThereIsReportedByName)
{
    const QuoteSheet sheet = quoteSheet({Selection{"K", "SI2", "P", 0.5f}, priceFigures(1, 2)}, {},
                                        QDateTime(QDate(2026, 1, 2), QTime(3, 4)));
    const QString missing = QStringLiteral("/nonexistent-folder/报价单.pdf");
    // Both writers share one signature, so a single loop holds them to the same error, whose
    // message must end in the full path.
    for (const auto write : {&writeQuotePdf, &writeQuotePng}) {
        try {
            write(missing, sheet, QuoteLayout::A5, QFont());
            ADD_FAILURE() << "no error";
        } catch (const QuoteFileError& error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("无法保存文件：") + missing);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, QuotePage, testing::Values(QuoteLayout::A5, QuoteLayout::Receipt),
                         [](const auto& info) {
                             return info.param == QuoteLayout::A5 ? "A5" : "Receipt";
                         });

} // namespace
} // namespace gemvalo

// A main of its own, because fonts and painting need a QGuiApplication that lives until the tests
// have run. InitGoogleTest() comes first: it reads the flags, and list_tests decides whether the
// application is created at all.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
