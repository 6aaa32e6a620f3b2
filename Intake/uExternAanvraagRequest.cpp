/*
 * Implements the steps shared by the request classes that process one stored application, working
 * on the protected fields. The common start records the date, the request document and the
 * external case key. The lock steps claim keys and lock the subject, and they remember only a
 * subject that was actually locked. AfrondenVerwerking either rolls back and parks the message
 * with its collected reasons, or clears the subject's notice; either way it then unlocks.
 * VerwerkEnRondAf wraps a processing body so that any exception rolls back and unlocks before it
 * goes on. The other helpers write persons, roles, machines, attachments, export nodes and times
 * in the request's own format.
 */
#include "uExternAanvraagRequest.h"

#include <algorithm>

#include "dmData.h"
#include "dmDataParentInternal.h"
#include "dmKORMIniFile.h"
#include "dmStUFbgKoppeling.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uExternAanvraagRequestInternal.h"
#include "uHeapGuard.h"
#include "uKormDatabase.h"
#include "uKormUtil.h"
#include "uKormXmlLib.h"
#include "uLog.h"

namespace {

using dmdata::LogDebug;
using dmdata::LogDebugFmt;
using externaanvraag::Data;

TmodStUFbgKoppeling& StUFbg() {
    // The subscription steps below reach the module only through this accessor, so a missing
    // module stops with this assertion.
    KormAssert(modStUFbgKoppeling != nullptr, "modStUFbgKoppeling bestaat niet.");
    return *modStUFbgKoppeling;
}

}  // namespace

TExternAanvraagRequest::TExternAanvraagRequest() {
    // The process's settings are copied by value and then only the date and time fields are
    // pinned, so other fields such as separators for numbers stay as the process has them, and
    // later changes to the process settings do not reach this copy.
    FFormatSettings = *FormatSettings();
    FFormatSettings.DateSeparator = '-';
    FFormatSettings.ShortDateFormat = "yyyy-mm-dd";
    FFormatSettings.TimeSeparator = ':';
    FFormatSettings.ShortTimeFormat = "h:mm";
    FFormatSettings.LongTimeFormat = "h:mm";
}

TExternAanvraagRequest::~TExternAanvraagRequest() = default;

void TExternAanvraagRequest::VerwerkAanvraagAlgemeen(TXmlDocument& Request, const std::string& SoapMsg, bool IsZsDms,
                                                     TDateTime Aanvraagdatum) {
    LogDebug("TExternAanvraagRequest.VerwerkAanvraagAlgemeen");
    FAanvraagDatum = Aanvraagdatum;
    // Only the pointer is kept, so the caller's document must outlive every step that reads
    // FRequest.
    FRequest = &Request;
    FExterneZaaksleutel = IsZsDms ? GetNodeText(Request, "object", "identificatie") : GetNodeText(Request, "zaakid");
    // On a retry only the registration is skipped; the date, document and case key are still
    // refreshed from this call.
    if (!FIsRetry) RegistreerSoapMsg(SoapMsg);
}

// ---------------------------------------------------------------- lock and finish

bool TExternAanvraagRequest::LockSubject(int SubjectID, std::string& AndereGebruiker) {
    const bool result = Data().LockSubject(SubjectID, AndereGebruiker);
    // A refused lock leaves FGelocktSubjectID untouched, so Ontgrendel never unlocks a subject
    // that another user holds.
    if (result) FGelocktSubjectID = SubjectID;
    return result;
}

void TExternAanvraagRequest::LockSubjectKeys(const std::vector<std::string>& Keys) {
    if (Data().LockSubjectKeys(Keys)) return;
    TmodData& data = Data();
    // A failed key claim is reported as if the front-office user held the subject, so
    // RaiseSubjectLockedException's comparison picks its "another TavroService" text.
    RaiseSubjectLockedException(data.GetGebruikerNaam(data.GetGebruikerIDByInlogNaam("frontoffice")));
}

void TExternAanvraagRequest::Ontgrendel() {
    if (FGelocktSubjectID < 0) return;
    const int subject = FGelocktSubjectID;
    // The field is cleared before the unlock call, so a second Ontgrendel does not unlock the same
    // subject again, even when UnLockSubject threw. This happens when VerwerkEnRondAf's catch
    // follows AfrondenVerwerking's own unlock.
    FGelocktSubjectID = -1;
    Data().UnLockSubject(subject, false);
}

