/*
 * Drives the capture control against the simulated microscope and checks the results, events and
 * messages its callers depend on. Most tests open a mode through the fixture with preview off,
 * attach handlers, then start preview and switch on grabbing or capturing. WaitUntil keeps the
 * event loop turning meanwhile, so the tests wait for a state and not for a fixed time. Grabbing
 * is refused unless a preview or capture runs, which fixes the order of the calls. Grabbed frames
 * stay in the ring buffer after grabbing stops and are read from there. The buffer, crosshair and
 * message tests need no device and use a bare control or a plain byte array.
 */
#include "capture_test_util.h"

#include <QFile>

#include <algorithm>

namespace sporalyx
{
namespace
{

using test::SimulatedCaptureTest;
using test::WaitUntil;

// The mode order matters beyond this test: others pick modes by position, such as 0 for 640x480
// YUY2, 2 for 1280x960 YUY2 and 3 for 1280x960 RGB24.
TEST_F(SimulatedCaptureTest, ListsModesWithTheirTexts)
{
    Cap->Init();
    // Must be off before the device is chosen, or choosing it would start the preview that the
    // last check expects not to run.
    Cap->WantPreview = false;
    ASSERT_TRUE(Cap->ChooseDevices(QStringLiteral("Simulated Microscope"), false));
    EXPECT_EQ(Cap->VCapName(), "Simulated Microscope");
    EXPECT_EQ(Cap->VCapFriendlyName(), "Simulated Microscope");
    ASSERT_EQ(Cap->VCapModeCount(), 6);
    QStringList texts;
    for (int i = 0; i < Cap->VCapModeCount(); ++i)
        texts << VCapModeToText(Cap->GetVCapModes(i));
    EXPECT_EQ(texts,
        (QStringList { "640x480x16b (YUY2)",
            "640x480x24b (RGB24)",
            "1280x960x16b (YUY2)",
            "1280x960x24b (RGB24)",
            "2592x1944x16b (YUY2)",
            "2592x1944x24b (RGB24)" }));
    const TVCapMode m = Cap->GetVCapModes(1);
    EXPECT_EQ(m.MinFrameRate, 5);
    EXPECT_EQ(m.MaxFrameRate, 30);
    // Valid positions are 0 to 5. One step outside on either side gives a default mode, so callers
    // need no range check of their own.
    EXPECT_EQ(Cap->GetVCapModes(6), TVCapMode {});
    EXPECT_EQ(Cap->GetVCapModes(-1), TVCapMode {});
    // The graph is assembled even without preview.
    EXPECT_TRUE(Cap->GraphBuilt());
    EXPECT_FALSE(Cap->Previewing());
}

TEST_F(SimulatedCaptureTest, ChoosingDevicesByNameAndAgain)
{
    Cap->Init();
    Cap->WantPreview = false;
    int changes = 0;
    Cap->OnChangeDevice = [&](TDXVideoCapture &) {
        ++changes;
    };
    ASSERT_TRUE(Cap->ChooseDevices(QStringLiteral("Simulated Microscope"), false));
    EXPECT_EQ(changes, 1);
    // The same device without a forced rebuild does nothing.
    Cap->ChooseDevices(QStringLiteral("Simulated Microscope"), false);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(Cap->GraphBuilt());
    // An unknown name opens no device, dismantles the graph and still reports the change.
    EXPECT_FALSE(Cap->ChooseDevices(QStringLiteral("No Such Camera"), false));
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(Cap->GraphBuilt());
    // Position, mode list and mode index are all reset, so no mode of the previous device can
    // still be taken for a current one.
    EXPECT_EQ(Cap->VCapIndex(), -1);
    EXPECT_EQ(Cap->VCapModeCount(), 0);
    EXPECT_EQ(Cap->VCapModeIdx(), -1);
}

TEST_F(SimulatedCaptureTest, SettingModes)
{
    OpenSimulated(QStringLiteral("1280x960x24b (RGB24)"));
    int modeChanges = 0;
    Cap->OnChangeVCapMode = [&](TDXVideoCapture &) {
        ++modeChanges;
    };
    EXPECT_EQ(Cap->VCapModeIdx(), 3);
    EXPECT_EQ(VCapModeToText(Cap->VCapMode()), "1280x960x24b (RGB24)");

    // The graph is built first so that finding it down after the refused mode shows a real change.
    ASSERT_TRUE(Cap->AssembleGraph());
    // With six modes, 6 is the first position out of range. A refused position takes the graph
    // down but keeps the old mode index and raises no event.
    EXPECT_FALSE(Cap->SetVCapMode(6));
    EXPECT_FALSE(Cap->GraphBuilt()); // left dismantled
    EXPECT_FALSE(Cap->SetVCapMode(-1));
    EXPECT_EQ(Cap->VCapModeIdx(), 3);
    EXPECT_EQ(modeChanges, 0);

    // By mode: the same mode is true at once; another is set by position; an unknown one fails.
    EXPECT_TRUE(Cap->SetVCapMode(Cap->GetVCapModes(3)));
    EXPECT_EQ(modeChanges, 0);
    EXPECT_TRUE(Cap->SetVCapMode(Cap->GetVCapModes(0)));
    EXPECT_EQ(modeChanges, 1);
    EXPECT_EQ(Cap->VCapModeIdx(), 0);
    TVCapMode odd = Cap->GetVCapModes(0);
    // The widths on offer are 640, 1280 and 2592, so 800 matches no mode. The search fails and
    // mode 0 stays set.
    odd.Width = 800;
    EXPECT_FALSE(Cap->SetVCapMode(odd));
    EXPECT_EQ(Cap->VCapModeIdx(), 0);
}

TEST_F(SimulatedCaptureTest, FrameRateSetterLimits)
{
    // A refused rate falls back to 10 and does not keep the old one: the fixture had set 5, yet
    // the first pass already reads 10.
    for (double bad : { 0.0, 150.0, -1.0 }) {
        Cap->SetFrameRate(bad);
        EXPECT_EQ(Cap->FrameRate(), 10);
    }
    // 100 is accepted and 150 is not, so the upper limit lies between them.
    Cap->SetFrameRate(100);
    EXPECT_EQ(Cap->FrameRate(), 100);
}

TEST_F(SimulatedCaptureTest, PreviewStartsOnceAndGrabsFramesAtTheModeSize)
{
    OpenSimulated(QStringLiteral("640x480x16b (YUY2)"));
    EXPECT_FALSE(Cap->CaptureFrameStart()); // no preview yet
    int starts = 0, stops = 0, rendered = 0;
    Cap->OnStartPreview = [&](TDXVideoCapture &) {
        ++starts;
    };
    Cap->OnStopPreview = [&](TDXVideoCapture &) {
        ++stops;
    };
    Cap->OnFrameRendered = [&](TDXVideoCapture &) {
        ++rendered;
    };
    // Stopping what does not run returns false and raises no event.
    EXPECT_FALSE(Cap->StopPreview());
    EXPECT_EQ(stops, 0);
    ASSERT_TRUE(Cap->StartPreview());
    // A second start succeeds without doing anything, so OnStartPreview has fired once.
    ASSERT_TRUE(Cap->StartPreview());
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(Cap->Previewing());

    ASSERT_TRUE(Cap->CaptureFrameStart());
    ASSERT_TRUE(WaitUntil([&] {
        return Cap->Grabbed();
    }));
    Cap->CaptureFrameStop();
    // More frames may arrive between the first grab and the stop, so only a lower bound holds.
    EXPECT_GE(Cap->FrameIndex(), 1);
    const TGrabbedFrame frame = Cap->GetGrabbedFrame(0);
    // Frames are stored as BGR888 even though this mode delivers YUY2, so readers of the buffer
    // handle one pixel layout.
    EXPECT_EQ(frame.Bitmap.format(), QImage::Format_BGR888);
    EXPECT_EQ(frame.Bitmap.size(), QSize(640, 480));
    EXPECT_EQ(frame.FrameNumber, 0);
    // The lamp lights the slide: a bright, slightly warm background, never black.
    const QColor centre = frame.Bitmap.pixelColor(20, 240);
    EXPECT_GT(centre.red(), 120);
    // Red may fall up to 6 below blue: 200 against 206 passes, 200 against 207 fails. The sampled
    // pixel (20, 240) lies near the left edge at half height.
    EXPECT_GE(centre.red() + 6, centre.blue());

    // The preview picture is waited for separately, since a grabbed frame does not prove that one
    // was rendered.
    ASSERT_TRUE(WaitUntil([&] {
        return rendered > 0 && !Cap->PreviewImage().isNull();
    }));
    EXPECT_EQ(Cap->PreviewImage().size(), QSize(640, 480));
    EXPECT_TRUE(Cap->StopPreview());
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(Cap->CaptureFrameStart());
}

TEST_F(SimulatedCaptureTest, AutoSizeFollowsTheMode)
{
    OpenSimulated(QStringLiteral("1280x960x24b (RGB24)"));
    // Set after the mode was opened, so the control takes on the mode's size when the preview
    // starts.
    Cap->AutoSize = true;
    QSize wanted;
    QObject::connect(Cap.get(), &TDXVideoCapture::DesiredSizeChanged, [&](QSize s) {
        wanted = s;
    });
    ASSERT_TRUE(Cap->StartPreview());
    EXPECT_EQ(QSize(Cap->Width(), Cap->Height()), QSize(1280, 960));
    EXPECT_EQ(wanted, QSize(1280, 960));
    // Resizing resets every slot to the new size, cleared.
    Cap->SetBounds(320, 240);
    EXPECT_EQ(Cap->GetGrabbedFrame(0).Bitmap.size(), QSize(320, 240));
    // A cleared slot has a bitmap of the right size and still counts as empty, so a size alone
    // does not show that a frame was stored.
    EXPECT_TRUE(Cap->GetGrabbedFrame(0).IsEmpty());
}

TEST_F(SimulatedCaptureTest, RingOfFourAfterSixFrames)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    Cap->SetFrameRate(30);
    Cap->SetFrameBufferSize(4);
    // Starts from an empty buffer, so that the frames are numbered from 0.
    Cap->ClearFrameBuffer();
    std::vector<int> numbers;
    // Switched off inside the sixth hand-over, so exactly six frames are stored.
    Cap->OnFrameGrabbed = [&](TDXVideoCapture &c, const TGrabbedFrame &f) {
        numbers.push_back(f.FrameNumber);
        // Numbers start at 0, so 5 is the sixth frame. Stopping only after the wait could let a
        // seventh frame overwrite slot 2.
        if (f.FrameNumber == 5)
            c.CaptureFrameStop();
    };
    ASSERT_TRUE(Cap->StartPreview());
    ASSERT_TRUE(Cap->CaptureFrameStart());
    ASSERT_TRUE(WaitUntil([&] {
        return numbers.size() >= 6;
    }));
    Cap->StopPreview();
    // Handles events still queued after the stop, so that a late frame would show up in the checks
    // below.
    QCoreApplication::processEvents();
    EXPECT_EQ(numbers, (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
    // FrameIndex counts the frames stored since the clear and does not wrap at the buffer size.
    EXPECT_EQ(Cap->FrameIndex(), 6);
    // Slots hold 4, 5, 2, 3.
    EXPECT_EQ(Cap->CaptureFrameRewind(), 3);
    // The oldest frame lies in slot 6 mod 4 = 2. Reads add this offset: index 0 gives slot 2 with
    // frame 2, and index 3 gives slot (3 + 2) mod 4 = 1 with frame 5.
    EXPECT_EQ(Cap->ReadOffset(), 2);
    EXPECT_EQ(Cap->FrameIndex(), 0);
    EXPECT_EQ(Cap->GetGrabbedFrame(0).FrameNumber, 2);
    EXPECT_EQ(Cap->GetGrabbedFrame(1).FrameNumber, 3);
    EXPECT_EQ(Cap->GetGrabbedFrame(3).FrameNumber, 5);
    EXPECT_EQ(Cap->GetGrabbedFrame(3).Bitmap.size(), QSize(640, 480));
}

TEST(FrameBufferTest, RewindSizesAndSlots)
{
    TDXVideoCapture cap;
    // Sizes below 1 become 1, so the buffer has at least one slot.
    for (int bad : { 0, -5 }) {
        cap.SetFrameBufferSize(bad);
        EXPECT_EQ(cap.FrameBufferSize(), 1);
    }
    cap.SetFrameBufferSize(4);
    cap.ClearFrameBuffer();
    EXPECT_EQ(cap.CaptureFrameRewind(), -1); // nothing stored
    for (int i = 0; i < 2; ++i) {
        TGrabbedFrame f;
        f.Bitmap = QImage(2, 2, QImage::Format_BGR888);
        f.FrameNumber = i;
        // The tag marks each slot's content, so the checks after resizing can tell a kept frame
        // from a new one.
        f.Tag = 10 + i;
        cap.SetGrabbedFrame(i, f);
    }
    // Two of the four slots are filled, so the last readable index is 1 and not 3.
    EXPECT_EQ(cap.CaptureFrameRewind(), 1);
    EXPECT_EQ(cap.GetGrabbedFrame(1).Tag, 11);
    // Growing adds filled slots numbered 0; shrinking keeps the first ones.
    cap.SetFrameBufferSize(8);
    EXPECT_EQ(cap.GetGrabbedFrame(7).FrameNumber, 0);
    EXPECT_FALSE(cap.GetGrabbedFrame(7).IsEmpty());
    cap.SetFrameBufferSize(2);
    EXPECT_EQ(cap.FrameBufferSize(), 2);
    EXPECT_EQ(cap.GetGrabbedFrame(1).Tag, 11);
    // Colour 0x00BBGGRR fills the picture.
    TGrabbedFrame f;
    f.Bitmap = QImage(3, 2, QImage::Format_BGR888);
    f.SetColor(0x00112233);
    // 0x00112233 splits into blue 0x11, green 0x22 and red 0x33. Pixel (2, 1) is the last one, and
    // QImage pads each 9-byte row to 12, so the fill must reach the second row at its proper
    // start.
    EXPECT_EQ(f.Bitmap.pixelColor(2, 1), QColor(0x33, 0x22, 0x11));
    EXPECT_FALSE(cap.CaptureFrameStart()); // no graph
}

TEST(CrosshairTest, InvertsBothLinesThroughTheCentre)
{
    // 5 x 5 pixels of 1 byte: centre byte C = 25/2 + 5/2 = 14 (row 2, column 4 in a 5-wide row
    // layout where R = 5), k from -1 to 1 inverts C-1, C, C+1 and C-5, C, C+5; C itself twice.
    std::vector<std::uint8_t> frame(25, 0x10);
    // No pixel size is passed; it follows from the length: 25 / (5 * 5) = 1 byte here, and 12 / (2
    // * 2) = 3 bytes in the second call.
    DrawCrosshair(frame.data(), frame.size(), 5, 5, 1);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // Byte 14 is missing from the list because both lines pass it and the second inversion
        // undoes the first.
        const bool inverted = i == 13 || i == 15 || i == 9 || i == 19;
        EXPECT_EQ(frame[i], inverted ? 0xEF : 0x10) << i;
    }
    // Sizes reaching beyond the frame touch nothing outside it: a 2 x 2 frame of 3-byte pixels inside
    // guard bytes. Inside, each byte is inverted once for every time the two lines pass it (C = 9, steps
    // of 3 and 6 bytes from k = -50 to 50), which a plain count gives.
    constexpr std::size_t guard = 1024;
    // The lines could reach from byte 9 - 300 = -291 to 9 + 300 + 2 = 311 of the small frame, so
    // 1024 guard bytes on each side would catch any stray write.
    std::vector<std::uint8_t> buffer(guard + 12 + guard, 0x5A);
    std::uint8_t *small = buffer.data() + guard;
    std::fill(small, small + 12, std::uint8_t(0));
    DrawCrosshair(small, 12, 2, 2, 50);
    // Counts how often each frame byte is passed. Byte 0 is passed once, by the pixel steps at k =
    // -3, and ends as 0xFF; byte 3 is passed by both lines, at k = -2 and k = -1, and ends as
    // 0x00.
    int passes[12] = {};
    for (int k = -50; k <= 50; ++k)
        for (int j = 0; j < 3; ++j)
            for (const int at : { 9 + 3 * k + j, 9 + 6 * k + j })
                if (at >= 0 && at < 12)
                    ++passes[at];
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        const bool inside = i >= guard && i < guard + 12;
        const std::uint8_t expected = inside ? ((passes[i - guard] % 2) ? 0xFF : 0x00) : 0x5A;
        ASSERT_EQ(buffer[i], expected) << (inside ? "frame byte " : "guard byte ") << i;
    }
}

TEST_F(SimulatedCaptureTest, CrosshairShowsInThePreviewOnly)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    Cap->SetCrosshairSize(5);
    ASSERT_TRUE(Cap->StartPreview());
    ASSERT_TRUE(Cap->CaptureFrameStart());
    ASSERT_TRUE(WaitUntil([&] {
        return Cap->Grabbed();
    }));
    Cap->CaptureFrameStop();
    ASSERT_TRUE(WaitUntil([&] {
        return !Cap->PreviewImage().isNull();
    }));
    // Centre byte C = length/2 + R/2 lies on pixel (320 + 0, 240) of the 1920-byte rows.
    const QImage preview = Cap->PreviewImage();
    const QImage stored = Cap->GetGrabbedFrame(0).Bitmap;
    auto grey = [](const QImage &img, int x, int y) {
        return qGray(img.pixel(x, y));
    };
    // Samples four points on each line and leaves out the centre, where the double inversion
    // cancels. On the bright background an inverted pixel turns dark, below 128.
    int inverted = 0;
    for (int k : { -5, -3, 3, 5 })
        inverted += (grey(preview, 320 + k, 240) < 128) + (grey(preview, 320, 240 + k) < 128);
    int storedDark = 0;
    for (int k : { -5, -3, 3, 5 })
        storedDark += (grey(stored, 320 + k, 240) < 128) + (grey(stored, 320, 240 + k) < 128);
    // Compares two counts and not a fixed number, because something dark on the slide may lie
    // under a sampled point and the two pictures need not show the same frame.
    EXPECT_GT(inverted, storedDark);
}

