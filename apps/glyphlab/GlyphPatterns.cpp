/*
 * Turns a character code into the 0/1 grid the network reads, and builds the training set from
 * those grids. RenderGlyph runs the chain: DrawGlyph paints the character into a white bitmap the
 * size of its text cell, and AddGlyphNoise may flip random pixels. The show callback then sees the
 * result, and ShrinkGlyph maps each grid cell onto a block of source pixels with BlockOf and marks
 * it ink through AnyInk. Each font helper loads its file once into a function-local static, so a
 * failed load is never retried.
 */
#include "GlyphPatterns.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

#include "PlatformErrors.h"

namespace lumivex {

namespace {

// Registers a font file once and returns its family, or an empty string
// when the file cannot be loaded.
QString LoadFontFile(const char* file) {
  // A negative id means the file could not be registered; otherwise the first family the file
  // provides is taken.
  const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(file));
  return id < 0 ? QString() : QFontDatabase::applicationFontFamilies(id).value(0);
}

// std::nearbyint rounds to the nearest integer under the default rounding mode, with ties going to
// even: 2.5 gives 2 and 3.5 gives 4.
std::int32_t RoundEven(double x) { return static_cast<std::int32_t>(std::nearbyint(x)); }

// The source rows (or columns) [first, last) whose ink lands on target
// pixel t when sourceSize pixels are copied onto targetSize. Shrinking
// gives every source pixel to exactly one target pixel; enlarging repeats
// source pixels.
struct TBlock {
  int First;
  int Last;
};

// Shrinking takes rows ceil(t*s/T) up to but not including ceil((t+1)*s/T), so 37 source rows onto
// 10 give cell 0 rows 0 to 3 and cell 1 rows 4 to 7. Enlarging gives each cell the single row
// t*s/T, so 5 rows onto 10 give cell 3 row 1.
TBlock BlockOf(int t, int targetSize, int sourceSize) {
  if (sourceSize >= targetSize) {
    return {(t * sourceSize + targetSize - 1) / targetSize,
            ((t + 1) * sourceSize + targetSize - 1) / targetSize};
  }
  const int source = t * sourceSize / targetSize;
  return {source, source + 1};
}

bool AnyInk(const QImage& bitmap, TBlock rows, TBlock columns) {
  for (int y = rows.First; y < rows.Last; ++y) {
    for (int x = columns.First; x < columns.Last; ++x) {
      // Any pixel that is not pure white counts, so the test does not depend on the exact shade of
      // ink.
      if (bitmap.pixel(x, y) != qRgb(255, 255, 255)) return true;
    }
  }
  return false;
}

}  // namespace

QFont GlyphFont() {
  // The file is loaded only on the first call; if that load failed, every later call throws as
  // well.
  static const QString family = LoadFontFile(GLYPHLAB_GLYPH_FONT_FILE);
  if (family.isEmpty()) {
    throw Exception(std::string("Cannot load the glyph font ") + GLYPHLAB_GLYPH_FONT_FILE);
  }
  QFont font(family);
  font.setBold(true);
  font.setPixelSize(32);
  font.setStyleStrategy(QFont::NoAntialias);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

QFont WindowFont(int pixelSize, bool bold) {
  static const QString regular = LoadFontFile(GLYPHLAB_WINDOW_FONT_FILE);
  static const QString boldFace = LoadFontFile(GLYPHLAB_WINDOW_BOLD_FONT_FILE);
  const QString& family = bold ? boldFace : regular;
  QFont font = family.isEmpty() ? QFont() : QFont(family);
  font.setBold(bold);
  font.setPixelSize(pixelSize);
  return font;
}

QFont ListFont(int pixelSize) {
  static const QString family = LoadFontFile(GLYPHLAB_LIST_FONT_FILE);
  QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
  font.setPixelSize(pixelSize);
  return font;
}

QImage DrawGlyph(std::uint8_t code, const QFont& font) {
  // The 8-bit code becomes one UTF-16 unit, so codes 65 to 122 give the ASCII letters and signs
  // between them.
  const QString text(QChar(static_cast<char16_t>(code)));
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(text);
  const int height = metrics.height();
  if (width <= 0 || height <= 0) return QImage();

  QImage bitmap(width, height, QImage::Format_RGB32);
  bitmap.fill(Qt::white);
  QPainter canvas(&bitmap);
  canvas.setRenderHint(QPainter::Antialiasing, false);
  canvas.setRenderHint(QPainter::TextAntialiasing, false);
  canvas.setFont(font);
  canvas.setPen(Qt::black);
  // The character cell covers the whole bitmap: its top at row 0.
  canvas.drawText(0, metrics.ascent(), text);
  return bitmap;
}

void AddGlyphNoise(QImage& bitmap, std::uint8_t percent) {
  const int width = bitmap.width();
  const int height = bitmap.height();
  // For a 30 x 37 bitmap at 20 percent this is 37 * 30 * 20 / 100 = 222 draws; two draws may land
  // on the same pixel.
  std::int64_t n = static_cast<std::int64_t>(height) * width * percent / 100;
  for (; n > 0; --n) {
    const std::int32_t x = RoundEven(RandomRange(0.0, width));
    const std::int32_t y = RoundEven(RandomRange(0.0, height));
    const std::int32_t c = RoundEven(RandomRange(0.0, 1.0));
    // A c of 1 paints white and a c of 0 paints black. The bounds check drops a coordinate that
    // rounded up to the width or the height.
    if (x < width && y < height) bitmap.setPixel(x, y, c == 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  }
}

void ShrinkGlyph(const QImage& bitmap, std::uint8_t size, TNeuroValueArray& values) {
  AllocValueArray(size * size, values);
  if (bitmap.isNull()) return;
  for (int y = 0; y < size; ++y) {
    const TBlock rows = BlockOf(y, size, bitmap.height());
    for (int x = 0; x < size; ++x) {
      const TBlock columns = BlockOf(x, size, bitmap.width());
      // Cell (x, y) is stored at index size * y + x, row by row from the top left.
      values[static_cast<std::size_t>(size * y + x)] = AnyInk(bitmap, rows, columns) ? 1.0 : 0.0;
    }
  }
}

void RenderGlyph(std::uint8_t code, const QFont& font, std::uint8_t size,
                 std::uint8_t noisePercent, TNeuroValueArray& values, const TGlyphShow& show) {
  QImage bitmap = DrawGlyph(code, font);
  if (noisePercent > 0) AddGlyphNoise(bitmap, noisePercent);
  if (show) show(bitmap);
  ShrinkGlyph(bitmap, size, values);
}

std::unique_ptr<TNeuroPatterns> MakeTrainingPatterns(const QFont& font, const TGlyphShow& show) {
  auto patterns = std::make_unique<TNeuroPatterns>(GlyphCount, GlyphGridSize * GlyphGridSize,
                                                   GlyphCount);
  TNeuroValueArray values;
  for (int i = 0; i < GlyphCount; ++i) {
    RenderGlyph(static_cast<std::uint8_t>(FirstGlyphCode + i), font, GlyphGridSize, 0, values,
                show);
    TNeuroPattern* pattern = patterns->Pattern(i);
    // The grid values go into the pattern's inputs in the same row-by-row order.
    for (int j = 0; j < GlyphGridSize * GlyphGridSize; ++j) pattern->SetInput(j, values[j]);
    pattern->SetOutput(i, 1.0);
    // Empties values so the next rendering starts from an empty array.
    values.clear();
  }
  return patterns;
}

}  // namespace lumivex
