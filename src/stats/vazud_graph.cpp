/*
 * Draws an X-Y graph on two bitmaps: frame, grid, axes and labels on the background, and curves,
 * ellipses, markers and legend on the plot layer. PlotPoints is the full pass: GetExtents finds
 * the value range, DrawGraph derives plot area and scaling from it while painting the background,
 * and PlotSeries places each visible series through FloatToPoint. Plot area and scaling stay in
 * the object, so DrawLine, RotatedEllipse and DrawLegend need an earlier DrawGraph. They also have
 * to follow PlotPoints, which empties the plot layer.
 */
#include "stats/vazud_graph.h"

#include "settings/number_format.h"
#include "stats/same_float.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace sporalyx
{

namespace
{

// GetExtents starts its minima at this value and its maxima at the negative of it, so the first
// series with points replaces them.
constexpr long double LargestValue = 1.7e308L;
// Pixel positions are kept within this range so that far-off values never overflow an int.
constexpr long double PixelLimit = 1e8L;

// NaN goes to the far negative end, left of or above a real plot area. Other values, infinities
// included, are clamped before the conversion, because converting an out-of-range long double to
// int is undefined.
int ClampPixel(long double v)
{
    if (std::isnan(v))
        return int(-PixelLimit);
    return int(std::nearbyint(std::clamp(v, -PixelLimit, PixelLimit)));
}

QColor Q(TColor c)
{
    return ColorToQColor(c);
}

} // namespace

long double TickSpacing(long double minValue, long double maxValue)
{
    if (!std::isfinite(minValue) || !std::isfinite(maxValue))
        return 0;
    const long double span = std::fabs(maxValue - minValue);
    const long double largest = std::max(std::fabs(maxValue), std::fabs(minValue));
    // A span of zero ends here too, as its ratio is below the limit, so log10 is not asked for the
    // logarithm of zero. The test of largest has to stay before the division.
    if (!std::isfinite(span) || SameFloat(largest, 0) || span / largest < 1e-7L)
        return 0;
    int e = int(std::floor(std::log10(span)));
    long double m = span / std::pow(10.0L, e);
    // log10 of an exact power of ten may land just below it.
    if (m >= 10) {
        m /= 10;
        ++e;
    } else if (m < 1) {
        m *= 10;
        --e;
    }
    const long double unit = std::pow(10.0L, e);
    if (m >= 5)
        return unit;
    if (m >= 2)
        return 0.5L * unit;
    if (m >= 1.1L)
        return 0.2L * unit;
    return 0.1L * unit;
}

// Texts of up to eight characters keep the axis format; from nine on the value is written by
// ShortFloatText instead.
QString ScaleLabelText(const QString &format, long double value)
{
    const QString text = FormatFloat(format, value);
    return text.size() >= 9 ? ShortFloatText(value) : text;
}

TVazudGraph::TVazudGraph()
{
    FSeries.resize(1);
}

// Stores the pointer without drawing. Later drawing goes into this bitmap, so it must stay alive
// while it is set; with nullptr the drawing methods return at once.
void TVazudGraph::SetBackground(TVazudBitmap *Value)
{
    FBackground = Value;
}

void TVazudGraph::Paint()
{
    if (OnPaint)
        OnPaint();
}

// Repaints the background at once, so several setters in a row mean several repaints. While the
// graph is visible, the plot layer keeps what was drawn on it at the earlier scaling until the
// next PlotPoints.
void TVazudGraph::Changed()
{
    DrawGraph();
}

// These setters skip the repaint when the value stays the same; the written-out ones below that
// call Changed compare nothing and repaint on each call.
#define SPORALYX_GRAPH_SETTER(Name, Type, Field)                                                             \
    void TVazudGraph::Set##Name(Type Value)                                                                  \
    {                                                                                                        \
        if (Field == Value)                                                                                  \
            return;                                                                                          \
        Field = Value;                                                                                       \
        Changed();                                                                                           \
    }
// Property and field names differ for the colours: OriginColor is for the left and bottom axes,
// ExtentColor for the top and right edges, and GridColor for the lines at the ticks.
SPORALYX_GRAPH_SETTER(Left, int, FLeft)
SPORALYX_GRAPH_SETTER(Bottom, int, FBottom)
SPORALYX_GRAPH_SETTER(Width, int, FWidth)
SPORALYX_GRAPH_SETTER(Height, int, FHeight)
SPORALYX_GRAPH_SETTER(BorderColor, TColor, FBorderColor)
SPORALYX_GRAPH_SETTER(BackColor, TColor, FBackColor)
SPORALYX_GRAPH_SETTER(OriginColor, TColor, FAxisColor)
SPORALYX_GRAPH_SETTER(ExtentColor, TColor, FGridMajorColor)
SPORALYX_GRAPH_SETTER(GridColor, TColor, FGridMinorColor)
SPORALYX_GRAPH_SETTER(ZeroColor, TColor, FZeroColor)
SPORALYX_GRAPH_SETTER(Transparent, bool, FTransparent)
#undef SPORALYX_GRAPH_SETTER

void TVazudGraph::SetMargin(const QMargins &Value)
{
    FMargin = Value;
    Changed();
}

void TVazudGraph::SetPlotZero(bool Value)
{
    FPlotZero = Value;
    Changed();
}

void TVazudGraph::SetVisible(bool Value)
{
    FVisible = Value;
    Changed();
}

void TVazudGraph::SetTitle(const TGraphText &Value)
{
    FTitle = Value;
    Changed();
}

void TVazudGraph::SetXAxisLabel(const TGraphText &Value)
{
    FXAxisLabel = Value;
    Changed();
}

void TVazudGraph::SetYAxisLabel(const TGraphText &Value)
{
    FYAxisLabel = Value;
    Changed();
}

void TVazudGraph::SetXScaleFormat(const TGraphText &Value)
{
    FXScaleFormat = Value;
    Changed();
}

void TVazudGraph::SetYScaleFormat(const TGraphText &Value)
{
    FYScaleFormat = Value;
    Changed();
}

// Holds until the next PlotPoints, where GetExtents computes the origin and the major value anew.
// Limits that are to last go into MinXValue and its fellows with their Use flags.
void TVazudGraph::SetOriginValue(TDoublePoint Value)
{
    FOriginValue = Value;
    Changed();
}

void TVazudGraph::SetMajorValue(TDoublePoint Value)
{
    FMajorValue = Value;
    Changed();
}

// Saves the limits and their Use flags for UseFixedValues to bring back. Neither method repaints:
// restored limits count from the next GetExtents on.
void TVazudGraph::SetFixedValues()
{
    UseFixedMinXValue = UseMinXValue;
    UseFixedMaxXValue = UseMaxXValue;
    UseFixedMinYValue = UseMinYValue;
    UseFixedMaxYValue = UseMaxYValue;
    FixedMinXValue = MinXValue;
    FixedMaxXValue = MaxXValue;
    FixedMinYValue = MinYValue;
    FixedMaxYValue = MaxYValue;
}

void TVazudGraph::UseFixedValues()
{
    UseMinXValue = UseFixedMinXValue;
    UseMaxXValue = UseFixedMaxXValue;
    UseMinYValue = UseFixedMinYValue;
    UseMaxYValue = UseFixedMaxYValue;
    MinXValue = FixedMinXValue;
    MaxXValue = FixedMaxXValue;
    MinYValue = FixedMinYValue;
    MaxYValue = FixedMaxYValue;
}

// Zero and negative counts become one. Shrinking destroys the series at the end, so pointers that
// Series gave out for them must not be used again, and if the current series is among them the
// last one left takes its place.
void TVazudGraph::SetSeriesCount(int Value)
{
    FSeries.resize(std::size_t(std::max(Value, 1)));
    if (FSeriesNumber >= SeriesCount())
        FSeriesNumber = SeriesCount() - 1;
}

// Also selects: a valid index becomes the current series, which the curve setters, the labels and
// the marker colours work with. A loop over all series therefore leaves the last one selected. An
// invalid index returns nullptr and keeps the selection.
TRegress *TVazudGraph::Series(int Idx)
{
    if (Idx < 0 || Idx >= SeriesCount())
        return nullptr;
    FSeriesNumber = Idx;
    return &FSeries[std::size_t(Idx)];
}

TRegress *TVazudGraph::CurrentSeries()
{
    return FSeriesNumber >= 0 && FSeriesNumber < SeriesCount() ? &FSeries[std::size_t(FSeriesNumber)]
                                                               : nullptr;
}

namespace
{

// Turns a tension of 0 to 255 into the control values of the two curve types that use it. For the
// spline, 0 gives 16 and 255 about 0.06; for rg_dwls, 128 gives 64. Other types keep their
// controls.
void ApplyTension(TRegress &s, TRegType type, int tension)
{
    if (type == rg_Spline) {
        s.SetRegControl2(0.01L);
        s.SetRegControl3(16.0L - tension / 16.0L);
    } else if (type == rg_dwls) {
        s.SetRegControl2(tension / 2.0L);
        s.SetRegControl3(8.0L);
    }
}

} // namespace

// The type is kept in the graph and in the current series. PlotSeries reads the graph's copy while
// walking the columns and the series' copy for the ellipse.
void TVazudGraph::SetCurveType(TRegType Value)
{
    FRegType = Value;
    if (TRegress *s = CurrentSeries()) {
        s->SetRegType(Value);
        ApplyTension(*s, Value, FCurveTension);
    }
}

void TVazudGraph::SetCurveTension(int Value)
{
    FCurveTension = std::clamp(Value, 0, 255);
    if (TRegress *s = CurrentSeries())
        ApplyTension(*s, s->RegType(), FCurveTension);
}

void TVazudGraph::SetThroughOrigin(bool Value)
{
    FThroughOrigin = Value;
    if (TRegress *s = CurrentSeries())
        s->SetThroughOrigin(Value);
}

// Copies the texts alone and keeps offsets and angles, which PlotPoints sets to 0. Nothing is
// repainted here.
void TVazudGraph::RefreshLabels()
{
    if (TRegress *s = CurrentSeries()) {
        FXAxisLabel.Text = s->XLabel();
        FYAxisLabel.Text = s->YLabel();
    }
}

// Maps onto the plot area of the last DrawGraph, with y growing upwards from the bottom edge. With
// an origin of 0 and a scaling of 0.02 per pixel, x = 5 lands 250 pixels right of the left edge. A
// scaling of 0 puts each value on the left or bottom edge and avoids the division.
QPoint TVazudGraph::FloatToPoint(TDoublePoint Value) const
{
    const QRect r = FBackgroundRect;
    const int x = FScaling.X == 0 ? r.left() : ClampPixel((Value.X - FOriginValue.X) / FScaling.X + r.left());
    const int y =
        FScaling.Y == 0 ? r.bottom() : ClampPixel((FOriginValue.Y - Value.Y) / FScaling.Y + r.bottom());
    return QPoint(x, y);
}

// The inverse of FloatToPoint to within the pixel rounding. Points outside the plot area are
// extrapolated, not rejected, and an axis with a scaling of 0 gives its origin value.
TDoublePoint TVazudGraph::PointToFloat(QPoint Point) const
{
    const QRect r = FBackgroundRect;
    return { (Point.x() - r.left()) * FScaling.X + FOriginValue.X,
        (r.bottom() - Point.y()) * FScaling.Y + FOriginValue.Y };
}

// Hidden series count as well, as long as they have points. The limits then override the extents
// one by one. Without points the range is 0 to 0 before the limits apply, and the result is false
// even if limits are set.
bool TVazudGraph::GetExtents()
{
    long double minX = LargestValue, minY = LargestValue, maxX = -LargestValue, maxY = -LargestValue;
    bool any = false;
    for (TRegress &s : FSeries) {
        if (s.PointCount() == 0)
            continue;
        try {
            s.GetMinMax();
        } catch (const std::exception &) {
            // A fit that cannot be made leaves the point extents, which GetMinMax set first.
        }
        any = true;
        minX = std::min(minX, s.XMinVal());
        minY = std::min(minY, s.YMinVal());
        maxX = std::max(maxX, s.XMaxVal());
        maxY = std::max(maxY, s.YMaxVal());
    }
    if (!any)
        minX = minY = maxX = maxY = 0;
    if (UseMinXValue)
        minX = MinXValue;
    if (UseMaxXValue)
        maxX = MaxXValue;
    if (UseMinYValue)
        minY = MinYValue;
    if (UseMaxYValue)
        maxY = MaxYValue;
    FOriginValue = { minX, minY };
    FMajorValue = { maxX, maxY };
    return any;
}

void TVazudGraph::DrawScaleLabel(bool xAxis, long double value, int pixel)
{
    const TGraphText &fmt = xAxis ? FXScaleFormat : FYScaleFormat;
    const QString text = ScaleLabelText(fmt.Text, value);
    const int th = FBackground->TextHeight(text), tw = FBackground->TextWidth(text);
    if (xAxis) {
        // Turned a quarter counter-clockwise: the text runs upwards from (x, y).
        // A label at the right end may stick out of a narrow margin: it is moved in to stay whole.
        const int x = std::min(pixel + fmt.X - th / 2, FBackground->Width() - th);
        // The upper end of the text sits half a text height below the axis: with the bottom at
        // 400, a text 30 wide and 12 high starts at 436 and ends at 406.
        const int y = FBackgroundRect.bottom() + tw + th / 2 - fmt.Y;
        FBackground->TextOut(x, y, fmt.Angle + 90, text);
        FLastLabels.push_back({ text, QRect(x, y - tw, th, tw), true });
    } else {
        // Right-aligned, ending half a text height left of the axis; the lower limit of 0 keeps a
        // label near the top inside the picture.
        const int x = FBackgroundRect.left() - tw + fmt.X - th / 2, y = std::max(pixel - th / 2 - fmt.Y, 0);
        FBackground->TextOut(x, y, fmt.Angle, text);
        FLastLabels.push_back({ text, QRect(x, y, tw, th), false });
    }
}

// Paints from the current origin and major value without looking at the series. On the way it sets
// FBackgroundRect, FNumPixels and FScaling, which everything on the plot layer relies on. A hidden
// graph empties the plot layer and leaves the background as it is.
void TVazudGraph::DrawGraph()
{
    if (!FBackground)
        return;
    if (!FVisible) {
        if (FPlotLayer)
            FPlotLayer->FillTransparent();
        return;
    }
    TVazudBitmap &bg = *FBackground;
    FLastLabels.clear();
    // The bitmap's own pen, brush and font are put back from these at the end, so no return may
    // come in between.
    bg.TempPen() = bg.Pen();
    bg.TempBrush() = bg.Brush();
    bg.TempFont() = bg.Font();
    const int picH = bg.Height();

    // Frame.
    int left = FLeft, right = FLeft + FWidth - 1;
    // FBottom counts upwards from the lower edge of the picture: with a picture 480 high, FBottom
    // 10 and FHeight 400, the frame covers rows 70 to 469.
    int bottom = picH - FBottom - 1, top = picH - FBottom - FHeight;
    bg.SetPen(QPen(Q(FBorderColor)));
    bg.SetBrush(FTransparent ? QBrush(Qt::NoBrush) : QBrush(Q(FBackColor)));
    bg.Rectangle(left, top, right + 1, bottom + 1);

    // Plot area and scaling.
    left += FMargin.left();
    right -= FMargin.right();
    top += FMargin.top();
    bottom -= FMargin.bottom();
    FBackgroundRect = QRect(QPoint(left, top), QPoint(right, bottom));
    // Counts the steps between pixels, not the pixels: from 50 to 550 there are 500, so that the
    // major value lands exactly on the right edge.
    FNumPixels = QPoint(right - left, bottom - top);
    FRange = { FMajorValue.X - FOriginValue.X, FMajorValue.Y - FOriginValue.Y };
    FScaling = { FNumPixels.x() > 0 ? FRange.X / FNumPixels.x() : 0,
        FNumPixels.y() > 0 ? FRange.Y / FNumPixels.y() : 0 };
    const long double tx = TickSpacing(FOriginValue.X, FMajorValue.X);
    const long double ty = TickSpacing(FOriginValue.Y, FMajorValue.Y);
    // With the scaling at 0 as well, FloatToPoint puts all values of an unusable range on the
    // edge.
    if (tx == 0 || !std::isfinite(FScaling.X))
        FScaling.X = 0;
    if (ty == 0 || !std::isfinite(FScaling.Y))
        FScaling.Y = 0;

    // Labels are drawn on the frame without a box behind them.
    bg.SetBrush(QBrush(Qt::NoBrush));
    // A grid label keeps a full text height away from the extent labels at the ends of its axis, so that
    // no two labels overlap.
    auto clear = [&bg](int distance) {
        return distance > bg.TextHeight(QStringLiteral("0"));
    };
    constexpr int MaxTicks = 1000; // the spacing rule gives a dozen at most; this guards rounding
    if (tx != 0) {
        int n = 0;
        // Starts at the multiple of tx at or below the origin, so that ticks fall on round values.
        // An origin of 3 with a spacing of 5 starts at 0, which is skipped when it lies left of
        // the plot area, and goes on with 5 and 10.
        for (long double v = std::floor(FOriginValue.X / tx) * tx; v <= FMajorValue.X && n < MaxTicks;
             v += tx, ++n) {
            const int px = FloatToPoint({ v, FOriginValue.Y }).x();
            if (px < left || px > right)
                continue;
            bg.SetPen(QPen(Q(FGridMinorColor)));
            bg.MoveTo(px, bottom);
            bg.LineTo(px, top);
            // Only the label is left out near the ends; the grid line stays.
            if (clear(px - left) && clear(right - px))
                DrawScaleLabel(true, v, px);
        }
    }
    if (ty != 0) {
        int n = 0;
        for (long double v = std::floor(FOriginValue.Y / ty) * ty; v <= FMajorValue.Y && n < MaxTicks;
             v += ty, ++n) {
            const int py = FloatToPoint({ FOriginValue.X, v }).y();
            if (py < top || py > bottom)
                continue;
            bg.SetPen(QPen(Q(FGridMinorColor)));
            bg.MoveTo(left, py);
            bg.LineTo(right, py);
            if (clear(py - top) && clear(bottom - py))
                DrawScaleLabel(false, v, py);
        }
    }

    // Axes.
    bg.SetPen(QPen(Q(FAxisColor)));
    // The edges come after the grid, so that they cover a grid line on the same pixels.
    bg.MoveTo(left, bottom);
    bg.LineTo(right, bottom);
    bg.MoveTo(left, bottom);
    bg.LineTo(left, top);
    bg.SetPen(QPen(Q(FGridMajorColor)));
    bg.MoveTo(left, top);
    bg.LineTo(right, top);
    bg.MoveTo(right, bottom);
    bg.LineTo(right, top);

    if (FPlotZero) {
        bg.SetPen(QPen(Q(FZeroColor)));
        const QPoint zero = FloatToPoint({ 0, 0 });
        if (zero.y() >= top && zero.y() <= bottom) {
            bg.MoveTo(left, zero.y());
            bg.LineTo(right, zero.y());
        }
        if (zero.x() >= left && zero.x() <= right) {
            bg.MoveTo(zero.x(), bottom);
            bg.LineTo(zero.x(), top);
        }
    }

    // Extent labels at the ends of each axis.
    if (tx != 0) {
        DrawScaleLabel(true, FOriginValue.X, left);
        DrawScaleLabel(true, FMajorValue.X, right);
    }
    if (ty != 0) {
        DrawScaleLabel(false, FOriginValue.Y, bottom);
        DrawScaleLabel(false, FMajorValue.Y, top);
    }

    // Title and axis labels.
    if (!FTitle.Text.isEmpty())
        bg.TextOut((FWidth - bg.TextWidth(FTitle.Text)) / 2 + FLeft + FTitle.X,
            picH + FTitle.Y - FBottom - FHeight + 1,
            FTitle.Angle,
            FTitle.Text);
    // Y is subtracted here and moves the label up, while the title's Y is added and moves the
    // title down.
    if (!FXAxisLabel.Text.isEmpty())
        bg.TextOut((FWidth - bg.TextWidth(FXAxisLabel.Text)) / 2 + FLeft + FXAxisLabel.X,
            picH - FBottom - FXAxisLabel.Y - bg.TextHeight(FXAxisLabel.Text) - 2,
            FXAxisLabel.Angle,
            FXAxisLabel.Text);
    // The text runs upwards, so the start point is its lower end, with half of the height left
    // over below it.
    if (!FYAxisLabel.Text.isEmpty())
        bg.TextOut(FLeft + FYAxisLabel.X + 1,
            picH - (FHeight - bg.TextWidth(FYAxisLabel.Text)) / 2 - FBottom - FYAxisLabel.Y,
            FYAxisLabel.Angle + 90,
            FYAxisLabel.Text);

    bg.SetPen(bg.TempPen());
    bg.SetBrush(bg.TempBrush());
    bg.SetFont(bg.TempFont());
}

// Title and axis labels are replaced by those of the current series, so texts given through
// SetTitle and the label setters have to be set again after this call. The plot layer is cleared
// only after DrawGraph, and the series follow, since their positions need the new scaling.
void TVazudGraph::PlotPoints()
{
    if (!FVisible || !FBackground || !FPlotLayer)
        return;
    GetExtents();
    if (TRegress *s = CurrentSeries()) {
        FXAxisLabel = { 0, 0, 0, s->XLabel() };
        FYAxisLabel = { 0, 0, 0, s->YLabel() };
        FTitle = { 0, 0, 0, s->Title() };
    }
    DrawGraph();
    FPlotLayer->FillTransparent();
    FLastMarkers.clear();
    // How often each point has been marked during this plot, over all series.
    std::map<std::pair<long double, long double>, int> counts;
    for (int i = 0; i < SeriesCount(); ++i) {
        TRegress &s = FSeries[std::size_t(i)];
        if (s.PointCount() == 0 || !s.Visible())
            continue;
        try {
            PlotSeries(s, i == FSeriesNumber, counts);
        } catch (const std::exception &) {
            // A series whose fit cannot be made (a running-average window below 2) is left out.
        }
    }
}

// Draws the curve, then the ellipse, then the markers, so that markers lie on top. The points must
// be sorted by xv: the marker loop stops at the first one right of the plot area.
void TVazudGraph::PlotSeries(TRegress &s, bool current, TPointCounts &counts)
{
    TVazudBitmap &pl = *FPlotLayer;
    const QRect r = FBackgroundRect;
    const long double minX = FOriginValue.X;

    // a. The curve, walked one pixel column at a time.
    bool haveStart = false, haveEnd = false;
    TDoublePoint start, end;
    // If either call fails, the series gets neither curve nor ellipse, but its markers are still
    // drawn.
    const int found = s.FindRegr(minX);
    if (found >= 0 && s.NextData()) {
        pl.SetPen(QPen(Q(s.LineColor())));
        const auto &pts = s.Points();
        std::size_t j = 0;
        while (j < pts.size() && pts[j].xv <= minX)
            ++j;
        bool first = true;
        int lastEdge = 0; // -1 clamped to the top, +1 to the bottom, 0 inside
        // Adds one curve point. A value beyond the top or bottom is clamped to that edge, and one
        // stroke leads there; while the curve stays beyond the same edge the pen only moves, so no
        // line runs along the edge. The unclamped stroke ends are kept for the ellipse, even with
        // ShowLine off. A NaN is passed over without ending the stroke.
        auto visit = [&](long double x, long double y) {
            if (std::isnan(y))
                return;
            QPoint p = FloatToPoint({ x, y });
            int edge = 0;
            if (p.y() < r.top()) {
                p.setY(r.top());
                edge = -1;
            } else if (p.y() > r.bottom()) {
                p.setY(r.bottom());
                edge = 1;
            }
            const bool newStroke = first || (edge != 0 && edge == lastEdge) || p.x() < r.left();
            if (newStroke) {
                if (ShowLine)
                    pl.MoveTo(p.x(), p.y());
                start = { x, y };
                haveStart = true;
            } else {
                if (ShowLine)
                    pl.LineTo(p.x(), p.y());
                end = { x, y };
                haveEnd = true;
            }
            first = false;
            lastEdge = edge;
        };
        for (int k = 0; k < FNumPixels.x(); ++k) {
            const long double x = k * FScaling.X + minX;
            const long double next = (k + 1) * FScaling.X + minX;
            if (FRegType == rg_None) {
                while (j < pts.size() && pts[j].xv > x && pts[j].xv < next) {
                    visit(pts[j].xv, pts[j].yv);
                    ++j;
                }
            }
            visit(x, s.GetRegressionNext(x));
            // With a scaling of 0 all columns share one x, so a single pass is enough.
            if (FScaling.X == 0)
                break;
        }
    }

    // b. The ellipse around the fitted line, as wide as the line and 2.2 times its largest deviation high.
    if (ShowEllipse && haveStart && haveEnd && start.X != end.X) {
        const auto &pts = s.Points();
        std::size_t from = std::size_t(std::max(s.Find(minX) - 1, 0));
        long double h = 0;
        std::vector<long double> xs;
        const bool curve = s.RegType() == rg_Spline || s.RegType() == rg_dwls;
        for (std::size_t i = from; i < pts.size(); ++i) {
            xs.push_back(pts[i].xv);
            // Spline and rg_dwls are evaluated at the point; for other types the value stored with
            // the point is used.
            const long double fitted = curve ? s.GetRegressionValue(pts[i].xv) : pts[i].rv;
            const long double d = std::fabs(pts[i].yv - fitted);
            if (std::isfinite(d))
                h = std::max(h, d);
        }
        // std::unique joins only equal neighbours, hence the sort. Fewer than four different x
        // values give no ellipse.
        std::sort(xs.begin(), xs.end());
        const auto distinct = std::unique(xs.begin(), xs.end()) - xs.begin();
        if (distinct > 3) {
            const long double dx = end.X - start.X, dy = end.Y - start.Y;
            long double angle = std::atan2(dy, dx);
            if (angle < 0)
                angle += 2 * std::numbers::pi_v<long double>;
            // Centre, length and angle are in value units, not pixels. A largest deviation of 0.5
            // gives a height of 1.1, and the pen still has the line colour set for the curve.
            RotatedEllipse({ (start.X + end.X) / 2, (start.Y + end.Y) / 2 },
                std::hypot(dx, dy),
                2 * 1.1L * h,
                angle,
                QColorToColor(pl.Pen().color()),
                QColorToColor(pl.Brush().color()),
                false);
        }
    }

    // c. Markers; a point drawn again grows by a pixel each time, up to a half-size of 13.
    if (!ShowPoints)
        return;
    // Setting the top bit of each channel lightens the series that are not current: 0x000000
    // becomes 0x808080.
    const TColor colour = current ? s.PointColor() : (s.PointColor() | 0x808080u);
    const auto &pts = s.Points();
    auto canvas = pl.Canvas();
    canvas->setPen(QPen(Q(colour)));
    canvas->setBrush(QBrush(Q(colour)));
    for (std::size_t i = std::size_t(std::max(s.Find(minX) - 1, 0)); i < pts.size(); ++i) {
        const QPoint p = FloatToPoint({ pts[i].xv, pts[i].yv });
        if (p.x() < r.left() || std::isnan(pts[i].xv))
            continue;
        if (p.x() > r.right())
            break;
        // The count runs over all series, so a point that two of them share is drawn larger by the
        // second. The first mark has a half of 2, the fifth 6, and from the twelfth on it stays at
        // 13.
        const int count = ++counts[{ pts[i].xv, pts[i].yv }];
        const int half = std::min(count, 12) + 1;
        if (!r.contains(p) || std::isnan(pts[i].yv))
            continue;
        // The filled-circle marker of the canvas: a circle through the box X - L .. X + L.
        canvas->drawEllipse(QRect(p.x() - half, p.y() - half, 2 * half - 1, 2 * half - 1));
        FLastMarkers.push_back({ p, half });
    }
}

// Each end is clamped to the plot area one coordinate at a time, not clipped along the line, so
// the slope may change when an end lies outside.
void TVazudGraph::DrawLine(TDoublePoint Start, TDoublePoint Finish, TColor Color)
{
    if (!FVisible || !FBackground || !FPlotLayer)
        return;
    const QRect r = FBackgroundRect;
    auto clamp = [&r](QPoint p) {
        return QPoint(std::clamp(p.x(), r.left(), r.right()), std::clamp(p.y(), r.top(), r.bottom()));
    };
    const QPoint a = clamp(FloatToPoint(Start)), b = clamp(FloatToPoint(Finish));
    FPlotLayer->SetPen(QPen(Q(Color)));
    FPlotLayer->MoveTo(a.x(), a.y());
    FPlotLayer->LineTo(b.x(), b.y());
}

// WD and HT are full lengths and Angle is in radians. The outline is turned in value units and
// converted to pixels afterwards, so it follows the scales of both axes.
void TVazudGraph::RotatedEllipse(TDoublePoint Center,
    long double WD,
    long double HT,
    long double Angle,
    TColor PenColor,
    TColor BrushColor,
    bool Filled)
{
    if (!FVisible || !FBackground || !FPlotLayer)
        return;
    const long double cx = Center.X, cy = Center.Y, a = WD / 2, b = HT / 2;
    // Handle lengths with which a cubic curve approximates a quarter ellipse: about 0.5523 of the
    // half-axis, so 0.2761 of the full length. A WD of 10 gives a = 5 and kx = 2.76.
    const long double kx = 0.27614236L * WD, ky = 0.27614236L * HT;
    // Four cubic arcs from the left end through the top, right end and bottom back to the left end.
    const TDoublePoint offsets[13] = { { -a, 0 },
        { -a, -ky },
        { -kx, -b },
        { 0, -b },
        { kx, -b },
        { a, -ky },
        { a, 0 },
        { a, ky },
        { kx, b },
        { 0, b },
        { -kx, b },
        { -a, ky },
        { -a, 0 } };
    const long double c = std::cos(Angle), s = std::sin(Angle);
    QPolygon points;
    for (const TDoublePoint &d : offsets)
        points << FloatToPoint({ cx + c * d.X - s * d.Y, cy + s * d.X + c * d.Y });
    QPainterPath path(points[0]);
    // Each arc takes two handles and an end point and starts where the previous one ended, so i
    // runs over 1, 4, 7 and 10.
    for (int i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    path.closeSubpath();
    auto canvas = FPlotLayer->Canvas();
    canvas->setPen(QPen(Q(PenColor)));
    canvas->setBrush(Filled ? QBrush(Q(BrushColor)) : QBrush(Qt::NoBrush));
    canvas->drawPath(path);
}

// FLastLegend holds the entries of the latest call and stays empty when that call draws nothing.
void TVazudGraph::DrawLegend(const std::vector<TGraphLegendItem> &Items)
{
    FLastLegend.clear();
    if (!FVisible || !FBackground || !FPlotLayer || Items.empty())
        return;
    FLastLegend = Items;
    const QFontMetrics metrics(FBackground->Font());
    const int line = metrics.height() + 2, dot = metrics.height() / 2;
    int textWidth = 0;
    for (const TGraphLegendItem &item : Items)
        textWidth = std::max(textWidth, metrics.horizontalAdvance(item.Text));
    // With a font height of 14, line is 16 and dot is 7, so two entries with texts up to 100 wide
    // give a box of 123 x 38.
    const QRect box(FBackgroundRect.left() + 6,
        FBackgroundRect.top() + 6,
        textWidth + dot + 16,
        line * int(Items.size()) + 6);
    auto canvas = FPlotLayer->Canvas();
    canvas->setFont(FBackground->Font());
    canvas->setPen(QPen(Q(FBorderColor)));
    canvas->setBrush(QBrush(Q(FBackColor)));
    canvas->drawRect(box.adjusted(0, 0, -1, -1));
    int y = box.top() + 3;
    for (const TGraphLegendItem &item : Items) {
        canvas->setPen(QPen(Q(item.Color)));
        canvas->setBrush(QBrush(Q(item.Color)));
        canvas->drawEllipse(QRect(box.left() + 5, y + (line - dot) / 2, dot, dot));
        canvas->setPen(QPen(Qt::black));
        // drawText takes the baseline as its y, hence the ascent added to the top of the line.
        canvas->drawText(QPoint(box.left() + dot + 10, y + metrics.ascent() + 1), item.Text);
        y += line;
    }
}

} // namespace sporalyx
