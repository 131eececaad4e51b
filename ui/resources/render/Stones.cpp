/*
 * Paints small gem pictures from plain QPainter shapes, back to front, so later steps cover
 * earlier ones. The colour, cut and light-entry pictures build a side view from a Profile, which
 * is split into facets, filled and then stroked; the clarity and carat pictures share one top view
 * that drops detail as its radius shrinks. A grade or step indexes a constant table through at(),
 * so a value outside the table throws std::out_of_range after the field has been painted white.
 * The helpers leave their pen and brush set on the painter, so code that follows them must choose
 * its own.
 */
#include "ui/resources/render/Stones.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace gemvalo::pictures {
namespace {

const QColor kOutline(0x7a, 0x80, 0x93);
const QColor kCutOutline(0x8c, 0x8c, 0x8c);

QColor hsv(qreal hue, qreal saturation, qreal value, qreal alpha = 1.0)
{
    return QColor::fromHsvF(std::fmod(hue, 360.0) / 360.0, std::clamp(saturation, 0.0, 1.0),
                            std::clamp(value, 0.0, 1.0), alpha);
}

// The y axis points down, so angles run clockwise on screen: 0 is right, 45 lower right, 90 down
// and 225 upper left.
QPointF polar(QPointF centre, qreal radius, qreal degrees)
{
    const qreal a = degrees * std::numbers::pi / 180.0;
    return centre + QPointF(radius * std::cos(a), radius * std::sin(a));
}

// Must come first in a picture, as the opaque fill wipes the whole field.
void prepare(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, kStoneSide, kStoneSide), Qt::white);
}

// The tip lies at "to"; "head" is the length of the head, whose half width is 0.6 of that. From
// (30,20) to (30,4) with head 6.5, the shaft ends at y 10.5 and the barbs sit 3.9 either side. The
// two points must differ, or the division by the length fails, and should lie further apart than
// the head is long.
void drawArrow(QPainter& painter, QPointF from, QPointF to, qreal width, qreal head,
               const QBrush& brush)
{
    const QLineF line(from, to);
    const QPointF u = (to - from) / line.length();
    const QPointF n(-u.y(), u.x());
    const QPointF base = to - u * head;
    const QPolygonF shape{from + n * width / 2,  base + n * width / 2, base + n * head * 0.6, to,
                          base - n * head * 0.6, base - n * width / 2, from - n * width / 2};
    painter.setPen(Qt::NoPen);
    painter.setBrush(brush);
    painter.drawPolygon(shape);
}

// Each side is a curve whose control point lies close to the centre, which pulls the side inwards
// and leaves four thin points. For radius 5 the control point is 1.1 off on both axes and the
// middle of the side passes 1.8 off.
void drawSparkle(QPainter& painter, QPointF centre, qreal radius, const QColor& colour)
{
    QPainterPath star;
    const qreal waist = radius * 0.22;
    star.moveTo(centre + QPointF(0, -radius));
    star.quadTo(centre + QPointF(waist, -waist), centre + QPointF(radius, 0));
    star.quadTo(centre + QPointF(waist, waist), centre + QPointF(0, radius));
    star.quadTo(centre + QPointF(-waist, waist), centre + QPointF(-radius, 0));
    star.quadTo(centre + QPointF(-waist, -waist), centre + QPointF(0, -radius));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPath(star);
}

void drawGroundShadow(QPainter& painter, QPointF centre, qreal rx, qreal ry)
{
    QRadialGradient shade(centre, rx);
    shade.setColorAt(0, QColor(0, 0, 0, 46));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.save();
    // Points are moved to the origin, squashed and moved back, so the round gradient becomes an
    // ellipse without shifting. With rx 15 and ry 2.2 the height shrinks to about 0.15. The save
    // and restore around this keep the squash from later drawing.
    painter.translate(centre);
    painter.scale(1.0, ry / rx);
    painter.translate(-centre);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(centre, rx, rx);
    painter.restore();
}

// A brilliant seen from the side: table on top, crown down to the girdle, pavilion down to the
// culet. Facets carry how squarely they face the light (0 dark .. 1 bright).
struct Profile {
    qreal left;
    qreal right;
    qreal tableLeft;
    qreal tableRight;
    qreal tableY;
    qreal girdleY;
    qreal culetY;
};

struct Facet {
    QPolygonF shape;
    qreal light;
};

