#include "dmStUFbgEDIKoppeling.h"

#include <dlfcn.h>

#include <filesystem>

#include "Utf8.h"
#include "dmKORMIniFile.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uDataNotifier.h"
#include "uLog.h"

std::unique_ptr<TmodStUFbgEDIKoppeling> modStUFbgEDIKoppeling;

namespace {

constexpr const char* cNietGevonden = "parsing done, first answer-object is not ok";

std::u16string NaarUtf16(std::string_view Text) {
    std::u16string r;
    for (size_t i = 0; i < Text.size();) {
        char32_t cp = utf8::Next(Text, i);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            r += static_cast<char16_t>(0xD800 + (cp >> 10));
            r += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            r += static_cast<char16_t>(cp);
        }
    }
    return r;
}

// A lone surrogate becomes U+FFFD.
std::string VanUtf16(const char16_t* Text) {
    std::string r;
    if (!Text) return r;
    for (const char16_t* p = Text; *p; ++p) {
        char32_t cp = *p;
        if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        utf8::Append(r, cp);
    }
    return r;
}

std::string MaakVerzoek(const std::string& BSNummer) {
    return "<person><geboortedatum></geboortedatum><geboorteland></geboorteland><geboorteplaats></geboorteplaats>"
           "<geslacht></geslacht><geslachtsnaam></geslachtsnaam><sofinummer>" +
           XmlEscape(BSNummer) +
           "</sofinummer><telefoonnummer></telefoonnummer><voornamen></voornamen><tussenvoegsel></tussenvoegsel>"
           "<huisletter></huisletter><huisnummer></huisnummer><straatnaam></straatnaam><postcode></postcode>"
           "<woonplaatsnaam></woonplaatsnaam><sleutelVerzendend></sleutelVerzendend>"
           "<sleutelOntvangend></sleutelOntvangend></person>";
}

std::string MaakSettings(int GebiedID) {
    auto instelling = [GebiedID](const char* naam) { return modKormIniFile->InstellingByName(naam, GebiedID); };
    // The library writes its log into this folder: the configured one, else
    // the program log's.
    std::string logpath = instelling("log_directory");
    if (logpath.empty()) logpath = GlobalLog->Path();
    if (!logpath.empty() && logpath.back() != '/') logpath += '/';
    return Format("<settings><serveraddress>%s</serveraddress><serverport>%d</serverport><refnumber>%s</refnumber>"
                  "<sendingorganisation/><sendingapplication>%s</sendingapplication><sendingadministration/>"
                  "<sendinguser>%s</sendinguser><dolog>%s</dolog><logpath>%s</logpath></settings>",
                  XmlEscape(instelling("gba_servernaam")), StrToIntOrMinusOne(instelling("gba_serverpoort")),
                  XmlEscape(StrReplaceAll(instelling("gemeentepostcode"), " ", "")),
                  XmlEscape(instelling("gba_sending_application")), XmlEscape(instelling("gba_sending_user")),
                  BoolToTrueFalse(GlobalLog->LogTypes().Contains(ltStandard)), XmlEscape(logpath));
}

}  // namespace

TmodStUFbgEDIKoppeling::~TmodStUFbgEDIKoppeling() {
    // The library stays loaded until the program ends: texts it handed out
    // may still be read.
    FLibHandle = nullptr;
}

std::string TmodStUFbgEDIKoppeling::BibliotheekPad() {
    const std::string pad = modKormIniFile->IniByName(KeyStuffbgLibrary);
    if (!pad.empty()) return pad;
    return (std::filesystem::path(ProgramPath()).parent_path() / "libstuffbg.so").string();
}

TGetPersonInformation TmodStUFbgEDIKoppeling::LaadBibliotheek() {
    const std::string pad = BibliotheekPad();
    // Never through the library search path: only a named file is loaded.
    if (!std::filesystem::path(pad).is_absolute()) throw Exception("Sorry, ik kan de dll " + pad + " niet laden.");
    std::error_code ec;
    if (!std::filesystem::exists(pad, ec)) throw Exception("Sorry, ik kan de dll " + pad + " niet vinden.");
    if (!FLibHandle) {
        FLibHandle = ::dlopen(pad.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!FLibHandle) {
            const char* reden = ::dlerror();
            GlobalLog->AddLog(ltError, reden ? reden : pad);
            throw Exception("Sorry, ik kan de dll " + pad + " niet laden.");
        }
    }
    ::dlerror();
    void* entry = ::dlsym(FLibHandle, "GetPersonInformation");
    if (!entry) {
        const char* reden = ::dlerror();
        throw Exception(reden ? reden : "GetPersonInformation: undefined symbol");
    }
    return reinterpret_cast<TGetPersonInformation>(entry);
}

bool TmodStUFbgEDIKoppeling::GetPersoon(int GebiedID, const std::string& BSNummer, std::string& Persoon) {
    Persoon.clear();
    const std::string verzoek = MaakVerzoek(BSNummer);
    GlobalLog->AddLogText(ltDebug, "Verzoek: " + verzoek);
    const std::string settings = MaakSettings(GebiedID);
    GlobalLog->AddLogText(ltDebug, "Settings: " + settings);
    const TGetPersonInformation getPersonInformation = LaadBibliotheek();

    const std::u16string verzoek16 = NaarUtf16(verzoek), settings16 = NaarUtf16(settings);
    const char16_t leeg[] = u"";
    const char16_t* antwoord = verzoek16.c_str();
    const char16_t* fout = leeg;
    getPersonInformation(&antwoord, settings16.c_str(), &fout);

    const std::string foutTekst = VanUtf16(fout);
    if (!foutTekst.empty()) {
        std::string melding;
        if (foutTekst == cNietGevonden) {
            melding = Format("Persoon met BSN nummer '%s' niet gevonden", BSNummer);
            GlobalLog->AddLog(ltDebug, "Geen antwoord: " + melding);
        } else {
            melding = Format("De GBA koppeling geeft een foutmelding: '%s'", foutTekst);
            GlobalLog->AddLog(ltDebug, "Foutmelding: " + melding);
        }
        DataMessage(mtError, melding);
        return false;
    }
    Persoon = VanUtf16(antwoord);
    GlobalLog->AddLogText(ltDebug, "Antwoord: " + Persoon);
    return true;
}
