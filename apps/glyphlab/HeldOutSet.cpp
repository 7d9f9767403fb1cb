/*
 * Builds the held-out set by passing a second font, unantialiased and fully hinted, through the
 * same MakeTrainingPatterns call that renders glyph patterns.
 */
#include "HeldOutSet.h"

#include "GlyphPatterns.h"

namespace lumivex {

QFont HeldOutFont() {
  QFont font = WindowFont(32, true);
  font.setStyleStrategy(QFont::NoAntialias);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

QString HeldOutName() { return QStringLiteral("DejaVu Sans Bold"); }

std::unique_ptr<TNeuroPatterns> MakeHeldOutPatterns() {
  return MakeTrainingPatterns(HeldOutFont(), TGlyphShow());
}

}  // namespace lumivex