void TExternAanvraagRequest::AfrondenVerwerking() {
    // A text the memory could not take parks the message, also where a step
    // went on without it: its work is never kept half done.
    if (const std::string geheugen = THeapGuard::Exceeded(); !geheugen.empty()) {
        // The heap guard's text is added as a reason only when no collected reason already quotes
        // it. When added, it goes first in the list.
        const bool gemeld = std::any_of(FParkeerRedenen.begin(), FParkeerRedenen.end(), [&](const auto& reden) {
            return reden->Melding.find(geheugen) != std::string::npos;
        });
        if (!gemeld)
            FParkeerRedenen.insert(FParkeerRedenen.begin(), std::make_unique<TParkeerReden>(geheugen, cPrkException));
    }
    // Starts true so that the path without reasons can never reach the throw below.
    bool geparkeerd = true;
    if (!FParkeerRedenen.empty()) {
        LogDebug("Moet aanvraag parkeren.");
        // Rolling back first drops the half-done work, so the unlock's commit keeps only the
        // parking written next.
        MainDb().RollbackRetaining();
        geparkeerd =
            ParkeerExternRequest(FExterneZaaksleutel, FSoapExternDocID, FFoBerichtID, FParkeerRedenen, FAanvraagDatum);
    } else {
        // An empty notice clears what an earlier processing left on the subject.
        Data().UpdateSubjectMelding(FSubjectID, "");
    }
    // Unlocking comes before the throw, so a failed parking still frees the subject for the retry.
    Ontgrendel();
    // Not parked: not done either. The core rolls back and tries the message again.
    if (!geparkeerd) throw Exception(Format("Aanvraag van FoBericht %d kon niet geparkeerd worden.", FFoBerichtID));
    // Subscription updates run only for an unparked request with the service setting on for
    // FHuidigGebied, and they get their own commit.
    if (FParkeerRedenen.empty() && modKormIniFile->InstellingIsJa("gba_service_aan", FHuidigGebied)) {
        StUFbg().VerwerkAbonnementenUpdates();
        MainDb().CommitRetaining();
    }
    LogDebug("Verwerking aanvraag klaar.");
}

bool TExternAanvraagRequest::VerwerkEnRondAf(const std::function<void()>& Werk) {
    try {
        Werk();
        // Inside: a failed notice update must not leave the committed locks
        // behind, or the retry is refused by this service's own lock.
        AfrondenVerwerking();
    } catch (...) {
        // Half a request must not become durable through the unlock's commit.
        try {
            MainDb().RollbackRetaining();
            Ontgrendel();
        } catch (const std::exception& e) {
            // A failing rollback or unlock is only logged, so the exception rethrown below is
            // always the original one.
            GlobalLog->AddLog(ltError, "TExternAanvraagRequest: afbreken mislukt: " + ExceptionMessage(e));
        }
        throw;
    }
    // The result is read after AfrondenVerwerking, which leaves the list as collected, so true
    // means the request was not parked.
    return FParkeerRedenen.empty();
}

// ---------------------------------------------------------------- persons and roles

