// The field-name map of a record store: keys (optionally "key=value" texts) with codes, hashed for
// constant-time, case-sensitive lookup.
#pragma once

#include <QHash>
#include <QString>

#include <vector>

namespace sporalyx
{

struct TValueStringItem {
    QString FString; // the key
    qintptr FObject = 0;
    int FCode = 0;
    QString FValue;
};

class TValueStringList
{
public:
    // With a separator, "key<sep>value" texts are split at the first separator; with an empty one (as the
    // record store sets) the whole text is the key. Without duplicates an existing key takes the new value
    // and code. Returns the item's number.
    int AddCode(const QString &S, int Code);
    // The code of the key, -1 when absent.
    int GetCodeOf(const QString &Key) const;
    // The key of item Idx, empty for an index out of range.
    QString GetKey(int Idx) const;
    QString GetValue(int Idx) const;
    // The item number of the key, -1 when absent.
    int IndexOf(const QString &S) const;
    int Count() const { return int(FItems.size()); }
    void Clear();
    void ReIndex();

    QString Separator() const { return FSeparator; }
    void SetSeparator(const QString &Value) { FSeparator = Value; }
    bool Duplicates() const { return FDuplicates; }
    void SetDuplicates(bool Value) { FDuplicates = Value; }
    // Kept for callers that size the index; the hash sizes itself, so it only reports the mask.
    int IndexArraySize() const { return FIndexArraySize; }
    void SetIndexArraySize(int Value);
    int IndexMask() const { return FIndexMask; }

private:
    std::vector<TValueStringItem> FItems;
    QHash<QString, int> FIndex; // key -> first item with that key
    QString FSeparator = QStringLiteral("=");
    bool FDuplicates = false;
    int FIndexArraySize = 4095;
    int FIndexMask = 4095;
};

} // namespace sporalyx
