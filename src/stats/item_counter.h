// Counts repeated strings, without regard to letter case, in a sorted list.
#pragma once

#include <QString>

#include <vector>

namespace sporalyx
{

class TItemCounter
{
public:
    // Adds the text with count 1, or counts it once more.
    void Add(const QString &Txt);
    // The count of the text, 0 when absent.
    int StringCount(const QString &S) const;
    // The I-th string (in sorted order) and its count; empty and 0 beyond the end.
    void GetStringCount(int I, QString &S, int &Count) const;
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }

    // With no strings all four are 0 / -1. Max: the largest count, IndexOfMax the last index holding it;
    // Min: the smallest count, IndexOfMin the first index holding it.
    int Min() const;
    int Max() const;
    int IndexOfMin() const;
    int IndexOfMax() const;

private:
    struct TItem {
        QString Text;
        int Count = 0;
    };
    std::vector<TItem>::const_iterator LowerBound(const QString &S) const;
    std::vector<TItem> FItems;
};

} // namespace sporalyx
