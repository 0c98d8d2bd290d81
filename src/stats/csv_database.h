// In-memory table of text records with a header, a field-name map, sort keys with sorted insertion and a
// change notification; rows travel as comma-separated lines.
#pragma once

#include "stats/csv_row_data.h"
#include "stats/huge_int_array.h"
#include "stats/stats.h"
#include "stats/value_string_list.h"

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace sporalyx
{

enum TCSVDuplicates { csvIgnore, csvAccept, csvError, csvReplace };
enum TRangeMode { rmGlobal, rmIncluded, rmExcluded };

// Raised by AddSorted under csvError with the text "Duplicate record".
class ECSVListError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TCSVDatabase
{
public:
    TCSVDatabase();
    ~TCSVDatabase();
    TCSVDatabase(const TCSVDatabase &) = delete;
    TCSVDatabase &operator=(const TCSVDatabase &) = delete;

    virtual void Clear();

    QString HeaderRow() const { return FHeaderRow; }
    void SetHeaderRow(const QString &Value);
    int FieldCount() const { return FFieldCount; }
    void SetFieldCount(int Value);
    const TCSVRowData &FieldNames() const { return FFieldNames; }
    QString FieldName(int Fld) const { return FFieldNames.Text(Fld); }
    // Column of a field name (case-sensitive), -1 when absent.
    int FieldIndex(const QString &Name) const { return FSortedFieldNames.GetCodeOf(Name); }
    const TValueStringList &SortedFieldNames() const { return FSortedFieldNames; }
    const TCSVRowData &EmptyRecord() const { return FEmptyRecord; }

    // Decodes the line into a new record (not padded to the field count).
    void AddRecord(const QString &Txt);
    void AddRecord(const TCSVRowData &Row);
    // Pads the store with empty records up to Rec, then inserts a copy of Row at Rec.
    void InsertRecord(int Rec, const TCSVRowData &Row);
    void SetRecord(int Rec, const TCSVRowData &SL);
    void SetRecord(int Rec, const QStringList &SL);
    // Appends empty records until Idx exists and returns that row (owned by the store). Idx must be >= 0.
    TCSVRowData &GetRow(int Idx);
    QString GetFieldValue(int Rec, int Fld);
    QString GetFieldValue(int Fld);
    int RecordCount() const { return int(FRecords.size()); }
    int RecordNumber() const { return FRecordNumber; }

    void Assign(const TCSVDatabase &Src, TRangeMode Status = rmGlobal);
    void ClearRecords();
    void CancelRange();

    void ClearSortFields();
    void AddSortField(int Fld, int SortType);
    void AdjustSortFields();
    const TCSVRowData &SortFields() const { return FSortFields; }
    TCSVDuplicates Duplicates() const { return FDuplicates; }
    void SetDuplicates(TCSVDuplicates Value) { FDuplicates = Value; }
    // Stores Row in key order; reports whether it was stored (see the duplicate modes).
    bool AddSorted(const TCSVRowData &Row);
    void Sort();

    void BeginUpdate();
    void EndUpdate();
    std::function<void()> OnChange;

    // Statistics of one column's numeric cells (see stats.h).
    TStats GetStatistics(const QString &Fld, bool IgnoreZero) const;
    TStats GetStatistics(int FieldNo, bool IgnoreZero) const;

    bool Modified() const { return FModified; }
    bool HeaderChanged() const { return FHeaderChanged; }
    bool HasHeaderRow() const { return FHasHeaderRow; }
    void SetHasHeaderRow(bool Value) { FHasHeaderRow = Value; }
    QChar ItemSeparator() const { return FItemSeparator; }
    void SetItemSeparator(QChar Value) { FItemSeparator = Value; }
    QString FileName() const { return FFileName; }
    void SetFileName(const QString &Value) { FFileName = Value; }
    bool CaseSensitive() const { return FCaseSensitive; }
    void SetCaseSensitive(bool Value) { FCaseSensitive = Value; }
    bool MatchExact() const { return FMatchExact; }
    void SetMatchExact(bool Value) { FMatchExact = Value; }
    int PrimaryField() const { return FMasterField; }
    void SetPrimaryField(int Value) { FMasterField = Value; }
    int Status(int Rec) { return FStatus.GetData(Rec); }

private:
    // -1 when N sorts before record R, 0 when equal on every key, +1 after.
    int CompareKeys(const TCSVRowData &N, const TCSVRowData &R) const;
    bool HandleDuplicate(int p, const TCSVRowData &Row);
    void InsertAt(int p, const TCSVRowData &Row);

    TCSVRowData FFieldNames;
    QString FHeaderRow;
    int FFieldCount = 0;
    TValueStringList FSortedFieldNames;
    TCSVRowData FEmptyRecord;
    TCSVRowData FSortFields;
    TCSVDuplicates FDuplicates = csvIgnore;
    int FRecordNumber = -1;
    int FHoldOff = 0;
    bool FModified = false;
    bool FNeedsReIndex = true;
    bool FHeaderChanged = false;
    THugeIntArray FStatus;
    THugeIntArray FIndexed;
    bool FHasHeaderRow = true;
    QChar FItemSeparator = QLatin1Char('|');
    int FMasterField = -1;
    QString FFileName;
    bool FCaseSensitive = false;
    bool FMatchExact = false;
    bool FDestroying = false;
    std::vector<std::unique_ptr<TCSVRowData>> FRecords;
};

} // namespace sporalyx
