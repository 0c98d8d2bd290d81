#include "ui/dialogs.h"

#include "ui/choose_folder.h"
#include "ui/micrometer_dialog.h"
#include "ui/raised_dialog.h"
#include "ui/spore_options_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

namespace sporalyx
{

TMessageDialogs::TMessageDialogs(QWidget &window, const QString &warningTitle)
    : FWindow(window)
    , FWarningTitle(warningTitle)
{
}

void TMessageDialogs::Warn(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, FWarningTitle, text, QMessageBox::Ok, &FWindow);
    ExecRaised(box);
}

void TMessageDialogs::Inform(const QString &text)
{
    QMessageBox::information(&FWindow, "Sporalyx", text);
}

bool TMessageDialogs::AskYesNo(const QString &question)
{
    QMessageBox box(QMessageBox::Question,
        QStringLiteral("Sporalyx"),
        question,
        QMessageBox::Yes | QMessageBox::No,
        &FWindow);
    return ExecRaised(box) == QMessageBox::Yes;
}

int TMessageDialogs::AskYesNoCancel(const QString &question)
{
    QMessageBox box(QMessageBox::Question,
        QStringLiteral("Sporalyx"),
        question,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
        &FWindow);
    box.setDefaultButton(QMessageBox::Yes);
    return ExecRaised(box);
}

QString TMessageDialogs::AskFileName(
    bool save, const QString &caption, const QString &start, const QString &filter, const QString &suffix)
{
    // One dialog for both: an existing file to open, or a name to save under.
    QFileDialog dialog(&FWindow, caption, start, filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!save)
        dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(suffix);
    if (QFileInfo(start).isFile())
        dialog.selectFile(start);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
        ? dialog.selectedFiles().constFirst()
        : QString();
}

QString TMessageDialogs::AskOpenFileName(
    const QString &caption, const QString &start, const QString &filter, const QString &suffix)
{
    return AskFileName(false, caption, start, filter, suffix);
}

QString TMessageDialogs::AskSaveFileName(
    const QString &caption, const QString &start, const QString &filter, const QString &suffix)
{
    return AskFileName(true, caption, start, filter, suffix);
}

QString TMessageDialogs::AskFolder(const QString &title, const QString &start)
{
    return ChooseFolder(&FWindow, title, start);
}

std::optional<QString> TMessageDialogs::AskText(
    const QString &caption, const QString &prompt, const QString &preset)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(&FWindow, caption, prompt, QLineEdit::Normal, preset, &ok);
    if (!ok)
        return std::nullopt;
    return answer;
}

TAddAnswer TMessageDialogs::AskAddValue()
{
    // The buttons carry no letter shortcuts: the measuring keys (N for a new row among them) are often
    // pressed out of habit while the question is open, and must not answer it. Enter, Escape, Tab and
    // Space work the buttons as usual.
    QMessageBox box(
        QMessageBox::Question, "Sporalyx", TMeasureTable::AddValueQuestion, QMessageBox::NoButton, &FWindow);
    QPushButton *yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("No"), QMessageBox::NoRole);
    QPushButton *cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == yes ? aaYes : box.clickedButton() == no ? aaNo : aaCancel;
}

std::optional<TMicrometerChoice> TMessageDialogs::AskMicrometer(const QImage &shown)
{
    TMicrometerDialog dialog(shown, &FWindow);
    if (ExecRaised(dialog) != QDialog::Accepted || !dialog.Fit().Found)
        return std::nullopt;
    return TMicrometerChoice { dialog.Picture(), dialog.Fit() };
}

std::optional<TSporeOptions> TMessageDialogs::AskSporeOptions(const TSporeOptions &current)
{
    return sporalyx::AskSporeOptions(&FWindow, current);
}

bool TMessageDialogs::AskPrintSetup(QPrinter &printer)
{
    // The page setup dialog serves only the system's own printers; a printer that writes PDF files (or a
    // machine without a print service) is set up in the print dialog, which offers the page size,
    // orientation and margins for it.
    if (printer.outputFormat() == QPrinter::NativeFormat) {
        QPageSetupDialog dialog(&printer, &FWindow);
        return dialog.exec() == QDialog::Accepted;
    }
    QPrintDialog dialog(&printer, &FWindow);
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    return dialog.exec() == QDialog::Accepted;
}

bool TMessageDialogs::AskPrint(QPrinter &printer)
{
    QPrintDialog dialog(&printer, &FWindow);
    return dialog.exec() == QDialog::Accepted;
}

int TUnattendedDialogs::AskYesNoCancel(const QString &)
{
    return QMessageBox::No;
}

} // namespace sporalyx
