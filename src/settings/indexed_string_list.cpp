/*
 * Keeps strings, each with an optional object and a user code, and finds a string's position
 * through a hash index beside the item vector. An item's cached hash picks a slot; a slot holds
 * item positions ordered by text, so a lookup is one hash and a binary search. FIndexExact says
 * whether the slots match the items now: changes that move positions either repair the slots or
 * let them go stale, and EnsureIndex rebuilds stale ones before the next use. Ordering is
 * separate: Sort and the sorted adds go through Compare, while the index compares exact code
 * units.
 */
#include "settings/indexed_string_list.h"

#include "settings/text_encoding.h"

#include <QCollator>
#include <QIODevice>
#include <QLocale>

#include <algorithm>
#include <bit>
#include <utility>

namespace sporalyx
{

namespace
{

// Beyond this the slot table alone would take gigabytes; the index needs no more than the list has.
constexpr int kMaxIndexArraySize = (1 << 24) - 1;

// Inserts and deletes repair the index in place (one pass over the slot entries) this many times
// between lookups; a longer run of them is left to one rebuild at the next lookup.
constexpr int kMaxRepairsBeforeRebuild = 8;

const QString kDuplicateError = QStringLiteral("String list does not allow duplicates");
const QString kSortedError = QStringLiteral("Operation not allowed on sorted list");

[[noreturn]] void RaiseIndexError(int index)
{
    throw EStringListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

// The slot order of two texts: length first, then UTF-16 code units as unsigned numbers.
int CompareSlotText(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    const char16_t *pa = reinterpret_cast<const char16_t *>(a.constData());
    const char16_t *pb = reinterpret_cast<const char16_t *>(b.constData());
    for (qsizetype i = 0; i < a.size(); ++i)
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    return 0;
}

} // namespace

EStringListError::EStringListError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

// Samples at most 19 evenly spaced code units, so long texts cost no more than short ones. 45
// units give step 3 and 15 samples at 0, 3 ... 42. Texts that differ only between the samples
// share a hash and are told apart by CompareSlotText.
std::uint32_t DefaultIndexFunction(const QString &s)
{
    const qsizetype length = s.size();
    const qsizetype step = length / 20 + 1;
    const qsizetype samples = length / step;
    const char16_t *units = reinterpret_cast<const char16_t *>(s.constData());
    std::uint32_t h = 0;
    for (qsizetype k = 0; k < samples; ++k)
        h = std::rotl(h, 5) ^ units[k * step];
    return h;
}

// Both collators are set up together when Compare first needs one, so a later change of case
// sensitivity only picks the other.
struct TIndexedStringList::TCollators {
    QCollator Sensitive;
    QCollator Insensitive;
    TCollators()
    {
        Sensitive.setCaseSensitivity(Qt::CaseSensitive);
        Insensitive.setCaseSensitivity(Qt::CaseInsensitive);
    }
};

TIndexedStringList::TIndexedStringList()
    : TIndexedStringList(false)
{
}

TIndexedStringList::TIndexedStringList(bool OwnsObjects)
    : FOwnsObjects(OwnsObjects)
    , FIndexFunction(DefaultIndexFunction)
{
    RebuildSlots(FIndexArraySize);
}

TIndexedStringList::~TIndexedStringList()
{
    OnChange = nullptr;
    OnChanging = nullptr;
    if (FOwnsObjects)
        for (auto &item : FItems)
            ReleaseObject(std::exchange(item.FObject, nullptr));
}

// Does nothing in a list that does not own its objects or for null, so callers need not test
// either.
void TIndexedStringList::ReleaseObject(TObjectBase *Object)
{
    if (FOwnsObjects && Object)
        std::unique_ptr<TObjectBase> release(Object);
}

// --- the hash index -------------------------------------------------------------------------

void TIndexedStringList::RebuildSlots(int Size)
{
    // Leaves every slot empty, so a filled list needs ReIndex afterwards. Size 1000 gives 1001
    // slots and mask 511, so only slots 0 to 511 are used; size 0 gives mask 0 and a single slot.
    FIndexArraySize = Size;
    FSlots.assign(std::size_t(Size) + 1, TSlot());
    FSlotUsed.assign(std::size_t(Size) + 1, 0);
    FUsedSlots.clear();
    // The largest 2^k - 1 not above the size; slots above it stay empty.
    FIndexMask = std::bit_floor(std::uint32_t(Size) + 1) - 1;
}

std::uint32_t TIndexedStringList::SlotOf(const QString &S) const
{
    return FIndexFunction(S) & FIndexMask;
}

// The item must already stand in FItems at StringIdx, and the slot's other positions must be
// current, since the search reads their texts through FItems. Each slot in use is listed once in
// FUsedSlots, which lets ClearSlots and ShiftSlotPositions skip the rest of the table.
void TIndexedStringList::SlotAdd(int StringIdx)
{
    const QString &s = FItems[std::size_t(StringIdx)].FString;
    const std::uint32_t slotNo = FItems[std::size_t(StringIdx)].FHash & FIndexMask;
    TSlot &slot = FSlots[slotNo];
    if (!FSlotUsed[slotNo]) {
        FSlotUsed[slotNo] = 1;
        FUsedSlots.push_back(slotNo);
    }
    // Insertion point in slot order, ties between equal texts broken by position.
    std::size_t lo = 0;
    std::size_t hi = slot.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int other = slot[mid];
        int c = CompareSlotText(FItems[std::size_t(other)].FString, s);
        if (c == 0)
            c = other < StringIdx ? -1 : (other > StringIdx ? 1 : 0);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    slot.insert(slot.begin() + std::ptrdiff_t(lo), StringIdx);
}

// Finds the slot by the cached hash, so call it before the item's hash or position changes. A slot
// emptied here stays in FUsedSlots until ClearSlots.
void TIndexedStringList::SlotRemove(int StringIdx)
{
    TSlot &slot = FSlots[FItems[std::size_t(StringIdx)].FHash & FIndexMask];
    const auto it = std::find(slot.begin(), slot.end(), StringIdx);
    if (it != slot.end())
        slot.erase(it);
}

// Needs a current index. Matches exact text, whatever the case setting used for sorting. Among
// duplicates it returns the one the bisection meets first, not necessarily the lowest position:
// equal texts at 2, 5 and 9, alone in a slot, give 5.
int TIndexedStringList::SlotFind(const QString &S) const
{
    const TSlot &slot = FSlots[SlotOf(S)];
    std::ptrdiff_t lo = 0;
    std::ptrdiff_t hi = std::ptrdiff_t(slot.size()) - 1;
    while (lo <= hi) {
        const std::ptrdiff_t mid = (lo + hi) / 2;
        const int position = slot[std::size_t(mid)];
        const int c = CompareSlotText(FItems[std::size_t(position)].FString, S);
        if (c == 0)
            return position;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

void TIndexedStringList::ClearSlots()
{
    for (const std::uint32_t slotNo : FUsedSlots) {
        FSlots[slotNo].clear();
        FSlotUsed[slotNo] = 0;
    }
    FUsedSlots.clear();
}

void TIndexedStringList::ReIndex()
{
    ClearSlots();
    for (int i = 0; i < Count(); ++i) {
        const std::uint32_t slotNo = FItems[std::size_t(i)].FHash & FIndexMask;
        if (!FSlotUsed[slotNo]) {
            FSlotUsed[slotNo] = 1;
            FUsedSlots.push_back(slotNo);
        }
        FSlots[slotNo].push_back(i);
    }
    // Then each slot into slot order: text, ties by position.
    const auto before = [this](int a, int b) {
        const int c = CompareSlotText(FItems[std::size_t(a)].FString, FItems[std::size_t(b)].FString);
        return c < 0 || (c == 0 && a < b);
    };
    for (const std::uint32_t slotNo : FUsedSlots) {
        TSlot &slot = FSlots[slotNo];
        if (slot.size() > 1)
            std::sort(slot.begin(), slot.end(), before);
    }
    FIndexExact = true;
    NeedsReIndex = false;
}

// Decides whether a change may mend the slots in place. After a lookup the first 8 inserts or
// deletes are repaired; the ninth marks the index stale, and later ones skip the slot work until
// it is rebuilt.
bool TIndexedStringList::TakeRepair()
{
    if (FIndexExact && FRepairsSinceLookup < kMaxRepairsBeforeRebuild) {
        ++FRepairsSinceLookup;
        return true;
    }
    FIndexExact = false;
    return false;
}

void TIndexedStringList::ShiftSlotPositions(int From, int Delta)
{
    // A uniform shift of the positions from From on keeps every slot in slot order.
    for (const std::uint32_t slotNo : FUsedSlots)
        for (int &position : FSlots[slotNo])
            if (position >= From)
                position += Delta;
}

// Call before reading or adding to the slots. It also restarts the repair allowance, and when
// every change was repaired it only clears NeedsReIndex.
void TIndexedStringList::EnsureIndex()
{
    FRepairsSinceLookup = 0;
    if (!NeedsReIndex)
        return;
    if (FIndexExact)
        NeedsReIndex = false;
    else
        ReIndex();
}

int TIndexedStringList::IndexOf(const QString &S)
{
    EnsureIndex();
    return SlotFind(S);
}

bool TIndexedStringList::Find(const QString &S, int &Index)
{
    Index = IndexOf(S);
    return Index >= 0;
}

// --- events ---------------------------------------------------------------------------------

void TIndexedStringList::Changed()
{
    // A copy, so that a handler may replace itself.
    if (OnChange) {
        const TNotifyEvent handler = OnChange;
        handler(*this);
    }
}

void TIndexedStringList::Changing()
{
    if (OnChanging) {
        const TNotifyEvent handler = OnChanging;
        handler(*this);
    }
}

void TIndexedStringList::BeginUpdate()
{
    if (FUpdateCount++ == 0)
        Changing();
}

void TIndexedStringList::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        Changed();
}

// --- adding and inserting -------------------------------------------------------------------

int TIndexedStringList::Add(const QString &S)
{
    return AddObject(S, nullptr);
}

// Appends at the end even when FSorted is set; NeedsSort makes the next sorted add sort first.
// EnsureIndex leads because both the duplicate test and SlotAdd read the slots. That test is
// case-sensitive under any case setting.
int TIndexedStringList::AddObject(const QString &S, TObjectBase *AObject)
{
    EnsureIndex();
    if (Duplicates != TDuplicates::Accept) {
        const int existing = SlotFind(S);
        if (existing >= 0) {
            // An owning list has taken the object over, so one that is not stored is freed.
            ReleaseObject(AObject);
            if (Duplicates == TDuplicates::Ignore)
                return existing;
            throw EStringListError(kDuplicateError);
        }
    }
    Changing();
    FItems.push_back(TIndexedStringItem { S, AObject, 0, 0, FIndexFunction(S) });
    const int position = Count() - 1;
    SlotAdd(position);
    NeedsSort = true;
    Changed();
    return position;
}

// Skips the duplicate test, so Put, PutObject and PutUserCode can pad the list with several empty
// items even when duplicates are refused.
int TIndexedStringList::AddEmpty()
{
    EnsureIndex();
    Changing();
    FItems.push_back(TIndexedStringItem { QString(), nullptr, 0, 0, FIndexFunction(QString()) });
    const int position = Count() - 1;
    SlotAdd(position);
    NeedsSort = true;
    Changed();
    return position;
}

int TIndexedStringList::AddSorted(const QString &S)
{
    return AddObjectSorted(S, nullptr);
}

// Duplicates are judged by Compare here, so "A" and "a" can count as equal when case is ignored,
// unlike in AddObject.
int TIndexedStringList::AddObjectSorted(const QString &S, TObjectBase *AObject)
{
    int index = 0;
    if (FindSortedPosition(S, index)) {
        if (Duplicates == TDuplicates::Ignore) {
            ReleaseObject(AObject);
            return index;
        }
        if (Duplicates == TDuplicates::Error) {
            ReleaseObject(AObject);
            throw EStringListError(kDuplicateError);
        }
    }
    InsertItem(index, S, AObject);
    // InsertItem sets NeedsSort, but the position came from the search, so the order still holds.
    // Without this reset each sorted add would sort the whole list again.
    NeedsSort = false;
    return index;
}

// Binary search in sort order. With duplicates accepted, a hit goes on to the left: b in a, b, b,
// b ends at 1, before the first b. Otherwise a hit leaves lo above hi, which ends the loop with
// Index on the equal item. Without a hit, Index is where S belongs.
bool TIndexedStringList::FindSortedPosition(const QString &S, int &Index)
{
    if (NeedsSort)
        Sort();
    bool found = false;
    int lo = 0;
    int hi = Count() - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int c = Compare(FItems[std::size_t(mid)].FString, S) * SortDirection;
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
            if (c == 0) {
                found = true;
                if (Duplicates != TDuplicates::Accept)
                    lo = mid;
            }
        }
    }
    Index = lo;
    return found;
}

void TIndexedStringList::Insert(int Index, const QString &S)
{
    InsertObject(Index, S, nullptr);
}

void TIndexedStringList::InsertObject(int Index, const QString &S, TObjectBase *AObject)
{
    InsertItem(Index, S, AObject);
}

void TIndexedStringList::InsertItem(int Index, const QString &S, TObjectBase *AObject)
{
    // Checked even here: a position outside the list would corrupt memory.
    if (Index < 0 || Index > Count()) {
        ReleaseObject(AObject);
        RaiseIndexError(Index);
    }
    Changing();
    FItems.insert(FItems.begin() + Index, TIndexedStringItem { S, AObject, 0, 0, FIndexFunction(S) });
    if (TakeRepair()) {
        // The shift comes first: it makes the old positions point at their own texts again, which
        // SlotAdd reads, and it must not move the new entry. Inserting at 1 turns entries 1 and 2
        // into 2 and 3, then adds 1.
        ShiftSlotPositions(Index, +1);
        SlotAdd(Index);
    }
    NeedsReIndex = true;
    NeedsSort = true;
    Changed();
}

// --- removing and moving --------------------------------------------------------------------

void TIndexedStringList::Delete(int Index)
{
    if (Index < 0 || Index >= Count())
        return;
    Changing();
    TObjectBase *object = FItems[std::size_t(Index)].FObject;
    const bool repair = TakeRepair();
    // Done before the erase; afterwards Index would name the following item.
    if (repair)
        SlotRemove(Index);
    FItems.erase(FItems.begin() + Index);
    if (repair)
        ShiftSlotPositions(Index + 1, -1);
    ReleaseObject(object);
    NeedsReIndex = true;
    Changed();
}

void TIndexedStringList::Clear()
{
    Changing();
    ClearSlots();
    // Swapped into a local vector, so the list is already empty while the objects are released.
    std::vector<TIndexedStringItem> items;
    items.swap(FItems);
    for (auto &item : items)
        ReleaseObject(item.FObject);
    FIndexExact = true; // empty list, empty slots
    NeedsReIndex = true;
    NeedsSort = true;
    Changed();
}

void TIndexedStringList::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    Changing();
    ExchangeItems(Index1, Index2);
    NeedsReIndex = true;
    NeedsSort = true;
    Changed();
}

