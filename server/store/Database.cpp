/*
 * Keeps settings, price tables and mounting prices in a SQLite file. The constructor opens the
 * file, checks its schema version, fills a new one from the seed data and prepares the statements
 * that load and dataVersion use again and again. load turns the rows into one StoredData, with the
 * diamond prices in a flat array whose order replacePriceList shares. Writers that need several
 * changes to appear together hold a Transaction around them. SQLite errors become DatabaseError,
 * or DatabaseLocked when another program holds the file; bad content in diamond_prices raises
 * std::invalid_argument.
 */
#include "server/store/Database.h"

#include <sqlite3.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace gemvalo::server {
namespace {

constexpr int kSchemaVersion = 1;

// The position columns hold the order of each scale, which load turns into array indexes. SQLite
// checks REFERENCES only on connections that enable foreign keys, and a REAL column still accepts
// text that is no number, so load checks the codes and types of the prices itself.
constexpr const char* kSchema = R"sql(
CREATE TABLE settings (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE colors (
    position INTEGER PRIMARY KEY,
    code TEXT NOT NULL UNIQUE
);
CREATE TABLE clarities (
    position INTEGER PRIMARY KEY,
    code TEXT NOT NULL UNIQUE
);
CREATE TABLE cuts (
    position INTEGER PRIMARY KEY,
    code TEXT NOT NULL UNIQUE,
    factor REAL NOT NULL
);
CREATE TABLE carat_brackets (
    from_carat REAL PRIMARY KEY,
    to_carat REAL NOT NULL
);
CREATE TABLE diamond_prices (
    from_carat REAL NOT NULL REFERENCES carat_brackets (from_carat),
    color TEXT NOT NULL REFERENCES colors (code),
    clarity TEXT NOT NULL REFERENCES clarities (code),
    dollars_per_carat REAL NOT NULL,
    PRIMARY KEY (from_carat, color, clarity)
);
CREATE TABLE mounting_prices (
    style TEXT NOT NULL,
    metal TEXT NOT NULL,
    default_grams REAL NOT NULL,
    yuan_per_gram REAL NOT NULL,
    PRIMARY KEY (style, metal)
);
)sql";

// Whole hundredths can be compared exactly, which doubles cannot. Rounding matters: 0.29 * 100
// comes out just below 29, and a plain cast would make it 28.
int hundredths(double carats)
{
    return static_cast<int>(std::lround(carats * 100));
}

std::string columnText(sqlite3_stmt* statement, int column)
{
    // The text is fetched before its byte count, so that the count is that of the UTF-8 form.
    // SQLite owns the buffer and may drop it at the next step or reset, hence the copy. NULL
    // becomes an empty string.
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (text == nullptr)
        return {};
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_column_bytes(statement, column))};
}

// Gives the position of a code on its scale, used as an array index by load. The scale name serves
// only the error message.
std::size_t indexIn(const std::vector<std::string>& codes, const std::string& code,
                    const char* scale)
{
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == code)
            return i;
    throw std::invalid_argument(std::string("diamond_prices names an unknown ") + scale + " '" +
                                code + "'");
}

// Resets a statement however its use ends. A statement left mid-step keeps its read lock,
// which would block the operator's next edit.
class ResetOnExit {
public:
    explicit ResetOnExit(sqlite3_stmt* statement) : m_statement(statement) {}
    ~ResetOnExit()
    {
        sqlite3_reset(m_statement);
        // A reset keeps the bound values, so they are cleared separately; each use has to bind all
        // its parameters anew.
        sqlite3_clear_bindings(m_statement);
    }
    ResetOnExit(const ResetOnExit&) = delete;
    ResetOnExit& operator=(const ResetOnExit&) = delete;

private:
    sqlite3_stmt* m_statement;
};

} // namespace

void Database::StatementDeleter::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

