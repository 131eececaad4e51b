/*
 * Compares two selections field by field and formats the prices of a refresh.
 */
#include "PriceRefresh.h"

#include "Numbers.h"

namespace gemvalo {

bool selectionDiffers(const Selection& current, const Selection& queried)
{
    return queried.color != current.color || queried.clarity != current.clarity ||
           queried.cut != current.cut || queried.weight != current.weight;
}

PriceFigures priceFigures(std::int32_t own, std::int32_t market)
{
    PriceFigures figures;
    figures.own = formatPrice(own);
    figures.market = formatPrice(market);
    // Equal prices show no saving.
    if (own < market) {
        figures.savingShown = true;
        // Widened before subtracting: 2000000000 minus -2000000000 is 4000000000, beyond the
        // 32-bit limit of 2147483647.
        figures.saving = formatPrice(std::int64_t{market} - own);
    }
    return figures;
}

} // namespace gemvalo
