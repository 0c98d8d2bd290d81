// "From Stage Micrometer ...": a picture of a stage micrometer (the shown picture or a file), the
// division spacing and its unit, the ticks the ruler finder found drawn over the picture and the scale
// it gives with its uncertainty. OK is offered only once a scale was found.
#pragma once

#include "measure/ruler_finder.h"

#include <QDialog>
#include <QImage>

#include <functional>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sporalyx
{

class TMicrometerDialog : public QDialog
{
    Q_OBJECT
public:
    TMicrometerDialog(const QImage &picture, QWidget *parent = nullptr);

    const QImage &Picture() const { return FPicture; }
    // The ruler found in the picture, its scale at the spacing shown (not Found while there is none).
    TRulerFit Fit() const;
    double Spacing() const;
    QString Unit() const;
    // A new picture (from "Open Picture ..."), searched at once.
    void SetPicture(const QImage &picture);
    // Chooses the picture file for "Open Picture ..." (caption, start folder) -> path or empty.
    std::function<QString()> AskPictureFile;

    QDoubleSpinBox *reSpacing = nullptr;
    QLineEdit *edUnit = nullptr;
    QLabel *lblPicture = nullptr;
    QLabel *lblResult = nullptr;
    QPushButton *btnOpenPicture = nullptr;
    QPushButton *btnOK = nullptr;

private:
    void Search();
    void ShowResult();

    QImage FPicture;
    TRulerFit FFit; // at a spacing of 1: scaled by the spacing shown
};

} // namespace sporalyx
