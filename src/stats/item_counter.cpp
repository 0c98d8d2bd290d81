/*
 * Keeps one entry for each distinct text, sorted without regard to case, and counts how often it
 * was added. Add and StringCount find the entry by bisection in LowerBound, so the list must stay
 * in the order of that comparison. The positions that the extreme searches return fit
 * GetStringCount until a new text is inserted.
 */
#include "stats/item_counter.h"

#include <algorithm>

namespace sporalyx
{

std::vector<TItemCounter::TItem>::const_iterator TItemCounter::LowerBound(const QString &S) const
{
    return std::lower_bound(FItems.begin(), FItems.end(), S, [](const TItem &item, const QString &key) {
        return item.Text.compare(key, Qt::CaseInsensitive) < 0;
    });
}

void TItemCounter::Add(const QString &Txt)
{
    const auto it = LowerBound(Txt);
    // LowerBound may return the end or the next larger text, so equality has to be checked.
    if (it != FItems.end() && it->Text.compare(Txt, Qt::CaseInsensitive) == 0) {
        ++FItems[std::size_t(it - FItems.begin())].Count;
        return;
    }
    // The first spelling stays: Ab and then AB give one entry Ab with count 2.
    FItems.insert(FItems.begin() + (it - FItems.begin()), TItem { Txt, 1 });
}

int TItemCounter::StringCount(const QString &S) const
{
    const auto it = LowerBound(S);
    return it != FItems.end() && it->Text.compare(S, Qt::CaseInsensitive) == 0 ? it->Count : 0;
}

void TItemCounter::GetStringCount(int I, QString &S, int &Count) const
{
    if (I < 0 || I >= int(FItems.size())) {
        S.clear();
        Count = 0;
        return;
    }
    S = FItems[std::size_t(I)].Text;
    Count = FItems[std::size_t(I)].Count;
}

// Ties go to the later entry here and to the earlier one in IndexOfMin: counts 2, 5, 5, 2 give 2
// and 0.
int TItemCounter::IndexOfMax() const
{
    int index = -1;
    for (int i = 0; i < int(FItems.size()); ++i)
        if (index < 0 || FItems[std::size_t(i)].Count >= FItems[std::size_t(index)].Count)
            index = i;
    return index;
}

int TItemCounter::IndexOfMin() const
{
    int index = -1;
    for (int i = 0; i < int(FItems.size()); ++i)
        if (index < 0 || FItems[std::size_t(i)].Count < FItems[std::size_t(index)].Count)
            index = i;
    return index;
}

int TItemCounter::Max() const
{
    const int i = IndexOfMax();
    return i < 0 ? 0 : FItems[std::size_t(i)].Count;
}

int TItemCounter::Min() const
{
    const int i = IndexOfMin();
    return i < 0 ? 0 : FItems[std::size_t(i)].Count;
}

} // namespace sporalyx
