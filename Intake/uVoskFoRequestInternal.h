// Helpers shared by the source files of the front-office request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "SysUtils.h"
#include "dmData.h"
#include "dmDataParentInternal.h"
#include "dmKORMIniFile.h"
#include "dmStUFbgKoppeling.h"
#include "uExternAanvraagRequestInternal.h"
#include "uKormDatabase.h"
#include "uKormXmlLib.h"
#include "uLog.h"

namespace voskfo {

using dmdata::LogDebug;
using dmdata::LogDebugFmt;
using externaanvraag::Data;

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
