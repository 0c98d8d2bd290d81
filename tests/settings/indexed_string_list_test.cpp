/*
 * Exercises a string list that keeps a hash index beside its items, so that a text can be found
 * without scanning. Inserting, deleting, exchanging and sorting move items, and the index has to
 * give the new positions afterwards; the random edit test compares it with a plain QStringList.
 * The other tests fix the error texts, the handling of duplicates, the sort order with its
 * permutation, the change events, the ownership of attached objects and the splitting of loaded
 * text into lines.
 */
#include "settings/indexed_string_list.h"

#include <QBuffer>

#include <random>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

QStringList Strings(const TIndexedStringList &list)
{
    return list.ToStringList();
}

// Collects the permutation left by the last sort: entry i is the position that item i had before
// it.
std::vector<int> PreSort(const TIndexedStringList &list)
{
    std::vector<int> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.GetPreSortIndex(i));
    return out;
}

// Turns a list error into its text so that it can be compared in one expression. Exceptions of
// other types pass through and fail the test.
template <typename F> QString ErrorOf(F &&f)
{
    try {
        f();
    } catch (const EStringListError &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}

// Counts live instances through a reference, so the counter must outlive every object, including
// those that a list deletes.
struct TCounted : TObjectBase {
    explicit TCounted(int &alive)
        : Alive(alive)
    {
        ++Alive;
    }
    ~TCounted() override { --Alive; }
    int &Alive;
};

} // namespace

TEST(IndexedStringList, DefaultIndexFunctionSamplesLongStrings)
{
    EXPECT_EQ(DefaultIndexFunction(QString()), 0u);
    // 'a' = 97; rotl(97, 5) = 3104; 3104 xor 'b' (98) = 3138.
    EXPECT_EQ(DefaultIndexFunction(QStringLiteral("ab")), 3138u);
    // 30 units: step 2, only even positions count.
    const QString a(30, QLatin1Char('x'));
    // Differs from a at position 7 only, which a step of 2 skips, so both strings get the same
    // hash. Position 8 below is sampled and changes it.
    QString b = a;
    b[7] = QLatin1Char('y');
    EXPECT_EQ(DefaultIndexFunction(a), DefaultIndexFunction(b));
    QString c = a;
    c[8] = QLatin1Char('y');
    EXPECT_NE(DefaultIndexFunction(a), DefaultIndexFunction(c));

    // Two different texts with one hash share a slot, so the lookup has to compare the whole
    // strings to tell them apart.
    TIndexedStringList list;
    list.Add(a);
    list.Add(b);
    EXPECT_EQ(list.IndexOf(a), 0);
    EXPECT_EQ(list.IndexOf(b), 1);
    EXPECT_EQ(list.IndexOf(c), -1);
}

TEST(IndexedStringList, LookupIsExactWhateverCaseSensitive)
{
    TIndexedStringList list;
    EXPECT_FALSE(list.CaseSensitive());
    list.Add(QStringLiteral("abc"));
    // Makes sure the two spellings fall into different slots, so the failed lookup below comes
    // from the hash as well as from the comparison.
    EXPECT_NE(DefaultIndexFunction(QStringLiteral("abc")) & list.IndexMask(),
        DefaultIndexFunction(QStringLiteral("ABC")) & list.IndexMask());
    EXPECT_EQ(list.IndexOf(QStringLiteral("ABC")), -1);
    int index = 7;
    EXPECT_FALSE(list.Find(QStringLiteral("ABC"), index));
    // A failed Find overwrites the index with -1 and does not keep the old 7.
    EXPECT_EQ(index, -1);
    EXPECT_TRUE(list.Find(QStringLiteral("abc"), index));
    EXPECT_EQ(index, 0);
}