int TExternAanvraagRequest::PersoonXmlToDb(const std::string& BSN, const std::string& Email,
                                           const std::string& Telefoonnummer, bool IsSubpersoon, bool IsZsDmsAanvraag,
                                           bool IsRechtspersoon) {
    LogDebugFmt("TExternAanvraagRequest.PersoonXmlToDb(BSN: %s; Email: %s; Telefoonnummer: %s; IsSubpersoon: %s; "
                "IsZsDmsAanvraag: %s; IsRechtspersoon: %s): Integer",
                {BSN, Email, Telefoonnummer, BoolToTrueFalse(IsSubpersoon), BoolToTrueFalse(IsZsDmsAanvraag),
                 BoolToTrueFalse(IsRechtspersoon)});
    const auto betrokkene = FBetrokkenen.find(BSN);
    // Only persons already collected in FBetrokkenen can be written; no registry is asked here.
    if (betrokkene == FBetrokkenen.end()) throw Exception(Format("Persoon met bsn %s zit niet in FBetrokkenen.", BSN));
    TXmlDocument doc;
    doc.LoadXml(betrokkene->second);
    TmodData& data = Data();
    auto tekst = [&](const char* naam) { return GetNodeText(doc, naam); };
    // Every text goes between quotes through SQLQuote, cut where a width is given.
    auto quoted = [](const std::string& s, int breedte = 0) { return SQLQuote(s, breedte); };

    std::string naam, plaats;
    std::string voorletters, voornamen, tussenvoegsel, achternaam, straat, straatnaam, huisletter;
    std::string postcode, cijfers, letters, woonplaats, geboorteplaats, geboorteland, geslacht, sofinummer;
    std::string geboortedatum, vertrekdatum, sleutelGBA, email, telefoon;
    int huisnummer = -1, indicatieGeheim = -1;
    if (IsRechtspersoon) {
        // A legal person gets only a name (at most 100) and a place (at most 50). Its sleutelGBA
        // stays empty, so no subscription is updated for it below.
        naam = quoted(tekst("statutaireNaam"), 100);
        plaats = quoted(data.VertaalPlaats(tekst("woonplaatsnaam")), 50);
    } else {
        sofinummer = tekst("sofinummer");
        // A record without sofinummer is treated as absent from GBA. The check runs on the raw
        // text, before quoting.
        if (sofinummer.empty()) throw Exception(Format("Persoon met bsn %s zit niet in GBA.", BSN));
        // The dates become Oracle SQL literals and go into the statement unquoted through %s.
        geboortedatum = DateTimeToSQL(dtOracle, GetNodeDate(doc, "geboortedatum"));
        vertrekdatum = DateTimeToSQL(dtOracle, GetNodeDate(doc, "datumvertrekuitnederland"));
        geboorteland = quoted(data.VertaalLand(tekst("geboorteland")), 50);
        geboorteplaats = quoted(data.VertaalPlaats(tekst("geboorteplaats")), 50);
        geslacht = quoted(tekst("geslacht"));
        achternaam = quoted(tekst("geslachtsnaam"), 50);
        tussenvoegsel = quoted(tekst("tussenvoegsel"), 20);
        voorletters = quoted(tekst("voorletters"), 10);
        voornamen = quoted(tekst("voornamen"), 50);
        huisletter = quoted(tekst("huisletter"), 10);
        huisnummer = StrToIntOrMinusOne(tekst("huisnummer"));
        indicatieGeheim = StrToIntOrMinusOne(tekst("indicatieGeheim"));
        std::string genormaliseerd;
        // Fills the digits, letters and normalised form from the raw postcode; each is quoted
        // afterwards, so the normaliser never sees quotes.
        NormalizePostcodeString(tekst("postcode"), cijfers, letters, genormaliseerd, false, false);
        postcode = quoted(genormaliseerd);
        cijfers = quoted(cijfers);
        letters = quoted(letters);
        straatnaam = quoted(tekst("straatnaam"), 50);
        straat = StreetLine(tekst("straatnaam"), huisnummer, tekst("huisletter"), true);
        woonplaats = quoted(data.VertaalPlaats(tekst("woonplaatsnaam")), 50);
        sleutelGBA = tekst("sleutelVerzendend");
        // ZS-DMS records carry their own contact data; otherwise the caller's e-mail and telephone
        // are used.
        email = quoted(IsZsDmsAanvraag ? tekst("email") : Email, 80);
        telefoon = quoted(IsZsDmsAanvraag ? tekst("telefoonNummer") : Telefoonnummer, 15);
        sofinummer = quoted(sofinummer);
    }
    LogDebug("done reading xml");

    std::string sql;
    int result = -1;
    if (IsSubpersoon) {
        // A sub-person is attached to FSubjectID, so a subject must be set before this call.
        KormAssert(FSubjectID >= 0, "Geen subjectid om subpersoon mee te maken.");
        // The key is drawn from the generator before the insert, so it is known without reading
        // the row back and is what the method returns.
        result = MainDb().GetAnyID("gen_subpersoonid");
        sql = std::string("INSERT INTO SUBPERSOON (SUBPERSOONID,SUBJECTNR,VOORLETTERS,VOORNAAM,TUSSENVOEGSEL,"
                          "ACHTERNAAM,STRAAT,STRAATNAAM,STRAATNUMMER,") +
              "STRAATLETTER,POSTCODE,POSTCODECIJFER,POSTCODELETTER,PLAATS,LAND,TELEFOONNUMMER,MOBIELNUMMER,"
              "FAXNUMMER,GEBOORTEDATUM," +
              "BSNUMMER,GEBOORTEPLAATS,GESLACHT,GEBOORTELAND,EMAILADRES," +
              "INDICATIEGEHEIM, DATUMVERTREKUITNEDERLAND) VALUES" +
              FormatV(" (%d, %d, '%s', '%s', '%s', '%s', '%s', '%s', %d, '%s', '%s', '%s', '%s', '%s', '', '%s', "
                      "'', '', %s, '%s', '%s', '%s', '%s', '%s', %d, %s)",
                      {result, FSubjectID, voorletters, voornamen, tussenvoegsel, achternaam, straat, straatnaam,
                       huisnummer, huisletter, postcode, cijfers, letters, woonplaats, telefoon, geboortedatum,
                       sofinummer, geboorteplaats, geslacht, geboorteland, email, indicatieGeheim, vertrekdatum});
    } else {
        result = MainDb().GetAnyID("gen_persoonid");
        if (IsRechtspersoon)
            sql = "INSERT INTO PERSOON (PERSOONID,NAAM,PLAATS,ISRECHTSPERSOON,RECHTSPERSOONNR) VALUES" +
                  Format(" (%d, '%s', '%s', 1, -1)", result, naam, plaats);
        else
            sql = std::string("INSERT INTO PERSOON (PERSOONID,TITEL,VOORLETTERS,VOORNAAM,TUSSENVOEGSEL,ACHTERNAAM,"
                              "STRAAT,STRAATNAAM,STRAATNUMMER,") +
                  "STRAATLETTER,POSTCODE,PLAATS,LAND,TELEFOONNUMMER,MOBIEL,FAXNUMMER,GEBOORTEDATUM," +
                  "SOFINUMMER,GEBOORTEPLAATS,GESLACHT,GEBOORTELAND,EMAILADRES,ISGEVAARLIJK," +
                  "VOLMACHTNR, ISRECHTSPERSOON,RECHTSPERSOONNR, INDICATIEGEHEIM, DATUMVERTREKUITNEDERLAND) VALUES" +
                  FormatV(" (%d, '', '%s', '%s', '%s', '%s', '%s', '%s', %d, '%s', '%s', '%s', '', '%s', '', '', "
                          "%s, '%s', '%s', '%s', '%s', '%s', 0, -1, 0, -1, %d, %s)",
                          {result, voorletters, voornamen, tussenvoegsel, achternaam, straat, straatnaam, huisnummer,
                           huisletter, postcode, woonplaats, telefoon, geboortedatum, sofinummer, geboorteplaats,
                           geslacht, geboorteland, email, indicatieGeheim, vertrekdatum});
    }
    // Runs in the open transaction; nothing is committed here, so a later rollback drops the
    // person too.
    MainDb().ExecuteSQLStatement(sql);

    // Both the service setting and a sleutelVerzendend are needed. For example, a natural person
    // whose record lacks that key is written but not subscribed.
    if (modKormIniFile->InstellingIsJa("gba_service_aan", FHuidigGebied) && !sleutelGBA.empty()) {
        LogDebug("Update abonnement.");
        StUFbg().CheckAndUpdatePersoonAbonnement(BSN, sleutelGBA, FHuidigGebied, false, "");
    } else {
        LogDebug("Abonnement wordt niet geüpdatet. SleutelGBA: " + sleutelGBA);
    }
    LogDebugFmt("TExternAanvraagRequest.PersoonXmlToDb(BSN: %s; Email: %s; Telefoonnummer: %s; IsSubpersoon: %s; "
                "IsZsDmsAanvraag: %s): %d",
                {BSN, Email, Telefoonnummer, BoolToTrueFalse(IsSubpersoon), BoolToTrueFalse(IsZsDmsAanvraag), result});
    return result;
}

