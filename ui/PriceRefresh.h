#pragma once

// What one price request is about and what the window shows of its answer; the window's
// refresh cycle decides with these, so the rules hold without a window.

#include <QString>

#include <cstdint>

namespace gemvalo {

// The four grades of a stone as the service is asked about them.
struct Selection {
    QString color;
    QString clarity;
    QString cut;
    float weight = 0;
};

// Whether the current selection differs from the last one asked: codes compared exactly,
// weights as floats.
bool selectionDiffers(const Selection& current, const Selection& queried);

// The three figures of a refresh: both prices always, the saving only when the maker's own price
// is below the market price.
struct PriceFigures {
    QString own;
    QString market;
    bool savingShown = false;
    QString saving; // meaningful only when shown
};

// The saving is computed in 64 bits: market minus own of two 32-bit prices need not fit in 32.
PriceFigures priceFigures(std::int32_t own, std::int32_t market);

} // namespace gemvalo
