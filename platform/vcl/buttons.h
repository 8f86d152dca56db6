// TSpeedButton: a small button showing a glyph.
#pragma once

#include "platform/vcl/controls.h"
#include "platform/vcl/graphics.h"

namespace vcl {

class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);

  // The glyph holds NumGlyphs pictures side by side: up, disabled, down. The colour of
  // its bottom-left pixel is see-through.
  const TBitmap& Glyph() const { return FGlyph; }
  void SetGlyph(const TBitmap& Value);
  int NumGlyphs() const { return FNumGlyphs; }
  void SetNumGlyphs(int Value);
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);

 private:
  TBitmap FGlyph;
  int FNumGlyphs = 1;
  bool FFlat = false;
};

}  // namespace vcl
