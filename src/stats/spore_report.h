// The report of one or two collections of spore measurements: percentiles by the quartile rule of the
// statistics fields, the description line of a species description ("(8.1–)9.2–10.5(–12.0) × ... µm,
// Q = ..., Lm × Wm = ... µm, Qm = ..., n = ..."), the table of figures, and for two collections Welch's
// t-test, the Mann-Whitney U test and Hedges' g on L, W and Q with a plain sentence; as plain text, HTML
// and JSON.
#pragma once

#include "settings/float_text.h"
#include "stats/two_sample_tests.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

namespace sporalyx
{

class TCSVDatabase;

// The outer values of a description line around the quartile range.
enum TOuterValues { ovMinMax, ovPercentile5, ovPercentile10 };

// Below this many values on either side the comparison tests are not run.
constexpr int MinTestSamples = 5;
// The level at which the sentence calls a difference a difference.
constexpr double TestLevel = 0.05;

// The percentile `fraction` (0..1) of values in ascending order, by the rule of the quartile fields
// extended to any fraction: the 1-based position p = n × fraction + 0.5, k its whole part and f its
// fraction; x(k) + f (x(k + 1) − x(k)) when 1 <= k < n, x(1) below the first position and x(n) from the
// last on. The quartiles (0.25, 0.75) are exactly those of StatsOfSorted. 0 without values.
long double PercentileOfSorted(const std::vector<long double> &sorted, long double fraction);
// The fraction of the lower outer value (0 for min/max, 0.05, 0.10); the upper one is 1 minus it.
long double OuterFraction(TOuterValues outer);
// "min/max", "5/95 %", "10/90 %"
QString OuterValuesName(TOuterValues outer);

// One column of a collection: all zero with n = 0.
struct TColumnFigures {
    int N = 0;
    long double Min = 0, PLow = 0, Q1 = 0, Median = 0, Q3 = 0, PHigh = 0, Max = 0, Mean = 0, Sd = 0;
};
TColumnFigures FiguresOf(std::vector<long double> values, TOuterValues outer);

enum TReportColumn { rcL, rcW, rcQ };
constexpr int ReportColumnCount = 3;

// The measurements of one specimen: every row whose L and W are both numbers above 0 (a row measured
// only in part is left out); Q is the row's Q cell, or L / W when that cell is blank. Cells are read
// as the statistics fields read them (extended precision), so the figures equal those fields'.
struct TSporeCollection {
    QString File; // as opened; the text shows its file name
    QString Unit = QString::fromUtf8("µm");
    std::array<std::vector<long double>, ReportColumnCount> Values;
    int N() const { return int(Values[rcL].size()); }
    QString Name() const; // the file name without its folder, or "(unsaved)"
};
// From rows of cells L, W, D, Q, ... in the locale's decimal form (the measurement tables, a specimen's
// rows).
TSporeCollection CollectionFromRows(const QList<QStringList> &rows, const QString &file);
// From a record store with the columns "L", "W" and "Q".
TSporeCollection CollectionFromStore(TCSVDatabase &store, const QString &file);

enum TTextForm { tfPlain, tfHtml };

// The description line. Each column reads "(low–)q1–q3(–high)" at the unit's usual decimals (one for
// lengths in µm, two for Q): a part is left out when its rounded text equals that of its neighbour
// (the low value and q1, q1 and q3, q3 and the high value). Lm, Wm and Qm are means. "n = 0" alone for
// no measurements.
QString DescriptionLine(
    const TSporeCollection &c, TOuterValues outer, TTextForm form, QChar decimal = DecimalSeparator());
// "L = 9.8 ± 0.9 µm, W = 4.8 ± 0.4 µm, Q = 2.04 ± 0.15" (mean ± SD).
QString MeanSdLine(const TSporeCollection &c, TTextForm form, QChar decimal = DecimalSeparator());

struct TSporeReport {
    TOuterValues Outer = ovMinMax;
    TSporeCollection Measure;
    std::optional<TSporeCollection> Compare;
    std::array<TColumnFigures, ReportColumnCount> MeasureFigures {};
    std::array<TColumnFigures, ReportColumnCount> CompareFigures {};
    // Both sides have at least MinTestSamples values; Tests and the sentence are only meaningful then.
    bool Testable = false;
    std::array<TTwoSampleTests, ReportColumnCount> Tests {};
    // The match of the comparison against the measurements' widened quartile range, in per cent.
    std::array<long double, ReportColumnCount> Match {};
};
TSporeReport MakeSporeReport(
    const TSporeCollection &measure, const std::optional<TSporeCollection> &compare, TOuterValues outer);

// "Length differs (Welch p = 0.003, Mann–Whitney p = 0.004); width does not differ (...); ..." with
// both p-values of each column; a column on which the two tests fall on different sides of 0.05 "is
// unclear". Without two testable collections, the sentence that says so.
QString TestsSentence(const TSporeReport &r, QChar decimal = DecimalSeparator());
// p for people: "< 0.001", three decimals below 0.1, two above.
QString PValueText(double p, QChar decimal = DecimalSeparator());

// The whole report: description lines, the table of figures, the tests and their sentence.
QString ReportText(const TSporeReport &r, QChar decimal = DecimalSeparator());
// The same as an HTML fragment; plotImage (a file or resource name) adds the plot when not empty.
QString ReportHtml(const TSporeReport &r, QChar decimal = DecimalSeparator(), const QString &plotImage = {});
// The machine form, numbers with a point and full precision.
QString ReportJson(const TSporeReport &r);

} // namespace sporalyx