TEST_F(SimulatedCaptureTest, CaptureThreeSecondsAndReadBack)
{
    OpenSimulated(QStringLiteral("640x480x16b (YUY2)"));
    Cap->UseTimeLimit = true;
    // The limit is in seconds while CapTime counts milliseconds, hence the 3000 checked further
    // down.
    Cap->TimeLimit = 3;
    int progress = 0, stopped = 0;
    Cap->OnCaptureProgress = [&](TDXVideoCapture &) {
        ++progress;
    };
    Cap->OnStopCapture = [&](TDXVideoCapture &) {
        ++stopped;
    };
    ASSERT_TRUE(Cap->StartPreview());
    ASSERT_TRUE(Cap->StartCapture(false));
    EXPECT_TRUE(Cap->Capturing());
    // A control that captures does not report itself as previewing, although frames still reach
    // the grabber.
    EXPECT_FALSE(Cap->Previewing());
    EXPECT_TRUE(Cap->StartCapture(false)); // already capturing
    // Frames keep coming to the grabber while capturing.
    ASSERT_TRUE(Cap->CaptureFrameStart());
    ASSERT_TRUE(WaitUntil([&] {
        return Cap->Grabbed();
    }));
    // The mode cannot change while capturing.
    EXPECT_FALSE(Cap->SetVCapMode(1));
    EXPECT_EQ(Cap->VCapModeIdx(), 0);

    // StopCapture is never called here; the time limit alone ends the capture.
    ASSERT_TRUE(WaitUntil([&] {
        return !Cap->Capturing();
    }));
    EXPECT_EQ(stopped, 1);
    EXPECT_GT(progress, 0);
    EXPECT_GE(Cap->CapTime(), 3000u); // stopped at the first tick at or after the limit
    EXPECT_TRUE(Cap->Previewing()); // and previewing again
    const std::int64_t written = Cap->NotDropped();
    // The fixture's 5 frames a second make about 15 in three seconds, so 5 leaves room for a slow
    // machine.
    EXPECT_GE(written, 5);
    EXPECT_TRUE(Messages.isEmpty()) << qPrintable(Messages.join(QLatin1Char('\n')));

    const QString file = Cap->CaptureFileInUse();
    ASSERT_TRUE(QFile::exists(file));
    ASSERT_TRUE(Cap->OpenAVIFile(file));
    // Each frame counted as written must be found in the finished file.
    EXPECT_EQ(Cap->AVIFrameCount(), written);
    QImage picture;
    int previousTime = -1;
    for (int i = 0; i < Cap->AVIFrameCount(); ++i) {
        // GetFrame returns the frame's time and fills the picture; -1 means that there is no such
        // frame.
        const int time = Cap->GetFrame(i, picture);
        ASSERT_GE(time, 0) << "frame " << i;
        EXPECT_GT(time, previousTime);
        previousTime = time;
    }
    EXPECT_EQ(picture.size(), QSize(640, 480));
    EXPECT_EQ(Cap->GetFrame(Cap->AVIFrameCount(), picture), -1);
    EXPECT_EQ(Cap->GetFrame(-1, picture), -1);
    // Backwards restarts from the first frame; the same frame again is kept.
    EXPECT_EQ(Cap->GetFrame(0, picture), 0);
    EXPECT_EQ(Cap->GetFrame(0, picture), 0);
    // Skipping ahead from frame 0 to frame 2 works without reading frame 1 first.
    EXPECT_GT(Cap->GetFrame(2, picture), 0);
    Cap->CloseAVIFile();
    EXPECT_EQ(Cap->GetFrame(0, picture), -1);
}

