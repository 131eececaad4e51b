#include "ui/credentials/CredentialsTexts.h"

#include <QTextBoundaryFinder>
#include <QUrl>

namespace gemvalo {

namespace {

bool dropped(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

// The asker's host as the user knows it: the proxy's with its port, an IPv6 address in brackets
// then; the service's from its address when the request names none.
QString shownHost(const CredentialsRequest& request)
{
    std::string host = request.host;
    if (host.empty() && request.asker == CredentialsAsker::Server)
        host = QUrl(QString::fromStdString(request.url)).host().toStdString();
    QString shown = plainLine(host, kMaxHostLength);
    if (request.asker == CredentialsAsker::Proxy && request.port > 0 && !shown.isEmpty()) {
        if (shown.contains(QLatin1Char(':')) && !shown.startsWith(QLatin1Char('[')))
            shown = QLatin1Char('[') + shown + QLatin1Char(']');
        shown += QLatin1Char(':') + QString::number(request.port);
    }
    return shown;
}

} // namespace

QString plainLine(std::string_view text, int maxLength)
{
    const QString decoded = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QString kept;
    kept.reserve(decoded.size());
    for (QChar c : decoded) {
        // Tabs and line breaks part words; other controls join them.
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            kept += QLatin1Char(' ');
        else if (!dropped(c))
            kept += c;
    }
    kept = kept.simplified();

    // A cut text keeps maxLength - 1 characters and the ellipsis, so it is maxLength long too.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, kept);
    qsizetype cut = 0;
    int characters = 0;
    while (graphemes.toNextBoundary() >= 0) {
        ++characters;
        if (characters == maxLength - 1)
            cut = graphemes.position();
        if (characters > maxLength)
            return kept.left(cut).trimmed() + QStringLiteral("…");
    }
    return kept;
}

CredentialsTexts credentialsTexts(const CredentialsRequest& request)
{
    const bool proxy = request.asker == CredentialsAsker::Proxy;
    const QString who = proxy ? QStringLiteral("代理服务器") : QStringLiteral("价格服务");
    const QString host = shownHost(request);

    CredentialsTexts texts;
    texts.asker = host.isEmpty()
                      ? who + QStringLiteral("要求提供用户名和密码。")
                      : who + QLatin1Char(' ') + host + QStringLiteral(" 要求提供用户名和密码。");
    const QString realm = plainLine(request.realm, kMaxRealmLength);
    if (!realm.isEmpty())
        texts.realm = who + QStringLiteral("提示：“") + realm + QStringLiteral("”");
    if (request.refused)
        texts.refused = QStringLiteral("用户名或密码不正确，请重新输入。");
    if (request.unencrypted)
        texts.warning = QStringLiteral("密码将以未加密方式发送，同一网络中的他人可能看到它。");
    return texts;
}

} // namespace gemvalo
