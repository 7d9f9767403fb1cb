// GlyphlabPalette: the colours glyphlab draws with, chosen so that a class
// can read them from the back of a room and viewers with a colour vision
// deficiency can tell them apart: the Okabe-Ito colours for lines and
// cells (which also differ by dash and marker where it matters), and text
// colours of at least 7:1 contrast against their backgrounds.
#pragma once

#include <QColor>

namespace lumivex {

// The eight colours of Okabe and Ito's palette for colour-blind viewers.
namespace OkabeIto {
inline const QColor Black(0, 0, 0);
inline const QColor Orange(0xE6, 0x9F, 0x00);
inline const QColor SkyBlue(0x56, 0xB4, 0xE9);
inline const QColor BluishGreen(0x00, 0x9E, 0x73);
inline const QColor Yellow(0xF0, 0xE4, 0x42);
inline const QColor Blue(0x00, 0x72, 0xB2);
inline const QColor Vermillion(0xD5, 0x5E, 0x00);
inline const QColor ReddishPurple(0xCC, 0x79, 0xA7);
}  // namespace OkabeIto

// Explanations and other quiet text, on the page background.
inline const QColor NoteTextColor(0x26, 0x26, 0x3A);
// The page headers: white text on a dark blue in place of the light
// inactive-caption blue, which gave white text under 3:1.
inline const QColor HeaderColor(0x1F, 0x3A, 0x73);
// Text and lines of a result that no longer belongs to the network.
inline const QColor StaleTextColor(0x4A, 0x4A, 0x4A);

// The relative luminance of a colour (sRGB, as the WCAG define it).
double RelativeLuminance(const QColor& color);
// The WCAG contrast ratio of two colours, from 1 (equal) to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// A colour mixed with white: share 0 is white, 1 the colour itself.
QColor Tint(const QColor& color, double share);

}  // namespace lumivex
