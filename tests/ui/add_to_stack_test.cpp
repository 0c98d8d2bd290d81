// "Add to Stack" and "Clear Stack" on the Process page, and Space as their key.
#include "ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTest>

#include <gtest/gtest.h>

using namespace sporalyx;
using namespace sporalyx::test;

namespace
{

// Lists only the files directly in the folder, sorted by name, so frames in a subfolder do not
// count and the lists compared below have a fixed order. A missing folder gives an empty list.
QStringList Jpegs(const QString &folder)
{
    return QDir(folder).entryList({ "*.jpg" }, QDir::Files, QDir::Name);
}

} // namespace

TEST(AddToStack, SpaceSavesNumberedFramesAndTheCountFollows)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    QApplication::setActiveWindow(&w);
    const QString stack = w.State.StackFileDir;
    ASSERT_TRUE(QDir(stack).exists());
    WriteText(stack + "ref0041.jpg", "any file counts for the number");
    WriteText(stack + "notes.txt", "not a frame");

    w.SetActivePage(piProcessPage, false);
    w.tabProcess->btnResetProcessing->setFocus();
    // A focused Qt button normally takes Space as its own press, so the key is sent there to show
    // that it still adds a frame.
    QTest::keyClick(w.tabProcess->btnResetProcessing, Qt::Key_Space);
    // The new number is one above the 41 already present, although that file has the other prefix.
    EXPECT_EQ(Jpegs(stack), QStringList({ "ref0041.jpg", "stack0042.jpg" }));
    EXPECT_EQ(w.tabProcess->ieStackImageCount->Value(), 2);
    QImageReader frame(stack + "stack0042.jpg");
    EXPECT_EQ(frame.format(), "jpeg");
    EXPECT_EQ(frame.size(), w.tabProcess->imgProcess->Picture().size());

    // Shift changes the prefix to "ref" but not the numbering, which runs on from 42 to 43.
    QTest::keyClick(w.tabProcess->btnResetProcessing, Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_TRUE(QFileInfo::exists(stack + "ref0043.jpg"));
    EXPECT_EQ(w.tabProcess->ieStackImageCount->Value(), 3);

    // Typing a space into the subfolder name stays typing.
    QLineEdit *sub = w.tabProcess->edStackSubfolder;
    sub->setFocus();
    sub->setText("moss");
    QTest::keyClick(sub, Qt::Key_Space);
    EXPECT_EQ(sub->text(), "moss ");
    EXPECT_EQ(Jpegs(stack).size(), 3);

    // A subfolder is created on the first frame; the count follows the field.
    sub->setText("moss");
    EXPECT_EQ(w.tabProcess->ieStackImageCount->Value(), 0);
    w.AddToStack(false);
    // Numbers are counted per folder: the new subfolder starts at 0001 although its parent has
    // reached 0043.
    EXPECT_EQ(Jpegs(stack + "moss/"), QStringList({ "stack0001.jpg" }));
    EXPECT_EQ(w.tabProcess->ieStackImageCount->Value(), 1);
    // A blank name brings the placeholder back and selects the main folder again, whose 3 frames
    // do not include the one in "moss".
    sub->setText("  ");
    EXPECT_EQ(sub->text(), "[Stack Subfolder]");
    EXPECT_EQ(w.tabProcess->ieStackImageCount->Value(), 3);

    // Nothing while a flat field is requested, nor on another page.
    w.State.MakeFlat = true;
    w.AddToStack(false);
    w.State.MakeFlat = false;
    w.SetActivePage(piMeasurePage, false);
    w.tabMeasure->Box()->setFocus();
    QTest::keyClick(w.tabMeasure->Box(), Qt::Key_Space);
    // One check covers both attempts: a frame from either would make this 4.
    EXPECT_EQ(Jpegs(stack).size(), 3);

    // "Clear Stack" asks first; No keeps every frame.
    QStringList questions;
    bool yes = false;
    // The answer is captured by reference, so setting it to true later changes what the same
    // handler returns.
    f.Dialogs.OnAskYesNo = [&](const QString &question) {
        questions << question;
        return yes;
    };
    w.ClearStack();
    EXPECT_EQ(questions, QStringList({ "Delete the 3 frames in " + stack + "?" }));
    EXPECT_EQ(Jpegs(stack).size(), 3);
    yes = true;
    w.ClearStack();
    EXPECT_TRUE(Jpegs(stack).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(stack + "notes.txt"));
    EXPECT_EQ(w.tabProcess->ieStackImageCount->Value(), 0);
}

TEST(AddToStack, MissingStackFolderSavesNothingAndAFailedSaveIsReported)
{
    TWindowFixture f;
    TfrmSporalyx5 &w = f.Start();
    QStringList warnings;
    f.Dialogs.OnWarn = [&](const QString &text) {
        warnings << text;
    };
    const QString stack = w.State.StackFileDir;
    ASSERT_TRUE(QDir(stack).removeRecursively());
    // A missing main folder is skipped silently and not created, unlike a missing subfolder.
    w.AddToStack(false);
    EXPECT_FALSE(QDir(stack).exists());
    EXPECT_TRUE(warnings.isEmpty());

    // A file where the subfolder should be: the folder cannot be made.
    ASSERT_TRUE(QDir().mkpath(stack));
    WriteText(stack + "blocked", "a file, not a folder");
    w.tabProcess->edStackSubfolder->setText("blocked");
    w.AddToStack(false);
    // Must stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("Cannot create folder")) << warnings[0].toStdString();
    EXPECT_EQ(w.tabProcess->ieStackImageCount->Value(), 0);
}