TEST_F(SimulatedCaptureTest, CaptureNeedsWantCaptureAndAFileName)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    // Refused before anything starts, even though the device and the file name are in order.
    Cap->WantCapture = false;
    EXPECT_FALSE(Cap->StartCapture(false));
    EXPECT_FALSE(Cap->Capturing());

    Cap->WantCapture = true;
    Cap->CaptureFileName.clear();
    Cap->TempCaptureFileName.clear();
    // The graph is taken down so that the next call has to assemble it and meets the missing
    // names.
    Cap->DismantleGraph();
    EXPECT_FALSE(Cap->AssembleGraph()); // "Capture filename required!", silent without ShowErrors
    EXPECT_TRUE(Messages.isEmpty());
    Cap->ShowErrors = true;
    EXPECT_FALSE(Cap->AssembleGraph());
    ASSERT_FALSE(Messages.isEmpty());
    // Only the last message is compared, so earlier ones do not matter.
    EXPECT_EQ(Messages.last(), "Capture filename required!");
}

TEST_F(SimulatedCaptureTest, ConfirmationCanDeclineTheCapture)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    QString asked;
    Cap->SetConfirmHandler([&](const QString &caption, const QString &text) {
        // Joins caption and text so that one comparison covers both. The handler's false then
        // stands for the user's refusal.
        asked = caption + QLatin1Char('|') + text;
        return false;
    });
    ASSERT_TRUE(Cap->StartPreview());
    // The argument true asks for confirmation first; a refusal must leave the running preview
    // untouched.
    EXPECT_FALSE(Cap->StartCapture(true));
    EXPECT_EQ(asked, "DirectShow - Capture|Ready to start capture ?");
    EXPECT_FALSE(Cap->Capturing());
    EXPECT_TRUE(Cap->Previewing());
}

