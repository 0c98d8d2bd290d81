/*
 * Exercises a table of text records with a header, sort keys, duplicate modes and change
 * notification. A test sets the header, which gives fields their names, then adds records, and
 * reads them back by record and field number. Sort keys and the duplicate mode are set before Sort
 * or AddSorted runs, because both decide where a record goes and whether it stays. Where numbers
 * with a decimal point are sorted, the test first holds LC_NUMERIC at "C".
 */
#include "numeric_locale.h"
#include "stats/csv_database.h"

#include <algorithm>
#include <random>

#include <gtest/gtest.h>

using namespace sporalyx;

namespace
{

// Reads one field down the whole table, so a single comparison checks both the order and the
// number of records. RecordCount is asked again on each pass, as reading past the end would
// lengthen the table.
QStringList Column(TCSVDatabase &db, int fld)
{
    QStringList out;
    for (int i = 0; i < db.RecordCount(); ++i)
        out << db.GetRow(i).Get(fld);
    return out;
}

// Puts the texts in field 0 and their insertion numbers in field 1. After a sort or a sorted
// insert, the Tag column shows which of several records with equal keys stayed and where it went.
void FillOneColumn(TCSVDatabase &db, const QStringList &texts)
{
    db.SetHeaderRow(QStringLiteral("K,Tag"));
    int tag = 0;
    for (const QString &t : texts)
        db.AddRecord(TCSVRowData({ t, QString::number(tag++) }));
}

} // namespace

