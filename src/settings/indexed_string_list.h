// An ordered string list with a hash index beside it, so that finding a string by its exact text
// costs one hash and a binary search within one slot instead of a scan of the list.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QIODevice;

namespace sporalyx
{

// Raised for index, sorted-list and duplicate errors; what() holds the message as UTF-8.
class EStringListError : public std::runtime_error
{
public:
    explicit EStringListError(const QString &message);
    QString Message() const { return QString::fromUtf8(what()); }
};

// Base of the objects a list can carry and, with OwnsObjects, free.
class TObjectBase
{
public:
    virtual ~TObjectBase() = default;
};

enum class TDuplicates : int { Ignore = 0, Accept = 1, Error = 2 };

class TIndexedStringList;
using TStringSortFunction = std::function<int(const QString &, const QString &)>;
using TStringIndexFunction = std::function<std::uint32_t(const QString &)>;
using TNotifyEvent = std::function<void(TIndexedStringList &)>;

// Hash of the UTF-16 code units: every unit of strings under 20 units, every (length div 20 + 1)-th
// unit of longer ones, each step rotating the hash left by 5 bits and XOR-ing the unit in.
std::uint32_t DefaultIndexFunction(const QString &s);

struct TIndexedStringItem {
    QString FString;
    TObjectBase *FObject = nullptr;
    std::int32_t FUserCode = 0;
    std::int32_t FPreSortIndex = 0;
    // IndexFunction(FString), kept with the text so that re-indexing does not hash again.
    std::uint32_t FHash = 0;
};

class TIndexedStringList
{
public:
    TIndexedStringList();
    explicit TIndexedStringList(bool OwnsObjects);
    virtual ~TIndexedStringList();
    TIndexedStringList(const TIndexedStringList &) = delete;
    TIndexedStringList &operator=(const TIndexedStringList &) = delete;

    // Appending. Add and AddObject obey Duplicates; AddEmpty never looks for duplicates.
    int Add(const QString &S);
    int AddObject(const QString &S, TObjectBase *AObject);
    int AddEmpty();
    // Inserting where the sort order stays intact (sorts first when NeedsSort).
    int AddSorted(const QString &S);
    int AddObjectSorted(const QString &S, TObjectBase *AObject);
    // Binary search over the sorted list: true when S is present; Index receives the insertion point.
    bool FindSortedPosition(const QString &S, int &Index);

    void Insert(int Index, const QString &S);
    void InsertObject(int Index, const QString &S, TObjectBase *AObject);
    // The raw insertion behind Insert: no bounds check.
    void InsertItem(int Index, const QString &S, TObjectBase *AObject);

    void Delete(int Index);
    virtual void Clear();
    void Exchange(int Index1, int Index2);
    // The swap itself: no checks, no events, no index repair.
    void ExchangeItems(int Index1, int Index2);

    QString Get(int Index) const;
    void Put(int Index, const QString &S);
    QString operator[](int Index) const { return Get(Index); }
    TObjectBase *GetObject(int Index) const;
    void PutObject(int Index, TObjectBase *AObject);
    std::int32_t GetUserCode(int Index) const;
    void PutUserCode(int Index, std::int32_t Value);
    std::int32_t GetPreSortIndex(int Index) const;

    int Count() const { return int(FItems.size()); }
    int Capacity() const { return int(FItems.capacity()); }
    void SetCapacity(int NewCapacity);

    // Exact, case-sensitive lookup whatever CaseSensitive says; -1 when absent.
    int IndexOf(const QString &S);
    virtual bool Find(const QString &S, int &Index);

    virtual void Sort();
    // Applies SL's last sort (its pre-sort indices) to this list when both have the same count.
    void SortBy(const TIndexedStringList &SL);
    void ReIndex();

    // Replaces the content with the lines of a text stream, decoded like the settings file.
    void LoadFromStream(QIODevice &Stream);
    void LoadFromBytes(const QByteArray &Bytes);

    // Begin/end of a batch: the outermost pair calls Changing and Changed.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    // Convenience conversions; they go through Clear and Add like any caller would.
    QStringList ToStringList() const;
    void SetStrings(const QStringList &Strings);
    // The lines joined, each followed by CR LF.
    QString Text() const;

    bool Sorted() const { return FSorted; }
    void SetSorted(bool Value);
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value);
    const TStringSortFunction &SortFunction() const { return FSortFunction; }
    void SetSortFunction(TStringSortFunction Value);
    const TStringIndexFunction &IndexFunction() const { return FIndexFunction; }
    void SetIndexFunction(TStringIndexFunction Value);
    int IndexArraySize() const { return FIndexArraySize; }
    void SetIndexArraySize(int Value);
    std::uint32_t IndexMask() const { return FIndexMask; }
    bool OwnsObjects() const { return FOwnsObjects; }

    // Plain settings.
    TDuplicates Duplicates = TDuplicates::Accept;
    int SortDirection = 1;
    bool SuppressErrors = false;
    bool NeedsReIndex = true;
    bool NeedsSort = true;
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    virtual void Changed();
    virtual void Changing();

private:
    // One hash slot: item positions ordered by string length, then UTF-16 code units, then position.
    using TSlot = std::vector<int>;

    std::uint32_t SlotOf(const QString &S) const;
    void SlotAdd(int StringIdx);
    void SlotRemove(int StringIdx);
    int SlotFind(const QString &S) const;
    void ClearSlots();
    void RebuildSlots(int Size);
    void EnsureIndex();
    bool TakeRepair();
    void ShiftSlotPositions(int From, int Delta);
    void CheckIndex(int Index) const;
    int Compare(const QString &A, const QString &B) const;
    int CompareItems(int A, int B) const;
    void QuickSort(int L, int R);
    void ReleaseObject(TObjectBase *Object);

    std::vector<TIndexedStringItem> FItems;
    std::vector<TSlot> FSlots;
    // Slots that may hold positions, so that clearing the index does not visit every slot.
    std::vector<std::uint32_t> FUsedSlots;
    std::vector<std::uint8_t> FSlotUsed;
    // True while the slots match the items exactly, even when NeedsReIndex says a rebuild is due:
    // inserts and deletes keep the slots right as long as the repair budget lasts, and the next
    // lookup then only clears the flag.
    bool FIndexExact = true;
    int FRepairsSinceLookup = 0;
    int FIndexArraySize = 65535;
    std::uint32_t FIndexMask = 65535;
    bool FSorted = false;
    bool FCaseSensitive = false;
    bool FOwnsObjects = false;
    int FUpdateCount = 0;
    TStringSortFunction FSortFunction;
    TStringIndexFunction FIndexFunction;
    struct TCollators;
    mutable std::unique_ptr<TCollators> FCollators;
};

} // namespace sporalyx
