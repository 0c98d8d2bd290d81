// One data series of the plotter: (x, y) points kept in x order, read from and written to comma-separated
// lines, with extents, descriptive statistics of each axis, a fitted curve of a chosen regression type and a
// ten-level undo journal of its text.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <stdexcept>
#include <vector>

namespace sporalyx
{

enum TRegType : int {
    rg_None,
    rg_Linear,
    rg_passingBablok,
    rg_quadratic,
    rg_Spline,
    rg_dwls,
    rg_RunningAverage,
    rg_runningAverageProper
};

enum et_interceptResult { ir_None, ir_found, ir_invalid };

// Raised by DoRegression with "Invalid Running Average limit" or "Unknown regression type".
class ERegressError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One point: serial number (1 for the first point added), x, y and the fitted value at x.
struct TGPoint {
    int I = 0;
    long double xv = 0;
    long double yv = 0;
    long double rv = 0;
};

struct TDoubleString {
    QString SX;
    QString SY;
};

struct TDoublePoint {
    long double X = 0;
    long double Y = 0;
};
using TDoublePointArray = std::vector<TDoublePoint>;

// Point storage with the cursors of a linked walk; indices replace pointers (-1 = none).
class TGPointStream
{
public:
    int RecordCount() const { return int(FPoints.size()); }
    void Add(const TGPoint &Value);
    // Record IX (0-based); the storage grows with zeroed records when IX lies beyond it.
    TGPoint &GetGPoint(int IX);
    void SetGPoint(int IX, const TGPoint &GD);
    // Bisection by xv (ascending): the index of a record equal to X by SameFloat, else of the last record
    // below X (0 when X lies below all); the record count when X lies above all (Curr none); -1 when empty.
    int Find(long double X);
    void Clear();
    int Prev() const { return FPrev; }
    int Curr() const { return FCurr; }
    int Next() const { return FCurr >= 0 && FCurr + 1 < RecordCount() ? FCurr + 1 : -1; }
    std::vector<TGPoint> &Points() { return FPoints; }
    const std::vector<TGPoint> &Points() const { return FPoints; }

private:
    std::vector<TGPoint> FPoints;
    TGPoint FScratch; // what a negative index reads and writes
    int FPrev = -1;
    int FCurr = -1;
};

// Descriptive statistics of one axis.
struct TDataStats {
    bool Current = false;
    QString comment;
    bool error = false;
    int Count = 0;
    long double mean = 0;
    long double median = 0;
    long double Mode = 0;
    long double Total = 0;
    long double SD = 0;
    long double Skew = 0;
    long double Kurtosis = 0;
    long double lowquintile = 0;
    long double highquintile = 0;
    long double lowquartile = 0;
    long double highquartile = 0;
};

// The fit of a series; the correlation fields are never filled and stay 0.
struct TCompStats {
    bool Current = false;
    QString comment;
    bool error = false;
    long double Rsquared = 0;
    long double PearsonR = 0;
    long double PRMin = 0;
    long double PRMax = 0;
    long double RSqMin = 0;
    long double RSqMax = 0;
    long double PValue = 0;
    long double RegSlope = 0;
    long double regintercept = 0;
    long double RegSlope2 = 0;
    long double SlopeSD = 0;
    long double IntSD = 0;
};

// Statistics of values of one axis in ascending order (NaN left out by the caller), with the tolerance
// that decides which neighbours count as one value for the mode.
TDataStats DataStatsOfSorted(const std::vector<long double> &sorted, long double tolerance);

class TRegress
{
public:
    static constexpr int UndoLevels = 10;
    // The grid of spline and smoothing curves has at most this many steps, whatever RegControl1 asks.
    static constexpr int MaxGridSteps = 1'000'000;

    TRegress();

    void Clear();
    // Appends a point with the next serial number; the fit and statistics become out of date. Returns 0.
    int Add(long double X, long double Y);
    int PointCount() const { return FPoints.RecordCount(); }
    const std::vector<TGPoint> &Points() const { return FPoints.Points(); }
    const std::vector<TGPoint> &RegressionPoints() const { return FRegr.Points(); }

