/*
 * Checks the value types behind a capture mode: its display text, the byte order of its GUIDs,
 * when two modes count as the same, and the dialog titles. The helper Mode builds the modes
 * compared here, and its rates stay at their defaults.
 */
#include "capture/capture_types.h"
#include "capture/vcap_mode.h"

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

TVCapMode Mode(TGuid subtype, int w, int h, int bits)
{
    TVCapMode m;
    m.MediaType = MediaTypeVideo();
    m.MediaSubType = subtype;
    m.Width = w;
    m.Height = h;
    m.BitCount = bits;
    return m;
}

TEST(VCapModeTest, TextNamesUncompressedSubtypesOnly)
{
    EXPECT_EQ(VCapModeToText(Mode(FourccGuid("YUY2"), 640, 480, 16)), "640x480x16b (YUY2)");
    EXPECT_EQ(VCapModeToText(Mode(SubtypeRGB24(), 640, 480, 24)), "640x480x24b (RGB24)");
    EXPECT_EQ(VCapModeToText(Mode(SubtypeRGB32(), 320, 240, 32)), "320x240x32b (RGB32)");
    EXPECT_EQ(VCapModeToText(Mode(SubtypeARGB32(), 8, 8, 32)), "8x8x32b (ARGB32)");
    // A compressed subtype gets no name in brackets, and a mode with nothing set still gives a
    // text.
    EXPECT_EQ(VCapModeToText(Mode(FourccGuid("MJPG"), 1280, 720, 24)), "1280x720x24b");
    EXPECT_EQ(VCapModeToText(TVCapMode {}), "0x0x0b");
}

TEST(VCapModeTest, GuidsInMemoryOrder)
{
    const auto rgb24 = SubtypeRGB24().Bytes();
    // The first three GUID fields are stored low byte first, so 0xE436EB7D starts with 7D; the
    // last eight bytes keep their written order.
    const std::array<std::uint8_t, 16> expected = {
        0x7D, 0xEB, 0x36, 0xE4, 0x4F, 0x52, 0xCE, 0x11, 0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70
    };
    EXPECT_EQ(rgb24, expected);
    EXPECT_EQ(TGuid::FromBytes(rgb24), SubtypeRGB24());
    // 'YUY2' read as a little-endian double word.
    EXPECT_EQ(FourccGuid("YUY2").Data1, 0x32595559u);
    EXPECT_EQ(FourccGuid("YUY2").Bytes()[0], 'Y');
}

TEST(VCapModeTest, SameModeIgnoresMajorTypeAndRates)
{
    TVCapMode a = Mode(FourccGuid("YUY2"), 640, 480, 16);
    TVCapMode b = a;
    b.MediaType = TGuid {};
    b.FrameRate = 30;
    b.MaxFrameRate = 60;
    EXPECT_TRUE(SameVCapMode(a, b));
    b.BitCount = 24;
    EXPECT_FALSE(SameVCapMode(a, b));
    // Starting again from a undoes the changed bit count, leaving the subtype as the one
    // difference that matters.
    b = a;
    b.MediaSubType = SubtypeRGB24();
    EXPECT_FALSE(SameVCapMode(a, b));
}

TEST(VCapModeTest, DialogNamesByOrdinal)
{
    EXPECT_EQ(CaptureDialogNames(TCaptureDialog::cdVFORMAT), "Video Format");
    EXPECT_EQ(CaptureDialogNames(TCaptureDialog::cdVCAPTURE), "Video Capture Filter");
    EXPECT_EQ(CaptureDialogNames(TCaptureDialog::cdVCAPTURE_PIN), "Video Capture Pin");
    EXPECT_EQ(CaptureDialogNames(TCaptureDialog::cdVPREVIEW_PIN), "Video Preview Pin");
    EXPECT_EQ(CaptureDialogNames(TCaptureDialog::cdVCOMPRESSION), "Video Compressor");
    EXPECT_EQ(CaptureDialogNames(TCaptureDialog::cdACOMPRESSION), "Audio Compressor");
}

} // namespace
} // namespace sporalyx
