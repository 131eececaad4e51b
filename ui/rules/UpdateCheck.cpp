/*
 * Decides from three separately answered calls whether this version is still served and whether a
 * newer one exists. Each answer or failure goes through settle(), which marks its step once and
 * returns what the window has to do. Prices are held from start() until the oldest served version
 * settles or the hold time ends. The retirement message and the notice also need the download step
 * settled, so they may come out of a later event than the one that caused them.
 */
#include "ui/rules/UpdateCheck.h"

#include "ui/rules/WebAddress.h"

#include <QUrl>

#include <utility>

namespace gemvalo {

std::string trustedDownloadAddress(const std::string& address, const std::string& serviceUrl)
{
    const QUrl service(QString::fromStdString(serviceUrl), QUrl::StrictMode);
    QString text = QString::fromStdString(address).trimmed();
    // "//host/..." would be another host under the service's scheme.
    if (text.startsWith(u'/') && !text.startsWith(QLatin1String("//")) && service.isValid())
        text = service.resolved(QUrl(text, QUrl::StrictMode)).toString();
    if (!isWebAddress(text))
        return {};
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const bool secure = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const bool serviceHost =
        service.isValid() && url.host().compare(service.host(), Qt::CaseInsensitive) == 0;
    if (!secure && !serviceHost)
        return {};
    return text.toStdString();
}

UpdateCheck::UpdateCheck(std::string programVersion, std::string serviceUrl)
    : m_program(DottedVersion::parse(programVersion)), m_serviceUrl(std::move(serviceUrl))
{}

UpdateAction UpdateCheck::start()
{
    if (m_started || m_stopped)
        return {};
    m_started = true;
    m_holding = true;
    return {.send = true};
}

int UpdateCheck::stepOf(BatchId batch) const
{
    // Batch 0 marks a call not yet sent, so an id of 0 matches no step.
    for (int step = 0; step < kUpdateSteps; ++step)
        if (m_steps[step].batch != 0 && m_steps[step].batch == batch)
            return step;
    return -1;
}

UpdateAction UpdateCheck::answered(BatchId batch, const std::string& text)
{
    return settle(batch, &text);
}

UpdateAction UpdateCheck::failed(BatchId batch)
{
    return settle(batch, nullptr);
}

void UpdateCheck::endHold(UpdateAction& action)
{
    if (!m_holding)
        return;
    m_holding = false;
    // A held tick is dropped on retirement, as no price may be asked then.
    action.tickNow = m_tickHeld && !m_retired;
    m_tickHeld = false;
}

UpdateAction UpdateCheck::holdEnded()
{
    UpdateAction action;
    // When the answer came first, endHold() finds nothing held and the action stays empty.
    if (!m_stopped)
        endHold(action);
    return action;
}

bool UpdateCheck::pending() const
{
    if (!m_started || m_stopped)
        return false;
    for (const Step& step : m_steps)
        if (!step.settled)
            return true;
    return false;
}

std::string UpdateCheck::downloadAddress() const
{
    const Step& download = m_steps[kDownloadStep];
    return download.settled ? trustedDownloadAddress(download.answer, m_serviceUrl) : std::string();
}

UpdateAction UpdateCheck::settle(BatchId batch, const std::string* answer)
{
    UpdateAction action;
    const int index = stepOf(batch);
    // A step settles once, so a repeated answer or one after stop() changes nothing. The end of
    // the hold is not tested: a late answer can still retire the program.
    if (m_stopped || index < 0 || m_steps[index].settled)
        return action;
    Step& step = m_steps[index];
    step.settled = true;
    if (answer)
        step.answer = *answer;

    if (index == kOldestServedStep) {
        const std::optional<DottedVersion> oldest = DottedVersion::parse(step.answer);
        // Strictly older only: program 2.1 stays served when the oldest is 2.1. A program version
        // that could not be parsed is never retired.
        if (answer && oldest && m_program && *m_program < *oldest) {
            m_retired = true;
            action.retire = true;
        }
        // Runs after m_retired is set, because endHold() reads it to decide on the held tick. A
        // failure ends the hold as well.
        endHold(action);
    }
    // Both the message and the notice offer the download address, so they wait for its answer.
    if (!m_steps[kDownloadStep].settled)
        return action;
    if (m_retired && !m_messageShown) {
        m_messageShown = true;
        // The parse cannot come back empty: m_retired was set from this same answer, and a settled
        // step keeps its answer.
        action.message = Retirement{DottedVersion::parse(m_steps[kOldestServedStep].answer)->text(),
                                    downloadAddress()};
    }
    const Step& newest = m_steps[kNewestStep];
    // A failed call leaves an empty answer, which parses to no version and so gives no notice.
    if (newest.settled && !m_noticeShown) {
        const std::optional<DottedVersion> version = DottedVersion::parse(newest.answer);
        if (version && m_program && *m_program < *version) {
            m_noticeShown = true;
            action.notice = UpdateNotice{version->text(), downloadAddress()};
        }
    }
    return action;
}

} // namespace gemvalo
