/*
 * Implements the person lookup and the subscription bookkeeping of TmodStUFbgKoppeling. GetPersoon
 * sends a request through GetPersoonStUFbg, either to TGbaClient for areas whose supplier is
 * "Centric" or to the broker with the settings text of MaakGbaSettings, and can fall back to
 * GetPersoonGbaV when the answer is a not-found. Subscriptions are rows of StUFbgPersoon.
 * CheckAndUpdatePersoonAbonnement, PersoonAbonnementOpzeggen and the cancel helpers only set flags
 * and clear Gesynchroniseerd. VerwerkAbonnementenUpdates later sends an Add or Remove for each row
 * with Gesynchroniseerd 0, then updates or deletes the row. FixVoorloopnulDubbelingen rewrites
 * keys stored without leading zeros through the same flags and then runs that send step.
 */
#include "dmStUFbgKoppeling.h"

#include <algorithm>
#include <vector>

#include "Utf8.h"
#include "dmData.h"
#include "dmInstance.h"
#include "dmKORMIniFile.h"
#include "dmStUFbgVSKoppeling.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibWindows.h"
#include "qvxmllib.h"
#include "uDataNotifier.h"
#include "uGbaClient.h"
#include "uGbaVClient.h"
#include "uKormDatabase.h"
#include "uLog.h"
#include "uPersoonXml.h"

std::unique_ptr<TmodStUFbgKoppeling> modStUFbgKoppeling;

// The lambda captures this, so the registration must not outlive the object; the destructor clears
// it for that reason.
TmodStUFbgKoppeling::TmodStUFbgKoppeling() {
    SetPersoonAbonnementOpzeggen([this](const std::string& BSN) { PersoonAbonnementOpzeggen(BSN); });
}

TmodStUFbgKoppeling::~TmodStUFbgKoppeling() { SetPersoonAbonnementOpzeggen(nullptr); }

namespace {

// Compared whole against the error text of the broker or client, to tell a not-found apart from
// every other failure.
constexpr const char* cNietGevonden = "parsing done, first answer-object is not ok";
// A reply that is no person record is quoted up to this many characters.
constexpr size_t cQuotedReply = 200;

void LogDebug(const std::string& Text) { GlobalLog->AddLog(ltDebug, Text); }

std::string Instelling(const std::string& Naam, int Gebied) { return modKormIniFile->InstellingByName(Naam, Gebied); }

// An exact, case-sensitive match; any other value, empty included, routes the area to the broker.
bool IsCentric(int Gebied) { return Instelling("gba_leverancier_brs", Gebied) == "Centric"; }

// The broker module of the program; the module is stateless, so a program
// (or test) that did not create it gets a private one.
TmodStUFbgVSKoppeling& Broker() {
    // Constructed on the first call only; it is used only while modStUFbgVSKoppeling is null at
    // the moment of the call.
    static TmodStUFbgVSKoppeling eigen;
    return modStUFbgVSKoppeling ? *modStUFbgVSKoppeling : eigen;
}

// A log folder for the broker: "c:\" when none is set, and the folder
// separator added in the form the folder is written in.
std::string BrokerLogMap(std::string Map) {
    if (Map.empty()) return "c:\\";
    // The separator follows the style already in the text: "/var/log" becomes "/var/log/",
    // "d:\logs" becomes "d:\logs\", and "d:/logs/" stays as it is.
    if (Map.back() != '\\' && Map.back() != '/') Map += Map.find('/') != std::string::npos ? '/' : '\\';
    return Map;
}

bool Bevat(const std::vector<std::string>& Lijst, const std::string& Waarde) {
    return std::find(Lijst.begin(), Lijst.end(), Waarde) != Lijst.end();
}

}  // namespace

