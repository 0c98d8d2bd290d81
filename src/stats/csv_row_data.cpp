/*
 * Keeps a row of cells in a vector and turns it into a comma-separated line and back. The Get and
 * Put families reach a cell through Item, which pads the row, while Text, Code and Object check
 * the range and leave the row alone. CSV and SetCSV carry the texts but no codes or objects, so a
 * row read back from its line has zeros there. Both use ReplacePattern, one to double quotes and
 * the other to halve them.
 */
#include "stats/csv_row_data.h"

#include "settings/shell_helpers.h"

#include <algorithm>

namespace sporalyx
{

QString ReplacePattern(const QString &Text, const QString &Pattern, const QString &Replacement)
{
    // An empty pattern would match without moving the search position, so the loop below would
    // never end.
    if (Pattern.isEmpty() || Pattern == Replacement || Text.size() < Pattern.size())
        return Text;
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype hit = Text.indexOf(Pattern, from, Qt::CaseInsensitive);
        if (hit < 0)
            break;
        out += QStringView(Text).mid(from, hit - from);
        out += Replacement;
        // The search goes on in Text, not in the output, so turning one quote into two never meets
        // its own result.
        from = hit + Pattern.size();
    }
    out += QStringView(Text).mid(from);
    return out;
}

TCSVRowData::TCSVRowData(const QStringList &texts)
{
    Assign(texts);
}

int TCSVRowData::Add(const QString &S)
{
    return AddItem(S, 0, 0);
}

int TCSVRowData::AddCode(const QString &S, int Code)
{
    return AddItem(S, 0, Code);
}

int TCSVRowData::AddItem(const QString &S, qintptr AObject, int Code)
{
    FItems.push_back(TCSVRowItem { S, AObject, Code });
    return int(FItems.size()) - 1;
}

TCSVRowItem &TCSVRowData::Item(int Idx)
{
    // Idx must not be negative, which the callers check first. Growing may move the cells, so a
    // reference from an earlier call must not be kept.
    if (Idx >= int(FItems.size()))
        FItems.resize(std::size_t(Idx) + 1);
    return FItems[std::size_t(Idx)];
}

// Even a read can lengthen the row and so change its line: on the cells a and b, Get(4) leaves
// five cells and CSV then gives a,b,,, for them.
QString TCSVRowData::Get(int Idx)
{
    return Idx < 0 ? QString() : Item(Idx).FString;
}

void TCSVRowData::Put(int Idx, const QString &S)
{
    if (Idx >= 0)
        Item(Idx).FString = S;
}

int TCSVRowData::GetCode(int Idx)
{
    return Idx < 0 ? 0 : Item(Idx).FCode;
}

void TCSVRowData::PutCode(int Idx, int Code)
{
    if (Idx >= 0)
        Item(Idx).FCode = Code;
}

qintptr TCSVRowData::GetObject(int Idx)
{
    return Idx < 0 ? 0 : Item(Idx).FObject;
}

void TCSVRowData::PutObject(int Idx, qintptr AObject)
{
    if (Idx >= 0)
        Item(Idx).FObject = AObject;
}

QString TCSVRowData::Text(int Idx) const
{
    return Idx >= 0 && Idx < int(FItems.size()) ? FItems[std::size_t(Idx)].FString : QString();
}

int TCSVRowData::Code(int Idx) const
{
    return Idx >= 0 && Idx < int(FItems.size()) ? FItems[std::size_t(Idx)].FCode : 0;
}

qintptr TCSVRowData::Object(int Idx) const
{
    return Idx >= 0 && Idx < int(FItems.size()) ? FItems[std::size_t(Idx)].FObject : 0;
}

void TCSVRowData::Delete(int Idx)
{
    if (Idx >= 0 && Idx < int(FItems.size()))
        FItems.erase(FItems.begin() + Idx);
}

void TCSVRowData::Insert(int Idx, const QString &S)
{
    // A position out of range goes to the nearest end, without the padding that Put does.
    Idx = std::clamp(Idx, 0, int(FItems.size()));
    FItems.insert(FItems.begin() + Idx, TCSVRowItem { S, 0, 0 });
}

