#pragma once

// The service's SQLite database: its schema, the first-start seed, and reading every table
// back. A new file is created and seeded; an existing one is read as it is.

#include "server/store/Pricing.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace gemvalo::server {

// Everything the database holds, as stored; PriceService checks and interprets it.
struct StoredData {
    std::map<std::string, std::string, std::less<>> settings;
    // Without the exchange rate and the discount, which are settings.
    DiamondPriceTables diamonds;
    std::vector<MountingPrice> mountings;
};

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Another connection holds the write lock for longer than a write waits.
class DatabaseLocked : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

enum class DatabaseOpening {
    CreateOrRead,     // the service: a missing file is created and seeded
    ExistingReadOnly, // the operator's commands: a missing file or schema is an error
    ExistingReadWrite,
};

class Database {
public:
    // Opens the file as asked; CreateOrRead seeds it with seedData() when it holds no schema
    // yet. Throws DatabaseError.
    explicit Database(const std::string& path,
                      DatabaseOpening opening = DatabaseOpening::CreateOrRead);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Throws DatabaseError, or std::invalid_argument for rows that name unknown grades.
    StoredData load();

    // Replaces the weight brackets and the diamond prices with those of tables, whose colours
    // and clarities must be the stored scales. Within a Transaction of the caller's.
    void replacePriceList(const DiamondPriceTables& tables);
    void setSetting(const std::string& key, const std::string& value);
    void setCutFactor(const std::string& code, double factor);

    // A write transaction, taken at once (BEGIN IMMEDIATE) so that the data read within it is
    // what the commit replaces; rolled back unless committed. Throws DatabaseLocked.
    class Transaction {
    public:
        explicit Transaction(Database& database);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        Database& m_database;
        bool m_done = false;
    };

    const std::string& path() const { return m_path; }

    // Changes whenever another connection (the sqlite3 shell, say) commits to the file.
    std::int64_t dataVersion();

private:
    struct StatementDeleter {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    struct ConnectionCloser {
        void operator()(sqlite3* db) const;
    };

    Statement prepare(const char* sql);
    void execute(const char* sql);
    void createAndSeed();
    [[noreturn]] void fail(const std::string& what);
    void step(sqlite3_stmt* statement, const char* what);

    std::string m_path;

    // Declared before the statements: closed after they are finalized.
    std::unique_ptr<sqlite3, ConnectionCloser> m_connection;
    sqlite3* m_db = nullptr;
    Statement m_settings;
    Statement m_colors;
    Statement m_clarities;
    Statement m_cuts;
    Statement m_brackets;
    Statement m_prices;
    Statement m_mountings;
    Statement m_dataVersion;
};

// The first-start content: our own illustrative prices and the service's texts and links.
StoredData seedData();

} // namespace gemvalo::server
