// The data series' points, extents, axis statistics and transforms, and its fits: least squares, median
// of slopes, quadratic, spline, running averages, distance-weighted smoothing and the lookups of the
// fitted values. The text form and the series file are in regress_text.cpp.
#include "stats/regress.h"

#include "stats/same_float.h"
#include "stats/slope_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace sporalyx
{

namespace
{

constexpr long double cNaN = std::numeric_limits<long double>::quiet_NaN();
constexpr long double cLargest = 1.7e308L;

// Lower and upper q-quantile of n sorted values: the (n/q)-th value from each end, or the mean of it and
// its inner neighbour when n/q is whole (so q = 2 gives the usual median).
long double Quantile(const std::vector<long double> &x, std::size_t q, bool upper)
{
    const std::size_t n = x.size();
    const std::size_t k = n / q;
    auto at = [&x](std::size_t i) {
        return x[i - 1];
    };
    if (n % q == 0 && k >= 1)
        return upper ? (at(n - k) + at(n - k + 1)) / 2 : (at(k) + at(k + 1)) / 2;
    return upper ? at(n - k) : at(k + 1);
}

long double Median(const std::vector<long double> &sorted)
{
    return Quantile(sorted, 2, false);
}

long double SampleSD(const std::vector<long double> &v)
{
    if (v.size() < 2)
        return 0;
    long double sum = 0;
    for (const long double a : v)
        sum += a;
    const long double mean = sum / static_cast<long double>(v.size());
    long double squares = 0;
    for (const long double a : v)
        squares += (a - mean) * (a - mean);
    return std::sqrt(squares / static_cast<long double>(v.size() - 1));
}

// Index of the first element of seq with x >= X: bisection when seq is ascending, else a walk.
std::size_t FirstAtOrAbove(const std::vector<TGPoint> &seq, long double X, bool sorted)
{
    if (sorted)
        return std::size_t(std::lower_bound(seq.begin(), seq.end(), X, [](const TGPoint &p, long double v) {
            return p.xv < v;
        }) - seq.begin());
    std::size_t j = 0;
    while (j < seq.size() && !(seq[j].xv >= X))
        ++j;
    return j;
}

// The first element at or above X, or the one before it when that one equals X by SameFloat (so that an X a
// hair above the last x still finds it).
std::size_t FirstAtOrNear(const std::vector<TGPoint> &seq, long double X, bool sorted)
{
    const std::size_t j = FirstAtOrAbove(seq, X, sorted);
    if (j > 0 && (j == seq.size() || !SameFloat(seq[j].xv, X)) && SameFloat(seq[j - 1].xv, X))
        return j - 1;
    return j;
}

// The smallest and largest x of the points (what is not a number left out); both 0 when there is none.
void XRangeOf(const std::vector<TGPoint> &pts, long double &lo, long double &hi)
{
    long double xMin = cLargest, xMax = -std::numeric_limits<long double>::infinity();
    for (const TGPoint &p : pts) {
        xMin = std::min(xMin, p.xv);
        xMax = std::max(xMax, p.xv);
    }
    const bool any = xMax >= xMin;
    lo = any ? xMin : 0;
    hi = any ? xMax : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Point storage

void TGPointStream::Add(const TGPoint &Value)
{
    FPoints.push_back(Value);
    FCurr = int(FPoints.size()) - 1;
    FPrev = FCurr - 1;
}

TGPoint &TGPointStream::GetGPoint(int IX)
{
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
    s.SD = std::sqrt(d2 / (ln - 1));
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

void TRegress::MarkOutOfDate()
{
    NeedRegreCalc = true;
    FXStats.Current = false;
    FYStats.Current = false;
    FCompStats.Current = false;
}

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
    if (!pts.empty() && !(X >= pts.back().xv))
        FSorted = false;
    if (std::isnan(X))
        FSorted = false;
    FPoints.Add(TGPoint { ++FIndexCount, X, Y, 0 });
    Changed = true;
    MarkOutOfDate();
    return 0;
}

int TRegress::Find(long double X)
{
    const int idx = FPoints.Find(X);
    FNextPoint = FPoints.Curr();
    return idx + 1;
}

int TRegress::FindRegr(long double X)
{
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
    FNextPoint = Index < n ? Index : -1;
    Index = Index < n ? Index + 1 : 0;
    return true;
}

bool TRegress::GetValue(int Curr, int &Index, long double X, long double &Y, long double &R)
{
    const auto &pts = FPoints.Points();
    const long long j = static_cast<long long>(FirstAtOrAbove(pts, X, FSorted)) + Curr - 1;
    if (j < 0 || j >= static_cast<long long>(pts.size()))
        return false;
    const TGPoint &p = pts[std::size_t(j)];
    if (!(std::fabs(p.xv - X) <= FTolerance))
        return false;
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
    const bool anyY = yMax >= yMin;
    xvFirst = pts.front().xv;
    yvFirst = pts.front().yv;
    if (pts.size() >= 2) {
        xvLast = pts.back().xv;
        yvLast = pts.back().yv;
    }
    ExtractZero();
    yvMin = anyY ? yMin - FZeroOffset : 0;
    yvMax = anyY ? yMax - FZeroOffset : 0;
    Changed = false;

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
    return std::isfinite(m) ? m : 0;
}

void TRegress::TransformAxis(
    bool xAxis, long double (*op)(long double, long double, long double), long double a, long double b)
{
    auto &pts = FPoints.Points();
    for (TGPoint &p : pts) {
        long double &v = xAxis ? p.xv : p.yv;
        v = op(v, a, b);
    }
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
    return v == 0 ? cLargest : a / v;
}
long double OpMap(long double v, long double scale, long double lo)
{
    return lo + v * scale;
}
} // namespace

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

void TRegress::XNormalize(long double Min, long double Max)
{
    XAbsToRel();
    long double top = -std::numeric_limits<long double>::infinity();
    for (const TGPoint &p : FPoints.Points())
        top = std::max(top, p.xv);
    if (std::isfinite(top) && top != 0)
        TransformAxis(true, OpMap, (Max - Min) / top, Min);
}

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
        FAutoZero = Value;
        Changed = true;
        NeedRegreCalc = true;
    }
}

