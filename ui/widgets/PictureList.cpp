/*
 * Fills a list by file number and hands entries out by index; because an index outside the list
 * gives an empty picture, copyTo then clears the box instead of failing.
 */
#include "ui/widgets/PictureList.h"

#include "ui/widgets/PictureBox.h"

namespace gemvalo {

PictureList PictureList::fromFolder(const QString& folder, int count, QSize size)
{
    PictureList list(size);
    for (int i = 0; i < count; ++i)
        list.add(QImage(QStringLiteral("%1/%2.png").arg(folder).arg(i)));
    return list;
}

void PictureList::add(const QImage& picture)
{
    m_pictures.append(picture);
}

QImage PictureList::picture(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return m_pictures[index];
}

void PictureList::copyTo(int index, PictureBox& box) const
{
    box.setImage(picture(index));
}

} // namespace gemvalo
