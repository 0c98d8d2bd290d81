// Reads the frames of an AVI file's first video stream back one by one (avidemux, the JPEG decoder
// or none for uncompressed frames, 24-bit BGR out). The next frame is decoded directly, the current
// one is kept, any other target restarts at the first frame and decodes forward.
#pragma once

#include <QImage>
#include <QString>
#include <gst/gst.h>

#include <cstdint>

namespace sporalyx
{

// Header facts of an AVI file's first video stream; false when the file is no AVI or has none.
struct TAviStreamInfo {
    std::uint32_t Start = 0;
    std::uint32_t Length = 0; // frames
    std::uint32_t Rate = 0, Scale = 0;
    std::uint32_t Width = 0, Height = 0;
    std::uint32_t Handler = 0; // the stream header's codec FOURCC
    std::uint32_t Compression = 0; // the format's FOURCC; 0 is uncompressed RGB
};
// `error` says why a file is refused (no AVI, no video stream, headers nested too deeply, an
// impossible frame size).
bool ReadAviStreamInfo(const QString &fileName, TAviStreamInfo &info, QString &error);
bool ReadAviStreamInfo(const QString &fileName, TAviStreamInfo &info);

// What the reader can decode: the JPEG frames a capture writes and uncompressed frames; no other.
enum class TAviStreamKind { Jpeg, Uncompressed, Other };
TAviStreamKind AviStreamKind(std::uint32_t compression);

class TAviReader
{
public:
    TAviReader() = default;
    ~TAviReader();
    TAviReader(const TAviReader &) = delete;
    TAviReader &operator=(const TAviReader &) = delete;

    // The file, its decoder and its first frame must all be there.
    bool Open(const QString &fileName);
    // The picture of frame `frameNumber` into `image`; the frame's time in ms from the first, or -1.
    int GetFrame(int frameNumber, QImage &image);
    void Close();
    int FrameCount() const { return int(FInfo.Length); }
    // Why the last Open failed; empty after a success.
    QString ErrorText() const { return FError; }

private:
    bool PullNext();
    bool Restart();

    GstElement *FPipeline = nullptr;
    GstElement *FSink = nullptr;
    TAviStreamInfo FInfo;
    int FCurrent = -1; // the frame held in FImage; -1 none
    QImage FImage;
    std::int64_t FTime = -1; // ns of the held frame
    std::int64_t FFirstTime = -1; // ns of frame 0
    QString FError;
};

} // namespace sporalyx
