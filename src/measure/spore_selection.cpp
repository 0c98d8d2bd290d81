/*
 * Keeps the result of one detection as a list of spores, each with a tick and the box around its
 * outline, and serves clicks, labels, table rows and drawing from it. SetDetection replaces the
 * list together with the picture's size, key and scale, so an index holds only until the next
 * SetDetection or Clear. A click runs from ToggleAt through HitTest to Toggle. After that the
 * tick, not the status, decides what RowsToAdd and DrawTicked take. Coordinates stay in picture
 * pixels until DrawTicked maps them to the layer.
 */
#include "measure/spore_selection.h"

#include "measure/vazud_paint.h"
#include "settings/number_format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace sporalyx
{

namespace
{

QString SizeText(double Value)
{
    return FormatFloat(QStringLiteral("##0.0"), Value);
}

// Even-odd rule on the closed polygon.
bool Inside(const std::vector<QPointF> &Polygon, QPointF At)
{
    bool in = false;
    const std::size_t n = Polygon.size();
    // j trails i by one and starts at the last point, so the closing edge is tested without the
    // first point being repeated. For an empty polygon n - 1 wraps around, but the loop body never
    // runs.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        const QPointF &a = Polygon[i], &b = Polygon[j];
        // Only an edge with its ends on different sides of At's row counts, which also keeps the
        // divisor from being zero. In the square (0,0), (4,0), (4,4), (0,4) the point (1,2) lies
        // left of the edge at x = 4 but not of the one at x = 0: one flip, so inside.
        if ((a.y() > At.y()) != (b.y() > At.y())
            && At.x() < (b.x() - a.x()) * (At.y() - a.y()) / (b.y() - a.y()) + a.x())
            in = !in;
    }
    return in;
}

double SegmentDistance(QPointF A, QPointF B, QPointF P)
{
    const double dx = B.x() - A.x(), dy = B.y() - A.y();
    const double len2 = dx * dx + dy * dy;
    // Two equal corners make a segment of no length; t = 0 then measures to that point instead of
    // dividing by zero.
    double t = len2 > 0 ? ((P.x() - A.x()) * dx + (P.y() - A.y()) * dy) / len2 : 0;
    // Keeps the nearest point on the segment: for A (0,0), B (4,0) and P (7,4), t = 28 / 16 = 1.75
    // becomes 1, and the distance is taken from B, 5.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(A.x() + t * dx - P.x(), A.y() + t * dy - P.y());
}

double OutlineDistance(const std::vector<QPointF> &Polygon, QPointF At)
{
    // Stays infinite for an empty outline, which is then within no finite tolerance.
    double best = std::numeric_limits<double>::infinity();
    const std::size_t n = Polygon.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++)
        best = std::min(best, SegmentDistance(Polygon[j], Polygon[i], At));
    return best;
}

} // namespace

double DetectionScale(double CircleScaleFactor, double Magnification, int ViewWidth, int PictureWidth)
{
    const double perView = CircleScaleFactor * Magnification;
    // The finite test is needed for NaN, which would slip past the <= 0 comparison.
    if (!std::isfinite(perView) || perView <= 0 || ViewWidth <= 0 || PictureWidth <= 0)
        return 0;
    // With 0.1 per view pixel, a picture 1600 pixels wide shown 800 wide gives 0.1 * 800 / 1600 =
    // 0.05 per picture pixel.
    return perView * ViewWidth / PictureWidth;
}

void TSporeSelection::SetDetection(const TSporeDetection &Detection, QSize PictureSize, qint64 PictureKey)
{
    FItems.clear();
    FItems.reserve(Detection.Spores.size());
    for (const TDetectedSpore &s : Detection.Spores) {
        QRectF bounds;
        if (!s.Outline.empty()) {
            double x0 = s.Outline.front().x(), x1 = x0, y0 = s.Outline.front().y(), y1 = y0;
            for (const QPointF &p : s.Outline) {
                x0 = std::min(x0, p.x());
                x1 = std::max(x1, p.x());
                y0 = std::min(y0, p.y());
                y1 = std::max(y1, p.y());
            }
            bounds = QRectF(QPointF(x0, y0), QPointF(x1, y1));
        }
        // The status sets only the first tick; later toggles leave it alone, so a left-out object
        // can be ticked and still keep its reason.
        FItems.push_back({ s, s.Status == TSporeStatus::Accepted, bounds });
    }
    FPictureSize = PictureSize;
    FPictureKey = PictureKey;
    FUnitsPerPixel = Detection.UnitsPerPixel;
}

void TSporeSelection::Clear()
{
    FItems.clear();
    FPictureSize = QSize();
    FPictureKey = 0;
    FUnitsPerPixel = 0;
}

void TSporeSelection::SetTicked(int Index, bool Ticked)
{
    if (Index >= 0 && Index < Count())
        FItems[std::size_t(Index)].Ticked = Ticked;
}

void TSporeSelection::Toggle(int Index)
{
    // The range check lets ToggleAt hand on HitTest's -1 for a click on nothing.
    if (Index >= 0 && Index < Count())
        FItems[std::size_t(Index)].Ticked = !FItems[std::size_t(Index)].Ticked;
}

int TSporeSelection::TickedCount() const
{
    return int(std::count_if(FItems.begin(), FItems.end(), [](const TItem &i) {
        return i.Ticked;
    }));
}