void TRegress::SetTolerance(long double Value)
{
    if (Value != FTolerance) {
        FTolerance = Value;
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
        FNextData = FPrevData = -1;
    }
}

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

// ---------------------------------------------------------------------------------------------------------
// Fits

void TRegress::EnsureFit()
{
    if (Changed)
        GetMinMax();
    if (NeedRegreCalc && PointCount() >= 1)
        DoRegression();
}

void TRegress::DoRegression()
{
    if (!NeedRegreCalc)
        return;
    FRegr.Clear();
    FNextData = FPrevData = -1;
    for (TGPoint &p : FPoints.Points())
        p.rv = 0;
    const bool current = FCompStats.Current;
    FCompStats = TCompStats {};
    FCompStats.Current = current;
    switch (FRegType) {
    case rg_None:
    case rg_Linear:
    case rg_passingBablok:
    case rg_quadratic:
        FitStraightLine(FRegType);
        break;
    case rg_RunningAverage:
        FitRunningAverage();
        break;
    case rg_runningAverageProper:
        FitMovingWindow();
        break;
    case rg_Spline:
        FitSpline();
        break;
    case rg_dwls:
        FitSmoothing();
        break;
    default:
        throw ERegressError("Unknown regression type");
    }
    NeedRegreCalc = false;
    FCompStats.Current = true;
}

