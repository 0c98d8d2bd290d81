// Brightness profiles across the edges of objects in a picture, for the spore finder and the line
// tool's edge snapping: the picture as a plane of luminance, sampled between pixels by cubic
// interpolation, and the sub-pixel position of the steepest rise of brightness along a line (a dark
// object's outer edge against a bright mount, going outward).
#pragma once

#include <QImage>
#include <QPointF>

#include <cstddef>
#include <vector>

namespace sporalyx
{

// Luminance (30 R + 59 G + 11 B) / 100 of each pixel as a float. Picture coordinates put the top-left
// pixel over [0,1) x [0,1), so pixel (x, y) holds the value at (x + 0.5, y + 0.5).
struct TGreyPlane {
    int W = 0, H = 0;
    std::vector<float> V;

    float At(int x, int y) const { return V[std::size_t(y) * std::size_t(W) + std::size_t(x)]; }
    // Cubic convolution (a = -0.5) at a point in picture coordinates; the border pixels are held.
    double Sample(double x, double y) const
    {
        // Pixel centres sit at half-integers; away from the border all 16 pixels are in the plane.
        const double gx = x - 0.5, gy = y - 0.5;
        if (!(gx >= 1 && gy >= 1 && gx < W - 2 && gy < H - 2))
            return SampleNearBorder(x, y);
        const int ix = int(gx), iy = int(gy);
        double wx[4], wy[4];
        CubicWeights(gx - ix, wx);
        CubicWeights(gy - iy, wy);
        const float *row = V.data() + std::size_t(iy - 1) * std::size_t(W) + std::size_t(ix - 1);
        double sum = 0;
        for (int j = 0; j < 4; ++j, row += W)
            sum += wy[j] * (wx[0] * row[0] + wx[1] * row[1] + wx[2] * row[2] + wx[3] * row[3]);
        return sum;
    }
    // Samples at Origin + (S0 + k Step) Dir for k = 0 .. N - 1 into Out: the same cubic convolution as
    // Sample, worked out in single precision four pixels of a row at once where the whole line lies
    // away from the border (a few 1e-6 of the value from Sample there).
    void SampleLine(QPointF Origin, QPointF Dir, double S0, double Step, int N, double *Out) const;
    bool Contains(double x, double y, double margin) const
    {
        return x >= margin && y >= margin && x <= W - margin && y <= H - margin;
    }

private:
    // Keys' cubic convolution weights for a fraction t in [0, 1).
    static void CubicWeights(double t, double w[4])
    {
        const double t2 = t * t, t3 = t2 * t;
        w[0] = -0.5 * t3 + t2 - 0.5 * t;
        w[1] = 1.5 * t3 - 2.5 * t2 + 1;
        w[2] = -1.5 * t3 + 2 * t2 + 0.5 * t;
        w[3] = 0.5 * t3 - 0.5 * t2;
    }
    double SampleNearBorder(double x, double y) const;
};

TGreyPlane GreyPlane(const QImage &Picture);

struct TEdgePeak {
    bool Found = false;
    double S = 0; // position along the line, in pixels from its origin
    double Slope = 0; // brightness gained per pixel there
    double Low = 0; // darkest brightness before it (toward smaller S) in the window
    double High = 0; // brightest after it
};

// How a profile is read from the picture: every sample by the plane's cubic convolution, or every
// other one, those between by cubic interpolation along the line (half the cost; within a few tenths
// of a grey level of the plane's values where the edge is blurred by a pixel).
enum class TProfileSampling { Full, Midpoints };

// The steepest rise of brightness along Origin + s Dir (Dir of length 1) for s in [S0, S1]: the profile
// is sampled every quarter pixel, smoothed by a Gaussian of SmoothPx and differentiated; the largest
// derivative is placed by a parabola through its neighbours. Not found when the largest derivative lies
// at the window's end or the line leaves the picture.
TEdgePeak SteepestRise(const TGreyPlane &Plane,
    QPointF Origin,
    QPointF Dir,
    double S0,
    double S1,
    double SmoothPx = 0.5,
    TProfileSampling Sampling = TProfileSampling::Full);

// The outer edge of a dark wall in a brightness profile across it, placed by the finder's model of the
// wall's profile (a dark band against the mount with a fading halo, all blurred by a Gaussian) fitted to
// the profile: S are the positions in pixels, F the brightness there, Sigma0 the edge's blur as far as
// known and MaxWall the thickest wall sought. Not found when the fit finds no wall rising to the mount.
struct TWallEdge {
    bool Found = false;
    double E = 0; // the outer edge, at S = E
    double Sigma = 0; // the fitted blur
    // The brightness of the inside beyond the wall, of the wall, and of the mount next to it.
    double InsideLevel = 0, WallLevel = 0, MountLevel = 0;
};
TWallEdge FitWallEdge(
    const std::vector<double> &S, const std::vector<double> &F, double Sigma0, double MaxWall);

// Drops the inner part of a profile across a wall (positions S ascending from -Inward, brightness F)
// that no wall model describes: the inside beyond the wall holds oil drops and an uneven tint, so the
// profile is kept only a little past the wall's inner edge, which lies about twice as deep as its
// darkest point (the middle of the wall), and never deeper than Inward.
void KeepWallPart(std::vector<double> &S, std::vector<double> &F, double Inward, double Sigma);

} // namespace sporalyx