TEST_F(SimulatedCaptureTest, UnplugRaisesDeviceLostAndStopsEverything)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    Cap->SetFrameRate(10);
    int lost = 0;
    bool capturingWhenLost = false;
    Cap->OnDeviceLost = [&](TDXVideoCapture &c) {
        ++lost;
        // Read inside the handler because the capture still counts as running at that moment. A
        // handler can thus tell what the loss interrupted, while afterwards the state is already
        // cleared.
        capturingWhenLost = c.Capturing();
    };
    ASSERT_TRUE(Cap->StartPreview());
    ASSERT_TRUE(Cap->StartCapture(false));
    ASSERT_TRUE(Cap->CaptureFrameStart());
    // At least one frame in the file before the device goes, so that there is a file to read back.
    ASSERT_TRUE(WaitUntil([&] {
        return Cap->Grabbed() && Cap->NotDropped() >= 1;
    }));
    SimulatedMicroscope().Unplug();
    ASSERT_TRUE(WaitUntil([&] {
        return lost > 0;
    }));
    // Gives a second notice time to arrive, so that the count of one means the loss is told once.
    QCoreApplication::processEvents();
    EXPECT_EQ(lost, 1);
    EXPECT_TRUE(capturingWhenLost);
    EXPECT_FALSE(Cap->Capturing());
    EXPECT_FALSE(Cap->Previewing());
    EXPECT_FALSE(Cap->CaptureFrameStart());
    // The preview cannot come back while the device is gone; it says so.
    EXPECT_TRUE(Messages.contains(QStringLiteral("Error 80004005: Can not run preview setup!")));
    EXPECT_FALSE(Cap->StartPreview());
    // What was captured up to the loss is a finished file.
    ASSERT_TRUE(Cap->OpenAVIFile(Cap->CaptureFileInUse()));
    EXPECT_GT(Cap->AVIFrameCount(), 0);
}

