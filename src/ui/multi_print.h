// Pictures of the window's controls as they are shown, printed at their physical screen size (or one
// printer pixel per pixel, or filling the page), copied or saved; and simple drawing on the printer's
// page in physical units. The print job itself is begun and ended by the caller (BeginDoc, EndDoc).
#pragma once

#include "files/print_units.h"

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPainter>
#include <QPrinter>

#include <memory>

class QWidget;

namespace sporalyx
{

// A picture of `control` as it is laid out and painted, hidden children left out, over the background
// colour of its window; a null picture for nullptr. TMultiPrint::GetImage and the pictures' "Copy Image"
// commands take their pictures here.
QImage GetWidgetImage(QWidget *control);

class TMultiPrint : public QObject
{
    Q_OBJECT
public:
    // The owner's children are the components GetControlBitmap finds by name.
    explicit TMultiPrint(QWidget *owner);
    ~TMultiPrint() override;

    int JpegQuality() const { return FJpegQuality; }
    void SetJpegQuality(int quality) { FJpegQuality = quality; }
    TPrintUnits PrinterUnits() const { return FPrinterUnits; }
    void SetPrinterUnits(TPrintUnits units) { FPrinterUnits = units; }
    TPrintScale PrintScale() const { return FPrintScale; }
    void SetPrintScale(TPrintScale scale) { FPrintScale = scale; }
    // Screen resolution for poProportional; a value below 36 stands for the screen's own.
    int PixelsPerInch() const;
    void SetPixelsPerInch(int ppi);

    // The current printer, kept between jobs so that the setup chosen in a dialog stays in force. Made
    // when first asked for, since finding the system's printers takes time.
    QPrinter &Printer() const;
    // The printable page in inches (2 decimals) and the printer's resolution, read now.
    double PrinterPageWidth();
    double PrinterPageHeight();
    int PrinterPixelsX() const;
    int PrinterPixelsY() const;

    // Pictures `control` as it is laid out and painted (hidden children left out) over the background
    // colour of its window. nullptr empties the picture.
    QImage GetImage(QWidget *control);
    // The owner's component of that object name (compared without regard to case), else the owner.
    QImage GetControlBitmap(const QString &componentName);
    const QImage &ImageBitmap() const { return FImageBitmap; }
    QWidget *Control() const { return FControl; }

    // Starts and ends the print job on the current printer; BeginDoc is false when it cannot start
    // (no printer, an output file that cannot be made).
    bool BeginDoc();
    bool EndDoc();
    bool Printing() const { return FPainter.isActive(); }
    // The painter of the running job; its pen, brush and font are the ones the drawing below uses.
    QPainter &Canvas() { return FPainter; }

    // Draws the component's picture at (x, y) in PrinterUnits, sized by PrintScale. Needs a running job.
    void PrintControlBitmap(double x, double y, const QString &componentName);
    // Where the last PrintControlBitmap put its picture on the page, in printer pixels.
    QRect LastPrintedRect() const { return FLastPrinted; }

    int ConvertX(double distance) const;
    int ConvertY(double distance) const;
    double TextWidth(const QString &text);
    double TextHeight(const QString &text);
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void Rectangle(double x1, double y1, double x2, double y2);
    void Ellipse(double x1, double y1, double x2, double y2);
    void RoundRect(double x1, double y1, double x2, double y2, double x3, double y3);
    void TextOut(double x, double y, const QString &text);

    // Writes ImageBitmap by the name's extension (".bmp" or ".jpg", in any case); any other extension
    // writes nothing. Returns an empty string when written or skipped, else the reason naming the file.
    QString SaveToFile(const QString &fileName) const;

private:
    QRect FLastPrinted;
    QWidget *FOwner;
    QWidget *FControl = nullptr;
    int FJpegQuality = 50;
    QImage FImageBitmap;
    int FPixelsPerInch = 0;
    TPrintScale FPrintScale = poNone;
    TPrintUnits FPrinterUnits = puInches;
    mutable std::unique_ptr<QPrinter> FPrinter;
    QPainter FPainter;
    QPoint FPenPos;
};

} // namespace sporalyx
