// Outside cases and documents of a subject: closing its outside cases,
// storing the document messages the ZS-DMS intake queued, registering a
// local file as a document and sealing the stored document files. The
// outside systems are reached through IDataCouplings.
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "QVIntlist.h"
#include "dmData.h"
#include "dmDataParentInternal.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibFiles.h"
#include "qvlibWindows.h"
#include "uDataCouplings.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uKormUtil.h"
#include "uPadvertaling.h"
#include "uSavePointGuard.h"
#include "uXmlDom.h"

using namespace dmdata;

namespace {

// Each error goes both to the global log and to a data message, so the user sees it and it can be
// traced afterwards.
void Meld(const std::string& Melding) {
    GlobalLog->AddLog(ltError, Melding);
    DataMessage(mtError, Melding);
}

// The file's modification time; 0 when it cannot be read.
TDateTime Wijzigingstijd(const std::string& FileName) {
    struct stat st {};
    if (stat(FileName.c_str(), &st) != 0) return 0;
    // st_mtime is in whole seconds since the Unix epoch and is converted to a TDateTime.
    return UnixToDateTime(static_cast<double>(st.st_mtime));
}

}  // namespace

// Reads three settings of the subject's area. Documents move to the DMS when zsdms or edocs is on,
// and outside cases are closed when zsdms or zakenmagazijn is on. For example, with only edocs on,
// documents move and no case is closed. Any exception is reported through Meld and not rethrown,
// and a failing move also skips the closing.
void TmodData::BeeindigExterneZaak(int SubjectID) {
    LogDebugFmt("TmodData.BeeindigExterneZaak(const SubjectID: %d)", {SubjectID});
    try {
        const int gebied = GetGebiedID(SubjectID);
        const bool zsdms = modKormIniFile->InstellingIsJa("zsdms_externe_service_aan", gebied);
        const bool edocs = modKormIniFile->InstellingIsJa("edocs_koppeling", gebied);
        const bool zakenmagazijn = modKormIniFile->InstellingIsJa("zakenmagazijn_koppeling", gebied);
        if (zsdms || edocs) DataCouplings()->MoveAllToDms(SubjectID);
        if (zsdms || zakenmagazijn) SluitExterneZaken(SubjectID);
    } catch (const std::exception& E) {
        Meld(Format("Fout bij afsluiten zaak. Originele foutmelding: %s", GetExceptionDetails(E, false)));
    }
}

void TmodData::SluitExterneZaken(int SubjectID) {
    LogDebugFmt("TmodData.SluitExterneZaken(SubjectID: %d)", {SubjectID});
    const int gebied = GetGebiedID(SubjectID);
    TIntegerList zaken;
    // Only cases still flagged open are picked, so a case that was closed earlier is not sent
    // again.
    Db().GetIntegerListFmt("select zaakid from zaak where subjectnr = %d and externezaakgesloten = 0", {SubjectID},
                           zaken);
    for (int i = 0; i < zaken.Count(); ++i) {
        const int zaak = zaken[i];
        // A case that fails keeps its flag and nothing of its own work.
        TSavePointGuard guard(Db());
        try {
            LogDebugFmt("Sluit zaak %d", {zaak});
            // When both couplings are on, the zakenmagazijn branch wins and ZS-DMS is not called.
            // When neither is on, the case is only flagged as closed.
            if (modKormIniFile->InstellingIsJa("zakenmagazijn_koppeling", gebied)) {
                // A false answer is treated as a failure: the throw rolls back this case and
                // leaves its flag at 0, so a later call tries it again.
                if (!DataCouplings()->SluitZaakInZakenmagazijn(zaak, Now()))
                    throw Exception(Format("Het zakenmagazijn heeft het sluiten van zaak %d niet bevestigd.", zaak));
            } else if (modKormIniFile->InstellingIsJa("zsdms_externe_service_aan", gebied)) {
                std::string besluit;
                TDateTime besluitdd = 0;
                {
                    // The query sits in its own block so it is closed before the outside call and
                    // the update.
                    auto q = Db().OpenQueryFmt("select besluit, besluitdd from zaak where zaakid = %d", {zaak});
                    besluit = q->Fields(0).AsString();
                    besluitdd = q->Fields(1).AsDateTime();
                }
                // Takes the user number from modInstance when there is one, and from this module
                // otherwise.
                const int gebruiker = modInstance ? modInstance->Gebruikernummer() : Gebruikernummer();
                DataCouplings()->SluitZaakInZsDms(gebied, zaak, IntToStr(gebruiker), besluit, besluitdd);
            }
            // The flag is set only after the outside system accepted the close. It keeps the case
            // out of the next run's selection.
            Db().ExecuteSQLStatementFmt("update zaak set externezaakgesloten = 1 where zaakid = %d", {zaak});
            guard.Release();
        } catch (const std::exception& E) {
            // Undoes only this case. The loop then goes on with the next case.
            guard.Rollback();
            Meld(Format("TmodData.SluitExterneZaken: %s", GetExceptionDetails(E, false)));
        }
    }
}

