#pragma once

// A resolver that hangs for one name. The test binary that links HangingResolver.cpp takes the
// system's getaddrinfo over: that name hangs until the test releases it (or 10 s have passed)
// and then fails; every other name is looked up as usual.

namespace gemvalo::test {

inline constexpr const char* kHangingName = "lookup-hangs.invalid";

// Waits until a lookup of kHangingName hangs; false when none did within 5 s.
bool waitForHangingLookup();
// Lets every hanging lookup fail and waits until they have returned.
void releaseHangingLookups();

} // namespace gemvalo::test
