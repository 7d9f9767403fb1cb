/*
 * Shows the latest glyph bitmap. SetImage stores it and schedules a repaint, and painting
 * stretches it over the widget without smoothing; a null image draws nothing.
 */
#include "GlyphPicture.h"

#include <QPainter>

namespace lumivex {

TGlyphPicture::TGlyphPicture(QWidget* parent) : QWidget(parent) {}

void TGlyphPicture::SetImage(const QImage& image) {
  Shown = image;
  update();
}

void TGlyphPicture::paintEvent(QPaintEvent*) {
  if (Shown.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(rect(), Shown);
}

}  // namespace lumivex
