// The spore report's length-width plot, drawn to be read on paper: axis titles in the scale's unit
// ("Length (µm)"), markers of a size that prints, each collection's mean ± SD cross and 95 % ellipse,
// and a legend naming the files. Painted through QPainter on any device (a picture, an SVG generator, a
// printer's page), so every output shows the same drawing. The Statistics page's own plot is separate.
#pragma once

#include "stats/spore_report.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace sporalyx
{

// The size the plot is laid out for; other sizes scale the whole drawing, text included.
constexpr int ReportPlotWidth = 800;
constexpr int ReportPlotHeight = 600;

// The 95 % ellipse of a bivariate normal collection from its means, sample SDs and covariance: centre,
// half-axes (A the longer) and the angle of A from the x axis in degrees. Half-axes are
// sqrt(-2 ln 0.05 × eigenvalue) of the covariance matrix. All zero with fewer than 2 points.
struct TConfidenceEllipse {
    double Cx = 0, Cy = 0, A = 0, B = 0, AngleDeg = 0;
};
TConfidenceEllipse ConfidenceEllipse95(const std::vector<long double> &x, const std::vector<long double> &y);

// Draws the plot of the report into Area (device coordinates). The decimal separator is the locale's.
void PaintReportPlot(QPainter &painter, const QRectF &area, const TSporeReport &report);
// The plot as a picture of Size pixels on white.
QImage ReportPlotImage(const TSporeReport &report, QSize size = QSize(ReportPlotWidth, ReportPlotHeight));
// The plot as SVG (the whole document) and as PNG bytes.
QByteArray ReportPlotSvg(const TSporeReport &report);
QByteArray ReportPlotPng(const TSporeReport &report, QSize size = QSize(ReportPlotWidth, ReportPlotHeight));
// Writes the plot as SVG or PNG by the file's extension (".svg", anything else PNG) through the safe
// write; empty on success, else the message naming the file.
QString SaveReportPlot(const TSporeReport &report, const QString &fileName);

} // namespace sporalyx