// Splits the girdle into four equal parts and joins its points to the table and culet. For left 6
// and right 54 the girdle points are at x 6, 18, 30, 42 and 54. Neighbouring facets share exact
// corners, so the nine shapes tile the stone without gaps. The light values are fixed per facet
// and do not follow from the geometry.
std::vector<Facet> profileFacets(const Profile& s)
{
    const qreal mid = (s.left + s.right) / 2;
    const qreal quarter = (s.right - s.left) / 4;
    const QPointF t0(s.tableLeft, s.tableY), tm(mid, s.tableY), t1(s.tableRight, s.tableY);
    const QPointF g0(s.left, s.girdleY), g1(s.left + quarter, s.girdleY), g2(mid, s.girdleY),
        g3(s.right - quarter, s.girdleY), g4(s.right, s.girdleY);
    const QPointF culet(mid, s.culetY);
    return {
        {QPolygonF{g0, t0, g1}, 0.78},     {QPolygonF{t0, tm, g1}, 1.00},
        {QPolygonF{tm, g3, g2, g1}, 0.88}, {QPolygonF{tm, t1, g3}, 0.70},
        {QPolygonF{t1, g4, g3}, 0.55},     {QPolygonF{g0, g1, culet}, 0.84},
        {QPolygonF{g1, g2, culet}, 0.64},  {QPolygonF{g2, g3, culet}, 0.93},
        {QPolygonF{g3, g4, culet}, 0.58},
    };
}

// Uses the same corners as profileFacets, so the heavy outline falls exactly on the outer facet
// edges; a change of shape has to be made in both.
QPolygonF profileOutline(const Profile& s)
{
    const qreal mid = (s.left + s.right) / 2;
    return {QPointF(s.tableLeft, s.tableY), QPointF(s.tableRight, s.tableY),
            QPointF(s.right, s.girdleY), QPointF(mid, s.culetY), QPointF(s.left, s.girdleY)};
}

// Call it after all facets are filled, or a neighbour's fill would cover half of a shared line. An
// inner edge belongs to two facets and is stroked twice, so a translucent colour comes out
// stronger there than on the rim.
void strokeFacets(QPainter& painter, const std::vector<Facet>& facets, const QColor& colour,
                  qreal width)
{
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const Facet& f : facets) {
        painter.drawPolygon(f.shape);
    }
}

// Body tints from K to D: a warm straw tone fading grade by grade, D icy with a cool cast.
struct Tint {
    qreal hue;
    qreal saturation;
};
constexpr std::array<Tint, kColorGrades> kColorTints{{
    {43, 0.50},
    {44, 0.41},
    {45, 0.33},
    {46, 0.25},
    {47, 0.18},
    {48, 0.115},
    {50, 0.06},
    {205, 0.07},
}};

// A round brilliant seen from above. The pattern is the classic one: an octagonal table, eight
// star facets, eight kites and sixteen upper-girdle facets; small stones keep only the table.
struct TopTones {
    qreal hue;
    qreal saturation;
};

// Gives 1 at 225 degrees, 0 at the opposite 45 degrees and 0.5 at 135 and 315.
qreal facing(qreal degrees)
{
    // light comes from the upper left
    return 0.5 + 0.5 * std::cos((degrees + 135.0) * std::numbers::pi / 180.0);
}

