#pragma once

// The operator's commands on the diamond price list: export it as a sheet, and import an
// edited sheet after checking all of it, keeping the list it replaces as a sheet beside the
// database. Results go to out, the database used and every refusal to err; each returns the
// exit status.

#include <iosfwd>
#include <optional>
#include <string>

namespace gemvalo::server {

// To file, or to out when there is none.
int exportPrices(const std::string& databasePath, const std::optional<std::string>& file,
                 std::ostream& out, std::ostream& err);

int importPrices(const std::string& databasePath, const std::string& file, bool dryRun,
                 std::ostream& out, std::ostream& err);

} // namespace gemvalo::server
