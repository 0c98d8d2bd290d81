/*
 * Takes pictures of widgets and puts them, or simple shapes and text, on a printer page. The last
 * picture taken stays in FImageBitmap, which SaveToFile writes and PrintControlBitmap replaces.
 * Output to the page needs the painter that BeginDoc opens; without it the drawing methods put
 * nothing on paper. Positions arrive in FPrinterUnits and pass through ConvertX and ConvertY,
 * which ask the printer for its resolution at each call.
 */
#include "ui/multi_print.h"

#include "settings/safe_write.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cmath>

namespace sporalyx
{

namespace
{

// Rounds to the nearest whole number, 95.6 to 96; a missing screen or a result below 36 gives the
// default instead.
int ScreenPixelsPerInch()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int ppi = screen ? int(std::lround(screen->logicalDotsPerInch())) : 0;
    return ppi >= 36 ? ppi : DefaultScreenPixelsPerInch;
}

} // namespace

QImage GetWidgetImage(QWidget *control)
{
    if (!control)
        return QImage();
    // The picture starts in the background colour of the control's window, so that parts no child
    // paints show as they do on screen; render() leaves hidden children (a hidden page) out.
    const QWidget *form = control->window();
    const QColor background = form ? form->palette().color(QPalette::Window) : QColor(Qt::white);
    const qreal ratio = control->devicePixelRatioF();
    // Sized in device pixels: a 200 x 100 control at ratio 1.5 needs 300 x 150. The ratio set on
    // the image below lets render() go on working in the control's own coordinates.
    QImage picture(control->size() * ratio, QImage::Format_RGB32);
    // A control without area gives a null image, which cannot be painted on.
    if (picture.isNull())
        return QImage();
    picture.setDevicePixelRatio(ratio);
    picture.fill(background);
    control->render(&picture, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return picture;
}

TMultiPrint::TMultiPrint(QWidget *owner)
    : QObject(owner)
    , FOwner(owner)
{
}

// FPrinter is mutable so that const methods such as ConvertX can make the printer on first use.
QPrinter &TMultiPrint::Printer() const
{
    if (!FPrinter)
        FPrinter = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *FPrinter;
}

// Ends a job still running while its printer exists. FPainter is declared after FPrinter and so
// destroyed before it; keep that order.
TMultiPrint::~TMultiPrint()
{
    if (FPainter.isActive())
        FPainter.end();
}

// The initial 0 follows the screen at each call, whereas SetPixelsPerInch stores the screen's
// value as it is at that moment.
int TMultiPrint::PixelsPerInch() const
{
    return FPixelsPerInch < 36 ? ScreenPixelsPerInch() : FPixelsPerInch;
}

void TMultiPrint::SetPixelsPerInch(int ppi)
{
    FPixelsPerInch = ppi < 36 ? ScreenPixelsPerInch() : ppi;
}

// Pixels over resolution: 4800 pixels at 600 per inch are 8 inches.
double TMultiPrint::PrinterPageWidth()
{
    return PageInches(Printer().width(), PrinterPixelsX());
}

double TMultiPrint::PrinterPageHeight()
{
    return PageInches(Printer().height(), PrinterPixelsY());
}

int TMultiPrint::PrinterPixelsX() const
{
    return Printer().logicalDpiX();
}

int TMultiPrint::PrinterPixelsY() const
{
    return Printer().logicalDpiY();
}

QImage TMultiPrint::GetImage(QWidget *control)
{
    FControl = control;
    FImageBitmap = GetWidgetImage(control);
    return FImageBitmap;
}

// Searches children at any depth, and the first match wins. The loop is there because findChild
// compares names with regard to case.
QImage TMultiPrint::GetControlBitmap(const QString &componentName)
{
    QWidget *found = nullptr;
    if (FOwner) {
        const auto children = FOwner->findChildren<QWidget *>();
        for (QWidget *child : children) {
            if (child->objectName().compare(componentName, Qt::CaseInsensitive) == 0) {
                found = child;
                break;
            }
        }
    }
    return GetImage(found ? found : FOwner);
}

// A job already running counts as success and is carried on, not restarted.
bool TMultiPrint::BeginDoc()
{
    if (FPainter.isActive())
        return true;
    return FPainter.begin(&Printer());
}

bool TMultiPrint::EndDoc()
{
    return FPainter.isActive() && FPainter.end();
}

void TMultiPrint::PrintControlBitmap(double x, double y, const QString &componentName)
{
    // Taken before the check for a job, so ImageBitmap and Control change even when nothing is
    // printed; FLastPrinted then keeps its old value.
    const QImage picture = GetControlBitmap(componentName);
    if (!FPainter.isActive() || picture.isNull())
        return;
    // Sizes count screen pixels, whatever the screen's scale factor.
    const QSize pixels = picture.deviceIndependentSize().toSize();
    const QSize page(Printer().width(), Printer().height());
    const QPoint corner(ConvertX(x), ConvertY(y));
    // The size from the print scale is then limited to the page right of and below the corner. At
    // 600 pixels per inch, an x of 1 inch on a page 4800 wide leaves 4200.
    const QSize printed =
        FitWithin(PrintedSize(pixels, FPrintScale, PrinterPixelsX(), PrinterPixelsY(), PixelsPerInch(), page),
            QSize(page.width() - corner.x(), page.height() - corner.y()));
    FLastPrinted = QRect(corner, printed);
    FPainter.drawImage(FLastPrinted, picture);
}

int TMultiPrint::ConvertX(double distance) const
{
    return ConvertDistance(distance, FPrinterUnits, PrinterPixelsX());
}

int TMultiPrint::ConvertY(double distance) const
{
    return ConvertDistance(distance, FPrinterUnits, PrinterPixelsY());
}

// Measured with the printer as device, so the advance is in printer pixels before it is turned
// into units. Outside a job the default font stands in for the painter's.
double TMultiPrint::TextWidth(const QString &text)
{
    const QFontMetrics metrics(FPainter.isActive() ? FPainter.font() : QFont(), &Printer());
    return PixelsToUnits(metrics.horizontalAdvance(text), FPrinterUnits, PrinterPixelsX());
}

double TMultiPrint::TextHeight(const QString &text)
{
    const QFontMetrics metrics(FPainter.isActive() ? FPainter.font() : QFont(), &Printer());
    return PixelsToUnits(metrics.boundingRect(text).height(), FPrinterUnits, PrinterPixelsY());
}

// The position is kept in printer pixels, so a later change of units does not move it.
void TMultiPrint::MoveTo(double x, double y)
{
    FPenPos = QPoint(ConvertX(x), ConvertY(y));
}

void TMultiPrint::LineTo(double x, double y)
{
    const QPoint to(ConvertX(x), ConvertY(y));
    if (FPainter.isActive())
        FPainter.drawLine(FPenPos, to);
    // Moves on without a job too, so the next LineTo starts from here.
    FPenPos = to;
}

void TMultiPrint::Rectangle(double x1, double y1, double x2, double y2)
{
    // A QRect made from two points includes both: corners at 0 and 600 span 601 pixels.
    if (FPainter.isActive())
        FPainter.drawRect(QRect(QPoint(ConvertX(x1), ConvertY(y1)), QPoint(ConvertX(x2), ConvertY(y2))));
}

void TMultiPrint::Ellipse(double x1, double y1, double x2, double y2)
{
    if (FPainter.isActive())
        FPainter.drawEllipse(QRect(QPoint(ConvertX(x1), ConvertY(y1)), QPoint(ConvertX(x2), ConvertY(y2))));
}

// For example, an x3 of 0.5 inch at 600 pixels per inch is 300 pixels, a horizontal radius of 150.
void TMultiPrint::RoundRect(double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (!FPainter.isActive())
        return;
    // x3, y3 are the corner ellipse's width and height; Qt takes its radii.
    FPainter.drawRoundedRect(QRect(QPoint(ConvertX(x1), ConvertY(y1)), QPoint(ConvertX(x2), ConvertY(y2))),
        ConvertX(x3) / 2.0,
        ConvertY(y3) / 2.0);
}

void TMultiPrint::TextOut(double x, double y, const QString &text)
{
    if (!FPainter.isActive())
        return;
    // (x, y) is the top left of the text, not its base line.
    const QFontMetrics metrics(FPainter.font(), &Printer());
    // drawText expects the base line: a top at 600 with an ascent of 80 puts it at 680.
    FPainter.drawText(QPoint(ConvertX(x), ConvertY(y) + metrics.ascent()), text);
}

// Encodes into memory first, so a picture that cannot be encoded leaves the file on disk
// untouched.
QString TMultiPrint::SaveToFile(const QString &fileName) const
{
    const QString extension = QFileInfo(fileName).suffix().toLower();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bool encoded = false;
    if (extension == QLatin1String("bmp"))
        encoded = FImageBitmap.save(&buffer, "BMP");
    else if (extension == QLatin1String("jpg"))
        encoded = FImageBitmap.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPG", FJpegQuality);
    else
        return QString();
    if (!encoded)
        return QStringLiteral("Cannot write file \"%1\". There is no picture to save.").arg(fileName);
    const QString reason = WriteFileSafely(fileName, bytes);
    return reason.isEmpty() ? QString()
                            : QStringLiteral("Cannot write file \"%1\". %2").arg(fileName, reason);
}

} // namespace sporalyx
