/*
 * Checks the diamond price sheet in both directions: the seeded list written as CSV, and edited
 * sheets read back or imported into a database. One seeded sheet is made on first use, and small
 * helpers change a cell, a row or the order of its brackets. Sheets that merely look different
 * must give the same tables, damaged ones must give faults naming row and column, and text that is
 * no price sheet must raise an exception. The expected messages hold fixed row numbers and prices,
 * so a change to the seeded list or to the ten-row bracket layout changes them too.
 */
#include "server/commands/PriceSheet.h"
#include "server/commands/PriceCommands.h"
#include "server/store/Database.h"
#include "tests/server/RunningServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace gemvalo::server {
namespace {

namespace fs = std::filesystem;
using test::fileText;

// The seeded list with the terms the service prices it with.
DiamondPriceTables seededTables()
{
    DiamondPriceTables tables = seedData().diamonds;
    tables.yuanPerDollar = 7.10;
    tables.discountPercent = 12;
    return tables;
}

// In hundredths, like the bracket limits: 599 is the 5.99 that the fault about a last bracket
// ending too early reports.
constexpr int kSeededMaxWeight = 599;

// Splits at newlines only, so a carriage return stays in its row. A newline at the very end adds
// no empty row, but blank rows in between are kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The inverse of lines() as long as no row holds a newline itself. The last row gets its newline
// as well.
std::string joinedLines(const std::vector<std::string>& rows)
{
    std::string text;
    for (const std::string& row : rows)
        text += row + "\n";
    return text;
}

// The sheet with the cell at row and column (both from 1, as a spreadsheet counts) replaced.
std::string withCell(const std::string& sheet, std::size_t row, std::size_t column,
                     const std::string& value)
{
    // Rows and cells are split without regard to quotes. A value that holds a newline or a comma
    // must therefore be put in by the last call, or a later call would split it and count wrongly.
    std::vector<std::string> rows = lines(sheet);
    std::vector<std::string> cells;
    // A row beyond the sheet throws here, and so does row 0, since row - 1 then wraps round to a
    // huge index.
    std::istringstream in(rows.at(row - 1));
    for (std::string cell; std::getline(in, cell, ',');)
        cells.push_back(cell);
    // Fills a short row with empty cells up to the column and never shortens a longer one. Column
    // 3 of an empty row becomes ",,value".
    cells.resize(std::max(cells.size(), column));
    cells[column - 1] = value;
    std::string joined;
    for (std::size_t i = 0; i < cells.size(); ++i)
        joined += (i ? "," : "") + cells[i];
    rows[row - 1] = joined;
    return joinedLines(rows);
}

// The seeded sheet: bracket b's header at row 10b + 1, colours D (row 10b + 2) to K, clarities
// IF (column B) to SI2 (column H).
std::size_t headerRow(std::size_t bracket)
{
    return bracket * 10 + 1;
}

// Colour G of bracket 11 is at 111 + 1 + 3 = 115. The letter must be one of the eight, because
// find() gives npos for others and the sum would wrap round.
std::size_t colorRow(std::size_t bracket, char color)
{
    return headerRow(bracket) + 1 + static_cast<std::size_t>(std::string("DEFGHIJK").find(color));
}

const std::string& seededSheet()
{
    // Built once and returned by reference; the editing helpers work on copies, so no case sees
    // the changes of another.
    static const std::string sheet = writePriceSheet(seededTables());
    return sheet;
}

// Compares brackets and prices only; the yuan rate and the discount are left out. The counts are
// compared first, so that the loop can index both lists.
bool sameTables(const DiamondPriceTables& a, const DiamondPriceTables& b)
{
    if (a.brackets.size() != b.brackets.size())
        return false;
    for (std::size_t i = 0; i < a.brackets.size(); ++i)
        if (a.brackets[i].fromHundredths != b.brackets[i].fromHundredths ||
            a.brackets[i].toHundredths != b.brackets[i].toHundredths)
            return false;
    return a.dollarsPerCarat == b.dollarsPerCarat;
}

TEST(PriceSheet, ExportsAGridPerBracketBestGradesFirstInAscii)
{
    const std::vector<std::string> rows = lines(seededSheet());
    EXPECT_EQ(rows[0], "0.01-0.03,IF,VVS1,VVS2,VS1,VS2,SI1,SI2");
    EXPECT_EQ(rows[1], "D,1420,1310,1210,1100,990,880,770");
    EXPECT_EQ(rows[8], "K,770,710,660,600,540,480,420");
    EXPECT_EQ(rows[9], "");
    EXPECT_EQ(rows[headerRow(11) - 1].substr(0, 10), "1.00-1.49,");
    // 19 brackets of a header, eight colours and a blank row, less the blank row that the last
    // bracket does not have: 189.
    EXPECT_EQ(rows.size(), 19u * 10 - 1);
    // Without the cast, a byte from 0x80 up would be negative where char is signed, and would pass
    // as ASCII.
    EXPECT_TRUE(std::all_of(seededSheet().begin(), seededSheet().end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x80; }));

