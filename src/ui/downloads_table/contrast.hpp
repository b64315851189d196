#pragma once
// How readable a colour is on another, as the WCAG 2 contrast ratio, and the text colour that
// reads best on a given background.
#include <QColor>

namespace orvex::ui {

// The relative luminance of an opaque colour: 0 for black, 1 for white.
double relative_luminance(const QColor& colour);

// (L1 + 0.05) / (L2 + 0.05) with L1 the lighter: from 1 (same luminance) to 21 (black on white).
double contrast_ratio(const QColor& a, const QColor& b);

// `top` (with its alpha) painted over the opaque `bottom`: the colour the eye sees.
QColor composite(const QColor& top, const QColor& bottom);

// Black or white, whichever contrasts more with `background`: one of the two always reaches
// at least 4.58:1, whatever the background.
QColor readable_on(const QColor& background);

}  // namespace orvex::ui
