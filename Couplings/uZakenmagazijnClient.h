// The municipality's case store (zakenmagazijn): new case numbers, the
// registration of a new case, whether a case exists, status updates and
// closing. Case numbers are three characters (the case type code), "." and
// more.
//
// Per-area settings, read on every call: zakenmagazijn_server_adres_base
// (the services are at "/ZakenmagazijnService" and "/ZaaknummerService"
// below it, or "/ZakenmagazijnManager" and "/Zaaknummer" when it is the
// development address zakenmagazijn_server_adres_ontwikkel),
// zakenmagazijn_namespace_status and zakenmagazijn_namespace_zaaknummer
// (the namespaces, when they differ from the built-in ones).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "SysUtils.h"

class TZakenmagazijnClient {
public:
    explicit TZakenmagazijnClient(int GebiedID);

    int HuidigGebied() const { return FHuidigGebied; }
    void SetHuidigGebied(int Value) { FHuidigGebied = Value; }
    // "Now" of the dates sent; tests set it.
    std::function<TDateTime()> Clock = [] { return ::Now(); };

    // True when the number starts with three characters and a "."; the
    // code is those three characters.
    static bool GetZaaktypeCode(const std::string& Zaaknummer, std::string& ZaaktypeCode);
    // A new case number from the number service; '' when it answers none,
    // an exception with its text when it answers a fault.
    std::string NieuwZaaknummer(const std::string& Zaaktype, int Jaartal, int Maand);
    // Registers a new case with status ON; raises when it is not registered.
    bool CreeerZaak(const std::string& VoskZaaknummer, const std::string& BIN, const std::string& BSN,
                    const std::string& ZaaktypeOmschrijving, TDateTime EinddatumGepland);
    // True for the case-detail answer, False for the not-found fault of this
    // number; any other answer raises.
    bool ZaakBestaat(const std::string& Zaaknummer);
    // Status and date of a case the case store knows (one it does not know
    // is left alone: True without a send).
    bool UpdateZaak(int ZaakID, const std::string& Statuscode, TDateTime EinddatumGepland);
    bool UpdateZaak(const std::string& VoskZaaksleutel, const std::string& Statuscode, TDateTime EinddatumGepland);
    // The update with status code "AF" and the end date.
    bool SluitZaak(int ZaakID, TDateTime Einddatum);

private:
    // The base address read now and the service's path below it.
    std::string Adres(const char* Pad, const char* OntwikkelPad);
    std::string ManagerAdres();
    std::string NummerAdres();
    std::string Instelling(const std::string& Naam) const;
    // The namespace a setting names, else the built-in one; escaped.
    std::string Namespace(const std::string& Setting, const char* Default) const;
    std::string Datum(TDateTime Value) const;
    std::string Envelope(const std::string& Action, const std::string& Body) const;
    static bool CheckOperatiestatus(const std::string& Antwoord);

    std::string FDateTimeFormat;
    std::string FServerAdres;
    int FHuidigGebied;
};

// The instance of the whole run, for area 1; the program entries make it
// before the data modules and free it after them.
extern std::unique_ptr<TZakenmagazijnClient> ZakenmagazijnClient;