    int Find(long double X);
    int FindRegr(long double X);
    bool GetPoint(int &Index, long double &X, long double &Y, long double &R);
    bool GetValue(int Curr, int &Index, long double X, long double &Y, long double &R);

    void GetMinMax();
    void XAbsToRel();
    void YAbsToRel();
    void XRelToAbs(long double Offset);
    void YRelToAbs(long double Offset);
    void XScaleBy(long double Value);
    void YScaleBy(long double Value);
    void XDivConstBy(long double Value);
    void YDivConstBy(long double Value);
    void XNormalize(long double Min, long double Max);
    void YNormalize(long double Min, long double Max);

    void SortOnX();
    void DoRegression();
    long double GetRegressionValue(long double X);
    long double GetRegressionNext(long double X);
    void Getintercepts(
        long double Y, et_interceptResult &Result, int &Count, std::vector<long double> &intercepts);
    static void DisposeIntercepts(std::vector<long double> &intercepts) { intercepts.clear(); }
    void ExtractZero();

    // Text form.
    const QStringList &Values() const { return FValues; }
    // Replaces the text and reads the points from it (ReadValues).
    void SetValues(const QStringList &Lines);
    void ReadValues();
    TDoubleString BreakRecord(const QString &Rec);
    const QStringList &GetValues();
    // Decodes the file as the settings files are decoded (marks, UTF-8 or Windows-1252, any line
    // break); a missing or unreadable file leaves the series empty and the title empty.
    void LoadFromFile(const QString &FN);
    // Writes the text form as UTF-8 with CR LF line breaks, beside the target and renamed over it;
    // raises EFileError (a std::runtime_error) "Cannot write file "<FN>". <reason>" on failure and
    // leaves an existing file as it was.
    void SaveToFile(const QString &FN);

    // Undo journal of the text form and title.
    void ValuesChanged();
    void Undo();
    void Redo();
    void ClearUndoBuffer();
    int UndoLevel() const { return FUndoLevel; }
    int MaxUndoLevel() const { return FMaxUndoLevel; }
    bool CanUndo() const { return FCanUndo; }
    bool CanRedo() const { return FCanRedo; }

    const TDataStats &XStats();
    const TDataStats &YStats();
    const TCompStats &CompStats() const { return FCompStats; }

    // Cursors: the points they stand on, or nullptr.
    const TGPoint *Data() const { return PointAt(FPoints, 0); }
    const TGPoint *RegrData() const { return PointAt(FRegr, 0); }
    const TGPoint *RegressionData() const { return RegrData(); }
    const TGPoint *NextData() const { return PointAt(CurveStream(), FNextData); }
    const TGPoint *PrevData() const { return PointAt(CurveStream(), FPrevData); }
    const TGPoint *NextPoint() const { return PointAt(FPoints, FNextPoint); }

    long double InternalZero() const { return FZeroOffset; }
    void SetInternalZero(long double Value);
    bool AutoZero() const { return FAutoZero; }
    void SetAutoZero(bool Value);
    long double Tolerance() const { return FTolerance; }
    void SetTolerance(long double Value);
    bool ThroughOrigin() const { return FThroughOrigin; }
    void SetThroughOrigin(bool Value);
    TRegType RegType() const { return FRegType; }
    void SetRegType(TRegType Value);
    int RegControl1() const { return FRegControl1; }
    void SetRegControl1(int Value);
    long double RegControl2() const { return FRegControl2; }
    void SetRegControl2(long double Value);
    long double RegControl3() const { return FRegControl3; }
    void SetRegControl3(long double Value);
    bool NeedsRegression() const { return NeedRegreCalc; }
    bool IsChanged() const { return Changed; }

    QString XLabel() const { return FXLabel; }
    void SetXLabel(const QString &Value) { FXLabel = Value; }
    QString YLabel() const { return FYLabel; }
    void SetYLabel(const QString &Value) { FYLabel = Value; }
    QString Title() const { return FTitle; }
    void SetTitle(const QString &Value) { FTitle = Value; }
    int XField() const { return FXField; }
    void SetXField(int Value) { FXField = Value; }
    int YField() const { return FYField; }
    void SetYField(int Value) { FYField = Value; }
    int YValueCount() const { return FYValueCount; }
    int PointNumber() const { return FIndexCount; }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value) { FEnabled = Value; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value) { FVisible = Value; }
    unsigned PointColor() const { return FPointColor; }
    void SetPointColor(unsigned Value) { FPointColor = Value; }
    unsigned LineColor() const { return FLineColor; }
    void SetLineColor(unsigned Value) { FLineColor = Value; }
    bool AllowDuplicates() const { return FAllowDuplicates; }
    void SetAllowDuplicates(bool Value) { FAllowDuplicates = Value; }

