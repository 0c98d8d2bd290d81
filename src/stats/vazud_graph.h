// TVazudGraph: an x-y chart drawn into two pictures of a layered control: frame, grid, scale labels, title
// and axis labels into the background picture, and the series (curves, fitted lines, ellipses, point
// markers) into the plot picture, whose undrawn pixels keep their transparent colour. All drawing goes
// through the pictures' own canvas, so that the screen, the clipboard and a saved picture are the same.
#pragma once

#include "imaging/vazud_bitmap.h"
#include "stats/regress.h"

#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace sporalyx
{

// A text with its pixel offsets and angle in degrees.
struct TGraphText {
    int X = 0;
    int Y = 0;
    double Angle = 0;
    QString Text;
};

// One line of the legend: a marker in Color and the text beside it.
struct TGraphLegendItem {
    QString Text;
    TColor Color = 0;
};

// Tick spacing of an axis: with |max - min| = m x 10^e (1 <= m < 10), 10^e for m >= 5, 0.5 x 10^e for
// m >= 2, 0.2 x 10^e for m >= 1.1, else 0.1 x 10^e. 0 (no grid) when both ends are 0, the span is
// negligible against them (below 1e-7 of the larger magnitude), or either end is not finite.
long double TickSpacing(long double minValue, long double maxValue);

// The text of a scale label: the value in the axis format, or the short form when that needs 9 or more
// characters.
QString ScaleLabelText(const QString &format, long double value);

class TVazudGraph
{
public:
    TVazudGraph();

    // ---- Pictures -----------------------------------------------------------------------------------
    TVazudBitmap *Background() const { return FBackground; }
    void SetBackground(TVazudBitmap *Value);
    TVazudBitmap *PlotLayer() const { return FPlotLayer; }
    void SetPlotLayer(TVazudBitmap *Value) { FPlotLayer = Value; }
    // Asks the control that shows the pictures to compose and repaint them.
    std::function<void()> OnPaint;
    void Paint();

    // ---- Frame and colours (each setter redraws the chart) ------------------------------------------
    int Left() const { return FLeft; }
    void SetLeft(int Value);
    int Bottom() const { return FBottom; }
    void SetBottom(int Value);
    int Width() const { return FWidth; }
    void SetWidth(int Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    // Distances of the plot area from the frame, as left, top, right and bottom.
    QMargins Margin() const { return FMargin; }
    void SetMargin(const QMargins &Value);
    TColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(TColor Value);
    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor Value);
    TColor OriginColor() const { return FAxisColor; }
    void SetOriginColor(TColor Value);
    TColor ExtentColor() const { return FGridMajorColor; }
    void SetExtentColor(TColor Value);
    TColor GridColor() const { return FGridMinorColor; }
    void SetGridColor(TColor Value);
    TColor ZeroColor() const { return FZeroColor; }
    void SetZeroColor(TColor Value);
    bool PlotZero() const { return FPlotZero; }
    void SetPlotZero(bool Value);
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }

    const TGraphText &Title() const { return FTitle; }
    void SetTitle(const TGraphText &Value);
    const TGraphText &XAxisLabel() const { return FXAxisLabel; }
    void SetXAxisLabel(const TGraphText &Value);
    const TGraphText &YAxisLabel() const { return FYAxisLabel; }
    void SetYAxisLabel(const TGraphText &Value);
    const TGraphText &XScaleFormat() const { return FXScaleFormat; }
    void SetXScaleFormat(const TGraphText &Value);
    const TGraphText &YScaleFormat() const { return FYScaleFormat; }
    void SetYScaleFormat(const TGraphText &Value);

    // ---- Extents ------------------------------------------------------------------------------------
    long double MinXValue = 0, MaxXValue = 0, MinYValue = 0, MaxYValue = 0;
    bool UseMinXValue = false, UseMaxXValue = false, UseMinYValue = false, UseMaxYValue = false;
    long double FixedMinXValue = 0, FixedMaxXValue = 0, FixedMinYValue = 0, FixedMaxYValue = 0;
    bool UseFixedMinXValue = false, UseFixedMaxXValue = false, UseFixedMinYValue = false,
         UseFixedMaxYValue = false;
    void SetFixedValues();
    void UseFixedValues();

    TDoublePoint OriginValue() const { return FOriginValue; }
    void SetOriginValue(TDoublePoint Value);
    TDoublePoint MajorValue() const { return FMajorValue; }
    void SetMajorValue(TDoublePoint Value);
    TDoublePoint Range() const { return FRange; }
    TDoublePoint Scaling() const { return FScaling; }
    QPoint NumPixels() const { return FNumPixels; }
    // The plot area in pixels; left, top, right and bottom all lie on it (edges included).
    QRect BackgroundRect() const { return FBackgroundRect; }

    // ---- Series -------------------------------------------------------------------------------------
    int SeriesCount() const { return int(FSeries.size()); }
    // Below 1 counts as 1.
    void SetSeriesCount(int Value);
    // The series at Idx, which becomes the current one; nullptr when Idx is out of range.
    TRegress *Series(int Idx);
    TRegress *CurrentSeries();
    int SeriesNumber() const { return FSeriesNumber; }
    void SetSeriesNumber(int Value) { FSeriesNumber = Value; }
    TRegType CurveType() const { return FRegType; }
    void SetCurveType(TRegType Value);
    int CurveTension() const { return FCurveTension; }
    void SetCurveTension(int Value);
    bool ThroughOrigin() const { return FThroughOrigin; }
    void SetThroughOrigin(bool Value);
    bool ShowLine = true;
    bool ShowPoints = true;
    bool ShowEllipse = false;
    // The axis labels become the current series' labels.
    void RefreshLabels();

    // ---- Coordinates and drawing --------------------------------------------------------------------
    QPoint FloatToPoint(TDoublePoint Value) const;
    TDoublePoint PointToFloat(QPoint Point) const;
    bool GetExtents();
    void DrawGraph();
    void PlotPoints();
    void DrawLine(TDoublePoint Start, TDoublePoint Finish, TColor Color);
    void RotatedEllipse(TDoublePoint Center,
        long double WD,
        long double HT,
        long double Angle,
        TColor PenColor,
        TColor BrushColor,
        bool Filled);
    // A boxed legend in the plot area's top-left corner, on the plot picture.
    void DrawLegend(const std::vector<TGraphLegendItem> &Items);
    // The items DrawLegend drew last (none when it drew nothing).
    const std::vector<TGraphLegendItem> &LastLegend() const { return FLastLegend; }
    void PlotFromList(const QStringList &) { }

    // The markers PlotPoints drew last, for tests: centre pixel and half-size.
    struct TMarker {
        QPoint Center;
        int HalfSize = 0;
    };
    const std::vector<TMarker> &LastMarkers() const { return FLastMarkers; }
    // The scale labels DrawGraph drew last: text, the pixels its cell covers and its axis.
    struct TLabel {
        QString Text;
        QRect Cell;
        bool XAxis = false;
    };
    const std::vector<TLabel> &LastLabels() const { return FLastLabels; }

private:
    void Changed();
    void DrawScaleLabel(bool xAxis, long double value, int pixel);
    using TPointCounts = std::map<std::pair<long double, long double>, int>;
    void PlotSeries(TRegress &series, bool current, TPointCounts &counts);

    TColor FAxisColor = 0x00000000;
    TColor FBackColor = 0x00FFFFFF;
    TVazudBitmap *FBackground = nullptr;
    QRect FBackgroundRect;
    TColor FBorderColor = 0x00000000;
    int FBottom = 10;
    int FCurveTension = 6;
    int FSeriesNumber = 0;
    TColor FGridMajorColor = 0x00FFFF00;
    TColor FGridMinorColor = 0x00FFFFC0;
    int FHeight = 200;
    int FLeft = 10;
    QMargins FMargin { 50, 25, 25, 50 };
    TDoublePoint FRange;
    QPoint FNumPixels;
    TVazudBitmap *FPlotLayer = nullptr;
    bool FPlotZero = false;
    TRegressArray FSeries;
    TRegType FRegType = rg_None;
    TGraphText FTitle;
    bool FTransparent = false;
    bool FVisible = true;
    int FWidth = 200;
    TGraphText FXAxisLabel { 0, 0, 0, QStringLiteral("X") };
    TDoublePoint FMajorValue;
    TDoublePoint FOriginValue;
    TGraphText FXScaleFormat { 0, 0, 0, QStringLiteral("0.00") };
    TDoublePoint FScaling;
    bool FThroughOrigin = false;
    TGraphText FYAxisLabel { 0, 0, 0, QStringLiteral("f(X)") };
    TGraphText FYScaleFormat { 0, 0, 0, QStringLiteral("0.00") };
    TColor FZeroColor = 0x00000000;
    std::vector<TMarker> FLastMarkers;
    std::vector<TLabel> FLastLabels;
    std::vector<TGraphLegendItem> FLastLegend;
};

} // namespace sporalyx
