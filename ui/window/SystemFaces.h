#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace gemvalo {

// The faces of this system that stand in for the design's desktop faces. Which faces a system
// has is the one thing about the window's fonts that differs between systems.
struct SystemFaces {
    struct Substitute {
        QString designFace;
        QStringList faces; // tried in order, before the Chinese faces
    };
    QList<Substitute> substitutes;
    // Behind every design face, for the Chinese texts.
    QStringList chinese;
    // A face that draws its own glyphs at the marquee's 12 pixels, one pixel a cell, rather than
    // an outline scaled down to a blur; empty where the system has none.
    QString marquee;
};

const SystemFaces& systemFaces();

} // namespace gemvalo