// Swaps whole items, with object, user code and hash, and raises no event. The slots still hold
// the old positions, so the index goes stale unless both indexes are the same.
void TIndexedStringList::ExchangeItems(int Index1, int Index2)
{
    std::swap(FItems[std::size_t(Index1)], FItems[std::size_t(Index2)]);
    if (Index1 != Index2)
        FIndexExact = false;
}

void TIndexedStringList::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        RaiseIndexError(Index);
}

// Only reserves room: a value at or below the count is ignored, so the list is never cut.
void TIndexedStringList::SetCapacity(int NewCapacity)
{
    if (NewCapacity > Count())
        FItems.reserve(std::size_t(NewCapacity));
}

// --- item access ----------------------------------------------------------------------------

QString TIndexedStringList::Get(int Index) const
{
    if (Index < 0 || Index >= Count()) {
        if (SuppressErrors)
            return QString();
        RaiseIndexError(Index);
    }
    return FItems[std::size_t(Index)].FString;
}

// With SuppressErrors on, a sorted list may be written, and an index past the end lengthens the
// list: 2 items and index 4 add three empty ones. A negative index is then ignored.
void TIndexedStringList::Put(int Index, const QString &S)
{
    if (!SuppressErrors) {
        if (FSorted)
            throw EStringListError(kSortedError);
        CheckIndex(Index);
    }
    if (Index < 0)
        return;
    Changing();
    EnsureIndex();
    while (Index >= Count())
        AddEmpty();
    // Taken after the padding, because AddEmpty may reallocate FItems and leave an earlier
    // reference dangling.
    TIndexedStringItem &item = FItems[std::size_t(Index)];
    if (item.FString != S) {
        // The old hash leads to the old slot, so removal comes before the new text and hash.
        SlotRemove(Index);
        item.FString = S;
        item.FHash = FIndexFunction(S);
        SlotAdd(Index);
        NeedsSort = true;
    }
    Changed();
}

