// Dialogs that answer without a click: each question runs the test's answer when one is set, else the
// safe one (No, Cancel, no file, nothing printed); warnings and notices without an answer are collected.
#pragma once

#include "ui/dialogs.h"

#include <QMessageBox>
#include <QStringList>

#include <functional>

namespace sporalyx::test
{

// Each override reads its handler at the moment of the call, so a test can replace an answer
// halfway through and the next dialog uses the new one. Handlers often capture the test's locals
// by reference; those must still exist whenever a dialog can be asked.
class TScriptedDialogs : public TDialogs
{
public:
    using TFileAnswer =
        std::function<QString(const QString &, const QString &, const QString &, const QString &)>;

    // Once set, it takes the text instead of Warnings, so a test that sets it must look in its own
    // list: Warnings no longer grows.
    std::function<void(const QString &)> OnWarn;
    std::function<void(const QString &)> OnInform;
    std::function<bool(const QString &)> OnAskYesNo;
    // The int is a QMessageBox button value, as the default in AskYesNoCancel shows.
    std::function<int(const QString &)> OnAskYesNoCancel;
    // Arguments come as caption, start, filter, suffix. An empty string stands for no file chosen.
    TFileAnswer OnAskOpenFileName;
    TFileAnswer OnAskSaveFileName;
    std::function<QString(const QString &, const QString &)> OnAskFolder;
    // The optional keeps a cancelled question (nullopt) apart from one answered with an empty
    // text.
    std::function<std::optional<QString>(const QString &, const QString &, const QString &)> OnAskText;
    std::function<TAddAnswer()> OnAskAddValue;
    std::function<std::optional<TMicrometerChoice>(const QImage &)> OnAskMicrometer;
    std::function<std::optional<TSporeOptions>(const TSporeOptions &)> OnAskSporeOptions;
    // The printer comes by reference so that the handler can set it up before returning true, for
    // example to write a PDF file.
    std::function<bool(QPrinter &)> OnAskPrintSetup;
    std::function<bool(QPrinter &)> OnAskPrint;

    // Warnings and notices shown while no answer of their own was set.
    QStringList Warnings;
    QStringList Notices;

    void Warn(const QString &text) override
    {
        if (OnWarn)
            OnWarn(text);
        else
            Warnings << text;
    }
    void Inform(const QString &text) override
    {
        if (OnInform)
            OnInform(text);
        else
            Notices << text;
    }
    // The handler is tested first because calling an empty std::function throws
    // std::bad_function_call; unset, the && gives false, which is No.
    bool AskYesNo(const QString &question) override { return OnAskYesNo && OnAskYesNo(question); }
    int AskYesNoCancel(const QString &question) override
    {
        return OnAskYesNoCancel ? OnAskYesNoCancel(question) : int(QMessageBox::No);
    }
    QString AskOpenFileName(
        const QString &caption, const QString &start, const QString &filter, const QString &suffix) override
    {
        return OnAskOpenFileName ? OnAskOpenFileName(caption, start, filter, suffix) : QString();
    }
    QString AskSaveFileName(
        const QString &caption, const QString &start, const QString &filter, const QString &suffix) override
    {
        return OnAskSaveFileName ? OnAskSaveFileName(caption, start, filter, suffix) : QString();
    }
    QString AskFolder(const QString &title, const QString &start) override
    {
        return OnAskFolder ? OnAskFolder(title, start) : QString();
    }
    std::optional<QString> AskText(
        const QString &caption, const QString &prompt, const QString &preset) override
    {
        return OnAskText ? OnAskText(caption, prompt, preset) : std::nullopt;
    }
    TAddAnswer AskAddValue() override { return OnAskAddValue ? OnAskAddValue() : aaCancel; }
    std::optional<TMicrometerChoice> AskMicrometer(const QImage &shown) override
    {
        return OnAskMicrometer ? OnAskMicrometer(shown) : std::nullopt;
    }
    std::optional<TSporeOptions> AskSporeOptions(const TSporeOptions &current) override
    {
        return OnAskSporeOptions ? OnAskSporeOptions(current) : std::nullopt;
    }
    bool AskPrintSetup(QPrinter &printer) override { return OnAskPrintSetup && OnAskPrintSetup(printer); }
    bool AskPrint(QPrinter &printer) override { return OnAskPrint && OnAskPrint(printer); }
};

} // namespace sporalyx::test