TEST(IndexedStringList, IndexErrorsAndSuppressErrors)
{
    TIndexedStringList list;
    list.Add(QStringLiteral("a"));
    list.Add(QStringLiteral("b"));
    // Delete ignores a bad index even without SuppressErrors, unlike the calls below.
    list.Delete(2);
    list.Delete(-1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(ErrorOf([&] {
        list.Get(2);
    }),
        "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] {
        list.Put(-1, "x");
    }),
        "List index out of bounds (-1)");
    EXPECT_EQ(ErrorOf([&] {
        list.GetObject(5);
    }),
        "List index out of bounds (5)");
    EXPECT_EQ(ErrorOf([&] {
        list.PutUserCode(2, 1);
    }),
        "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] {
        list.Exchange(0, 9);
    }),
        "List index out of bounds (9)");
    // With two bad indexes the first argument is the one reported.
    EXPECT_EQ(ErrorOf([&] {
        list.Exchange(-3, 9);
    }),
        "List index out of bounds (-3)");
    // Inserting at Count, here 2, would append; 3 is the first position refused.
    EXPECT_EQ(ErrorOf([&] {
        list.Insert(3, "x");
    }),
        "List index out of bounds (3)");

    // From here on bad reads give an empty string, a null object or 0, and do not lengthen the
    // list. A negative Put is dropped.
    list.SuppressErrors = true;
    EXPECT_EQ(list.Get(2), QString());
    EXPECT_EQ(list.GetObject(2), nullptr);
    EXPECT_EQ(list.GetUserCode(-1), 0);
    list.Put(-1, QStringLiteral("ignored"));
    EXPECT_EQ(list.Count(), 2);
    // Errors that SuppressErrors leaves alone.
    EXPECT_EQ(ErrorOf([&] {
        list.GetPreSortIndex(2);
    }),
        "List index out of bounds (2)");
    EXPECT_EQ(ErrorOf([&] {
        list.Exchange(0, 2);
    }),
        "List index out of bounds (2)");

    TIndexedStringList empty;
    empty.SuppressErrors = true;
    // With errors suppressed, a Put beyond the end grows the list: index 5 on an empty list gives
    // six items, the first five of them empty.
    empty.Put(5, QStringLiteral("five"));
    EXPECT_EQ(Strings(empty), QStringList({ "", "", "", "", "", "five" }));
    EXPECT_EQ(empty.IndexOf(QStringLiteral("five")), 5);
    // Five equal items match, and any of their positions is a right answer.
    const int blank = empty.IndexOf(QString());
    EXPECT_TRUE(blank >= 0 && blank < 5) << "the five empty items are indexed too";
    // PutUserCode grows the list in the same way, from 6 items to 8.
    empty.PutUserCode(7, 42);
    EXPECT_EQ(empty.Count(), 8);
    EXPECT_EQ(empty.GetUserCode(7), 42);
}

TEST(IndexedStringList, SortedListRejectsPut)
{
    TIndexedStringList list;
    list.Add(QStringLiteral("b"));
    list.Add(QStringLiteral("a"));
    // Sorts at once. From then on Put is refused, since it could break the order.
    list.SetSorted(true);
    EXPECT_EQ(Strings(list), QStringList({ "a", "b" }));
    EXPECT_EQ(ErrorOf([&] {
        list.Put(0, "c");
    }),
        "Operation not allowed on sorted list");
    // Add still appends on a sorted list.
    list.Add(QStringLiteral("0"));
    EXPECT_EQ(list.Get(2), "0");
}

TEST(IndexedStringList, Duplicates)
{
    TIndexedStringList list;
    list.Add(QStringLiteral("x"));
    EXPECT_EQ(list.Add(QStringLiteral("x")), 1) << "accept is the default";

    list.Duplicates = TDuplicates::Ignore;
    list.Add(QStringLiteral("y"));
    // With Ignore, Add returns the position of the item already there: the list is x, x, y, so 2.
    EXPECT_EQ(list.Add(QStringLiteral("y")), 2);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.AddEmpty(), 3) << "AddEmpty does not test for duplicates";

    list.Duplicates = TDuplicates::Error;
    EXPECT_EQ(ErrorOf([&] {
        list.Add("y");
    }),
        "String list does not allow duplicates");
    EXPECT_EQ(list.Count(), 4);
    // SuppressErrors covers bad indexes and does not silence the duplicate error.
    list.SuppressErrors = true;
    EXPECT_EQ(ErrorOf([&] {
        list.Add("y");
    }),
        "String list does not allow duplicates");
}

