// GlyphPatterns: turns a character into network inputs. The character is
// drawn with the glyph font into an off-screen black-on-white bitmap the
// size of its text extent, optionally sprinkled with noise, then shrunk to
// a size x size grid in which a pixel is ink (1.0) when any source pixel of
// its block is ink. Also builds the training set of the 58 characters.
//
// Needs a QGuiApplication (the offscreen platform is enough); no window.
#pragma once

#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "NeuroCommon.h"
#include "NeuroPattern.h"

namespace lumivex {

// The characters the network learns: codes 65 ('A') to 122 ('z').
inline constexpr int FirstGlyphCode = 65;
inline constexpr int GlyphCount = 58;
// The glyph grid is GlyphGridSize x GlyphGridSize pixels.
inline constexpr int GlyphGridSize = 10;

// The font every glyph is drawn with: DejaVu Serif Bold from its Debian
// font file, 32 pixels to the em, hinted, without antialiasing, so the same
// character gives the same bitmap on every machine. Loads the file on first
// use; raises Exception when the file cannot be loaded.
QFont GlyphFont();
// The window's fonts, DejaVu Sans (regular or bold) at the given pixel
// size; the toolkit's default face when the font file is missing.
QFont WindowFont(int pixelSize, bool bold = false);
// The font of lists of characters (outputs, test results, the confusion
// matrix): DejaVu Sans Mono, in which l, I and 1 look different; the
// toolkit's fixed-pitch face when the font file is missing.
QFont ListFont(int pixelSize);

// Steps 1 to 3 of rendering: the one-character text of code, black on an
// opaque white bitmap exactly as large as its text extent. A character
// without extent gives an empty (null) image.
QImage DrawGlyph(std::uint8_t code, const QFont& font);

// Sets (height x width x percent) div 100 pixels, drawn at random, to white
// or black with about equal chance. Draws three random numbers per pixel
// and none at all for percent 0. A coordinate that rounds to the width or
// the height misses the bitmap and changes nothing.
void AddGlyphNoise(QImage& bitmap, std::uint8_t percent);

// Steps 6 and 7: the bitmap shrunk to size x size, read row by row into
// values (replacing its content): 0.0 for a pure white grid pixel, 1.0 for
// any other. A grid pixel is black when any source pixel of its block is
// not white; an empty bitmap gives all 0.0.
void ShrinkGlyph(const QImage& bitmap, std::uint8_t size, TNeuroValueArray& values);

// Receives each rendered bitmap (noise included) before it is shrunk.
using TGlyphShow = std::function<void(const QImage& bitmap)>;

// The whole rendering: draw, add noise when noisePercent > 0, show, shrink.
void RenderGlyph(std::uint8_t code, const QFont& font, std::uint8_t size,
                 std::uint8_t noisePercent, TNeuroValueArray& values, const TGlyphShow& show);

// The 58 training patterns (100 inputs, 58 outputs each): pattern i holds
// the noiseless glyph of character 65 + i and desired output 1.0 at index i
// only. Each glyph is shown as it is drawn. The caller owns the set.
std::unique_ptr<TNeuroPatterns> MakeTrainingPatterns(const QFont& font, const TGlyphShow& show);

}  // namespace lumivex
