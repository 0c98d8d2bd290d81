/*
 * Keeps numbered items in insertion order beside a hash from key to item number, so that AddCode
 * and the lookups need no search through the items. With duplicates allowed the hash holds the
 * first item of a key, and later ones are reached by number alone.
 */
#include "stats/value_string_list.h"

namespace sporalyx
{

int TValueStringList::AddCode(const QString &S, int Code)
{
    QString key = S;
    QString value;
    if (!FSeparator.isEmpty()) {
        const qsizetype at = S.indexOf(FSeparator);
        if (at >= 0) {
            key = S.left(at);
            value = S.mid(at + FSeparator.size());
        }
    }
    // An existing key keeps its item number, and the new value and code replace the old ones, so
    // numbers handed out earlier stay valid.
    if (!FDuplicates) {
        const auto it = FIndex.constFind(key);
        if (it != FIndex.constEnd()) {
            TValueStringItem &item = FItems[std::size_t(it.value())];
            item.FValue = value;
            item.FCode = Code;
            return it.value();
        }
    }
    const int number = int(FItems.size());
    FItems.push_back(TValueStringItem { key, 0, Code, value });
    if (!FIndex.contains(key))
        FIndex.insert(key, number);
    return number;
}

int TValueStringList::GetCodeOf(const QString &Key) const
{
    const int idx = IndexOf(Key);
    return idx < 0 ? -1 : FItems[std::size_t(idx)].FCode;
}

QString TValueStringList::GetKey(int Idx) const
{
    if (Idx < 0 || Idx >= int(FItems.size()))
        return QString();
    return FItems[std::size_t(Idx)].FString;
}

QString TValueStringList::GetValue(int Idx) const
{
    if (Idx < 0 || Idx >= int(FItems.size()))
        return QString();
    return FItems[std::size_t(Idx)].FValue;
}

int TValueStringList::IndexOf(const QString &S) const
{
    return FIndex.value(S, -1);
}

void TValueStringList::Clear()
{
    FItems.clear();
    FIndex.clear();
}

void TValueStringList::ReIndex()
{
    FIndex.clear();
    for (int i = 0; i < int(FItems.size()); ++i)
        if (!FIndex.contains(FItems[std::size_t(i)].FString))
            FIndex.insert(FItems[std::size_t(i)].FString, i);
}

void TValueStringList::SetIndexArraySize(int Value)
{
    FIndexArraySize = Value;
    int mask = 0;
    // Finds the largest 2^n - 1 not above Value: 5000 gives 4095, and a size of zero or below
    // gives 0.
    while (mask * 2 + 1 <= Value && mask < (1 << 30))
        mask = mask * 2 + 1;
    FIndexMask = mask;
}

} // namespace sporalyx
