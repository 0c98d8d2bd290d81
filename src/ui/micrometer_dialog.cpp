/*
 * Finds the ruler ticks in a picture of a stage micrometer and turns them into a scale. A picture
 * enters through the constructor or SetPicture, which stores it and runs Search; Search keeps the
 * fit for a spacing of 1 and draws the ticks on a copy. Edits of the spacing or unit only go
 * through ShowResult, which rescales the stored fit and does not search again.
 */
#include "ui/micrometer_dialog.h"

#include "imaging/picture_files.h"
#include "ui/wait_cursor.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace sporalyx
{

TMicrometerDialog::TMicrometerDialog(const QImage &picture, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("From Stage Micrometer"));
    setObjectName("MicrometerDialog");
    auto *layout = new QVBoxLayout(this);
    lblPicture = new QLabel(this);
    lblPicture->setObjectName("lblPicture");
    lblPicture->setAlignment(Qt::AlignCenter);
    lblPicture->setMinimumSize(320, 240);
    layout->addWidget(lblPicture, 1);
    auto *form = new QFormLayout;
    reSpacing = new QDoubleSpinBox(this);
    reSpacing->setObjectName("reSpacing");
    reSpacing->setDecimals(3);
    // The lower bound keeps the spacing above zero, so it cannot bring the scale down to zero.
    reSpacing->setRange(0.001, 100000);
    reSpacing->setValue(10);
    edUnit = new QLineEdit(QString::fromUtf8("µm"), this);
    edUnit->setObjectName("edUnit");
    auto *spacingRow = new QHBoxLayout;
    spacingRow->addWidget(reSpacing, 1);
    spacingRow->addWidget(edUnit);
    form->addRow(QStringLiteral("Division spacing"), spacingRow);
    layout->addLayout(form);
    lblResult = new QLabel(this);
    lblResult->setObjectName("lblResult");
    lblResult->setWordWrap(true);
    layout->addWidget(lblResult);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    btnOK = buttons->button(QDialogButtonBox::Ok);
    // ActionRole emits neither accepted nor rejected, so the dialog stays open while a picture is
    // chosen.
    btnOpenPicture = buttons->addButton(QStringLiteral("Open Picture ..."), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the first value is set: ShowResult uses lblResult and btnOK, which must
    // exist by then.
    connect(reSpacing, &QDoubleSpinBox::valueChanged, this, &TMicrometerDialog::ShowResult);
    connect(edUnit, &QLineEdit::textChanged, this, &TMicrometerDialog::ShowResult);
    AskPictureFile = [this] {
        return QFileDialog::getOpenFileName(this,
            QStringLiteral("Open Micrometer Picture"),
            QString(),
            QStringLiteral("Pictures (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff)"));
    };
    connect(btnOpenPicture, &QPushButton::clicked, this, [this] {
        // Called through the member at each click, so a replaced AskPictureFile takes effect. An
        // empty path leaves picture and fit as they are.
        const QString file = AskPictureFile ? AskPictureFile() : QString();
        if (file.isEmpty())
            return;
        QString error;
        const QImage picture = LoadPictureFile(file, error);
        if (picture.isNull() || !error.isEmpty()) {
            lblResult->setText(error.isEmpty() ? "Cannot read \"" + file + "\"." : error);
            return;
        }
        SetPicture(picture);
    });
    resize(720, 640);
    // Comes last because Search writes to the labels and the OK button.
    SetPicture(picture);
}

double TMicrometerDialog::Spacing() const
{
    return reSpacing->value();
}

QString TMicrometerDialog::Unit() const
{
    return edUnit->text().trimmed();
}

void TMicrometerDialog::SetPicture(const QImage &picture)
{
    FPicture = picture;
    Search();
}

void TMicrometerDialog::Search()
{
    TWaitCursor wait;
    // The ticks and their period do not depend on the spacing: found once, scaled by the spacing shown.
    FFit = FindRuler(FPicture, 1.0);
    // The ticks go on an RGB32 copy: FPicture stays unmarked, and QPainter cannot draw on an
    // indexed image.
    QImage shown = FPicture.isNull() ? QImage(320, 240, QImage::Format_RGB32)
                                     : FPicture.convertToFormat(QImage::Format_RGB32);
    if (FPicture.isNull())
        shown.fill(Qt::gray);
    if (FFit.Found) {
        QPainter painter(&shown);
        painter.setRenderHint(QPainter::Antialiasing);
        // The marks grow with the picture to survive the scaling below: 1600 pixels wide gives
        // radius 10 and pen 5, while widths up to 480 stay at radius 3 and pen 1.5.
        const double r = std::max(3.0, shown.width() / 160.0);
        painter.setPen(QPen(QColor(255, 40, 40), std::max(1.0, r / 2)));
        for (const QPointF &p : FFit.TickCentres)
            painter.drawEllipse(p, r, r);
    }
    lblPicture->setPixmap(
        QPixmap::fromImage(shown.scaled(680, 480, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    ShowResult();
}

// Scales a copy, so that repeated calls do not multiply FFit again. A stored 0.02 units per pixel
// becomes 0.2 at a spacing of 10, and the uncertainty grows by the same factor.
TRulerFit TMicrometerDialog::Fit() const
{
    TRulerFit fit = FFit;
    fit.UnitsPerPixel *= Spacing();
    fit.Uncertainty *= Spacing();
    return fit;
}

// A blank unit is shown as "units" and does not hold back OK, which depends on the found ruler
// alone.
void TMicrometerDialog::ShowResult()
{
    const TRulerFit fit = Fit();
    lblResult->setText(RulerFitText(fit, Unit().isEmpty() ? QStringLiteral("units") : Unit()));
    btnOK->setEnabled(FFit.Found);
}

} // namespace sporalyx