void TRegress::FitStraightLine(TRegType type)
{
    auto &pts = FPoints.Points();
    const std::size_t n = pts.size();
    const TDataStats &xs = XStats();
    const bool spread = !xs.error && xs.SD != 0 && !std::isnan(xs.SD);
    const std::size_t needed = type == rg_quadratic ? 3 : 2;
    long double slope = 0, intercept = 0, slope2 = 0;
    if (n < needed || !spread) {
        slope = spread ? 1 : 0;
    } else if (type == rg_passingBablok) {
        std::vector<long double> x(n), y(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = pts[i].xv;
            y[i] = pts[i].yv;
        }
        const TSlopeSummary slopes = SummariseSlopes(x, y, FTolerance);
        if (slopes.Count == 0) {
            slope = 1;
        } else {
            slope = slopes.Median;
            FCompStats.SlopeSD = slopes.SD;
            std::vector<long double> intercepts;
            intercepts.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                const long double v = y[i] - slope * x[i];
                if (!std::isnan(v))
                    intercepts.push_back(v);
            }
            std::sort(intercepts.begin(), intercepts.end());
            if (!intercepts.empty()) {
                intercept = Median(intercepts);
                FCompStats.IntSD = SampleSD(intercepts);
            }
        }
    } else {
        // The sums of the normal equations, taken about the means: the same coefficients as the raw
        // sums, without their cancellation when x lies far from 0.
        const auto ln = static_cast<long double>(n);
        long double sx = 0, sy = 0, sx2 = 0;
        for (const TGPoint &p : pts) {
            sx += p.xv;
            sy += p.yv;
            sx2 += p.xv * p.xv;
        }
        const long double mx = sx / ln, my = sy / ln, m2 = sx2 / ln;
        if (type == rg_quadratic) {
            long double sxx = 0, sxy = 0, sxx2 = 0, sx2x2 = 0, sx2y = 0;
            for (const TGPoint &p : pts) {
                const long double dx = p.xv - mx;
                const long double dx2 = p.xv * p.xv - m2;
                const long double dy = p.yv - my;
                sxx += dx * dx;
                sxy += dx * dy;
                sxx2 += dx * dx2;
                sx2x2 += dx2 * dx2;
                sx2y += dx2 * dy;
            }
            const long double d = sxx * sx2x2 - sxx2 * sxx2;
            slope2 = (sx2y * sxx - sxy * sxx2) / d;
            slope = (sxy * sx2x2 - sx2y * sxx2) / d;
            intercept = my - slope * mx - slope2 * m2;
        } else if (FThroughOrigin) {
            long double sxy = 0;
            for (const TGPoint &p : pts)
                sxy += p.xv * p.yv;
            slope = sxy / sx2;
        } else {
            long double sxx = 0, sxy = 0;
            for (const TGPoint &p : pts) {
                sxx += (p.xv - mx) * (p.xv - mx);
                sxy += (p.xv - mx) * (p.yv - my);
            }
            slope = sxy / sxx;
            intercept = my - mx * slope;
        }
    }
    FCompStats.RegSlope = slope;
    FCompStats.regintercept = intercept;
    FCompStats.RegSlope2 = slope2;
    for (TGPoint &p : pts)
        p.rv = intercept + slope * p.xv + slope2 * p.xv * p.xv;
}

void TRegress::FitRunningAverage()
{
    auto &pts = FPoints.Points();
    const long double c = FRegControl2;
    for (std::size_t i = 0; i < pts.size(); ++i)
        pts[i].rv = i == 0 ? pts[0].yv : (pts[i].yv - FZeroOffset) * c + pts[i - 1].rv * (1 - c);
}

void TRegress::FitMovingWindow()
{
    // The window is the whole part of 1 / RegControl2, at most 65535 values (a 16-bit count).
    const long double reciprocal = 1 / FRegControl2;
    if (!(FRegControl2 > 0) || !(reciprocal >= 2))
        throw ERegressError("Invalid Running Average limit");
    const std::size_t window = reciprocal >= 65535 ? 65535 : static_cast<std::size_t>(reciprocal);
    auto &pts = FPoints.Points();
    long double sum = 0;
    std::size_t nonFinite = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const long double v = pts[i].yv - FZeroOffset;
        if (std::isfinite(v))
            sum += v;
        else
            ++nonFinite;
        if (i >= window) {
            const long double old = pts[i - window].yv - FZeroOffset;
            if (std::isfinite(old))
                sum -= old;
            else
                --nonFinite;
        }
        const std::size_t count = std::min(i + 1, window);
        pts[i].rv = nonFinite ? cNaN : sum / static_cast<long double>(count);
    }
}