    DiamondPriceTables fractions = seededTables();
    // Prices are stored from the lowest grade upwards: index 0 is SI2 in colour K and index 1 is
    // SI1 in colour K, so they end the ninth row. A million must be written in digits and not with
    // an exponent, and a fraction must keep its decimals.
    fractions.dollarsPerCarat[0] = 412.5;
    fractions.dollarsPerCarat[1] = 1e6;
    const std::vector<std::string> exact = lines(writePriceSheet(fractions));
    EXPECT_EQ(exact[8].substr(exact[8].size() - 13), "1000000,412.5");
}

struct SavedSheet {
    const char* name;
    std::function<std::string(const std::string&)> save;
};

// GoogleTest finds this overload through the namespace of the type and shows the name in its
// output, where it would otherwise print the bytes of the struct.
void PrintTo(const SavedSheet& row, std::ostream* out)
{
    *out << row.name;
}

class SpreadsheetSaved : public testing::TestWithParam<SavedSheet> {};

// What spreadsheet programs make of the sheet when they save it back unchanged.
TEST_P(SpreadsheetSaved, ReadsAsTheListItWasExportedFrom)
{
    const ReadSheet read =
        readPriceSheet(GetParam().save(seededSheet()), seededTables(), kSeededMaxWeight);
    EXPECT_TRUE(read.faults.empty()) << read.faults.lines("");
    EXPECT_TRUE(sameTables(read.tables, seededTables()));
}

// The edit receives a row without its newline and must add a line end of its own, which lets a
// case choose another kind.
std::string eachLine(const std::string& sheet, const std::function<std::string(std::string)>& edit)
{
    std::string text;
    for (const std::string& row : lines(sheet))
        text += edit(row);
    return text;
}

