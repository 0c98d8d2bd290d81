/*
 * Works out how a stored scale applies to a picture of a given size. Set keeps the factor with the
 * size it was made at; FactorAt compares that size with the picture's, FitTo turns the answer into
 * a factor and a match state, and the texts for the window are built from that state. No result is
 * stored, so a query follows the latest Set.
 */
#include "measure/scale_fit.h"

#include <cstdint>

namespace sporalyx
{

namespace
{

bool SameShape(QSize a, QSize b)
{
    // Cross-multiplied, so no ratio gets rounded: 640x480 against 1280x960 gives 614400 on both
    // sides. In 64 bits the products cannot overflow.
    return std::int64_t(a.width()) * b.height() == std::int64_t(a.height()) * b.width();
}

} // namespace

QString SizeText(QSize Size)
{
    return QStringLiteral("%1x%2").arg(Size.width()).arg(Size.height());
}

void TScaleInForce::Set(double CircleScaleFactor, QSize MadeAt, const QString &Caption)
{
    FSet = true;
    FFactor = CircleScaleFactor;
    FMadeAt = MadeAt;
    FCaption = Caption;
}

std::optional<double> TScaleInForce::FactorAt(QSize Picture) const
{
    if (FMadeAt.isEmpty() || Picture.isEmpty() || FMadeAt == Picture)
        return FFactor;
    if (!SameShape(FMadeAt, Picture))
        return std::nullopt;
    // One pixel of the wider picture covers a smaller part of the same field.
    return FFactor * FMadeAt.width() / Picture.width();
}

TScaleFit TScaleInForce::FitTo(QSize Picture) const
{
    TScaleFit fit;
    const std::optional<double> factor = FactorAt(Picture);
    // On a mismatch the unconverted factor is still handed out, so callers must look at Match.
    fit.CircleScaleFactor = factor.value_or(FFactor);
    if (!factor)
        fit.Match = TScaleMatch::Mismatch;
    else if (!FMadeAt.isEmpty() && !Picture.isEmpty() && FMadeAt != Picture)
        fit.Match = TScaleMatch::Converted;
    return fit;
}

QString TScaleInForce::Caption(QSize Picture) const
{
    QString addition;
    switch (FitTo(Picture).Match) {
    case TScaleMatch::Matches:
        return FCaption;
    case TScaleMatch::Converted:
        addition = QStringLiteral(", converted from ") + SizeText(FMadeAt);
        break;
    case TScaleMatch::Mismatch:
        addition =
            QStringLiteral(", made at %1: does not match %2").arg(SizeText(FMadeAt), SizeText(Picture));
        break;
    }
    // "Lens [10x]" becomes "Lens [10x, converted from 640x480]".
    if (FCaption.endsWith(QLatin1Char(']')))
        return FCaption.left(FCaption.size() - 1) + addition + QLatin1Char(']');
    return FCaption + QStringLiteral(" [scale") + addition + QLatin1Char(']');
}

QString TScaleInForce::LabelMark(QSize Picture) const
{
    if (FitTo(Picture).Match != TScaleMatch::Mismatch)
        return {};
    return QStringLiteral("(scale for %1)").arg(SizeText(FMadeAt));
}

} // namespace sporalyx
