/*
 * Runs the operator's price and settings commands on the database of a live server and checks exit
 * status, messages, files and what the service then answers. The OperatorCommands fixture starts
 * the server, connects a SOAP proxy and supplies helpers to export a price sheet, alter it and
 * import it again. Tests that expect a change call checkDatabaseNow() before asking the service,
 * since the commands write through a connection of their own. Refusals puts a table of failing
 * imports through the same fixture and demands an untouched database.
 */
#include "server/commands/PriceCommands.h"
#include "server/commands/SettingsCommands.h"
#include "server/store/Database.h"
#include "service/client/HttpRio.h"
#include "service/soap/GemvaloService.h"
#include "service/soap/InvocationRegistry.h"
#include "settings/BuildSettings.h"
#include "tests/server/RunningServer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace gemvalo::server {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::fileText;

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Backups are known only by "-prices-" in their names, so a test must not give its own files such
// a name.
std::vector<fs::path> backups(const fs::path& dir)
{
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().find("-prices-") != std::string::npos)
            found.push_back(entry.path());
    return found;
}

// One cell of the exported sheet, rows and columns counted from 1.
std::string withCell(const std::string& sheet, std::size_t row, std::size_t column,
                     const std::string& value)
{
    std::istringstream in(sheet);
    std::string result;
    std::size_t r = 0;
    for (std::string line; std::getline(in, line);) {
        if (++r == row) {
            // After the loop start is just past the comma before the wanted cell. In "D,1420,1300"
            // column 2 gives start 2, and the next comma at 6 makes four characters to replace. In
            // the last column find returns npos, and the replacement runs to the end of the line.
            // Quotes are not understood, so earlier cells must hold no commas.
            std::size_t start = 0;
            for (std::size_t c = 1; c < column; ++c)
                start = line.find(',', start) + 1;
            line.replace(start, line.find(',', start) - start, value);
        }
        result += line + "\n";
    }
    return result;
}

// The running service with its database, and the program's own proxy asking it.
class OperatorCommands : public testing::Test {
public:
    OperatorCommands() : rio(registry)
    {
        // The proxy looks up its types in this registry, so the service is registered before the
        // first call.
        registerGemvaloService(registry, settings::kServiceNamespace);
        registry.registerInvokeOptions(kGemvaloServiceSoapIid, InvokeOption::Document);
        rio.setUrl(server.serviceUrl());
        rio.setTimeouts({2s, 5s});
    }

    std::string database() const { return server.databasePath().string(); }
    fs::path folder() const { return server.databasePath().parent_path(); }

    // Asks the running service over SOAP, not the database, and always for cut VG.
    std::int32_t marketPrice(const char* color, const char* clarity, float weight)
    {
        const std::vector<Value> arguments{std::string(color), std::string(clarity),
                                           std::string("VG"), weight};
        return std::get<std::int32_t>(
            rio.invoke(*findOperation("getMarketDiamondPrice"), arguments));
    }

    std::string exported()
    {
        // These locals hide the members of the same names, so an export in the middle of a test
        // leaves the messages under check alone.
        std::ostringstream out, err;
        EXPECT_EQ(exportPrices(database(), std::nullopt, out, err), 0) << err.str();
        return out.str();
    }

    int import(const std::string& sheet, bool dryRun = false)
    {
        const fs::path file = folder() / "edited.csv";
        writeFile(file, sheet);
        // Emptied first, so that a test importing twice sees only the messages of the latest run.
        out.str({});
        err.str({});
        return importPrices(database(), file.string(), dryRun, out, err);
    }

    int importFile(const std::string& name, const std::string& text)
    {
        // Unlike import(), this keeps earlier output in out and err, and lets the test choose the
        // file name.
        writeFile(folder() / name, text);
        return importPrices(database(), (folder() / name).string(), false, out, err);
    }

    DiamondPriceTables stored() const
    {
        // A new read-only connection for each call, so the result is what has been committed to
        // the file.
        Database reader(database(), DatabaseOpening::ExistingReadOnly);
        return reader.load().diamonds;
    }