void TExternAanvraagRequest::SetRol(int PersoonID, int Rol) {
    LogDebugFmt("TExternAanvraagRequest.SetRol(PersoonID: %d; Rol: %d)", {PersoonID, Rol});
    // Walks the map keys in ascending order. With no requested product types, no role is written.
    for (const auto& [produktType, info] : FAangevraagdeProduktTypes) SetRol(PersoonID, Rol, produktType);
}

void TExternAanvraagRequest::SetRol(int PersoonID, int Rol, int ProdukttypeNr) {
    LogDebugFmt("TExternAanvraagRequest.SetRol(PersoonID: %d; Rol: %d; ProdukttypeNr: %d)",
                {PersoonID, Rol, ProdukttypeNr});
    Data().AddRolPersoon(Rol, PersoonID, ProdukttypeNr, FSubjectID, Now());
}

// ---------------------------------------------------------------- company and documents

void TExternAanvraagRequest::InsertKansspelautomaten() {
    LogDebug("TExternAanvraagRequest.InsertKansspelautomaten");
    // A count of zero or less writes no machines; each row takes its key from GEN_SPEELAUTOID
    // inside the statement itself.
    for (int i = 0; i < FAantalKans; ++i)
        MainDb().ExecuteSQLStatementFmt("INSERT INTO SPEELAUTO(SPEELAUTOID, SPEELAUTOTYPENR, BEDRIJFNR, EXPLOITANTNR) "
                                    "VALUES (%s         , 1              , %d       , %d)",
                                    {GeneratorSQL("GEN_SPEELAUTOID", 1, dtOracle), FBedrijfID, FExploitantID});
}

