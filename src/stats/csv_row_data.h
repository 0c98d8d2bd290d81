// One record (or the header) of a record store: a growable row of text cells with codes, and its
// comma-separated line form.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace sporalyx
{

struct TCSVRowItem {
    QString FString;
    qintptr FObject = 0; // a tag; the store keeps sort types here, nothing is owned
    int FCode = 0;
};

class TCSVRowData
{
public:
    TCSVRowData() = default;
    explicit TCSVRowData(const QStringList &texts);

    int Add(const QString &S);
    int AddCode(const QString &S, int Code);
    int AddItem(const QString &S, qintptr AObject, int Code);

    // Reading or writing at or beyond Count first appends empty cells up to that index; a negative
    // index reads empty and writes nothing.
    QString Get(int Idx);
    void Put(int Idx, const QString &S);
    int GetCode(int Idx);
    void PutCode(int Idx, int Code);
    qintptr GetObject(int Idx);
    void PutObject(int Idx, qintptr AObject);
    // Reads without padding: empty text (code 0) beyond the end.
    QString Text(int Idx) const;
    int Code(int Idx) const;
    qintptr Object(int Idx) const;

    void Delete(int Idx);
    void Insert(int Idx, const QString &S);
    void Clear();
    // Keeps the first Count cells or pads with empty cells.
    void SetCount(int Count);
    // Takes the texts of a string list.
    void Assign(const QStringList &Src);
    // Takes the texts, objects and codes of another row.
    void Assign(const TCSVRowData &Src);
    // Linear, case-insensitive search of the texts; -1 when absent.
    int IndexOf(const QString &S) const;
    int Count() const { return int(FItems.size()); }
    QStringList ToStringList() const;

    // The comma-separated line: cells holding '"' or ',' are quoted with inner quotes doubled; no line end.
    QString CSV() const;
    // Replaces the cells by the decoded line (see EncodeCSV/DecodeCSV).
    void SetCSV(const QString &Line);

private:
    TCSVRowItem &Item(int Idx);
    std::vector<TCSVRowItem> FItems;
};

// Replaces every occurrence of Pattern (compared without regard to case) from left to right, continuing
// after each replacement.
QString ReplacePattern(const QString &Text, const QString &Pattern, const QString &Replacement);

} // namespace sporalyx
