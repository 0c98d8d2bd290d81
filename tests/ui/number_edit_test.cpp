// The numeric field widgets: keystrokes, the clipboard keys and the focus rewrite go through the field's
// rules, and no route (a typed key, Ctrl+V, a paste from the context menu) leaves a text that is not a
// number.
#include "ui/number_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

namespace sporalyx
{
namespace
{

void Type(QWidget *w, const QString &keys)
{
    for (QChar c : keys)
        QTest::keyClick(w, c.toLatin1());
}

TEST(NumberEdit, RealFieldTakesOnlyKeysThatLeaveANumber)
{
    TRealEdit edit;
    edit.SetFormatString("##0.0");
    EXPECT_EQ(edit.text(), "0.0");
    edit.SetValue(12.345);
    EXPECT_EQ(edit.text(), "12.3");

    edit.clear();
    // The letter and the second point are dropped; so is an "e" that would leave "1.5e", which is not
    // yet a number.
    Type(&edit, "-1x.5.e2");
    EXPECT_EQ(edit.text(), "-1.52");
    EXPECT_DOUBLE_EQ(edit.Value(), -1.52);

    QTest::keyClick(&edit, Qt::Key_Home);
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.text(), "1.52");
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "1.");
}

TEST(NumberEdit, PasteAndCutKeepTheTextANumber)
{
    TRealEdit edit;
    edit.SetValue(25);
    ASSERT_EQ(edit.text(), "25");
    QApplication::clipboard()->setText("abc");
    QTest::keyClick(&edit, Qt::Key_End);
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), "25");
    // The context menu's paste bypasses the key handler; the field still refuses the text.
    edit.paste();
    EXPECT_EQ(edit.text(), "25");

    QApplication::clipboard()->setText(".75");
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), "25.75");

    // Cutting the "E" out of "1E5" leaves "15": allowed; cutting "1E" out of "1E-" would leave "-".
    edit.setText("1E5");
    edit.setSelection(1, 1);
    QTest::keyClick(&edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), "15");
    EXPECT_EQ(QApplication::clipboard()->text(), "E");
}

TEST(NumberEdit, IntegerFieldKeepsItsRangeAndRewritesOnLeaving)
{
    QWidget window;
    auto *edit = new TIntegerEdit(&window);
    auto *other = new QLineEdit(&window);
    edit->SetMinValue(1);
    edit->SetMaxValue(10);
    edit->SetValidate(true);
    EXPECT_EQ(edit->text(), "1");
    edit->SetValue(15);
    EXPECT_EQ(edit->text(), "10");
    edit->SetValue(-3);
    EXPECT_EQ(edit->text(), "1");

    window.show();
    edit->setFocus();
    QApplication::setActiveWindow(&window);
    edit->selectAll();
    Type(edit, "4.2a7");
    EXPECT_EQ(edit->text(), "427");
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), "10");

    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(edit->Value(), 0);
}

} // namespace
} // namespace sporalyx
