/*
 * Reads two record stores into per-column statistics, turns those into the texts the page shows,
 * and draws the length-width scatter of either or both collections into a two-layer picture. The
 * statistics array is the shared state: the update methods fill it, while field texts, match
 * percentages and axis limits are read from it, so an update must come before any of these. A plot
 * call refreshes the statistics, fills the graph's series from the stores, sets the limits, draws,
 * and then recomputes the match. The spore report takes a separate path and reads the stores
 * directly. The stores are held as plain pointers that are not deleted here, so they must stay
 * alive while they are set.
 */
#include "stats/stats_view.h"

#include "settings/number_format.h"

#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace sporalyx
{

namespace
{

// Colours keep red in the lowest byte and blue in the third, so 0x00FFFF00 is full blue and green
// without red.
constexpr TColor Aqua = 0x00FFFF00;
constexpr TColor White = 0x00FFFFFF;
constexpr TColor Red = 0x000000FF;
constexpr TColor Blue = 0x00FF0000;

// Packs the channels in that same order: Rgb(0xFF, 0xE0, 0xE0) gives 0x00E0E0FF, a pale red.
// Nothing masks the arguments, so each must be within 0..255 or it spills into the next channel.
constexpr TColor Rgb(unsigned r, unsigned g, unsigned b)
{
    return TColor(r | (g << 8) | (b << 16));
}

// Indexed by TStatsColumn and also used as the column names looked up in the stores, so the order
// must follow the enum.
const char *const ColumnNames[StatsColumnCount] = { "L", "W", "D", "Q" };

QString ColumnFormat(TStatsColumn column)
{
    return column == scQ ? QStringLiteral("#0.00") : QStringLiteral("##0.0");
}

long double RowValue(const TStats &s, TStatsRow row)
{
    switch (row) {
    case srMin:
        return s.MinVal;
    case srAvg:
        return s.Average;
    case srMax:
        return s.MaxVal;
    case srLwrQrt:
        return s.LwrQrt;
    case srMedian:
        return s.Median;
    case srUprQrt:
        return s.UprQrt;
    case srSamples:
        return s.Samples;
    case srMode:
        return s.Mode;
    case srStdDev:
        return s.StdDev;
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can still
    // warn when a new row is not handled.
    return 0;
}

// A cell as one field of a comma-separated line: quoted, so that a decimal comma stays in its field.
QString QuotedCell(const QString &cell)
{
    // Quotes inside the cell are doubled and the whole is wrapped in quotes: 9,5 becomes "9,5" and
    // is not split at its comma.
    QString text = cell;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

// The gaps are compared unrounded and strictly. With minimum 8.1, quartiles 9.2 and 10.5, maximum
// 12.0 and a threshold of 0.1 the text is "(8.1)9.2-10.5(12.0)"; quartiles of 9.26 and 9.34 differ
// by only 0.08, so the upper one is dropped. The lower quartile is written in every case, so an
// all-zero record gives a single formatted zero.
QString ColumnSummary(const TStats &s, const QString &format, long double threshold)
{
    QString text;
    if (s.LwrQrt - s.MinVal > threshold)
        text += QLatin1Char('(') + FormatFloat(format, s.MinVal) + QLatin1Char(')');
    text += FormatFloat(format, s.LwrQrt);
    if (s.UprQrt - s.LwrQrt > threshold)
        text += QLatin1Char('-') + FormatFloat(format, s.UprQrt);
    if (s.MaxVal - s.UprQrt > threshold)
        text += QLatin1Char('(') + FormatFloat(format, s.MaxVal) + QLatin1Char(')');
    return text;
}

// Each threshold is one unit of the last decimal its format shows, which hides parts that would
// hardly differ in print.
QString StatsSummary(const TStats &l, const TStats &w, const TStats &q)
{
    const QString length = QStringLiteral("#0.0"), ratio = QStringLiteral("#0.00");
    return ColumnSummary(l, length, 0.1L) + QStringLiteral(" x ") + ColumnSummary(w, length, 0.1L)
        + QStringLiteral(", Q=") + ColumnSummary(q, ratio, 0.01L);
}

// For quartiles 9.2 and 10.5 the accepted range is 8.74 to 11.025, both ends included. With 8 of
// 20 values inside, k / n is 0.4 and the result 80; from 10 of 20 on it stays at 100.
long double CorrelationPercent(const TStats &measure, const TStats &compare)
{
    const int n = compare.Samples;
    if (n <= 0)
        return 0;
    const long double lo = 0.95L * measure.LwrQrt, hi = 1.05L * measure.UprQrt;
    int k = 0;
    // Samples may exceed the size of the Values array, so the bound keeps the index inside it.
    for (int i = 0; i < std::min(n, TStats::MaxValues); ++i) {
        const long double v = compare.Values[std::size_t(i)];
        if (lo <= v && v <= hi)
            ++k;
    }
    return 200 * std::min(static_cast<long double>(k) / n, 0.5L);
}

TSporeReport TStatsView::Report(TOuterValues outer)
{
    // Stands in for a store that is nullptr, so both sides go through the same reading code.
    TCSVDatabase empty;
    const TSporeCollection measure = CollectionFromStore(FMeasure ? *FMeasure : empty, FCamFile);
    std::optional<TSporeCollection> compare;
    if (FCompare || !FCompFile.isEmpty()) {
        TSporeCollection c = CollectionFromStore(FCompare ? *FCompare : empty, FCompFile);
        // A named comparison file takes part even with no usable rows; a store without a file name
        // needs at least one measurement.
        if (c.N() > 0 || !FCompFile.isEmpty())
            compare = std::move(c);
    }
    return MakeSporeReport(measure, compare, outer);
}

// Builds the picture first, because the graph is then given pointers to its layers: layer 0 for
// the background, layer 1 for the points. FCtStats is declared before FGraph and so is destroyed
// after it, which keeps those layers alive for the graph's whole life; keep that order of members.
TStatsView::TStatsView()
{
    FCtStats.SetSize(PlotWidth, PlotHeight);
    FCtStats.SetLayerCount(2);
    TVazudBitmap &back = *FCtStats.Layers(0);
    QFont font(QStringLiteral("Courier New"), 8);
    font.setStyleHint(QFont::Monospace);
    back.SetFont(font);

    TVazudGraph &g = FGraph;
    g.SetVisible(false); // one drawing at the end of the set-up
    g.SetBackground(&back);
    g.SetPlotLayer(FCtStats.Layers(1));
    g.SetLeft(0);
    g.SetBottom(0);
    g.SetWidth(PlotWidth);
    g.SetHeight(PlotHeight);
    g.SetBorderColor(White);
    g.SetBackColor(White);
    g.SetOriginColor(Aqua);
    g.SetExtentColor(Aqua);
    g.SetGridColor(Rgb(0xC0, 0xFF, 0xFF));
    g.SetZeroColor(0);
    g.SetPlotZero(false);
    g.SetMargin(QMargins(60, 20, 5, 60));
    g.SetTransparent(false);
    g.SetXScaleFormat({ 0, 0, 0, QStringLiteral("##0.0#") });
    g.SetYScaleFormat({ 0, 0, 0, QStringLiteral("##0.0#") });
    g.SetCurveTension(0);
    g.SetCurveType(rg_Linear);
    g.SetThroughOrigin(false);
    g.SetSeriesCount(2);
    TRegress &measure = *g.Series(0);
    // Axis labels come from the series when points are plotted, also before the first plot.
    for (int i = 0; i < 2; ++i) {
        g.Series(i)->SetXLabel(QStringLiteral("Length"));
        g.Series(i)->SetYLabel(QStringLiteral("Width"));
    }
    measure.SetRegType(rg_Linear);
    measure.SetThroughOrigin(false);
    measure.SetLineColor(Rgb(0xFF, 0xE0, 0xE0));
    measure.SetPointColor(Red);
    TRegress &compare = *g.Series(1);
    compare.SetRegType(rg_Linear);
    compare.SetThroughOrigin(false);
    compare.SetLineColor(Rgb(0xE0, 0xE0, 0xFF));
    compare.SetPointColor(Blue);
    // Series(1) above left the second series current, so the first is selected again.
    g.SetSeriesNumber(0);
    g.SetXAxisLabel({ 0, 0, 0, QStringLiteral("Length") });
    g.SetYAxisLabel({ 0, 0, 0, QStringLiteral("Width") });
    g.ShowLine = g.ShowPoints = g.ShowEllipse = true;
    // The limits are given by hand from here on; SetPlotExtents later writes only the four values
    // and relies on these flags staying set. The range 0 to 1 gives the empty graph a usable scale
    // before any data arrives.
    g.UseMinXValue = g.UseMaxXValue = g.UseMinYValue = g.UseMaxYValue = true;
    g.MinXValue = g.MinYValue = 0;
    g.MaxXValue = g.MaxYValue = 1;
    g.GetExtents();
    g.SetTitle({ 0, 0, 0, QStringLiteral("Width and Length") });
    g.SetVisible(true);
    FCtStats.Compose();
}

// Only the pointers change. Figures, text bar and plot keep showing the former stores until the
// next update or plot call.
void TStatsView::SetStores(TCSVDatabase *measure, TCSVDatabase *compare)
{
    FMeasure = measure;
    FCompare = compare;
}

void TStatsView::SetCollectionNames(const QString &measure, const QString &compare)
{
    // The side goes first, so that one specimen open in both tables still gives two distinct entries.
    const auto entry = [](const QString &side, const QString &name) {
        return name.isEmpty() ? side : side + QStringLiteral(": ") + name;
    };
    FMeasureName = entry(QStringLiteral("Measurements"), measure);
    FCompareName = entry(QStringLiteral("Comparison"), compare);
}

void TStatsView::SetFileNames(const QString &camFile, const QString &compFile)
{
    FCamFile = camFile;
    FCompFile = compFile;
}

// A missing store gives all-zero records, and the text bar is rewritten even then.
void TStatsView::UpdateMeasureStats()
{
    for (int c = 0; c < StatsColumnCount; ++c)
        FStats[ssMeasure][std::size_t(c)] =
            FMeasure ? FMeasure->GetStatistics(QString::fromLatin1(ColumnNames[c]), true) : TStats {};
    SetTextBar(ssMeasure);
}

void TStatsView::UpdateCompareStats()
{
    for (int c = 0; c < StatsColumnCount; ++c)
        FStats[ssCompare][std::size_t(c)] =
            FCompare ? FCompare->GetStatistics(QString::fromLatin1(ColumnNames[c]), true) : TStats {};
    // An empty comparison leaves the measurements' figures in the text bar.
    if (FStats[ssCompare][scL].Samples > 0 || FStats[ssCompare][scW].Samples > 0)
        SetTextBar(ssCompare);
}

// Also puts the caption back to "Median", which ends the read-out of an earlier click.
void TStatsView::SetTextBar(TStatsSide side)
{
    const auto &s = FStats[side];
    FX = FieldText(side, srMedian, scL);
    FY = FieldText(side, srMedian, scW);
    FQ = FieldText(side, srMedian, scQ);
    FCaption = QStringLiteral("Median");
    FSummary = StatsSummary(s[scL], s[scW], s[scQ]);
}

// Both sides are refreshed first, since each percentage sets one against the other. The comparison
// comes second, so its medians and summary end up in the text bar when it has any L or W values;
// otherwise those of the measurements stay.
void TStatsView::UpdateCorrelation()
{
    UpdateMeasureStats();
    UpdateCompareStats();
    for (int c = 0; c < StatsColumnCount; ++c)
        FCorrelation[std::size_t(c)] =
            CorrelationPercent(FStats[ssMeasure][std::size_t(c)], FStats[ssCompare][std::size_t(c)]);
    // Multiplies the three percentages as fractions and scales back to per cent: 80, 100 and 80
    // give 640000 / 10000 = 64. Depth is left out, and a single column at 0 makes the whole 0.
    const long double overall = FCorrelation[scL] * FCorrelation[scW] * FCorrelation[scQ] / 10000;
    FCompareCorrelation = QString::number(qint64(std::nearbyint(overall))) + QLatin1Char('%');
}

QString TStatsView::FieldText(TStatsSide side, TStatsRow row, TStatsColumn column) const
{
    const long double v = RowValue(FStats[side][std::size_t(column)], row);
    return FormatFloat(row == srSamples ? QStringLiteral("#0") : ColumnFormat(column), v);
}

QString TStatsView::CorrelationText(TStatsColumn column) const
{
    return FormatFloat(QStringLiteral("#0"), FCorrelation[std::size_t(column)]);
}

// Quartile rows reuse the Min, Avg and Max names and differ only in the number: the measurements'
// minimum length is "reMinLength3", the comparison's upper quartile of Q is "reMaxQ6". The
// remainder by 3 and the test against srLwrQrt depend on the order of TStatsRow, so moving its
// rows changes the names.
QString TStatsView::FieldName(TStatsSide side, TStatsRow row, TStatsColumn column)
{
    static const char *const Long[StatsColumnCount] = { "Length", "Width", "Depth", "Q" };
    static const char *const Short[StatsColumnCount] = { "L", "W", "D", "Q" };
    const bool m = side == ssMeasure;
    QString prefix;
    QString number;
    switch (row) {
    case srMin:
    case srAvg:
    case srMax:
    case srLwrQrt:
    case srMedian:
    case srUprQrt: {
        const int kind = int(row) % 3; // Min, Avg, Max
        prefix = QStringLiteral("re") + QString::fromLatin1(kind == 0 ? "Min" : kind == 1 ? "Avg" : "Max");
        const bool quartileRow = row >= srLwrQrt;
        number = QString::number(m ? (quartileRow ? 4 : 3) : (quartileRow ? 6 : 5));
        // The comparison's minimum length field is spelt with a small l.
        if (!m && row == srMin && column == scL)
            return QStringLiteral("reMinlength5");
        return prefix + QString::fromLatin1(Long[column]) + number;
    }
    case srSamples:
        prefix = QStringLiteral("reN");
        break;
    case srMode:
        prefix = QStringLiteral("reMod");
        break;
    case srStdDev:
        prefix = QStringLiteral("reSd");
        break;
    }
    return prefix + QString::fromLatin1(Short[column]) + (m ? QStringLiteral("1") : QStringLiteral("2"));
}

QString TStatsView::CorrelationFieldName(TStatsColumn column)
{
    static const char *const Names[StatsColumnCount] = { "reCorrL", "reCorrW", "reCorrD", "reCorrQ" };
    return QString::fromLatin1(Names[column]);
}

// Passes each record as one quoted "L","W" line. A missing store, or one lacking either column,
// passes an empty list. Fetching the series also makes it the current one, so the series filled
// last is the one the plot is drawn with.
void TStatsView::FillSeries(int index, TStatsSide side)
{
    QStringList lines;
    if (TCSVDatabase *store = Store(side)) {
        const int l = store->FieldIndex(QStringLiteral("L")), w = store->FieldIndex(QStringLiteral("W"));
        if (l >= 0 && w >= 0)
            for (int r = 0; r < store->RecordCount(); ++r)
                lines << QuotedCell(store->GetFieldValue(r, l)) + QLatin1Char(',')
                        + QuotedCell(store->GetFieldValue(r, w));
    }
    TRegress &s = *FGraph.Series(index);
    s.SetValues(lines);
    s.SetXLabel(QStringLiteral("Length"));
    s.SetYLabel(QStringLiteral("Width"));
}

// Takes the extremes from FStats, so the chosen sides must be updated beforehand, and at least one
// side must be chosen or the starting values would remain. Limits go to whole numbers with one
// unit to spare: lengths from 8.1 to 12.0 give an axis from 7 to 13. The lower limit stops at 0,
// so a lone side without values gives 0 to 1.
void TStatsView::SetPlotExtents(bool measure, bool compare)
{
    long double minL = 1.7e308L, maxL = -1.7e308L, minW = 1.7e308L, maxW = -1.7e308L;
    for (TStatsSide side : { ssMeasure, ssCompare }) {
        if ((side == ssMeasure && !measure) || (side == ssCompare && !compare))
            continue;
        minL = std::min(minL, FStats[side][scL].MinVal);
        maxL = std::max(maxL, FStats[side][scL].MaxVal);
        minW = std::min(minW, FStats[side][scW].MinVal);
        maxW = std::max(maxW, FStats[side][scW].MaxVal);
    }
    FGraph.MinYValue = std::max(0.0L, std::floor(minW) - 1);
    FGraph.MaxYValue = std::ceil(maxW) + 1;
    FGraph.MinXValue = std::max(0.0L, std::floor(minL) - 1);
    FGraph.MaxXValue = std::ceil(maxL) + 1;
}

// The disk is asked on each call, so a file that has since been moved or deleted loses its
// bracketed name at the next plot.
QString TStatsView::SideTitle(TStatsSide side) const
{
    const QString file = side == ssMeasure ? FCamFile : FCompFile;
    QString title = side == ssMeasure ? QStringLiteral("Measurements") : QStringLiteral("Comparison");
    const QFileInfo info(file);
    if (!file.isEmpty() && info.isFile())
        title += QStringLiteral(" [") + info.fileName() + QLatin1Char(']');
    return title;
}

void TStatsView::SetPlotSize(int W, int H)
{
    // Clamped before the comparison, so repeated requests below the minimum do not redraw each
    // time.
    W = std::max(W, MinPlotWidth);
    H = std::max(H, MinPlotHeight);
    if (W == FCtStats.Width() && H == FCtStats.Height())
        return;
    FCtStats.SetSize(W, H);
    FGraph.SetWidth(W);
    FGraph.SetHeight(H);
    // The series and limits are still in the graph, so nothing is read from the stores again.
    // Before the first plot both flags are false and no legend entry is made.
    FinishPlot(FLastTitle, FLastMeasure, FLastCompare);
}

// Remembers its arguments for SetPlotSize, which passes FLastTitle back in by reference; the
// assignment to itself is harmless for a QString.
void TStatsView::FinishPlot(const QString &title, bool measure, bool compare)
{
    FLastTitle = title;
    FLastMeasure = measure;
    FLastCompare = compare;
    FGraph.PlotPoints();
    FGraph.SetTitle({ 0, 0, 0, title });
    std::vector<TGraphLegendItem> legend;
    // Series() makes the series it returns the current one: keep the one the plot was drawn with.
    const int current = FGraph.SeriesNumber();
    TRegress &m = *FGraph.Series(0);
    TRegress &c = *FGraph.Series(1);
    FGraph.SetSeriesNumber(current);
    // The legend shows each collection in the colour its markers have.
    auto shown = [current](int index, const TRegress &s) {
        // Setting the top bit of each channel makes a paler shade for the series that is not
        // current: red 0x0000FF becomes 0x8080FF.
        return index == current ? s.PointColor() : (s.PointColor() | 0x808080u);
    };
    if (measure && m.PointCount() > 0)
        legend.push_back({ FMeasureName, shown(0, m) });
    if (compare && c.PointCount() > 0)
        legend.push_back({ FCompareName, shown(1, c) });
    FGraph.DrawLegend(legend);
    FCtStats.Compose();
    FGraph.Paint();
}

void TStatsView::PlotMeasurements()
{
    UpdateMeasureStats();
    // Cleared before the other series is filled, so that series 0 is left current and its points
    // keep their full colour.
    FGraph.Series(1)->Clear();
    FillSeries(0, ssMeasure);
    SetPlotExtents(true, false);
    FinishPlot(SideTitle(ssMeasure), true, false);
    UpdateCorrelation();
}

void TStatsView::PlotComparison()
{
    UpdateCompareStats();
    // The mirror case: series 1 is filled last and becomes the current one.
    FGraph.Series(0)->Clear();
    FillSeries(1, ssCompare);
    SetPlotExtents(false, true);
    FinishPlot(SideTitle(ssCompare), false, true);
    UpdateCorrelation();
}

void TStatsView::PlotBoth()
{
    UpdateMeasureStats();
    FGraph.Series(0)->Clear();
    FGraph.Series(1)->Clear();
    // The measurements go in first and the comparison last, so the comparison is current and the
    // legend shows the measurements in the paler red.
    FillSeries(0, ssMeasure);
    UpdateCompareStats();
    FillSeries(1, ssCompare);
    SetPlotExtents(true, true);
    FinishPlot(SideTitle(ssMeasure) + QStringLiteral(" + ") + SideTitle(ssCompare), true, true);
    FSummary.clear();
    UpdateCorrelation();
}

// Leaves the summary and the statistics alone; the caption stays "Clicked" until the text bar is
// next filled from the statistics.
void TStatsView::Click(QPoint P)
{
    FCaption = QStringLiteral("Clicked");
    const QRect r = FGraph.BackgroundRect();
    if (!r.contains(P)) {
        FX.clear();
        FY.clear();
        FQ.clear();
        return;
    }
    const TDoublePoint v = FGraph.PointToFloat(P);
    FX = FormatFloat(QStringLiteral("#0.0"), v.X);
    FY = FormatFloat(QStringLiteral("#0.0"), v.Y);
    // The ratio uses the unrounded coordinates, so it can differ slightly from dividing the two
    // texts shown. At a width of 0 or below it is left blank, which avoids a division by zero.
    FQ = v.Y > 0 ? FormatFloat(QStringLiteral("0.00"), v.X / v.Y) : QString();
}

QImage TStatsView::PlotImage()
{
    // Composes again first, so the copy includes whatever was drawn on the layers since the last
    // time.
    FCtStats.Compose();
    return FCtStats.Bitmap().ToImage();
}

} // namespace sporalyx