void TExternAanvraagRequest::RaiseSubjectLockedException(const std::string& AndereGebruiker) {
    LogDebugFmt("RaiseSubjectLockedException(AndereGebruiker: %s) - FSubjectID: %d; ", {AndereGebruiker, FSubjectID});
    TmodData& data = Data();
    const std::string subject = data.GetSubjectNaam(FSubjectID);
    const std::string frontoffice = data.GetGebruikerNaam(data.GetGebruikerIDByInlogNaam("frontoffice"));
    // The front-office user name marks a lock held by a service, so the text points to another
    // TavroService instead of a person.
    const char* melding = AndereGebruiker == frontoffice
                              ? "De aanvraag wordt waarschijnlijk door een andere TavroService verwerkt (het "
                                "subject %s is in gebruik door %s)."
                              : "Het subject %s is in gebruik door %s.";
    throw Exception(Format(melding, subject, AndereGebruiker));
}

void TExternAanvraagRequest::VerwerkBijlages() {
    LogDebug("TExternAanvraagRequest.VerwerkBijlages");
    // Only the document of each pair is used; the description plays no part in recording.
    for (auto& [omschrijving, document] : FBijlages) document->AddToDb(FSubjectID, FHuidigGebied, 0);
}

std::string TExternAanvraagRequest::MaakExportNode(const std::string& Opening, const std::string& Sluiting,
                                                   TDateTime Van, TDateTime Tm, const std::string& Bouw) {
    const std::string van = FormatDateTime("dd-mm-yyyy", Van);
    const std::string tm = FormatDateTime("dd-mm-yyyy", Tm);
    // Van and Tm on the same day give a single "dd-mm-yyyy". Different days give "van t/m tm",
    // each part in that form.
    const std::string datum = van != tm ? Format("%s t/m %s", van, tm) : van;
    auto data = [](const char* naam, const std::string& waarde) {
        return Format("<data name=\"%s\">", naam) + XmlEscape(waarde) + "</data>";
    };
    std::string result = "<node name=\"export\">";
    result += data("datum", datum);
    result += data("opening", Opening);
    result += data("sluiting", Sluiting);
    result += data("tm", tm);
    result += data("van", van);
    // The empty beschrijving element is added only together with a non-empty bouw.
    if (!Bouw.empty()) result += data("bouw", Bouw) + "<data name=\"beschrijving\"></data>";
    result += "</node>";
    return result;
}

TDateTime TExternAanvraagRequest::LeesTijd(const std::string& Tekst) const {
    TDateTime result = 0;
    if (!TryStrToTime(Tekst, result, FFormatSettings))
        throw EConvertError(Format("'%s' is not a valid time", Tekst));
    return result;
}

std::string TExternAanvraagRequest::SchrijfTijd(TDateTime Tijd) const {
    // ShortTimeFormat is "h:mm", so seconds are dropped: a time of 9:05:30 is written "9:05", and
    // LeesTijd reads that back as 9:05.
    return FormatDateTime(FFormatSettings.ShortTimeFormat, Tijd, FFormatSettings);
}
