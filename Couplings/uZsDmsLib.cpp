#include "uZsDmsLib.h"

#include "SysUtils.h"
#include "dmKORMIniFile.h"
#include "uKormDatabase.h"

namespace {

TLeverancierZsDms LeverancierFromText(const std::string& S) {
    if (S == "Exxellence") return lvExxellence;
    if (S == "Decos") return lvDecos;
    if (S == "PerfectView") return lvPerfectView;
    if (S == "Orlenvale") return lvOrlenvale;
    throw Exception(Format("Onbekende leverancier ZsDms: '%s'.", S));
}

}  // namespace

TLeverancierZsDms GetLeverancierZsDms(TKormDatabase& ADatabase, int GebiedID) {
    return LeverancierFromText(modKormIniFile->InstellingByName(ADatabase, "zsdms_externe_leverancier", GebiedID));
}

TLeverancierZsDms GetLeverancierZsDms(int GebiedID) {
    return GetLeverancierZsDms(*MainDatabase, GebiedID);
}