// One row of StUFbgPersoon as a notice needs it.
struct TmodStUFbgKoppeling::TAbonnement {
    // SleutelKORM is the padded BSN; SleutelGBA is the registry's own key, or "NB" while the
    // registry has not sent one.
    std::string SleutelKORM, SleutelGBA;
    bool Nieuw = false, Opzeggen = false, UitGbaV = false;
    // Defaults to area 1, the same value used when the column GebiedNr is NULL.
    int GebiedNr = 1;
};

// ------------------------------------------------------------------ lookup

bool TmodStUFbgKoppeling::GetPersoon(const std::string& BSN, int Gebied, std::string& Persoon, std::string& Error) {
    Persoon.clear();
    Error.clear();
    // The padded key is used for the request and for the subscription check, so "12345678" and
    // "012345678" look up the same person.
    const std::string sleutel = SleutelVanBSN(BSN);
    if (!GetPersoonStUFbg(sleutel, Gebied, Persoon, Error)) return false;
    // A reply that is no person record would pass for a found nobody and
    // hide the registry's real trouble.
    if (!IsPersoonRecord(Persoon)) {
        Error = Format("De GBA koppeling geeft een foutmelding: 'Antwoord is geen persoon: %s'",
                       utf8::Truncate(Persoon, cQuotedReply));
        LogDebug("Foutmelding: " + Error);
        return false;
    }
    // A real person record needs no fallback. Only a not-found goes on to the GBA-V steps.
    if (!IsGeenPersoon(Persoon)) return true;
    if (!modKormIniFile->InstellingIsJa("gba_koppeling_gba-v", Gebied)) return true;
    bool bevestigd = false;
    // A confirmed subscription means the registry already follows this person. A GBA-V fetch is
    // refused then and returns False, and Persoon keeps the not-found record.
    if (HeeftAbonnement(sleutel, bevestigd) && bevestigd) {
        Error = "Persoon moet uit GBA-V opgehaald worden, maar heeft al een afnemerindicatie.";
        return false;
    }
    return GetPersoonGbaV(sleutel, Gebied, Persoon, Error);
}

bool TmodStUFbgKoppeling::GetPersoonStUFbg(const std::string& Sleutel, int Gebied, std::string& Persoon,
                                           std::string& Error) {
    // The request is built in Persoon itself. After the call, Persoon is logged as the answer.
    Persoon = MaakPersoonVerzoek(Sleutel, Sleutel, "");
    LogDebug("Verzoek: " + Persoon);
    // Built, and a reference number drawn, on both paths, although only the broker call below
    // receives it.
    const std::string settings = MaakGbaSettings("synchroon", Gebied);
    LogDebug("Settings: " + settings);
    std::string fout;
    if (IsCentric(Gebied)) {
        TGbaClient client(Gebied);
        client.GetPersoon(Sleutel, Persoon, fout);
    } else {
        Broker().GetPersonInformation(Gebied, Persoon, settings, fout);
    }
    // An empty error text alone counts as success, whatever Persoon holds. GetPersoon then checks
    // the record itself.
    if (fout.empty()) {
        LogDebug("Antwoord: " + Persoon);
        return true;
    }
    if (fout == cNietGevonden) {
        Error = Format("Persoon met BSNummer '%s' niet gevonden", Sleutel);
        LogDebug("Geen antwoord: " + Error);
    } else {
        Error = Format("De GBA koppeling geeft een foutmelding: '%s'", fout);
        LogDebug("Foutmelding: " + Error);
    }
    return false;
}

bool TmodStUFbgKoppeling::GetPersoonGbaV(const std::string& Sleutel, int Gebied, std::string& Persoon,
                                         std::string& Error) {
    TGbaVClient client(Gebied);
    return client.GetPersoon(Sleutel, Persoon, Error);
}