TEST_F(SimulatedCaptureTest, ExposureGainAndControls)
{
    {
        TDXVideoCapture none;
        EXPECT_EQ(none.Exposure(), 0);
        EXPECT_EQ(none.ExposureMin(), -1);
        EXPECT_EQ(none.ExposureMax(), -1);
        EXPECT_EQ(none.Gain(), 0);
        EXPECT_EQ(none.GainMax(), -1);
        // Both limits read -1 without a device, so -1 would pass a plain range check; the exposure
        // must stay 0 all the same.
        none.SetExposure(-1);
        EXPECT_EQ(none.Exposure(), 0);
    }
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    EXPECT_EQ(Cap->ExposureMin(), TSimulatedMicroscope::ExposureMin);
    EXPECT_EQ(Cap->ExposureMax(), TSimulatedMicroscope::ExposureMax);
    EXPECT_EQ(Cap->Exposure(), TSimulatedMicroscope::ExposureDefault);
    Cap->SetExposure(250);
    EXPECT_EQ(Cap->Exposure(), 250);
    Cap->SetExposure(5000); // outside the range: ignored
    EXPECT_EQ(Cap->Exposure(), 250);
    Cap->SetGain(40);
    EXPECT_EQ(Cap->Gain(), 40);
    // Read from the microscope itself, which shows that the value went through to the device and
    // was not just kept in the control.
    EXPECT_EQ(SimulatedMicroscope().Gain(), 40);
    QStringList names;
    for (const TDeviceControl &c : Cap->DeviceControls())
        names << c.Name;
    EXPECT_EQ(names, (QStringList { "Focus", "Exposure", "Gain", "Slide" }));
    EXPECT_TRUE(Cap->SetDeviceControl(ControlIdFocus, 120));
    EXPECT_EQ(SimulatedMicroscope().Focus(), 120);
    // The slide is a menu of two; other values are refused.
    TDeviceControl slide;
    ASSERT_TRUE(SimulatedMicroscope().GetControl(ControlIdSimulatedSlide, slide));
    EXPECT_EQ(slide.Kind, TDeviceControl::TKind::Menu);
    EXPECT_EQ(slide.MenuItems, (QStringList { "Spores", "Stage Micrometer" }));
    EXPECT_TRUE(Cap->SetDeviceControl(ControlIdSimulatedSlide, TSimulatedMicroscope::SlideStageMicrometer));
    EXPECT_TRUE(SimulatedMicroscope().ExposureAt(0).StageMicrometer);
    // Positions start at 0, so 2 is the first one past the two menu items.
    EXPECT_FALSE(Cap->SetDeviceControl(ControlIdSimulatedSlide, 2));
    EXPECT_TRUE(Cap->SetDeviceControl(ControlIdSimulatedSlide, TSimulatedMicroscope::SlideSpores));
    EXPECT_FALSE(SimulatedMicroscope().ExposureAt(0).StageMicrometer);
}

