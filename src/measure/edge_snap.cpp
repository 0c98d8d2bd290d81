#include "measure/edge_snap.h"

#include "measure/edge_profile.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace sporalyx
{

double TSnappedLine::Length() const
{
    return std::hypot(End.x() - Start.x(), End.y() - Start.y());
}

namespace
{

// Profiles across an end are the mean of this many lines beside each other, Gap pixels apart: the
// noise goes down, and within a pixel and a half of the line they cross a spore's curved end within a
// few hundredths of a pixel of the same place.
constexpr int ProfileLines = 7;
constexpr double ProfileGap = 0.5;
// The blur (px) below which an edge is taken as sharp.
constexpr double SharpEdge = 0.6;
// How far (in blurs) noise moves the steepest rise of the lightly smoothed mean profile.
constexpr double RiseNoise = 0.05;

// The mean brightness of the profile lines at Origin + s Dir.
double MeanSample(const TGreyPlane &plane, QPointF origin, QPointF dir, double s)
{
    const QPointF across(-dir.y(), dir.x());
    double sum = 0;
    for (int k = 0; k < ProfileLines; ++k) {
        const QPointF q = origin + s * dir + ProfileGap * (k - (ProfileLines - 1) / 2.0) * across;
        sum += plane.Sample(q.x(), q.y());
    }
    return sum / ProfileLines;
}

bool ProfileInside(const TGreyPlane &plane, QPointF origin, QPointF dir, double s0, double s1, double margin)
{
    const QPointF across(-dir.y(), dir.x());
    const double side = ProfileGap * (ProfileLines - 1) / 2.0;
    for (const double s : { s0, s1 })
        for (const double d : { -side, side }) {
            const QPointF q = origin + s * dir + d * across;
            if (!plane.Contains(q.x(), q.y(), margin))
                return false;
        }
    return true;
}

// The steepest rise of the mean profile along Origin + s Dir for s in [S0, S1], smoothed by a Gaussian
// of SmoothPx: its position, or NaN when it lies at the window's end or the window leaves the picture.
double MeanRise(const TGreyPlane &plane, QPointF origin, QPointF dir, double s0, double s1, double smoothPx)
{
    constexpr double step = 0.25;
    const int n = int(std::floor((s1 - s0) / step)) + 1;
    if (n < 8 || !ProfileInside(plane, origin, dir, s0, s1, 0.5))
        return std::nan("");
    std::vector<double> f(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        f[std::size_t(k)] = MeanSample(plane, origin, dir, s0 + k * step);
    // The derivative of a Gaussian, odd: its weights for i = 1..r on f[k + i] - f[k - i].
    const double sigma = std::max(smoothPx, 0.25) / step;
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> w(std::size_t(r + 1), 0.0);
    for (int i = 1; i <= r; ++i)
        w[std::size_t(i)] = i * std::exp(-0.5 * i * i / (sigma * sigma));
    std::vector<double> d(std::size_t(n), 0.0);
    int best = -1;
    for (int k = r; k < n - r; ++k) {
        double sum = 0;
        for (int i = 1; i <= r; ++i)
            sum += w[std::size_t(i)] * (f[std::size_t(k + i)] - f[std::size_t(k - i)]);
        d[std::size_t(k)] = sum;
        if (best < 0 || sum > d[std::size_t(best)])
            best = k;
    }
    if (best <= r || best >= n - r - 1 || d[std::size_t(best)] <= 0)
        return std::nan("");
    const double dm = d[std::size_t(best - 1)], d0 = d[std::size_t(best)], dp = d[std::size_t(best + 1)];
    const double den = dm - 2 * d0 + dp;
    const double offset = den < 0 ? std::clamp(0.5 * (dm - dp) / den, -0.5, 0.5) : 0.0;
    return s0 + (best + offset) * step;
}

// The outer edge near the rise At along Outward, by the finder's wall model fitted to the mean profile
// across it: the steepest rise of a blurred wall lies outward of its outer edge (the wall's inner edge,
// falling toward the inside, and the halo pull it), the more so the more the profile was smoothed.
// Sigma is the edge's blur, Inside how far the profile may reach back along the line. Returns the
// edge's offset from At along Outward, or NaN where the model finds no wall.
double WallEdgeOffset(const TGreyPlane &plane, QPointF at, QPointF outward, double sigma, double inside)
{
    // An edge hardly softer than the pixel itself has no pull worth a model (the wall's inner edge lies
    // several blurs inward), and the interpolation's own ringing beside so sharp a step would pass for a
    // thin wall and a halo.
    if (sigma < SharpEdge)
        return std::nan("");
    const double inward = std::min(inside, std::ceil(4 * sigma + 2)), outwardReach = std::ceil(6 * sigma + 3);
    if (inward < 2 || !ProfileInside(plane, at, outward, -inward, outwardReach, 1))
        return std::nan("");
    constexpr double bin = 0.5;
    std::vector<double> s, f;
    for (double t = -inward; t <= outwardReach + 1e-9; t += bin) {
        s.push_back(t);
        f.push_back(MeanSample(plane, at, outward, t));
    }
    KeepWallPart(s, f, inward, sigma);
    const TWallEdge edge = FitWallEdge(s, f, sigma, inward);
    // A wall darker than black is the model's shape failing the profile: a thin dark line and its
    // halo taken for the ringing beside a sharp step, or the brightness of the inside next to the wall.
    if (!edge.Found || edge.WallLevel < 0)
        return std::nan("");
    // One profile leaves the model's shape less certain than the finder's mean over a whole outline: a
    // shift beyond half the blur is the model failing the profile, not the wall's pull, and is held.
    const double limit = 0.45 * sigma;
    return std::clamp(edge.E, -limit, limit);
}

} // namespace

TSnappedLine SnapLineToEdges(const QImage &Picture, QPointF Start, QPointF End, double Reach)
{
    TSnappedLine line;
    line.Start = Start;
    line.End = End;
    const double length = std::hypot(End.x() - Start.x(), End.y() - Start.y());
    if (Picture.isNull() || length < 2)
        return line;
    const TGreyPlane plane = GreyPlane(Picture);
    const double reach = Reach > 0 ? Reach : std::max(4.0, 0.1 * length);
    const QPointF dir((End.x() - Start.x()) / length, (End.y() - Start.y()) / length);
    auto snap = [&](QPointF at, QPointF outward, QPointF &to) {
        // The window runs 2 px beyond the reach both ways, for the derivative filter's own margin.
        const TEdgePeak peak =
            SteepestRise(plane, at, outward, -std::min(reach + 2, length / 2), reach + 2, 0.5);
        // A rise weaker than a tenth of the step from the darkest to the brightest point is no edge.
        if (!peak.Found || peak.High - peak.Low < 8 || peak.Slope < 0.1 * (peak.High - peak.Low))
            return false;
        // The edge's blur: that of a Gaussian step with the rise's slope over its height.
        const double sigma =
            std::max(0.5, (peak.High - peak.Low) / (peak.Slope * std::sqrt(2 * std::numbers::pi)));
        const QPointF rise = at + peak.S * outward;
        // The profiles stay on this end's half of the line.
        const double inside = peak.S + length / 2 - 1;
        // The rise again on the mean of profiles beside each other, smoothed by more than the edge's
        // blur: a single profile's noise moves its steepest rise by up to a pixel on a soft edge. The
        // outward pull the smoothing adds is the wall model's to take off.
        // The rise on the mean profile smoothed no more than the first look's.
        const double nearer = 2.5 * sigma + 1.5;
        const double light0 = MeanRise(plane, rise, outward, -std::min(nearer, inside), nearer, 0.5);
        const double light = std::isnan(light0) ? 0.0 : light0;
        to = rise + light * outward;
        const double smooth = 1.5 * sigma, near = 2.5 * sigma + 3 * smooth;
        const double again = MeanRise(plane, rise, outward, -std::min(near, inside), near, smooth);
        if (!std::isnan(again)) {
            const double offset =
                WallEdgeOffset(plane, rise + again * outward, outward, sigma, inside - again);
            // The wall's inner edge and the halo pull the steepest rise outward, never inward: the outer
            // edge lies no further out than the lightly smoothed rise, give or take that rise's noise.
            if (!std::isnan(offset))
                to = rise + std::min(again + offset, light + RiseNoise * sigma) * outward;
        }
        return true;
    };
    line.EndSnapped = snap(End, dir, line.End);
    line.StartSnapped = snap(Start, -dir, line.Start);
    return line;
}

} // namespace sporalyx