void Database::ConnectionCloser::operator()(sqlite3* db) const
{
    // Unlike sqlite3_close, this accepts a connection that still has unfinalized statements and
    // frees it after the last of them, so the order in which members are destroyed does not
    // matter.
    sqlite3_close_v2(db);
}

Database::Database(const std::string& path, DatabaseOpening opening) : m_path(path)
{
    const bool existing = opening != DatabaseOpening::CreateOrRead;
    // With an error code the check returns false instead of throwing, so an unreadable path ends
    // in the same message as a missing file.
    std::error_code error;
    if (existing && !std::filesystem::is_regular_file(path, error))
        throw DatabaseError("there is no database " + path +
                            " (the server makes one on its first start)");
    // SQLite then does no locking of its own for this connection, so two threads must not use it
    // at the same time.
    int flags = SQLITE_OPEN_NOMUTEX;
    if (opening == DatabaseOpening::ExistingReadOnly)
        flags |= SQLITE_OPEN_READONLY;
    else
        flags |= SQLITE_OPEN_READWRITE | (existing ? 0 : SQLITE_OPEN_CREATE);
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    // Ownership is taken before the result is checked, because a failed open usually leaves a
    // handle that must be closed too. The handle is null only when SQLite could not allocate it,
    // and then the message comes from the code alone.
    m_connection.reset(m_db);
    if (rc != SQLITE_OK)
        throw DatabaseError("cannot open database " + path + ": " +
                            (m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc)));
    // The operator may be writing with the sqlite3 shell while the server reads.
    sqlite3_busy_timeout(m_db, 2000);
    Statement version = prepare("PRAGMA user_version");
    if (sqlite3_step(version.get()) != SQLITE_ROW)
        fail("cannot read the schema version");
    // SQLite reports 0 for a file in which the number was never set, which includes a newly made
    // one.
    const int schema = sqlite3_column_int(version.get(), 0);
    // Finalized now because a statement left on its row would keep a read lock while createAndSeed
    // writes.
    version.reset();
    if (schema == 0 && existing)
        throw DatabaseError(path + " is not a database of gemvalo-server");
    if (schema == 0)
        createAndSeed();
    else if (schema != kSchemaVersion)
        throw DatabaseError("database " + path + " has schema version " + std::to_string(schema) +
                            ", this server knows version " + std::to_string(kSchemaVersion));

    // Prepared only after the schema is known to exist, since SQLite refuses to compile a query on
    // a missing table.
    m_settings = prepare("SELECT key, value FROM settings");
    m_colors = prepare("SELECT code FROM colors ORDER BY position");
    m_clarities = prepare("SELECT code FROM clarities ORDER BY position");
    m_cuts = prepare("SELECT code, factor FROM cuts ORDER BY position");
    m_brackets = prepare("SELECT from_carat, to_carat FROM carat_brackets ORDER BY from_carat");
    m_prices = prepare("SELECT from_carat, color, clarity, dollars_per_carat FROM diamond_prices");
    m_mountings = prepare("SELECT style, metal, default_grams, yuan_per_gram FROM mounting_prices "
                          "ORDER BY style, metal");
    m_dataVersion = prepare("PRAGMA data_version");
}

// Reads the last error from the connection, so it has to be called before any other SQLite call
// replaces that error. It always throws.
void Database::fail(const std::string& what)
{
    const int code = sqlite3_errcode(m_db);
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        throw DatabaseLocked("the database " + m_path + " is locked by another program");
    throw DatabaseError(what + ": " + sqlite3_errmsg(m_db));
}

// For statements that return no rows; a row counts as a failure. The message is built before the
// guard resets the statement, and afterwards the statement is ready for new bindings.
void Database::step(sqlite3_stmt* statement, const char* what)
{
    const ResetOnExit reset(statement);
    if (sqlite3_step(statement) != SQLITE_DONE)
        fail(what);
}

// Compiles only the first statement in the text, so scripts with several go through execute. The
// persistent flag tells SQLite that the statement will be kept for long.
Database::Statement Database::prepare(const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK)
        fail(std::string("cannot prepare \"") + sql + "\"");
    return Statement(statement);
}