TEST_F(SimulatedCaptureTest, DialogsAndTheirHandler)
{
    OpenSimulated(QStringLiteral("640x480x24b (RGB24)"));
    ASSERT_TRUE(Cap->AssembleGraph());
    const TCaptureDialogs dialogs = Cap->Dialogs();
    EXPECT_TRUE(dialogs.Contains(TCaptureDialog::cdVCAPTURE));
    EXPECT_TRUE(dialogs.Contains(TCaptureDialog::cdVCAPTURE_PIN));
    EXPECT_TRUE(dialogs.Contains(TCaptureDialog::cdVPREVIEW_PIN));
    EXPECT_TRUE(dialogs.Contains(TCaptureDialog::cdVCOMPRESSION));
    EXPECT_FALSE(dialogs.Contains(TCaptureDialog::cdVCROSSBAR));
    EXPECT_FALSE(Cap->ShowDialog(TCaptureDialog::cdVCROSSBAR));

    std::vector<TCaptureDialog> shown;
    // The handler takes the place of the real dialogs and changes the control while one counts as
    // open, as a user's choice would.
    Cap->SetDialogHandler([&](TDXVideoCapture &c, TCaptureDialog d) {
        shown.push_back(d);
        if (d == TCaptureDialog::cdVCAPTURE_PIN)
            c.SetVCapMode(2); // the format chooser picks 1280x960 YUY2
        if (d == TCaptureDialog::cdVCOMPRESSION)
            c.SetCompressorQuality(60);
        return true;
    });
    EXPECT_TRUE(Cap->ShowDialog(TCaptureDialog::cdVCAPTURE_PIN));
    EXPECT_EQ(Cap->VCapModeIdx(), 2);
    EXPECT_TRUE(Cap->Previewing()); // started again after the dialog
    EXPECT_TRUE(Cap->ShowDialog(TCaptureDialog::cdVCOMPRESSION));
    EXPECT_EQ(Cap->CompressorQuality(), 60);
    // With Reconnect set the graph is rebuilt after the dialog, which must not fall back to the
    // first mode.
    Cap->Reconnect = true;
    EXPECT_TRUE(Cap->ShowDialog(TCaptureDialog::cdVCAPTURE));
    EXPECT_EQ(Cap->VCapModeIdx(), 2); // the mode survives the reconnection
    EXPECT_EQ(shown.size(), 3u);
}

