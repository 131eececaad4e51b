#include "app/InformationOutput.h"

#include <windows.h>

#include <iostream>

namespace gemvalo {
namespace {

std::wstring wide(const std::string& text)
{
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

bool writeToParentConsole(const std::wstring& text)
{
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return false;
    const HANDLE console =
        ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    bool written = false;
    if (console != INVALID_HANDLE_VALUE) {
        // The console's prompt was written before the text arrives: a new line sets it apart.
        const std::wstring shown = L"\n" + text;
        DWORD count = 0;
        written = ::WriteConsoleW(console, shown.data(), static_cast<DWORD>(shown.size()), &count,
                                  nullptr) &&
                  count == shown.size();
        ::CloseHandle(console);
    }
    ::FreeConsole();
    return written;
}

} // namespace

bool showInformation(const std::string& text)
{
    // Output redirected to a pipe or a file reaches the program as it reaches a console program.
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (out != nullptr && out != INVALID_HANDLE_VALUE && ::GetFileType(out) != FILE_TYPE_UNKNOWN) {
        std::cout << text;
        return static_cast<bool>(std::cout.flush());
    }
    const std::wstring shown = wide(text);
    if (writeToParentConsole(shown))
        return true;
    return ::MessageBoxW(nullptr, shown.c_str(), L"Gemvalo", MB_OK | MB_ICONINFORMATION) != 0;
}

} // namespace gemvalo
