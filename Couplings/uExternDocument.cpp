/*
 * Turns a document described by an outside system into a DOCUMENT row of a subject. Each
 * TExternDocument gets a fresh GUID when made. AddToDb resolves the case from FZaakIdentificatie,
 * and the subject, area and product type when the caller passes subject -1. It can copy the
 * temporary file into the subject's folder before inserting the row. The row's shape depends on
 * the area's edocs_koppeling switch.
 */
#include "uExternDocument.h"

#include <filesystem>

#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibFiles.h"
#include "qvlibWindows.h"
#include "uKormDatabase.h"
#include "uLog.h"
#include "uPadvertaling.h"

// The array is sized by DocumentTypeCount, so the compiler rejects more entries than that.
const char* const DocumentTypeStrings[DocumentTypeCount] = {
    "aanbieding", "aangifte", "aankondiging", "aanslag", "aantekening", "aanvraag", "aanwijzing",
    "actualiteitenverzoek", "advies", "afspraak", "agenda", "agendapost", "amendement", "annulering",
    "antwoordbrief", "attenderingsform", "basisdocument", "beschikking", "besluit", "besluitenlijst",
    "bevestiging", "bezwaar", "bijlage", "b&w agendapost", "conceptbeschikking", "contract",
    "correspondentie", "doorgeleiding", "factuur", "foto", "fysiek document", "gecomprimeerde map",
    "gemeenteblad", "initiatiefvoorstel", "inkooporder", "instemming", "interpellatieverzoek", "klacht",
    "machtiging", "mededeling", "melding", "motie", "notitie", "offerte", "onderzoek", "ontwerpbeschikking",
    "overeenkomst", "presentatie", "privé", "raadsvoorstel", "rapport", "reboundform", "reg.v.werkzaam-heden",
    "samenvatting", "schriftelijke vraag", "secretarisaantek", "spreadsheet", "tekening", "toezegging",
    "uitnodiging", "verklaring", "verslag", "verzoek", "vraag", "zaak", "zienswijze", "2 minutendebat"
};

TExternDocument::TExternDocument() : FGUID(NewGUIDString()) {}

TExternDocument::~TExternDocument() = default;

