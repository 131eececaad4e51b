#pragma once

// The operator's commands on the service's settings: the texts, links, maximum weight,
// exchange rate, discount and cut factors, listed with what each is for, read and set without
// SQL. A value is set only when the service would still load the database with it. Results go
// to out, the database used and every refusal to err; each returns the exit status.

#include <iosfwd>
#include <string>

namespace gemvalo::server {

int listSettings(const std::string& databasePath, std::ostream& out, std::ostream& err);
int getSetting(const std::string& databasePath, const std::string& key, std::ostream& out,
               std::ostream& err);
int setSetting(const std::string& databasePath, const std::string& key, const std::string& value,
               std::ostream& out, std::ostream& err);

// Whether a link may be stored: an http or https address, or a page of this server ("/4c.html").
bool acceptableLink(const std::string& link);

} // namespace gemvalo::server
