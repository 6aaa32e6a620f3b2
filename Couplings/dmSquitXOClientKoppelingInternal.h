// Helpers shared by the sources of TmodSquitXOClientKoppeling; not for use
// outside them.
#pragma once

#include <climits>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "SysUtils.h"
#include "uKormDatabase.h"
#include "uLog.h"
#include "uXmlDom.h"

namespace sxo {

inline void LogDebug(const std::string& Text) { GlobalLog->AddLog(ltDebug, Text); }
inline void LogDebugFmt(std::string_view Text, const std::vector<TVarRec>& Args) {
    GlobalLog->AddLogFmt(ltDebug, Text, Args);
}

// A whole number as an int; a value out of range (from an outside answer)
// stops at the limits.
inline int ClampToInt(double Value) {
    if (!(Value > INT_MIN)) return INT_MIN;
    if (!(Value < INT_MAX)) return INT_MAX;
    return static_cast<int>(Value);
}
// To the nearest whole number, halves to the even one.
inline int RoundHalfEven(double Value) { return ClampToInt(std::nearbyint(Value)); }
// To the nearest whole number, halves up.
inline int RoundHalfUp(double Value) { return ClampToInt(std::floor(Value + 0.5)); }

// The text of the first node the path finds from Node; '' when none.
inline std::string NodeText(const TXmlNode& Node, std::string_view Path) {
    if (!Node) return {};
    const TXmlNode Found = Node.SelectSingleNode(Path);
    return Found ? Found.Text() : std::string();
}

// A whole number as Squit XO sends keys and ids; false for anything else.
inline bool ParseWholeNumber(const std::string& Text, int& Value) {
    const std::string T = Trim(Text);
    if (T.empty()) return false;
    for (size_t i = (T[0] == '-' ? 1 : 0); i < T.size(); ++i)
        if (T[i] < '0' || T[i] > '9') return false;
    return TryStrToInt(T, Value);
}

// Column kinds of the column writer.
constexpr int ckText = 1;
constexpr int ckInteger = 3;
constexpr int ckDate = 9;

// Writes one column of one row: a text (quoted here, cut to Width when that
// is above 0), an integer (NULL for an empty value, 0 for one that is no
// number) or a day number as a date (NULL for an empty value). Table and
// column names must be plain names. A failing statement is shown
// ("SQL FAILED:") and raised again.
void UpdateTableField(const std::string& Table, const std::string& Column, int Kind, int KeyValue,
                      const std::string& KeyColumn, const std::string& Value, int Width = 0);

}  // namespace sxo