// Each queued message whose case is known is parsed as XML, handed to the coupling with a
// temporary file and then removed from the queue, each under its own savepoint. Messages whose
// case is still unknown, or whose handling failed, stay in the table for a later run.
void TmodData::ProcessTabelZsDmsZaakHasDoc(int GebiedID) {
    (void)GebiedID;  // each message finds its area through its case
    struct TBericht {
        std::string ZaakSleutel, DocSleutel, Bericht;
        TDateTime Toegevoegd = 0;
    };
    // The whole queue is read first, so the deletes below run while no query on the table is open.
    std::vector<TBericht> berichten;
    {
        auto q = Db().OpenQuery("select externezaaksleutel, externedocsleutel, toegevoegddd, bericht from zsdmszaakhasdoc");
        // Note the column order: bericht is column 3 and toegevoegddd is column 2, which differs
        // from the struct's order.
        for (; !q->Eof(); q->Next())
            berichten.push_back(
                {q->Fields(0).AsString(), q->Fields(1).AsString(), q->Fields(3).AsString(), q->Fields(2).AsDateTime()});
    }
    for (const TBericht& b : berichten) {
        // A result of 0 or less means no case has this outside key yet.
        if (GetZaakIDByExterneZaaksleutel(b.ZaakSleutel) <= 0) continue;  // its case comes later
        std::string temp;
        TSavePointGuard guard(Db());
        try {
            // The document key is masked for file-name use and made unique, so keys with odd
            // characters or equal keys do not clash.
            temp = UniqueFileName(GetAppDataFolder("kormedocs") + "~" + MaskInvalidFileChars(b.DocSleutel) + ".tmpf",
                                  true);
            TXmlDocument doc;
            if (!doc.LoadXml(b.Bericht)) {
                const TXmlParseError& fout = doc.ParseError();
                throw Exception(Format("Error parsing XML. Line: %d, pos: %d, reason: %s, doc: %s", fout.Line, fout.Pos,
                                       fout.Reason, b.Bericht));
            }
            DataCouplings()->VoegZsDmsDocumentToe(doc, temp, b.Toegevoegd);
            // Deleting by document key also removes any duplicate queue rows with the same key.
            Db().ExecuteSQLStatementFmt("delete from zsdmszaakhasdoc where externedocsleutel = '%s'",
                                        {SQLQuote(b.DocSleutel)});
            guard.Release();
        } catch (const std::exception& E) {
            guard.Rollback();
            GlobalLog->AddLogFmt(ltError, "Failed to add external document %s to KORM. Error: %s",
                                 {b.DocSleutel, GetExceptionDetails(E, false)});
        }
        // The temporary file is removed after both success and failure. If building its name
        // threw, temp is still empty and nothing is deleted.
        if (!temp.empty()) TryDeleteFile(temp);
    }
}

