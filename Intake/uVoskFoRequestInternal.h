// Helpers shared by the source files of the front-office request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SysUtils.h"
#include "dmData.h"
#include "dmKORMIniFile.h"
#include "dmStUFbgKoppeling.h"
#include "uKormDatabase.h"
#include "uKormXmlLib.h"
#include "uLog.h"

namespace voskfo {

inline void LogDebug(const std::string& Text) { GlobalLog->AddLog(ltDebug, Text); }
inline void LogDebugFmt(std::string_view Text, const std::vector<TVarRec>& Args) {
    GlobalLog->AddLogFmt(ltDebug, Text, Args);
}

inline TKormDatabase& Db() {
    KormAssert(MainDatabase != nullptr, "MainDatabase bestaat niet.");
    return *MainDatabase;
}

inline TmodData& Data() {
    KormAssert(modData != nullptr, "modData bestaat niet.");
    return *modData;
}

inline TmodStUFbgKoppeling& StUFbg() {
    KormAssert(modStUFbgKoppeling != nullptr, "modStUFbgKoppeling bestaat niet.");
    return *modStUFbgKoppeling;
}

inline std::string Instelling(const std::string& Naam, int Gebied) {
    return modKormIniFile->InstellingByName(Naam, Gebied);
}

inline bool Bevat(std::string_view Tekst, std::string_view Deel) { return Tekst.find(Deel) != std::string_view::npos; }

// Every element of that local name anywhere below Doc, each as a document of
// its own, in document order.
inline std::vector<TXmlDocumentPtr> Elementen(const TXmlDocument& Doc, const std::string& Naam) {
    std::vector<TXmlDocumentPtr> result;
    for (const TXmlNode& node : Doc.SelectNodes("//*[local-name()='" + Naam + "']")) result.push_back(GetNodeAsDoc(node));
    return result;
}

}  // namespace voskfo