std::string TmodStUFbgKoppeling::MaakGbaSettings(const std::string& Soort, int Gebied) {
    auto instelling = [Gebied](const char* naam) { return Instelling(naam, Gebied); };
    // Any Soort other than "synchroon" or "asynchroon" leaves serveraddress empty, and the request
    // is treated as synchronous for the receiving application.
    const bool asynchroon = Soort == "asynchroon";
    std::string serveraddress;
    if (asynchroon)
        serveraddress = instelling("gba_server_adres_asynchroon");
    else if (Soort == "synchroon")
        serveraddress = instelling("gba_server_adres_synchroon");
    const std::string leverancier = instelling("gba_leverancier_brs");
    // Only the supplier "GetronicsPinkRoccade" has a separate receiving application for notices;
    // every other case uses gba_ontvanger_applicatie.
    const std::string receivingapplication = leverancier == "GetronicsPinkRoccade" && asynchroon
                                                 ? instelling("gba_ontvanger_applicatie_asynchroon")
                                                 : instelling("gba_ontvanger_applicatie");
    // The service writes broker logs to its temp folder and the interactive program to
    // log_directory. Either way, an empty setting becomes "c:\".
    const std::string logpath = BrokerLogMap(instelling(ServiceMode() ? "tavroservice_temp" : "log_directory"));

    const std::pair<const char*, std::string> waarden[] = {
        {"serveraddress", serveraddress},
        {"sendingadministration", instelling("gba_zender_administratie")},
        {"sendingapplication", instelling("gba_zender_applicatie")},
        {"sendingorganisation", instelling("gba_zender_organisatie")},
        {"sendinguser", instelling("gba_zender_gebruiker")},
        {"receivingadministration", instelling("gba_ontvanger_administratie")},
        {"receivingapplication", receivingapplication},
        {"receivingorganisation", instelling("gba_ontvanger_organisatie")},
        {"receivinguser", instelling("gba_ontvanger_gebruiker")},
        {"dolog", BoolToTrueFalse(GlobalLog->LogTypes().Contains(ltDebug))},
        {"logpath", logpath},
        {"refnumber", StUFbgReferentienummer(Gebied)},
        {"soapversion", instelling("gba_versie_soap")},
        {"stufbgversion", "0" + StrReplaceAll(instelling("gba_versie_stufbg"), ".", "")},
        {"usessl", instelling("gba_gebruikt_ssl")},
        {"leverancier", leverancier},
        {"certificateThumbprint", instelling("gba_vingerafdruk_certificaat_korm")},
    };
    std::string s = "<settings>";
    // Each value is XML-escaped, so a setting holding "<" or "&" cannot break the settings
    // document. Element names are fixed texts.
    for (const auto& [naam, waarde] : waarden) s += Format("<%s>%s</%s>", naam, XmlEscape(waarde), naam);
    return s + "</settings>";
}

// ------------------------------------------------------------------ subscriptions

bool TmodStUFbgKoppeling::HeeftAbonnement(const std::string& BSN, bool& Bevestigd) {
    Bevestigd = false;
    // The key is padded before the query, so callers may pass a BSN with or without its leading
    // zeros.
    auto q = MainDb().OpenQueryFmt("Select * From StUFbgPersoon Where SleutelKORM = '%s'", {SQLQuote(SleutelVanBSN(BSN))});
    // Zero rows and several rows both answer False, with Bevestigd left False.
    if (q->RecordCount() != 1) return false;
    Bevestigd = q->FieldByName("AbonnementBevestigd").AsInteger() == 1;
    return true;
}

void TmodStUFbgKoppeling::PersoonAbonnementOpzeggen(const std::string& BSN) {
    const std::string sleutel = SleutelVanBSN(BSN);
    int rijen = 0;
    {
        // The block closes the query before the update runs.
        auto q = MainDb().OpenQueryFmt("Select * From StUFbgPersoon Where SleutelKORM = '%s'", {SQLQuote(sleutel)});
        rijen = q->RecordCount();
    }
    // With zero or several rows nothing is marked.
    if (rijen == 1) ZegAbonnementOp(sleutel);
}