TObjectBase *TIndexedStringList::GetObject(int Index) const
{
    if (Index < 0 || Index >= Count()) {
        if (SuppressErrors)
            return nullptr;
        RaiseIndexError(Index);
    }
    return FItems[std::size_t(Index)].FObject;
}

// An owning list frees AObject when the index is refused, and frees the object it replaces unless
// that is AObject itself.
void TIndexedStringList::PutObject(int Index, TObjectBase *AObject)
{
    if (!SuppressErrors && (Index < 0 || Index >= Count())) {
        ReleaseObject(AObject);
        RaiseIndexError(Index);
    }
    if (Index < 0) {
        ReleaseObject(AObject);
        return;
    }
    Changing();
    EnsureIndex();
    while (Index >= Count())
        AddEmpty();
    TObjectBase *old = std::exchange(FItems[std::size_t(Index)].FObject, AObject);
    if (old != AObject)
        ReleaseObject(old);
    Changed();
}

std::int32_t TIndexedStringList::GetUserCode(int Index) const
{
    if (Index < 0 || Index >= Count()) {
        if (SuppressErrors)
            return 0;
        RaiseIndexError(Index);
    }
    return FItems[std::size_t(Index)].FUserCode;
}

void TIndexedStringList::PutUserCode(int Index, std::int32_t Value)
{
    if (!SuppressErrors)
        CheckIndex(Index);
    if (Index < 0)
        return;
    Changing();
    EnsureIndex();
    while (Index >= Count())
        AddEmpty();
    FItems[std::size_t(Index)].FUserCode = Value;
    Changed();
}

