/*
 * Turns the price tables into a CSV sheet and reads such a sheet back. Each bracket is a block: a
 * header row with the bracket and the clarities, then a row for each colour. In reading, the text
 * is split into records, bracket rows open a Pending block and colour rows fill the latest one;
 * finish sorts the blocks by weight, joins them into tables and has checkPriceList judge the
 * result. Text that is no price sheet throws SheetRefused, while faults in single rows and cells
 * are collected. Rows and columns count from 1, and 0 stands for one not found.
 */
#include "server/commands/PriceSheet.h"

#include "server/soap/XmlText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <utility>

namespace gemvalo::server {
namespace {

using Record = std::vector<std::string>;

// RFC 4180 records, with any of CRLF, LF or CR ending a record outside quotes.
std::vector<Record> csvRecords(std::string_view text)
{
    // A record holds at least one field, even for an empty line, so callers may take front(), and
    // a record's index plus one is its row in the spreadsheet. A line break inside quotes is data
    // and starts no new row.
    std::vector<Record> records;
    Record record;
    std::string field;
    bool quoted = false;
    bool recordStarted = false;
    auto endField = [&] {
        record.push_back(std::move(field));
        field.clear();
    };
    auto endRecord = [&] {
        endField();
        records.push_back(std::move(record));
        record.clear();
        recordStarted = false;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, commas and line ends are plain text, and two quotes in a row stand
            // for one: "a ""b"", c" is the single cell a "b", c.
            if (c != '"')
                field += c;
            else if (i + 1 < text.size() && text[i + 1] == '"')
                field += text[++i];
            else
                quoted = false;
            continue;
        }
        if (c == '"') {
            quoted = true;
            recordStarted = true;
        } else if (c == ',') {
            endField();
            recordStarted = true;
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            endRecord();
        } else {
            field += c;
            recordStarted = true;
        }
    }
    if (quoted)
        throw SheetRefused("row " + std::to_string(records.size() + 1) +
                           ": a quoted cell is never closed");
    // Ends a last record that has no line end. After a line end the flag is false, so a final
    // newline adds no empty record, while 'a,' at the end of the text still gives two cells, the
    // second empty.
    if (recordStarted)
        endRecord();
    return records;
}

bool blank(const Record& record)
{
    return std::all_of(record.begin(), record.end(),
                       [](const std::string& cell) { return trimmedSpace(cell).empty(); });
}

// "1.49" as 149: whole hundredths of a carat, at most two decimals.
std::optional<int> hundredths(std::string_view text)
{
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    // At most four digits before the point keep the value within 999999, far inside an int. '.5'
    // and '1.' are refused; a bare '1' is accepted.
    if (whole.empty() || whole.size() > 4 || fraction.size() > 2 ||
        (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    int value = 0;
    for (const char c : whole) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    for (std::size_t i = 0; i < 2; ++i) {
        // A missing decimal counts as 0: '1.5' goes 1, 15, 150, and '1' ends at 100.
        const char c = i < fraction.size() ? fraction[i] : '0';
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "1.00-1.49"
std::optional<CaratBracket> bracketOf(std::string_view text)
{
    text = trimmedSpace(text);
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos)
        return std::nullopt;
    // A negative bound cannot get through: '-1.00' leaves nothing before the first dash. Whether
    // the lower bound lies below the upper one is not tested here.
    const std::optional<int> from = hundredths(trimmedSpace(text.substr(0, dash)));
    const std::optional<int> to = hundredths(trimmedSpace(text.substr(dash + 1)));
    if (!from || !to)
        return std::nullopt;
    return CaratBracket{*from, *to};
}

std::optional<std::size_t> indexOf(const std::vector<std::string>& codes, std::string_view code)
{
    const auto it = std::find(codes.begin(), codes.end(), code);
    if (it == codes.end())
        return std::nullopt;
    return static_cast<std::size_t>(it - codes.begin());
}

std::string codeList(const std::vector<std::string>& codes)
{
    std::string text;
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        text += (text.empty() ? "" : " ") + *it;
    return text;
}

std::string place(std::size_t row, std::size_t column = 0)
{
    std::string text = "row " + std::to_string(row);
    if (column != 0)
        text += ", column " + columnName(column);
    return text;
}

} // namespace

std::string columnName(std::size_t column)
{
    std::string name;
    // Column names have no digit for zero, hence the minus one in both places: 28 gives B, then
    // (28 - 1) / 26 = 1 puts A in front, making AB; 26 gives Z and ends.
    for (; column > 0; column = (column - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (column - 1) % 26));
    return name;
}

std::string writePriceSheet(const DiamondPriceTables& t)
{
    std::string sheet;
    const std::size_t colors = t.colors.size();
    const std::size_t clarities = t.clarities.size();
    for (std::size_t b = 0; b < t.brackets.size(); ++b) {
        if (b > 0)
            sheet += "\n";
        sheet += bracketText(t.brackets[b]);
        for (std::size_t k = clarities; k-- > 0;)
            sheet += "," + t.clarities[k];
        sheet += "\n";
        // The tables hold the worst colour and clarity first and the sheet shows the best first,
        // so both loops count down. at() throws where the price vector is shorter than the
        // brackets, colours and clarities require.
        for (std::size_t c = colors; c-- > 0;) {
            sheet += t.colors[c];
            for (std::size_t k = clarities; k-- > 0;) {
                // A cell the database has no price for stays empty.
                const double price = t.dollarsPerCarat.at((b * colors + c) * clarities + k);
                sheet += "," + (std::isnan(price) ? std::string() : priceText(price));
            }
            sheet += "\n";
        }
    }
    return sheet;
}

// Here and in the other SheetPlaces methods, b counts the brackets lightest first, as finish
// sorted them, not as the sheet orders them.
std::string SheetPlaces::bracket(std::size_t b) const
{
    return place(m_brackets.at(b).headerRow);
}

std::string SheetPlaces::cell(std::size_t b, std::size_t c, std::size_t k) const
{
    const Bracket& bracket = m_brackets.at(b);
    return place(bracket.colorRows.at(c), bracket.clarityColumns.at(k));
}

// Only text that was no finite number is kept, so an empty result means the cell was empty, held a
// number or was not read.
std::string SheetPlaces::cellText(std::size_t b, std::size_t c, std::size_t k) const
{
    const auto it = m_texts.find({b, c, k});
    return it == m_texts.end() ? std::string() : it->second;
}

std::string SheetPlaces::otherCell(std::size_t b, std::size_t c, std::size_t k, std::size_t ob,
                                   std::size_t oc, std::size_t ok) const
{
    const std::size_t row = m_brackets.at(b).colorRows.at(c);
    const std::size_t column = m_brackets.at(b).clarityColumns.at(k);
    const std::size_t otherRow = m_brackets.at(ob).colorRows.at(oc);
    const std::size_t otherColumn = m_brackets.at(ob).clarityColumns.at(ok);
    // Says only what differs from the first cell: seen from C5, D5 is 'column D', C9 is 'row 9'
    // and D9 is 'row 9, column D'.
    if (otherRow == row)
        return "column " + columnName(otherColumn);
    if (otherColumn == column)
        return "row " + std::to_string(otherRow);
    return place(otherRow, otherColumn);
}

// True for a cell whose row or column the sheet lacks. The reader has already reported that gap
// once, so a caller can skip the cell and need not repeat it for each price.
bool SheetPlaces::cellReported(std::size_t b, std::size_t c, std::size_t k) const
{
    const Bracket& bracket = m_brackets.at(b);
    return bracket.colorRows.at(c) == 0 || bracket.clarityColumns.at(k) == 0;
}

// Reads the records into brackets as the sheet orders them, then sorts them lightest first.
class SheetReader {
public:
    // Keeps a reference to service, which must outlive the reader. A reader serves for one sheet:
    // the blocks pile up in m_pending, and finish moves the faults out.
    SheetReader(const DiamondPriceTables& service, std::size_t faultLimit)
        : m_service(service), m_limit(faultLimit)
    {}

    ReadSheet read(std::string_view text, int reachHundredths)
    {
        // What a spreadsheet program saves by default; the import wants its CSV.
        if (text.starts_with("PK\x03\x04"))
            throw SheetRefused("this is a workbook (.xlsx or .ods), not a CSV sheet: open it in "
                               "the spreadsheet program and save it as CSV (comma delimited)");
        if (text.starts_with("\xD0\xCF\x11\xE0"))
            throw SheetRefused("this is a workbook (.xls), not a CSV sheet: open it in the "
                               "spreadsheet program and save it as CSV (comma delimited)");
        if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF"))
            throw SheetRefused("this is UTF-16 text; save the sheet as CSV");
        // Comes after the tests above because workbooks and UTF-16 text usually contain NUL bytes
        // as well and would get the less helpful message.
        if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
            throw SheetRefused("this is not a text file (a NUL byte at offset " +
                               std::to_string(nul) + ")");
        // Left in place, the byte order mark would be part of the first cell, and its bracket
        // would not be recognised.
        if (text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        // A sheet saved in the system's code page: its notes are quoted in escapes throughout,
        // even where a few of their bytes happen to read as UTF-8.
        m_utf8 = isUtf8(text);
        const std::vector<Record> records = csvRecords(text);

        std::size_t first = 0;
        while (first < records.size() && blank(records[first]))
            ++first;
        if (first == records.size())
            throw SheetRefused("the sheet is empty");
        // The first row with content must be a bracket. This also ensures that priceRow finds a
        // block in m_pending when a colour row comes.
        if (!bracketOf(records[first].front())) {
            // Saved with the separator of a locale that writes decimal commas.
            const std::string& cell = records[first].front();
            for (const auto& [separator, name] :
                 {std::pair{';', "semicolons (;)"}, std::pair{'\t', "tabs"}}) {
                // Without commas the whole row is one cell: '0.01-0.03;X;Y' is cut at the first
                // semicolon, and what stands before it reads as a bracket.
                const std::size_t at = cell.find(separator);
                if (at != std::string::npos && bracketOf(std::string_view(cell).substr(0, at)))
                    throw SheetRefused(place(first + 1) + ": the cells are separated by " + name +
                                       ", not commas: save the sheet as CSV (comma delimited)");
            }
            throw SheetRefused(place(first + 1) + " begins with '" +
                               excerpt(trimmedSpace(records[first].front()), m_utf8) +
                               "', not a weight bracket such as 0.01-0.03: this is not a price "
                               "sheet of gemvalo-server");
        }

        for (std::size_t r = first; r < records.size(); ++r) {
            const Record& record = records[r];
            const std::size_t row = r + 1;
            if (blank(record))
                continue;
            const std::string_view label = trimmedSpace(record.front());
            if (const std::optional<CaratBracket> bracket = bracketOf(label)) {
                startBracket(*bracket, record, row);
            } else if (const std::optional<std::size_t> color = indexOf(m_service.colors, label)) {
                priceRow(*color, record, row);
            } else if (label.empty()) {
                for (std::size_t column = 2; column <= record.size(); ++column)
                    if (const std::string_view text = trimmedSpace(record[column - 1]);
                        !text.empty())
                        fault(place(row, column) + ": '" + excerpt(text, m_utf8) +
                              "' stands in a row without a colour or a weight bracket in "
                              "column A");
            } else {
                fault(place(row, 1) + ": '" + excerpt(label, m_utf8) +
                      "' is neither a colour of the service (" + codeList(m_service.colors) +
                      ") nor a weight bracket");
            }
        }
        // Missing colours can be told only now, as the rows of a block may come in any order.
        for (const Pending& pending : m_pending)
            for (std::size_t c = m_service.colors.size(); c-- > 0;)
                if (pending.places.colorRows[c] == 0)
                    fault(place(pending.places.headerRow) + ": the bracket " +
                          bracketText(pending.bracket) + " has no row for colour " +
                          m_service.colors[c]);
        return finish(reachHundredths);
    }

private:
    // A bracket's block while the sheet is being read. The texts are keyed by colour, then
    // clarity, and a cell listed there keeps its NaN in cells.
    struct Pending {
        CaratBracket bracket;
        SheetPlaces::Bracket places;
        std::vector<double> cells; // colour-major, worst first, as the tables hold them
        std::map<std::pair<std::size_t, std::size_t>, std::string> texts;
        std::size_t headedColumns = 0; // one past the header row's last cell that is not empty
        std::vector<bool> headed;      // by column from 1: the header row names something there
    };

    void fault(std::string text) { m_faults.add(std::move(text), m_limit); }

    void startBracket(const CaratBracket& bracket, const Record& record, std::size_t row)
    {
        Pending pending;
        pending.bracket = bracket;
        pending.places.headerRow = row;
        pending.places.colorRows.assign(m_service.colors.size(), 0);
        pending.places.clarityColumns.assign(m_service.clarities.size(), 0);
        // NaN marks a cell that got no number; 0 could not, as a sheet may hold a written 0.
        pending.cells.assign(m_service.colors.size() * m_service.clarities.size(),
                             std::numeric_limits<double>::quiet_NaN());
        pending.headed.assign(record.size() + 1, false);
        for (std::size_t column = 2; column <= record.size(); ++column) {
            const std::string_view code = trimmedSpace(record[column - 1]);
            if (code.empty())
                continue;
            // Set for unknown and repeated codes too, so that the prices below such a heading do
            // not each raise a further fault. With the last heading in column 3, headedColumns is
            // 4.
            pending.headed[column] = true;
            pending.headedColumns = column + 1;
            const std::optional<std::size_t> k = indexOf(m_service.clarities, code);
            if (!k)
                fault(place(row, column) + ": '" + excerpt(code, m_utf8) +
                      "' is not a clarity of the service (" + codeList(m_service.clarities) + ")");
            else if (pending.places.clarityColumns[*k] != 0)
                fault(place(row, column) + ": clarity " + std::string(code) +
                      " is already in column " + columnName(pending.places.clarityColumns[*k]));
            else
                pending.places.clarityColumns[*k] = column;
        }
        for (std::size_t k = m_service.clarities.size(); k-- > 0;)
            if (pending.places.clarityColumns[k] == 0)
                fault(place(row) + ": the bracket " + bracketText(bracket) +
                      " has no column for clarity " + m_service.clarities[k]);
        m_pending.push_back(std::move(pending));
    }

    void priceRow(std::size_t color, const Record& record, std::size_t row)
    {
        Pending& pending = m_pending.back();
        const std::string& code = m_service.colors[color];
        // The first row of a colour stands; a repeated one is reported and its prices are not
        // read.
        if (pending.places.colorRows[color] != 0) {
            fault(place(row, 1) + ": colour " + code + " is already in row " +
                  std::to_string(pending.places.colorRows[color]) + " of the bracket " +
                  bracketText(pending.bracket));
            return;
        }
        pending.places.colorRows[color] = row;
        for (std::size_t k = 0; k < m_service.clarities.size(); ++k) {
            const std::size_t column = pending.places.clarityColumns[k];
            if (column == 0)
                continue;
            const std::string_view text =
                column <= record.size() ? trimmedSpace(record[column - 1]) : std::string_view{};
            if (const std::optional<double> number = finiteNumber(text))
                pending.cells[color * m_service.clarities.size() + k] = *number;
            else if (!text.empty())
                pending.texts[{color, k}] = std::string(text);
        }
        for (std::size_t column = 2; column <= record.size(); ++column) {
            const std::string_view text = trimmedSpace(record[column - 1]);
            if (text.empty())
                continue;
            // Tested before headed is read: headedColumns is at most the size of headed, so a row
            // longer than its header does not index past the end.
            if (column >= pending.headedColumns)
                fault(place(row, column) + ": '" + excerpt(text, m_utf8) +
                      "' stands outside the clarity columns of the bracket " +
                      bracketText(pending.bracket));
            else if (!pending.headed[column])
                // A column inserted without its clarity: its prices must not go unread.
                fault(place(row, column) + ": '" + excerpt(text, m_utf8) +
                      "' stands in a column without a clarity: " +
                      place(pending.places.headerRow, column) + " is empty");
        }
    }

    ReadSheet finish(int reachHundredths)
    {
        ReadSheet sheet;
        sheet.tables = m_service;
        sheet.tables.brackets.clear();
        sheet.tables.dollarsPerCarat.clear();
        sheet.places.m_utf8 = m_utf8;
        // Sorts indices, not the blocks: blocks starting at 0.30, 0.01 and 0.10 give the order 1,
        // 2, 0. Brackets with the same start keep the order of the sheet.
        std::vector<std::size_t> order(m_pending.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return m_pending[a].bracket.fromHundredths < m_pending[b].bracket.fromHundredths;
        });
        // b numbers the sorted brackets alike in tables, places and texts, which lets a fault
        // found by index in the tables be traced to its cell in the sheet.
        for (std::size_t b = 0; b < order.size(); ++b) {
            Pending& pending = m_pending[order[b]];
            sheet.tables.brackets.push_back(pending.bracket);
            sheet.tables.dollarsPerCarat.insert(sheet.tables.dollarsPerCarat.end(),
                                                pending.cells.begin(), pending.cells.end());
            sheet.places.m_brackets.push_back(std::move(pending.places));
            for (auto& [cell, text] : pending.texts)
                sheet.places.m_texts[{b, cell.first, cell.second}] = std::move(text);
        }
        PriceListFaults listFaults =
            checkPriceList(sheet.tables, sheet.places, reachHundredths, m_limit);
        for (std::string& fault : listFaults.listed)
            m_faults.add(std::move(fault), m_limit);
        // Faults the check counted without listing still enter the total: 30 counted and 20 listed
        // add 10.
        m_faults.total += listFaults.total - listFaults.listed.size();
        sheet.faults = std::move(m_faults);
        return sheet;
    }

    const DiamondPriceTables& m_service;
    const std::size_t m_limit;
    bool m_utf8 = true;
    std::vector<Pending> m_pending;
    PriceListFaults m_faults;
};

// A normal return is not yet acceptance: the caller must look at faults before using the tables,
// which may hold NaN for cells the sheet left out. The reader, and with it the reference to
// service, ends with the call.
ReadSheet readPriceSheet(std::string_view text, const DiamondPriceTables& service,
                         int reachHundredths, std::size_t faultLimit)
{
    return SheetReader(service, faultLimit).read(text, reachHundredths);
}

} // namespace gemvalo::server