void TmodStUFbgKoppeling::ZegAbonnementOp(const std::string& SleutelKORM) {
    MainDb().ExecuteSQLStatementFmt(
        "Update StUFbgPersoon Set Gesynchroniseerd = 0, AbonnementOpzeggen = 1 Where SleutelKORM = '%s'",
        {SQLQuote(SleutelKORM)});
}

void TmodStUFbgKoppeling::OpzeggingPersoonAbonnementAnnuleren(const std::string& SleutelKORM) {
    // Quoted: the key is text (a number comparison fails on PostgreSQL and
    // never matches on SQLite), and it comes from incoming messages.
    MainDb().ExecuteSQLStatementFmt(
        "Update StUFbgPersoon set Gesynchroniseerd = 0, AbonnementOpzeggen = 0 Where SleutelKORM = '%s'",
        {SQLQuote(SleutelVanBSN(SleutelKORM))});
}

void TmodStUFbgKoppeling::VoegAbonnementToe(const std::string& SleutelKORM, const std::string& SleutelGBA,
                                            int Gebied, bool UitGbaV, const std::string& FunctieAdresGbaV) {
    MainDb().ExecuteSQLStatementFmt(
        "Insert Into StUFbgPersoon (SleutelKORM, SleutelGBA, AbonnementOpzeggen, Nieuw, Gesynchroniseerd, "
        "AbonnementBevestigd, GebiedNr, UitGbaV, FunctieAdresGbaV) Values ('%s', '%s', %d, %d, %d, %d, %d, %s, '%s')",
        {SQLQuote(SleutelKORM), SQLQuote(SleutelGBA.empty() ? "NB" : SleutelGBA), 0, 1, 0, 0, Gebied,
         BoolToOneZero(UitGbaV), SQLQuote(FunctieAdresGbaV)});
}

void TmodStUFbgKoppeling::CheckAndUpdatePersoonAbonnement(const std::string& SleutelKORM,
                                                          const std::string& SleutelGBA, int Gebied, bool UitGbaV,
                                                          const std::string& FunctieAdresGbaV) {
    GlobalLog->AddLogFmt(ltDebug,
                         "CheckAndUpdatePersoonAbonnement(SleutelKORM: %s; SleutelGBA: %s; Gebied: %d; UitGbaV: %s; "
                         "FunctieAdresGbaV: %s)",
                         {SleutelKORM, SleutelGBA, Gebied, BoolToTrueFalse(UitGbaV), FunctieAdresGbaV});
    // A subscription needs either a registry key or a GBA-V origin; without both, nothing is
    // written or changed.
    if (SleutelGBA.empty() && !UitGbaV) {
        LogDebug("Geen SleutelGBA, niet uit GBA-V, dus geen abonnement.");
        return;
    }
    const std::string sleutel = SleutelVanBSN(SleutelKORM);
    bool opzeggen = false, opnieuw = false;
    {
        auto q = MainDb().OpenQueryFmt("Select * From StUFbgPersoon Where SleutelKORM = '%s'", {SQLQuote(sleutel)});
        // The query is closed before the insert, so the insert does not run while this query is
        // still open.
        if (q->Eof()) {
            q.Close();
            VoegAbonnementToe(sleutel, SleutelGBA, Gebied, UitGbaV, FunctieAdresGbaV);
            return;
        }
        LogDebug(AbonnementRegel(*q));
        opzeggen = q->FieldByName("AbonnementOpzeggen").AsInteger() == 1;
        // Sent before but never confirmed: clearing G makes the next run send the Add again.
        opnieuw = q->FieldByName("AbonnementBevestigd").AsInteger() == 0 &&
                  q->FieldByName("Gesynchroniseerd").AsInteger() == 1;
    }
    // A pending cancellation is withdrawn before any resend is considered. The row then has G0
    // anyway, so the next run sends an Add.
    if (opzeggen)
        OpzeggingPersoonAbonnementAnnuleren(sleutel);
    else if (opnieuw)
        MainDb().ExecuteSQLStatementFmt("Update StUFbgPersoon Set Gesynchroniseerd = 0 where SleutelKORM = '%s'",
                                    {SQLQuote(sleutel)});
}