// Throws on a bad index even with SuppressErrors on. Items added since the last Sort hold 0.
std::int32_t TIndexedStringList::GetPreSortIndex(int Index) const
{
    CheckIndex(Index);
    return FItems[std::size_t(Index)].FPreSortIndex;
}

// --- sorting --------------------------------------------------------------------------------

int TIndexedStringList::Compare(const QString &A, const QString &B) const
{
    if (FSortFunction)
        return FSortFunction(A, B);
    if (!FCollators)
        FCollators = std::make_unique<TCollators>();
    return FCaseSensitive ? FCollators->Sensitive.compare(A, B) : FCollators->Insensitive.compare(A, B);
}

int TIndexedStringList::CompareItems(int A, int B) const
{
    // A negative SortDirection reverses the order; FindSortedPosition applies the same factor, so
    // the two agree.
    return Compare(FItems[std::size_t(A)].FString, FItems[std::size_t(B)].FString) * SortDirection;
}

// Recurses into the left part and loops on the right. It is not stable: equal texts may change
// places. Sorting c, a, b swaps c with the pivot a, so p goes from 1 to 0, and the next round puts
// b before c.
void TIndexedStringList::QuickSort(int L, int R)
{
    int i = 0;
    int j = 0;
    do {
        i = L;
        j = R;
        int p = (L + R) / 2;
        do {
            // The bounds only matter for a sort function that contradicts itself.
            while (i < R && CompareItems(i, p) < 0)
                ++i;
            while (j > L && CompareItems(j, p) > 0)
                --j;
            if (i <= j) {
                ExchangeItems(i, j);
                // The pivot is followed by position, so it moves with the swap.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        if (L < j)
            QuickSort(L, j);
        L = i;
    } while (i < R);
}

void TIndexedStringList::Sort()
{
    if (Count() > 1) {
        Changing();
        // Recorded before the items move, so each carries its old position along for SortBy.
        for (int i = 0; i < Count(); ++i)
            FItems[std::size_t(i)].FPreSortIndex = i;
        QuickSort(0, Count() - 1);
        // The swaps left the slots stale; they are rebuilt before Changed lets a handler look
        // anything up.
        ReIndex();
        Changed();
    }
    NeedsSort = false;
}

// Puts this list in the order that the last Sort gave SL. If c, a, b became a, b, c there, with
// old positions 1, 2, 0, then x, y, z here becomes y, z, x. Each string keeps its object, but user
// codes and old positions are reset to 0. A different count leaves the list as it is, and no
// events are raised.
void TIndexedStringList::SortBy(const TIndexedStringList &SL)
{
    const int n = Count();
    if (SL.Count() != n)
        return;
    // Only a true permutation is applied: anything else would duplicate or lose items (and, in an
    // owning list, free one object twice).
    std::vector<int> from(static_cast<std::size_t>(n));
    std::vector<std::uint8_t> taken(std::size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const int source = SL.FItems[std::size_t(i)].FPreSortIndex;
        if (source < 0 || source >= n || taken[std::size_t(source)])
            return;
        taken[std::size_t(source)] = 1;
        from[std::size_t(i)] = source;
    }
    std::vector<TIndexedStringItem> old = FItems;
    for (int i = 0; i < n; ++i) {
        TIndexedStringItem &item = FItems[std::size_t(i)];
        item.FString = old[std::size_t(from[std::size_t(i)])].FString;
        item.FObject = old[std::size_t(from[std::size_t(i)])].FObject;
        item.FHash = old[std::size_t(from[std::size_t(i)])].FHash;
        item.FUserCode = 0;
        item.FPreSortIndex = 0;
    }
    FIndexExact = false;
    NeedsReIndex = true;
    NeedsSort = true;
}

// --- settings -------------------------------------------------------------------------------

void TIndexedStringList::SetSorted(bool Value)
{
    if (Value == FSorted)
        return;
    if (Value)
        Sort();
    FSorted = Value;
}

void TIndexedStringList::SetCaseSensitive(bool Value)
{
    if (Value == FCaseSensitive)
        return;
    FCaseSensitive = Value;
    if (FSorted)
        Sort();
}

void TIndexedStringList::SetSortFunction(TStringSortFunction Value)
{
    FSortFunction = std::move(Value);
    if (FSorted)
        Sort();
}

void TIndexedStringList::SetIndexFunction(TStringIndexFunction Value)
{
    FIndexFunction = Value ? std::move(Value) : TStringIndexFunction(DefaultIndexFunction);
    // The cached hashes must be renewed before ReIndex files by them, since lookups already hash
    // with the new function.
    for (auto &item : FItems)
        item.FHash = FIndexFunction(item.FString);
    ReIndex();
}

void TIndexedStringList::SetIndexArraySize(int Value)
{
    Value = std::clamp(Value, 0, kMaxIndexArraySize);
    if (Value == FIndexArraySize)
        return;
    RebuildSlots(Value);
    ReIndex();
}

// --- text -----------------------------------------------------------------------------------

void TIndexedStringList::LoadFromStream(QIODevice &Stream)
{
    LoadFromBytes(Stream.readAll());
}

void TIndexedStringList::LoadFromBytes(const QByteArray &Bytes)
{
    TTextEncoding encoding = TTextEncoding::Utf8;
    const QStringList lines = DecodeLines(Bytes, encoding);
    // When duplicates are refused, Add throws on a repeated line. The lines before it stay in the
    // list, and EndUpdate runs on that path too, so the update count returns to its old value.
    BeginUpdate();
    try {
        Clear();
        SetCapacity(int(lines.size()));
        for (const QString &line : lines)
            Add(line);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    if (FSorted)
        Sort();
}

QStringList TIndexedStringList::ToStringList() const
{
    QStringList out;
    out.reserve(Count());
    for (const auto &item : FItems)
        out.append(item.FString);
    return out;
}

void TIndexedStringList::SetStrings(const QStringList &Strings)
{
    BeginUpdate();
    try {
        Clear();
        SetCapacity(int(Strings.size()));
        for (const QString &s : Strings)
            Add(s);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

QString TIndexedStringList::Text() const
{
    // The 2 counts the line break after each string, the last one included; an empty list gives an
    // empty text.
    qsizetype total = 0;
    for (const auto &item : FItems)
        total += item.FString.size() + 2;
    QString text;
    text.reserve(total);
    for (const auto &item : FItems) {
        text += item.FString;
        text += QLatin1String("\r\n");
    }
    return text;
}

} // namespace sporalyx