void TCSVRowData::Clear()
{
    // Swapping with an empty vector also gives the memory back, which clear() would not.
    std::vector<TCSVRowItem>().swap(FItems);
}

void TCSVRowData::SetCount(int Count)
{
    FItems.resize(std::size_t(std::max(Count, 0)));
}

void TCSVRowData::Assign(const QStringList &Src)
{
    FItems.clear();
    FItems.reserve(std::size_t(Src.size()));
    for (const QString &s : Src)
        FItems.push_back(TCSVRowItem { s, 0, 0 });
}

void TCSVRowData::Assign(const TCSVRowData &Src)
{
    if (&Src != this)
        FItems = Src.FItems;
}

int TCSVRowData::IndexOf(const QString &S) const
{
    for (int i = 0; i < int(FItems.size()); ++i)
        if (FItems[std::size_t(i)].FString.compare(S, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList TCSVRowData::ToStringList() const
{
    QStringList list;
    list.reserve(qsizetype(FItems.size()));
    for (const TCSVRowItem &item : FItems)
        list << item.FString;
    return list;
}

QString TCSVRowData::CSV() const
{
    QString line;
    const int n = int(FItems.size());
    for (int i = 0; i < n; ++i) {
        QString cell = FItems[std::size_t(i)].FString;
        bool quote = false;
        if (!cell.isEmpty()) {
            if (cell.contains(QLatin1Char('"')))
                cell = ReplacePattern(cell, QStringLiteral("\""), QStringLiteral("\"\""));
            // Doubling keeps every quote in place, so this test still finds them afterwards.
            quote = cell.contains(QLatin1Char('"')) || cell.contains(QLatin1Char(','));
        }
        if (quote) {
            line += QLatin1Char('"');
            line += cell;
            line += QLatin1Char('"');
        } else {
            line += cell;
        }
        // An empty last cell leaves the line ending in a comma, from which SetCSV restores that
        // cell.
        if (i != n - 1)
            line += QLatin1Char(',');
    }
    return line;
}

void TCSVRowData::SetCSV(const QString &Line)
{
    Clear();
    const qsizetype n = Line.size();
    qsizetype pos = 0;
    while (pos < n) {
        QString cell;
        qsizetype stop;
        // A quote counts as an opening one only as the first character of the cell; after a
        // leading blank the cell is read as plain text up to the next comma.
        if (Line[pos] == QLatin1Char('"')) {
            const qsizetype start = pos + 1;
            qsizetype i = start;
            bool inside = true;
            int quotes = 0;
            // A comma ends the cell only outside quotes. A doubled quote flips the state twice, so
            // "a""b,c",d stops at the comma before d and gives a"b,c.
            while (i < n && !(Line[i] == QLatin1Char(',') && !inside)) {
                if (Line[i] == QLatin1Char('"')) {
                    ++quotes;
                    inside = !inside;
                }
                ++i;
            }
            // A lone quote at the end of the line puts stop at start, a length of -1, which is why
            // the length is held at 0 or more.
            stop = i;
            // The character before the stop is the closing quote; it is dropped even when missing.
            cell = Line.mid(start, std::max<qsizetype>(stop - start - 1, 0));
            // The count leaves out the opening quote, so a plain quoted cell has just its closing
            // one and needs no replacing.
            if (quotes > 1)
                cell = ReplacePattern(cell, QStringLiteral("\"\""), QStringLiteral("\""));
        } else {
            stop = Line.indexOf(QLatin1Char(','), pos);
            if (stop < 0)
                stop = n;
            cell = Line.mid(pos, stop - pos);
        }
        FItems.push_back(TCSVRowItem { TrimBlanks(cell), 0, 0 });
        pos = stop;
        // With the comma at the very end the loop would stop here, so the empty cell after it is
        // added now: a, gives two cells.
        if (pos < n && Line[pos] == QLatin1Char(',')) {
            ++pos;
            if (pos >= n)
                FItems.push_back(TCSVRowItem {});
        }
    }
}

} // namespace sporalyx
