// The data series' points, extents, axis statistics and transforms, and its settings. The fits and the
// lookups of the fitted values are in regress_fit.cpp, the text form and the series file in
// regress_text.cpp.
#include "stats/regress.h"

#include "stats/regress_support.h"
#include "stats/same_float.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace sporalyx
{

using namespace regress_detail;

// ---------------------------------------------------------------------------------------------------------
// Point storage

void TGPointStream::Add(const TGPoint &Value)
{
    FPoints.push_back(Value);
    // The cursor moves to the new record; after the first one FPrev is -1, meaning none.
    FCurr = int(FPoints.size()) - 1;
    FPrev = FCurr - 1;
}

TGPoint &TGPointStream::GetGPoint(int IX)
{
    // The scratch point is reset at each such call, so a value written through a negative index is
    // not read back later.
    if (IX < 0)
        return FScratch = TGPoint {};
    if (IX >= int(FPoints.size()))
        FPoints.resize(std::size_t(IX) + 1);
    return FPoints[std::size_t(IX)];
}

void TGPointStream::SetGPoint(int IX, const TGPoint &GD)
{
    if (IX >= 0)
        GetGPoint(IX) = GD;
}

int TGPointStream::Find(long double X)
{
    const int n = int(FPoints.size());
    if (n == 0) {
        FCurr = FPrev = -1;
        return -1;
    }
    // The records must be in ascending order here. A record that SameFloat takes as equal may lie
    // just below X, so both neighbours are tested. With x values 1, 2 and 4, X = 3 gives index 1,
    // X = 0 gives 0 and X = 9 gives 3.
    const int lb = int(FirstAtOrAbove(FPoints, X, true));
    int result;
    if (lb < n && SameFloat(FPoints[std::size_t(lb)].xv, X))
        result = lb;
    else if (lb > 0 && SameFloat(FPoints[std::size_t(lb - 1)].xv, X))
        result = lb - 1;
    else if (lb == 0)
        result = 0;
    else if (lb == n)
        result = n;
    else
        result = lb - 1;
    // Beyond the last record there is no current one, but the last still serves as the previous
    // one.
    if (result >= n) {
        FCurr = -1;
        FPrev = n - 1;
    } else {
        FCurr = result;
        FPrev = result - 1;
    }
    return result;
}

void TGPointStream::Clear()
{
    std::vector<TGPoint>().swap(FPoints);
    FPrev = FCurr = -1;
}

// ---------------------------------------------------------------------------------------------------------
// Statistics of one axis

TDataStats DataStatsOfSorted(const std::vector<long double> &x, long double tolerance)
{
    TDataStats s;
    s.Current = true;
    const std::size_t n = x.size();
    // Count and the figures stay 0 here, yet Current is set, so the callers do not compute again
    // until the data change.
    if (n <= 1) {
        s.comment = QStringLiteral("No Statistics are available unless more than one point exists");
        s.error = true;
        return s;
    }
    s.Count = int(n);
    for (const long double v : x)
        s.Total += v;
    const auto ln = static_cast<long double>(n);
    s.mean = s.Total / ln;
    s.lowquintile = Quantile(x, 5, false);
    s.highquintile = Quantile(x, 5, true);
    s.lowquartile = Quantile(x, 4, false);
    s.highquartile = Quantile(x, 4, true);
    s.median = Median(x);

    // Runs of values within the tolerance of the run's first value; the value at which a run first grows
    // longer than every earlier run is the mode.
    long best = -1;
    // The length leaves out the first value of a run, so a pair counts 1. Only a longer run
    // replaces the mode, so 1, 2, 2, 3, 3 with tolerance 0 gives 2, and values that all differ
    // give the smallest.
    for (std::size_t i = 0; i < n;) {
        if (best < 0) {
            best = 0;
            s.Mode = x[i];
        }
        std::size_t j = i + 1;
        while (j < n && std::fabs(x[j] - x[i]) <= tolerance) {
            const long length = long(j - i);
            if (length > best) {
                best = length;
                s.Mode = x[j];
            }
            ++j;
        }
        i = j;
    }

    long double d2 = 0, d3 = 0, d4 = 0;
    for (const long double v : x) {
        const long double d = v - s.mean;
        d2 += d * d;
        d3 += d * d * d;
        d4 += d * d * d * d;
    }
    // SD divides by n - 1, skew and kurtosis by n: 1, 2, 3 give d2 = 2, SD = 1, skew 0 and
    // kurtosis 2 / 3 - 3.
    s.SD = std::sqrt(d2 / (ln - 1));
    // With equal values SD is 0 and the divisions would fail. Skew and kurtosis then stay 0 with a
    // comment, but error is not set.
    if (d2 != 0) {
        s.Skew = d3 / (ln * s.SD * s.SD * s.SD);
        s.Kurtosis = d4 / (ln * s.SD * s.SD * s.SD * s.SD) - 3;
    } else {
        s.comment = QStringLiteral("No skew/kurtosis are available because there is no deviance in the data");
    }
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// Series

TRegress::TRegress() = default;

// Nothing is computed here; XStats and YStats work again when next asked. Changed is left to the
// callers, since not every one of them alters the points.
void TRegress::MarkOutOfDate()
{
    NeedRegreCalc = true;
    FXStats.Current = false;
    FYStats.Current = false;
    FCompStats.Current = false;
}

// Drops points, curve and cursors and restarts the serial numbers at 1. Settings, labels, title,
// text and undo journal stay.
void TRegress::Clear()
{
    FPoints.Clear();
    FRegr.Clear();
    FNextData = FPrevData = FNextPoint = -1;
    FIndexCount = 0;
    FYValueCount = 0;
    FSorted = true;
    Changed = true;
    MarkOutOfDate();
}

int TRegress::Add(long double X, long double Y)
{
    const auto &pts = FPoints.Points();
    // The negated comparison also catches a NaN in the last point, while equal x values still
    // count as sorted. The separate NaN test covers the first point, which has no predecessor.
    if (!pts.empty() && !(X >= pts.back().xv))
        FSorted = false;
    if (std::isnan(X))
        FSorted = false;
    FPoints.Add(TGPoint { ++FIndexCount, X, Y, 0 });
    Changed = true;
    MarkOutOfDate();
    return 0;
}

// Returns a 1-based position, 0 for an empty series and the point count plus 1 when X lies above
// all points. In both of these cases FNextPoint becomes -1.
int TRegress::Find(long double X)
{
    const int idx = FPoints.Find(X);
    FNextPoint = FPoints.Curr();
    return idx + 1;
}

int TRegress::FindRegr(long double X)
{
    // The fit must be current before the search, because for spline and dwls the search runs in
    // FRegr instead of the points.
    EnsureFit();
    TGPointStream &stream = UsesCurve() ? FRegr : FPoints;
    const int idx = stream.Find(X);
    if (idx < 0 || idx >= stream.RecordCount()) {
        FNextData = FPrevData = -1;
    } else {
        FNextData = idx;
        FPrevData = idx - 1;
    }
    return idx + 1;
}

// Walks the points: the caller starts with Index 1 and passes it back each time. With two points
// Index goes from 1 to 2 to 0, and the next call returns false and leaves X, Y and R untouched.
bool TRegress::GetPoint(int &Index, long double &X, long double &Y, long double &R)
{
    const int n = PointCount();
    if (Index < 1 || Index > n) {
        Index = 0;
        return false;
    }
    const TGPoint &p = FPoints.Points()[std::size_t(Index - 1)];
    X = p.xv;
    Y = p.yv;
    R = p.rv;
    // Index counts from 1, so the same number taken from 0 is the following record. This must be
    // set before Index moves on.
    FNextPoint = Index < n ? Index : -1;
    Index = Index < n ? Index + 1 : 0;
    return true;
}

bool TRegress::GetValue(int Curr, int &Index, long double X, long double &Y, long double &R)
{
    const auto &pts = FPoints.Points();
    // Curr counts from 1 at the first point at or above X, which lets a caller step through equal
    // x values. For x = 1, 2, 2, 3 and X = 2, Curr 1 and 2 give positions 1 and 2, and with
    // tolerance 0 Curr 3 returns false.
    const long long j = static_cast<long long>(FirstAtOrAbove(pts, X, FSorted)) + Curr - 1;
    if (j < 0 || j >= static_cast<long long>(pts.size()))
        return false;
    const TGPoint &p = pts[std::size_t(j)];
    // Written as a negation so that a NaN is refused too.
    if (!(std::fabs(p.xv - X) <= FTolerance))
        return false;
    // This is the serial number of the point, not its position, and the two can differ once points
    // are reordered.
    Index = p.I;
    Y = p.yv;
    R = p.rv;
    return true;
}

void TRegress::ExtractZero()
{
    if (!FAutoZero)
        return;
    long double lowest = cLargest;
    bool any = false;
    // A NaN never compares as lower, so it is passed over; with no usable y the offset becomes 0.
    for (const TGPoint &p : FPoints.Points())
        if (p.yv < lowest) {
            lowest = p.yv;
            any = true;
        }
    FZeroOffset = any ? lowest : 0;
}

void TRegress::GetMinMax()
{
    xvMin = xvMax = yvMin = yvMax = 0;
    xvFirst = xvLast = yvFirst = yvLast = 0;
    const auto &pts = FPoints.Points();
    if (pts.empty()) {
        Changed = false;
        return;
    }
    XRangeOf(pts, xvMin, xvMax);
    long double yMin = cLargest, yMax = -std::numeric_limits<long double>::infinity();
    for (const TGPoint &p : pts)
        if (!std::isnan(p.yv)) {
            yMin = std::min(yMin, p.yv);
            yMax = std::max(yMax, p.yv);
        }
    // If every y is NaN, the maximum stays at minus infinity and the y extents become 0.
    const bool anyY = yMax >= yMin;
    xvFirst = pts.front().xv;
    yvFirst = pts.front().yv;
    if (pts.size() >= 2) {
        xvLast = pts.back().xv;
        yvLast = pts.back().yv;
    }
    // The offset must be settled before it is subtracted below. With automatic zero, y values from
    // 3 to 10 give extents 0 to 7.
    ExtractZero();
    yvMin = anyY ? yMin - FZeroOffset : 0;
    yvMax = anyY ? yMax - FZeroOffset : 0;
    Changed = false;

    // DoRegression can raise ERegressError; by then the extents of the raw points are set and
    // Changed is cleared.
    if (pts.size() >= 2 && FRegType != rg_None) {
        DoRegression();
        // The fitted values widen the y extents, so that the drawn curve fits; first and last follow the
        // curve. Every fitted value counts, the last one included.
        const auto &seq = UsesCurve() ? FRegr.Points() : pts;
        bool first = true;
        for (const TGPoint &p : seq) {
            if (!std::isfinite(p.rv))
                continue;
            const long double v = p.rv - FZeroOffset;
            yvMin = std::min(yvMin, v);
            yvMax = std::max(yvMax, v);
            if (first)
                yvFirst = v;
            else
                yvLast = v;
            first = false;
        }
    }
}

long double TRegress::AxisMinimum(bool xAxis) const
{
    long double m = std::numeric_limits<long double>::infinity();
    for (const TGPoint &p : FPoints.Points()) {
        const long double v = xAxis ? p.xv : p.yv;
        if (v < m)
            m = v;
    }
    // Without a finite minimum the result is 0, so the shifts built on it leave the values as they
    // are.
    return std::isfinite(m) ? m : 0;
}

// Applies op to one coordinate of each point, then marks fit and statistics out of date and renews
// the extents, which also fits again if a type is chosen.
void TRegress::TransformAxis(
    bool xAxis, long double (*op)(long double, long double, long double), long double a, long double b)
{
    auto &pts = FPoints.Points();
    for (TGPoint &p : pts) {
        long double &v = xAxis ? p.xv : p.yv;
        v = op(v, a, b);
    }
    // A negative factor or a division can reverse the order: 1, 2 times -1 gives -1, -2 and clears
    // FSorted. The points themselves are not moved.
    if (xAxis) {
        FSorted = true;
        for (std::size_t i = 1; i < pts.size(); ++i)
            if (!(pts[i].xv >= pts[i - 1].xv))
                FSorted = false;
    }
    Changed = true;
    MarkOutOfDate();
    GetMinMax();
}

namespace
{
long double OpAdd(long double v, long double a, long double)
{
    return v + a;
}
long double OpMul(long double v, long double a, long double)
{
    return v * a;
}
long double OpDivConst(long double v, long double a, long double)
{
    // A zero value gets cLargest instead of a division by zero.
    return v == 0 ? cLargest : a / v;
}
long double OpMap(long double v, long double scale, long double lo)
{
    return lo + v * scale;
}
} // namespace

// The minimum taken off is not kept, so a caller that wants to go back with XRelToAbs has to know
// it.
void TRegress::XAbsToRel()
{
    TransformAxis(true, OpAdd, -AxisMinimum(true), 0);
}

void TRegress::YAbsToRel()
{
    TransformAxis(false, OpAdd, -AxisMinimum(false), 0);
}

void TRegress::XRelToAbs(long double Offset)
{
    TransformAxis(true, OpAdd, Offset, 0);
}

void TRegress::YRelToAbs(long double Offset)
{
    TransformAxis(false, OpAdd, Offset, 0);
}

void TRegress::XScaleBy(long double Value)
{
    TransformAxis(true, OpMul, Value, 0);
}

void TRegress::YScaleBy(long double Value)
{
    TransformAxis(false, OpMul, Value, 0);
}

void TRegress::XDivConstBy(long double Value)
{
    TransformAxis(true, OpDivConst, Value, 0);
}

void TRegress::YDivConstBy(long double Value)
{
    TransformAxis(false, OpDivConst, Value, 0);
}

// Shifts the smallest x to 0, then stretches the rest. For 2, 4, 6 and the range 10 to 20 the
// shift gives 0, 2, 4, the factor is 10 / 4 = 2.5 and the result 10, 15, 20.
void TRegress::XNormalize(long double Min, long double Max)
{
    XAbsToRel();
    // With top as the first argument, std::max keeps it when the other value is NaN.
    long double top = -std::numeric_limits<long double>::infinity();
    for (const TGPoint &p : FPoints.Points())
        top = std::max(top, p.xv);
    // If all x are equal, top is 0 and the points stay at 0 rather than moving to Min.
    if (std::isfinite(top) && top != 0)
        TransformAxis(true, OpMap, (Max - Min) / top, Min);
}

// Works in the same two passes as XNormalize; FSorted is not affected, as x does not change.
void TRegress::YNormalize(long double Min, long double Max)
{
    YAbsToRel();
    long double top = -std::numeric_limits<long double>::infinity();
    for (const TGPoint &p : FPoints.Points())
        top = std::max(top, p.yv);
    if (std::isfinite(top) && top != 0)
        TransformAxis(false, OpMap, (Max - Min) / top, Min);
}

// ---------------------------------------------------------------------------------------------------------
// Statistics and settings

const TDataStats &TRegress::XStats()
{
    if (!FXStats.Current) {
        std::vector<long double> v;
        v.reserve(FPoints.Points().size());
        // NaN values have no place in an ordering and would upset the sort, so Count covers just
        // the values that remain.
        for (const TGPoint &p : FPoints.Points())
            if (!std::isnan(p.xv))
                v.push_back(p.xv);
        std::stable_sort(v.begin(), v.end());
        FXStats = DataStatsOfSorted(v, FTolerance);
    }
    return FXStats;
}

const TDataStats &TRegress::YStats()
{
    if (!FYStats.Current) {
        std::vector<long double> v;
        v.reserve(FPoints.Points().size());
        // The raw y values are used, without the zero offset, so moving the zero leaves these
        // statistics valid.
        for (const TGPoint &p : FPoints.Points())
            if (!std::isnan(p.yv))
                v.push_back(p.yv);
        std::stable_sort(v.begin(), v.end());
        FYStats = DataStatsOfSorted(v, FTolerance);
    }
    return FYStats;
}

void TRegress::SetInternalZero(long double Value)
{
    // An equal value still has to switch automatic zero off, or ExtractZero would replace it at
    // the next GetMinMax.
    if (Value != FZeroOffset || FAutoZero) {
        FZeroOffset = Value;
        FAutoZero = false;
        Changed = true;
        NeedRegreCalc = true;
    }
}

void TRegress::SetAutoZero(bool Value)
{
    if (Value != FAutoZero) {
        // Switching off keeps the last offset in use until another is set.
        FAutoZero = Value;
        Changed = true;
        NeedRegreCalc = true;
    }
}

void TRegress::SetTolerance(long double Value)
{
    if (Value != FTolerance) {
        FTolerance = Value;
        // The tolerance decides the mode, so the statistics go out of date along with the fit.
        MarkOutOfDate();
    }
}

void TRegress::SetThroughOrigin(bool Value)
{
    if (Value != FThroughOrigin) {
        FThroughOrigin = Value;
        NeedRegreCalc = true;
    }
}

void TRegress::SetRegType(TRegType Value)
{
    if (Value != FRegType) {
        FRegType = Value;
        NeedRegreCalc = true;
        // The cursors index either FRegr or the points depending on the type, so after a switch
        // they could stand on an unrelated record.
        FNextData = FPrevData = -1;
    }
}

// Like the other two controls, a new value leaves points and statistics alone and just asks for a
// new fit.
void TRegress::SetRegControl1(int Value)
{
    if (Value != FRegControl1) {
        FRegControl1 = Value;
        NeedRegreCalc = true;
    }
}

void TRegress::SetRegControl2(long double Value)
{
    if (Value != FRegControl2) {
        FRegControl2 = Value;
        NeedRegreCalc = true;
    }
}

void TRegress::SetRegControl3(long double Value)
{
    if (Value != FRegControl3) {
        FRegControl3 = Value;
        NeedRegreCalc = true;
    }
}

} // namespace sporalyx