void TRegress::FitSpline()
{
    if (FRegControl1 <= 0)
        return;
    auto &pts = FPoints.Points();
    std::vector<std::size_t> order;
    order.reserve(pts.size());
    for (std::size_t i = 0; i < pts.size(); ++i)
        if (std::isfinite(pts[i].xv))
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&pts](std::size_t a, std::size_t b) {
        return pts[a].xv < pts[b].xv;
    });
    // Knots at the distinct x values; points that share an x contribute the mean of their y.
    std::vector<long double> kx, ky;
    std::vector<std::size_t> knotOf(pts.size(), 0);
    for (std::size_t k = 0; k < order.size();) {
        std::size_t e = k;
        long double sum = 0;
        while (e < order.size() && pts[order[e]].xv == pts[order[k]].xv) {
            sum += pts[order[e]].yv;
            knotOf[order[e]] = kx.size();
            ++e;
        }
        kx.push_back(pts[order[k]].xv);
        ky.push_back(sum / static_cast<long double>(e - k));
        k = e;
    }
    const std::size_t m = kx.size();
    if (m < 2)
        return;

    // Second derivatives by the tridiagonal recurrence; ends clamped to the slope RegControl2 unless it
    // exceeds 0.99e30, which asks for natural ends.
    std::vector<long double> y2(m, 0), u(m, 0);
    const long double yp = FRegControl2;
    if (!(yp > 0.99e30L)) {
        y2[0] = -0.5L;
        u[0] = (3 / (kx[1] - kx[0])) * ((ky[1] - ky[0]) / (kx[1] - kx[0]) - yp);
    }
    for (std::size_t i = 1; i + 1 < m; ++i) {
        const long double sig = (kx[i] - kx[i - 1]) / (kx[i + 1] - kx[i - 1]);
        const long double p = sig * y2[i - 1] + 2;
        y2[i] = (sig - 1) / p;
        u[i] = (ky[i + 1] - ky[i]) / (kx[i + 1] - kx[i]) - (ky[i] - ky[i - 1]) / (kx[i] - kx[i - 1]);
        u[i] = (6 * u[i] / (kx[i + 1] - kx[i - 1]) - sig * u[i - 1]) / p;
    }
    long double qn = 0, un = 0;
    if (!(yp > 0.99e30L)) {
        qn = 0.5L;
        un = (3 / (kx[m - 1] - kx[m - 2])) * (yp - (ky[m - 1] - ky[m - 2]) / (kx[m - 1] - kx[m - 2]));
    }
    y2[m - 1] = (un - qn * u[m - 2]) / (qn * y2[m - 2] + 1);
    for (std::size_t k = m - 1; k-- > 0;)
        y2[k] = y2[k] * y2[k + 1] + u[k];
    for (std::size_t i : order)
        pts[i].rv = y2[knotOf[i]];

    const long double lo = kx.front(), hi = kx.back();
    const int steps = std::min(FRegControl1, MaxGridSteps);
    const long double step = (hi - lo) / steps;
    auto &curve = FRegr.Points();
    curve.reserve(std::size_t(steps) + 1);
    for (int g = 0; g <= steps + 1; ++g) {
        const long double x = lo + g * step;
        if (x > hi + step * 1e-5L)
            break;
        std::size_t klo = 0, khi = m - 1;
        while (khi - klo > 1) {
            const std::size_t k = (khi + klo) / 2;
            if (kx[k] > x)
                khi = k;
            else
                klo = k;
        }
        const long double h = kx[khi] - kx[klo];
        const long double a = (kx[khi] - x) / h;
        const long double b = (x - kx[klo]) / h;
        long double value = a * ky[klo] + b * ky[khi];
        if (FRegControl3 != 0)
            value += h * h * ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) / FRegControl3;
        curve.push_back(TGPoint { g + 1, x, value, value });
    }
}