int TSporeSelection::AcceptedCount() const
{
    // Counts by status, so the user's ticks do not change it.
    return int(std::count_if(FItems.begin(), FItems.end(), [](const TItem &i) {
        return i.Spore.Status == TSporeStatus::Accepted;
    }));
}

int TSporeSelection::HitTest(QPointF At, double Tolerance) const
{
    int best = -1;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (int i = 0; i < Count(); ++i) {
        const TItem &item = FItems[std::size_t(i)];
        const TDetectedSpore &s = item.Spore;
        // Fewer than three corners enclose nothing and cannot be hit. The box is widened by
        // Tolerance so that a click just outside the outline still reaches the exact test below.
        if (s.Outline.size() < 3
            || !item.Bounds.adjusted(-Tolerance, -Tolerance, Tolerance, Tolerance).contains(At))
            continue;
        // The walk along every edge is made only for a point outside the outline.
        if (!Inside(s.Outline, At) && OutlineDistance(s.Outline, At) > Tolerance)
            continue;
        const double d = std::hypot(At.x() - s.X, At.y() - s.Y);
        // Measured to the centre, not the outline, so overlapping objects can be told apart; at
        // equal distance the earlier one stays.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

int TSporeSelection::ToggleAt(QPointF At, double Tolerance)
{
    const int index = HitTest(At, Tolerance);
    Toggle(index);
    return index;
}

QString TSporeSelection::LabelText(int Index) const
{
    // Spore() does not check its index, so the caller must pass one from 0 to Count() - 1.
    const TDetectedSpore &s = Spore(Index);
    return SizeText(s.Length) + QStringLiteral(" \u00d7 ") + SizeText(s.Width);
}

QString TSporeSelection::ToolTip(int Index) const
{
    const TDetectedSpore &s = Spore(Index);
    const QString size =
        QStringLiteral("L %1, W %2, Q %3")
            .arg(SizeText(s.Length), SizeText(s.Width), FormatFloat(QStringLiteral("#0.00"), s.Q));
    const QString state = IsTicked(Index) ? QStringLiteral("ticked") : QStringLiteral("not ticked");
    if (s.Status == TSporeStatus::Accepted)
        return QStringLiteral("Accepted (%1): %2").arg(state, size);
    return QStringLiteral("Left out: %1 (%2)\n%3").arg(SporeStatusText(s.Status), state, size);
}

std::vector<TTableRow> TSporeSelection::RowsToAdd() const
{
    std::vector<TTableRow> rows;
    for (const TItem &item : FItems)
        if (item.Ticked)
            rows.push_back({ item.Spore.Length, item.Spore.Width, AutoText });
    return rows;
}

void TSporeSelection::DrawTicked(TVazudPaint &Paint, const QColor &Color) const
{
    // Also true after Clear, and it guards the two divisions below.
    if (FPictureSize.isEmpty())
        return;
    const double sx = double(Paint.Width()) / FPictureSize.width();
    const double sy = double(Paint.Height()) / FPictureSize.height();
    // Picture point to drawing coordinates (bottom-up rows).
    auto toDrawing = [&](QPointF p) {
        // A picture pixel covers [0,1), so floor, not rounding, finds the layer pixel a point
        // falls in.
        const int x = int(std::floor(p.x() * sx));
        const int row = int(std::floor(p.y() * sy));
        // In a layer 100 high for a picture 200 high, y = 50 gives row 25 and so 100 - 25 - 1 =
        // 74; the top row 0 becomes 99.
        return QPoint(x, Paint.Height() - row - 1);
    };
    Paint.SetPenColor(Color);
    Paint.SetFontColor(Color);
    Paint.Bitmap().Brush().setStyle(Qt::NoBrush);
    for (int i = 0; i < Count(); ++i) {
        if (!IsTicked(i))
            continue;
        const TDetectedSpore &s = Spore(i);
        if (s.Outline.size() < 3)
            continue;
        // Corners closer than two view pixels add nothing to the drawn line but work.
        QPoint last = toDrawing(s.Outline.front());
        const QPoint first = last;
        Paint.MoveTo(first.x(), first.y());
        for (const QPointF &p : s.Outline) {
            const QPoint q = toDrawing(p);
            // last moves only when a line is drawn, so short steps add up: of two steps of one
            // pixel to the right, the first is skipped and the second is drawn.
            if (std::abs(q.x() - last.x()) + std::abs(q.y() - last.y()) < 2)
                continue;
            Paint.LineTo(q.x(), q.y());
            last = q;
        }
        // Closes the outline, and also bridges any final corners that were skipped as too close.
        Paint.LineTo(first.x(), first.y());
        // The label just above the outline's top, centred on it.
        double top = s.Outline.front().y();
        // Picture y grows downward, so the smallest y is the top.
        for (const QPointF &p : s.Outline)
            top = std::min(top, p.y());
        const QString text = LabelText(i);
        const QPoint at = toDrawing(QPointF(s.X, top));
        // Drawing y grows upward, so + 3 moves the text away from the outline, and half the text's
        // width centres it on s.X.
        Paint.TextOut(at.x() - Paint.TextWidth(text) / 2, at.y() + 3, text);
    }
}

} // namespace sporalyx
