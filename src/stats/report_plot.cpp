/*
 * Draws length against width for one or two spore collections, with a 95 % ellipse and a mean and
 * SD cross for each, and delivers the picture as an image, PNG, SVG or file. Each collection is
 * first gathered into a TSideData; the axis ranges are then settled from all of them, and only
 * after that is anything mapped to the page. The drawing goes through a QPainter in a fixed frame
 * that is scaled into the target area, so pixels and vectors share one layout. Saving builds the
 * bytes in memory before a file is touched.
 */
#include "stats/report_plot.h"

#include "settings/number_format.h"
#include "settings/safe_write.h"

#include <QBuffer>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace sporalyx
{

namespace
{

// -2 ln(0.05): the 95 % point of the chi-square distribution with 2 degrees of freedom.
constexpr double Chi2Of95 = 5.991464547107979;

const QColor MeasureColor(0xB0, 0x20, 0x20);
const QColor CompareColor(0x10, 0x40, 0xA0);

// One collection made ready for drawing, with its figures narrowed to double. The ellipse and the
// SDs are drawn only when there are at least two points.
struct TSideData {
    bool Present = false;
    QString Label;
    QColor Color;
    bool Square = false; // hollow squares for the comparison, filled discs for the measurements
    std::vector<std::pair<double, double>> Points;
    double MeanL = 0, MeanW = 0, SdL = 0, SdW = 0;
    TConfidenceEllipse Ellipse;
};

TSideData SideData(
    const TSporeCollection &c, const std::array<TColumnFigures, ReportColumnCount> &f, bool measure)
{
    TSideData s;
    s.Present = true;
    s.Label = (measure ? QStringLiteral("Measurements: ") : QStringLiteral("Comparison: ")) + c.Name()
        + QStringLiteral(" (n = %1)").arg(c.N());
    s.Color = measure ? MeasureColor : CompareColor;
    s.Square = !measure;
    // Length and width are paired by index, so the rcW column must be at least as long as rcL.
    for (std::size_t i = 0; i < c.Values[rcL].size(); ++i)
        s.Points.emplace_back(double(c.Values[rcL][i]), double(c.Values[rcW][i]));
    // The cross uses the report's own figures, while the ellipse is computed from the values.
    s.MeanL = double(f[rcL].Mean);
    s.MeanW = double(f[rcW].Mean);
    s.SdL = double(f[rcL].Sd);
    s.SdW = double(f[rcW].Sd);
    s.Ellipse = ConfidenceEllipse95(c.Values[rcL], c.Values[rcW]);
    return s;
}

// Tick step of 1, 2 or 5 times a power of ten giving about `count` intervals over the span.
double NiceStep(double span, int count)
{
    // The logarithm below needs a positive number; this test also catches NaN.
    if (!(span > 0))
        return 1;
    // Takes the first round step that is not smaller than the exact one, so there are at most
    // `count` intervals over the span. A span of 23 in 6 gives 3.83, power 1 and step 5; a span of
    // 50 gives 8.33, beyond 5, and so 10.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : { 1.0, 2.0, 5.0 })
        if (m * power >= raw)
            return m * power;
    return 10 * power;
}

// The extremes an ellipse reaches along x and y.
void EllipseExtent(const TConfidenceEllipse &e, double &x0, double &x1, double &y0, double &y1)
{
    // Along x the ellipse is a cosine term plus a sine term of the same parameter, and such a sum
    // peaks at the hypotenuse of its two amplitudes. With A = 2, B = 1 and 45 degrees, hx = sqrt(2
    // + 0.5) = 1.58.
    const double t = e.AngleDeg * std::numbers::pi / 180;
    const double hx = std::hypot(e.A * std::cos(t), e.B * std::sin(t));
    const double hy = std::hypot(e.A * std::sin(t), e.B * std::cos(t));
    // The limits are only widened, so the caller has to start them from the data or from
    // infinities.
    x0 = std::min(x0, e.Cx - hx);
    x1 = std::max(x1, e.Cx + hx);
    y0 = std::min(y0, e.Cy - hy);
    y1 = std::max(y1, e.Cy + hy);
}

// Leaves the painter with the marker's pen and brush; callers set their own again before drawing
// anything else.
void DrawMarker(QPainter &p, QPointF at, const TSideData &s, double r)
{
    if (s.Square) {
        p.setPen(QPen(s.Color, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(at.x() - r, at.y() - r, 2 * r, 2 * r));
    } else {
        p.setPen(QPen(s.Color.darker(130), 1.0));
        p.setBrush(s.Color);
        p.drawEllipse(at, r, r);
    }
}

QFont PlotFont(double pixels, bool bold = false)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
    // Sized in pixels, not points, so that the text follows the painter's scaling and not the
    // device's resolution.
    f.setPixelSize(int(std::lround(pixels)));
    f.setBold(bold);
    return f;
}

} // namespace

// Ellipse expected to hold 95 % of normally distributed points, not the confidence region of their
// mean. Its half axes are the roots of the covariance matrix's eigenvalues times the chi-square
// point. Fewer than two pairs return the default ellipse, and surplus values in the longer column
// are ignored.
TConfidenceEllipse ConfidenceEllipse95(const std::vector<long double> &x, const std::vector<long double> &y)
{
    TConfidenceEllipse e;
    const std::size_t n = std::min(x.size(), y.size());
    if (n < 2)
        return e;
    long double mx = 0, my = 0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    long double sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    sxx /= (n - 1);
    syy /= (n - 1);
    sxy /= (n - 1);
    // Eigenvalues of the symmetric 2 x 2 covariance matrix and the direction of the larger one.
    const long double mean = (sxx + syy) / 2;
    // With sxx = 4, syy = 1 and sxy = 0 the mean is 2.5 and the root 1.5, so the eigenvalues are 4
    // and 1 and the half axes about 4.90 and 2.45.
    const long double root = std::sqrt((sxx - syy) * (sxx - syy) / 4 + sxy * sxy);
    // For points on a straight line the smaller eigenvalue is 0, and rounding can push it slightly
    // below, where its square root would be NaN.
    const double l1 = double(mean + root), l2 = double(std::max(0.0L, mean - root));
    e.Cx = double(mx);
    e.Cy = double(my);
    e.A = std::sqrt(Chi2Of95 * l1);
    e.B = std::sqrt(Chi2Of95 * l2);
    // The arctangent gives twice the angle of the long axis. atan2 also copes with equal
    // variances: a positive sxy then gives 90 degrees, halved to 45.
    e.AngleDeg = double(0.5L * std::atan2(2 * sxy, sxx - syy)) * 180 / std::numbers::pi;
    return e;
}

void PaintReportPlot(QPainter &p, const QRectF &area, const TSporeReport &report)
{
    std::vector<TSideData> sides { SideData(report.Measure, report.MeasureFigures, true) };
    if (report.Compare)
        sides.push_back(SideData(*report.Compare, report.CompareFigures, false));

    // Paired with the restore at the end, so the caller gets its transform, clip, pen and font
    // back.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Lay out in a fixed 800 x 600 frame, fitted into the area with its proportions kept.
    const double scale = std::min(area.width() / ReportPlotWidth, area.height() / ReportPlotHeight);
    // The transforms act on a coordinate in reverse order: the frame's centre moves to the origin,
    // is scaled, then goes to the area's centre. An area of 1600 x 900 gets scale 1.5 and a frame
    // 1200 wide, with 200 free on either side.
    p.translate(area.center());
    p.scale(scale, scale);
    p.translate(-ReportPlotWidth / 2.0, -ReportPlotHeight / 2.0);
    p.fillRect(QRectF(0, 0, ReportPlotWidth, ReportPlotHeight), Qt::white);

    const QRectF plot(100, 30, ReportPlotWidth - 130, ReportPlotHeight - 30 - 90);

    // Data extents, with room for the crosses and ellipses.
    double x0 = std::numeric_limits<double>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
    for (const TSideData &s : sides) {
        for (const auto &[l, w] : s.Points) {
            x0 = std::min(x0, l);
            x1 = std::max(x1, l);
            y0 = std::min(y0, w);
            y1 = std::max(y1, w);
        }
        if (s.Points.size() >= 2)
            EllipseExtent(s.Ellipse, x0, x1, y0, y1);
    }
    // No points at all: the infinities are replaced by a unit range, so that empty axes can still
    // be drawn.
    if (!std::isfinite(x0)) {
        x0 = y0 = 0;
        x1 = y1 = 1;
    }
    auto padded = [](double &lo, double &hi) {
        const double span = hi - lo;
        // A range of zero width would divide by 0 in toX and toY, so it is widened by a tenth of
        // the value or by at least 0.5: a lone 8 becomes 7.2 to 8.8.
        const double pad = span > 0 ? span * 0.06 : std::max(0.5, std::fabs(lo) * 0.1);
        lo -= pad;
        hi += pad;
    };
    padded(x0, x1);
    padded(y0, y1);
    const double xStep = NiceStep(x1 - x0, 6), yStep = NiceStep(y1 - y0, 6);
    // Both ends move outwards to whole steps, so that ticks fall on the frame's edges. For 7.2 to
    // 8.8 the step is 0.5 and the axis runs from 7 to 9.
    x0 = std::floor(x0 / xStep) * xStep;
    x1 = std::ceil(x1 / xStep) * xStep;
    y0 = std::floor(y0 / yStep) * yStep;
    y1 = std::ceil(y1 / yStep) * yStep;
    auto toX = [&](double v) {
        return plot.left() + (v - x0) / (x1 - x0) * plot.width();
    };
    // Measured up from the bottom, because the painter's y grows downwards.
    auto toY = [&](double v) {
        return plot.bottom() - (v - y0) / (y1 - y0) * plot.height();
    };

    // Grid, frame, ticks and their labels.
    const QFont tickFont = PlotFont(17);
    p.setFont(tickFont);
    const auto decimalsOf = [](double step) {
        // Just enough decimals to tell the ticks apart: 0.5 needs 1 and 0.01 needs 2. The tiny
        // subtraction keeps a logarithm that comes out slightly above 2 from being rounded up to
        // 3.
        return step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9));
    };
    const auto label = [](double v, int decimals) {
        const QString pattern =
            decimals == 0 ? QStringLiteral("0") : QStringLiteral("0.") + QString(decimals, '0');
        return FormatFloat(pattern, v, DecimalSeparator(), QString());
    };
    const int xDecimals = decimalsOf(xStep), yDecimals = decimalsOf(yStep);
    const QPen gridPen(QColor(0xD8, 0xD8, 0xD8), 1.0);
    const QPen axisPen(Qt::black, 1.6);
    // v gathers rounding errors as it is added up; the tolerance keeps the last tick from being
    // lost to them.
    for (double v = x0; v <= x1 + xStep * 1e-6; v += xStep) {
        const double x = toX(v);
        p.setPen(gridPen);
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(axisPen);
        p.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 7));
        p.drawText(
            QRectF(x - 50, plot.bottom() + 9, 100, 24), Qt::AlignHCenter | Qt::AlignTop, label(v, xDecimals));
    }
    for (double v = y0; v <= y1 + yStep * 1e-6; v += yStep) {
        const double y = toY(v);
        p.setPen(gridPen);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        p.setPen(axisPen);
        p.drawLine(QPointF(plot.left() - 7, y), QPointF(plot.left(), y));
        p.drawText(QRectF(plot.left() - 110, y - 12, 100, 24),
            Qt::AlignRight | Qt::AlignVCenter,
            label(v, yDecimals));
    }
    p.setPen(axisPen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot);

    // Axis titles in the unit of the scale.
    const QString unit = report.Measure.Unit;
    p.setFont(PlotFont(20, true));
    p.drawText(QRectF(plot.left(), plot.bottom() + 40, plot.width(), 30),
        Qt::AlignHCenter | Qt::AlignTop,
        QStringLiteral("Length (%1)").arg(unit));
    p.save();
    // The origin moves to the title's centre before the turn, so its rectangle is laid out around
    // 0 with the plot's height as its width.
    p.translate(22, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2, -14, plot.height(), 30),
        Qt::AlignHCenter | Qt::AlignVCenter,
        QStringLiteral("Width (%1)").arg(unit));
    p.restore();

    // Points, then each collection's ellipse and mean ± SD cross above them.
    p.setClipRect(plot);
    for (const TSideData &s : sides)
        for (const auto &[l, w] : s.Points)
            DrawMarker(p, QPointF(toX(l), toY(w)), s, 5);
    for (const TSideData &s : sides) {
        // A single point has neither a spread nor an ellipse; its marker is all that is shown.
        if (s.Points.size() < 2)
            continue;
        // The ellipse in data units, mapped point by point, so that unequal axis scales stay right.
        QPainterPath path;
        const double t = s.Ellipse.AngleDeg * std::numbers::pi / 180;
        // The last of the 121 points repeats the first, which closes the outline.
        for (int i = 0; i <= 120; ++i) {
            const double u = 2 * std::numbers::pi * i / 120;
            const double ex = s.Ellipse.Cx + s.Ellipse.A * std::cos(u) * std::cos(t)
                - s.Ellipse.B * std::sin(u) * std::sin(t);
            const double ey = s.Ellipse.Cy + s.Ellipse.A * std::cos(u) * std::sin(t)
                + s.Ellipse.B * std::sin(u) * std::cos(t);
            if (i == 0)
                path.moveTo(toX(ex), toY(ey));
            else
                path.lineTo(toX(ex), toY(ey));
        }
        QPen ellipsePen(s.Color, 2.4, s.Square ? Qt::DashLine : Qt::SolidLine);
        p.setPen(ellipsePen);
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        QPen crossPen(s.Color, 3.0);
        // Qt's default cap would lengthen each arm by half the pen's width, beyond the SD it
        // stands for.
        crossPen.setCapStyle(Qt::FlatCap);
        p.setPen(crossPen);
        const QPointF c(toX(s.MeanL), toY(s.MeanW));
        p.drawLine(QPointF(toX(s.MeanL - s.SdL), c.y()), QPointF(toX(s.MeanL + s.SdL), c.y()));
        p.drawLine(QPointF(c.x(), toY(s.MeanW - s.SdW)), QPointF(c.x(), toY(s.MeanW + s.SdW)));
        for (const QPointF &end :
            { QPointF(toX(s.MeanL - s.SdL), c.y()), QPointF(toX(s.MeanL + s.SdL), c.y()) })
            p.drawLine(QPointF(end.x(), end.y() - 6), QPointF(end.x(), end.y() + 6));
        for (const QPointF &end :
            { QPointF(c.x(), toY(s.MeanW - s.SdW)), QPointF(c.x(), toY(s.MeanW + s.SdW)) })
            p.drawLine(QPointF(end.x() - 6, end.y()), QPointF(end.x() + 6, end.y()));
    }
    p.setClipping(false);

    // Legend in the upper left corner of the plot, on white.
    const QFont legendFont = PlotFont(17);
    p.setFont(legendFont);
    const QFontMetricsF fm(legendFont);
    QStringList texts;
    for (const TSideData &s : sides)
        texts << s.Label;
    const QString note =
        QStringLiteral("Cross: mean ") + QChar(0x00B1) + QStringLiteral(" SD; ellipse: 95 %");
    double textWidth = fm.horizontalAdvance(note);
    // A label starts 22 units further right than the note, to leave room for its marker, and is
    // measured with that allowance.
    for (const QString &t : texts)
        textWidth = std::max(textWidth, fm.horizontalAdvance(t) + 26);
    const double lineHeight = fm.height() + 4;
    // Holds one line for each collection and one for the note. The width stops at the plot's own,
    // and labels too long for it are shortened in the middle.
    const QRectF box(plot.left() + 10,
        plot.top() + 10,
        std::min(textWidth + 20, plot.width() - 20),
        lineHeight * (texts.size() + 1) + 10);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.0));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRect(box);
    for (int i = 0; i < int(sides.size()); ++i) {
        const double y = box.top() + 5 + lineHeight * i + lineHeight / 2;
        DrawMarker(p, QPointF(box.left() + 16, y), sides[std::size_t(i)], 5);
        // DrawMarker has left the collection's colour in the pen.
        p.setPen(Qt::black);
        p.drawText(QRectF(box.left() + 32, y - lineHeight / 2, box.width() - 36, lineHeight),
            Qt::AlignLeft | Qt::AlignVCenter,
            fm.elidedText(texts[i], Qt::ElideMiddle, box.width() - 40));
    }
    p.setPen(Qt::black);
    p.drawText(
        QRectF(box.left() + 10, box.top() + 5 + lineHeight * texts.size(), box.width() - 14, lineHeight),
        Qt::AlignLeft | Qt::AlignVCenter,
        note);
    p.restore();
}

