/*
 * Computes sRGB relative luminance and contrast ratios, picks the ratio a label's text needs from
 * its font, and mixes a colour towards white or black until it reaches that ratio.
 * SetMeaningColour stores a label's intended colour in a dynamic property and installs one shared
 * event filter. The filter's Apply always starts again from that stored colour, never from the
 * last shown one, so each palette or font change recomputes the shown colour.
 */
#include "pages/Contrast.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QPalette>

#include <cmath>

namespace zv {

namespace {

// Linearises one 8-bit sRGB channel: 0 gives 0 and 255 gives 1, with the straight segment below
// 0.04045 and the 2.4 power curve above it.
double Linear(int channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Interpolates each channel in 8-bit sRGB, t = 0 giving from and t = 1 giving to; a red of 200
// towards 255 at t = 0.5 gives 227.5, rounded to 228.
QColor Mixed(const QColor& from, const QColor& to, double t) {
    auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()));
}

const char* const kMeaning = "zvMeaningColour";

// Colours each label with a meaning again when its palette changes (a dark desktop's palette
// arrives after the label was made, or changes while the tool runs).
class MeaningColours final : public QObject {
public:
    // Created once and never deleted, so it outlives every label whose events it filters.
    static MeaningColours& Instance() {
        static MeaningColours* instance = new MeaningColours;
        return *instance;
    }

    static void Apply(QLabel* label) {
        const QColor meaning = label->property(kMeaning).value<QColor>();
        QPalette palette = label->palette();
        QColor shown = meaning;
        // On a light palette the meaning colour is shown exactly; only a dark palette adjusts it.
        if (IsDarkPalette(palette)) {
            shown = ReadableOn(meaning, palette.color(QPalette::Window),
                               RequiredContrast(label->font()));
        }
        QPalette coloured = palette;
        SetTextColour(coloured, shown);
        // Without this comparison the palette change that setPalette causes would run Apply again
        // without end.
        if (coloured != palette) {
            label->setPalette(coloured);  // comes back as a palette change, then unchanged
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
            if (auto* label = qobject_cast<QLabel*>(watched)) {
                Apply(label);
            }
        }
        // Returns false so the label still handles its own palette and font changes.
        return false;
    }
};

}  // namespace

double RelativeLuminance(const QColor& colour) {
    const QColor c = colour.toRgb();
    return 0.2126 * Linear(c.red()) + 0.7152 * Linear(c.green()) + 0.0722 * Linear(c.blue());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    // White against black gives (1 + 0.05) / (0 + 0.05) = 21; equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

double RequiredContrast(const QFont& font) {
    const double points = font.pointSizeF();
    const bool large = points >= 18.0 || (points >= 14.0 && font.bold());
    return large ? 3.0 : 4.5;
}

bool IsDarkPalette(const QPalette& palette) {
    return RelativeLuminance(palette.color(QPalette::Window)) <
           RelativeLuminance(palette.color(QPalette::WindowText));
}

QColor ReadableOn(const QColor& colour, const QColor& background, double ratio) {
    if (ContrastRatio(colour, background) >= ratio) {
        return colour;
    }
    // Towards white on a dark background, towards black on a light one; the first step that
    // reaches the ratio is the least change.
    const bool darkBackground = RelativeLuminance(background) < 0.18;
    const QColor end = darkBackground ? QColor(Qt::white) : QColor(Qt::black);
    constexpr int kSteps = 100;
    // Tries mixes of 1% to 100%; if none reaches the ratio, pure white or black is returned, which
    // can still fall short.
    for (int step = 1; step <= kSteps; ++step) {
        const QColor mixed = Mixed(colour.toRgb(), end, static_cast<double>(step) / kSteps);
        if (ContrastRatio(mixed, background) >= ratio) {
            return mixed;
        }
    }
    return end;
}

void SetTextColour(QPalette& palette, const QColor& colour) {
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, colour);
    }
}

void SetMeaningColour(QLabel* label, const QColor& colour) {
    // The property's presence marks that the filter is already installed, so calling again only
    // changes the colour.
    const bool watched = label->property(kMeaning).isValid();
    label->setProperty(kMeaning, colour);
    if (!watched) {
        label->installEventFilter(&MeaningColours::Instance());
    }
    MeaningColours::Apply(label);
}

}  // namespace zv
