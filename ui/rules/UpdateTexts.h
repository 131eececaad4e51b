#pragma once

// What the window says about versions: the notice of a newer one, and the message and the price
// boxes' words when the service no longer serves this one. On Linux the program comes as a
// package of the system, so the message says to update the package.

#include <QString>

#include <string>

namespace gemvalo {

inline constexpr const char* kRetiredMarketText = "版本已停用";
inline constexpr const char* kRetiredOwnText = "请更新版本";
inline constexpr const char* kRetiredCaption = "提示";
inline constexpr const char* kOpenDownloadText = "打开下载页";

// "发现新版本 2.1", and what a click on it does when it has a download page to open.
QString updateNoticeText(const std::string& version, bool downloadOffered);

// This version is no longer served and the oldest one that is; the download page is named when
// there is one to offer.
QString retiredMessageText(const std::string& programVersion, const std::string& oldestServed,
                           bool downloadOffered);

} // namespace gemvalo