void TmodStUFbgKoppeling::VerwerkAbonnementenUpdates() {
    try {
        // Read whole and closed before the first notice goes out.
        std::vector<TAbonnement> abonnementen;
        {
            auto q = MainDb().OpenQuery("Select * From StUFbgPersoon Where Gesynchroniseerd = 0");
            for (; !q->Eof(); q->Next()) {
                TAbonnement a;
                a.SleutelKORM = q->FieldByName("SleutelKORM").AsString();
                a.SleutelGBA = q->FieldByName("SleutelGBA").AsString();
                a.Nieuw = q->FieldByName("Nieuw").AsInteger() == 1;
                a.Opzeggen = q->FieldByName("AbonnementOpzeggen").AsInteger() == 1;
                const TField& gebied = q->FieldByName("GebiedNr");
                // A NULL area counts as area 1.
                a.GebiedNr = gebied.IsNull() ? 1 : gebied.AsInteger();
                a.UitGbaV = q->FieldByName("UitGbaV").AsInteger() == 1;
                abonnementen.push_back(std::move(a));
            }
        }
        // An exception here leaves this row and every later one with G0, to be sent on a later
        // run.
        for (const TAbonnement& a : abonnementen) VerwerkAbonnement(a);
    } catch (...) {
        const std::string melding = Format("Fout bij verwerking abonnementen GBA. Originele foutmelding: %s",
                                           GetExceptionDetails(std::current_exception(), false));
        GlobalLog->AddLog(ltError, melding);
        // A dialog appears only in the interactive program outside debug mode; the service and
        // debug runs only log.
        if (!ServiceMode() && !(modInstance && modInstance->DebugMode())) DataMessage(mtError, melding);
    }
}

void TmodStUFbgKoppeling::VerwerkAbonnement(const TAbonnement& A) {
    LogDebug("Process abonnement.");
    GlobalLog->AddLogFmt(ltDebug, "sleutelKORM: %s; sleutelGBA: %s; nieuw: %s; opzeggen: %s; gebiednr: %d; uit GBA-V: %s",
                         {A.SleutelKORM, A.SleutelGBA, BoolToTrueFalse(A.Nieuw), BoolToTrueFalse(A.Opzeggen),
                          A.GebiedNr, BoolToTrueFalse(A.UitGbaV)});
    // A row that is both new and cancelled never reached the registry, so it is deleted without
    // sending anything.
    if (A.Nieuw && A.Opzeggen) {
        // The registry never heard of it.
        MainDb().ExecuteSQLStatementFmt("Delete From StUFbgPersoon Where SleutelKORM = '%s'", {SQLQuote(A.SleutelKORM)});
        return;
    }
    const std::string persoon = MaakPersoonVerzoek(A.SleutelKORM, A.SleutelKORM, A.SleutelGBA);
    const std::string settings = MaakGbaSettings("asynchroon", A.GebiedNr);
    // Rows that are new and cancelled were returned above, so this gives "Remove" exactly when
    // Opzeggen is set and "Add" otherwise.
    const std::string actie = A.Nieuw || !A.Opzeggen ? "Add" : "Remove";
    LogDebug("settings: " + settings);
    LogDebug("personXML: " + persoon);
    LogDebug("action: " + actie);

    const std::string fout = IsCentric(A.GebiedNr)
                                 ? UpdateRegistratieDirect(A, actie)
                                 : Broker().UpdatePersonRegistration(A.GebiedNr, persoon, settings, actie);
    if (!fout.empty()) {
        // The row stays as it is, to be tried at the next run.
        const std::string melding = std::string(A.Opzeggen ? "Verwijderen " : "Registratie ") +
                                    Format("van persoon met BSN %s bij BRS is mislukt.", A.SleutelKORM) +
                                    "\r\nMelding: " + fout;
        if (ServiceMode())
            GlobalLog->AddLogText(ltError, melding);
        else
            DataMessage(mtWarning, melding);
        return;
    }
    // A successful Add sets G1 N0. A successful Remove deletes the row, so a later subscription
    // starts from a fresh insert.
    if (!A.Opzeggen)
        MainDb().ExecuteSQLStatementFmt("Update StUFbgPersoon Set Gesynchroniseerd = 1, Nieuw = 0 Where SleutelKORM = '%s'",
                                    {SQLQuote(A.SleutelKORM)});
    else
        MainDb().ExecuteSQLStatementFmt("Delete From StUFbgPersoon Where SleutelKORM = '%s'", {SQLQuote(A.SleutelKORM)});
}

