// What a stream of requests leaves behind in the parser of the thread that reads them: libxml2
// allocates through counting functions here, so the test sees every byte it holds.

#include "server/soap/LiveService.h"
#include "server/soap/SoapEndpoint.h"
#include "settings/BuildSettings.h"
#include "tests/server/RunningServer.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace gemvalo::server {
namespace {

std::atomic<std::size_t> xmlBytes{0};
std::atomic<std::size_t> xmlPeak{0};

// A block of `size` counted in; the peak sees it before a block it replaces is counted out, as
// both are held while realloc moves one into the other.
void countIn(std::size_t size)
{
    const std::size_t now = xmlBytes += size;
    std::size_t peak = xmlPeak;
    while (now > peak && !xmlPeak.compare_exchange_weak(peak, now)) {
    }
}

// Each block carries its size in front, aligned as malloc aligns.
struct alignas(std::max_align_t) BlockHeader {
    std::size_t size;
};

void* countedMalloc(std::size_t size)
{
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (block == nullptr)
        return nullptr;
    block->size = size;
    countIn(size);
    return block + 1;
}

void countedFree(void* memory)
{
    if (memory == nullptr)
        return;
    auto* block = static_cast<BlockHeader*>(memory) - 1;
    xmlBytes -= block->size;
    std::free(block);
}

void* countedRealloc(void* memory, std::size_t size)
{
    if (memory == nullptr)
        return countedMalloc(size);
    auto* block = static_cast<BlockHeader*>(memory) - 1;
    const std::size_t before = block->size;
    block = static_cast<BlockHeader*>(std::realloc(block, sizeof(BlockHeader) + size));
    if (block == nullptr)
        return nullptr;
    block->size = size;
    countIn(size);
    xmlBytes -= before;
    return block + 1;
}

char* countedStrdup(const char* text)
{
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(countedMalloc(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

const std::string kNs = settings::kServiceNamespace;

std::string envelope(const std::string& body)
{
    return R"(<?xml version="1.0"?><e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/">)"
           R"(<e:Body>)" +
           body + "</e:Body></e:Envelope>";
}

// A well-formed call of getMaxWeight that holds about 60 KiB of names no request used before:
// long element names, short ones (many more of them), or attributes of one element.
std::string madeUpNames(int request)
{
    std::string names;
    const int kind = request % 3;
    if (kind == 2)
        names = "<a";
    for (int i = 0; names.size() < 60000; ++i) {
        std::string name = "n" + std::to_string(request) + "_" + std::to_string(i);
        if (kind != 1)
            name.resize(kind == 0 ? 120 : 60, 'x');
        names += kind == 2 ? " " + name + "=''" : "<" + name + "/>";
    }
    if (kind == 2)
        names += "/>";
    return envelope("<getMaxWeight xmlns=\"" + kNs + "\">" + names + "</getMaxWeight>");
}

// What a reading thread keeps of libxml2's memory between requests, and holds at most while
// it reads one.
constexpr std::size_t kKeptBound = 1024 * 1024;
constexpr std::size_t kPeakBound = 2 * 1024 * 1024;

TEST(CountedMemory, GrowthThroughReallocReachesThePeak)
{
    void* block = countedMalloc(16);
    const std::size_t before = xmlBytes;
    block = countedRealloc(block, kPeakBound);
    ASSERT_NE(block, nullptr);
    EXPECT_GE(xmlPeak.load(), before + kPeakBound);
    countedFree(block);
    EXPECT_EQ(xmlBytes.load(), before - 16);
    xmlPeak = xmlBytes.load();
}

TEST(ThreadParser, KeepsItsMemoryBoundedUnderAFloodOfMadeUpNames)
{
    test::TempDir dir;
    LiveService live((dir.path() / "gemvalo-server.db").string(), "http://127.0.0.1:1",
                     std::chrono::hours(1));
    const SoapEndpoint endpoint(kNs);
    const std::string maxWeight = envelope("<getMaxWeight xmlns=\"" + kNs + "\"/>");
    const std::string price =
        envelope("<getQuenlorDiamondPrice xmlns=\"" + kNs +
                 "\"><colorName>G</colorName><clarityName>VS1</clarityName>"
                 "<cutName>EX</cutName><weight>1</weight></getQuenlorDiamondPrice>");
    ASSERT_EQ(endpoint.handle(maxWeight, *live.current()).status, 200);
    // Enough names to fill libxml2's own dictionary cap twice over, if nothing renewed it.
    std::size_t kept = 0;
    for (int request = 0; request < 900; ++request) {
        const SoapReply reply = endpoint.handle(madeUpNames(request), *live.current());
        ASSERT_EQ(reply.status, 200) << request << "\n" << reply.body;
        kept = std::max<std::size_t>(kept, xmlBytes);
    }
    EXPECT_LE(kept, kKeptBound);
    EXPECT_LE(xmlPeak.load(), kPeakBound);

    for (const std::string& call : {maxWeight, price}) {
        const SoapReply reply = endpoint.handle(call, *live.current());
        EXPECT_EQ(reply.status, 200) << reply.body;
    }
}

} // namespace
} // namespace gemvalo::server

int main(int argc, char** argv)
{
    // Before libxml2 allocates anything.
    xmlMemSetup(gemvalo::server::countedFree, gemvalo::server::countedMalloc,
                gemvalo::server::countedRealloc, gemvalo::server::countedStrdup);
    xmlInitParser();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
