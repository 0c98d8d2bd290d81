// Small pictures that tests make for themselves: one colour, noise in 32-bit words, random bytes in
// 24-bit BGR as a camera delivers them, a pass through Qt's own JPEG codec, and a Gaussian blur of a
// float plane for the synthetic slides.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace sporalyx::testing_support
{

// W x H of one colour (32-bit RGB unless Format says otherwise).
inline QImage SolidPicture(int W, int H, const QColor &Color, QImage::Format Format = QImage::Format_RGB32)
{
    QImage image(W, H, Format);
    image.fill(Color);
    return image;
}

// 32-bit RGB noise, one draw per pixel in reading order, so that a pixel taken from the wrong place
// shows.
inline QImage NoisePicture(int W, int H, unsigned Seed)
{
    QImage image(W, H, QImage::Format_RGB32);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y) {
        auto *line = reinterpret_cast<std::uint32_t *>(image.scanLine(y));
        for (int x = 0; x < W; ++x)
            line[x] = 0xFF000000u | (std::uint32_t(rng()) & 0xFFFFFFu);
    }
    return image;
}

// 24-bit BGR with every byte random (one draw per byte), as frames come from a camera.
inline QImage RandomBytesPicture(int W, int H, unsigned Seed)
{
    QImage image(W, H, QImage::Format_BGR888);
    std::mt19937 rng(Seed);
    for (int y = 0; y < H; ++y) {
        std::uint8_t *line = image.scanLine(y);
        for (int x = 0; x < W * 3; ++x)
            line[x] = std::uint8_t(rng());
    }
    return image;
}

// Picture through Qt's JPEG encoder at Quality and back, independent of the program's own codec.
inline QImage QtJpegRoundTrip(const QImage &Picture, int Quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Picture.save(&buffer, "JPG", Quality);
    return QImage::fromData(bytes, "JPG");
}

// A separable Gaussian blur of a W x H float plane in place, the borders held: sigma in pixels, the
// kernel reaching Reach sigmas to each side (at least one pixel), its weights normalised to 1.
inline void GaussianBlurPlane(std::vector<float> &V, int W, int H, double Sigma, double Reach)
{
    const int r = std::max(1, int(std::ceil(Reach * Sigma)));
    std::vector<float> k(std::size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += k[std::size_t(i + r)] = float(std::exp(-0.5 * i * i / (Sigma * Sigma)));
    for (float &x : k)
        x = float(x / sum);
    std::vector<float> t(V.size());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[std::size_t(i + r)] * V[std::size_t(y * W + std::clamp(x + i, 0, W - 1))];
            t[std::size_t(y * W + x)] = float(s);
        }
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double s = 0;
            for (int i = -r; i <= r; ++i)
                s += k[std::size_t(i + r)] * t[std::size_t(std::clamp(y + i, 0, H - 1) * W + x)];
            V[std::size_t(y * W + x)] = float(s);
        }
}

} // namespace sporalyx::testing_support