// Copies the file into the subject's folder under a unique name. It then registers a DOCUMENT row
// whose number comes from the process's counter, and advances that counter.
void TmodData::AddDocumentQuery(int SubjectID, int AProduktTypeNR, int AProcesID, const std::string& AFileName,
                                const std::string& Beschrijving) {
    const int gebied = GetGebiedID(SubjectID);
    const std::string map = GetSubjectPath(SubjectID);
    CheckDoelbestandenMap(gebied, map);
    std::error_code ec;
    // A failure to create the folder is not reported here. The copy below then fails and reports
    // it.
    std::filesystem::create_directories(map, ec);
    // Claimed at once: another run cannot take the same name meanwhile.
    const std::string doel = UniqueFileName(GetSubjectFileName(SubjectID, AFileName), true);
    std::string fout;
    // On a failed copy the claimed target is removed and the error shown, before any database
    // change.
    if (!CopyFileWithMessage(AFileName, doel, fout)) {
        TryDeleteFile(doel);
        DataMessage(mtError, fout);
        return;
    }

    int volgnummer = 0;
    int produkttype = AProduktTypeNR;
    {
        auto q = Db().OpenQueryFmt("SELECT DOCUMENTVLGNR, PRODUKTTYPENR FROM PROCES WHERE PROCESID = %d", {AProcesID});
        // Only an exact single match is used; otherwise the counter starts at 0 and the passed
        // product type is kept. Example: DOCUMENTVLGNR 4 builds the number from 4 and stores 5.
        if (q->RecordCount() == 1) {
            volgnummer = q->Fields(0).AsInteger();
            produkttype = q->Fields(1).AsInteger();
        }
    }
    const std::string documentnummer = GetDocumentvolgnummer(produkttype, volgnummer, gebied);
    Db().ExecuteSQLStatementFmt("UPDATE PROCES SET DOCUMENTVLGNR=%d WHERE PROCESID=%d", {volgnummer + 1, AProcesID});
    // Gives -1 when the process has no numeric case number.
    const int zaaknr = StrToIntOrMinusOne(Db().GetTextFmt("select zaaknr from proces where procesid=%d", {AProcesID}));
    const std::string naam = BaseFileName(doel);
    // PAD and NAAM both get the copy's base name, and DATUM gets the copy's modification time.
    // PRODUKTTYPENR is NULL whenever the caller passed 0 or less, even if PROCES has a type.
    Db().ExecuteSQLStatementFmt(
        "INSERT INTO DOCUMENT (DOCUMENTID,STAPNR,PROCESNR,SUBJECTNR,BESCHRIJVING,DOCUMENTNUMMER,ZAAKNR,PAD,NAAM,DATUM,"
        "PRODUKTTYPENR) VALUES (%s, 1, %d, %d, '%s','%s',%d,'%s','%s',%s, %s)",
        {GeneratorSQL("GEN_DOCUMENTID", 1, dtOracle), AProcesID, SubjectID, SQLQuote(Beschrijving),
         SQLQuote(documentnummer), zaaknr, SQLQuote(naam), SQLQuote(naam),
         DateTimeToSQL(dtOracle, Wijzigingstijd(doel)), AProduktTypeNR <= 0 ? std::string("NULL") : IntToStr(produkttype)});
    // The user's file goes only once the registration is durable; a
    // rollback leaves it where it was.
    if (modKormIniFile->InstellingIsJa("knip_externe_documenten", gebied)) {
        const std::string bron = AFileName;
        // The name is captured by value because the lambda runs at commit, after this call has
        // returned.
        Db().AfterCommit([bron] { DeleteOrRenameOld(bron, true); });
    }
}

void TmodData::AddDocumentQuery(int SubjectID, int AProduktTypeNR, const std::string& AFileName,
                                const std::string& Beschrijving) {
    // A product type of 0 or less looks for type 1. When no process is found, any process of the
    // subject is used.
    int proces = GetProcesID(SubjectID, AProduktTypeNR <= 0 ? 1 : AProduktTypeNR, 0, true);
    if (proces == -1) proces = GetAnyProcesID(SubjectID);
    AddDocumentQuery(SubjectID, AProduktTypeNR, proces, AFileName, Beschrijving);
}

// For every area and every document, makes the stored file read-only and records its MD5 in
// MD5CHECKSUM.
void TmodData::VergrendelAlleDocumenten() {
    TIntegerList gebieden;
    Db().GetIntegerList("select gebiedid from gebied", gebieden);
    for (int g = 0; g < gebieden.Count(); ++g) {
        const int gebied = gebieden[g];
        struct TDoc {
            int ID, Subject;
            std::string Pad;
        };
        // The rows are gathered first, so the updates run with the query closed.
        std::vector<TDoc> docs;
        {
            auto q = Db().OpenQueryFmt(
                "select documentid, subjectnr, pad from document where subjectnr in (select subjectid from subject "
                "where gebiednr = %d)",
                {gebied});
            for (; !q->Eof(); q->Next())
                docs.push_back({q->Fields(0).AsInteger(), q->Fields(1).AsInteger(), q->Fields(2).AsString()});
        }
        for (const TDoc& d : docs) {
            // The file-name part of PAD in the subject's folder, never outside it.
            const std::string bestand = GetSubjectFileName(d.Subject, d.Pad);
            std::error_code ec;
            // Missing files and non-regular files are skipped, leaving their stored checksum as it
            // was.
            if (!std::filesystem::is_regular_file(bestand, ec)) continue;
            // The hash is taken before the permission change but stored only once the write bits
            // are confirmed gone.
            const std::string md5 = GetMD5(bestand);
            namespace fs = std::filesystem;
            const fs::perms schrijven = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
            fs::permissions(bestand, schrijven, fs::perm_options::remove, ec);
            // Both the change and the resulting bits are checked, so a call that reports no error
            // but leaves a write bit set is also logged and skipped.
            if (ec || (fs::status(bestand, ec).permissions() & schrijven) != fs::perms::none) {
                GlobalLog->AddLogFmt(ltError, "Document %s kan niet alleen-lezen gemaakt worden.", {bestand});
                continue;
            }
            Db().ExecuteSQLStatementFmt("UPDATE DOCUMENT SET MD5CHECKSUM = '%s' WHERE DOCUMENTID = %d ",
                                        {SQLQuote(md5), d.ID});
        }
    }
}

int TmodData::GetTotalDocumenten(int SubjectID) {
    return Db().CountRecordFmt("SELECT COUNT(DOCUMENTID) FROM DOCUMENT WHERE SUBJECTNR = %d", {SubjectID});
}
