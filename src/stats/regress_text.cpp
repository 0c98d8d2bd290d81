// The text form of a data series: splitting and reading its comma-separated lines, writing them back
// in x order, the series file, and the undo journal of the text.
#include "settings/float_text.h"
#include "settings/safe_write.h"
#include "settings/shell_helpers.h"
#include "settings/text_encoding.h"
#include "stats/regress.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sporalyx
{

namespace
{

// Marks a coordinate pair that could not be read; being a NaN, it has to be tested with
// std::isnan, as it compares unequal even to itself.
constexpr long double cNaN = std::numeric_limits<long double>::quiet_NaN();

// Ascending x, then y; NaN after every number so that the order stays strict.
bool PointBefore(const TGPoint &a, const TGPoint &b)
{
    // Two NaN are equivalent here, neither being less than the other; a plain < would make a NaN
    // equivalent to every number and break the ordering that std::sort needs.
    auto less = [](long double u, long double v) {
        if (std::isnan(u))
            return false;
        if (std::isnan(v))
            return true;
        return u < v;
    };
    if (less(a.xv, b.xv))
        return true;
    if (less(b.xv, a.xv))
        return false;
    return less(a.yv, b.yv);
}

QString Quoted(const QString &s)
{
    QString t = s;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// Restores the old value rather than writing false, so nested guards on one flag do not end the
// outer one early; the destructor also runs when an exception leaves the scope.
class TFlagGuard
{
public:
    explicit TFlagGuard(bool &flag)
        : FFlag(flag)
        , FOld(flag)
    {
        FFlag = true;
    }
    ~TFlagGuard() { FFlag = FOld; }
    TFlagGuard(const TFlagGuard &) = delete;
    TFlagGuard &operator=(const TFlagGuard &) = delete;

private:
    bool &FFlag;
    bool FOld;
};

} // namespace

// Cuts one line into fields and picks those at FXField and FYField; an index outside the line
// leaves that text empty. As a side effect FYValueCount is set from this line, except for a blank
// line, which returns before that.
TDoubleString TRegress::BreakRecord(const QString &Rec)
{
    TDoubleString result;
    const QString line = TrimBlanks(Rec);
    if (line.isEmpty())
        return result;
    QStringList fields;
    const qsizetype n = line.size();
    qsizetype pos = 0;
    for (;;) {
        QString text;
        if (pos < n && line[pos] == QLatin1Char('"')) {
            const qsizetype start = pos + 1;
            qsizetype i = start;
            bool inside = true;
            qsizetype lastQuote = -1;
            // A doubled quote flips the state twice, so a comma after it is judged as before; only
            // a comma outside quotes ends the field. Thus "a,b",2 gives a,b and 2.
            while (i < n && !(line[i] == QLatin1Char(',') && !inside)) {
                if (line[i] == QLatin1Char('"')) {
                    inside = !inside;
                    lastQuote = i;
                }
                ++i;
            }
            // Text between the last quote and the comma is dropped; with no further quote the
            // field runs to the stop position.
            const qsizetype end = lastQuote >= start ? lastQuote : i;
            qsizetype from = start;
            while (from < end && line[from].unicode() >= 1 && line[from].unicode() <= 32)
                ++from;
            text = line.mid(from, end - from);
            pos = i;
        } else {
            qsizetype i = line.indexOf(QLatin1Char(','), pos);
            if (i < 0)
                i = n;
            text = line.mid(pos, i - pos);
            pos = i;
        }
        text.replace(QStringLiteral("\"\""), QStringLiteral("\""));
        fields << text;
        if (pos >= n)
            break;
        ++pos; // the comma
        while (pos < n && line[pos].unicode() >= 1 && line[pos].unicode() <= 32)
            ++pos;
        // A comma at the end still opens a last, empty field: 1, gives two fields.
        if (pos >= n) {
            fields << QString();
            break;
        }
    }
    FYValueCount = std::max<int>(int(fields.size()) - 1, 0);
    if (FXField >= 0 && FXField < fields.size())
        result.SX = fields[FXField];
    if (FYField >= 0 && FYField < fields.size())
        result.SY = fields[FYField];
    return result;
}

void TRegress::SetValues(const QStringList &Lines)
{
    FValues = Lines;
    // While ReadValues runs, FReading is set and a new text is only stored, so reading cannot
    // start itself again.
    if (!FReading)
        ReadValues();
}

void TRegress::SetValuesQuietly(const QStringList &Lines)
{
    FValues = Lines;
}

void TRegress::ReadValues()
{
    TFlagGuard guard(FReading);
    const QStringList lines = FValues;
    Clear();
    FXLabel = QStringLiteral("X");
    FYLabel = QStringLiteral("f(X)");
    const QChar separator = DecimalSeparator();
    auto parse = [&](const TDoubleString &s, long double &x, long double &y) {
        // One unreadable coordinate spoils the pair, so testing x alone is enough below.
        if (!TextToFloat(s.SX, x, separator) || !TextToFloat(s.SY, y, separator))
            x = y = cNaN;
    };
    qsizetype start = 0;
    if (!lines.isEmpty()) {
        const TDoubleString first = BreakRecord(lines[0]);
        long double x = 0, y = 0;
        parse(first, x, y);
        // A first line that is not a pair of numbers is taken as the heading; its empty fields
        // keep the default labels.
        if (std::isnan(x)) {
            if (!first.SX.isEmpty())
                FXLabel = first.SX;
            if (!first.SY.isEmpty())
                FYLabel = first.SY;
            start = 1;
        }
    }
    for (qsizetype i = start; i < lines.size(); ++i) {
        long double x = 0, y = 0;
        parse(BreakRecord(lines[i]), x, y);
        if (!std::isnan(x))
            Add(x, y);
    }
    SortOnX();
}

void TRegress::WriteValues(const std::vector<TGPoint> &points)
{
    const QChar separator = DecimalSeparator();
    QStringList lines;
    lines.reserve(qsizetype(points.size()) + 1);
    lines << Quoted(FXLabel) + QLatin1Char(',') + Quoted(FYLabel);
    for (const TGPoint &p : points)
        lines << Quoted(FloatToText(p.xv, 18, separator)) + QLatin1Char(',')
                + Quoted(FloatToText(p.yv, 18, separator));
    SetValuesQuietly(lines);
}

// Rebuilds points and text from a sorted copy, since Clear() comes before the points are added
// again. ReadValues uses it as its last step. FYValueCount is carried across the clearing.
void TRegress::SortOnX()
{
    std::vector<TGPoint> pts = FPoints.Points();
    std::sort(pts.begin(), pts.end(), PointBefore);
    const int yValueCount = FYValueCount;
    Clear();
    FYValueCount = yValueCount;
    WriteValues(pts);
    for (const TGPoint &p : pts)
        Add(p.xv, p.yv);
    NeedRegreCalc = true;
    GetMinMax();
}

// Rewrites the text from the current points on each call; the reference is to FValues, so a later
// change of the text shows through it.
const QStringList &TRegress::GetValues()
{
    WriteValues(FPoints.Points());
    return FValues;
}

void TRegress::LoadFromFile(const QString &FN)
{
    // Emptying first means that a missing or unreadable file leaves an empty series without a
    // title.
    FTitle.clear();
    SetValues(QStringList());
    QFile file(FN);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    TTextEncoding encoding = TTextEncoding::Utf8;
    SetValues(DecodeLines(file.readAll(), encoding));
    FTitle = FN;
}

void TRegress::SaveToFile(const QString &FN)
{
    const QStringList &lines = GetValues();
    QString text;
    for (const QString &l : lines)
        text += l + QStringLiteral("\r\n");
    WriteFileSafelyOrThrow(FN, EncodeText(text, TTextEncoding::Utf8));
}

// ---------------------------------------------------------------------------------------------------------
// Undo journal

void TRegress::ValuesChanged()
{
    // The journal holds states after a change, with FUndoLevel the index of the current one. When
    // it is full, entries move down one place and the oldest is lost.
    const QStringList text = GetValues();
    int level = FUndoLevel + 1;
    if (level >= UndoLevels) {
        for (int i = 1; i < UndoLevels; ++i) {
            FUndoBuffer[std::size_t(i - 1)] = FUndoBuffer[std::size_t(i)];
            FTitles[std::size_t(i - 1)] = FTitles[std::size_t(i)];
        }
        level = UndoLevels - 1;
    }
    FUndoBuffer[std::size_t(level)] = text;
    FTitles[std::size_t(level)] = FTitle;
    FUndoLevel = level;
    // Entries above the new one can no longer be redone: after undoing from 4 to 2, a change is
    // stored at 3 and 4 is out of reach.
    FMaxUndoLevel = level;
}

void TRegress::Undo()
{
    if (FUndoLevel < 0)
        return;
    // Stepping below entry 0 gives level -1, which stands for an empty series without a title.
    --FUndoLevel;
    if (FUndoLevel >= 0) {
        SetValues(FUndoBuffer[std::size_t(FUndoLevel)]);
        FTitle = FTitles[std::size_t(FUndoLevel)];
    } else {
        SetValues(QStringList());
        FTitle.clear();
    }
}

void TRegress::Redo()
{
    if (FUndoLevel >= FMaxUndoLevel)
        return;
    ++FUndoLevel;
    SetValues(FUndoBuffer[std::size_t(FUndoLevel)]);
    FTitle = FTitles[std::size_t(FUndoLevel)];
}

void TRegress::ClearUndoBuffer()
{
    for (QStringList &l : FUndoBuffer)
        l.clear();
    for (QString &t : FTitles)
        t.clear();
    FUndoLevel = FMaxUndoLevel = -1;
}

} // namespace sporalyx
