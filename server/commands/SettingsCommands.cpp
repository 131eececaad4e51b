/*
 * Settings and cut factors share one set of keys here: the names in a fixed table, and "cut."
 * followed by a cut's code. Listing, reading and setting each open the database, load its whole
 * data and look values up through valueOf. Setting changes the loaded copy first, builds a
 * PriceService from it as a trial, and only then writes the one value and commits. Refusals travel
 * as exceptions to the catch at the end of each command, which turns them into a line on err and
 * status 1.
 */
#include "server/commands/SettingsCommands.h"

#include "server/soap/Pages.h"
#include "server/soap/PriceService.h"
#include "server/soap/ServicePaths.h"
#include "server/soap/XmlText.h"
#include "server/store/Database.h"
#include "service/contract/Operations.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

namespace gemvalo::server {
namespace {

constexpr std::string_view kPrefix = "gemvalo-server: ";
// No name in kPurposes starts with this, so a cut's key cannot collide with a setting's.
constexpr std::string_view kCutPrefix = "cut.";
// Answers the check that the service would load the database; the address plays no part.
constexpr const char* kCheckSite = "http://127.0.0.1";

// The table of these is also the list of accepted names: a stored setting without an entry can be
// neither listed, read nor set.
struct Purpose {
    std::string_view key;
    std::string_view text;
};

// Every operation without parameters that answers a stored setting, and the pricing terms.
constexpr Purpose kPurposes[] = {
    {"getMaxWeight", "the heaviest weight the window offers, in carats (it knows 5.99 and 10)"},
    {"getColorLink", "the page the window's colour link opens"},
    {"getCutLink", "the page the window's cut link opens"},
    {"getClarityLink", "the page the window's clarity link opens"},
    {"getWeightLink", "the page the window's weight link opens"},
    {"getLoadOpenWindow", "1 to open getLoadUrl when the program starts, else 0 (not asked)"},
    {"getCloseOpenWindow", "1 to open getCloseUrl when the program closes, else 0 (not asked)"},
    {"getLoadUrl", "the page opened when the program starts (not asked)"},
    {"getCloseUrl", "the page opened when the program closes (not asked)"},
    {"getVersion", "the newest version of the program; a newer one than the window's is announced"},
    {"getDownUrl", "the page where the newest version is got (https, or on this host)"},
    {"getLastAllowUserVersion",
     "the oldest version the maker still serves; older windows ask no price"},
    {"getAllowGB", "1 to show the broadcast, else 0 (not asked)"},
    {"getGBWZ", "the broadcast text that scrolls across the top of the window"},
    {"getGBLink", "the page a click on the broadcast opens"},
    {"getMainLinkState", "1 to show the link to the maker's home page, else 0 (not asked)"},
    {"getMainLink", "the maker's home page (not asked)"},
    {"getAboutSoftLinkState", "1 to show the link about the program, else 0 (not asked)"},
    {"getAboutSoftLink", "the page about the program (not asked)"},
    {"getIsAllowBTGB", "1 to show the note under the prices, else 0 (not asked)"},
    {"getBTGBWZ", "the note under the prices"},
    {"getBTGBLink", "the page a click on the note under the prices opens (not asked)"},
    {"getBTGBTime", "seconds the note under the prices shows, a whole number (not asked)"},
    {"getShowSend", "1 to show the send button, else 0 (not asked)"},
    {"getKfUrl", "the customer-service page the chat icon opens"},
    {"get4CUrl", "the 4C page the window's 4C picture opens"},
    {"yuan_per_dollar", "yuan per US dollar: converts the price list's dollars"},
    {"discount_percent", "the maker's discount off the market price, in per cent (0 to <100)"},
};

std::string cutPurpose(const std::string& code)
{
    return "the factor prices of cut " + code + " are scaled by (ascending from worst to best)";
}

// The pointer leads into data and is good only while data lives and its cuts are not resized. Null
// means that the prefix is absent or no cut has that code; codes are compared with case.
const CutGrade* findCut(const StoredData& data, std::string_view key)
{
    if (!key.starts_with(kCutPrefix))
        return nullptr;
    // The check above makes this safe for short keys; "cut.X" leaves "X" to compare.
    key.remove_prefix(kCutPrefix.size());
    for (const CutGrade& cut : data.diamonds.cuts)
        if (cut.code == key)
            return &cut;
    return nullptr;
}

bool isSettingKey(std::string_view key)
{
    return std::any_of(std::begin(kPurposes), std::end(kPurposes),
                       [&](const Purpose& p) { return p.key == key; });
}

// Without a precision, to_chars gives the shortest text that reads back as the same double,
// whatever the locale: 0.95 stays "0.95", where to_string would give "0.950000".
std::string factorText(double factor)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, factor);
    return ec == std::errc() ? std::string(buffer, end) : std::to_string(factor);
}

// The current value of a known key, or nothing for an unknown one.
std::optional<std::string> valueOf(const StoredData& data, const std::string& key)
{
    if (const CutGrade* cut = findCut(data, key))
        return factorText(cut->factor);
    if (!isSettingKey(key))
        return std::nullopt;
    // A known setting that is not stored yields an empty string, not nullopt, so callers can tell
    // it from an unknown key and it can still be set.
    const auto it = data.settings.find(key);
    return it == data.settings.end() ? std::string() : it->second;
}