// Layers a shaded disc, the facets, the table, the facet lines and the outline. The facets and
// their lines need a radius of 9, which the carat pictures reach at 0.30, where the radius is
// about 9.6; below that the disc and table remain.
void drawBrilliantTop(QPainter& painter, QPointF c, qreal radius, const TopTones& tones)
{
    const qreal rt = radius * 0.56;
    const qreal rs = radius * 0.80;
    // Darker facets are also more saturated. With saturation 0.10, light 1.0 gives 0.045 and full
    // value, while light 0.35 gives 0.11 and a value of about 0.83. The lift only adds brightness.
    auto tone = [&](qreal light, qreal lift = 0.0) {
        return hsv(tones.hue, tones.saturation * (1.45 - light), 0.74 + 0.26 * light + lift);
    };

    QRadialGradient body(c - QPointF(radius * 0.3, radius * 0.3), radius * 1.4);
    body.setColorAt(0, tone(0.95));
    body.setColorAt(1, tone(0.35));
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawEllipse(c, radius, radius);

    QPolygonF table;
    for (int k = 0; k < 8; ++k) {
        // The table corners sit half a step off the star points, so each star point faces the
        // middle of a table edge.
        table << polar(c, rt, 22.5 + 45.0 * k);
    }

    if (radius >= 9) {
        painter.save();
        QPainterPath girdle;
        girdle.addEllipse(c, radius, radius);
        // The clip has to intersect: inside the loupe the lens clip is already active, and
        // replacing it would let facets spill out of the lens.
        painter.setClipPath(girdle, Qt::IntersectClip);
        for (int k = 0; k < 8; ++k) {
            const qreal star = 45.0 * k;
            const qreal vertex = star + 22.5;
            // upper girdle facets, two beside each star point, alternating bright and dark
            const QPointF sp = polar(c, rs, star);
            // The outer corners lie beyond the rim because the edge between them is straight. At
            // 1.00 of the radius its middle would dip to 0.98 and leave a sliver; at 1.08 it stays
            // at about 1.06 and the clip trims it round.
            const QPolygonF ugLeft{sp, polar(c, radius * 1.08, star - 22.5),
                                   polar(c, radius * 1.08, star)};
            const QPolygonF ugRight{sp, polar(c, radius * 1.08, star),
                                    polar(c, radius * 1.08, star + 22.5)};
            // The two facets respond to the light in opposite ways, which gives the contrast. At
            // the star point at 225 degrees the left one gets about 0.89 and the right one 0.21;
            // at 45 degrees it is 0.11 and 0.99. The 11 degrees aim at the middle of each facet.
            painter.setBrush(tone(facing(star - 11) * 0.8 + 0.1));
            painter.drawPolygon(ugLeft);
            painter.setBrush(tone(1.0 - facing(star + 11) * 0.8));
            painter.drawPolygon(ugRight);
            // kite between two star points
            const QPolygonF kite{polar(c, rt, vertex), polar(c, rs, vertex - 22.5),
                                 polar(c, radius * 1.02, vertex), polar(c, rs, vertex + 22.5)};
            painter.setBrush(tone(facing(vertex) * 0.9 + 0.05));
            painter.drawPolygon(kite);
            // star facet on the table edge
            const QPolygonF starFacet{polar(c, rt, vertex - 45.0), polar(c, rt, vertex), sp};
            // Inverted against the kites, so star facets are darkest, at 0.3, on the side facing
            // the light.
            painter.setBrush(tone(1.0 - facing(star) * 0.7, 0.02));
            painter.drawPolygon(starFacet);
        }
        painter.restore();
    }

    QLinearGradient tableLight(polar(c, rt, 225), polar(c, rt, 45));
    tableLight.setColorAt(0, tone(1.0, 0.05));
    tableLight.setColorAt(0.55, tone(0.82));
    tableLight.setColorAt(1, tone(0.62));
    painter.setBrush(tableLight);
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(table);

    // Radius 22 would give 0.85 and is held at 0.8. The pen scales with the painter, so under the
    // loupe's zoom of 1.9 the same line is about 1.5 wide.
    const qreal line = std::clamp(radius / 26.0, 0.45, 0.8);
    const QColor edge = hsv(tones.hue, tones.saturation + 0.12, 0.70, 0.75);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(edge, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (radius >= 9) {
        for (int k = 0; k < 8; ++k) {
            const qreal star = 45.0 * k;
            const QPointF sp = polar(c, rs, star);
            painter.drawLine(sp, polar(c, rt, star - 22.5));
            painter.drawLine(sp, polar(c, rt, star + 22.5));
            painter.drawLine(sp, polar(c, radius, star - 22.5));
            painter.drawLine(sp, polar(c, radius, star + 22.5));
            // Splitting the paired girdle facets needs more room; among the carat pictures this
            // starts at 1.50, with radius 16.5, while 1.25 stays at 15.5.
            if (radius >= 16) {
                painter.drawLine(sp, polar(c, radius, star));
            }
        }
    }
    painter.drawPolygon(table);

    painter.setPen(QPen(kOutline, std::clamp(radius / 20.0, 0.7, 1.2)));
    painter.drawEllipse(c, radius, radius);
}

// Features seen through the loupe, in lens pixels from the lens centre; grey is their darkness.
struct Inclusion {
    qreal x;
    qreal y;
    qreal radius;
    int grey;
};

// An empty list of dots marks the clean stone and brings out sparkles in the lens instead. With
// feather 0, featherGrey is not used.
struct ClarityLook {
    std::vector<Inclusion> dots;
    qreal feather; // length of the dark crack-like feather, 0 for none
    int featherGrey;
};

// SI2 .. IF: from inclusions plain to see through the loupe to a clean stone.
const std::array<ClarityLook, kClarityGrades> kClarityLooks{{
    {{{-6, -3, 1.9, 40}, {4, 5, 1.7, 45}, {6, -6, 1.3, 60}, {-2, 8, 1.1, 70}, {1, -1, 1.0, 80}},
     9,
     50},
    {{{-6, -3, 1.6, 65}, {4, 5, 1.4, 75}, {6, -6, 1.0, 90}, {-2, 8, 0.9, 100}}, 5, 85},
    {{{-6, -3, 1.15, 100}, {4, 5, 1.0, 115}, {6, -6, 0.8, 130}}, 0, 0},
    {{{-6, -3, 0.9, 125}, {4, 5, 0.8, 140}}, 0, 0},
    {{{-6, -3, 0.7, 150}, {4, 5, 0.6, 165}}, 0, 0},
    {{{-6, -3, 0.6, 165}}, 0, 0},
    {{}, 0, 0},
}};

const TopTones kIce{212, 0.10};

// The cut pictures: the stone in profile, with room above for the light.
const Profile kCutProfile{6, 54, 20, 40, 21, 30, 51};

void drawCutBody(QPainter& painter, qreal glow)
{
    const std::vector<Facet> facets = profileFacets(kCutProfile);
    painter.setPen(Qt::NoPen);
    for (const Facet& f : facets) {
        // Glow lifts the brightness and widens the spread between facets. At glow 0 the values run
        // from about 0.83 to 0.86, at glow 1 from about 0.95 to 1.00.
        painter.setBrush(hsv(210, 0.10 * (1.2 - f.light) * (0.4 + glow),
                             0.80 + 0.08 * glow + 0.12 * f.light * (0.5 + glow * 0.5)));
        painter.drawPolygon(f.shape);
    }
    strokeFacets(painter, facets, QColor(0xb8, 0xb8, 0xbc), 0.7);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kCutOutline, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolygon(profileOutline(kCutProfile));
}

// How light leaves the stone: rays back up through the crown, or lost through the pavilion.
struct Ray {
    QPointF from;
    QPointF to;
    bool returned;
};

// Ray ends are in picture pixels; returned rays start at y 20, just above the table at 21. The
// number of sparkles must stay within 0 to 3, as drawCutStone has three places for them.
struct CutLook {
    std::vector<Ray> rays;
    qreal glow;
    int sparkles;
};

// P .. EX: from all the light lost through the pavilion to all of it back up through the table.
const std::array<CutLook, kCutGrades> kCutLooks{{
    {{{{18, 41}, {6, 53}, false}, {{42, 41}, {54, 53}, false}, {{30, 50}, {30, 58}, false}},
     0.0,
     0},
    {{{{18, 41}, {6, 53}, false}, {{42, 41}, {54, 53}, false}, {{30, 20}, {30, 4}, true}}, 0.25, 0},
    {{{{42, 41}, {54, 53}, false}, {{25, 20}, {21, 4}, true}, {{35, 20}, {39, 4}, true}}, 0.5, 1},
    {{{{23, 20}, {14, 5}, true}, {{30, 20}, {30, 3}, true}, {{37, 20}, {46, 5}, true}}, 0.75, 2},
    {{{{21, 20}, {21, 3}, true}, {{30, 20}, {30, 3}, true}, {{39, 20}, {39, 3}, true}}, 1.0, 3},
}};

} // namespace

