/*
 * Keeps a table of CSV rows in memory under a list of field names and can insert rows in sorted
 * order. Operations such as AddRecord and Sort open a TUpdateBracket; brackets nest by counting,
 * and OnChange is called when the outermost one ends. A new header reshapes the names, the records
 * and the name lookup together, and the sort fields then follow their columns by name. AddSorted
 * searches with CompareKeys and relies on the records already being in that order, which Sort
 * establishes. FRecordNumber is the current record, moved by reads as well as writes, and -1 for
 * none.
 */
#include "stats/csv_database.h"

#include "settings/float_text.h"

#include <algorithm>

namespace sporalyx
{

namespace
{

// Brackets one mutating operation so that a caller's own bracket yields a single notification.
class TUpdateBracket
{
public:
    explicit TUpdateBracket(TCSVDatabase &db)
        : FDb(db)
    {
        FDb.BeginUpdate();
    }
    // Runs on every way out of the scope, so the count does not stay raised when HandleDuplicate
    // throws.
    ~TUpdateBracket() { FDb.EndUpdate(); }
    TUpdateBracket(const TUpdateBracket &) = delete;
    TUpdateBracket &operator=(const TUpdateBracket &) = delete;

private:
    TCSVDatabase &FDb;
};

QString DefaultFieldName(int column)
{
    return QStringLiteral("FIELD_") + QString::number(column);
}

} // namespace

TCSVDatabase::TCSVDatabase()
{
    FSortedFieldNames.SetSeparator(QString());
    Clear();
}

TCSVDatabase::~TCSVDatabase()
{
    // Set before Clear, whose bracket would otherwise call OnChange while the object is going
    // away.
    FDestroying = true;
    Clear();
}

void TCSVDatabase::BeginUpdate()
{
    ++FHoldOff;
}

void TCSVDatabase::EndUpdate()
{
    // The count does not drop below 0; a call without an open bracket still reaches OnChange.
    if (FHoldOff > 0)
        --FHoldOff;
    if (FHoldOff == 0 && !FDestroying && OnChange)
        OnChange();
}

void TCSVDatabase::Clear()
{
    TUpdateBracket bracket(*this);
    // Must come before the records are removed: CancelRange loops up to RecordCount and would
    // reset no marks in an empty table.
    CancelRange();
    FFieldNames.Clear();
    FFieldCount = 0;
    FFileName.clear();
    FHeaderRow.clear();
    FSortedFieldNames.Clear();
    FEmptyRecord.Clear();
    FRecords.clear();
    FRecordNumber = -1;
    FNeedsReIndex = true;
    FModified = true;
}

void TCSVDatabase::SetHeaderRow(const QString &Value)
{
    TUpdateBracket bracket(*this);
    FFieldNames.SetCSV(Value);
    FHeaderRow = FFieldNames.CSV();
    // Comes before AdjustSortFields, because it rebuilds FSortedFieldNames, where the sort fields
    // are looked up.
    SetFieldCount(FFieldNames.Count());
    AdjustSortFields();
}

void TCSVDatabase::SetFieldCount(int Value)
{
    TUpdateBracket bracket(*this);
    Value = std::max(Value, 0);
    FFieldNames.SetCount(Value);
    // Every field has a name: empty ones (added or given empty) are called FIELD_<column>.
    for (int i = 0; i < Value; ++i)
        if (FFieldNames.Text(i).isEmpty())
            FFieldNames.Put(i, DefaultFieldName(i));
    FFieldCount = Value;
    // Taken again because default names may have filled gaps: an empty second name is now FIELD_1.
    FHeaderRow = FFieldNames.CSV();
    for (auto &record : FRecords)
        record->SetCount(Value);
    FEmptyRecord.Clear();
    FEmptyRecord.SetCount(Value);
    FSortedFieldNames.Clear();
    for (int i = 0; i < Value; ++i)
        FSortedFieldNames.AddCode(FFieldNames.Text(i), i);
    FHeaderChanged = true;
    FNeedsReIndex = true;
    FModified = true;
}

void TCSVDatabase::AddRecord(const QString &Txt)
{
    TUpdateBracket bracket(*this);
    auto row = std::make_unique<TCSVRowData>();
    row->SetCSV(Txt);
    FRecords.push_back(std::move(row));
    FRecordNumber = RecordCount() - 1;
    FModified = true;
}

void TCSVDatabase::AddRecord(const TCSVRowData &Row)
{
    TUpdateBracket bracket(*this);
    auto row = std::make_unique<TCSVRowData>();
    row->Assign(Row);
    FRecords.push_back(std::move(row));
    FRecordNumber = RecordCount() - 1;
    FModified = true;
}

// The caller holds the update bracket and keeps p within 0 to RecordCount; p equal to RecordCount
// appends.
void TCSVDatabase::InsertAt(int p, const TCSVRowData &Row)
{
    auto row = std::make_unique<TCSVRowData>();
    row->Assign(Row);
    FRecords.insert(FRecords.begin() + p, std::move(row));
    FRecordNumber = p;
    FModified = true;
}

void TCSVDatabase::InsertRecord(int Rec, const TCSVRowData &Row)
{
    TUpdateBracket bracket(*this);
    Rec = std::max(Rec, 0);
    // Fills the gap with empty records: with 2 records and Rec 5, records 2, 3 and 4 are added and
    // Row becomes record 5.
    while (RecordCount() < Rec)
        FRecords.push_back(std::make_unique<TCSVRowData>(FEmptyRecord));
    InsertAt(Rec, Row);
}

void TCSVDatabase::SetRecord(int Rec, const QStringList &SL)
{
    TUpdateBracket bracket(*this);
    if (Rec < 0)
        return;
    FRecordNumber = Rec;
    GetRow(Rec).Assign(SL);
    FModified = true;
}

void TCSVDatabase::SetRecord(int Rec, const TCSVRowData &SL)
{
    SetRecord(Rec, SL.ToStringList());
}

// Creates the missing records up to Idx, and takes a negative Idx as 0. The vector holds pointers,
// so the returned reference survives later growth and ends only when its record is removed.
TCSVRowData &TCSVDatabase::GetRow(int Idx)
{
    Idx = std::max(Idx, 0);
    while (RecordCount() <= Idx)
        FRecords.push_back(std::make_unique<TCSVRowData>(FEmptyRecord));
    return *FRecords[std::size_t(Idx)];
}

QString TCSVDatabase::GetFieldValue(int Rec, int Fld)
{
    if (Rec < 0)
        return QString();
    // Reading also makes Rec the current record, and GetRow adds empty records when Rec lies past
    // the end.
    FRecordNumber = Rec;
    return GetRow(Rec).Get(Fld);
}

QString TCSVDatabase::GetFieldValue(int Fld)
{
    return GetFieldValue(FRecordNumber, Fld);
}

void TCSVDatabase::Assign(const TCSVDatabase &Src, TRangeMode Status)
{
    // Without this test, Clear would empty the source as well.
    if (&Src == this)
        return;
    TUpdateBracket bracket(*this);
    Clear();
    FCaseSensitive = Src.FCaseSensitive;
    FDuplicates = Src.FDuplicates;
    FFileName = Src.FFileName;
    FHasHeaderRow = Src.FHasHeaderRow;
    FItemSeparator = Src.FItemSeparator;
    FMatchExact = Src.FMatchExact;
    FMasterField = Src.FMasterField;
    SetHeaderRow(Src.FHeaderRow);
    // Assigned after the header, since SetHeaderRow still adjusts the old sort list.
    FSortFields.Assign(Src.FSortFields);
    for (int i = 0; i < Src.RecordCount(); ++i) {
        // A status of 0 or more means inside the range, and -1, the value CancelRange sets, means
        // outside.
        const int status = Src.FStatus.Data(i);
        if (Status == rmGlobal || (Status == rmIncluded && status >= 0)
            || (Status == rmExcluded && status < 0))
            FRecords.push_back(std::make_unique<TCSVRowData>(*Src.FRecords[std::size_t(i)]));
    }
    CancelRange();
    FModified = true;
}

void TCSVDatabase::ClearRecords()
{
    TUpdateBracket bracket(*this);
    FRecords.clear();
    FRecordNumber = -1;
    FModified = true;
}

void TCSVDatabase::CancelRange()
{
    for (int i = 0; i < RecordCount(); ++i) {
        FStatus.SetData(i, -1);
        FIndexed.SetData(i, -1);
    }
    FRecordNumber = -1;
}

void TCSVDatabase::ClearSortFields()
{
    FSortFields.Clear();
}

void TCSVDatabase::AddSortField(int Fld, int SortType)
{
    QString name = FFieldNames.Text(Fld);
    if (name.isEmpty())
        name = DefaultFieldName(Fld);
    // A field already listed keeps its first sort type; the order of adding is the order of
    // priority.
    if (FSortFields.IndexOf(name) < 0)
        FSortFields.AddItem(name, SortType, Fld);
}

void TCSVDatabase::AdjustSortFields()
{
    // Runs backwards so that a deletion does not shift entries still to be visited.
    for (int i = FSortFields.Count() - 1; i >= 0; --i) {
        const int column = FSortedFieldNames.GetCodeOf(FSortFields.Text(i));
        if (column < 0)
            FSortFields.Delete(i);
        else
            FSortFields.PutCode(i, column);
    }
}

// The first key that differs decides. Half the sort type picks the comparison and an odd type
// reverses it: type 5 gives 5 / 2 = 2, numeric, and descending, so 10 comes before 9.
int TCSVDatabase::CompareKeys(const TCSVRowData &N, const TCSVRowData &R) const
{
    for (int k = 0; k < FSortFields.Count(); ++k) {
        const int column = FSortFields.Code(k);
        const auto type = static_cast<int>(FSortFields.Object(k));
        const QString a = N.Text(column);
        const QString b = R.Text(column);
        int c = 0;
        switch (type / 2) {
        case 1:
            c = a.compare(b, Qt::CaseSensitive);
            break;
        case 2: {
            // Unconvertible text counts as 0.
            const QChar separator = DecimalSeparator();
            long double x = 0;
            long double y = 0;
            if (!TextToFloat(a, x, separator))
                x = 0;
            if (!TextToFloat(b, y, separator))
                y = 0;
            c = x < y ? -1 : (x > y ? 1 : 0);
            break;
        }
        default:
            c = a.compare(b, Qt::CaseInsensitive);
            break;
        }
        c = c < 0 ? -1 : (c > 0 ? 1 : 0);
        if (type % 2 != 0)
            c = -c;
        if (c != 0)
            return c;
    }
    return 0;
}

// Returns true when Row was stored. With csvIgnore the existing record stays and becomes the
// current one.
bool TCSVDatabase::HandleDuplicate(int p, const TCSVRowData &Row)
{
    switch (FDuplicates) {
    case csvAccept:
        // Row goes in front of the equal record.
        InsertAt(p, Row);
        return true;
    case csvReplace:
        FRecords[std::size_t(p)]->Assign(Row.ToStringList());
        FRecordNumber = p;
        FModified = true;
        return true;
    case csvError:
        throw ECSVListError("Duplicate record");
    case csvIgnore:
    default:
        FRecordNumber = p;
        return false;
    }
}

bool TCSVDatabase::AddSorted(const TCSVRowData &Row)
{
    TUpdateBracket bracket(*this);
    if (FRecords.empty() || FSortFields.Count() == 0) {
        AddRecord(Row);
        return true;
    }
    const int last = RecordCount() - 1;
    // Rows that arrive in order are appended here without a search.
    if (CompareKeys(Row, *FRecords[std::size_t(last)]) > 0) {
        AddRecord(Row);
        return true;
    }
    // Halves the span until lo and hi are neighbours. Adding 25 to 10, 20, 30, 40: mid 1 moves lo
    // to 1, mid 2 moves hi to 2, and the row is inserted at 2.
    int lo = 0;
    int hi = last;
    if (CompareKeys(Row, *FRecords[std::size_t(hi)]) == 0)
        return HandleDuplicate(hi, Row);
    do {
        const int mid = (lo + hi) / 2;
        const int c = CompareKeys(Row, *FRecords[std::size_t(mid)]);
        if (c < 0)
            hi = mid;
        else if (c > 0)
            lo = mid;
        else
            return HandleDuplicate(mid, Row);
    } while (hi - lo >= 2);
    const int c = CompareKeys(Row, *FRecords[std::size_t(lo)]);
    // Only possible with lo still at 0, because lo moves only to records smaller than Row.
    if (c < 0) {
        InsertAt(0, Row);
        return true;
    }
    if (c > 0) {
        if (CompareKeys(Row, *FRecords[std::size_t(hi)]) != 0) {
            InsertAt(hi, Row);
            return true;
        }
        return HandleDuplicate(hi, Row);
    }
    return HandleDuplicate(lo, Row);
}

void TCSVDatabase::Sort()
{
    TUpdateBracket bracket(*this);
    TCSVDatabase copy;
    // Holds the records while this table is emptied and refilled. FDuplicates applies again to
    // each one, so csvIgnore keeps only the first of several with equal keys.
    copy.Assign(*this);
    ClearRecords();
    for (const auto &record : copy.FRecords)
        AddSorted(*record);
    // The range marks go by position, and the positions have changed.
    CancelRange();
}

} // namespace sporalyx