TEST(CSVDatabase, HeaderGivesFieldMap)
{
    TCSVDatabase db;
    db.SetHeaderRow(QStringLiteral("L,W,D,Q,E,F,G,H"));
    EXPECT_EQ(db.FieldCount(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(db.FieldIndex(db.FieldName(i)), i);
    EXPECT_EQ(db.SortedFieldNames().GetCodeOf(QStringLiteral("Q")), 3);
    // Field names are looked up by exact case: "Q" is field 3, while "q" is not found and gives
    // -1.
    EXPECT_EQ(db.SortedFieldNames().GetCodeOf(QStringLiteral("q")), -1);
    EXPECT_EQ(db.HeaderRow(), QStringLiteral("L,W,D,Q,E,F,G,H"));

    // A second header replaces the first, so the name L is gone afterwards. An empty name is
    // filled in from its zero-based position, which makes the middle field FIELD_1.
    db.SetHeaderRow(QStringLiteral("A,,C"));
    EXPECT_EQ(db.FieldCount(), 3);
    EXPECT_EQ(db.FieldName(1), QStringLiteral("FIELD_1"));
    EXPECT_EQ(db.FieldIndex(QStringLiteral("FIELD_1")), 1);
    EXPECT_EQ(db.FieldIndex(QStringLiteral("L")), -1);
}

TEST(CSVDatabase, FieldCountTrimsAndPadsHeaderAndRecords)
{
    TCSVDatabase db;
    db.SetHeaderRow(QStringLiteral("A,B"));
    db.AddRecord(QStringLiteral("1,2,3"));
    // The record has three cells under a header of two fields. Setting the count to 4 brings
    // header, record and empty record to the same width; setting it to 1 further down cuts cells
    // and names off again, so B can no longer be found.
    db.SetFieldCount(4);
    EXPECT_EQ(db.HeaderRow(), QStringLiteral("A,B,FIELD_2,FIELD_3"));
    EXPECT_EQ(db.FieldIndex(QStringLiteral("FIELD_3")), 3);
    EXPECT_EQ(db.GetRow(0).Count(), 4);
    EXPECT_EQ(db.EmptyRecord().Count(), 4);
    db.SetFieldCount(1);
    EXPECT_EQ(db.GetRow(0).ToStringList(), QStringList { QStringLiteral("1") });
    EXPECT_EQ(db.FieldIndex(QStringLiteral("B")), -1);
}

TEST(CSVDatabase, AccessBeyondTheEndPads)
{
    TCSVDatabase db;
    db.SetHeaderRow(QStringLiteral("L,W"));
    db.AddRecord(QStringLiteral("1,2"));
    db.AddRecord(QStringLiteral("3")); // not padded to the field count
    EXPECT_EQ(db.GetRow(1).Count(), 1);
    // Reading record 5 of a table with two records yields an empty text, but also extends the
    // table to six records and makes 5 the current one. Records created this way have the full
    // field count, unlike the short record added above.
    EXPECT_EQ(db.GetFieldValue(5, 0), QString());
    EXPECT_EQ(db.RecordCount(), 6);
    EXPECT_EQ(db.RecordNumber(), 5);
    EXPECT_EQ(db.GetRow(4).Count(), 2);
    EXPECT_EQ(db.GetFieldValue(0, 1), QStringLiteral("2"));
    // Without a record number the value comes from the current record, which the read of record 0
    // just above has moved back from 5.
    EXPECT_EQ(db.GetFieldValue(0), QStringLiteral("1"));

    TCSVDatabase ins;
    ins.SetHeaderRow(QStringLiteral("A,B"));
    // Inserting at 3 in an empty table first creates blank records 0 to 2, so the count becomes 4.
    // The later insert at 1 lies inside the table and just shifts what follows, giving five
    // records, and SetRecord at 7 pads up to eight.
    ins.InsertRecord(3, TCSVRowData({ QStringLiteral("x") }));
    EXPECT_EQ(ins.RecordCount(), 4);
    EXPECT_EQ(ins.GetRow(0).Count(), 2);
    EXPECT_EQ(ins.GetRow(3).Get(0), QStringLiteral("x"));
    ins.InsertRecord(1, TCSVRowData({ QStringLiteral("y") }));
    EXPECT_EQ(Column(ins, 0), (QStringList { "", "y", "", "", "x" }));
    ins.SetRecord(7, QStringList { QStringLiteral("z"), QStringLiteral("w") });
    EXPECT_EQ(ins.RecordCount(), 8);
    EXPECT_EQ(ins.GetFieldValue(7, 1), QStringLiteral("w"));
}

TEST(CSVDatabase, SortByTypes)
{
    TNumericLocale locale("C");
    struct Case {
        int type;
        TCSVDuplicates dup;
        QStringList in;
        QStringList out;
    };
    // Types 4 and 5 compare as numbers, up and down, and text that is no number counts as 0: "abc"
    // comes before 9 going up and after it going down. In the csvIgnore row "x" and "0" are
    // therefore duplicates, as are "2" and "2.0", and the first of each pair is kept. Types 0 and
    // 1 compare text up and down, type 1 treating "C" and "c" as equal; type 2 puts "B" before
    // "a".
    const Case cases[] = {
        { 4, csvAccept, { "10", "9", "9.5", "abc" }, { "abc", "9", "9.5", "10" } },
        { 0, csvAccept, { "10", "9", "9.5", "abc" }, { "10", "9", "9.5", "abc" } },
        { 5, csvAccept, { "10", "9", "9.5", "abc" }, { "10", "9.5", "9", "abc" } },
        { 2, csvAccept, { "b", "B", "a" }, { "B", "a", "b" } },
        { 4, csvIgnore, { "2", "1", "2.0", "x", "0" }, { "x", "1", "2" } },
        { 1, csvIgnore, { "a", "C", "b", "c", "A" }, { "C", "b", "a" } },
    };
    for (const Case &c : cases) {
        TCSVDatabase db;
        FillOneColumn(db, c.in);
        db.AddSortField(0, c.type);
        db.SetDuplicates(c.dup);
        db.Sort();
        EXPECT_EQ(Column(db, 0), c.out) << c.type;
    }
}

TEST(CSVDatabase, AddSortedDuplicateModes)
{
    TNumericLocale locale("C");
    // The keys are appended in ascending order and Sort is not called, so AddSorted starts from a
    // table that is already in key order.
    auto make = [](TCSVDuplicates dup, TCSVDatabase &db) {
        FillOneColumn(db, { "1", "2", "3" });
        db.AddSortField(0, 4);
        db.SetDuplicates(dup);
    };
    {
        TCSVDatabase db;
        make(csvAccept, db);
        EXPECT_TRUE(db.AddSorted(TCSVRowData({ QStringLiteral("2"), QStringLiteral("new") })));
        EXPECT_EQ(Column(db, 1), (QStringList { "0", "new", "1", "2" })); // before the equal record
    }
    {
        TCSVDatabase db;
        make(csvReplace, db);
        // "3.0" equals "3" as a number, so the whole record is replaced: the key text changes to
        // "3.0" and the tag to "new", while the count stays at 3.
        EXPECT_TRUE(db.AddSorted(TCSVRowData({ QStringLiteral("3.0"), QStringLiteral("new") })));
        EXPECT_EQ(Column(db, 0), (QStringList { "1", "2", "3.0" }));
        EXPECT_EQ(Column(db, 1), (QStringList { "0", "1", "new" }));
    }
    {
        TCSVDatabase db;
        make(csvIgnore, db);
        // A refused record is reported by the false result, and the current record is then the one
        // at 0 that holds the equal key.
        EXPECT_FALSE(db.AddSorted(TCSVRowData({ QStringLiteral("1"), QStringLiteral("new") })));
        EXPECT_EQ(db.RecordCount(), 3);
        EXPECT_EQ(db.RecordNumber(), 0);
    }
    {
        TCSVDatabase db;
        make(csvError, db);
        try {
            db.AddSorted(TCSVRowData({ QStringLiteral("2") }));
            ADD_FAILURE() << "no error";
        } catch (const ECSVListError &e) {
            EXPECT_STREQ(e.what(), "Duplicate record");
        }
        EXPECT_EQ(db.RecordCount(), 3);
    }
    {
        // Before the first, between, after the last.
        TCSVDatabase db;
        make(csvAccept, db);
        for (const char *k : { "0.5", "2.5", "9", "1.5" })
            db.AddSorted(TCSVRowData({ QString::fromLatin1(k) }));
        EXPECT_EQ(Column(db, 0), (QStringList { "0.5", "1", "1.5", "2", "2.5", "3", "9" }));
    }
}

TEST(CSVDatabase, AddSortedKeepsRandomKeysInOrder)
{
    // The fixed seed repeats the same keys on each run. Ten numbers and three letters give 30
    // possible pairs, so tables of up to 60 records hold many duplicates and many ties on the
    // first key.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        TCSVDatabase db;
        db.SetHeaderRow(QStringLiteral("K,S"));
        db.AddSortField(0, 4);
        db.AddSortField(1, 1); // second key descending text
        db.SetDuplicates(csvAccept);
        std::vector<std::pair<int, QString>> keys;
        const int n = 1 + int(rng() % 60);
        for (int i = 0; i < n; ++i) {
            const int k = int(rng() % 10);
            const QString s = QString(QLatin1Char(char('a' + rng() % 3)));
            keys.emplace_back(k, s);
            db.AddSorted(TCSVRowData({ QString::number(k), s }));
        }
        // std::sort does not keep the order of equal elements, which does no harm here: pairs that
        // compare equal are identical.
        std::sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) {
            return a.first != b.first ? a.first < b.first : a.second > b.second;
        });
        ASSERT_EQ(db.RecordCount(), n);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(db.GetRow(i).Get(0), QString::number(keys[std::size_t(i)].first));
            EXPECT_EQ(db.GetRow(i).Get(1), keys[std::size_t(i)].second);
        }
    }
}