void drawColorStone(QPainter& painter, int grade)
{
    prepare(painter);
    const Tint tint = kColorTints.at(grade);
    const Profile shape{6, 54, 19, 41, 12, 24, 52};
    drawGroundShadow(painter, QPointF(30, 55.5), 15, 2.2);

    const std::vector<Facet> facets = profileFacets(shape);
    painter.setPen(Qt::NoPen);
    for (const Facet& f : facets) {
        // The brightest facet takes 0.80 of the tint's saturation and the darkest about all of it:
        // for K that is 0.40 at full value and 0.50 at value 0.91.
        painter.setBrush(
            hsv(tint.hue, tint.saturation * (1.25 - 0.45 * f.light), 0.80 + 0.20 * f.light));
        painter.drawPolygon(f.shape);
    }
    // a glint on the brightest crown facet
    painter.setBrush(QColor(255, 255, 255, 200));
    // These points are fitted by hand inside the facet left of the table's middle, so they have to
    // move with the profile above.
    painter.drawPolygon(QPolygonF{QPointF(21, 14), QPointF(26, 14), QPointF(19, 21)});

    // The added 0.08 keeps the lines tinted even for the palest grades.
    strokeFacets(painter, facets, hsv(tint.hue, tint.saturation * 0.6 + 0.08, 0.72, 0.8), 0.7);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kOutline, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolygon(profileOutline(shape));
    drawSparkle(painter, QPointF(47, 9), 5, QColor(0xb4, 0xc0, 0xdc));
}