std::string TmodStUFbgKoppeling::UpdateRegistratieDirect(const TAbonnement& A, const std::string& Actie) {
    TGbaClient client(A.GebiedNr);
    const TGbaAction actie = Actie == "Remove" ? gbaRemove : gbaAdd;
    std::string fout;
    // A GBA-V person gets its indication placed through the GBA-V route. Otherwise the registry
    // key is needed. With "NB" nothing is sent and the error stays empty, so the caller still
    // treats the notice as accepted: an Add is marked synchronised and a Remove deletes the row
    // locally.
    if (A.UitGbaV && actie == gbaAdd)
        client.PlaatsAfnemerindicatieNavGbaV(A.SleutelKORM, fout);
    else if (A.SleutelGBA != "NB")
        client.UpdatePersoonRegistratie(A.SleutelKORM, A.SleutelGBA, actie, fout);
    else
        GlobalLog->AddLogFmt(ltDebug, "SleutelGba (%s) niet bekend, alleen lokaal wissen. SleutelKORM: %s",
                             {A.SleutelGBA, A.SleutelKORM});
    return fout;
}

// ------------------------------------------------------------------ repair and overview

void TmodStUFbgKoppeling::FixVoorloopnulDubbelingen() {
    try {
        // Commits the caller's open work, so a failure below rolls back only what this repair
        // wrote.
        MainDb().CommitRetaining();
        std::vector<std::string> korteSleutels, volledigeSleutels, dubbeleSleutels;
        {
            auto q = MainDb().OpenQuery("select sleutelkorm from stufbgpersoon");
            for (; !q->Eof(); q->Next()) {
                const std::string sleutel = q->Fields(0).AsString();
                GlobalLog->AddLogFmt(ltDebug, "Found key: %s", {sleutel});
                const std::string volledig = SleutelVanBSN(sleutel);
                // A key that padding lengthens was stored short: "12345678" pads to "012345678"
                // and is collected.
                if (volledig != sleutel) korteSleutels.push_back(sleutel);
                // Two stored keys that pad to the same value are a duplicate: "12345678" and
                // "012345678" put "012345678" in dubbeleSleutels once.
                if (!Bevat(volledigeSleutels, volledig))
                    volledigeSleutels.push_back(volledig);
                else
                    dubbeleSleutels.push_back(volledig);
            }
        }

        LogDebug("Dubbelingen opzeggen");
        for (const std::string& dubbel : dubbeleSleutels) {
            GlobalLog->AddLogFmt(ltDebug, " -> %s", {dubbel});
            // The short form is the padded key without its first character: "012345678" gives
            // "12345678". The assertion requires that form to be one of the collected short keys.
            const std::string kort = utf8::Substr(dubbel, 1);
            KormAssertAt(Bevat(korteSleutels, kort),
                         Format("%s is in doubleKeys, but %s not in shortKeys", dubbel, kort), "dmStUFbgKoppeling",
                         259);
            // The short row of a duplicate is only cancelled, because the full key already has a
            // row. It leaves korteSleutels so the loop below does not convert it too.
            ZegAbonnementOp(kort);
            korteSleutels.erase(std::find(korteSleutels.begin(), korteSleutels.end(), kort));
        }

        LogDebug("Korte omzetten");
        for (const std::string& kort : korteSleutels) {
            GlobalLog->AddLogFmt(ltDebug, " -> %s", {kort});
            int gebied = 1;
            bool uitGbaV = false;
            std::string functieAdres;
            {
                // Quoted: the key is text and must match as text.
                auto q = MainDb().OpenQueryFmt("select * from stufbgpersoon where sleutelkorm = '%s'", {SQLQuote(kort)});
                KormAssertAt(!q->Eof(), Format("%s is in shortKeys, but can't find it in stufbgpersoon", kort),
                             "dmStUFbgKoppeling", 285);
                const TField& gebiedNr = q->FieldByName("GebiedNr");
                gebied = gebiedNr.IsNull() ? 1 : gebiedNr.AsInteger();
                uitGbaV = q->FieldByName("UitGbaV").AsInteger() == 1;
                functieAdres = q->FieldByName("FunctieAdresGbaV").AsString();
            }
            // Each remaining short key gets a new padded row with "NB" as registry key, copying
            // area, GBA-V flag and address function. The short row is then cancelled, so the send
            // step adds one and removes the other.
            VoegAbonnementToe(SleutelVanBSN(kort), "NB", gebied, uitGbaV, functieAdres);
            ZegAbonnementOp(kort);
        }

        // This call catches and logs its own failures, so a failed send does not roll back the key
        // repair above.
        VerwerkAbonnementenUpdates();
        MainDb().CommitRetaining();
    } catch (...) {
        MainDb().RollbackRetaining();
        GlobalLog->AddLogText(ltError, FormatExceptionText("TmodStUFbgKoppeling.FixVoorloopnulDubbelingen",
                                                           std::current_exception(), false));
    }
}