TEST(CSVDatabase, SortKeysFollowTheHeaderAndSurviveClear)
{
    TCSVDatabase db;
    db.SetHeaderRow(QStringLiteral("A,B,C"));
    db.AddSortField(2, 4);
    db.AddSortField(2, 0); // same name: not added again
    ASSERT_EQ(db.SortFields().Count(), 1);
    EXPECT_EQ(db.SortFields().Text(0), QStringLiteral("C"));
    db.Clear();
    EXPECT_EQ(db.SortFields().Count(), 1);
    // A sort key is tied to the field's name, not its position. C moves from field 2 to field 0
    // and the key's code follows; a header without C then drops the key.
    db.SetHeaderRow(QStringLiteral("C,A"));
    EXPECT_EQ(db.SortFields().Code(0), 0);
    db.SetHeaderRow(QStringLiteral("X,Y"));
    EXPECT_EQ(db.SortFields().Count(), 0);
}

TEST(CSVDatabase, AssignCopiesHeaderKeysAndRecords)
{
    TCSVDatabase src;
    src.SetHeaderRow(QStringLiteral("L,W"));
    src.AddRecord(QStringLiteral("1,2"));
    src.AddRecord(QStringLiteral("3,4"));
    src.AddSortField(1, 5);
    src.SetDuplicates(csvAccept);
    TCSVDatabase dst;
    dst.Assign(src);
    EXPECT_EQ(dst.HeaderRow(), QStringLiteral("L,W"));
    EXPECT_EQ(dst.RecordCount(), 2);
    EXPECT_EQ(dst.Duplicates(), csvAccept);
    ASSERT_EQ(dst.SortFields().Count(), 1);
    EXPECT_EQ(dst.SortFields().Object(0), 5);
    // The source is changed after the copy to show that the destination holds its own cells.
    src.GetRow(0).Put(0, QStringLiteral("changed"));
    EXPECT_EQ(dst.GetFieldValue(0, 0), QStringLiteral("1"));
    // The copied key must work as well as be present: type 5 on W orders 4 before 2.
    dst.Sort();
    EXPECT_EQ(Column(dst, 1), (QStringList { "4", "2" }));
}

TEST(CSVDatabase, UpdateBracketsGiveOneNotification)
{
    TCSVDatabase db;
    int changes = 0;
    db.OnChange = [&changes] {
        ++changes;
    };
    db.AddRecord(QStringLiteral("1"));
    EXPECT_EQ(changes, 1);
    db.SetHeaderRow(QStringLiteral("A,B"));
    EXPECT_EQ(changes, 2);
    db.BeginUpdate();
    db.AddRecord(QStringLiteral("2"));
    db.AddSortField(0, 4);
    db.Sort();
    db.Clear();
    EXPECT_EQ(changes, 2);
    db.EndUpdate();
    EXPECT_EQ(changes, 3);
    db.EndUpdate(); // an unbalanced end leaves the depth at 0, so the next bracket still holds
    // The count is taken afresh here, so the test does not depend on whether the unbalanced end
    // itself notifies.
    const int before = changes;
    db.BeginUpdate();
    db.AddRecord(QStringLiteral("3"));
    EXPECT_EQ(changes, before);
    db.EndUpdate();
    EXPECT_EQ(changes, before + 1);
}
