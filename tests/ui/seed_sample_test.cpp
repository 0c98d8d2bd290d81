// The sample specimen shipped beside the program: seeded into a new workspace, it opens with its
// picture, notes and measurements and without any warning.
#include "ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

#ifdef SPORALYX_EXE
// Copies each file from the CamFiles folder beside the executable into the fixture's program
// folder, starts the window on it, loads the specimen through State.CamFileDir and checks picture,
// notes, scale and table.
TEST(SeedSample, TheShippedSpecimenOpensWholeInANewWorkspace)
{
    TWindowFixture f;
    const QDir seeds(QFileInfo(QStringLiteral(SPORALYX_EXE)).absolutePath() + "/CamFiles");
    const QStringList names = seeds.entryList(QDir::Files);
    ASSERT_TRUE(names.contains("sample spores.cam")) << seeds.path().toStdString();
    ASSERT_TRUE(names.contains("sample spores.jpg"));
    ASSERT_TRUE(QDir().mkpath(f.ProgramDir() + "/CamFiles"));
    for (const QString &name : names)
        ASSERT_TRUE(QFile::copy(seeds.filePath(name), f.ProgramDir() + "/CamFiles/" + name));

    // Start comes after the copying, so the files are already in place when the window comes up;
    // from here on the path is taken from State, not from ProgramDir.
    TfrmSporalyx5 &w = f.Start();
    const QString cam = w.State.CamFileDir + "sample spores.cam";
    ASSERT_TRUE(QFileInfo::exists(cam));
    ASSERT_TRUE(w.LoadCamFile(cam));
    EXPECT_TRUE(f.Warnings.isEmpty()) << f.Warnings.join("\n").toStdString();
    EXPECT_EQ(w.tabMeasure->imgMeasure->Picture().size(), QSize(640, 480));
    EXPECT_FALSE(w.tabMeasure->edMeasureNotes->text().isEmpty());
    EXPECT_DOUBLE_EQ(w.tabMeasure->Tools().CircleScaleFactor(), 0.2);
    for (int row = 1; row <= 4; ++row) {
        EXPECT_NE(w.tabMeasure->Table().Cell(TMeasureTable::colL, row), "--") << row;
        EXPECT_NE(w.tabMeasure->Table().Cell(TMeasureTable::colW, row), "--") << row;
    }
    // A "--" marks an empty cell, so the loop above needs rows 1 to 4 filled and this line needs
    // the lengths to end there.
    EXPECT_EQ(w.tabMeasure->Table().Cell(TMeasureTable::colL, 5), "--");
}
#endif