TEST_F(SimulatedCaptureTest, ConfigurationRoundTrip)
{
    OpenSimulated(QStringLiteral("1280x960x24b (RGB24)"));
    Cap->SetFrameRate(7.5);
    Cap->AutoSize = true;
    Cap->SetCompressorQuality(70);
    const QString text = Cap->SaveToString();
    // The name contains a space, so the whole entry is put in quotes to stay one item in the
    // comma-separated text.
    EXPECT_TRUE(text.contains(QStringLiteral("\"VCapSource=Simulated Microscope\"")));
    EXPECT_TRUE(text.contains(QStringLiteral("VCapModeMediaSubType=7DEB36E44F52CE119F530020AF0BA770")));
    EXPECT_TRUE(text.contains(QStringLiteral("VCapModeWidth=1280")));
    EXPECT_FALSE(text.contains(QStringLiteral("AutoSize")));

    TDXVideoCapture other;
    // Several loads below are meant to fail, so their messages are dropped.
    other.SetMessageHandler([](const QString &, const QString &) {});
    int changes = 0;
    other.OnChangeDevice = [&](TDXVideoCapture &) {
        ++changes;
    };
    // The appended entry keeps the second control from starting a preview of its own on the same
    // device.
    const QString withoutPreview = text + QStringLiteral(",WantPreview=0");
    ASSERT_TRUE(other.LoadFromString(withoutPreview));
    // Loading sets device, mode and rates, yet the device change is reported once.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(other.VCapName(), "Simulated Microscope");
    EXPECT_EQ(VCapModeToText(other.VCapMode()), "1280x960x24b (RGB24)");
    EXPECT_EQ(other.FrameRate(), 7.5);
    EXPECT_EQ(other.CompressorQuality(), 70);
    // The text holds no AutoSize entry, so this value does not come from it.
    EXPECT_TRUE(other.AutoSize);
    EXPECT_FALSE(other.WantPreview);
    EXPECT_EQ(other.CaptureFileName, Cap->CaptureFileName);

    // An empty mode takes the device's first; an unknown device fails with the graph down.
    ASSERT_TRUE(other.LoadFromString(
        QStringLiteral("\"VCapSource=Simulated Microscope\",VCapModeWidth=0,WantPreview=0")));
    // The control stood at mode 3 before, so 0 shows that the mode was chosen anew and not left
    // over.
    EXPECT_EQ(other.VCapModeIdx(), 0);
    EXPECT_FALSE(other.LoadFromString(QStringLiteral("VCapSource=Nobody")));
    EXPECT_FALSE(other.GraphBuilt());
    // Text without a usable device entry fails and does not pass as an empty configuration.
    EXPECT_FALSE(other.LoadFromString(QStringLiteral("\"\",,,garbage===")));
    EXPECT_FALSE(other.RestoreGraph(nullptr));
}

// The code replaces %x as upper-case digits, so 0x8007001f becomes 8007001F. The finished text
// goes to the handler and is also kept as the last message.
TEST(CaptureMessageTest, FormatsCodesInHexadecimalThroughTheHandler)
{
    TDXVideoCapture cap;
    QString caption, text;
    cap.SetMessageHandler([&](const QString &c, const QString &t) {
        caption = c;
        text = t;
    });
    cap.ShowCaptureMessage(QStringLiteral("Error %x: Can not stop setup!"), 0x8007001f);
    EXPECT_EQ(caption, "DirectShow - Capture");
    EXPECT_EQ(text, "Error 8007001F: Can not stop setup!");
    EXPECT_EQ(cap.LastCaptureMessage(), text);
}

} // namespace
} // namespace sporalyx
