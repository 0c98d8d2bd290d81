/*
 * Checks the text form of TGraphConfig: what SaveGraph writes, what RestoreGraph makes of good,
 * bad and absent items, and the stream form that carries the same text. Saving joins name=value
 * items into one comma text and restoring splits it again, so several tests go round both ways and
 * compare. SplitCommaText and JoinCommaText are also tried directly, because quoting decides
 * whether a value with blanks, commas or quotes survives.
 */
#include "capture/graph_config.h"

#include <QBuffer>

#include <clocale>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

TEST(GraphConfigTest, ExampleTextHasItsFieldsInTheirFixedOrder)
{
    TGraphConfig c;
    c.AutoSize = true;
    // Switches that are on leave no item behind: the expected text starts with PreallocFileSize,
    // and an empty text reads them back as on.
    c.WantBitmaps = c.WantCapture = c.WantPreview = c.DoPreallocFile = c.UseTempFile = true;
    c.DVResolution = TDVResolution::dvrDontWorry;
    c.VCapSource = QStringLiteral("USB Camera");
    c.VCapMode.MediaSubType = SubtypeRGB24();
    c.VCapMode.Width = 640;
    c.VCapMode.Height = 480;
    c.VCapMode.BitCount = 24;
    c.VCapMode.FrameRate = 10;
    // The source item is quoted as a whole, name included, because its value holds a blank. Empty
    // values such as VComp keep their item. The subtype is written as the 16 GUID bytes in memory
    // order.
    EXPECT_EQ(c.SaveGraph(),
        "PreallocFileSize=0,TempCaptureFileName=captemp.avi,CaptureFileName=capture.avi,DVResolution=0,"
        "PixelFormat=6,\"VCapSource=USB Camera\",VComp=,"
        "VCapModeMediaSubType=7DEB36E44F52CE119F530020AF0BA770,VCapModeWidth=640,VCapModeHeight=480,"
        "VCapModeBits=24,FrameRate=10,VCompState=");

    TGraphConfig back;
    back.RestoreGraph(c.SaveGraph());
    EXPECT_EQ(back.VCapSource, "USB Camera");
    EXPECT_EQ(back.VCapMode.MediaSubType, SubtypeRGB24());
    EXPECT_EQ(back.VCapMode.Width, 640);
    EXPECT_EQ(back.DVResolution, TDVResolution::dvrDontWorry);
    // Comparing the whole text again covers the items that have no check of their own here.
    EXPECT_EQ(back.SaveGraph(), c.SaveGraph());
}

TEST(GraphConfigTest, EmptyTextGivesDefaults)
{
    TGraphConfig c;
    c.RestoreGraph(QString());
    EXPECT_TRUE(
        c.AutoSize && c.WantBitmaps && c.WantCapture && c.WantPreview && c.DoPreallocFile && c.UseTempFile);
    EXPECT_EQ(c.TempCaptureFileName, "captemp.avi");
    EXPECT_EQ(c.CaptureFileName, "capture.avi");
    EXPECT_EQ(c.DVResolution, TDVResolution::dvrFull);
    EXPECT_EQ(c.PixelFormat, TBitmapPixelFormat::pf24bit);
    EXPECT_TRUE(c.VCapMode.MediaSubType.IsNull());
    EXPECT_EQ(c.VCapMode.Width, 320);
    EXPECT_EQ(c.VCapMode.Height, 240);
    EXPECT_EQ(c.VCapMode.BitCount, 24);
    EXPECT_EQ(c.VCapMode.FrameRate, 10);
    EXPECT_EQ(c.PreallocFileSize, 0u);
    EXPECT_TRUE(c.VCompState.isEmpty());
}

