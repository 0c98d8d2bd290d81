// Switching the simulated microscope between its modes while it previews: every switch brings frames
// of the new size, and a failure leaves its reason behind.
#include "capture_test_util.h"

namespace sporalyx
{
namespace
{

using test::SimulatedCaptureTest;
using test::WaitUntil;

// Waits for a grabbed frame and a previewed frame and returns their sizes.
std::pair<QSize, QSize> NextFrameSizes(TDXVideoCapture &cap)
{
    cap.SetFrameBufferSize(1);
    cap.ClearFrameBuffer();
    if (!cap.CaptureFrameStart())
        return {};
    if (!WaitUntil([&] {
            return cap.Grabbed();
        }))
        return {};
    cap.CaptureFrameStop();
    const QSize grabbed = cap.GetGrabbedFrame(0).Bitmap.size();
    const QSize wanted(cap.VCapMode().Width, cap.VCapMode().Height);
    WaitUntil([&] {
        return cap.PreviewImage().size() == wanted;
    });
    return { grabbed, cap.PreviewImage().size() };
}

TEST_F(SimulatedCaptureTest, SwitchingModesWhilePreviewingBringsFramesOfTheNewSize)
{
    OpenSimulated(QStringLiteral("640x480x16b (YUY2)"));
    Cap->ShowErrors = true;
    ASSERT_TRUE(Cap->StartPreview()) << Cap->LastCaptureMessage().toStdString();
    const int count = Cap->VCapModeCount();
    ASSERT_EQ(count, 6);
    // From each mode A: A -> B -> A -> C, with B and C its two successors, so that both formats of
    // a size and every change of size are crossed.
    std::vector<int> path;
    for (int a = 0; a < count; ++a)
        for (int next : { (a + 1) % count, a, (a + 2) % count })
            path.push_back(next);
    int previous = 0;
    for (int index : path) {
        const QString step =
            VCapModeToText(Cap->GetVCapModes(previous)) + " -> " + VCapModeToText(Cap->GetVCapModes(index));
        SCOPED_TRACE(step.toStdString());
        ASSERT_TRUE(Cap->SetVCapMode(index));
        ASSERT_TRUE(Cap->StartPreview()) << Cap->LastCaptureMessage().toStdString();
        EXPECT_EQ(Cap->VCapModeIdx(), index);
        const TVCapMode mode = Cap->GetVCapModes(index);
        const QSize size(mode.Width, mode.Height);
        const auto [grabbed, previewed] = NextFrameSizes(*Cap);
        EXPECT_EQ(grabbed, size);
        EXPECT_EQ(previewed, size);
        previous = index;
    }
    EXPECT_TRUE(Messages.isEmpty()) << Messages.join('\n').toStdString();
}

TEST_F(SimulatedCaptureTest, AFailedPreviewLeavesItsReasonEvenWithoutShowingErrors)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    Cap->ShowErrors = false;
    Cap->CaptureFileName.clear();
    Cap->TempCaptureFileName.clear();
    EXPECT_FALSE(Cap->StartPreview());
    EXPECT_EQ(Cap->LastErrorText(), "Capture filename required!");
    // Not shown: the caller decides how to tell the user.
    EXPECT_TRUE(Messages.isEmpty());
    Cap->CaptureFileName = Dir.filePath(QStringLiteral("capture.avi"));
    ASSERT_TRUE(Cap->StartPreview());
    EXPECT_EQ(Cap->LastErrorText(), "");
}

} // namespace
} // namespace sporalyx