TEST(IndexedStringList, QuickSortKeepsItsUnstableOrder)
{
    // Worked by hand through the partition: equal keys end up as a2, a1, b1, b2.
    TIndexedStringList list;
    list.SetStrings({ "b1", "a1", "b2", "a2" });
    // Compares first letters only, so a1 ties with a2 and b1 with b2, and the result shows how the
    // algorithm orders ties. Another sort algorithm may well change this result.
    list.SetSortFunction([](const QString &a, const QString &b) {
        return int(a[0].unicode()) - int(b[0].unicode());
    });
    list.Sort();
    EXPECT_EQ(Strings(list), QStringList({ "a2", "a1", "b1", "b2" }));
    // a2 came from position 3, a1 from 1, b1 from 0 and b2 from 2.
    EXPECT_EQ(PreSort(list), std::vector<int>({ 3, 1, 0, 2 }));
    EXPECT_FALSE(list.NeedsSort);
    EXPECT_EQ(list.IndexOf(QStringLiteral("b2")), 3) << "the index follows the sort";
}

TEST(IndexedStringList, DescendingSortAndSortBy)
{
    TIndexedStringList names;
    names.SetStrings({ "pear", "Apple", "fig", "banana" });
    TIndexedStringList values;
    values.SetStrings({ "1", "2", "3", "4" });
    // Set to show that SortBy does not carry user codes along: "1" stays at position 0, yet its
    // code reads 0 afterwards.
    values.PutUserCode(0, 9);

    names.SortDirection = -1;
    names.Sort();
    // Case-insensitive locale order, reversed.
    EXPECT_EQ(Strings(names), QStringList({ "pear", "fig", "banana", "Apple" }));
    EXPECT_EQ(PreSort(names), std::vector<int>({ 0, 2, 3, 1 }));

    // Applies the permutation 0, 2, 3, 1 of the other list: position 1 takes old item 2, which is
    // "3", and position 3 takes old item 1, which is "2".
    values.SortBy(names);
    EXPECT_EQ(Strings(values), QStringList({ "1", "3", "4", "2" }));
    EXPECT_EQ(values.GetUserCode(0), 0);
    EXPECT_EQ(values.IndexOf(QStringLiteral("2")), 3);

    TIndexedStringList shorter;
    shorter.SetStrings({ "a" });
    // One item against a permutation of four: the lengths differ, so the list stays as it is.
    shorter.SortBy(names);
    EXPECT_EQ(Strings(shorter), QStringList({ "a" }));

    // A list that was never sorted has no permutation to apply.
    TIndexedStringList unsorted;
    unsorted.SetStrings({ "x", "y", "z", "w" });
    values.SortBy(unsorted);
    EXPECT_EQ(Strings(values), QStringList({ "1", "3", "4", "2" }));
}

TEST(IndexedStringList, CaseSensitiveSortAndAddSorted)
{
    TIndexedStringList list;
    list.SetStrings({ "b", "B", "a", "C" });
    // "b" and "B" tie while case is ignored, so only the two ends of the result are certain enough
    // to check.
    list.Sort();
    EXPECT_EQ(list.Get(0), "a");
    EXPECT_EQ(list.Get(3), "C");

    // Goes behind both spellings of "b" and in front of "C", which moves to position 4.
    EXPECT_EQ(list.AddSorted(QStringLiteral("bb")), 3);
    EXPECT_EQ(list.Get(4), "C");
    EXPECT_FALSE(list.NeedsSort);

    list.Duplicates = TDuplicates::Ignore;
    const int before = list.Count();
    const int at = list.AddSorted(QStringLiteral("c"));
    EXPECT_EQ(list.Count(), before) << "\"c\" equals \"C\" when case is ignored";
    EXPECT_EQ(list.Get(at), "C");

    // Now "c" and "C" are different texts, so the search that matched before fails.
    list.SetCaseSensitive(true);
    int index = -1;
    EXPECT_FALSE(list.FindSortedPosition(QStringLiteral("c"), index));
    list.Duplicates = TDuplicates::Error;
    EXPECT_EQ(ErrorOf([&] {
        list.AddSorted("bb");
    }),
        "String list does not allow duplicates");

    TIndexedStringList down;
    // AddSorted has to follow the direction too, or the items would come out ascending.
    down.SortDirection = -1;
    for (const char *s : { "m", "z", "a", "q" })
        down.AddSorted(QString::fromLatin1(s));
    EXPECT_EQ(Strings(down), QStringList({ "z", "q", "m", "a" }));
}