TEST(GraphConfigTest, BadValuesFallBack)
{
    // A row states all four results, so a text that sets one field also shows the others staying
    // at their defaults.
    struct Case {
        const char *text;
        double rate;
        TBitmapPixelFormat pixel;
        TDVResolution dv;
        int width;
    };
    // Rates of 0, -3 and 250 fall back to 10, while 100 still passes. A "$" marks hex: $280 is
    // 640, and $102 is 258, whose low byte 2 gives dvrHalf. A number with a letter behind it is
    // refused whole, so 64x does not become 64, and 99999999999 does not fit in 32 bits.
    const Case cases[] = {
        { "FrameRate=250", 10, TBitmapPixelFormat::pf24bit, TDVResolution::dvrFull, 320 },
        { "FrameRate=abc", 10, TBitmapPixelFormat::pf24bit, TDVResolution::dvrFull, 320 },
        { "FrameRate=0", 10, TBitmapPixelFormat::pf24bit, TDVResolution::dvrFull, 320 },
        { "FrameRate=-3", 10, TBitmapPixelFormat::pf24bit, TDVResolution::dvrFull, 320 },
        { "FrameRate=100", 100, TBitmapPixelFormat::pf24bit, TDVResolution::dvrFull, 320 },
        { "FrameRate=7.5", 7.5, TBitmapPixelFormat::pf24bit, TDVResolution::dvrFull, 320 },
        { "PixelFormat=9,DVResolution=7", 10, TBitmapPixelFormat::pf24bit, TDVResolution::dvrFull, 320 },
        { "PixelFormat=0,DVResolution=4", 10, TBitmapPixelFormat::pfDevice, TDVResolution::dvrDC, 320 },
        // Only the low byte counts: 259 is 3 in its low byte.
        { "PixelFormat=259,DVResolution=$102", 10, TBitmapPixelFormat::pf8bit, TDVResolution::dvrHalf, 320 },
        { "VCapModeWidth=$280", 10, TBitmapPixelFormat::pf24bit, TDVResolution::dvrFull, 640 },
        { "VCapModeWidth=64x", 10, TBitmapPixelFormat::pf24bit, TDVResolution::dvrFull, 320 },
        { "VCapModeWidth=99999999999", 10, TBitmapPixelFormat::pf24bit, TDVResolution::dvrFull, 320 },
        { "\"garbage, \"\"\",,,=,==", 10, TBitmapPixelFormat::pf24bit, TDVResolution::dvrFull, 320 },
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        TGraphConfig c;
        c.RestoreGraph(QString::fromLatin1(k.text));
        EXPECT_EQ(c.VCapMode.FrameRate, k.rate);
        EXPECT_EQ(c.PixelFormat, k.pixel);
        EXPECT_EQ(c.DVResolution, k.dv);
        EXPECT_EQ(c.VCapMode.Width, k.width);
    }
}

TEST(GraphConfigTest, NamesIgnoreCaseAndSwitchesReadAsPositiveIntegers)
{
    TGraphConfig c;
    // -1 is an integer but not a positive one, so it turns the switch off instead of giving the
    // default.
    c.RestoreGraph(QStringLiteral("autosize=0, WANTPREVIEW=-1,WantCapture=2,WantBitmaps=x,UseTempFile="));
    EXPECT_FALSE(c.AutoSize);
    EXPECT_FALSE(c.WantPreview);
    EXPECT_TRUE(c.WantCapture);
    EXPECT_TRUE(c.WantBitmaps); // not an integer: the default
    EXPECT_TRUE(c.UseTempFile); // empty: the default
}

TEST(GraphConfigTest, QuotingAndSplitting)
{
    // A bare item ends at a blank: the rest of the name becomes an item of its own.
    TGraphConfig bare;
    bare.RestoreGraph(QStringLiteral("VCapSource=USB Camera"));
    EXPECT_EQ(bare.VCapSource, "USB");

    TGraphConfig c;
    // The value holds a comma, blanks and quotes at once: the item survives only if it is quoted
    // and its inner quotes are doubled.
    c.VCapSource = QStringLiteral("Cam \"A\", left");
    c.CaptureFileName = QStringLiteral("/tmp/my capture.avi");
    TGraphConfig back;
    back.RestoreGraph(c.SaveGraph());
    EXPECT_EQ(back.VCapSource, c.VCapSource);
    EXPECT_EQ(back.CaptureFileName, c.CaptureFileName);

    // Blanks around a bare item are dropped, and a comma at the end opens one more, empty item.
    EXPECT_EQ(SplitCommaText(QStringLiteral("  a ,b,")), (QStringList { "a", "b", "" }));
    // A closing quote ends its item even without a comma, so z starts the next one; the two commas
    // then add two empty items.
    EXPECT_EQ(SplitCommaText(QStringLiteral("\"x\"\"y\"z,,")), (QStringList { "x\"y", "z", "", "" }));
    EXPECT_EQ(SplitCommaText(QStringLiteral("\"open")), (QStringList { "open" }));
    // A NUL character ends the text, outside quotes as well as inside them.
    EXPECT_EQ(
        SplitCommaText(QStringLiteral("a,b") + QChar(0) + QStringLiteral("c,d")), (QStringList { "a", "b" }));
    EXPECT_EQ(
        SplitCommaText(QStringLiteral("\"a") + QChar(0) + QStringLiteral("b\"")), (QStringList { "a" }));
    EXPECT_EQ(JoinCommaText({ "a b", "c", "d\"e", "" }), "\"a b\",c,\"d\"\"e\",");
}