// Callers dereference their optional right after this call, which is sound only because it never
// returns.
[[noreturn]] void unknownKey(const std::string& key)
{
    throw std::invalid_argument("there is no setting " + key +
                                "; gemvalo-server settings list shows them");
}

} // namespace

// An empty link passes the character test but matches neither a scheme nor a leading slash, so it
// is refused.
bool acceptableLink(const std::string& link)
{
    // The cast matters where char is signed: bytes of UTF-8 text above 0x7F would be negative
    // there and count as control characters.
    if (std::any_of(link.begin(), link.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7F; }))
        return false;
    std::string lower(link.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    for (const std::string_view scheme : {"http://", "https://"})
        if (lower.starts_with(scheme))
            return link.size() > scheme.size() && link[scheme.size()] != '/';
    // A browser takes "//host/page" as an address on another host, so one leading slash is
    // required and two are refused.
    if (!link.starts_with('/') || link.starts_with("//"))
        return false;
    // Query and fragment play no part in the comparison: "/4c.html?a=1#top" is looked up as
    // "/4c.html". With neither present, the npos length takes the whole link.
    const std::string_view path = std::string_view(link).substr(0, link.find_first_of("?#"));
    const auto pages = pagePaths();
    return path == kEndpointPath || std::find(pages.begin(), pages.end(), path) != pages.end();
}

int listSettings(const std::string& databasePath, std::ostream& out, std::ostream& err)
{
    try {
        Database database(databasePath, DatabaseOpening::ExistingReadOnly);
        // This goes to err so that out carries nothing but the settings and can be piped.
        err << kPrefix << "database " << databasePath << "\n";
        const StoredData data = database.load();
        for (const Purpose& purpose : kPurposes) {
            const std::string key(purpose.key);
            out << key << " = " << valueOf(data, key).value_or("") << "\n    " << purpose.text
                << "\n";
        }
        for (const CutGrade& cut : data.diamonds.cuts)
            out << kCutPrefix << cut.code << " = " << factorText(cut.factor) << "\n    "
                << cutPurpose(cut.code) << "\n";
        // A write to out that failed leaves the stream false, and the command then reports
        // failure.
        return out ? 0 : 1;
    } catch (const std::exception& error) {
        err << kPrefix << error.what() << "\n";
        return 1;
    }
}

int getSetting(const std::string& databasePath, const std::string& key, std::ostream& out,
               std::ostream& err)
{
    try {
        Database database(databasePath, DatabaseOpening::ExistingReadOnly);
        err << kPrefix << "database " << databasePath << "\n";
        // The loaded data is a temporary that ends with this statement; valueOf returns a string
        // of its own, so nothing points into it afterwards.
        const std::optional<std::string> value = valueOf(database.load(), key);
        if (!value)
            unknownKey(key);
        out << *value << "\n";
        return out ? 0 : 1;
    } catch (const std::exception& error) {
        err << kPrefix << error.what() << "\n";
        return 1;
    }
}

int setSetting(const std::string& databasePath, const std::string& key, const std::string& value,
               std::ostream& out, std::ostream& err)
{
    try {
        Database database(databasePath, DatabaseOpening::ExistingReadWrite);
        err << kPrefix << "database " << databasePath << "\n";
        // Begun before the load, so the values checked and the value written belong to one
        // transaction. Each refusal below throws before commit is reached.
        Database::Transaction transaction(database);
        StoredData data = database.load();
        // A copy, so it still holds the old value after data is changed below.
        const std::optional<std::string> previous = valueOf(data, key);
        if (!previous)
            unknownKey(key);

        // Filled only for a cut's key; further down it decides whether a cut factor or a setting
        // is written.
        std::optional<double> factor;
        if (findCut(data, key) != nullptr) {
            factor = finiteNumber(value);
            if (!factor)
                throw std::invalid_argument("a cut factor is a number, not '" + value + "'");
            // findCut found the cut, so the key is known to start with the prefix and substr stays
            // in range.
            const std::string code = key.substr(kCutPrefix.size());
            for (CutGrade& cut : data.diamonds.cuts)
                if (cut.code == code)
                    cut.factor = *factor;
        } else {
            if (isLinkSetting(key) && !acceptableLink(value))
                throw std::invalid_argument(
                    key + " must be an http or https address or a page of this server (" +
                    std::string(pagePaths().front()) + ", /4c.html, ...), not '" + value + "'");
            // Inserts as well as replaces, since a known setting may have no stored value yet.
            data.settings.insert_or_assign(key, value);
        }
        // The service is built from the changed copy and dropped at once; only whether its
        // constructor throws counts. Doing this after the write would test too late.
        try {
            PriceService check(data, kCheckSite);
        } catch (const std::invalid_argument& refused) {
            throw std::invalid_argument(std::string("with it the service would refuse the "
                                                    "database: ") +
                                        refused.what());
        }

        // Only the changed value is written, not the whole of data.
        if (factor)
            database.setCutFactor(key.substr(kCutPrefix.size()), *factor);
        else
            database.setSetting(key, value);
        transaction.commit();
        // Printed after the commit, so a commit that throws is never reported as a success. The
        // new value appears as typed, the old one as valueOf formats it: 0.90 over 0.85 prints "=
        // 0.90 (was 0.85)".
        out << key << " = " << value << " (was " << *previous << ")\n";
        return 0;
    } catch (const std::exception& error) {
        err << kPrefix << key << " not set: " << error.what() << "\n";
        return 1;
    }
}

} // namespace gemvalo::server
