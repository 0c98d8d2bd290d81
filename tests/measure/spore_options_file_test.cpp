// The spore finder's options in the settings file: defaults for what is missing or unreasonable, the
// values written read back, and the texts of the Options checked.
#include "measure/spore_options_file.h"
#include "settings/ini_file32.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sporalyx;

TEST(SporeOptionsFile, DefaultsForMissingOrUnreasonableValuesAndRoundTrip)
{
    QTemporaryDir dir;
    // Nothing has been written to the fresh directory yet, so the first read finds neither key.
    TIniFile32 ini(dir.filePath("Sporalyx.ini"));
    TSporeOptions read = ReadSporeOptions(ini);
    EXPECT_DOUBLE_EQ(read.MinSizeUm, TSporeOptions::DefaultMinSizeUm);
    EXPECT_DOUBLE_EQ(read.Sharpness, TSporeOptions::DefaultSharpness);

    // The two values fall back separately: "abc" gives the default size while 0.4 beside it is
    // kept. 1e9 is a well-formed number that only a limit can turn away, and a NaN compares false
    // with both limits, so a test for "too small or too large" alone would let it through.
    const struct {
        const char *minSize, *sharpness;
        double expectedMin, expectedSharpness;
    } cases[] = {
        { "3.5", "0.4", 3.5, 0.4 },
        { "abc", "0.4", TSporeOptions::DefaultMinSizeUm, 0.4 },
        { "0", "7", TSporeOptions::DefaultMinSizeUm, TSporeOptions::DefaultSharpness },
        { "-2", "-0.5", TSporeOptions::DefaultMinSizeUm, TSporeOptions::DefaultSharpness },
        { "1e9", "nan", TSporeOptions::DefaultMinSizeUm, TSporeOptions::DefaultSharpness },
    };
    for (const auto &c : cases) {
        ini.WriteString("SporeFinder", "MinSize", c.minSize);
        ini.WriteString("SporeFinder", "Sharpness", c.sharpness);
        read = ReadSporeOptions(ini);
        EXPECT_DOUBLE_EQ(read.MinSizeUm, c.expectedMin) << c.minSize;
        EXPECT_DOUBLE_EQ(read.Sharpness, c.expectedSharpness) << c.sharpness;
    }

    // The loop leaves 1e9 and nan under the keys, which read as defaults, so the values below must
    // come from WriteSporeOptions.
    TSporeOptions chosen;
    chosen.MinSizeUm = 4.25;
    chosen.Sharpness = 0.35;
    WriteSporeOptions(ini, chosen);
    ini.SaveToFile();
    // A second object on the same path has to get the values from the saved file, not from what
    // ini holds in memory.
    TIniFile32 again(dir.filePath("Sporalyx.ini"));
    read = ReadSporeOptions(again);
    EXPECT_DOUBLE_EQ(read.MinSizeUm, 4.25);
    EXPECT_DOUBLE_EQ(read.Sharpness, 0.35);
}

TEST(SporeOptionsFile, TypedTextsAreCheckedAgainstTheLimits)
{
    // Each refused row has one bad value, so the reason shows which field was blamed.
    const struct {
        const char *minSize, *sharpness;
        bool ok;
        const char *reason;
    } cases[] = {
        { "2.5", "0.6", true, "" },
        { " 0.1 ", "1", true, "" },
        { "0.05", "0.5", false, "minimum size" },
        { "", "0.5", false, "minimum size" },
        { "2", "1.5", false, "sharpness" },
        { "2", "x", false, "sharpness" },
        { "201", "0.5", false, "minimum size" },
    };
    for (const auto &c : cases) {
        QString error;
        const std::optional<TSporeOptions> options = SporeOptionsFromText(c.minSize, c.sharpness, &error);
        EXPECT_EQ(options.has_value(), c.ok) << c.minSize << " " << c.sharpness;
        // The error text is looked at only after a refusal; contains() is case-sensitive, so the
        // message needs these words in lower case.
        if (options)
            EXPECT_TRUE(IsValidSporeOptions(*options));
        else
            EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
    }
}
