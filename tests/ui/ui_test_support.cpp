#include "ui_test_support.h"

#include "settings/float_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTest>

#include <random>

namespace sporalyx::test
{

void DragLine(QWidget *view, QPoint a, QPoint b, Qt::KeyboardModifiers mods)
{
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(view, (a + b) / 2);
    QTest::mouseMove(view, b);
    QTest::mouseRelease(view, Qt::LeftButton, mods, b);
}

double CellNumber(const QString &text)
{
    double v = 0;
    return TextToFloat(text, v) ? v : -1;
}

void WriteText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

QByteArray ReadText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TWindowFixture::TWindowFixture() = default;

TWindowFixture::~TWindowFixture()
{
    FWindow.reset();
}

TfrmSporalyx5 &TWindowFixture::Make()
{
    TStartOptions options;
    options.ProgramFolder = FProgram.path();
    options.DocumentsFolder = FDocuments.path();
    options.Dialogs = &Dialogs;
    FWindow = std::make_unique<TfrmSporalyx5>(options);
    return *FWindow;
}

TfrmSporalyx5 &TWindowFixture::Start()
{
    Make();
    FWindow->ShowAndStart();
    return *FWindow;
}

bool TFakeFrameSource::CaptureFrameStart()
{
    std::lock_guard<std::mutex> lock(FLock);
    ++Starts;
    FGrabbed = false;
    FFrameIndex = 0;
    if (!CanStart)
        return false;
    if (Deliver && !FFrames.empty()) {
        FCurrent = FFrames[std::min(FNext, FFrames.size() - 1)];
        ++FNext;
        FFrameIndex = 1;
        ++Served;
        FGrabbed = true;
    }
    return true;
}

QImage TFakeFrameSource::GrabbedFrame() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FCurrent;
}

void TFakeFrameSource::DeliverPending(const QImage &frame)
{
    std::lock_guard<std::mutex> lock(FLock);
    FCurrent = frame;
    FFrameIndex = 1;
    ++Served;
    FGrabbed = true;
}

void TFakeFrameSource::SetFrames(std::vector<QImage> frames)
{
    std::lock_guard<std::mutex> lock(FLock);
    FFrames = std::move(frames);
    FNext = 0;
}

QImage RandomFrame(int w, int h, unsigned seed)
{
    QImage image(w, h, QImage::Format_BGR888);
    std::mt19937 random(seed);
    for (int y = 0; y < h; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < w * 3; ++x)
            line[x] = uchar(random() & 0xFF);
    }
    return image;
}

QImage SolidFrame(int w, int h, QColor color)
{
    QImage image(w, h, QImage::Format_BGR888);
    image.fill(color);
    return image;
}

} // namespace sporalyx::test