// Each function imitates one way of saving the exported text. The names become parts of test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Server, SpreadsheetSaved,
    testing::Values(
        SavedSheet{"AsExported", [](const std::string& s) { return s; }},
        SavedSheet{"ByteOrderMarkAndCrLf",
                   [](const std::string& s) {
                       // The mark stands directly before the first bracket, so a reader that kept
                       // it would not recognise 0.01-0.03 in the first cell.
                       return "\xEF\xBB\xBF" +
                              eachLine(s, [](std::string row) { return row + "\r\n"; });
                   }},
        SavedSheet{"QuotedCellsTrailingColumnsAndDecimals",
                   [](const std::string& s) {
                       // "D,1420" turns into "D" and "1420" in quotes followed by three empty
                       // cells. A blank row turns into commas alone and must still be read as
                       // blank.
                       return eachLine(s, [](std::string row) {
                           std::string quoted = "\"";
                           for (const char c : row)
                               quoted += c == ',' ? std::string("\",\"") : std::string(1, c);
                           return (row.empty() ? ",,,,," : quoted + "\",,,") + "\n";
                       });
                   }},
        SavedSheet{"QuotedCellsEndingInALineBreak",
                   [](const std::string& s) {
                       // Each cell of a row with content ends in a line break inside its quotes,
                       // so one row of the sheet covers several lines of text. The reader must
                       // heed the quotes before it splits rows, and must drop the break from
                       // labels and numbers.
                       return eachLine(s, [](std::string row) {
                           if (row.empty())
                               return std::string("\n");
                           std::string quoted = "\"";
                           for (const char c : row)
                               quoted += c == ',' ? std::string("\r\n\",\"") : std::string(1, c);
                           return quoted + "\n\"\n";
                       });
                   }},
        SavedSheet{"OldMacLineEndsAndSpaces",
                   [](const std::string& s) {
                       // Rows end in a carriage return alone, so the text holds no newline at all,
                       // and the spaces around the commas must not become part of the cells.
                       return eachLine(s, [](std::string row) {
                           std::string spaced;
                           for (const char c : row)
                               spaced += c == ',' ? std::string(" , ") : std::string(1, c);
                           return spaced + "\r";
                       });
                   }},
        SavedSheet{"BracketsInAnotherOrder",
                   [](const std::string& s) {
                       const std::vector<std::string> rows = lines(s);
                       // Moves the first bracket, nine rows without the blank one, to the end. The
                       // last bracket has no blank row after it, so one is added before the moved
                       // rows. As sameTables() compares brackets by position, the reader has to
                       // put them back in order of weight.
                       std::vector<std::string> reordered(rows.begin() + 10, rows.end());
                       reordered.push_back("");
                       reordered.insert(reordered.end(), rows.begin(), rows.begin() + 9);
                       return joinedLines(reordered);
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PriceSheet, MayReCutTheWeightBrackets)
{
    // 0.01-0.03 and 0.04-0.07 merged into one bracket priced as the heavier one.
    std::vector<std::string> rows = lines(seededSheet());
    // Indexes 1 to 10 go, which includes the header of the second bracket at index 10. Its eight
    // price rows thereby come to stand under the new header.
    rows.erase(rows.begin() + 1, rows.begin() + 11); // the first bracket's prices, its blank row
    rows[0] = "0.01-0.07,IF,VVS1,VVS2,VS1,VS2,SI1,SI2";
    const ReadSheet read = readPriceSheet(joinedLines(rows), seededTables(), kSeededMaxWeight);
    ASSERT_TRUE(read.faults.empty()) << read.faults.lines("");
    ASSERT_EQ(read.tables.brackets.size(), 18u);
    EXPECT_EQ(read.tables.brackets[0].fromHundredths, 1);
    EXPECT_EQ(read.tables.brackets[0].toHundredths, 7);
    // A bracket holds 8 colours times 7 clarities, 56 prices, so index 56 is the first price of
    // the second seeded bracket.
    EXPECT_EQ(read.tables.dollarsPerCarat[0], seededTables().dollarsPerCarat[56]);
}

struct FaultySheet {
    const char* name;
    std::function<std::string(const std::string&)> edit;
    std::vector<std::string> faults; // each must be among the reported ones
};

void PrintTo(const FaultySheet& row, std::ostream* out)
{
    *out << row.name;
}

// Imports into a seeded database, shared by the cases: each is refused and leaves it as it was.
class FaultySheets : public testing::TestWithParam<FaultySheet> {
protected:
    static void SetUpTestSuite()
    {
        folder = std::make_unique<test::TempDir>();
        // This unnamed object is destroyed at the end of the statement, so the fixture does not
        // keep the database open while the cases import into it.
        Database{database()};
    }
    static void TearDownTestSuite() { folder.reset(); }
    static std::string database() { return (folder->path() / "prices.db").string(); }

    // Static because GoogleTest makes a new fixture object for each case, while the folder has to
    // last from the first case to the last.
    static inline std::unique_ptr<test::TempDir> folder;
};

TEST_P(FaultySheets, AreRefusedWithTheirPlacesAndChangeNothing)
{
    // Each case writes to the same name and so replaces the sheet of the case before, which keeps
    // the count of files below at two.
    const fs::path sheet = folder->path() / "edited.csv";
    // The unnamed stream is closed at the end of the statement, so the text is in the file before
    // the import opens it. Binary mode keeps line ends and odd bytes as the case wrote them.
    std::ofstream(sheet, std::ios::binary) << GetParam().edit(seededSheet());
    const std::string before = fileText(database());
    std::ostringstream out, err;
    EXPECT_EQ(importPrices(database(), sheet.string(), false, out, err), 1);
    // The fault must fill a whole indented line, so a longer message that merely contains it does
    // not match. Further faults are allowed, as one wrong cell can cause several.
    for (const std::string& fault : GetParam().faults)
        EXPECT_NE(err.str().find("\n  " + fault + "\n"), std::string::npos)
            << "missing: " << fault << "\nreported:\n"
            << err.str();
    EXPECT_EQ(fileText(database()), before);
    // The two are prices.db and edited.csv; a journal or temporary file left behind by the import
    // would be a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder->path()), fs::directory_iterator()), 2)
        << "a file beside the database and the sheet";
}

// Within a bracket, prices must not rise to the right, towards lower clarity, or downwards,
// towards lower colour; and the same grade must not get cheaper in the next heavier bracket, ten
// rows further down. The first three cases break one of these rules each: 5000 stands left of
// 7550, 3000 stands above 4560, and 410 stands ten rows below 420.
INSTANTIATE_TEST_SUITE_P(
    Server, FaultySheets,
    testing::Values(
        FaultySheet{"BetterClarityCheaper",
                    [](const std::string& s) { return withCell(s, colorRow(11, 'G'), 5, "5000"); },
                    {"row 115, column E: VS1 for colour G in 1.00-1.49 is 5000, below VS2's 7550 "
                     "in column F"}},
        FaultySheet{"BetterColourCheaper",
                    [](const std::string& s) { return withCell(s, colorRow(11, 'G'), 8, "3000"); },
                    {"row 115, column H: colour G for SI2 in 1.00-1.49 is 3000, below colour "
                     "H's 4560 in row 116"}},
        FaultySheet{"HeavierCheaper",
                    [](const std::string& s) { return withCell(s, colorRow(1, 'K'), 8, "410"); },
                    {"row 19, column H: SI2 for colour K in 0.04-0.07 is 410, below "
                     "0.01-0.03's 420 in row 9"}},
        FaultySheet{
            "TextFormulaEmptyAndNoPositivePrice",
            [](const std::string& s) {
                std::string t = withCell(s, 2, 2, "abc");
                t = withCell(t, 3, 2, "=B4*1.1");
                t = withCell(t, 4, 2, "");
                t = withCell(t, 9, 8, "0");
                t = withCell(t, 6, 2, "+-990");
                // A line break within a cell: rows are counted as a spreadsheet counts them.
                return withCell(t, 5, 2, "\"价格待定价格待定价格待定价格待定价格待定\n\"");
            },
            {"row 2, column B: IF for colour D in 0.01-0.03 is 'abc', not a number",
             "row 3, column B: IF for colour E in 0.01-0.03 is a formula (=B4*1.1); only "
             "numbers are read, never formulas",
             "row 4, column B: IF for colour F in 0.01-0.03 has no price",
             "row 5, column B: IF for colour G in 0.01-0.03 is '价格待定价格待定价格待定价...', "
             "not a number",
             "row 6, column B: IF for colour H in 0.01-0.03 is '+-990', not a number",
             "row 9, column H: SI2 for colour K in 0.01-0.03 is 0, not a positive price"}},
        FaultySheet{"GapOverlapAndFirstBracket",
                    [](const std::string& s) {
                        std::string t = withCell(s, headerRow(0), 1, "0.02-0.03");
                        // An overlap of a single hundredth counts: 0.07 already belongs to
                        // 0.04-0.07.
                        t = withCell(t, headerRow(2), 1, "0.07-0.14");
                        // The bracket before ends at 0.17, so a start at 0.19 leaves 0.18 without
                        // a price.
                        return withCell(t, headerRow(4), 1, "0.19-0.22");
                    },
                    {"row 1: the first bracket 0.02-0.03 starts at 0.02, not 0.01",
                     "row 21: the bracket 0.07-0.14 overlaps 0.04-0.07",
                     "row 41: the bracket 0.19-0.22 leaves a gap after 0.15-0.17"}},
        // Raised by mistake, it is named by each fault it causes, beside the cell it breaks
        // the order with.
        FaultySheet{"OneCellRaised",
                    [](const std::string& s) { return withCell(s, colorRow(11, 'G'), 6, "99999"); },
                    {"row 115, column E: VS1 for colour G in 1.00-1.49 is 8730, below VS2's 99999 "
                     "in column F",
                     "row 114, column F: colour F for VS2 in 1.00-1.49 is 8450, below colour G's "
                     "99999 in row 115",
                     "row 125, column F: VS2 for colour G in 1.50-1.99 is 9520, below "
                     "1.00-1.49's 99999 in row 115"}},
        FaultySheet{"ColumnInsertedWithoutItsClarity",
                    [](const std::string& s) {
                        std::vector<std::string> rows = lines(s);
                        for (std::size_t row = headerRow(1); row <= colorRow(1, 'K'); ++row) {
                            std::string& line = rows[row - 1];
                            // The second comma marks the end of column B, so "D,1,2" becomes
                            // "D,1,,2" with a new column C. The header gets an empty cell there
                            // too, and row 14 alone gets a value in it.
                            line.insert(line.find(',', line.find(',') + 1),
                                        row == colorRow(1, 'F') ? ",7777" : ",");
                        }
                        return joinedLines(rows);
                    },
                    {"row 14, column C: '7777' stands in a column without a clarity: row 11, "
                     "column C is empty"}},
        FaultySheet{"NoteInARowWithoutColour",
                    [](const std::string& s) { return withCell(s, 10, 3, "备注：周一生效"); },
                    {"row 10, column C: '备注：周一生效' stands in a row without a colour or a "
                     "weight bracket in column A"}},
        // Saved in the system's code page (GBK), a note is quoted byte by byte, never raw;
        // even one whose bytes happen to be UTF-8, as the note in row 25 ("注G").
        FaultySheet{
            "NotesInTheSystemCodePage",
            [](const std::string& s) {
                // The byte 0xB4 cannot begin a character in UTF-8, so the sheet as a whole is not
                // UTF-8. The second note would pass if judged alone, which is why the choice has
                // to be made for the sheet and not for the cell.
                const std::string t = withCell(s, 2, 2, "\xB4\xFD\xB6\xA8");
                return withCell(t, 25, 1, "\xD7\xA2G");
            },
            {"row 2, column B: IF for colour D in 0.01-0.03 is '\\xB4\\xFD\\xB6\\xA8', not "
             "a number",
             "row 25, column A: '\\xD7\\xA2G' is neither a colour of the service (D E F G H "
             "I J K) nor a weight bracket"}},
        FaultySheet{"BracketEndsBeforeItStarts",
                    [](const std::string& s) { return withCell(s, headerRow(1), 1, "0.07-0.04"); },
                    {"row 11: the bracket 0.07-0.04 ends before it starts"}},
        FaultySheet{"BelowTheMaximumWeight",
                    [](const std::string& s) { return s.substr(0, s.find("\n5.00-5.99")); },
                    {"row 151: the last bracket 4.00-4.99 ends below the maximum weight 5.99"}},
        FaultySheet{"GradesOfAnotherScale",
                    [](const std::string& s) {
                        // Each wrong label brings two faults: one for the cell and one for the
                        // grade it displaced. VS3 takes the place of VS1, the second IF that of
                        // VVS1, and L that of colour G.
                        std::string t = withCell(s, headerRow(0), 5, "VS3");
                        t = withCell(t, headerRow(1), 3, "IF");
                        return withCell(t, colorRow(2, 'G'), 1, "L");
                    },
                    {"row 1, column E: 'VS3' is not a clarity of the service (IF VVS1 VVS2 VS1 "
                     "VS2 SI1 SI2)",
                     "row 1: the bracket 0.01-0.03 has no column for clarity VS1",
                     "row 11, column C: clarity IF is already in column B",
                     "row 11: the bracket 0.04-0.07 has no column for clarity VVS1",
                     "row 25, column A: 'L' is neither a colour of the service (D E F G H I J K) "
                     "nor a weight bracket",
                     "row 21: the bracket 0.08-0.14 has no row for colour G"}},
        FaultySheet{"RowMissingOrTwiceAndCellOutsideTheGrid",
                    [](const std::string& s) {
                        // Writing D over E likewise gives two faults, a colour that comes twice
                        // and one that is lacking.
                        std::string t = withCell(s, colorRow(0, 'E'), 1, "D");
                        return withCell(t, colorRow(1, 'F'), 10, "999");
                    },
                    {"row 3, column A: colour D is already in row 2 of the bracket 0.01-0.03",
                     "row 1: the bracket 0.01-0.03 has no row for colour E",
                     "row 14, column J: '999' stands outside the clarity columns of the bracket "
                     "0.04-0.07"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PriceSheet, ListsTwentyFaultsAndCountsTheRest)
{
    std::string sheet = seededSheet();
    // Rows 2 to 9 and columns 2 to 8 are the whole price grid of the first bracket: 8 times 7
    // gives 56 faults, of which 20 are listed and 36 counted.
    for (std::size_t row = 2; row <= 9; ++row)
        for (std::size_t column = 2; column <= 8; ++column)
            sheet = withCell(sheet, row, column, "n/a");
    const ReadSheet read = readPriceSheet(sheet, seededTables(), kSeededMaxWeight);
    EXPECT_EQ(read.faults.total, 56u);
    EXPECT_EQ(read.faults.listed.size(), 20u);
    EXPECT_NE(read.faults.lines("").find("... and 36 more\n"), std::string::npos);
}

struct NotASheet {
    const char* name;
    std::string text;
    const char* reason;
};

void PrintTo(const NotASheet& row, std::ostream* out)
{
    *out << row.name;
}

class NotSheets : public testing::TestWithParam<NotASheet> {};

TEST_P(NotSheets, AreRefusedInOneLine)
{
    try {
        readPriceSheet(GetParam().text, seededTables(), kSeededMaxWeight);
        // Reached only if the text was accepted. An exception of another type is not caught below
        // and fails the test as well.
        FAIL() << "read";
    } catch (const SheetRefused& refused) {
        const std::string what = refused.what();
        EXPECT_NE(what.find(GetParam().reason), std::string::npos) << what;
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    }
}

// Texts with zero bytes that matter are built with an explicit length, as a plain literal would
// end at the first zero. The literal of the UTF-16 case is split after its mark because the digit
// 0 would otherwise be read as part of the hex escape. Blank rows at the top still count, so the
// faults name row 3 for the other layout and row 2 for the semicolons.
INSTANTIATE_TEST_SUITE_P(
    Server, NotSheets,
    testing::Values(NotASheet{"Binary", std::string("SQLite format 3\0\x10\0", 19),
                              "not a text file"},
                    NotASheet{"Utf16",
                              "\xFF\xFE"
                              "0\0.\0",
                              "UTF-16"},
                    NotASheet{"AnotherLayout", "\n\nName,Price\nring,100\n",
                              "row 3 begins with 'Name', not a weight bracket"},
                    NotASheet{"Empty", ",,,\n\n", "empty"},
                    NotASheet{"XlsxOrOdsWorkbook", std::string("PK\x03\x04\x14\0\x06\0", 8),
                              "this is a workbook (.xlsx or .ods), not a CSV sheet: open it in "
                              "the spreadsheet program and save it as CSV (comma delimited)"},
                    NotASheet{"XlsWorkbook", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0", 9),
                              "this is a workbook (.xls), not a CSV sheet: open it in the "
                              "spreadsheet program and save it as CSV (comma delimited)"},
                    NotASheet{"Semicolons", "\n0.01-0.03;IF;VVS1\nD;1420;1310\n",
                              "row 2: the cells are separated by semicolons (;), not commas: "
                              "save the sheet as CSV (comma delimited)"},
                    NotASheet{"Tabs", "0.01-0.03\tIF\tVVS1\nD\t1420\t1310\n",
                              "row 1: the cells are separated by tabs, not commas: save the "
                              "sheet as CSV (comma delimited)"},
                    NotASheet{"QuoteNeverClosed", "0.01-0.03,IF\n\"D,1\n", "never closed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PriceSheet, NamesColumnsAsSpreadsheetsDo)
{
    EXPECT_EQ(columnName(1), "A");
    // The letters have no zero, so Z (26) is followed by AA (27). Two letters reach ZZ at 26 * 26
    // + 26 = 702, which makes 703 the first name of three letters.
    EXPECT_EQ(columnName(26), "Z");
    EXPECT_EQ(columnName(27), "AA");
    EXPECT_EQ(columnName(703), "AAA");
}

} // namespace
} // namespace gemvalo::server
