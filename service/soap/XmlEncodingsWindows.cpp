#include "service/soap/XmlEncodings.h"

#include <libxml/encoding.h>

#include <windows.h>

#include <string>

// libxml2 for Windows is built without iconv, so it reads only UTF-8 and UTF-16 and their
// subsets. GB2312 and its superset GBK come in through the system's code page 936.

namespace gemvalo {
namespace {

constexpr UINT kCodePage = 936;

// libxml2's input converter: as much of in as fits into out, whole characters only; a lead byte
// at the end of in waits for the next call. Returns the bytes written, or -2 on bytes that are no
// character of the code page.
int gbkToUtf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen)
{
    const int room = *outlen;
    int taken = 0;
    int needed = 0; // UTF-8 bytes the characters taken may need at most
    while (taken < *inlen) {
        const unsigned char byte = in[taken];
        const int size = byte >= 0x80 && ::IsDBCSLeadByteEx(kCodePage, byte) ? 2 : 1;
        // Every character of the code page is in the Basic Multilingual Plane: three bytes.
        const int utf8Size = byte < 0x80 ? 1 : 3;
        if (taken + size > *inlen || needed + utf8Size > room)
            break;
        taken += size;
        needed += utf8Size;
    }
    *inlen = 0;
    *outlen = 0;
    if (taken == 0)
        return 0;

    std::wstring wide(static_cast<std::size_t>(taken), L'\0');
    const int wideSize =
        ::MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(in),
                              taken, wide.data(), taken);
    if (wideSize <= 0)
        return -2;
    const int written = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize,
                                              reinterpret_cast<char*>(out), room, nullptr, nullptr);
    if (written <= 0)
        return -2;
    *inlen = taken;
    *outlen = written;
    return written;
}

} // namespace

void registerXmlEncodings()
{
    // libxml2 keeps the handlers for the life of the process.
    for (const char* name : {"GB2312", "GBK", "CP936"})
        xmlNewCharEncodingHandler(name, gbkToUtf8, nullptr);
}

} // namespace gemvalo
