#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

namespace gemvalo {

class PictureBox;

// Same-sized pictures kept by index, copied out into a picture box on demand.
class PictureList {
public:
    explicit PictureList(QSize size = QSize(60, 60)) : m_size(size) {}

    // Loads "<folder>/0.png" to "<folder>/<count - 1>.png"; a picture that cannot be read stays
    // an empty entry, so the list always has count entries.
    static PictureList fromFolder(const QString& folder, int count, QSize size = QSize(60, 60));

    QSize size() const { return m_size; }
    int count() const { return static_cast<int>(m_pictures.size()); }

    void add(const QImage& picture);
    // An empty picture for an index outside the list.
    QImage picture(int index) const;
    // Gives the box its own copy of the entry.
    void copyTo(int index, PictureBox& box) const;

private:
    QSize m_size;
    QList<QImage> m_pictures;
};

} // namespace gemvalo
