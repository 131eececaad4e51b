/*
 * Exports the diamond price list as a sheet and imports an edited one. The export builds the whole
 * sheet as text, then sends it to the stream or, by way of a temporary file, to the target. The
 * import runs in a fixed order: read the file, load the database within the write transaction,
 * parse the sheet, try the result in a PriceService, compare, back up the old list, replace it and
 * commit. A refusal before the backup returns with nothing of the list written. Helpers throw
 * std::runtime_error, which the two commands turn into a message on err and exit status 1.
 */
#include "server/commands/PriceCommands.h"

#include "server/commands/PriceSheet.h"
#include "server/soap/PriceService.h"
#include "server/store/Database.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace gemvalo::server {
namespace {

constexpr std::string_view kPrefix = "gemvalo-server: ";
// Answers the check that the service would load the new list; the address plays no part.
constexpr const char* kCheckSite = "http://127.0.0.1";

std::string errnoText(int error)
{
    return std::strerror(error);
}

// Returns the bytes as they stand, NUL bytes included, because each piece is appended with its
// length; the sheet reader is the one that judges them. An empty file gives an empty string.
std::string readFile(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read " + file + ": " + errnoText(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw std::runtime_error("cannot read " + file + ": " + errnoText(errno));
    // A folder can be opened for reading, so the open above does not catch it; without this test
    // the failure would come from the first read, with a less telling message.
    if (S_ISDIR(status.st_mode))
        throw std::runtime_error("cannot read " + file + ": it is a folder, not a sheet");
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("cannot read " + file + ": " + errnoText(errno));
        if (n == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Compares bounds and prices exactly, but not the colours or clarities. A missing price is NaN,
// which equals nothing, so a list with such a gap counts as different even from itself.
bool sameList(const DiamondPriceTables& a, const DiamondPriceTables& b)
{
    if (a.brackets.size() != b.brackets.size() || a.dollarsPerCarat != b.dollarsPerCarat)
        return false;
    for (std::size_t i = 0; i < a.brackets.size(); ++i)
        if (a.brackets[i].fromHundredths != b.brackets[i].fromHundredths ||
            a.brackets[i].toHundredths != b.brackets[i].toHundredths)
            return false;
    return true;
}

// One price that moved, with percent relative to the old price: 200 to 250 is +25, and 250 to 200
// is -20. The cell named in where is one of the imported sheet.
struct PriceChange {
    double percent = 0;
    std::string where;
    double from = 0;
    double to = 0;
};

// What an import changes: prices of brackets the old and the new list share, compared cell by
// cell, and the brackets that come and go.
struct PriceChanges {
    std::size_t changed = 0;
    std::size_t compared = 0;
    std::vector<std::string> bracketsGone;
    std::vector<std::string> bracketsNew;
    std::size_t pricesInNewBrackets = 0;
    std::optional<PriceChange> rise;
    std::optional<PriceChange> fall;
};

// Pairs brackets by their bounds, not by position, so a bracket that moved within the list is
// still compared. Cells are found in both lists with the colour and clarity counts of the new one,
// so the two must have the same colours and clarities in the same order.
PriceChanges compare(const DiamondPriceTables& before, const ReadSheet& after)
{
    PriceChanges changes;
    const DiamondPriceTables& next = after.tables;
    const std::size_t perBracket = next.colors.size() * next.clarities.size();
    // A bracket matches only when both bounds agree: 1.00-1.49 re-cut to 1.00-1.39 counts as one
    // bracket gone and one new.
    auto findIn = [](const DiamondPriceTables& t, const CaratBracket& bracket) {
        for (std::size_t b = 0; b < t.brackets.size(); ++b)
            if (t.brackets[b].fromHundredths == bracket.fromHundredths &&
                t.brackets[b].toHundredths == bracket.toHundredths)
                return std::optional<std::size_t>(b);
        return std::optional<std::size_t>();
    };
    for (const CaratBracket& bracket : before.brackets)
        if (!findIn(next, bracket))
            changes.bracketsGone.push_back(bracketText(bracket));
    for (std::size_t b = 0; b < next.brackets.size(); ++b) {
        const std::optional<std::size_t> old = findIn(before, next.brackets[b]);
        if (!old) {
            changes.bracketsNew.push_back(bracketText(next.brackets[b]));
            changes.pricesInNewBrackets += perBracket;
            continue;
        }
        // Counting down visits the cells of a bracket in the order the export writes them, and the
        // strict comparisons below keep the first of equal changes. Testing before the decrement
        // lets an unsigned index reach 0 without wrapping round.
        for (std::size_t c = next.colors.size(); c-- > 0;)
            for (std::size_t k = next.clarities.size(); k-- > 0;) {
                // Prices lie bracket by bracket, then by colour, then by clarity. With 3 colours
                // and 4 clarities perBracket is 12, and colour 2, clarity 3 of bracket 1 is at 12
                // + 2 * 4 + 3 = 23.
                const std::size_t cell = c * next.clarities.size() + k;
                const double from = before.dollarsPerCarat[*old * perBracket + cell];
                const double to = next.dollarsPerCarat[b * perBracket + cell];
                ++changes.compared;
                if (from == to)
                    continue;
                ++changes.changed;
                // An old price of 0 has no percentage, and a missing one is NaN; written this way
                // round, the test turns away both. The cell has already been counted as changed.
                if (!(from > 0))
                    continue;
                const double percent = (to - from) / from * 100;
                PriceChange change{percent,
                                   after.places.cell(b, c, k) + " (" + next.clarities[k] +
                                       " for colour " + next.colors[c] + " in " +
                                       bracketText(next.brackets[b]) + ")",
                                   from, to};
                if (percent > 0 && (!changes.rise || percent > changes.rise->percent))
                    changes.rise = change;
                if (percent < 0 && (!changes.fall || percent < changes.fall->percent))
                    changes.fall = change;
            }
    }
    return changes;
}

std::string percentText(double percent)
{
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(2);
    text << (percent > 0 ? "+" : "") << percent << "%";
    return text.str();
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

void report(const PriceChanges& changes, bool dryRun, std::ostream& out)
{
    const char* verb = dryRun ? "would change" : "changed";
    out << changes.changed << " of " << changes.compared << " prices " << verb;
    if (!changes.bracketsNew.empty() || !changes.bracketsGone.empty())
        out << " in the brackets that stay; the weight brackets are re-cut: "
            << (changes.bracketsGone.empty() ? "none" : joined(changes.bracketsGone))
            << " replaced by "
            << (changes.bracketsNew.empty() ? "none" : joined(changes.bracketsNew)) << " ("
            << changes.pricesInNewBrackets << " prices)";
    out << "\n";
    auto line = [&](const char* what, const std::optional<PriceChange>& change) {
        out << what;
        if (change)
            out << percentText(change->percent) << " at " << change->where << ": "
                << priceText(change->from) << " -> " << priceText(change->to) << "\n";
        else
            out << "none\n";
    };
    line("largest rise: ", changes.rise);
    line("largest fall: ", changes.fall);
}

// Writes the list about to be replaced beside the database, as its owner's file that only
// the owner may read: "<name>-prices-YYYYMMDD-HHMMSS.csv". Returns the file's path.
std::string writeBackup(const std::string& databasePath, const std::string& sheet)
{
    const std::filesystem::path database(databasePath);
    struct stat owner {};
    if (::stat(databasePath.c_str(), &owner) != 0)
        throw std::runtime_error("cannot look at " + databasePath + ": " + errnoText(errno));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base =
        (database.parent_path() / database.stem()).string() + "-prices-" + stamp;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string path =
            base + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".csv";
        // O_EXCL makes the call fail where the name is taken, so an earlier backup is never
        // overwritten; a second one within the same second ends in -2.csv. The mode is given at
        // creation, so the file is at no moment open to others.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            throw std::runtime_error("cannot write the backup " + path + ": " + errnoText(errno));
        auto failed = [&](const char* what) {
            // Saved first, since close and unlink may set errno themselves.
            const int error = errno;
            ::close(fd);
            ::unlink(path.c_str());
            return std::runtime_error(std::string("cannot ") + what + " the backup " + path + ": " +
                                      errnoText(error));
        };
        // root (sudo) writes for the service's user, who owns the database.
        if (::geteuid() == 0 && ::fchown(fd, owner.st_uid, owner.st_gid) != 0)
            throw failed("hand over");
        for (std::size_t done = 0; done < sheet.size();) {
            const ssize_t n = ::write(fd, sheet.data() + done, sheet.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw failed("write");
            done += static_cast<std::size_t>(n);
        }
        // The old prices must be on disk before the caller replaces them, so a failed sync counts
        // as a failed backup and removes the file.
        if (::fsync(fd) != 0)
            throw failed("write");
        // After a failed close the descriptor is not to be used again, so this path does not go
        // through failed, which would close it twice.
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(path.c_str());
            throw std::runtime_error("cannot write the backup " + path + ": " + errnoText(error));
        }
        return path;
    }
    throw std::runtime_error("cannot write a backup beside " + databasePath +
                             ": 100 backups of this second exist");
}

// The database and the journal SQLite keeps beside it: a sheet written over either destroys
// the list and the settings with it. The journal is there only while someone writes, so it is
// recognised by its folder and name as well.
void refuseDatabaseFiles(const std::string& databasePath, const std::string& target)
{
    namespace fs = std::filesystem;
    const fs::path file(target);
    // equivalent compares the files themselves, not the spelling of their paths, so a link to the
    // database or a relative path is recognised. An empty path stands for the working directory,
    // because the parent of a bare file name is empty.
    auto same = [](const fs::path& a, const fs::path& b) {
        std::error_code error; // false where either is missing
        return fs::equivalent(a.empty() ? "." : a, b.empty() ? "." : b, error);
    };
    if (same(databasePath, file))
        throw std::runtime_error("cannot write the sheet to " + target + ": that is the database " +
                                 databasePath);
    const fs::path database(databasePath);
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const fs::path companion = databasePath + suffix;
        // With the database /data/gems.db, the target gems.db-wal given from within /data has an
        // empty parent, which is compared as '.' with /data and matches, even though no such file
        // exists yet.
        if (same(companion, file) || (file.filename() == companion.filename() &&
                                      same(file.parent_path(), database.parent_path())))
            throw std::runtime_error("cannot write the sheet to " + target +
                                     ": that is the database's journal");
    }
}

// Writes beside target and renames into place: the target is whole or as it was, whatever
// stops the export.
void replaceFile(const std::string& target, const std::string& text)
{
    const std::filesystem::path path(target);
    // For prices.csv and process 4711 the first try is .prices.csv.4711-1.tmp. It lies in the
    // target's own folder because rename cannot cross file systems.
    const std::string base =
        (path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid())))
            .string();
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string temporary = base + "-" + std::to_string(attempt) + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            throw std::runtime_error("cannot write " + target + ": " + errnoText(errno));
        auto failed = [&](int error) {
            ::close(fd);
            ::unlink(temporary.c_str());
            return std::runtime_error("cannot write " + target + ": " + errnoText(error));
        };
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A write that takes nothing sets no errno, so it is reported as a full disk.
            if (n <= 0)
                throw failed(n < 0 ? errno : ENOSPC);
            done += static_cast<std::size_t>(n);
        }
        // Synced before the rename, so that the target's name does not come to stand for content
        // that has not reached the disk.
        if (::fsync(fd) != 0)
            throw failed(errno);
        if (::close(fd) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            throw std::runtime_error("cannot write " + target + ": " + errnoText(error));
        }
        if (::rename(temporary.c_str(), target.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            throw std::runtime_error("cannot write " + target + ": " + errnoText(error));
        }
        return;
    }
    throw std::runtime_error("cannot write " + target + ": 100 temporary files of it exist");
}

} // namespace

