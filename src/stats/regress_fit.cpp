// The data series' fits: least squares, median of slopes, quadratic, spline, running averages,
// distance-weighted smoothing, and the lookups of the fitted values and the intercepts.
#include "stats/regress.h"
#include "stats/regress_support.h"
#include "stats/same_float.h"
#include "stats/slope_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace sporalyx
{

using namespace regress_detail;

namespace
{

// The lookups' answer for "no value here"; callers have to test it with std::isnan, since a
// comparison with it is false.
constexpr long double cNaN = std::numeric_limits<long double>::quiet_NaN();

// Standard deviation with n - 1 in the divisor, so fewer than two values give 0 instead of 0 / 0.
// For 1, 2, 3 the mean is 2, the squares sum to 2 and the result is sqrt(2 / 2) = 1.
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

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Fits

void TRegress::EnsureFit()
{
    // The extents are brought up to date before the fit, which reads the x statistics. Without
    // points no fit is run and NeedRegreCalc stays as it is.
    if (Changed)
        GetMinMax();
    if (NeedRegreCalc && PointCount() >= 1)
        DoRegression();
}

// Clears what the last fit left behind and hands over to the method for the current type.
// NeedRegreCalc is dropped only after that method has returned, so a fit that throws is tried
// again at the next lookup.
void TRegress::DoRegression()
{
    if (!NeedRegreCalc)
        return;
    FRegr.Clear();
    // Both positions index the curve just cleared. While FNextData is negative GetRegressionNext
    // answers NaN, so a new fit ends a walk that was under way.
    FNextData = FPrevData = -1;
    // Some fits return early without touching the points; zeroing here keeps them from showing
    // values of the previous fit.
    for (TGPoint &p : FPoints.Points())
        p.rv = 0;
    const bool current = FCompStats.Current;
    FCompStats = TCompStats {};
    FCompStats.Current = current;
    switch (FRegType) {
    // Without a regression type the least-squares line is still computed for the statistics, but
    // the lookups then read the raw y values and not rv.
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

// Finds intercept, slope and, for the quadratic, a second-order coefficient, then evaluates the
// polynomial at each point. The unused coefficients stay 0, which lets one formula at the end
// serve all the types handled here.
void TRegress::FitStraightLine(TRegType type)
{
    auto &pts = FPoints.Points();
    const std::size_t n = pts.size();
    const TDataStats &xs = XStats();
    // When all x are equal the sums of squares about the mean are 0 and would be divided by below,
    // so such data never reach the fits.
    const bool spread = !xs.error && xs.SD != 0 && !std::isnan(xs.SD);
    const std::size_t needed = type == rg_quadratic ? 3 : 2;
    long double slope = 0, intercept = 0, slope2 = 0;
    if (n < needed || !spread) {
        // The fallback keeps intercept 0: a quadratic asked of two points with different x gets
        // slope 1, so rv = x, while data without spread get slope 0 and rv = 0.
        slope = spread ? 1 : 0;
    } else if (type == rg_passingBablok) {
        std::vector<long double> x(n), y(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = pts[i].xv;
            y[i] = pts[i].yv;
        }
        const TSlopeSummary slopes = SummariseSlopes(x, y, FTolerance);
        // No pair of points gave a usable slope, so the same fallback of slope 1 and intercept 0
        // applies.
        if (slopes.Count == 0) {
            slope = 1;
        } else {
            slope = slopes.Median;
            FCompStats.SlopeSD = slopes.SD;
            std::vector<long double> intercepts;
            intercepts.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                // Each point proposes the intercept of a line with the median slope through it,
                // and the median of these is taken. NaN has to stay out because std::sort needs a
                // consistent order. With slope 2 the points (0, 1), (1, 3) and (2, 6) propose 1, 1
                // and 2, which gives 1.
                const long double v = y[i] - slope * x[i];
                if (!std::isnan(v))
                    intercepts.push_back(v);
            }
            std::sort(intercepts.begin(), intercepts.end());
            // Median reads the first element even of an empty vector, so it may be called only
            // when something was collected.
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
            // Determinant of the two centred equations, solved by Cramer's rule. For y = x * x at
            // -1, 0, 1: sxx = 2, sxy = sxx2 = 0 and sx2x2 = sx2y = 2/3, so d = 4/3, slope2 = (4/3)
            // / (4/3) = 1, slope = 0 and the intercept is 2/3 - 2/3 = 0.
            const long double d = sxx * sx2x2 - sxx2 * sxx2;
            slope2 = (sx2y * sxx - sxy * sxx2) / d;
            slope = (sxy * sx2x2 - sx2y * sxx2) / d;
            intercept = my - slope * mx - slope2 * m2;
        } else if (FThroughOrigin) {
            // A line held at the origin needs the raw sums, not those about the means, and keeps
            // intercept 0. The points (1, 2) and (2, 4) give 10 / 5 = 2. sx2 is not 0 here, since
            // x values that differ cannot all be 0.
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

// Exponential smoothing in the order of the points: each value mixes the new y, weighted c, with
// the previous result, weighted 1 - c. With c = 0.25 and no offset, 8 followed by 12 gives 8 and
// then 3 + 6 = 9. A NaN carries on into every later point.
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
    // The negated comparisons also turn away NaN, and a window of a single value is refused.
    // Nothing has been written to the points yet when this throws.
    if (!(FRegControl2 > 0) || !(reciprocal >= 2))
        throw ERegressError("Invalid Running Average limit");
    // The limit is applied before the cast, because converting a floating value too large for the
    // integer type is undefined. A control of 0.3 gives 3.33 and so a window of 3.
    const std::size_t window = reciprocal >= 65535 ? 65535 : static_cast<std::size_t>(reciprocal);
    auto &pts = FPoints.Points();
    long double sum = 0;
    // Values that are not finite are counted instead of summed: once in the sum, a NaN or infinity
    // could not be subtracted out again. With a window of 3, a NaN at index 4 blanks the results 4
    // to 6, and index 7 is a number again.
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
        // The window trails the point, and the first points average what there is so far. With a
        // window of 3 and no offset, 3, 6, 9, 12 become 3, 4.5, 6, 9.
        const std::size_t count = std::min(i + 1, window);
        pts[i].rv = nonFinite ? cNaN : sum / static_cast<long double>(count);
    }
}

void TRegress::FitSpline()
{
    // Without a positive number of grid steps there is no curve to build; FRegr stays empty and
    // the points keep rv = 0.
    if (FRegControl1 <= 0)
        return;
    auto &pts = FPoints.Points();
    // Sorting indices leaves the points in their own order. An x that is not finite is left out,
    // as NaN would upset the sort and an infinite one the knot distances.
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
        // Equal x must end up in one knot, since the recurrence divides by the distance between
        // neighbouring knots. The points (1, 2), (1, 4), (2, 5) become the knots (1, 3) and (2,
        // 5).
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
    // Forward elimination over the inner knots. For natural ends and the knots (0, 0), (1, 1), (2,
    // 0): sig = 0.5, p = 2, y2[1] = -0.25 and u[1] = (6 * -2 / 2) / 2 = -3. The end gives y2[2] =
    // 0, so the backward pass leaves -3 in the middle.
    for (std::size_t i = 1; i + 1 < m; ++i) {
        const long double sig = (kx[i] - kx[i - 1]) / (kx[i + 1] - kx[i - 1]);
        const long double p = sig * y2[i - 1] + 2;
        y2[i] = (sig - 1) / p;
        u[i] = (ky[i + 1] - ky[i]) / (kx[i + 1] - kx[i]) - (ky[i] - ky[i - 1]) / (kx[i] - kx[i - 1]);
        u[i] = (6 * u[i] / (kx[i + 1] - kx[i - 1]) - sig * u[i - 1]) / p;
    }
    long double qn = 0, un = 0;
    // The right end is clamped to the same slope as the left one.
    if (!(yp > 0.99e30L)) {
        qn = 0.5L;
        un = (3 / (kx[m - 1] - kx[m - 2])) * (yp - (ky[m - 1] - ky[m - 2]) / (kx[m - 1] - kx[m - 2]));
    }
    y2[m - 1] = (un - qn * u[m - 2]) / (qn * y2[m - 2] + 1);
    // Back substitution from the last knot but one down to the first. The decrement sits in the
    // condition because k is unsigned and could not go below 0.
    for (std::size_t k = m - 1; k-- > 0;)
        y2[k] = y2[k] * y2[k + 1] + u[k];
    // For a spline the points' rv is the second derivative at their knot, not a fitted y; the
    // fitted values are in FRegr.
    for (std::size_t i : order)
        pts[i].rv = y2[knotOf[i]];

    const long double lo = kx.front(), hi = kx.back();
    const int steps = std::min(FRegControl1, MaxGridSteps);
    const long double step = (hi - lo) / steps;
    auto &curve = FRegr.Points();
    curve.reserve(std::size_t(steps) + 1);
    // The extra round and the small tolerance see to it that the grid point at hi is kept when
    // rounding puts it slightly above; the one after it ends the loop.
    for (int g = 0; g <= steps + 1; ++g) {
        const long double x = lo + g * step;
        if (x > hi + step * 1e-5L)
            break;
        // Bisection for the knot interval around x. It ends with neighbouring knots, so h is above
        // 0, and an x slightly beyond hi uses the last interval.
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
        // RegControl3 divides the curvature term: 6 gives the usual cubic spline, larger values
        // pull the curve towards straight lines between the knots, and 0 leaves those lines alone.
        if (FRegControl3 != 0)
            value += h * h * ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) / FRegControl3;
        // yv and rv both carry the value, so a reader of either column gets the curve.
        curve.push_back(TGPoint { g + 1, x, value, value });
    }
}

// Builds the curve from a sorted copy, leaving the points' order alone and their rv at 0. Each
// grid value is a weighted mean of the raw data, sampled at grid steps in a window symmetric about
// x.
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
        // The half width is at most twice the largest gap and shrinks towards the ends so that the
        // window stays inside the data. For x from 0 to 10 and a largest gap of 2 it is 4 at x = 5
        // and 1 at x = 1. The outer maximum catches an x slightly above hi.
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
            // A sample without a finite value is left out of both sums, so the remaining ones
            // share the full weight.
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
                // The weight falls from 1 at the centre to the edge by a power. With w = 4, s = 1
                // and exponent 1, the sample k = 2 has gap 4 - 2 = 2 and weight 0.5. A negative
                // exponent makes an edge sample infinite, and the next test drops it.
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

// Settles the cases that need no fit: NaN outside the data, the y of a single point. An empty
// optional tells the caller to go on.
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
    // Asked before EnsureFit, so an X outside the data neither starts a fit nor meets its
    // exceptions.
    if (const auto edge = EdgeValue(X))
        return *edge;
    EnsureFit();
    if (FRegType == rg_None)
        return RawValue(X);
    const bool curve = UsesCurve();
    const auto &seq = curve ? FRegr.Points() : FPoints.Points();
    // The curve is built in ascending x, so bisection is always possible there; the points allow
    // it only when FSorted says so.
    const std::size_t j = FirstAtOrNear(seq, X, curve || FSorted);
    if (j == seq.size())
        return cNaN;
    if (SameFloat(seq[j].xv, X))
        return seq[j].rv;
    if (j == 0)
        return cNaN;
    return seq[j - 1].rv + (X - seq[j - 1].xv) * (seq[j].rv - seq[j - 1].rv) / (seq[j].xv - seq[j - 1].xv);
}

// Lookup for a run of ascending X: it resumes where the last call stopped, so the whole run passes
// over the sequence once. It does not step back for a smaller X.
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
    // Past the end the walk is over, and later calls return NaN at once.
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
        // A level line meets Y nowhere or everywhere, so there is no single x to report.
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
        // One step serves all segments because the grid is evenly spaced.
        const long double step = curve[1].xv - curve[0].xv;
        for (std::size_t i = 0; i + 1 < curve.size(); ++i) {
            const long double a = curve[i].rv, b = curve[i + 1].rv;
            // A segment lying on Y has endless solutions, which voids those already found.
            if (a == Y && b == Y) {
                Result = ir_invalid;
                intercepts.clear();
                Count = 0;
                return;
            }
            // One end counts as at Y and the other must be strictly below, so b - a is never 0 and
            // a curve rising through a grid value equal to Y is counted once: for 1, 2, 3 and Y =
            // 2 only the first segment matches.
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
