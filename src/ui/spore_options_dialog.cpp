/*
 * Asks for the spore finder's two options in a modal dialog that lives on the stack for one call.
 * The current values go into the fields as text, and OK parses that text back through
 * SporeOptionsFromText, so the result is what the fields show.
 */
#include "ui/spore_options_dialog.h"

#include "measure/spore_options_file.h"
#include "settings/number_format.h"
#include "ui/raised_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace sporalyx
{

namespace
{

// One decimal at least and a second when needed: 3 shows as 3.0, 3.25 as 3.25.
QString SizeText(double Value)
{
    return FormatFloat(QStringLiteral("0.0#"), Value);
}

QString SharpnessText(double Value)
{
    return FormatFloat(QStringLiteral("0.00"), Value);
}

} // namespace

std::optional<TSporeOptions> AskSporeOptions(QWidget *Parent, const TSporeOptions &Current)
{
    QDialog dialog(Parent);
    dialog.setObjectName("SporeOptionsDialog");
    dialog.setWindowTitle("Spore Finder");
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    auto *edMinSize = new QLineEdit(SizeText(Current.MinSizeUm));
    edMinSize->setObjectName("edSporeMinSize");
    auto *edSharpness = new QLineEdit(SharpnessText(Current.Sharpness));
    edSharpness->setObjectName("edSporeSharpness");
    form->addRow("Minimum size (\u00b5m)", edMinSize);
    form->addRow("",
        new QLabel(
            "Default " + SizeText(TSporeOptions::DefaultMinSizeUm) + ": shorter objects are no spores"));
    form->addRow("Sharpness threshold", edSharpness);
    form->addRow("",
        new QLabel("Default " + SharpnessText(TSporeOptions::DefaultSharpness)
            + ": edges less sharp than this part of the\nin-focus spores' are out of focus"));
    // Hands the form to the dialog's layout, which makes the fields, created without a parent,
    // children of the dialog.
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults);
    layout->addWidget(buttons);
    // This button triggers neither accepted nor rejected, so it needs its own handler. It only
    // refills the fields; the defaults count once OK is pressed.
    QObject::connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, &dialog, [&] {
        edMinSize->setText(SizeText(TSporeOptions::DefaultMinSizeUm));
        edSharpness->setText(SharpnessText(TSporeOptions::DefaultSharpness));
    });
    std::optional<TSporeOptions> chosen;
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        QString error;
        // Each press of OK overwrites chosen, and a bad value empties it. As accept is called only
        // past the check, an accepted dialog has a value in chosen.
        chosen = SporeOptionsFromText(edMinSize->text(), edSharpness->text(), &error);
        if (!chosen) {
            QMessageBox::warning(&dialog, "Spore Finder", error);
            return;
        }
        dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (ExecRaised(dialog) != QDialog::Accepted)
        return std::nullopt;
    return chosen;
}

} // namespace sporalyx
