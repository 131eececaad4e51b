// Feeds arbitrary bytes to the price-sheet reader as an edited sheet. Each is refused, read with
// faults, or read without any: then its list passes the service's own check and comes back the
// same through an export and a second read. Anything else, or a crash, is a fault.

#include "server/commands/PriceSheet.h"
#include "server/store/Database.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

using namespace gemvalo::server;

const DiamondPriceTables& service()
{
    static const DiamondPriceTables tables = [] {
        DiamondPriceTables seeded = seedData().diamonds;
        seeded.yuanPerDollar = 7.10;
        return seeded;
    }();
    return tables;
}

[[noreturn]] void fault(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ReadSheet read;
    try {
        read = readPriceSheet(text, service(), 599);
    } catch (const SheetRefused&) {
        return 0;
    }
    if (read.faults.listed.size() > 20 || read.faults.listed.size() > read.faults.total)
        fault("more faults listed than the limit or the count");
    if (!read.faults.empty())
        return 0;
    if (!checkPriceList(read.tables, PriceListPlaces{}).empty())
        fault("a sheet without faults holds a list the service refuses");
    const ReadSheet again = readPriceSheet(writePriceSheet(read.tables), service(), 599);
    if (!again.faults.empty() || again.tables.dollarsPerCarat != read.tables.dollarsPerCarat ||
        again.tables.brackets.size() != read.tables.brackets.size())
        fault("an exported list reads back otherwise");
    return 0;
}
