/*
 * Chooses a round length for a scale bar, words its label, places both in a corner of the picture
 * and paints them. ScaleBarLayout takes the length from ScaleBarLength and the text from
 * ScaleBarLabel, then does all the geometry. DrawScaleBar only paints a finished layout, so the
 * layout must be made for the size of the picture it is drawn on.
 */
#include "measure/scale_bar.h"

#include "settings/float_text.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace sporalyx
{

namespace
{

// Indexed by the numeric value of TScaleBarCorner in both directions, so the order here must
// follow that enum.
constexpr std::array<const char *, 4> CornerNames { "bottom-right", "bottom-left", "top-left", "top-right" };

// Under the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double v)
{
    return int(std::nearbyint(v));
}

} // namespace

QString ScaleBarCornerName(TScaleBarCorner Corner)
{
    return QString::fromLatin1(CornerNames[std::size_t(Corner)]);
}

// Ignores case; Corner is left untouched when no name matches.
bool ScaleBarCornerFromName(const QString &Name, TScaleBarCorner &Corner)
{
    for (std::size_t i = 0; i < CornerNames.size(); ++i)
        if (Name.compare(QLatin1String(CornerNames[i]), Qt::CaseInsensitive) == 0) {
            Corner = TScaleBarCorner(i);
            return true;
        }
    return false;
}

// Aims at a fifth of the picture's width. With 1000 pixels at 0.137 the target is 27.4, the
// candidates are 10, 20, 50 and 100, and 20 wins. Returns 0 when there is no usable scale.
double ScaleBarLength(int Width, double UnitsPerPixel)
{
    if (Width <= 0 || !std::isfinite(UnitsPerPixel) || UnitsPerPixel <= 0)
        return 0;
    const double target = Width * UnitsPerPixel / 5;
    const double decade = std::floor(std::log10(target));
    // Candidates 1, 2, 5 and 10 in the decade at or below the target; the nearest by ratio wins.
    double best = 0, bestRatio = 0;
    for (const double m : { 1.0, 2.0, 5.0, 10.0 }) {
        const double length = m * std::pow(10.0, decade);
        const double ratio = std::abs(std::log(length / target));
        if (best == 0 || ratio < bestRatio) {
            best = length;
            bestRatio = ratio;
        }
    }
    return best;
}

QString ScaleBarLabel(double Length, const QString &Unit)
{
    // Needed before the logarithm, which has no finite value at zero.
    if (!std::isfinite(Length) || Length <= 0)
        return QString();
    // The length is a digit times a power of ten: written from those two, it never shows the binary
    // rounding of the product (0.30000000000000004).
    const int decade = int(std::floor(std::log10(Length) + 1e-9));
    // Keeps one digit only, which suits the lengths ScaleBarLength returns: 0.05 has decade -2 and
    // digit 5, hence one zero after the separator. The small term added above keeps a power of ten
    // in its own decade when its logarithm falls just short of a whole number.
    const int digit = std::clamp(int(std::lround(Length / std::pow(10.0, decade))), 1, 9);
    QString number;
    if (decade >= 0)
        number = QString::number(digit) + QString(decade, QLatin1Char('0'));
    else
        number = QStringLiteral("0") + DecimalSeparator() + QString(-decade - 1, QLatin1Char('0'))
            + QString::number(digit);
    return Unit.isEmpty() ? number : number + QLatin1Char(' ') + Unit;
}

TScaleBarLayout ScaleBarLayout(
    int Width, int Height, double UnitsPerPixel, TScaleBarCorner Corner, const QString &Unit)
{
    TScaleBarLayout layout;
    layout.Length = ScaleBarLength(Width, UnitsPerPixel);
    if (layout.Length <= 0 || Height <= 0)
        return layout;
    layout.Label = ScaleBarLabel(layout.Length, Unit);
    const int barWidth = RoundHalfEven(layout.Length / UnitsPerPixel);
    // Margin, bar thickness and text size grow with the picture, so that the bar reads the same on a
    // small preview and on a full-size frame.
    const int small = std::min(Width, Height);
    const int margin = std::max(4, RoundHalfEven(small / 40.0));
    const int thickness = std::max(2, RoundHalfEven(Height / 120.0));
    const int gap = std::max(2, thickness / 2);
    layout.Font.setStyleHint(QFont::SansSerif);
    layout.Font.setPixelSize(std::max(11, RoundHalfEven(Height / 28.0)));
    layout.Font.setBold(true);
    const QFontMetrics metrics(layout.Font);
    const int textWidth = metrics.horizontalAdvance(layout.Label);
    const int textHeight = metrics.height();
    // A bar or label that does not fit returns before Valid is set, with Length and Label already
    // filled. The width test also keeps the upper bound of the clamp below from falling under its
    // lower one.
    if (barWidth < 1 || barWidth + 2 * margin > Width || textWidth + 2 * margin > Width
        || textHeight + gap + thickness + 2 * margin > Height)
        return layout;

    const bool left = Corner == sbBottomLeft || Corner == sbTopLeft;
    const bool top = Corner == sbTopLeft || Corner == sbTopRight;
    const int barLeft = left ? margin : Width - margin - barWidth;
    // The label stands above the bar in every corner, so the block starts with the text.
    const int blockTop = top ? margin : Height - margin - thickness - gap - textHeight;
    layout.Bar = QRect(barLeft, blockTop + textHeight + gap, barWidth, thickness);
    // The label is centred over the bar, pushed inside the margins when it is the wider.
    const int textLeft = std::clamp(barLeft + (barWidth - textWidth) / 2, margin, Width - margin - textWidth);
    layout.LabelTopLeft = QPoint(textLeft, blockTop);
    layout.Area = layout.Bar.united(QRect(layout.LabelTopLeft, QSize(textWidth, textHeight)));
    layout.Valid = true;
    return layout;
}

void DrawScaleBar(QImage &Picture, const TScaleBarLayout &Layout, const QColor &Color)
{
    if (!Layout.Valid || Picture.isNull())
        return;
    QPainter painter(&Picture);
    painter.fillRect(Layout.Bar, Color);
    painter.setFont(Layout.Font);
    painter.setPen(Color);
    // drawText expects the baseline, so the ascent is added to the label's top.
    painter.drawText(Layout.LabelTopLeft + QPoint(0, QFontMetrics(Layout.Font).ascent()), Layout.Label);
}

} // namespace sporalyx
