/*
 * Turns workflow edge codes into type codes and product-type numbers. GetProcesTypeCode removes
 * the "edge_" and "apv_" prefixes, keeps the text up to the next underscore and logs every call at
 * debug level. GetProduktTypeNrByEdgeCode sends APV edges straight to cpAPV and looks the others
 * up in an ordered prefix table.
 */
#include "uProduktType.h"

#include <utility>

#include "SysUtils.h"
#include "uLog.h"

std::string GetProcesTypeCode(std::string_view EdgeCode, bool& IsApv) {
    IsApv = false;
    // Both tests are case-sensitive at the start, the removals ignore case:
    // "EDGE_dh1_0a" therefore keeps its prefix.
    std::string typeCode(EdgeCode);
    if (typeCode.starts_with("edge_")) typeCode = StringReplace(typeCode, "edge_", "", true);
    if (typeCode.starts_with("apv")) {
        // Any code starting with "apv" is flagged, but only "apv_" is removed: "apvkap1_0" yields
        // "apvkap1".
        typeCode = StringReplace(typeCode, "apv_", "", true);
        IsApv = true;
    }
    const size_t underscore = typeCode.find('_');
    // Without a later underscore the code is empty: "edge_bb1" gives "", which then matches no
    // prefix.
    typeCode = underscore == std::string::npos ? std::string() : typeCode.substr(0, underscore);
    GlobalLog->AddLogFmt(ltDebug, "GetProcesTypeCode(EdgeCode: %s; out IsApv: %s): %s",
                         {std::string(EdgeCode), IsApv ? "true" : "false", typeCode});
    return typeCode;
}

int GetProduktTypeNrByEdgeCode(std::string_view EdgeCode, std::string& TypeCode) {
    bool isApv = false;
    TypeCode = GetProcesTypeCode(EdgeCode, isApv);
    // APV edges skip the prefix table, so their type code is never checked against it.
    if (isApv) return cpAPV;
    // First match wins: "dh15" must stand before "dh".
    static const std::pair<std::string_view, int> prefixes[] = {
        {"aw", 5},  {"bb", 17}, {"bz", 28}, {"cv", 32},  {"dh15", 9}, {"dh", 1},  {"es", 25},
        {"ev", 22}, {"ex", 3},  {"gs", 30}, {"hh", 19},  {"os", 27},   {"ov", 29}, {"si", 24},
        {"sxo", 1}, {"vov", 31}, {"vt", 4}, {"vv", 23},
    };
    // Both "dh" and "sxo" lead to 1; a code such as "xyz1" falls through to the assertion.
    for (const auto& [prefix, number] : prefixes)
        if (TypeCode.starts_with(prefix)) return number;
    KormAssert(false, Format("Geen produkttypenr gevonden bij edgecode %s.", std::string(EdgeCode)));
    return -1;  // not reached
}

int GetProduktTypeNrByEdgeCode(std::string_view EdgeCode) {
    std::string typeCode;
    return GetProduktTypeNrByEdgeCode(EdgeCode, typeCode);
}
