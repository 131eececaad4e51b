// The update check without the window: how versions compare, which download addresses the window
// may hand over, and what the window does after each event of the check.

#include "ui/rules/UpdateCheck.h"
#include "tests/ui/rules/WindowLog.h"
#include "ui/rules/Versions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gemvalo {
namespace {

// Tests three things: how version texts parse and compare, which download addresses
// trustedDownloadAddress lets through, and how an UpdateCheck reacts to a sequence of events. For
// the last, run plays the window: it passes events to the check, keeps a batch id per step so that
// later answers can name their batch, and writes what the returned actions ask for into a
// WindowLog. The rows compare that log whole, so a missing, extra or misplaced action fails them.
// A sequence begins with start, since the ids its answers refer to come from the batches sent
// then.
std::optional<DottedVersion> version(const char* text)
{
    return DottedVersion::parse(text);
}

TEST(DottedVersions, CompareAsNumbersPartByPart)
{
    struct Case {
        const char* older;
        const char* newer;
    };
    // As text "2.10" would sort before "2.9"; as numbers the second parts compare 9 < 10. "2.0"
    // against "2.0.1" shows that a further part above zero makes a version newer.
    for (const Case& c : {Case{"2.9", "2.10"}, Case{"2.0", "2.1"}, Case{"1.99.99", "2"},
                          Case{"2.0", "2.0.1"}, Case{"9", "10"}, Case{"2.1.0", "2.1.0.1"}}) {
        // Both must have parsed before they are dereferenced below; ASSERT leaves the test at
        // once, where EXPECT would go on with an empty optional.
        ASSERT_TRUE(version(c.older) && version(c.newer)) << c.older << " " << c.newer;
        EXPECT_LT(*version(c.older), *version(c.newer)) << c.older << " < " << c.newer;
        EXPECT_GT(*version(c.newer), *version(c.older)) << c.newer << " > " << c.older;
    }
    // Missing parts count as zero, leading zeros carry no weight and white space around the text
    // is dropped, so "2" equals "2.0" and "02.1" equals "2.1".
    for (auto [a, b] : {std::pair{"2.0", "2.0.0"}, std::pair{"2", "2.0"}, std::pair{"02.1", "2.1"},
                        std::pair{" 2.1\r\n", "2.1"}})
        EXPECT_EQ(*version(a), *version(b)) << a << " == " << b;
    EXPECT_EQ(version("\t2.10 ")->text(), "2.10");
}

TEST(DottedVersions, ATextThatIsNoVersionIsRefused)
{
    // White space is tolerated around a version but not within it, as "2.1 3" shows. The two long
    // texts probe size: a part of ten digits and a version of sixteen parts are both refused.
    for (const char* text : {"", " ", "2.", ".2", "2..1", "v2.1", "2.1-beta", "2,1", "2.1 3",
                             "1234567890.1", "-1", "2.x", "1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16"})
        EXPECT_FALSE(version(text)) << '"' << text << '"';
}

TEST(DownloadAddresses, OnTheServicesHostOrOverHttpsOnly)
{
    // The port and the path matter to the rows: "/download/" takes over scheme, host and port 8080
    // but not the path, while a full http address matches by host whatever its port, as with none
    // or with 81.
    const std::string service = "http://prices.example:8080/soap/IGemvalo";
    struct Case {
        const char* address;
        const char* handedOver; // "" when refused
    };
    // The refused rows include near misses: a host that merely begins with the service's name, and
    // "//elsewhere.example/setup.exe", which starts with a slash like a path but names another
    // host. The accepted ones come back as written, upper case included, apart from trimmed white
    // space.
    for (const Case& c : {
             Case{"https://elsewhere.example/setup.exe", "https://elsewhere.example/setup.exe"},
             Case{"http://prices.example/download", "http://prices.example/download"},
             Case{"HTTP://PRICES.EXAMPLE:81/d", "HTTP://PRICES.EXAMPLE:81/d"},
             Case{"/download/", "http://prices.example:8080/download/"},
             Case{" https://elsewhere.example/\n", "https://elsewhere.example/"},
             Case{"http://elsewhere.example/setup.exe", ""},
             Case{"http://prices.example.elsewhere.example/", ""},
             Case{"//elsewhere.example/setup.exe", ""},
             Case{"ftp://prices.example/setup.exe", ""},
             Case{"file:///C:/setup.exe", ""},
             Case{"javascript:alert(1)", ""},
             Case{"download/setup.exe", ""},
             Case{"", ""},
         })
        EXPECT_EQ(trustedDownloadAddress(c.address, service), c.handedOver) << c.address;
}

struct Event {
    enum Kind { Start, Answer, Fail, HoldEnded, Tick, Stop } kind;
    // Indexes the batch ids in run, so it must be one of the check's steps; events that concern no
    // step leave it at 0 unread.
    int step = 0;
    const char* text = "";
};

Event start()
{
    return {Event::Start};
}
Event answer(int step, const char* text)
{
    return {Event::Answer, step, text};
}
Event fail(int step)
{
    return {Event::Fail, step};
}
const Event kHoldEnded{Event::HoldEnded};
const Event kTick{Event::Tick};
const Event kStop{Event::Stop};

const char* const kService = "http://prices.example/soap";

// What the window does, one line an action, for a program of version 2.0.
std::vector<std::string> run(const std::vector<Event>& events)
{
    UpdateCheck check("2.0", kService);
    test::WindowLog window;
    // Filled when the check asks to send. Until then the ids are 0, which WindowLog gives to no
    // batch, as its ids start at 10.
    std::uint64_t batches[kUpdateSteps] = {};
    for (const Event& event : events) {
        // Made anew for each event, so what one event asked for is not carried out again at the
        // next; Tick and Stop leave it as constructed.
        UpdateAction action;
        switch (event.kind) {
        case Event::Start: action = check.start(); break;
        // The step's id stays in the array after its answer, so a second answer arrives under the
        // same id and it is up to the check to ignore it.
        case Event::Answer: action = check.answered(batches[event.step], event.text); break;
        case Event::Fail: action = check.failed(batches[event.step]); break;
        case Event::HoldEnded: action = check.holdEnded(); break;
        case Event::Tick:
            if (check.mayAskPrices()) {
                window.record("prices");
            } else {
                // The check must be told that a tick was turned away. It can then ask for the
                // prices through tickNow when the wait ends, instead of leaving them to the next
                // tick.
                check.holdTick();
                window.record("tick held");
            }
            break;
        case Event::Stop: check.stop(); break;
        }
        if (action.send) {
            // Every operation goes out as a batch of its own, so one can fail or answer without
            // the others. The id is kept here for later events and handed to the check, which
            // matches answers by it.
            for (int step = 0; step < kUpdateSteps; ++step) {
                batches[step] = window.send(kUpdateOperations[step]);
                check.sent(step, batches[step]);
            }
        }
        // The order of these checks is the order of the lines when one event asks for several
        // things: an oldest version of "3" landing after the download address logs "retire" and
        // then "message 3 ".
        if (action.retire)
            window.record("retire");
        if (action.tickNow)
            window.record("prices");
        if (action.notice)
            window.record("notice " + action.notice->version + " " + action.notice->address);
        if (action.message)
            window.record("message " + action.message->oldestServed + " " +
                          action.message->address);
    }
    return window.done();
}

// Short names for the rows; the enum is unscoped so that they convert to the int that answer and
// fail take.
enum { Oldest = kOldestServedStep, Download = kDownloadStep, Newest = kNewestStep };
// Must stand in the order of kUpdateOperations, because run sends the steps in that order.
const std::vector<std::string> kSent{"getLastAllowUserVersion", "getDownUrl", "getVersion"};

// Every row starts the check, so its log opens with the three sends. A second start adds none, as
// the first row shows.
std::vector<std::string> sentThen(std::vector<std::string> more)
{
    std::vector<std::string> done = kSent;
    done.insert(done.end(), more.begin(), more.end());
    return done;
}

using Row = test::EventRow<Event>;

class UpdateRules : public testing::TestWithParam<Row> {};

TEST_P(UpdateRules, WindowDoesWhatTheEventsCallFor)
{
    EXPECT_EQ(run(GetParam().events), GetParam().done);
}

// Two ticks held back during the wait come back as one: in pricesWaitAtMostUntilTheHoldEnds the
// first "prices" is from the end of the hold, the second from the tick after it. Retirement
// outlasts the hold: once 2.0.1 is the oldest version served, program 2.0 still has its tick held
// after kHoldEnded. Row names become test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Sequences, UpdateRules,
    testing::Values(
        Row{"theSameVersionEverywhereChangesNothing",
            {start(), kTick, answer(Oldest, "2.0"), answer(Download, "/"), answer(Newest, "2.0.0"),
             kTick, start()},
            sentThen({"tick held", "prices", "prices"})},
        Row{"aNewerVersionShowsTheNoticeWithItsAddress",
            {start(), answer(Oldest, "1.0"), answer(Download, "https://dl.example/g.exe"),
             answer(Newest, " 2.10 ")},
            sentThen({"notice 2.10 https://dl.example/g.exe"})},
        Row{"theNoticeWaitsForTheAddressAndGoesWithoutAnAddressItMayNotHandOver",
            {start(), answer(Newest, "2.1"), answer(Oldest, "2.0"),
             answer(Download, "http://elsewhere.example/g.exe")},
            sentThen({"notice 2.1 "})},
        Row{"anOlderOrUnreadableNewestVersionIsNoNews",
            {start(), answer(Oldest, "2.0"), answer(Download, "/"), answer(Newest, "1.9")},
            kSent},
        Row{"aNewestVersionThatIsNoVersionIsIgnored",
            {start(), answer(Oldest, "2.0"), answer(Download, "/"), answer(Newest, "3.0 beta")},
            kSent},
        Row{"aRetiredVersionStopsThePricesAndSaysSoOnceTheAddressIsKnown",
            {start(), kTick, answer(Oldest, "2.0.1"), kTick, answer(Download, "/get"),
             answer(Newest, "2.1"), kHoldEnded, kTick},
            sentThen({"tick held", "retire", "tick held", "message 2.0.1 http://prices.example/get",
                      "notice 2.1 http://prices.example/get", "tick held"})},
        Row{"aRetirementWithoutAnAddressStillSaysSo",
            {start(), answer(Download, "ftp://x/"), answer(Oldest, "3"), fail(Newest)},
            sentThen({"retire", "message 3 "})},
        Row{"pricesWaitAtMostUntilTheHoldEnds",
            {start(), kTick, kTick, kHoldEnded, kTick, answer(Oldest, "2.0")},
            sentThen({"tick held", "tick held", "prices", "prices"})},
        Row{"aRetirementAfterTheHoldStillStopsThePrices",
            {start(), kHoldEnded, kTick, answer(Download, "/"), answer(Oldest, "2.1"), kTick},
            sentThen({"prices", "retire", "message 2.1 http://prices.example/", "tick held"})},
        Row{"failuresAreSilentAndFreeThePrices",
            {start(), kTick, fail(Oldest), fail(Download), fail(Newest), kTick, kHoldEnded},
            sentThen({"tick held", "prices", "prices"})},
        Row{"anOldestVersionThatIsNoVersionRetiresNothing",
            {start(), answer(Oldest, "unknown"), answer(Download, "/"), kTick},
            sentThen({"prices"})},
        Row{"answersAfterStopDoNothing",
            {start(), kTick, kStop, answer(Oldest, "3.0"), answer(Download, "/"),
             answer(Newest, "3.0"), kHoldEnded, kTick},
            sentThen({"tick held", "tick held"})},
        Row{"eachAnswerCountsOnce",
            {start(), answer(Download, "/"), answer(Newest, "2.1"), answer(Newest, "2.2"),
             answer(Oldest, "2.0"), answer(Oldest, "3.0")},
            sentThen({"notice 2.1 http://prices.example/"})}),
    [](const auto& info) { return std::string(info.param.name); });

// Asking is no tick: only a tick the window held back comes back once the wait ends.
TEST(UpdateRules, AskingWhetherPricesMayBeAskedHoldsNoTick)
{
    // Used without run, because run reports each refused tick through holdTick, and here that call
    // has to be left out.
    UpdateCheck check("2.0", kService);
    check.start();
    EXPECT_FALSE(check.mayAskPrices());
    EXPECT_FALSE(check.mayAskPrices());
    // This call also ends the wait, which is why the prices may be asked right after it.
    EXPECT_FALSE(check.holdEnded().tickNow);
    EXPECT_TRUE(check.mayAskPrices());
}

} // namespace
} // namespace gemvalo
