/*
 * Computes colour measures for the palette: each sRGB channel is first turned into linear light,
 * then weighted into a relative luminance, from which ContrastRatio and the white mix in Tint
 * follow.
 */
#include "GlyphlabPalette.h"

#include <algorithm>
#include <cmath>

namespace lumivex {

namespace {

// One sRGB channel (0 to 255) as linear light.
double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double RelativeLuminance(const QColor& color) {
  const QColor rgb = color.toRgb();
  return 0.2126 * Linear(rgb.red()) + 0.7152 * Linear(rgb.green()) + 0.0722 * Linear(rgb.blue());
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  // The lighter colour always goes on top, so the order of a and b does not matter: black against
  // white gives (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Tint(const QColor& color, double share) {
  const double s = std::clamp(share, 0.0, 1.0);
  const QColor rgb = color.toRgb();
  const auto mix = [s](int channel) {
    // Each channel moves from 255 toward its own value by share: channel 0 at share 0.5 gives 255
    // - 127.5 = 127.5, rounded to 128.
    return static_cast<int>(std::lround(255.0 - (255.0 - channel) * s));
  };
  return QColor(mix(rgb.red()), mix(rgb.green()), mix(rgb.blue()));
}

}  // namespace lumivex
