// Helpers shared by the source files of TmodDataParent and TmodData; not
// for use outside the data modules.
#pragma once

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

}  // namespace dmdata
