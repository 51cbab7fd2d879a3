#pragma once

#include <QColor>

class QFont;
class QLabel;
class QPalette;

namespace zv {

// Contrast as the accessibility guidelines measure it: relative luminance of sRGB colours and
// their ratio, from 1 (the same) to 21 (black on white).
double RelativeLuminance(const QColor& colour);
double ContrastRatio(const QColor& a, const QColor& b);

// What text needs against its background: 4.5, or 3 for large text (18 point, or 14 point bold).
double RequiredContrast(const QFont& font);

// A dark palette: light text on a dark window, as dark desktops have.
bool IsDarkPalette(const QPalette& palette);

// The colour made lighter (on a dark background) or darker (on a light one) just enough to reach
// the ratio against the background, keeping its hue: red stays red, green green. Returned as it is
// when it reaches the ratio already.
QColor ReadableOn(const QColor& colour, const QColor& background, double ratio);

// Sets a label's text colour (WindowText) in every colour group, so that it holds when the
// window is inactive and when the label is disabled.
void SetTextColour(QPalette& palette, const QColor& colour);

// A label whose text colour carries a meaning (the green of a pass, the red of a failure). On a
// light palette it is drawn in that colour exactly; on a dark one in the same hue, as light as its
// size needs against the background, and again whenever the palette changes.
void SetMeaningColour(QLabel* label, const QColor& colour);

}  // namespace zv
