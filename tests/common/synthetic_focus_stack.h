// A focus stack with a known truth, made here independently of the simulated microscope: a colour
// texture of sinusoids (sharp everywhere in the truth) whose strength varies from patch to patch, a depth
// that varies smoothly across the scene, and frames each focused at one depth, where every point is blurred
// by a Gaussian whose width grows with its distance from that depth. A Gaussian blur only damps each
// sinusoid, so the blurred texture is computed exactly at any scene point, and a frame can show the scene
// moved (shifted, scaled, rotated) without any resampling. Noise per frame; the caller saves the frames as
// JPEG or lossless files.
#pragma once

#include <QImage>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace sporalyx::test
{

// A similarity of the picture plane about the picture's centre: the scene point p is seen in the frame
// at C + Scale * R(Angle) (p - C) + (Dx, Dy), C the centre of the pixel grid.
struct TStackMove {
    double Scale = 1, AngleDeg = 0, Dx = 0, Dy = 0;

    void Apply(double X, double Y, double W, double H, double &Fx, double &Fy) const
    {
        const double cx = (W - 1) / 2, cy = (H - 1) / 2;
        const double a = AngleDeg * 3.14159265358979323846 / 180;
        const double c = Scale * std::cos(a), s = Scale * std::sin(a);
        Fx = cx + c * (X - cx) - s * (Y - cy) + Dx;
        Fy = cy + s * (X - cx) + c * (Y - cy) + Dy;
    }
};

class TSyntheticFocusStack
{
public:
    struct TSpec {
        int Width = 320, Height = 240, Frames = 8;
        double BlurPerDepth = 4; // Gaussian sigma in pixels per unit of depth distance (depth 0..1)
        double Noise = 1.5; // grey levels, per channel and frame
        unsigned Seed = 7;
    };

    explicit TSyntheticFocusStack(const TSpec &Spec)
        : FSpec(Spec)
    {
        std::mt19937 rng(Spec.Seed);
        std::uniform_real_distribution<double> unit(0, 1);
        constexpr double pi = 3.14159265358979323846;
        for (int i = 0; i < Waves; ++i) {
            TWave w;
            // Wavelengths from 3 to 60 pixels, more of the short ones (as in a detailed specimen).
            const double wavelength = 3.0 * std::pow(20.0, std::pow(unit(rng), 1.5));
            const double direction = unit(rng) * pi;
            w.Kx = 2 * pi / wavelength * std::cos(direction);
            w.Ky = 2 * pi / wavelength * std::sin(direction);
            w.Phase = unit(rng) * 2 * pi;
            const double amplitude = 75.0 / std::sqrt(double(Waves)) * (0.6 + 0.8 * unit(rng));
            for (double &c : w.Colour)
                c = amplitude * (0.5 + unit(rng));
            w.K2 = w.Kx * w.Kx + w.Ky * w.Ky;
            FWaves.push_back(w);
        }
    }

    int Width() const { return FSpec.Width; }
    int Height() const { return FSpec.Height; }
    int Frames() const { return FSpec.Frames; }

    // Depth 0..1 of the scene point (x, y).
    double Depth(double X, double Y) const
    {
        const double u = X / FSpec.Width, v = Y / FSpec.Height;
        const double d =
            0.5 + 0.42 * std::sin(3.1 * u + 0.5) * std::cos(2.3 * v - 0.9) + 0.12 * std::sin(5.3 * v);
        return std::clamp(d, 0.0, 1.0);
    }
    // How much detail the scene has at (x, y), 0.1..1: patches of detail on a calmer ground, as objects
    // on a slide.
    double Detail(double X, double Y) const
    {
        const double u = X / 37.0, v = Y / 29.0;
        const double d = std::sin(u + 0.3) * std::sin(v * 1.3 + 1.1) + 0.5 * std::sin(0.7 * u - 0.9 * v);
        return 0.1 + 0.9 * std::clamp(d + 0.3, 0.0, 1.0);
    }
    // The depth at which frame K (0-based) is focused.
    double FocusDepth(int K) const { return FSpec.Frames > 1 ? double(K) / (FSpec.Frames - 1) : 0.5; }

    // The scene without blur or noise, in the unmoved frame's pixels.
    QImage Truth() const { return Render(-1, {}, false); }
    // Frame K with the scene moved by Move (frame pixels show the moved scene), with noise.
    QImage Frame(int K, const TStackMove &Move = {}) const { return Render(K, Move, true); }
    // The scene without blur or noise, moved by Move.
    QImage Sharp(const TStackMove &Move) const { return Render(-1, Move, false); }

private:
    static constexpr int Waves = 48;
    struct TWave {
        double Kx, Ky, Phase, K2;
        double Colour[3];
    };

    QImage Render(int K, const TStackMove &Move, bool Noisy) const
    {
        const int w = FSpec.Width, h = FSpec.Height;
        QImage image(w, h, QImage::Format_RGB32);
        // Noise of its own for every frame and move.
        std::mt19937 rng(FSpec.Seed * 7919u + unsigned(K + 2) * 104729u
            + unsigned(std::lround(Move.Dx * 1000)) * 31u + unsigned(std::lround(Move.Dy * 1000)) * 17u
            + unsigned(std::lround(Move.AngleDeg * 1000)));
        std::normal_distribution<double> noise(0, FSpec.Noise);
        // The inverse move: frame pixel -> scene point.
        const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
        const double a = Move.AngleDeg * 3.14159265358979323846 / 180;
        const double ic = std::cos(a) / Move.Scale, is = std::sin(a) / Move.Scale;
        for (int y = 0; y < h; ++y) {
            auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < w; ++x) {
                const double fx = x - Move.Dx - cx, fy = y - Move.Dy - cy;
                const double px = cx + ic * fx + is * fy, py = cy - is * fx + ic * fy;
                const double sigma = K < 0 ? 0 : FSpec.BlurPerDepth * std::abs(Depth(px, py) - FocusDepth(K));
                double c[3] = { 118, 128, 138 };
                const double detail = Detail(px, py);
                for (const TWave &wave : FWaves) {
                    const double gain = detail * std::exp(-0.5 * sigma * sigma * wave.K2);
                    if (gain < 1e-5)
                        continue;
                    const double s = gain * std::sin(wave.Kx * px + wave.Ky * py + wave.Phase);
                    for (int i = 0; i < 3; ++i)
                        c[i] += s * wave.Colour[i];
                }
                int v[3];
                for (int i = 0; i < 3; ++i)
                    v[i] = std::clamp(int(std::lround(c[i] + (Noisy ? noise(rng) : 0.0))), 0, 255);
                row[x] = qRgb(v[0], v[1], v[2]);
            }
        }
        return image;
    }

    TSpec FSpec;
    std::vector<TWave> FWaves;
};

// Mean absolute difference of the colour bytes of A and B (same size) over the pixels at least Margin
// from the picture's edges.
inline double MeanAbsoluteError(const QImage &A, const QImage &B, int Margin = 0)
{
    double sum = 0;
    long long count = 0;
    for (int y = Margin; y < A.height() - Margin; ++y)
        for (int x = Margin; x < A.width() - Margin; ++x) {
            const QRgb p = A.pixel(x, y), q = B.pixel(x, y);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            count += 3;
        }
    return count ? sum / double(count) : 0;
}

} // namespace sporalyx::test
