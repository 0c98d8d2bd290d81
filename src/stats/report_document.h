// The printed spore report: a page with the heading, the description lines, the table of figures, the
// tests and the length-width plot (drawn as vectors), on any paged device (a printer, a PDF writer).
#pragma once

#include "stats/spore_report.h"

#include <QByteArray>

class QPagedPaintDevice;

namespace sporalyx
{

// "Spore report" followed by ReportHtml (without the plot, which is painted apart).
QString ReportPageHtml(const TSporeReport &report, QChar decimal = DecimalSeparator());

// Paints the report onto the device's pages: the text and tables from the top, the plot below them
// across the page's width (smaller when less room is left, down to half its size), or at the top of a
// second page. False when the device cannot be painted on (a printer that did not start).
bool PaintReportPages(QPagedPaintDevice &device, const TSporeReport &report);

// The report as a PDF document: A4 portrait, 15 mm margins, 300 dpi.
QByteArray ReportPdf(const TSporeReport &report);

} // namespace sporalyx