    // Order matters: the server must be up before the constructor asks for its address, and rio is
    // built from registry, so registry has to come first and go last.
    test::RunningServer server;
    InvocationRegistry registry;
    HttpRio rio;
    std::ostringstream out, err;
};

// The seeded sheet: the last bracket, 10.00-10.99, has its header in row 181 and colour D in
// row 182; colour K of the first bracket is row 9. Clarity IF is column B, SI2 column H.
TEST_F(OperatorCommands, ImportChangesExactlyTheEditedPricesAndKeepsThePreviousList)
{
    // The last bracket is priced for a window set up for 10 carats.
    ASSERT_EQ(setSetting(database(), "getMaxWeight", "10", out, err), 0) << err.str();
    const std::string sheet = exported();
    const DiamondPriceTables before = stored();
    const std::size_t cells = before.dollarsPerCarat.size();
    // The stored list runs opposite to the sheet: it starts with colour K, clarity SI2 of the
    // first bracket and ends with colour D, IF of the last, clarity changing fastest. VVS1 of that
    // last row is therefore one place before the end.
    const double topIf = before.dollarsPerCarat[cells - 1];
    const double topVvs1 = before.dollarsPerCarat[cells - 2];
    // The three edits are written differently, in quotes, with a trailing .0 and as bare digits,
    // and each must be read as a plain price.
    std::string edited = withCell(sheet, 182, 2, "\"" + std::to_string(int(topIf) + 100) + "\"");
    edited = withCell(edited, 182, 3, std::to_string(int(topVvs1) + 50) + ".0");
    edited = withCell(edited, 9, 8, "410");

    ASSERT_EQ(import(edited), 0) << err.str();
    // 19 brackets of 8 colours (rows D to K) and 7 clarities (columns B to H) make 1064 prices.
    EXPECT_NE(out.str().find("3 of 1064 prices changed"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("database " + database()), std::string::npos) << err.str();
    server.server().checkDatabaseNow();

    const DiamondPriceTables after = stored();
    // The whole list is compared, so a price that moved without being edited fails the test too.
    std::vector<double> expected = before.dollarsPerCarat;
    expected[cells - 1] = topIf + 100;
    expected[cells - 2] = topVvs1 + 50;
    expected[0] = 410; // the first bracket's colour K, clarity SI2
    EXPECT_EQ(after.dollarsPerCarat, expected);
    // Expected is dollars per carat times carats times 7.10 yuan per dollar, rounded, with nothing
    // added for cut VG. The smallest case below is 410 * 0.02 * 7.10 = 58.22, so 58.
    EXPECT_EQ(marketPrice("D", "IF", 10.0f), std::llround((topIf + 100) * 10 * 7.10));
    EXPECT_EQ(marketPrice("D", "VVS1", 10.0f), std::llround((topVvs1 + 50) * 10 * 7.10));
    EXPECT_EQ(marketPrice("K", "SI2", 0.02f), std::llround(410 * 0.02 * 7.10));

    const std::vector<fs::path> kept = backups(folder());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(out.str().find("the previous prices are in " + kept[0].string()), std::string::npos);
    // The backup equals the export taken before the import, byte for byte.
    EXPECT_EQ(fileText(kept[0]), sheet);
    struct stat status {};
    ASSERT_EQ(::stat(kept[0].c_str(), &status), 0);
    // The mask drops the file type bits; what remains must let only the owner read and write.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(OperatorCommands, UnchangedSheetOrDryRunChangesNothing)
{
    const std::string sheet = exported();
    // Stays open across both imports, so that its version number before and after can be compared.
    Database watcher(database());
    const std::int64_t version = watcher.dataVersion();

    ASSERT_EQ(import(sheet), 0) << err.str();
    EXPECT_NE(out.str().find("nothing was changed"), std::string::npos) << out.str();

    const double topIf = stored().dollarsPerCarat.back();
    // One price raised by 100 and nothing lowered: hence one change, a largest rise and no largest
    // fall.
    ASSERT_EQ(import(withCell(sheet, 182, 2, std::to_string(int(topIf) + 100)), true), 0)
        << err.str();
    EXPECT_NE(out.str().find("1 of 1064 prices would change"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("largest rise: +"), std::string::npos) << out.str();
    // The message places the price twice, by row and column for the spreadsheet and by clarity,
    // colour and bracket for the reader.
    EXPECT_NE(out.str().find("at row 182, column B (IF for colour D in 10.00-10.99): "),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find("largest fall: none"), std::string::npos) << out.str();

    EXPECT_EQ(watcher.dataVersion(), version);
    EXPECT_TRUE(backups(folder()).empty());
    EXPECT_EQ(exported(), sheet);
}

// Files in the folder beside the database, the sheet and the database's own.
std::vector<std::string> strayFiles(const fs::path& dir)
{
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // A temporary file or a SQLite journal still there after a command has returned means that
        // something was left half done.
        if (name.find(".tmp") != std::string::npos || name.ends_with("-journal"))
            found.push_back(name);
    }
    return found;
}

// The database under other names, each a way an operator may name it by mistake.
TEST_F(OperatorCommands, ExportNeverWritesOverTheDatabaseOrItsJournal)
{
    const fs::path db = server.databasePath();
    fs::create_symlink(db, folder() / "link.csv");
    fs::create_hard_link(db, folder() / "hard.csv");
    // Comparing path strings would catch only the first row; the dot, the symbolic link and the
    // hard link reach the same file by other spellings. The journal has to be recognised by its
    // path, as no such file exists at this point, and the last row reaches that path through the
    // parent folder.
    const struct {
        fs::path target;
        const char* reason;
    } targets[] = {
        {db, "that is the database "},
        {folder() / "." / db.filename(), "that is the database "},
        {folder() / "link.csv", "that is the database "},
        {folder() / "hard.csv", "that is the database "},
        {db.string() + "-journal", "that is the database's journal"},
        {folder() / ".." / folder().filename() / (db.filename().string() + "-journal"),
         "that is the database's journal"},
    };
    // Taken once before the loop, so damage done by any row shows in that row's comparison.
    const std::string databaseBytes = fileText(db);
    for (const auto& row : targets) {
        SCOPED_TRACE(row.target.string());
        err.str({});
        EXPECT_EQ(exportPrices(database(), row.target.string(), out, err), 1);
        EXPECT_NE(
            err.str().find("cannot write the sheet to " + row.target.string() + ": " + row.reason),
            std::string::npos)
            << err.str();
        EXPECT_EQ(fileText(db), databaseBytes);
        EXPECT_EQ(strayFiles(folder()), std::vector<std::string>{});
    }
}

// Written beside and renamed into place: whoever still holds the old file keeps it whole.
TEST_F(OperatorCommands, ExportReplacesItsTargetWhole)
{
    const fs::path target = folder() / "prices.csv";
    writeFile(target, "the previous sheet\n");
    // A second name for the old file's data. Writing into prices.csv in place would change
    // previous.csv as well, while a rename moves only the one name to new data.
    fs::create_hard_link(target, folder() / "previous.csv");
    ASSERT_EQ(exportPrices(database(), target.string(), out, err), 0) << err.str();
    EXPECT_EQ(fileText(target), exported());
    EXPECT_EQ(fileText(folder() / "previous.csv"), "the previous sheet\n");
    EXPECT_EQ(strayFiles(folder()), std::vector<std::string>{});

    // A folder that does not exist is not created; the system's own error text is passed on.
    EXPECT_EQ(exportPrices(database(), (folder() / "missing" / "prices.csv").string(), out, err),
              1);
    EXPECT_NE(err.str().find("cannot write " + (folder() / "missing" / "prices.csv").string() +
                             ": No such file or directory"),
              std::string::npos)
        << err.str();
}

// The maximum weight is raised while the import runs: the import checks the sheet against the
// new one, or it would commit a list that stops short of it and that the service refuses.
TEST_F(OperatorCommands, ImportChecksTheSheetAgainstTheTermsItCommitsOn)
{
    const std::string sheet = exported();
    // Cuts the sheet just before the 6.00-9.99 header, so 5.00-5.99 becomes its last bracket. That
    // is enough for the maximum weight before the change but not for 10.
    const std::string upToSix = sheet.substr(0, sheet.find("\n6.00-9.99"));
    const std::size_t brackets = stored().brackets.size();

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(database().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock while others can still read the old value. An import
    // that read the maximum weight before getting the lock itself would therefore work with the
    // outdated one.
    ASSERT_EQ(sqlite3_exec(other,
                           "BEGIN IMMEDIATE; UPDATE settings SET value = '10' "
                           "WHERE key = 'getMaxWeight'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Well within the two seconds a write waits for the lock.
    std::thread committer([other] {
        std::this_thread::sleep_for(300ms);
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    const int status = import(upToSix);
    // The thread uses the connection, so it must have finished before the connection is closed.
    committer.join();
    sqlite3_close(other);

    EXPECT_EQ(status, 1) << out.str();
    // Headers are ten rows apart at this end of the sheet: 5.00-5.99 in row 161, 6.00-9.99 in 171
    // and 10.00-10.99 in 181.
    EXPECT_NE(err.str().find("row 161: the last bracket 5.00-5.99 ends below the maximum weight "
                             "10.00"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(stored().brackets.size(), brackets);
    EXPECT_TRUE(backups(folder()).empty());
}

// One command that must fail: run performs it on the fixture, and reason is a piece of text that
// must appear in err.
struct Refusal {
    const char* name;
    // Returns the command's exit status; may write files into the folder first.
    std::function<int(OperatorCommands&, const std::string& sheet)> run;
    const char* reason;
};

// googletest finds this by name and uses it to print the parameter; otherwise it would dump the
// struct's bytes.
void PrintTo(const Refusal& row, std::ostream* out)
{
    *out << row.name;
}

// WithParamInterface adds the parameter to an existing fixture; TestWithParam would bring in a
// second testing::Test base.
class Refusals : public OperatorCommands, public testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, SayWhatAndWhereAndLeaveTheDatabaseAsItWas)
{
    const std::string sheet = exported();
    // Bytes are compared, not prices, so even a rewrite with equal contents would be noticed if it
    // altered the file.
    const std::string databaseBytes = fileText(server.databasePath());
    EXPECT_EQ(GetParam().run(*this, sheet), 1);
    EXPECT_NE(err.str().find(GetParam().reason), std::string::npos) << err.str();
    EXPECT_EQ(fileText(server.databasePath()), databaseBytes);
    EXPECT_TRUE(backups(folder()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Server, Refusals,
    testing::Values(
        Refusal{"UnreadableFile",
                [](OperatorCommands& t, const std::string&) {
                    return importPrices(t.database(), (t.folder() / "none.csv").string(), false,
                                        t.out, t.err);
                },
                "none.csv: No such file or directory; nothing was changed"},
        Refusal{"Folder",
                [](OperatorCommands& t, const std::string&) {
                    fs::create_directory(t.folder() / "x.csv");
                    const int status = importPrices(t.database(), (t.folder() / "x.csv").string(),
                                                    false, t.out, t.err);
                    fs::remove(t.folder() / "x.csv");
                    return status;
                },
                "x.csv: it is a folder, not a sheet; nothing was changed"},
        Refusal{"NotText",
                [](OperatorCommands& t, const std::string&) {
                    // The database file itself serves as the binary input; SQLite's header
                    // contains a zero byte.
                    return t.importFile("x.csv", fileText(t.database()));
                },
                "x.csv: this is not a text file"},
        Refusal{"AnotherLayout",
                [](OperatorCommands& t, const std::string&) {
                    // Readable text with unrelated column titles: it fails at the first row, where
                    // a bracket header is expected.
                    return t.importFile("x.csv", "客户,电话\n");
                },
                "not a weight bracket"},
        Refusal{"Faults",
                [](OperatorCommands& t, const std::string& sheet) {
                    // Row 2, column C is VVS1 for colour D in the first bracket. At 1500 it passes
                    // the better clarity IF at 1420, and the fault is reported at the IF cell.
                    return t.importFile("x.csv", withCell(sheet, 2, 3, "1500"));
                },
                "has 1 fault; nothing was changed\n  row 2, column B: IF for colour D in "
                "0.01-0.03 is 1420, below VVS1's 1500 in column C\n"},
        Refusal{"MissingDatabase",
                [](OperatorCommands& t, const std::string& sheet) {
                    writeFile(t.folder() / "x.csv", sheet);
                    const fs::path missing = t.folder() / "missing.db";
                    const int status = importPrices(
                        missing.string(), (t.folder() / "x.csv").string(), false, t.out, t.err);
                    // SQLite creates a missing file when it opens one by default, so a mistyped
                    // path could leave an empty database behind.
                    EXPECT_FALSE(fs::exists(missing));
                    return status;
                },
                "there is no database "},
        Refusal{"LockedDatabase",
                [](OperatorCommands& t, const std::string& sheet) {
                    sqlite3* other = nullptr;
                    EXPECT_EQ(sqlite3_open(t.database().c_str(), &other), SQLITE_OK);
                    // An exclusive lock keeps out readers too, so the import cannot get as far as
                    // reading the current prices.
                    EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                              SQLITE_OK);
                    const int status = t.importFile("x.csv", withCell(sheet, 182, 2, "99999"));
                    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
                    sqlite3_close(other);
                    return status;
                },
                "is locked by another program"},
        // The commit waits for the reader, in vain: the backup written for it goes again.
        Refusal{"ReaderAtCommit",
                [](OperatorCommands& t, const std::string& sheet) {
                    sqlite3* reader = nullptr;
                    EXPECT_EQ(sqlite3_open(t.database().c_str(), &reader), SQLITE_OK);
                    // The SELECT inside an open transaction holds a shared lock until the
                    // ROLLBACK. A writer can still start and prepare its changes, but cannot
                    // commit, so this case fails later than LockedDatabase does.
                    EXPECT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM diamond_prices",
                                           nullptr, nullptr, nullptr),
                              SQLITE_OK);
                    // The price must really differ, as an unchanged sheet leaves nothing to commit
                    // and would succeed.
                    const int status = t.importFile("x.csv", withCell(sheet, 182, 2, "99999"));
                    sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
                    sqlite3_close(reader);
                    return status;
                },
                "is locked by another program"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OperatorCommands, ImportNamesASheetItMayNotRead)
{
    // Permission bits do not stop root, so the import would succeed and the test would fail for no
    // reason.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const fs::path sheet = folder() / "locked.csv";
    writeFile(sheet, exported());
    fs::permissions(sheet, fs::perms::none);
    EXPECT_EQ(importPrices(database(), sheet.string(), false, out, err), 1);
    EXPECT_NE(err.str().find("cannot read " + sheet.string() +
                             ": Permission denied; nothing was changed"),
              std::string::npos)
        << err.str();
}

struct SettingChange {
    const char* key;
    const char* value;
    const char* refusal;         // nullptr when the value is taken
    const char* shown = nullptr; // what get shows of a taken value, where not the value itself
};

TEST_F(OperatorCommands, SetsOnlyValuesTheServiceWouldServe)
{
    // The rows run in order against one database, so a refused value must leave the last accepted
    // one: getMaxWeight stays 10 after 12 and the non-number are turned down. 12 fails because the
    // price list ends at 10.99.
    const SettingChange changes[] = {
        {"getGBWZ", "国庆期间全场钻石九折！", nullptr},
        {"getMaxWeight", "10", nullptr},
        {"getMaxWeight", "12", "must lie between 0.01 and 10.99"},
        {"getMaxWeight", "五", "getMaxWeight"},
        {"getBTGBTime", "ten", "getBTGBTime"},
        {"getKfUrl", "https://kf.example/chat?shop=12", nullptr},
        {"getKfUrl", "/kf.html", nullptr},
        {"getKfUrl", "/nope.html", "an http or https address or a page of this server"},
        {"getKfUrl", "javascript:alert(1)", "an http or https address"},
        {"getKfUrl", "file:///etc/passwd", "an http or https address"},
        {"yuan_per_dollar", "-7", "exchange rate"},
        {"discount_percent", "100", "discount"},
        {"cut.EX", "0.5", "cut EX is priced below cut VG"},
        {"cut.EX", "1.2", nullptr},
        {"cut.EX", " +1.25 ", nullptr, "1.25"},
        {"cut.EX", "+-1.3", "a cut factor is a number"},
        {"cut.XX", "1", "there is no setting cut.XX"},
        {"price", "1", "there is no setting price"},
    };
    for (const SettingChange& change : changes) {
        SCOPED_TRACE(std::string(change.key) + " = " + change.value);
        std::ostringstream before, after, messages;
        // Rows refused with "there is no setting" name an unknown key, which cannot be read
        // either. The other refusals concern the value, so reading the key must work.
        const bool known = change.refusal == nullptr ||
                           !std::string_view(change.refusal).starts_with("there is no setting");
        ASSERT_EQ(getSetting(database(), change.key, before, messages), known ? 0 : 1);
        const int status = setSetting(database(), change.key, change.value, out, messages);
        if (change.refusal == nullptr) {
            EXPECT_EQ(status, 0) << messages.str();
            ASSERT_EQ(getSetting(database(), change.key, after, messages), 0);
            // The value read back is the normalised one: " +1.25 " loses its spaces and plus sign
            // and is shown as 1.25.
            EXPECT_EQ(after.str(), std::string(change.shown ? change.shown : change.value) + "\n");
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_NE(messages.str().find(change.refusal), std::string::npos) << messages.str();
            // The status is not checked because an unknown key fails here again; before and after
            // must match in either case.
            getSetting(database(), change.key, after, messages);
            EXPECT_EQ(after.str(), before.str());
        }
    }
    // The accepted settings must reach the clients as well, so the service is asked over SOAP once
    // it has checked the database.
    server.server().checkDatabaseNow();
    EXPECT_EQ(std::get<std::string>(rio.invoke(*findOperation("getGBWZ"), {})),
              "国庆期间全场钻石九折！");
    EXPECT_EQ(std::get<float>(rio.invoke(*findOperation("getMaxWeight"), {})), 10.0f);
}

TEST_F(OperatorCommands, ListsEverySettingWithWhatItIsFor)
{
    std::ostringstream list, messages;
    ASSERT_EQ(listSettings(database(), list, messages), 0) << messages.str();
    const std::string text = list.str();
    for (const Operation& operation : serviceOperations()) {
        const std::string name(operation.name);
        // Operations without parameters are expected as settings, except these three, which the
        // test leaves out.
        if (!operation.parameters.empty() || name == "getColors" || name == "getClaritys" ||
            name == "getCuts")
            continue;
        // The name must stand at the start of a line, either the first or one after a line break,
        // so that a longer key ending in the same letters does not count.
        EXPECT_TRUE(text.starts_with(name + " = ") ||
                    text.find("\n" + name + " = ") != std::string::npos)
            << name;
    }
    // Each piece runs into the next line's indent, which proves that the value ends there and that
    // a purpose line follows.
    for (const char* line : {"yuan_per_dollar = 7.10\n    ", "discount_percent = 12\n    ",
                             "cut.P = 0.8\n    ", "cut.EX = 1.06\n    "})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Every key has a line saying what it is for.
    std::istringstream lines(text);
    std::size_t keys = 0;
    // Takes the lines in pairs, a key and then its purpose; a key without a second line stops the
    // test.
    for (std::string line, purpose; std::getline(lines, line);) {
        ++keys;
        ASSERT_TRUE(std::getline(lines, purpose)) << line;
        // Four spaces of indent and more than ten characters in all leave at least seven for the
        // purpose.
        EXPECT_TRUE(purpose.starts_with("    ") && purpose.size() > 10) << line;
    }
    // 26 settings named after operations, then yuan_per_dollar and discount_percent, then five cut
    // factors: 33 keys. A new setting needs this sum changed.
    EXPECT_EQ(keys, 26u + 2 + 5);
}

} // namespace
} // namespace gemvalo::server
