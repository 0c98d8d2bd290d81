/*
 * Checks how device lists are built and what a control makes of a listed device. Names are
 * numbered and filtered by AddCapDevice, the simulated microscope comes and goes with its switch
 * and its plug, and a real video node is opened where the machine has one. The simulated
 * microscope is shared by the whole process and no fixture is used here, so tests that touch it
 * set its state themselves.
 */
#include "capture_test_util.h"

#include <QDir>

namespace sporalyx
{
namespace
{

// A moniker with a fixed name, so that lists can be built without any hardware.
class TNamedMoniker : public TDeviceMoniker
{
public:
    explicit TNamedMoniker(QString name)
        : FName(std::move(name))
    {
    }
    QString FriendlyName() const override { return FName; }

private:
    QString FName;
};

TEST(DeviceListTest, DuplicateNamesAreNumberedAndBlankNamesSkipped)
{
    std::vector<TCapDeviceInfo> list;
    // Seven names go in. The blank and the empty one are dropped, which leaves five, and the third
    // "USB Camera" becomes (3) even though "Other" stands in between.
    for (const char *name : { "USB Camera", "  ", "", "USB Camera", "Other", "USB Camera", " USB Camera" })
        AddCapDevice(
            list, QString::fromLatin1(name), std::make_shared<TNamedMoniker>(QString::fromLatin1(name)));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].DeviceNameInList, "USB Camera");
    EXPECT_EQ(list[1].DeviceNameInList, "USB Camera (2)");
    EXPECT_EQ(list[2].DeviceNameInList, "Other");
    EXPECT_EQ(list[3].DeviceNameInList, "USB Camera (3)");
    // Names compare exactly: a leading blank makes another name, kept untrimmed.
    EXPECT_EQ(list[4].DeviceNameInList, " USB Camera");
    EXPECT_EQ(list[4].DeviceName, " USB Camera");
}

TEST(DeviceListTest, SimulatedMicroscopeListedOnlyWhenEnabledAndPlugged)
{
    SimulatedMicroscope().Reset();
    SetSimulatedEnabled(false);
    EXPECT_FALSE(VideoDeviceNames(true).contains(QStringLiteral("Simulated Microscope")));
    SetSimulatedEnabled(true);
    const QStringList names = VideoDeviceNames(true);
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.last(), "Simulated Microscope"); // after the real devices
    // Unplugging hides the device although the switch is still on: both conditions have to hold
    // for it to be listed.
    SimulatedMicroscope().Unplug();
    EXPECT_FALSE(VideoDeviceNames(true).contains(QStringLiteral("Simulated Microscope")));
    // Puts the shared state back for the tests that follow.
    SimulatedMicroscope().Reset();
    SetSimulatedEnabled(false);
}

TEST(DeviceListTest, CompressorsFeedTheAviMultiplexer)
{
    TDXVideoCapture cap;
    cap.Init();
    bool jpeg = false;
    // One compressor with JPEG in its name is enough, in any case of letters and at any position.
    for (const TCapDeviceInfo &info : VideoCompressors())
        jpeg = jpeg || info.DeviceName.contains(QStringLiteral("JPEG"), Qt::CaseInsensitive);
    EXPECT_TRUE(jpeg);
}

TEST(DeviceListTest, RealV4l2DeviceGoesThroughTheSameControl)
{
    // Device nodes are not regular files, so QDir lists them only with the System filter.
    if (QDir(QStringLiteral("/dev")).entryList({ QStringLiteral("video*") }, QDir::System).isEmpty())
        GTEST_SKIP() << "no /dev/video* on this machine";
    SetSimulatedEnabled(false);
    TDXVideoCapture cap;
    cap.WantPreview = false;
    cap.WantCapture = false;
    // A node may exist without being able to capture. Index 0 below is valid only when Init found
    // at least one device.
    if (cap.Init() == 0)
        GTEST_SKIP() << "video nodes exist but none is a capture device";
    cap.ChooseDevices(0, true);
    EXPECT_EQ(cap.VCapIndex(), 0);
    EXPECT_GT(cap.VCapModeCount(), 0);
    for (int i = 0; i < cap.VCapModeCount(); ++i) {
        EXPECT_GT(cap.GetVCapModes(i).Width, 0);
        EXPECT_GT(cap.GetVCapModes(i).BitCount, 0);
    }
}

} // namespace
} // namespace sporalyx