void TExternDocument::AddToDb(int SubjectID, int GebiedID, int ProduktTypeNR) {
    KormAssert(modDataParent != nullptr, "modDataParent bestaat niet.");
    TmodDataParent& data = *modDataParent;
    TKormDatabase& db = *MainDatabase;
    // A missing content type is fatal as soon as any area has the eDocs switch on, not only the
    // document's own area.
    KormAssertAt(!(FContentType.empty() && modKormIniFile->InstellingIsErgensJa("edocs_koppeling")),
                 "ContentType extern document onbekend. Eerst ophalen?", "uExternDocument", 93);
    GlobalLog->AddLogFmt(ltDebug, "TExternDocument.AddToDb(SubjectID: %d; GebiedID: %d; ProduktTypeNR: %d);",
                         {SubjectID, GebiedID, ProduktTypeNR});
    FSubjectID = SubjectID;
    FGebiedID = GebiedID;
    FProduktTypeNR = ProduktTypeNR;
    GlobalLog->AddLogFmt(ltDebug, "FZaakIdentificatie: %s; FLokaalOpslaan: %s",
                         {FZaakIdentificatie, BoolToTrueFalse(FLokaalOpslaan)});
    const int zaakID = data.GetZaakIDByExterneZaaksleutel(FZaakIdentificatie);
    GlobalLog->AddLogFmt(ltDebug, "zaakID: %d", {zaakID});
    // Subject -1 means the subject, product type and area all come from the case, and the values
    // the caller passed are replaced.
    if (SubjectID == -1) {
        FSubjectID = data.GetSubjectIDByZaakID(zaakID);
        FProduktTypeNR = db.GetIntegerFmt("select produkttypenr from zaak where zaakid = %d", {zaakID}, -1);
        FGebiedID = data.GetGebiedID(FSubjectID);
    }
    GlobalLog->AddLogFmt(ltDebug, "FProduktTypeNR: %d", {FProduktTypeNR});
    KormAssertAt(FProduktTypeNR >= 0, "TExternDocument.AddToDb: Produkttypenr niet bekend.", "uExternDocument", 108);

    // The name comes from an outside answer: only its last part goes into
    // the subject's folder.
    const std::string naam = BaseFileName(FBestandnaam);
    const std::string map = data.GetSubjectPath(FSubjectID);
    std::string pad = map + naam;
    if (FLokaalOpslaan) {
        if (naam.empty() || naam == "." || naam == "..")
            throw Exception(Format("TExternDocument.AddToDb: ongeldige bestandsnaam '%s'.", FBestandnaam));
        // The folder hangs on the subject's own area, whatever area the caller passed.
        CheckDoelbestandenMap(data.GetGebiedID(FSubjectID), map);
        std::error_code ec;
        std::filesystem::create_directories(map, ec);
        if (!std::filesystem::is_directory(map, ec)) throw Exception(Format("Could not create path %s.", map));
        // Claimed at once: another instance saving the same name takes the next number.
        pad = UniqueFileName(pad, true);
        std::string fout;
        // On a failed copy the claimed name is removed, so no empty numbered file is left behind.
        if (!CopyFileChecked(FTempFilePath, pad, fout)) {
            TryDeleteFile(pad);
            throw Exception(fout);
        }
        // A temp file that cannot be deleted is only logged, because the document is already
        // saved.
        if (!TryDeleteFile(FTempFilePath))
            GlobalLog->AddLogFmt(ltError, "TExternDocument.AddToDb: Could not delete temp file '%s'.", {FTempFilePath});
        GlobalLog->AddLogFmt(ltDebug, "saved: %s", {pad});
    }

    const std::string key = GeneratorSQL("GEN_DOCUMENTID", 1, dtOracle);
    const std::string datum = DateTimeToSQL(dtOracle, FRegistratieDatum);
    // A locally saved file gets EXTERNID NULL, so the upload run later sends it. Otherwise the row
    // carries the outside id.
    const std::string externID = FLokaalOpslaan ? std::string("NULL") : "'" + SQLQuote(FIdentificatie) + "'";
    std::string sql;
    // On an eDocs area the row has a process from GetProcesID, no product type or document number,
    // and MD5CHECKSUM '99'.
    if (modKormIniFile->InstellingIsJa("edocs_koppeling", FGebiedID)) {
        const int proces = data.GetProcesID(FSubjectID, FProduktTypeNR, 0, false);
        GlobalLog->AddLogFmt(ltDebug, "procesid: %d", {proces});
        sql = FormatV("INSERT INTO DOCUMENT (DOCUMENTID, STAPNR, PROCESNR, SUBJECTNR, DOCUMENTNUMMER, BESCHRIJVING, "
                      "PAD, NAAM, DATUM, MD5CHECKSUM, EXTERNID) VALUES (%s, 1, %d, %d, NULL, '%s', '%s', '%s', %s, "
                      "'99', %s)",
                      {key, proces, FSubjectID, SQLQuote(FOmschrijving), SQLQuote(pad), SQLQuote(naam), datum,
                       externID});
    } else {
        // Otherwise the process comes from the case, and the document number is taken from the
        // product type's and the process's counters before the counter is advanced.
        const int proces = db.GetIntegerFmt("select procesnr from zaak where zaakid = %d", {zaakID}, -1);
        GlobalLog->AddLogFmt(ltDebug, "procesid: %d", {proces});
        const std::string nummer =
            data.GetDocumentvolgnummer(FProduktTypeNR, data.GetDocumentvolgnummer(proces), FGebiedID);
        // In the caller's transaction: the counter commits with the row.
        data.UpdateDocumentVolgnummer(proces, false);
        sql = FormatV("INSERT INTO DOCUMENT (DOCUMENTID, STAPNR, PROCESNR, SUBJECTNR, PRODUKTTYPENR, DOCUMENTNUMMER, "
                      "BESCHRIJVING, PAD, NAAM, DATUM, MD5CHECKSUM, EXTERNID) VALUES (%s, 1, %d, %d, %d, '%s', '%s', "
                      "'%s', '%s', %s, NULL, %s)",
                      {key, proces, FSubjectID, FProduktTypeNR, SQLQuote(nummer), SQLQuote(FOmschrijving),
                       SQLQuote(pad), SQLQuote(naam), datum, externID});
    }
    db.ExecuteSQLStatement(sql);
}
