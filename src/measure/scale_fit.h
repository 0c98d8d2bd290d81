// The scale in force and the picture size it was made at. A scale is a real size per picture pixel, so
// it holds only for pictures of that size; a picture of another size with the same shape (the same
// field of view taken at another resolution) measures with the scale converted by the ratio of the
// widths, and a picture of another shape is measured with the scale as it stands but marked as not
// matching, so that a wrong size never goes unseen.
#pragma once

#include <QSize>
#include <QString>

#include <optional>

namespace sporalyx
{

enum class TScaleMatch {
    Matches, // made at this picture size (or of unknown size: no scale yet)
    Converted, // made at another size of the same shape; converted by the ratio of the widths
    Mismatch // made at a size of another shape; used as it stands
};

struct TScaleFit {
    double CircleScaleFactor = 0; // the factor to measure this picture with
    TScaleMatch Match = TScaleMatch::Matches;
};

class TScaleInForce
{
public:
    // A scale from a lens, a specimen or "Set Scale": its factor, the picture size it was made at (an
    // empty size is taken as matching every picture) and the window caption that names its source.
    void Set(double CircleScaleFactor, QSize MadeAt, const QString &Caption);
    // The source's caption changed (a lens saved under a name, a lens that could not be found).
    void SetCaption(const QString &Caption) { FCaption = Caption; }
    // A scale was set since the start (until then the tools keep whatever they hold).
    bool IsSet() const { return FSet; }

    double CircleScaleFactor() const { return FFactor; }
    QSize MadeAt() const { return FMadeAt; }

    // How the scale applies to a picture of size Picture.
    TScaleFit FitTo(QSize Picture) const;
    // The factor that holds at Picture's size, when it can be known (same size or same shape).
    std::optional<double> FactorAt(QSize Picture) const;
    // The source's caption, its bracket extended by ", converted from 640x480" or ", made at 640x480:
    // does not match 800x480" when the scale does not belong to Picture's size.
    QString Caption(QSize Picture) const;
    // The mark beside the measuring tool's label while the scale does not match: "(scale for 640x480)";
    // empty otherwise.
    QString LabelMark(QSize Picture) const;

private:
    bool FSet = false;
    double FFactor = 0;
    QSize FMadeAt;
    QString FCaption;
};

// "640x480"
QString SizeText(QSize Size);

} // namespace sporalyx