// Runs all statements in the text in turn and stops at the first that fails. Outside a
// transaction, those before it stay in effect.
void Database::execute(const char* sql)
{
    char* error = nullptr;
    const int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // Copied first, because the message belongs to SQLite and is freed on the next line.
        const std::string reason = error ? error : "unknown error";
        sqlite3_free(error);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            throw DatabaseLocked("the database " + m_path + " is locked by another program");
        throw DatabaseError(reason);
    }
}

void Database::createAndSeed()
{
    // Fetched before the transaction begins, so an exception here leaves nothing to roll back.
    const StoredData seed = seedData();
    // Tables, rows and the version number are committed together. After a failure the file still
    // has version 0, and the next start that may create a database seeds it again.
    execute("BEGIN IMMEDIATE");
    try {
        execute(kSchema);
        auto run = [this](sqlite3_stmt* statement) {
            const ResetOnExit reset(statement);
            if (sqlite3_step(statement) != SQLITE_DONE)
                fail("cannot seed the database");
        };
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the call.
        // Parameters are numbered from 1.
        auto bindText = [](sqlite3_stmt* statement, int column, const std::string& text) {
            sqlite3_bind_text(statement, column, text.data(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        };

        Statement setting = prepare("INSERT INTO settings (key, value) VALUES (?1, ?2)");
        for (const auto& [key, value] : seed.settings) {
            bindText(setting.get(), 1, key);
            bindText(setting.get(), 2, value);
            run(setting.get());
        }

        const DiamondPriceTables& d = seed.diamonds;
        Statement color = prepare("INSERT INTO colors (position, code) VALUES (?1, ?2)");
        for (std::size_t i = 0; i < d.colors.size(); ++i) {
            sqlite3_bind_int(color.get(), 1, static_cast<int>(i));
            bindText(color.get(), 2, d.colors[i]);
            run(color.get());
        }
        Statement clarity = prepare("INSERT INTO clarities (position, code) VALUES (?1, ?2)");
        for (std::size_t i = 0; i < d.clarities.size(); ++i) {
            sqlite3_bind_int(clarity.get(), 1, static_cast<int>(i));
            bindText(clarity.get(), 2, d.clarities[i]);
            run(clarity.get());
        }
        Statement cut = prepare("INSERT INTO cuts (position, code, factor) VALUES (?1, ?2, ?3)");
        for (std::size_t i = 0; i < d.cuts.size(); ++i) {
            sqlite3_bind_int(cut.get(), 1, static_cast<int>(i));
            bindText(cut.get(), 2, d.cuts[i].code);
            sqlite3_bind_double(cut.get(), 3, d.cuts[i].factor);
            run(cut.get());
        }
        // Runs inside this transaction and after the colours and clarities, to which the price
        // rows refer.
        replacePriceList(d);
        Statement mounting = prepare("INSERT INTO mounting_prices "
                                     "(style, metal, default_grams, yuan_per_gram) "
                                     "VALUES (?1, ?2, ?3, ?4)");
        for (const MountingPrice& m : seed.mountings) {
            bindText(mounting.get(), 1, m.style);
            bindText(mounting.get(), 2, m.metal);
            sqlite3_bind_double(mounting.get(), 3, m.defaultGrams);
            sqlite3_bind_double(mounting.get(), 4, m.yuanPerGram);
            run(mounting.get());
        }
        execute("PRAGMA user_version = 1");
        execute("COMMIT");
    } catch (...) {
        // Called directly rather than through execute, which could throw and replace the error
        // being reported.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

StoredData Database::load()
{
    StoredData data;
    // One read transaction, so a half-finished edit in another connection is never seen;
    // within a caller's write transaction, that one.
    const bool ownTransaction = sqlite3_get_autocommit(m_db) != 0;
    // A plain BEGIN takes no lock yet; the view of the data is fixed by the first SELECT and holds
    // for all that follow.
    if (ownTransaction)
        execute("BEGIN");
    try {
        // Passes each row to the callback. The guard also resets the statement when the callback
        // throws, so the rollback below finds no read in progress.
        auto rows = [this](const Statement& statement, auto&& onRow) {
            sqlite3_stmt* s = statement.get();
            const ResetOnExit reset(s);
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW)
                onRow(s);
            if (rc != SQLITE_DONE)
                fail("cannot read the database");
        };
        rows(m_settings, [&](sqlite3_stmt* s) {
            data.settings.insert_or_assign(columnText(s, 0), columnText(s, 1));
        });
        // The scales and brackets have to be read before the prices, because their sizes and
        // orders determine the place of each price.
        DiamondPriceTables& d = data.diamonds;
        rows(m_colors, [&](sqlite3_stmt* s) { d.colors.push_back(columnText(s, 0)); });
        rows(m_clarities, [&](sqlite3_stmt* s) { d.clarities.push_back(columnText(s, 0)); });
        rows(m_cuts, [&](sqlite3_stmt* s) {
            d.cuts.push_back({columnText(s, 0), sqlite3_column_double(s, 1)});
        });
        rows(m_brackets, [&](sqlite3_stmt* s) {
            d.brackets.push_back(
                {hundredths(sqlite3_column_double(s, 0)), hundredths(sqlite3_column_double(s, 1))});
        });
        // Cells without a row stay NaN, which the price check reports as a missing price.
        d.dollarsPerCarat.assign(d.brackets.size() * d.colors.size() * d.clarities.size(),
                                 std::numeric_limits<double>::quiet_NaN());
        rows(m_prices, [&](sqlite3_stmt* s) {
            const int from = hundredths(sqlite3_column_double(s, 0));
            std::size_t b = 0;
            while (b < d.brackets.size() && d.brackets[b].fromHundredths != from)
                ++b;
            if (b == d.brackets.size())
                throw std::invalid_argument("diamond_prices names an unknown carat bracket " +
                                            columnText(s, 0));
            const std::size_t c = indexIn(d.colors, columnText(s, 1), "colour");
            const std::size_t k = indexIn(d.clarities, columnText(s, 2), "clarity");
            // Read before any text is taken from this column, since a conversion to text makes the
            // reported type undefined. Without the check, SQLite would turn a word into the price
            // 0.
            const int type = sqlite3_column_type(s, 3);
            if (type != SQLITE_INTEGER && type != SQLITE_FLOAT)
                throw std::invalid_argument("diamond_prices holds '" + columnText(s, 3) +
                                            "' for colour " + columnText(s, 1) + ", clarity " +
                                            columnText(s, 2) + " from " + columnText(s, 0) +
                                            " ct, not a number");
            // Brackets vary slowest and clarities fastest. With 10 colours and 8 clarities,
            // bracket 1, colour 2, clarity 3 is cell (1 * 10 + 2) * 8 + 3 = 99.
            d.dollarsPerCarat[(b * d.colors.size() + c) * d.clarities.size() + k] =
                sqlite3_column_double(s, 3);
        });
        rows(m_mountings, [&](sqlite3_stmt* s) {
            data.mountings.push_back({columnText(s, 0), columnText(s, 1),
                                      sqlite3_column_double(s, 2), sqlite3_column_double(s, 3)});
        });
        if (ownTransaction)
            execute("COMMIT");
    } catch (...) {
        // A caller's transaction is left open for the caller to end.
        if (ownTransaction)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    return data;
}

// Opens no transaction of its own. The caller has to hold one, or each statement commits
// separately and a failure leaves a partial list. The colours and clarities are used as labels
// only; their own tables are not changed.
void Database::replacePriceList(const DiamondPriceTables& tables)
{
    // Prices go first because they refer to the brackets.
    execute("DELETE FROM diamond_prices; DELETE FROM carat_brackets;");
    Statement bracket =
        prepare("INSERT INTO carat_brackets (from_carat, to_carat) VALUES (?1, ?2)");
    for (const CaratBracket& b : tables.brackets) {
        sqlite3_bind_double(bracket.get(), 1, b.fromHundredths / 100.0);
        sqlite3_bind_double(bracket.get(), 2, b.toHundredths / 100.0);
        step(bracket.get(), "cannot write a weight bracket");
    }
    Statement price = prepare("INSERT INTO diamond_prices "
                              "(from_carat, color, clarity, dollars_per_carat) "
                              "VALUES (?1, ?2, ?3, ?4)");
    // Counts through the array in the order load computes: bracket, colour, clarity. Changing the
    // nesting of the loops would assign prices to the wrong cells.
    std::size_t cell = 0;
    for (const CaratBracket& b : tables.brackets)
        for (const std::string& c : tables.colors)
            for (const std::string& k : tables.clarities) {
                // The same division as for the bracket row gives the identical double, so the two
                // keys match exactly.
                sqlite3_bind_double(price.get(), 1, b.fromHundredths / 100.0);
                sqlite3_bind_text(price.get(), 2, c.data(), static_cast<int>(c.size()),
                                  SQLITE_TRANSIENT);
                sqlite3_bind_text(price.get(), 3, k.data(), static_cast<int>(k.size()),
                                  SQLITE_TRANSIENT);
                // An array that is too short throws std::out_of_range here. SQLite stores NaN as
                // NULL, which the NOT NULL column refuses, so a table with a missing price cannot
                // be written.
                sqlite3_bind_double(price.get(), 4, tables.dollarsPerCarat.at(cell++));
                step(price.get(), "cannot write a price");
            }
}

void Database::setSetting(const std::string& key, const std::string& value)
{
    // Adds the key or overwrites its value in one statement, so the caller need not know whether
    // it exists.
    Statement statement = prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) "
                                  "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    sqlite3_bind_text(statement.get(), 1, key.data(), static_cast<int>(key.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(statement.get(), 2, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
    step(statement.get(), "cannot write the setting");
}

void Database::setCutFactor(const std::string& code, double factor)
{
    Statement statement = prepare("UPDATE cuts SET factor = ?2 WHERE code = ?1");
    sqlite3_bind_text(statement.get(), 1, code.data(), static_cast<int>(code.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_double(statement.get(), 2, factor);
    step(statement.get(), "cannot write the cut factor");
    // SQLite counts matched rows even when the factor stays the same, so 0 means an unknown code.
    // Codes are unique, so more than one is impossible.
    if (sqlite3_changes(m_db) != 1)
        throw DatabaseError("there is no cut " + code);
}

Database::Transaction::Transaction(Database& database) : m_database(database)
{
    // Takes the write lock at once, so a lock held elsewhere shows up here, after the busy
    // timeout, and not halfway through an edit. SQLite does not nest transactions, so a second one
    // on this connection fails.
    m_database.execute("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction()
{
    // Undoes the edit when commit was not reached or failed. The result is ignored because a
    // destructor must not throw.
    if (!m_done)
        sqlite3_exec(m_database.m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::Transaction::commit()
{
    m_database.execute("COMMIT");
    // Set only after COMMIT has succeeded; if it throws, the destructor still rolls back.
    m_done = true;
}

// The number changes when another connection commits a change, but not for commits made through
// this one. It means something only in comparison with an earlier value from the same connection.
std::int64_t Database::dataVersion()
{
    sqlite3_stmt* s = m_dataVersion.get();
    const ResetOnExit reset(s);
    if (sqlite3_step(s) != SQLITE_ROW)
        fail("cannot read the data version");
    // The value is read before the guard resets the statement, and the reset lets the next call
    // look at the file afresh.
    return sqlite3_column_int64(s, 0);
}

} // namespace gemvalo::server
