// Helpers shared by the source files of TmodDataParent and TmodData; not
// for use outside the data modules (the request classes of the intake share
// the debug log lines).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "SysUtils.h"
#include "uDbDataSet.h"
#include "uLog.h"

namespace dmdata {

inline void LogDebug(const std::string& text) { GlobalLog->AddLog(ltDebug, text); }
inline void LogDebugFmt(std::string_view text, const std::vector<TVarRec>& args) {
    GlobalLog->AddLogFmt(ltDebug, text, args);
}

// The smallest value of the first column over all rows, Default when there is
// no row or every value is NULL. Used where the statement has no ORDER BY and
// the first row would decide: the result is the same on every backend.
inline int MinFirstColumn(TDataSet& q, int Default) {
    int result = Default;
    bool found = false;
    for (q.First(); !q.Eof(); q.Next()) {
        const TField& f = q.Fields(0);
        if (f.IsNull()) continue;
        const int v = f.AsInteger();
        if (!found || v < result) result = v;
        found = true;
    }
    return result;
}

// The same for a first column read as text and converted: values that are
// no integer are skipped.
inline int MinFirstColumnFromText(TDataSet& q, int Default) {
    int result = Default;
    bool found = false;
    for (q.First(); !q.Eof(); q.Next()) {
        int v = 0;
        if (!TryStrToInt(q.Fields(0).AsString(), v)) continue;
        if (!found || v < result) result = v;
        found = true;
    }
    return result;
}

// MinFirstColumn for statements that select a key and a second number (the
// subject of a company or sub-person): the key of the row with the smallest
// key, and that row's second column in Second; Default for both when there
// is no row.
inline int MinFirstColumnWithSecond(TDataSet& q, int Default, int& Second) {
    int result = Default;
    Second = Default;
    bool found = false;
    for (q.First(); !q.Eof(); q.Next()) {
        const TField& f = q.Fields(0);
        if (f.IsNull()) continue;
        const int v = f.AsInteger();
        if (found && v >= result) continue;
        result = v;
        Second = q.Fields(1).IsNull() ? Default : q.Fields(1).AsInteger();
        found = true;
    }
    return result;
}

// The smallest non-empty text of the first column ('' when none), for
// unordered statements whose first row would decide.
inline std::string MinFirstColumnText(TDataSet& q) {
    std::string result;
    for (q.First(); !q.Eof(); q.Next()) {
        std::string v = q.Fields(0).AsString();
        if (!v.empty() && (result.empty() || v < result)) result = std::move(v);
    }
    return result;
}

// Identifiers reach SQL only from fixed lists: raises EArgumentException
// with Message + Name unless Name is one of Allowed in any ASCII letter case.
inline void CheckNameInList(const std::string& Name, std::initializer_list<std::string_view> Allowed,
                            const std::string& Message) {
    for (std::string_view a : Allowed)
        if (SameText(Name, a)) return;
    throw EArgumentException(Message + Name);
}

}  // namespace dmdata
