/*
 * Builds the sentences about a newer or a retired version, adding the part about the download only
 * when the caller has an address to offer.
 */
#include "ui/rules/UpdateTexts.h"

namespace gemvalo {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

#ifdef Q_OS_WIN
constexpr bool kSystemPackage = false;
#else
constexpr bool kSystemPackage = true;
#endif

} // namespace

QString updateNoticeText(const std::string& version, bool downloadOffered)
{
    QString text = QStringLiteral("发现新版本 %1").arg(fromUtf8(version));
    if (downloadOffered)
        text += QStringLiteral("，点击下载");
    return text;
}

QString retiredMessageText(const std::string& programVersion, const std::string& oldestServed,
                           bool downloadOffered)
{
    // Both versions go into one arg() call, which fills the places in a single pass, so a "%2"
    // inside the first text would not be replaced.
    QString text = QStringLiteral("您使用的 Gemvalo %1 已停止服务，不能再查询价格；价格服务要求 %2 "
                                  "或更新的版本。\n")
                       .arg(fromUtf8(programVersion), fromUtf8(oldestServed));
    if (kSystemPackage)
        text += QStringLiteral("请更新 Gemvalo 的软件包");
    else
        text += QStringLiteral("请下载并安装新版本");
    // Either branch closes the sentence begun above.
    text += downloadOffered ? QStringLiteral("，下载页可由下面的按钮打开。") : QStringLiteral("。");
    return text;
}

} // namespace gemvalo
