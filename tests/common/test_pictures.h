// Small pictures that tests make for themselves: one colour, noise in 32-bit words, random bytes in
// 24-bit BGR as a camera delivers them, and a pass through Qt's own JPEG codec.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <random>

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

} // namespace sporalyx::testing_support
