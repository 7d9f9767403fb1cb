// Character rendering and the training patterns, headless.
#include "GlyphPatterns.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PlatformRandom.h"

namespace lumivex {
namespace {

std::string GridText(const TNeuroValueArray& values) {
  std::string text;
  for (double v : values) text += v == 1.0 ? '#' : (v == 0.0 ? '.' : '?');
  return text;
}

TEST(GlyphPatterns, TheGlyphFontIsDejaVuSerifBoldWithoutAntialiasing) {
  const QFont font = GlyphFont();
  const QFontInfo info(font);
  EXPECT_EQ(info.family(), QStringLiteral("DejaVu Serif"));
  EXPECT_TRUE(info.bold());
  EXPECT_EQ(info.pixelSize(), 32);
  EXPECT_EQ(font.styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);
}

// The same character gives the same 100 values on every machine.
TEST(GlyphPatterns, TheCapitalAHasItsFixedGrid) {
  TNeuroValueArray values;
  RenderGlyph('A', GlyphFont(), 10, 0, values, nullptr);
  EXPECT_EQ(GridText(values),
            ".........."
            "....##...."
            "...####..."
            "..#####..."
            "..######.."
            ".########."
            "###..####."
            "###..#####"
            ".........."
            "..........");
}

// Any 8-bit code gives exactly size x size values of 0.0 or 1.0, control
// codes and codes without a glyph included; the space gives none of ink.
TEST(GlyphPatterns, EveryCodeGivesZeroOneValues) {
  const QFont font = GlyphFont();
  TNeuroValueArray values{7.0};
  for (int code = 0; code < 256; ++code) {
    RenderGlyph(static_cast<std::uint8_t>(code), font, 10, 0, values, nullptr);
    ASSERT_EQ(values.size(), 100u) << code;
    EXPECT_EQ(GridText(values).find('?'), std::string::npos) << code;
  }
  RenderGlyph(' ', font, 10, 0, values, nullptr);
  EXPECT_EQ(GridText(values), std::string(100, '.'));
  RenderGlyph('W', font, 4, 0, values, nullptr);
  EXPECT_EQ(values.size(), 16u);
}

// Shrinking keeps black: a grid pixel is ink when any source pixel of its
// block is, and only then. A source smaller than the grid repeats pixels.
TEST(GlyphPatterns, ShrinkingKeepsEveryBlackPixel) {
  struct Case {
    int Width, Height, X, Y;
    std::set<int> Ink;  // grid indices
  };
  const std::vector<Case> cases = {
      {23, 37, 0, 0, {0}},       {23, 37, 22, 36, {99}},  {23, 37, 2, 3, {0}},
      {23, 37, 3, 4, {11}},      {20, 20, 2, 1, {1}},     {5, 5, 0, 0, {0, 1, 10, 11}},
      {5, 5, 4, 2, {48, 49, 58, 59}},
  };
  for (const Case& c : cases) {
    QImage bitmap(c.Width, c.Height, QImage::Format_RGB32);
    bitmap.fill(Qt::white);
    bitmap.setPixel(c.X, c.Y, qRgb(254, 255, 255));  // anything not pure white is ink
    TNeuroValueArray values;
    ShrinkGlyph(bitmap, 10, values);
    std::set<int> ink;
    for (int i = 0; i < 100; ++i) {
      if (values[i] == 1.0) ink.insert(i);
    }
    EXPECT_EQ(ink, c.Ink) << c.Width << "x" << c.Height << " at " << c.X << "," << c.Y;
  }
  TNeuroValueArray values{1.0, 1.0};
  ShrinkGlyph(QImage(), 10, values);
  EXPECT_EQ(GridText(values), std::string(100, '.'));
}

// (height x width x percent) div 100 pixels, three draws each; none at 0.
TEST(GlyphPatterns, NoiseDrawsThreeNumbersPerPixel) {
  struct Case {
    int Width, Height, Percent, Pixels;
  };
  const Case cases[] = {{23, 37, 0, 0}, {23, 37, 100, 851}, {13, 11, 7, 10}, {1, 1, 100, 1}};
  for (const Case& c : cases) {
    QImage bitmap(c.Width, c.Height, QImage::Format_RGB32);
    bitmap.fill(qRgb(128, 128, 128));
    RandSeed(31);
    AddGlyphNoise(bitmap, static_cast<std::uint8_t>(c.Percent));
    const double next = RandomDouble();
    RandSeed(31);
    for (int i = 0; i < 3 * c.Pixels; ++i) RandomDouble();
    EXPECT_EQ(next, RandomDouble()) << c.Width << "x" << c.Height << " at " << c.Percent << " %";
    int changed = 0;
    for (int y = 0; y < c.Height; ++y) {
      for (int x = 0; x < c.Width; ++x) {
        const QRgb pixel = bitmap.pixel(x, y);
        EXPECT_TRUE(pixel == qRgb(128, 128, 128) || pixel == qRgb(0, 0, 0) ||
                    pixel == qRgb(255, 255, 255));
        changed += pixel != qRgb(128, 128, 128);
      }
    }
    EXPECT_LE(changed, c.Pixels);
  }

  // A rendering without noise draws nothing.
  RandSeed(5);
  TNeuroValueArray values;
  RenderGlyph('Q', GlyphFont(), 10, 0, values, nullptr);
  const double next = RandomDouble();
  RandSeed(5);
  EXPECT_EQ(next, RandomDouble());
}

TEST(GlyphPatterns, TheTrainingSetHoldsFiftyEightDistinctOneOfFiftyEightPatterns) {
  const QFont font = GlyphFont();
  std::vector<QImage> shown;
  const auto patterns = MakeTrainingPatterns(font, [&](const QImage& bitmap) { shown.push_back(bitmap); });
  ASSERT_EQ(patterns->Count(), 58);
  std::set<std::string> grids;
  for (int i = 0; i < 58; ++i) {
    const TNeuroPattern* pattern = patterns->Pattern(i);
    ASSERT_EQ(pattern->InputCount(), 100);
    ASSERT_EQ(pattern->OutputCount(), 58);
    for (int k = 0; k < 58; ++k) EXPECT_EQ(pattern->GetOutput(k), k == i ? 1.0 : 0.0);
    TNeuroValueArray values;
    RenderGlyph(static_cast<std::uint8_t>(65 + i), font, 10, 0, values, nullptr);
    EXPECT_EQ(pattern->InputValues(), values) << char(65 + i);
    grids.insert(GridText(values));
  }
  // Two characters with the same grid could never both be recognised.
  EXPECT_EQ(grids.size(), 58u);
  ASSERT_EQ(shown.size(), 58u);
  EXPECT_EQ(shown.front(), DrawGlyph('A', font));
  EXPECT_EQ(shown.back(), DrawGlyph('z', font));
}

}  // namespace
}  // namespace lumivex