std::string TmodStUFbgKoppeling::AbonnementRegel(TDataSet& Rij) {
    auto getal = [&Rij](const char* naam) { return Rij.FieldByName(naam).AsInteger(); };
    return Format(" - sleutelKORM: %s; sleutelGBA: %s; opzeggen: %d; nieuw: %d; gesynchroniseerd: %d; bevestigd: %d; "
                  "gebiednr: %d; uitGbaV: %d; functieAdresGbaV: %s",
                  Rij.FieldByName("SleutelKORM").AsString(), Rij.FieldByName("SleutelGBA").AsString(),
                  getal("AbonnementOpzeggen"), getal("Nieuw"), getal("Gesynchroniseerd"), getal("AbonnementBevestigd"),
                  getal("GebiedNr"), getal("UitGbaV"), Rij.FieldByName("FunctieAdresGbaV").AsString());
}

void TmodStUFbgKoppeling::LogAbonnementen(const char* Sql, const char* Kop) {
    auto q = MainDb().OpenQuery(Sql);
    if (q->Eof()) return;
    // Kop is a format text with one %d, filled with the number of rows.
    GlobalLog->AddLogFmt(ltDebug, Kop, {q->RecordCount()});
    for (; !q->Eof(); q->Next()) LogDebug(AbonnementRegel(*q));
}

void TmodStUFbgKoppeling::LogAbonnementen() {
    // NULL counts as unconfirmed here. The second query's comparison excludes NULL rows, so each
    // row appears in at most one list.
    LogAbonnementen("Select * From StUFbgPersoon Where AbonnementBevestigd = 0 Or AbonnementBevestigd Is Null",
                    "StUFbgKoppeling: %d onbevestigde abonnementen:");
    LogAbonnementen("Select * From StUFbgPersoon Where AbonnementBevestigd != 0",
                    "StUFbgKoppeling: %d bevestigde abonnementen:");
}