QImage ReportPlotImage(const TSporeReport &report, QSize size)
{
    // An image without width or height cannot be painted on, so each side is at least 1.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    PaintReportPlot(p, QRectF(QPointF(0, 0), QSizeF(image.size())), report);
    // The painter has to release the image before it is handed out.
    p.end();
    return image;
}

QByteArray ReportPlotSvg(const TSporeReport &report)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    // Size and view box match the layout frame, so the plot is drawn at scale 1.
    svg.setSize(QSize(ReportPlotWidth, ReportPlotHeight));
    svg.setViewBox(QRect(0, 0, ReportPlotWidth, ReportPlotHeight));
    svg.setTitle(QStringLiteral("Length and width"));
    svg.setDescription(report.Compare
            ? report.Measure.Name() + QStringLiteral(" and ") + report.Compare->Name()
            : report.Measure.Name());
    QPainter p(&svg);
    PaintReportPlot(p, QRectF(0, 0, ReportPlotWidth, ReportPlotHeight), report);
    // The generator writes its document when the painting ends, so the bytes are complete only
    // after this.
    p.end();
    return bytes;
}

QByteArray ReportPlotPng(const TSporeReport &report, QSize size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ReportPlotImage(report, size).save(&buffer, "PNG");
    return bytes;
}

// Returns an empty string on success, otherwise the message for the user. The suffix svg in either
// case selects vectors; any other suffix, or none, gets PNG data.
QString SaveReportPlot(const TSporeReport &report, const QString &fileName)
{
    const bool svg = QFileInfo(fileName).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0;
    // PNG at twice the layout size, so that it prints sharply.
    const QByteArray bytes =
        svg ? ReportPlotSvg(report) : ReportPlotPng(report, QSize(2 * ReportPlotWidth, 2 * ReportPlotHeight));
    const QString reason = WriteFileSafely(fileName, bytes);
    return reason.isEmpty() ? QString() : CannotWriteMessage(fileName, reason);
}

} // namespace sporalyx