void TRegress::FitSmoothing()
{
    std::vector<TGPoint> pts;
    pts.reserve(FPoints.Points().size());
    for (const TGPoint &p : FPoints.Points())
        if (std::isfinite(p.xv))
            pts.push_back(p);
    std::stable_sort(pts.begin(), pts.end(), [](const TGPoint &a, const TGPoint &b) {
        return a.xv < b.xv;
    });
    xDiffMax = 0;
    for (std::size_t i = 1; i < pts.size(); ++i)
        xDiffMax = std::max(xDiffMax, pts[i].xv - pts[i - 1].xv);
    if (pts.size() < 2)
        return;
    const long double lo = pts.front().xv, hi = pts.back().xv;
    const long double range = hi - lo;
    if (FRegControl1 <= 0 || FRegControl3 == 0 || !(range > 0))
        return;

    // The raw data between the points, as GetRegressionValue reads them without a fit.
    auto raw = [&](long double u) -> long double {
        if ((u < lo && !SameFloat(u, lo)) || (u > hi && !SameFloat(u, hi)))
            return cNaN;
        const std::size_t j = FirstAtOrNear(pts, u, true);
        if (j == pts.size())
            return cNaN;
        if (SameFloat(pts[j].xv, u))
            return pts[j].yv;
        if (j == 0)
            return cNaN;
        const TGPoint &a = pts[j - 1];
        const TGPoint &b = pts[j];
        return a.yv + (u - a.xv) * (b.yv - a.yv) / (b.xv - a.xv);
    };

    const int steps = std::min(FRegControl1, MaxGridSteps);
    const long double s = range / steps;
    const long double slack = range * 1e-5L;
    auto &curve = FRegr.Points();
    curve.reserve(std::size_t(steps) + 1);
    for (int g = 0; g <= steps + 1; ++g) {
        const long double x = lo + g * s;
        if (x > hi + slack)
            break;
        const long double w = std::max<long double>(std::min({ hi - x, x - lo, 2 * xDiffMax }), 0);
        // The base of a sample on a window edge is exactly 0. Rounding of x, w and the sample steps
        // can leave such a sample a few units of the last place inside the window, and a base of about
        // 1e-19 raised to the small default exponent 0.02 still weighs about 0.43; a sample that close
        // to an edge is on it.
        const long double edgeSlack =
            16 * std::numeric_limits<long double>::epsilon() * (std::fabs(lo) + std::fabs(hi) + w);
        long double weights = 0, weighted = 0;
        const auto samples = static_cast<long long>(std::floor((2 * w + slack) / s)) + 1;
        for (long long k = 0; k <= samples; ++k) {
            const long double u = x - w + k * s;
            if (u > x + w + slack)
                break;
            const long double v = raw(u);
            if (!std::isfinite(v))
                continue;
            long double weight;
            if (SameFloat(u, x))
                weight = 1;
            else if (w == 0)
                weight = 0;
            else {
                // The sample's distance from the nearer window edge, from its step count rather than
                // from u - x, so that the first sample lies exactly on the edge.
                const long double gap = w - std::fabs(k * s - w);
                weight = std::pow(gap <= edgeSlack ? 0 : gap / w, FRegControl2);
            }
            if (!std::isfinite(weight))
                continue;
            weights += weight;
            weighted += weight * v;
        }
        // A window whose samples all carry weight 0 (it is narrower than one sampling step) shows the
        // raw data at x instead of 0 / 0.
        const long double value = weights > 0 ? weighted / weights : raw(x);
        curve.push_back(TGPoint { g + 1, x, value, value });
    }
}

// ---------------------------------------------------------------------------------------------------------
// Reading the fit

long double TRegress::CurveValueAt(const std::vector<TGPoint> &seq, std::size_t j, bool useY) const
{
    return useY ? seq[j].yv : seq[j].rv;
}

long double TRegress::RawValue(long double X) const
{
    const auto &pts = FPoints.Points();
    const std::size_t j = FirstAtOrNear(pts, X, FSorted);
    if (j == pts.size())
        return cNaN;
    if (SameFloat(pts[j].xv, X))
        return pts[j].yv;
    if (j == 0)
        return cNaN;
    return pts[j - 1].yv + (X - pts[j - 1].xv) * (pts[j].yv - pts[j - 1].yv) / (pts[j].xv - pts[j - 1].xv);
}

