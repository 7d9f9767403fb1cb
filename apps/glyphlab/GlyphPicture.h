// TGlyphPicture: the picture area (Image1). It stretches the last rendered
// glyph bitmap to fill itself without smoothing, so every pixel of the
// bitmap stays a sharp block.
#pragma once

#include <QImage>
#include <QWidget>

namespace lumivex {

class TGlyphPicture : public QWidget {
 public:
  explicit TGlyphPicture(QWidget* parent = nullptr);

  void SetImage(const QImage& image);
  const QImage& Image() const { return Shown; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage Shown;
};

}  // namespace lumivex
