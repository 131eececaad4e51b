#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace gemvalo::test {

// Every address handed to the desktop, caught before a browser opens.
class OpenedLinks : public QObject {
    Q_OBJECT

public:
    OpenedLinks()
    {
        for (const char* scheme : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~OpenedLinks() override
    {
        for (const char* scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    QList<QUrl> all() const { return m_urls; }
    void clear() { m_urls.clear(); }

public slots:
    void open(const QUrl& url) { m_urls.push_back(url); }

private:
    // The web schemes and the others a wrong launch would hand over.
    static constexpr const char* kSchemes[] = {"http", "https", "file", "ftp", "c", ""};
    QList<QUrl> m_urls;
};

} // namespace gemvalo::test
