// Prints the user's Internet settings as WinHTTP reads them, one "key: value" a line, so that a
// test can see what a Wine prefix tells a program about the proxy:
//   auto-detect: yes|no
//   script: URL|-
//   proxy: SERVER|-
//   bypass: LIST|-
// With a URL as argument it also asks the setup script for that URL's proxy:
//   proxy-for-url: SERVER|direct|failed ERROR
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <string>

namespace {

std::string narrow(const wchar_t* text) {
  if (!text) return "-";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(size > 0 ? size - 1 : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) {
    std::fprintf(stderr, "WinHttpGetIEProxyConfigForCurrentUser failed: %lu\n", GetLastError());
    return 1;
  }
  std::printf("auto-detect: %s\n", config.fAutoDetect ? "yes" : "no");
  std::printf("script: %s\n", narrow(config.lpszAutoConfigUrl).c_str());
  std::printf("proxy: %s\n", narrow(config.lpszProxy).c_str());
  std::printf("bypass: %s\n", narrow(config.lpszProxyBypass).c_str());

  int status = 0;
  if (argc > 1) {
    if (!config.lpszAutoConfigUrl) {
      std::fprintf(stderr, "no setup script to ask for %s\n", argv[1]);
      status = 1;
    } else {
      HINTERNET session = WinHttpOpen(L"proxy-settings", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
      WINHTTP_AUTOPROXY_OPTIONS options{};
      options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = config.lpszAutoConfigUrl;
      WINHTTP_PROXY_INFO info{};
      const std::wstring url = wide(argv[1]);
      if (session && WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
        std::printf("proxy-for-url: %s\n", info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY
                                               ? narrow(info.lpszProxy).c_str()
                                               : "direct");
        GlobalFree(info.lpszProxy);
        GlobalFree(info.lpszProxyBypass);
      } else {
        std::printf("proxy-for-url: failed %lu\n", GetLastError());
      }
      if (session) WinHttpCloseHandle(session);
    }
  }
  GlobalFree(config.lpszAutoConfigUrl);
  GlobalFree(config.lpszProxy);
  GlobalFree(config.lpszProxyBypass);
  return status;
}