void drawClarityStone(QPainter& painter, int grade)
{
    prepare(painter);
    const ClarityLook& look = kClarityLooks.at(grade);
    const QPointF stone(27, 27);
    const qreal stoneRadius = 22;
    const QPointF lens(24, 24);
    const qreal lensRadius = 14.5;
    const qreal zoom = 1.9;

    drawBrilliantTop(painter, stone, stoneRadius, kIce);

    // the handle, behind the rim
    const QPointF handleStart = polar(lens, lensRadius + 1, 45);
    const QPointF handleEnd(53.5, 53.5);
    // The gradient runs across the handle, at right angles to its 45 degree axis, which makes the
    // bar look round.
    QLinearGradient handleShade(polar(handleStart, 3, -45), polar(handleStart, 3, 135));
    handleShade.setColorAt(0, QColor(0xa8, 0x3a, 0xa5));
    handleShade.setColorAt(1, QColor(0x55, 0x02, 0x53));
    painter.setPen(QPen(QBrush(handleShade), 6.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(polar(lens, lensRadius + 5, 45), handleEnd);
    // The collar goes over the round end of the grip, and its own inner end disappears under the
    // rim drawn last.
    painter.setPen(QPen(QColor(0x5a, 0x5a, 0x66), 4.5, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(handleStart, polar(lens, lensRadius + 5.5, 45));

    // the magnified view inside the lens
    painter.save();
    QPainterPath glass;
    glass.addEllipse(lens, lensRadius, lensRadius);
    painter.setClipPath(glass);
    painter.fillRect(QRectF(0, 0, kStoneSide, kStoneSide), Qt::white);
    // The inner save confines the zoom to the stone while the lens clip stays active. The zoom
    // keeps the lens centre in place and moves other points 1.9 times as far from it, so the
    // stone's centre goes from (27,27) to (29.7,29.7). The inclusions come after the restore and
    // are therefore not magnified.
    painter.save();
    painter.translate(lens);
    painter.scale(zoom, zoom);
    painter.translate(-lens);
    drawBrilliantTop(painter, stone, stoneRadius, kIce);
    painter.restore();

    painter.setPen(Qt::NoPen);
    for (const Inclusion& dot : look.dots) {
        const QPointF at = lens + QPointF(dot.x, dot.y);
        // The spot fades out at 1.5 times the listed radius, so a dot of 1.9 ends softly at 2.85
        // rather than with a hard edge.
        QRadialGradient speck(at, dot.radius * 1.5);
        speck.setColorAt(0, QColor(dot.grey, dot.grey, dot.grey + 6));
        speck.setColorAt(0.6, QColor(dot.grey, dot.grey, dot.grey + 6, 200));
        speck.setColorAt(1, QColor(dot.grey, dot.grey, dot.grey + 6, 0));
        painter.setBrush(speck);
        painter.drawEllipse(at, dot.radius * 1.5, dot.radius * 1.5);
    }
    if (look.feather > 0) {
        QPainterPath feather;
        const QPointF start = lens + QPointF(-9, 4);
        feather.moveTo(start);
        feather.cubicTo(start + QPointF(look.feather * 0.3, -1.5),
                        start + QPointF(look.feather * 0.6, 1.5),
                        start + QPointF(look.feather, -0.5));
        // A second stroke in the same path makes a short side branch. The path is open, so it
        // needs an empty brush, or Qt would fill the area under the curve.
        feather.moveTo(start + QPointF(look.feather * 0.45, 0));
        feather.lineTo(start + QPointF(look.feather * 0.55, 2.2));
        const QColor ink(look.featherGrey, look.featherGrey, look.featherGrey + 8);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ink, 0.9, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(feather);
    }
    if (look.dots.empty()) {
        drawSparkle(painter, lens + QPointF(4, -3), 5.5, QColor(0xff, 0xff, 0xff));
        drawSparkle(painter, lens + QPointF(-5, 5), 3.0, QColor(0xe8, 0xf0, 0xff));
    }

    // glass: a faint cool tint and a reflection along the upper left
    QRadialGradient sheen(lens + QPointF(-5, -6), lensRadius * 1.3);
    sheen.setColorAt(0, QColor(255, 255, 255, 90));
    sheen.setColorAt(0.5, QColor(225, 235, 250, 20));
    sheen.setColorAt(1, QColor(170, 190, 225, 60));
    painter.setBrush(sheen);
    painter.drawEllipse(lens, lensRadius, lensRadius);
    // Ends the lens clip, which would otherwise cut off the outer part of the rim. The rim spans
    // radii 13.8 to 16.4 and so covers the edge of the clip at 14.5.
    painter.restore();

    // the rim
    QLinearGradient metal(lens - QPointF(lensRadius, lensRadius),
                          lens + QPointF(lensRadius, lensRadius));
    metal.setColorAt(0, QColor(0xb8, 0xb8, 0xc4));
    metal.setColorAt(0.5, QColor(0x62, 0x62, 0x70));
    metal.setColorAt(1, QColor(0x38, 0x38, 0x44));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QBrush(metal), 2.6));
    painter.drawEllipse(lens, lensRadius + 0.6, lensRadius + 0.6);
}

void drawCutStone(QPainter& painter, int grade)
{
    prepare(painter);
    const CutLook& look = kCutLooks.at(grade);
    drawCutBody(painter, look.glow);

    const QColor lost(0xa6, 0xa6, 0xaa);
    for (const Ray& ray : look.rays) {
        if (ray.returned) {
            QLinearGradient beam(ray.from, ray.to);
            beam.setColorAt(0, QColor(0xf6, 0xc2, 0x3a));
            beam.setColorAt(1, QColor(0xe0, 0x8a, 0x00));
            drawArrow(painter, ray.from, ray.to, 3, 6.5, beam);
        } else {
            drawArrow(painter, ray.from, ray.to, 2.6, 6.5, lost);
        }
    }
    // Places are taken in order: the first two flank the light above the stone, and the third,
    // smaller one sits inside it and appears only for three sparkles.
    const std::array<QPointF, 3> sparkles{QPointF(9, 10), QPointF(51, 10), QPointF(30, 37)};
    for (int k = 0; k < look.sparkles; ++k) {
        drawSparkle(painter, sparkles.at(k), k == 2 ? 3.5 : 4.5, QColor(0xf0, 0xa8, 0x00));
    }
}

void drawLightEntry(QPainter& painter)
{
    prepare(painter);
    drawCutBody(painter, 0.4);
    const QColor grey(0x9a, 0x9a, 0x9e);
    // The tips stop one pixel above the table. The heads are 8.4 wide and 9 apart, so they just
    // stay clear of each other.
    for (qreal x : {21.0, 30.0, 39.0}) {
        drawArrow(painter, QPointF(x, 1), QPointF(x, 20), 3.6, 7, grey);
    }
}

void drawCaratStone(QPainter& painter, int step)
{
    // the weight each picture stands for; the stone's diameter follows its cube root
    static constexpr std::array<qreal, kCaratSteps> weights{
        0.05, 0.10, 0.15, 0.20, 0.30, 0.40, 0.50, 0.60, 0.70, 0.80, 0.90, 1.00,
        1.25, 1.50, 1.75, 2.00, 2.25, 2.50, 3.00, 4.00, 5.00, 6.00, 7.00};
    prepare(painter);
    // The last weight must be the largest, since it sets the scale: 7.00 gives 27.5, 1.00 about
    // 14.4 and 0.05 about 5.3. At the largest size the offset shadow reaches y 59.1, still within
    // the field.
    const qreal radius = 27.5 * std::cbrt(weights.at(step) / weights.back());
    const QPointF centre(30, 30);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 22));
    painter.drawEllipse(centre + QPointF(0.6, 1.0), radius + 0.6, radius + 0.6);
    drawBrilliantTop(painter, centre, radius, kIce);
    if (radius >= 12) {
        drawSparkle(painter, centre + QPointF(radius * 0.62, -radius * 0.62), radius * 0.22,
                    Qt::white);
    }
}

} // namespace gemvalo::pictures
