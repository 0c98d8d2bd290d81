// The questions, notices and file choosers that the window and its pages put to the user, behind one
// interface: the window hands the real message boxes and file dialogs (TMessageDialogs) to its pages
// through the window state, and a test hands a scripted set that answers without a click.
#pragma once

#include "measure/measure_table.h"
#include "measure/ruler_finder.h"
#include "measure/spore_finder.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

class QPrinter;
class QWidget;

namespace sporalyx
{

// What "From Stage Micrometer ..." chose: the picture searched and the ruler found in it.
struct TMicrometerChoice {
    QImage Picture;
    TRulerFit Fit;
};

class TDialogs
{
public:
    virtual ~TDialogs() = default;

    // A warning with an OK button.
    virtual void Warn(const QString &text) = 0;
    // A notice of the Measure page with an OK button.
    virtual void Inform(const QString &text) = 0;
    // Yes or No; true for Yes.
    virtual bool AskYesNo(const QString &question) = 0;
    // Yes, No or Cancel, Yes the default: QMessageBox::Yes, No or Cancel.
    virtual int AskYesNoCancel(const QString &question) = 0;
    // File dialogs (caption, start file or folder, filter, default suffix) -> chosen path, or empty when
    // cancelled. The open dialog takes only an existing file.
    virtual QString AskOpenFileName(
        const QString &caption, const QString &start, const QString &filter, const QString &suffix) = 0;
    virtual QString AskSaveFileName(
        const QString &caption, const QString &start, const QString &filter, const QString &suffix) = 0;
    // A folder (title, start folder) -> the chosen folder, or empty when cancelled.
    virtual QString AskFolder(const QString &title, const QString &start) = 0;
    // One line of text (caption, prompt, preset) -> the text, or nothing when cancelled.
    virtual std::optional<QString> AskText(
        const QString &caption, const QString &prompt, const QString &preset) = 0;
    // The Measure page's question whether a value goes into the table (TMeasureTable::AddValueQuestion).
    virtual TAddAnswer AskAddValue() = 0;
    // "From Stage Micrometer ...": the ruler found on the shown picture, or nothing when cancelled.
    virtual std::optional<TMicrometerChoice> AskMicrometer(const QImage &shown) = 0;
    // "Spore Finder ...": the chosen options, or nothing when cancelled.
    virtual std::optional<TSporeOptions> AskSporeOptions(const TSporeOptions &current) = 0;
    // The printer setup and print dialogs on a printer; false when cancelled.
    virtual bool AskPrintSetup(QPrinter &printer) = 0;
    virtual bool AskPrint(QPrinter &printer) = 0;
};

// The message boxes and file dialogs of the window, on top of it.
class TMessageDialogs : public TDialogs
{
public:
    // warningTitle is the warnings' title (the program's name and version).
    TMessageDialogs(QWidget &window, const QString &warningTitle);

    void Warn(const QString &text) override;
    void Inform(const QString &text) override;
    bool AskYesNo(const QString &question) override;
    int AskYesNoCancel(const QString &question) override;
    QString AskOpenFileName(
        const QString &caption, const QString &start, const QString &filter, const QString &suffix) override;
    QString AskSaveFileName(
        const QString &caption, const QString &start, const QString &filter, const QString &suffix) override;
    QString AskFolder(const QString &title, const QString &start) override;
    std::optional<QString> AskText(
        const QString &caption, const QString &prompt, const QString &preset) override;
    TAddAnswer AskAddValue() override;
    std::optional<TMicrometerChoice> AskMicrometer(const QImage &shown) override;
    std::optional<TSporeOptions> AskSporeOptions(const TSporeOptions &current) override;
    bool AskPrintSetup(QPrinter &printer) override;
    bool AskPrint(QPrinter &printer) override;

private:
    QString AskFileName(bool save,
        const QString &caption,
        const QString &start,
        const QString &filter,
        const QString &suffix);

    QWidget &FWindow;
    QString FWarningTitle;
};

// The dialogs of a run that nobody watches (the screenshot and figure tools): no box shows, every
// question gets the cautious answer (No, Cancel, no file, nothing printed), a measured value goes into a
// new row, and warnings and notices go to Told.
class TUnattendedDialogs : public TDialogs
{
public:
    explicit TUnattendedDialogs(std::function<void(const QString &)> Told)
        : FTold(std::move(Told))
    {
    }

    void Warn(const QString &text) override { FTold(text); }
    void Inform(const QString &text) override { FTold(text); }
    bool AskYesNo(const QString &) override { return false; }
    int AskYesNoCancel(const QString &) override;
    QString AskOpenFileName(const QString &, const QString &, const QString &, const QString &) override
    {
        return QString();
    }
    QString AskSaveFileName(const QString &, const QString &, const QString &, const QString &) override
    {
        return QString();
    }
    QString AskFolder(const QString &, const QString &) override { return QString(); }
    std::optional<QString> AskText(const QString &, const QString &, const QString &) override
    {
        return std::nullopt;
    }
    TAddAnswer AskAddValue() override { return aaNo; }
    std::optional<TMicrometerChoice> AskMicrometer(const QImage &) override { return std::nullopt; }
    std::optional<TSporeOptions> AskSporeOptions(const TSporeOptions &) override { return std::nullopt; }
    bool AskPrintSetup(QPrinter &) override { return false; }
    bool AskPrint(QPrinter &) override { return false; }

private:
    std::function<void(const QString &)> FTold;
};

} // namespace sporalyx
