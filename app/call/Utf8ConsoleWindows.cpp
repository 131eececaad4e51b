#include "app/call/Utf8Console.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <iostream>

// The narrow argv holds the command line in the ANSI code page, which loses every character
// outside it; the wide one is exact. A console shows bytes in its output code page (936 on a
// Chinese system), so it is switched to UTF-8 for the run; a pipe or a file takes the bytes as
// they are.

namespace gemvalo {
namespace {

// The console's own code page while the tool has it on UTF-8, 0 otherwise. Whoever takes it
// first gives it back: the tool's end, or a console event on the thread the system starts for it.
std::atomic<UINT> codePageToRestore{0};

std::string utf8(const wchar_t* text)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.pop_back(); // the terminating null
    return out;
}

BOOL WINAPI onConsoleEvent(DWORD)
{
    return Utf8Console::consoleEnding() ? TRUE : FALSE;
}

} // namespace

Utf8Console::Utf8Console(int argc, char** argv)
{
    int count = 0;
    if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            m_arguments.push_back(utf8(wide[i]));
        ::LocalFree(wide);
    } else {
        m_arguments.assign(argv, argv + argc);
    }
    const UINT codePage = ::GetConsoleOutputCP(); // 0 without a console
    if (codePage == 0 || codePage == CP_UTF8)
        return;
    // The handler first: from the moment the console reads UTF-8, an event gives it back.
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    codePageToRestore = codePage;
    if (!::SetConsoleOutputCP(CP_UTF8)) {
        codePageToRestore = 0;
        ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    }
}

Utf8Console::~Utf8Console()
{
    // What is still buffered is shown in UTF-8 too.
    std::cout.flush();
    std::fflush(stdout);
    if (const UINT codePage = codePageToRestore.exchange(0)) {
        ::SetConsoleOutputCP(codePage);
        ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    }
}

bool Utf8Console::consoleEnding()
{
    if (const UINT codePage = codePageToRestore.exchange(0)) {
        std::fflush(stdout);
        ::SetConsoleOutputCP(codePage);
    }
    return false;
}

} // namespace gemvalo
