// Rows of a query, fetched whole when it opens, as typed values. Field
// lookup by name ignores letter case. Dates are TDateTime day numbers; the
// layer converts them to and from the backends, never through the locale.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "SysUtils.h"

enum TFieldType { ftUnknown, ftInteger, ftFloat, ftString, ftBlob, ftDateTime };

// One value as a backend hands it over (or as a parameter is bound).
class TDbValue {
public:
    enum TKind { vkNull, vkInteger, vkFloat, vkText, vkBlob, vkDateTime };

    TDbValue() = default;
    static TDbValue Integer(int64_t v);
    static TDbValue Float(double v);
    static TDbValue Text(std::string v);
    static TDbValue Blob(std::string bytes);
    static TDbValue DateTime(TDateTime v);

    TKind Kind() const { return FKind; }
    bool IsNull() const { return FKind == vkNull; }
    int64_t AsInt64() const;       // EConvertError when the text is no number
    double AsFloat() const;
    std::string AsString() const;  // dates as DateTimeToStr, floats as FloatToStr
    TDateTime AsDateTime() const;  // texts in ISO form are read as dates
    // A text's or blob's own bytes, not a copy (a bound message may be large).
    const std::string& Bytes() const { return FText; }

private:
    TKind FKind = vkNull;
    int64_t FInt = 0;
    double FFloat = 0;
    std::string FText;  // text and blob bytes
};

class TDataSet;

// A column of the current row.
class TField {
public:
    TField(TDataSet* owner, int index, std::string name, TFieldType type)
        : FOwner(owner), FIndex(index), FFieldName(std::move(name)), FDataType(type) {}
    const std::string& FieldName() const { return FFieldName; }
    TFieldType DataType() const { return FDataType; }
    int Index() const { return FIndex; }
    const TDbValue& Value() const;
    bool IsNull() const { return Value().IsNull(); }
    std::string AsString() const;  // '' for NULL
    int AsInteger() const;         // 0 for NULL
    int64_t AsLargeInt() const;    // 0 for NULL
    double AsFloat() const;        // 0 for NULL
    TDateTime AsDateTime() const;  // 0 for NULL
    bool AsBoolean() const;        // value <> 0; False for NULL

private:
    TDataSet* FOwner;
    int FIndex;
    std::string FFieldName;
    TFieldType FDataType;
};

// A read query: a name, an SQL text and, once open, all its rows.
class TDataSet {
public:
    explicit TDataSet(std::string name = {});
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    const std::string& Name() const { return FName; }
    const std::string& SQL() const { return FSQL; }
    void SetSQL(std::string sql) { FSQL = std::move(sql); }

    bool Active() const { return FActive; }
    // Fills the rows (the database object does this) and makes the set active.
    void SetData(std::vector<std::string> names, std::vector<TFieldType> types,
                 std::vector<std::vector<TDbValue>> rows);
    // Drops the rows; runs AfterClose when the set was active.
    void Close();
    std::function<void(TDataSet&)> AfterClose;

    bool Eof() const { return !FActive || FRecNo >= static_cast<int>(FRows.size()); }
    bool Bof() const { return FBof; }
    bool IsEmpty() const { return FRows.empty(); }
    void First();
    void Next();
    void Prior();
    void Last();
    int RecordCount() const { return static_cast<int>(FRows.size()); }
    int RecNo() const { return FRecNo + 1; }  // 1-based

    int FieldCount() const { return static_cast<int>(FFields.size()); }
    TField& Fields(int index);                       // EListError when out of range
    TField& FieldByName(std::string_view name);      // Exception when missing
    TField* FindField(std::string_view name);        // nullptr when missing
    std::vector<std::string> FieldNames() const;

    // The value of column i of the current row (NULL past the end).
    const TDbValue& ValueAt(int index) const;

private:
    std::string FName;
    std::string FSQL;
    bool FActive = false;
    bool FBof = true;
    int FRecNo = 0;
    std::vector<std::unique_ptr<TField>> FFields;
    std::vector<std::vector<TDbValue>> FRows;
};
