#pragma once

#include <QPainter>

namespace gemvalo::pictures {

// The grade illustrations, each drawn on a white 60 x 60 field (the picture boxes key their
// transparency on the bottom-left pixel, so that corner stays white).
constexpr int kStoneSide = 60;
constexpr int kColorGrades = 8;   // K .. D
constexpr int kClarityGrades = 7; // SI2 .. IF
constexpr int kCutGrades = 5;     // P .. EX
constexpr int kCaratSteps = 23;   // the weight buckets

void drawColorStone(QPainter& painter, int grade);
void drawClarityStone(QPainter& painter, int grade);
void drawCutStone(QPainter& painter, int grade);
void drawCaratStone(QPainter& painter, int step);

// The cut outline with light coming down into it, shown between two cut pictures.
void drawLightEntry(QPainter& painter);

} // namespace gemvalo::pictures