TEST(IndexedStringList, SmallIndexArrays)
{
    TIndexedStringList list;
    list.SetIndexArraySize(1000);
    // The mask needs a power of two: 512 is the largest that fits into 1000, which gives 511. The
    // size is still reported as it was set.
    EXPECT_EQ(list.IndexMask(), 511u);
    EXPECT_EQ(list.IndexArraySize(), 1000);
    // 3000 strings in 512 slots, so slots must hold several strings each.
    for (int i = 0; i < 3000; ++i)
        list.Add(QString::number(i));
    EXPECT_EQ(list.IndexOf(QStringLiteral("2999")), 2999);
    // Leaves a single slot while the list is full: the items must be indexed anew and still be
    // found.
    list.SetIndexArraySize(0);
    EXPECT_EQ(list.IndexMask(), 0u);
    EXPECT_EQ(list.IndexOf(QStringLiteral("1234")), 1234);
    // A constant hash puts every string into one slot; lookups must then rest on comparing the
    // texts.
    list.SetIndexFunction([](const QString &) {
        return 7u;
    });
    EXPECT_EQ(list.IndexOf(QStringLiteral("17")), 17);
}

// Every operation that moves items, checked against a plain scan after each step.
TEST(IndexedStringList, IndexAgreesWithScanAfterRandomEdits)
{
    // The fixed seed makes each run repeat the same edits, so a failing step can be reproduced.
    std::mt19937 rng(12345);
    TIndexedStringList list;
    list.SetIndexArraySize(63); // small, so slots hold many strings
    QStringList reference;
    auto pick = [&](int n) {
        return int(rng() % unsigned(n));
    };
    // Just 40 different words, so duplicates are frequent and lookups meet several equal items.
    auto word = [&] {
        return QStringLiteral("w%1").arg(pick(40));
    };
    for (int step = 0; step < 1500; ++step) {
        const int op = pick(6);
        const int n = int(reference.size());
        // An empty list can only be added to, because the other operations need an item to pick.
        if (op == 0 || n == 0) {
            const QString w = word();
            list.Add(w);
            reference.append(w);
        } else if (op == 1) {
            // One more than the number of items, so that inserting at the end occurs too.
            const int at = pick(n + 1);
            const QString w = word();
            list.Insert(at, w);
            reference.insert(at, w);
        } else if (op == 2) {
            const int at = pick(n);
            list.Delete(at);
            reference.removeAt(at);
        } else if (op == 3) {
            const int at = pick(n);
            const QString w = word();
            list.Put(at, w);
            reference[at] = w;
        } else if (op == 4) {
            const int a = pick(n);
            const int b = pick(n);
            list.Exchange(a, b);
            reference.swapItemsAt(a, b);
        } else if (pick(3) == 0) {
            // A burst of shifts without a lookup in between: repaired in place, then rebuilt.
            for (int k = pick(20); k > 0; --k) {
                const int at = pick(int(reference.size()) + 1);
                // The position may equal the size, where there is nothing to delete; an insert is
                // made then.
                if (pick(2) == 0 && at < reference.size()) {
                    list.Delete(at);
                    reference.removeAt(at);
                } else {
                    const QString w = word();
                    list.Insert(at, w);
                    reference.insert(at, w);
                }
            }
        } else if (pick(10) == 0) {
            list.Sort();
            // The sort is not stable, so the reference takes its order from the list. This step
            // therefore tests the index and not the sort.
            reference = Strings(list);
        }
        ASSERT_EQ(Strings(list), reference);
        for (int k = 0; k < 40; k += 7) {
            const QString w = QStringLiteral("w%1").arg(k);
            const int found = list.IndexOf(w);
            if (reference.contains(w)) {
                // With duplicates any matching position will do, so the text found there is
                // compared and not the position.
                ASSERT_GE(found, 0);
                ASSERT_EQ(reference[found], w);
            } else {
                ASSERT_EQ(found, -1);
            }
        }
    }
}

