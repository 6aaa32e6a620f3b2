/*
 * Holds single database values and the rows of an opened query. TDbValue records its kind plus an
 * integer, a float or a text slot; the factories fill one slot, and the As* methods convert across
 * kinds on reading. TDataSet owns the TField objects and the rows, and a TField reads through its
 * owner's ValueAt for the current row, so every field follows the cursor. SetData and Close
 * destroy the existing TField objects, so references to fields taken earlier must not be used
 * after either call.
 */
#include "uDbDataSet.h"

#include <cmath>

#include "uDbTranslate.h"

TDbValue TDbValue::Integer(int64_t v) {
    TDbValue r;
    r.FKind = vkInteger;
    r.FInt = v;
    return r;
}
TDbValue TDbValue::Float(double v) {
    TDbValue r;
    r.FKind = vkFloat;
    r.FFloat = v;
    return r;
}
TDbValue TDbValue::Text(std::string v) {
    TDbValue r;
    r.FKind = vkText;
    r.FText = std::move(v);
    return r;
}
TDbValue TDbValue::Blob(std::string bytes) {
    TDbValue r;
    r.FKind = vkBlob;
    r.FText = std::move(bytes);
    return r;
}
TDbValue TDbValue::DateTime(TDateTime v) {
    TDbValue r;
    r.FKind = vkDateTime;
    // A date uses the float slot as a day number, so AsFloat returns it unchanged.
    r.FFloat = v;
    return r;
}

int64_t TDbValue::AsInt64() const {
    switch (FKind) {
        case vkNull: return 0;
        case vkInteger: return FInt;
        case vkFloat:
        // llround sends halves away from zero: 2.5 gives 3, -2.5 gives -3.
        case vkDateTime: return std::llround(FFloat);
        case vkText:
        case vkBlob: {
            int64_t v = 0;
            std::string t = Trim(FText);
            // An integer text is tried first, then a float with '.': " 3.6 " trims to "3.6", fails
            // as an integer, reads as 3.6 and rounds to 4.
            if (TryStrToInt64(t, v)) return v;
            double d = 0;
            if (TryStrToFloat(t, d, '.')) return std::llround(d);
            throw EConvertError(Format("'%s' is not a valid integer value", FText));
        }
    }
    return 0;
}

double TDbValue::AsFloat() const {
    switch (FKind) {
        case vkNull: return 0;
        case vkInteger: return static_cast<double>(FInt);
        case vkFloat:
        case vkDateTime: return FFloat;
        case vkText:
        case vkBlob: {
            double d = 0;
            std::string t = Trim(FText);
            // '.' is tried before the process's own decimal separator.
            if (TryStrToFloat(t, d, '.') || TryStrToFloat(t, d)) return d;
            throw EConvertError(Format("'%s' is not a valid floating point value", FText));
        }
    }
    return 0;
}

std::string TDbValue::AsString() const {
    switch (FKind) {
        case vkNull: return {};
        case vkInteger: return IntToStr(FInt);
        case vkFloat: return FloatToStr(FFloat);
        case vkDateTime: return DateTimeToStr(FFloat);
        case vkText:
        case vkBlob: return FText;
    }
    return {};
}

TDateTime TDbValue::AsDateTime() const {
    switch (FKind) {
        case vkNull: return 0;
        case vkInteger: return static_cast<double>(FInt);
        case vkFloat:
        case vkDateTime: return FFloat;
        case vkText:
        case vkBlob: {
            TDateTime dt = 0;
            // The ISO form is tried before the locale's form.
            if (dbtranslate::TryParseIsoDateTime(FText, dt)) return dt;
            if (TryStrToDateTime(FText, dt)) return dt;
            throw EConvertError(Format("'%s' is not a valid date and time", FText));
        }
    }
    return 0;
}

// ---------------------------------------------------------------- TField

const TDbValue& TField::Value() const { return FOwner->ValueAt(FIndex); }
std::string TField::AsString() const { return Value().AsString(); }
int TField::AsInteger() const { return static_cast<int>(Value().AsInt64()); }
int64_t TField::AsLargeInt() const { return Value().AsInt64(); }
double TField::AsFloat() const { return Value().AsFloat(); }
TDateTime TField::AsDateTime() const { return Value().AsDateTime(); }
// NULL gives false without any conversion; a non-numeric text raises EConvertError.
bool TField::AsBoolean() const { return !IsNull() && Value().AsInt64() != 0; }

// ---------------------------------------------------------------- TDataSet

TDataSet::TDataSet(std::string name) : FName(std::move(name)) {}
TDataSet::~TDataSet() = default;

void TDataSet::SetData(std::vector<std::string> names, std::vector<TFieldType> types,
                       std::vector<std::vector<TDbValue>> rows) {
    FFields.clear();
    // A name with no matching type gets ftUnknown; each field's index is its position in names.
    for (size_t i = 0; i < names.size(); ++i)
        FFields.push_back(std::make_unique<TField>(this, static_cast<int>(i), std::move(names[i]),
                                                   i < types.size() ? types[i] : ftUnknown));
    FRows = std::move(rows);
    // The cursor starts on the first row; with no rows Eof is true at once.
    FRecNo = 0;
    FBof = true;
    FActive = true;
}

void TDataSet::Close() {
    // Closing a set that is not active does nothing and does not run AfterClose.
    if (!FActive) return;
    FActive = false;
    FRows.clear();
    FFields.clear();
    FRecNo = 0;
    if (AfterClose) AfterClose(*this);
}

void TDataSet::First() {
    FRecNo = 0;
    FBof = true;
}
void TDataSet::Next() {
    // Next stops one past the last row, where Eof is true and ValueAt gives NULL.
    if (FRecNo < static_cast<int>(FRows.size())) ++FRecNo;
    FBof = false;
}
void TDataSet::Prior() {
    if (FRecNo > 0) --FRecNo;
    // Bof becomes true again only once the cursor is back on the first row.
    FBof = FRecNo == 0;
}
void TDataSet::Last() {
    // With no rows the cursor stays at 0 and Bof is true.
    FRecNo = FRows.empty() ? 0 : static_cast<int>(FRows.size()) - 1;
    FBof = FRows.empty();
}

TField& TDataSet::Fields(int index) {
    if (index < 0 || index >= static_cast<int>(FFields.size()))
        throw EListError(Format("List index out of bounds (%d)", index));
    return *FFields[index];
}

TField* TDataSet::FindField(std::string_view name) {
    // When two fields share a name, ignoring case, the first one wins.
    for (auto& f : FFields)
        if (SameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) {
    if (TField* f = FindField(name)) return *f;
    throw Exception(Format("%s: Field '%s' not found", FName, std::string(name)));
}

std::vector<std::string> TDataSet::FieldNames() const {
    std::vector<std::string> r;
    for (auto& f : FFields) r.push_back(f->FieldName());
    return r;
}

const TDbValue& TDataSet::ValueAt(int index) const {
    // A single static NULL is returned for every out-of-range read, so the reference stays valid.
    static const TDbValue null;
    // An inactive set, a cursor past the end or a row shorter than index all give NULL.
    if (!FActive || FRecNo < 0 || FRecNo >= static_cast<int>(FRows.size())) return null;
    const auto& row = FRows[FRecNo];
    if (index < 0 || index >= static_cast<int>(row.size())) return null;
    return row[index];
}
