// HeldOutSet: characters the network is not trained on, to show whether it
// generalises: the same 58 characters drawn in a second font (DejaVu Sans
// Bold, a sans-serif face beside the serif glyphs it learns), rendered and
// shrunk exactly as the training glyphs are.
// Needs a QGuiApplication (the offscreen platform is enough); no window.
#pragma once

#include <QFont>
#include <QString>

#include <memory>

#include "NeuroPattern.h"

namespace lumivex {

// DejaVu Sans Bold at the glyph font's 32 pixels, hinted, without
// antialiasing (the toolkit's bold face when the font file is missing).
QFont HeldOutFont();

// What the held-out set is, in a few words for a label: "DejaVu Sans Bold".
QString HeldOutName();

// The 58 held-out patterns: pattern i holds character 65 + i in the
// held-out font without noise, desired output 1.0 at index i only. The
// caller owns the set.
std::unique_ptr<TNeuroPatterns> MakeHeldOutPatterns();

}  // namespace lumivex