TEST(IndexedStringList, EventsFireAroundChanges)
{
    TIndexedStringList list;
    QStringList log;
    // Logs the count at each event, which shows that OnChanging runs before the change and
    // OnChange after it.
    list.OnChanging = [&](TIndexedStringList &l) {
        log << QStringLiteral("changing %1").arg(l.Count());
    };
    list.OnChange = [&](TIndexedStringList &l) {
        log << QStringLiteral("change %1").arg(l.Count());
    };
    list.Add(QStringLiteral("a"));
    EXPECT_EQ(log, QStringList({ "changing 0", "change 1" }));
    log.clear();
    // Nested brackets: the outermost BeginUpdate fires OnChanging at once, and OnChange waits for
    // the matching last EndUpdate.
    list.BeginUpdate();
    list.BeginUpdate();
    list.EndUpdate();
    EXPECT_EQ(log, QStringList({ "changing 1" }));
    list.EndUpdate();
    EXPECT_EQ(log, QStringList({ "changing 1", "change 1" }));
    log.clear();
    list.Delete(4);
    TIndexedStringList other;
    other.Add(QStringLiteral("z"));
    // Sorted so that it has a permutation to offer; with one item it moves nothing, and SortBy
    // must stay silent.
    other.Sort();
    list.SortBy(other);
    EXPECT_TRUE(log.isEmpty()) << "no change: no events";
}

TEST(IndexedStringList, OwnedObjectsAreFreed)
{
    int alive = 0;
    {
        TIndexedStringList list(true);
        EXPECT_TRUE(list.OwnsObjects());
        list.AddObject(QStringLiteral("a"), new TCounted(alive));
        list.AddObject(QStringLiteral("b"), new TCounted(alive));
        list.AddObject(QStringLiteral("c"), new TCounted(alive));
        EXPECT_EQ(alive, 3);
        list.Delete(0);
        EXPECT_EQ(alive, 2);
        // The count rises to 3 with the new object and falls back to 2 when the old one is
        // deleted.
        list.PutObject(0, new TCounted(alive));
        EXPECT_EQ(alive, 2) << "a replaced object is freed";
        list.Duplicates = TDuplicates::Ignore;
        // "b" is already present, so nothing is added, but the list has taken the object over and
        // deletes it. A caller must not use the pointer after such a call.
        list.AddObject(QStringLiteral("b"), new TCounted(alive));
        EXPECT_EQ(alive, 2) << "an object that is not stored is freed";
        // Swaps two owned pointers before clearing; each object must still be deleted exactly
        // once.
        list.Exchange(0, 1);
        list.Clear();
        EXPECT_EQ(alive, 0);
        // Left in the list on purpose, so that the destructor has an object to free.
        list.AddObject(QStringLiteral("d"), new TCounted(alive));
    }
    EXPECT_EQ(alive, 0);

    // Lives on the stack, so a list that does not own its objects must not delete it.
    TCounted kept(alive);
    {
        TIndexedStringList borrowing;
        borrowing.AddObject(QStringLiteral("k"), &kept);
        EXPECT_EQ(borrowing.GetObject(0), &kept);
    }
    EXPECT_EQ(alive, 1);
}

TEST(IndexedStringList, LoadFromStreamSplitsLines)
{
    QByteArray bytes("one\r\ntwo\nthree\rfour\r\n\r\nsix");
    // Appended separately because a QByteArray built from a literal stops at the first NUL.
    // Loading stops there as well, so the text behind it is not read.
    bytes.append('\0');
    bytes.append("after the NUL");
    QBuffer buffer(&bytes);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    TIndexedStringList list;
    list.Add(QStringLiteral("old"));
    list.LoadFromStream(buffer);
    // CR LF, LF and a lone CR each end a line, and CR LF twice in a row gives one empty item.
    EXPECT_EQ(Strings(list), QStringList({ "one", "two", "three", "four", "", "six" }));
    EXPECT_EQ(list.IndexOf(QStringLiteral("four")), 3);
    EXPECT_EQ(list.IndexOf(QStringLiteral("old")), -1);

    TIndexedStringList sorted;
    // Loading into a sorted list sorts the new items. The line end after "a" adds no empty item.
    sorted.SetSorted(true);
    sorted.LoadFromBytes(QByteArray("b\nc\na\n"));
    EXPECT_EQ(Strings(sorted), QStringList({ "a", "b", "c" }));
}