int exportPrices(const std::string& databasePath, const std::optional<std::string>& file,
                 std::ostream& out, std::ostream& err)
{
    try {
        if (file)
            refuseDatabaseFiles(databasePath, *file);
        Database database(databasePath, DatabaseOpening::ExistingReadOnly);
        err << kPrefix << "database " << databasePath << "\n";
        // The whole sheet is built in memory first, so a failure to load or format it leaves the
        // file untouched and out empty.
        const std::string sheet = writePriceSheet(database.load().diamonds);
        if (!file) {
            // Flushing brings a write error to light now; otherwise it could surface after the
            // test below, and the command would report success.
            out << sheet << std::flush;
            if (!out)
                throw std::runtime_error("cannot write the sheet to standard output");
            return 0;
        }
        replaceFile(*file, sheet);
        err << kPrefix << "wrote the price list to " << *file << "\n";
        return 0;
    } catch (const std::exception& error) {
        err << kPrefix << error.what() << "\n";
        return 1;
    }
}

int importPrices(const std::string& databasePath, const std::string& file, bool dryRun,
                 std::ostream& out, std::ostream& err)
{
    try {
        Database database(databasePath, dryRun ? DatabaseOpening::ExistingReadOnly
                                               : DatabaseOpening::ExistingReadWrite);
        err << kPrefix << "database " << databasePath << "\n";
        // The file is read before the transaction begins, so a slow source does not hold up other
        // writers.
        const std::string text = readFile(file);
        // The terms the sheet is checked against (scales, maximum weight, rate) are read within
        // the write transaction: nobody changes them between the check and the commit.
        std::optional<Database::Transaction> transaction;
        if (!dryRun)
            transaction.emplace(database);
        const StoredData current = database.load();
        // Terms that are missing or no number read as 0: a list that mends a broken database
        // must still be importable.
        const DiamondPriceTables served = servedTables(current, 0);
        // Rounded, not cut off: 4.35 * 100 comes out just below 435 in floating point and would
        // otherwise become 434. Without a stored number the reach is 0.
        const int reach =
            static_cast<int>(std::lround(storedNumber(current, "getMaxWeight").value_or(0) * 100));

        ReadSheet sheet;
        try {
            sheet = readPriceSheet(text, served, reach);
        } catch (const SheetRefused& refused) {
            err << kPrefix << file << ": " << refused.what() << "; nothing was changed\n";
            return 1;
        }
        if (!sheet.faults.empty()) {
            err << kPrefix << file << " has " << sheet.faults.total
                << (sheet.faults.total == 1 ? " fault" : " faults") << "; nothing was changed\n"
                << sheet.faults.lines("  ");
            return 1;
        }
        // The whole database as the service would load it afterwards, settings included.
        StoredData next = current;
        next.diamonds.brackets = sheet.tables.brackets;
        next.diamonds.dollarsPerCarat = sheet.tables.dollarsPerCarat;
        try {
            PriceService check(next, kCheckSite);
        } catch (const std::invalid_argument& refused) {
            err << kPrefix
                << "with these prices the service would refuse the database: " << refused.what()
                << "; nothing was changed\n";
            return 1;
        }

        // Comes after the checks and before the backup: a sheet without changes is still checked,
        // but leaves no backup file behind.
        if (sameList(current.diamonds, sheet.tables)) {
            out << "the sheet holds the prices the database holds; nothing was changed\n";
            return 0;
        }
        const PriceChanges changes = compare(current.diamonds, sheet);
        if (dryRun) {
            report(changes, true, out);
            out << "dry run: nothing was changed\n";
            return 0;
        }

        // current was loaded within the transaction, so the backup holds the very list being
        // replaced. It is written before the change: if it cannot be, the exception keeps the
        // change from happening.
        const std::string backup = writeBackup(databasePath, writePriceSheet(current.diamonds));
        try {
            database.replacePriceList(sheet.tables);
            // A failure here or in the replacement removes the backup, which would otherwise
            // suggest a change that did not take place.
            transaction->commit();
        } catch (...) {
            std::error_code ignored; // the failure that brought us here is the one to tell
            std::filesystem::remove(backup, ignored);
            throw;
        }
        report(changes, false, out);
        out << "the previous prices are in " << backup << "\n";
        return 0;
    } catch (const std::exception& error) {
        err << kPrefix << error.what() << "; nothing was changed\n";
        return 1;
    }
}

} // namespace gemvalo::server