std::optional<long double> TRegress::EdgeValue(long double X) const
{
    const auto &pts = FPoints.Points();
    if (pts.empty())
        return cNaN;
    // Out-of-date extents are measured here without running the fit, which could fail.
    long double lo = xvMin, hi = xvMax;
    if (Changed)
        XRangeOf(pts, lo, hi);
    if (!((X >= lo || SameFloat(X, lo)) && (X <= hi || SameFloat(X, hi))))
        return cNaN;
    if (pts.size() == 1)
        return SameFloat(X, pts[0].xv) ? pts[0].yv : cNaN;
    return std::nullopt;
}

long double TRegress::GetRegressionValue(long double X)
{
    if (const auto edge = EdgeValue(X))
        return *edge;
    EnsureFit();
    if (FRegType == rg_None)
        return RawValue(X);
    const bool curve = UsesCurve();
    const auto &seq = curve ? FRegr.Points() : FPoints.Points();
    const std::size_t j = FirstAtOrNear(seq, X, curve || FSorted);
    if (j == seq.size())
        return cNaN;
    if (SameFloat(seq[j].xv, X))
        return seq[j].rv;
    if (j == 0)
        return cNaN;
    return seq[j - 1].rv + (X - seq[j - 1].xv) * (seq[j].rv - seq[j - 1].rv) / (seq[j].xv - seq[j - 1].xv);
}

long double TRegress::GetRegressionNext(long double X)
{
    if (const auto edge = EdgeValue(X))
        return *edge;
    EnsureFit();
    if (FNextData < 0)
        return cNaN;
    const auto &seq = CurveStream().Points();
    const bool useY = FRegType == rg_None;
    while (FNextData < int(seq.size()) && seq[std::size_t(FNextData)].xv < X
        && !SameFloat(seq[std::size_t(FNextData)].xv, X)) {
        FPrevData = FNextData;
        ++FNextData;
    }
    if (FNextData >= int(seq.size())) {
        FNextData = -1;
        return cNaN;
    }
    const std::size_t j = std::size_t(FNextData);
    if (SameFloat(seq[j].xv, X))
        return CurveValueAt(seq, j, useY);
    if (FPrevData < 0)
        return cNaN;
    const std::size_t i = std::size_t(FPrevData);
    const long double a = CurveValueAt(seq, i, useY);
    const long double b = CurveValueAt(seq, j, useY);
    return a + (X - seq[i].xv) * (b - a) / (seq[j].xv - seq[i].xv);
}

void TRegress::Getintercepts(
    long double Y, et_interceptResult &Result, int &Count, std::vector<long double> &intercepts)
{
    EnsureFit();
    Result = ir_None;
    Count = 0;
    intercepts.clear();
    switch (FRegType) {
    case rg_Linear:
    case rg_passingBablok: {
        const long double slope = FCompStats.RegSlope;
        if (slope == 0 || !std::isfinite(slope)) {
            Result = ir_invalid;
            return;
        }
        intercepts.push_back((Y - FCompStats.regintercept) / slope);
        Result = ir_found;
        Count = 1;
        return;
    }
    case rg_quadratic:
        if (FCompStats.RegSlope == 0 && FCompStats.RegSlope2 == 0)
            Result = ir_invalid;
        return;
    case rg_Spline:
    case rg_dwls: {
        const auto &curve = FRegr.Points();
        if (curve.size() < 2) {
            Result = ir_invalid;
            return;
        }
        const long double step = curve[1].xv - curve[0].xv;
        for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
            const long double a = curve[i].rv, b = curve[i + 1].rv;
            if (a == Y && b == Y) {
                Result = ir_invalid;
                intercepts.clear();
                Count = 0;
                return;
            }
            if ((a >= Y && b < Y) || (a < Y && b >= Y)) {
                intercepts.push_back(curve[i].xv + (Y - a) / (b - a) * step);
                Result = ir_found;
                ++Count;
            }
        }
        return;
    }
    default:
        Result = ir_invalid;
        return;
    }
}

} // namespace sporalyx