TEST(GraphConfigTest, HexStateAndSubtype)
{
    TGraphConfig c;
    c.RestoreGraph(QStringLiteral("VCompState=abcG1,VCapModeMediaSubType=7DEB36"));
    EXPECT_EQ(c.VCompState, QByteArray::fromHex("0abc")); // odd count: a leading "0", stop at "G1"
    const auto bytes = c.VCapMode.MediaSubType.Bytes();
    EXPECT_EQ(bytes[0], 0x7D);
    EXPECT_EQ(bytes[2], 0x36);
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[15], 0);

    // The leading zero byte must come back too, so it has to be written as two digits.
    c.VCompState = QByteArray::fromHex("00ff10");
    TGraphConfig back;
    back.RestoreGraph(c.SaveGraph());
    EXPECT_EQ(back.VCompState, c.VCompState);
    EXPECT_TRUE(c.SaveGraph().contains(QStringLiteral("VCompState=00FF10")));
}

TEST(GraphConfigTest, FrameRateUsesLocaleSeparator)
{
    // The string setlocale returns may be overwritten by the next call, hence the copy before
    // switching.
    const char *old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    TGraphConfig c;
    c.VCapMode.FrameRate = 7.5;
    const QString text = c.SaveGraph();
    TGraphConfig back;
    back.RestoreGraph(text);
    // The locale belongs to the whole process, so it is put back once saving and restoring have
    // both run under it.
    std::setlocale(LC_NUMERIC, saved.c_str());
    // The decimal comma is also the item separator, so the item needs quotes to come back as 7.5.
    EXPECT_TRUE(text.contains(QStringLiteral("\"FrameRate=7,5\"")));
    EXPECT_EQ(back.VCapMode.FrameRate, 7.5);
}

TEST(GraphConfigTest, StreamFormCountsCharacters)
{
    TGraphConfig c;
    // The micro sign is one UTF-16 unit but two bytes in UTF-8, so a count of UTF-8 bytes would
    // differ.
    c.VCapSource = QStringLiteral("Kamera µ");
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    ASSERT_TRUE(c.SaveGraphToStream(&buffer));
    const QByteArray bytes = buffer.data();
    // The count is a four-byte prefix with its low byte first; its lower two bytes are enough for
    // a text this short. The casts keep a byte above 0x7F from being sign-extended.
    const std::uint32_t count = std::uint8_t(bytes[0]) | std::uint8_t(bytes[1]) << 8;
    EXPECT_EQ(count, std::uint32_t(c.SaveGraph().size()));
    EXPECT_EQ(bytes.size(), 4 + 2 * qsizetype(count));

    buffer.seek(0);
    TGraphConfig back;
    ASSERT_TRUE(back.RestoreGraphFromStream(&buffer));
    EXPECT_EQ(back.VCapSource, c.VCapSource);

    EXPECT_FALSE(back.RestoreGraphFromStream(nullptr));
    EXPECT_FALSE(c.SaveGraphToStream(nullptr));
    QBuffer truncated;
    // Three bytes less cut into the last two characters, so the text is shorter than its count
    // promises. The data is set before opening because an open QBuffer does not accept setData.
    truncated.setData(bytes.left(bytes.size() - 3));
    truncated.open(QIODevice::ReadOnly);
    EXPECT_FALSE(back.RestoreGraphFromStream(&truncated));
}

} // namespace
} // namespace sporalyx