    long double XFirstVal() const { return xvFirst; }
    long double XLastVal() const { return xvLast; }
    long double YFirstVal() const { return yvFirst; }
    long double YLastVal() const { return yvLast; }
    long double XMinVal() const { return xvMin; }
    long double XMaxVal() const { return xvMax; }
    long double YMinVal() const { return yvMin; }
    long double YMaxVal() const { return yvMax; }
    long double XDiffMax() const { return xDiffMax; }
    long double YDiffMax() const { return yDiffMax; }

private:
    static const TGPoint *PointAt(const TGPointStream &s, int i)
    {
        return i >= 0 && i < s.RecordCount() ? &s.Points()[std::size_t(i)] : nullptr;
    }
    bool UsesCurve() const { return FRegType == rg_Spline || FRegType == rg_dwls; }
    const TGPointStream &CurveStream() const { return UsesCurve() ? FRegr : FPoints; }
    // Brings extents and fit up to date before the fit is read.
    void EnsureFit();
    void MarkOutOfDate();
    void TransformAxis(
        bool xAxis, long double (*op)(long double, long double, long double), long double a, long double b);
    long double AxisMinimum(bool xAxis) const;
    void WriteValues(const std::vector<TGPoint> &points);
    void SetValuesQuietly(const QStringList &Lines);
    // The linearly interpolated raw data at X (y of a point at X by SameFloat), NaN outside the points.
    long double RawValue(long double X) const;
    // What both lookups answer without the fit: NaN with no points or outside the x range (ends
    // compared with SameFloat), the point itself for a single point; nullopt otherwise.
    std::optional<long double> EdgeValue(long double X) const;
    long double CurveValueAt(const std::vector<TGPoint> &seq, std::size_t j, bool useY) const;

    void FitStraightLine(TRegType type);
    void FitRunningAverage();
    void FitMovingWindow();
    void FitSpline();
    void FitSmoothing();

    int FIndexCount = 0;
    int FNextData = -1;
    int FPrevData = -1;
    int FNextPoint = -1;
    long double xvMin = 0, xvMax = 0, yvMin = 0, yvMax = 0;
    long double xvFirst = 0, xvLast = 0, yvFirst = 0, yvLast = 0;
    long double xDiffMax = 0, yDiffMax = 0;
    long double FZeroOffset = 0;
    long double FTolerance = 0;
    bool Changed = false;
    bool FAutoZero = false;
    bool FAllowDuplicates = true;
    unsigned FPointColor = 0x000000FF;
    unsigned FLineColor = 0x00000000;
    bool FThroughOrigin = false;
    TRegType FRegType = rg_None;
    int FRegControl1 = 640;
    long double FRegControl2 = 0.02L;
    long double FRegControl3 = 6.0L;
    QString FXLabel = QStringLiteral("X");
    QString FYLabel = QStringLiteral("f(X)");
    QString FTitle;
    TDataStats FXStats;
    TDataStats FYStats;
    TCompStats FCompStats;
    bool NeedRegreCalc = true;
    int FXField = 0;
    int FYField = 1;
    QStringList FValues;
    bool FEnabled = true;
    bool FVisible = true;
    std::array<QStringList, UndoLevels> FUndoBuffer;
    std::array<QString, UndoLevels> FTitles;
    int FUndoLevel = -1;
    int FMaxUndoLevel = -1;
    bool FCanUndo = false;
    bool FCanRedo = false;
    TGPointStream FPoints;
    TGPointStream FRegr;
    int FYValueCount = 0;
    bool FSorted = true; // points ascending in x, so that bisection may replace the walk
    bool FReading = false;
};

using TRegressArray = std::vector<TRegress>;

} // namespace sporalyx
