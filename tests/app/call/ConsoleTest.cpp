// gemvalo-call's console on Windows: it reads UTF-8 while the tool runs, and its own code page
// comes back when the tool returns or when a console event (Ctrl+C) ends it. The event is handed
// to the handler here, in the test's own process: how a console delivers it is the system's part.

#include "app/call/Utf8Console.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace gemvalo {
namespace {

constexpr UINT kChinese = 936;

class ChineseConsole : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(::GetConsoleOutputCP(), 0u) << "no console: run the test in a terminal";
        ASSERT_TRUE(::SetConsoleOutputCP(kChinese));
    }

    char program[16] = "gemvalo-call";
    char* argv[2] = {program, nullptr};
};

TEST_F(ChineseConsole, ReadsUtf8WhileTheToolRunsAndItsOwnCodePageAfter)
{
    {
        const Utf8Console console(1, argv);
        EXPECT_EQ(::GetConsoleOutputCP(), static_cast<UINT>(CP_UTF8));
    }
    EXPECT_EQ(::GetConsoleOutputCP(), kChinese);
}

TEST_F(ChineseConsole, AnEventThatEndsTheToolGivesTheCodePageBackOnce)
{
    {
        const Utf8Console console(1, argv);
        EXPECT_FALSE(Utf8Console::consoleEnding()) << "the event must still end the tool";
        EXPECT_EQ(::GetConsoleOutputCP(), kChinese);
        // Set by someone else after the event: the tool's end leaves it alone.
        ASSERT_TRUE(::SetConsoleOutputCP(437));
    }
    EXPECT_EQ(::GetConsoleOutputCP(), 437u);
}

} // namespace
} // namespace gemvalo
