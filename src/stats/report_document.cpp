#include "stats/report_document.h"

#include "stats/report_plot.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>

#include <algorithm>

namespace sporalyx
{

QString ReportPageHtml(const TSporeReport &report, QChar decimal)
{
    return QStringLiteral("<h2>Spore report</h2>\n") + ReportHtml(report, decimal);
}

bool PaintReportPages(QPagedPaintDevice &device, const TSporeReport &report)
{
    QPainter p;
    if (!p.begin(&device))
        return false;
    // The text is laid out at 96 units an inch and scaled to the device, so that its size on paper does
    // not depend on the device's resolution.
    const double scale = device.logicalDpiX() / 96.0;
    const double pageWidth = device.width() / scale, pageHeight = device.height() / scale;
    QTextDocument doc;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(9);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0);
    doc.setHtml(ReportPageHtml(report));
    doc.setTextWidth(pageWidth);
    p.scale(scale, scale);
    doc.drawContents(&p, QRectF(0, 0, pageWidth, pageHeight));
    const double textHeight = doc.size().height();

    // The plot across the page in its own proportions; when less room is left below the text it is drawn
    // smaller in what is left, and only below half its size does it go to a page of its own.
    const double plotHeight = pageWidth * ReportPlotHeight / ReportPlotWidth;
    double top = textHeight + 12;
    if (pageHeight - top < plotHeight / 2) {
        device.newPage();
        top = 0;
    }
    PaintReportPlot(p, QRectF(0, top, pageWidth, std::min(plotHeight, pageHeight - top)), report);
    return p.end();
}

QByteArray ReportPdf(const TSporeReport &report)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter pdf(&buffer);
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    pdf.setTitle(QStringLiteral("Spore report"));
    pdf.setCreator(QStringLiteral("Sporalyx"));
    if (!PaintReportPages(pdf, report))
        return {};
    buffer.close();
    return bytes;
}

} // namespace sporalyx
