/*
 * Uploads a subject's local document files to the area's outside document system and records the
 * outside ids. Run is the driver: it calls PrepareMove, then the five group methods, then
 * FinishMove. Each group reads its rows through LeesRijen (the permit-like groups through
 * LeesBesluiten), fills a TRij and hands it to MoveRij, then MoveFileToDms. MoveFileToDms updates
 * the outside document when the row already has an id; otherwise it adds the file under the case's
 * number, which is cached per case, and writes EXTERNID back. A top-level permit, appendix or
 * exemption that succeeds starts MoveSameFileToDms for rows sharing its file. FGedaan,
 * FTeVerwijderen and FBehouden carry state across groups until FinishMove settles deletions.
 */
#include "uEdocsScreenLogic.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <vector>

#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlibFiles.h"
#include "qvlibWindows.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uLog.h"
#include "uPadvertaling.h"
#include "uZakenmagazijnClient.h"
#include "uZsDmsClient.h"
#include "ueDocsClient.h"

namespace {

// Every data-module access goes through here, so a missing module fails with this assertion text
// rather than a null dereference.
TmodDataParent& Data() {
    KormAssert(modDataParent != nullptr, "modDataParent bestaat niet.");
    return *modDataParent;
}

void LogDebug(std::string_view Text, const std::vector<TVarRec>& Args) { GlobalLog->AddLogFmt(ltDebug, Text, Args); }

// The only tables whose rows get an outside id here; their names reach SQL.
constexpr std::array<const char*, 5> cTabellen = {"vergunning", "aanhangsel", "ontheffing", "documentp", "document"};

// Both checks are needed because the name is formatted into the EXTERNID and md5checksum updates.
// Callers lowercase it first, so "Vergunning" arrives as "vergunning" and passes.
void CheckTabel(const std::string& Tabel) {
    if (std::find_if(cTabellen.begin(), cTabellen.end(), [&](const char* t) { return Tabel == t; }) ==
        cTabellen.end())
        throw EArgumentException(Format("Onbekende tabel voor externe documenten: '%s'.", Tabel));
    CheckSQLIdentifier(Tabel);
}

// The error_code overload turns a missing path or an access error into false instead of an
// exception, so one unreadable path cannot end the group.
bool IsBestand(const std::string& FileName) {
    std::error_code ec;
    return std::filesystem::is_regular_file(FileName, ec);
}

std::string ProduktTypeBeschrijving(int ProduktTypeNr) {
    return MainDb().GetTextFmt("select beschrijving from produkttype where produkttypeid = %d", {ProduktTypeNr});
}

// Passes -1 as the fallback, the same value TRij uses for a row without a case.
int ProduktTypeVanZaak(int ZaakID) {
    return MainDb().GetIntegerFmt("select produkttypenr from zaak where zaakid = %d", {ZaakID}, -1);
}

// The group statements; the same-file pass reads the same columns of the
// rows that have no outside id yet.
constexpr const char* cVergunningen =
    "SELECT VERGUNNINGID, PAD, ZAAKNR, EXTERNID, PRODUKTTYPENR, VERLENINGDATUM FROM VERGUNNING WHERE SUBJECTNR = %d";
// Appendices have no subject column and are reached through the subject's cases.
constexpr const char* cAanhangsels =
    "SELECT AANHANGSELID, PAD, ZAAKNR, EXTERNID, VERLENINGDATUM FROM AANHANGSEL WHERE ZAAKNR IN (SELECT "
    "DISTINCT(ZAAKID) FROM ZAAK WHERE SUBJECTNR = %d)";
constexpr const char* cOntheffingen =
    "SELECT ONTHEFFINGID, PAD, ZAAKNR, EXTERNID, DATUMVERLENING, BESCHRIJVING FROM ONTHEFFING WHERE SUBJECTNR = %d";
// Person documents are reached through the persons that have a role in the subject.
constexpr const char* cDocPersonen =
    "SELECT DOCUMENTPID, PAD, NAAM, DATUM, EXTERNID FROM DOCUMENTP WHERE PERSOONNR IN (SELECT DISTINCT(PERSOONNR) "
    "FROM ROLPERSOON WHERE SUBJECTNR = %d)";
// Rows with a negative product type are left out of the document group.
constexpr const char* cDocumenten =
    "SELECT DOCUMENTID, PAD, ZAAKNR, NAAM, BESCHRIJVING, DATUM, EXTERNID FROM DOCUMENT WHERE SUBJECTNR = %d AND "
    "PRODUKTTYPENR >= 0";

// The same columns in the same order as cDocumenten, so MoveDocumenten's reader fits both. The
// EXTERNID filter keeps rows that already have an outside id out of the same-file pass. The file
// itself is matched afterwards in LeesRijen.
constexpr const char* cZelfdeDocumenten =
    "select documentid, pad, zaaknr, naam, beschrijving, datum, externid from document where subjectnr = %d and "
    "produkttypenr >= 0 and (externid = '' or externid is null)";
constexpr const char* cZelfdeVergunningen =
    "select vergunningid, pad, zaaknr, externid, produkttypenr, verleningdatum from vergunning where subjectnr = %d "
    "and (externid = '' or externid is null)";
constexpr const char* cZelfdeOntheffingen =
    "select ontheffingid, pad, zaaknr, externid, datumverlening, beschrijving from ontheffing where subjectnr = %d "
    "and (externid = '' or externid is null)";
constexpr const char* cZelfdeAanhangsels =
    "select aanhangselid, pad, zaaknr, externid, verleningdatum from aanhangsel where zaaknr in (select "
    "distinct(zaakid) from zaak where subjectnr = %d) and (externid = '' or externid is null)";

}  // namespace

// ZaakID stays -1 for person documents. ExternID is the value read from the row, and MoveRij
// copies it because the mover writes a new id into its argument.
struct TEdocsScreenLogic::TRij {
    std::string Tabel;
    int ID = 0;
    int ZaakID = -1;
    std::string ExternID;
    TDocumentType Kind = dtBijlage;
    TDateTime Datum = 0;
    std::string Titel, Auteur, Beschrijving, Bestand;
    std::string LogRegel;
    int ProduktType = -1;  // permits: the title's product type
};

TEdocsScreenLogic::TEdocsScreenLogic() = default;
TEdocsScreenLogic::~TEdocsScreenLogic() = default;

// FVolledig becomes true only after the last group. An exception escaping a group skips the
// remaining groups and shows a box. FinishMove still runs, so the clients are freed, but no file
// is deleted.
void TEdocsScreenLogic::Run(int SubjectID) {
    FVolledig = false;
    try {
        PrepareMove(SubjectID);
        SetCaption("Vergunning");
        MoveVergunningToDms();
        MoveAanhangselToDms();
        MoveOntheffingToDms();
        SetCaption("Personen");
        MoveDocPersonenToDms();
        SetCaption("Documenten");
        MoveDocumentToDms();
        FVolledig = true;
    } catch (const std::exception& E) {
        const std::string melding = Format("Fout bij uploaden naar %s. Originele foutmelding: %s",
                                           FDmsName, GetExceptionDetails(E, false));
        GlobalLog->AddLog(ltError, melding);
        DataMessage(mtError, melding);
    }
    FinishMove();
}

// Every per-run set and the case-number cache are cleared here, so a second Run on the same object
// starts clean. Exactly one client is made: the ZS-DMS client when its switch is on for the area,
// else the eDocs client. MoveFileToDms picks between them with the same FUseZsDms flag.
void TEdocsScreenLogic::PrepareMove(int SubjectID) {
    FSubjectID = SubjectID;
    const int gebied = Data().GetGebiedID(SubjectID);
    FBasePath = Data().GetSubjectPath(SubjectID);
    FUseEDocs = modKormIniFile->InstellingIsJa("edocs_koppeling", gebied);
    FUseZsDms = modKormIniFile->InstellingIsJa("zsdms_externe_service_aan", gebied);
    FZaakNummerCache.clear();
    FGedaan.clear();
    FTeVerwijderen.clear();
    FBehouden.clear();
    if (FUseZsDms) {
        FZsDmsClient = std::make_unique<TZsDmsClient>(gebied);
        FDmsName = "DMS";
    } else {
        FeDocsClient = std::make_unique<TeDocsClient>(gebied, "KORM");
        FDmsName = "eDocs";
    }
    if (OnCaption) OnCaption(FDmsName);
}

void TEdocsScreenLogic::SetCaption(const std::string& Groep) {
    const std::string tekst = Format("Communiceren met %s (%s)", FDmsName, Groep);
    LogDebug("TfrmEDocsScreen.SetCaption to '%s'", {tekst});
    if (OnPanelText) OnPanelText(tekst);
}

// Only the base name of the stored PAD is kept. A PAD of old\folder\brief.pdf therefore becomes
// FBasePath followed by brief.pdf.
std::string TEdocsScreenLogic::SubjectFile(const std::string& Pad) const { return FBasePath + BaseFileName(Pad); }

// Clamps to Clock(): a date one day after now becomes now, and a past date is returned unchanged.
TDateTime TEdocsScreenLogic::NietInToekomst(TDateTime Datum) const {
    const TDateTime nu = Clock();
    return Datum > nu ? nu : Datum;
}

// ------------------------------------------------------------------ groups

void TEdocsScreenLogic::MoveVergunningToDms() {
    GlobalLog->AddLog(ltDebug, "TfrmEDocsScreen.MoveVergunningToDms");
    // CascadeAllowed without DeleteOnly means each permit that succeeds starts the same-file pass
    // and then queues its file for deletion.
    MoveVergunningen(cVergunningen, true, false, nullptr);
}

void TEdocsScreenLogic::MoveAanhangselToDms() {
    GlobalLog->AddLog(ltDebug, "TfrmEDocsScreen.MoveAanhangselToDms");
    MoveAanhangsels(cAanhangsels, true, false, nullptr);
}

void TEdocsScreenLogic::MoveOntheffingToDms() {
    GlobalLog->AddLog(ltDebug, "TfrmEDocsScreen.MoveOntheffingToDms");
    MoveOntheffingen(cOntheffingen, true, false, nullptr);
}

void TEdocsScreenLogic::MoveDocumentToDms() {
    GlobalLog->AddLog(ltDebug, "TfrmEDocsScreen.MoveDocumentToDms");
    // DeleteOnly means a document that succeeds starts no same-file pass, but its file is still
    // queued for deletion.
    MoveDocumenten(cDocumenten, true, true, nullptr);
}

void TEdocsScreenLogic::MoveDocPersonenToDms() {
    GlobalLog->AddLog(ltDebug, "TfrmEDocsScreen.MoveDocPersonenToDms");
    // The file is PAD as stored: a person's documents lie in the person's folder.
    for (const TRij& r : LeesRijen(cDocPersonen, "documentp", false, nullptr, [](TDataSet& q, TRij& r) {
             // PAD is used unchanged (InMap false) and ZaakID stays -1. On eDocs the first person
             // document therefore gets a new case number, which the cache then reuses for every
             // later person document of the run.
             r.Titel = q.Fields(2).AsString();
             r.Datum = q.Fields(3).AsDateTime();
             r.ExternID = q.Fields(4).AsString();
             r.Auteur = "Onbekend";
             r.Beschrijving = "Persoondocument";
             r.LogRegel = Format("document van persoon: %s; externid: %s", r.Bestand, r.ExternID);
         }))
        MoveRij(r, true, true);
}

// All rows are read before any is moved. The updates that moving does and the nested same-file
// reads therefore never run while this result set is being walked.
std::vector<TEdocsScreenLogic::TRij> TEdocsScreenLogic::LeesRijen(
    const char* Sql, const char* Tabel, bool InMap, const std::string* Alleen,
    const std::function<void(TDataSet&, TRij&)>& Vul) {
    std::vector<TRij> rijen;
    auto q = MainDb().OpenQueryFmt(Sql, {FSubjectID});
    for (; !q->Eof(); q->Next()) {
        TRij r;
        r.Tabel = Tabel;
        r.ID = q->Fields(0).AsInteger();
        r.Bestand = InMap ? SubjectFile(q->Fields(1).AsString()) : q->Fields(1).AsString();
        // Alleen is compared with the path built just above by exact string equality, so both
        // sides must be built the same way.
        if (Alleen && r.Bestand != *Alleen) continue;
        Vul(*q, r);
        rijen.push_back(std::move(r));
    }
    return rijen;
}

std::vector<TEdocsScreenLogic::TRij> TEdocsScreenLogic::LeesBesluiten(
    const char* Sql, const char* Tabel, const std::string* Alleen, const std::function<void(TDataSet&, TRij&)>& Vul) {
    // The shared columns are filled first and Vul runs after them. A group can therefore override
    // Beschrijving or Kind.
    return LeesRijen(Sql, Tabel, true, Alleen, [&](TDataSet& q, TRij& r) {
        r.ZaakID = q.Fields(2).AsInteger();
        r.ExternID = q.Fields(3).AsString();
        r.Kind = dtBesluit;
        r.Beschrijving = "Vergunning";
        Vul(q, r);
    });
}

void TEdocsScreenLogic::MoveVergunningen(const char* Sql, bool CascadeAllowed, bool DeleteOnly,
                                         const std::string* Alleen) {
    // The title and the author are looked up only after all rows are read, with one query each per
    // row.
    std::vector<TRij> rijen = LeesBesluiten(Sql, "vergunning", Alleen, [this](TDataSet& q, TRij& r) {
        r.ProduktType = q.Fields(4).AsInteger();
        r.Datum = NietInToekomst(q.Fields(5).AsDateTime());
        r.LogRegel = Format("vergunning: %s; externid: %s; zaaknr: %d", r.Bestand, r.ExternID, r.ZaakID);
    });
    for (TRij& r : rijen) {
        r.Titel = ProduktTypeBeschrijving(r.ProduktType);
        r.Auteur = Data().GetGebruikerNaamByZaak(r.ZaakID);
        MoveRij(r, CascadeAllowed, DeleteOnly);
    }
}

void TEdocsScreenLogic::MoveAanhangsels(const char* Sql, bool CascadeAllowed, bool DeleteOnly,
                                        const std::string* Alleen) {
    std::vector<TRij> rijen = LeesBesluiten(Sql, "aanhangsel", Alleen, [this](TDataSet& q, TRij& r) {
        r.Datum = NietInToekomst(q.Fields(4).AsDateTime());
        r.LogRegel = Format("aanhangsel: %s; externid: %s; zaakid: %d", r.Bestand, r.ExternID, r.ZaakID);
    });
    // The count is logged only for a whole-group pass, not for each same-file pass.
    if (!Alleen) LogDebug("aanhangels gevonden : %d ", {static_cast<int>(rijen.size())});
    for (TRij& r : rijen) {
        // The title comes from the case's product type, for example "Aanhangsel " followed by that
        // type's description.
        r.Titel = Format("Aanhangsel %s", ProduktTypeBeschrijving(ProduktTypeVanZaak(r.ZaakID)));
        r.Auteur = Data().GetGebruikerNaamByZaak(r.ZaakID);
        MoveRij(r, CascadeAllowed, DeleteOnly);
    }
}

void TEdocsScreenLogic::MoveOntheffingen(const char* Sql, bool CascadeAllowed, bool DeleteOnly,
                                         const std::string* Alleen) {
    std::vector<TRij> rijen = LeesBesluiten(Sql, "ontheffing", Alleen, [this](TDataSet& q, TRij& r) {
        r.Datum = NietInToekomst(q.Fields(4).AsDateTime());
        // An exemption's title is its own BESCHRIJVING column.
        r.Titel = q.Fields(5).AsString();
        r.LogRegel = Format("ontheffing: %s; externid: %s; zaakid: %d", r.Bestand, r.ExternID, r.ZaakID);
    });
    for (TRij& r : rijen) {
        r.Auteur = Data().GetGebruikerNaamByZaak(r.ZaakID);
        MoveRij(r, CascadeAllowed, DeleteOnly);
    }
}

void TEdocsScreenLogic::MoveDocumenten(const char* Sql, bool CascadeAllowed, bool DeleteOnly,
                                       const std::string* Alleen) {
    std::vector<TRij> rijen = LeesRijen(Sql, "document", true, Alleen, [](TDataSet& q, TRij& r) {
        r.ZaakID = q.Fields(2).AsInteger();
        r.Titel = q.Fields(3).AsString();
        r.Beschrijving = q.Fields(4).AsString();
        // An empty description is sent as "Onbekend".
        if (r.Beschrijving.empty()) r.Beschrijving = "Onbekend";
        r.Datum = q.Fields(5).AsDateTime();
        r.ExternID = q.Fields(6).AsString();
        r.Kind = dtBijlage;
        r.LogRegel = Format("Doc: %s; externid: %s; zaakid: %d", r.Bestand, r.ExternID, r.ZaakID);
    });
    for (TRij& r : rijen) {
        r.Auteur = Data().GetGebruikerNaamByZaak(r.ZaakID);
        // Only the whole-group pass logs a missing file. When brief.docx is missing but
        // brief.qvmail exists, the row is an unsent email. The row is still handed on, and
        // MoveFileToDms returns early for the missing file.
        if (!Alleen && !IsBestand(r.Bestand)) {
            LogDebug("File does not exist: %s", {r.Bestand});
            if (IsBestand(std::filesystem::path(r.Bestand).replace_extension(".qvmail").string()))
                LogDebug("Unsent email. Don't send to %s.", {FDmsName});
        }
        MoveRij(r, CascadeAllowed, DeleteOnly);
    }
}

void TEdocsScreenLogic::MoveRij(const TRij& Rij, bool CascadeAllowed, bool DeleteOnly) {
    // A row that an earlier same-file pass of this run already added.
    if (FGedaan.count({Rij.Tabel, Rij.ID})) return;
    GlobalLog->AddLog(ltDebug, Rij.LogRegel);
    LogDebug("Trying %s", {Rij.Bestand});
    // A local copy, because the mover writes into it and the row is const.
    std::string externID = Rij.ExternID;
    MoveFileToDms(Rij.ZaakID, Rij.ID, CascadeAllowed, DeleteOnly, externID, Rij.Kind, Rij.Datum, Rij.Titel,
                  Rij.Auteur, Rij.Tabel, Rij.Beschrijving, Rij.Bestand);
}

// ------------------------------------------------------------------ one file

void TEdocsScreenLogic::MoveFileToDms(int ZaakID, int RowID, bool CascadeAllowed, bool DeleteOnly,
                                      std::string& ExternID, TDocumentType Kind, TDateTime Datum,
                                      const std::string& Titel, const std::string& Auteur,
                                      const std::string& TableName, const std::string& Beschrijving,
                                      const std::string& FileName) {
    // Records whether the row has its outside document. It decides FBehouden both on the normal
    // path and in the catch.
    bool gedaan = false;
    try {
        const std::string tabel = AnsiLowerCase(TableName);
        CheckTabel(tabel);
        // A missing file goes into neither set, because there is nothing to keep or delete.
        if (!IsBestand(FileName)) {
            LogDebug("file does not exist: %s", {FileName});
            return;
        }
        // An inaccessible file is kept, so another row's success cannot get it deleted.
        if (!Data().DocIsAccessible(FileName)) {
            FBehouden.insert(FileName);
            return;
        }
        // A row with an outside id only gets a new version of its document, and that counts as
        // done.
        if (!ExternID.empty()) {
            LogDebug("update in %s: %s", {FDmsName, FileName});
            if (FUseZsDms)
                FZsDmsClient->UpdateDocument(FileName, ExternID);
            else
                FeDocsClient->UpdateDocument(FileName, ExternID);
            gedaan = true;
        } else {
            LogDebug("write to %s: %s", {FDmsName, FileName});
            std::string nummer;
            // One lookup per case per run. An empty ZS-DMS answer is cached too, so its box
            // appears once per case.
            if (auto it = FZaakNummerCache.find(ZaakID); it != FZaakNummerCache.end()) {
                nummer = it->second;
            } else {
                if (FUseZsDms) {
                    nummer = Data().GetExternZaakIDByZaakID(ZaakID);
                    if (nummer.empty()) {
                        const std::string melding =
                            "De zaak betreffende \"" + ProduktTypeBeschrijving(ProduktTypeVanZaak(ZaakID)) +
                            "\" heeft geen externe zaaksleutel. De bijbehorende documenten worden niet geüpload.";
                        GlobalLog->AddLog(ltDebug, melding);
                        DataMessage(mtInformation, melding);
                    }
                } else {
                    nummer = GetVoskZaakID(ZaakID);
                }
                FZaakNummerCache[ZaakID] = nummer;
            }
            bool toegevoegd = false;
            // eDocs always tries to add the file. ZS-DMS tries only when the case has an outside
            // key.
            if (!FUseZsDms)
                toegevoegd = FeDocsClient->AddDocument(ExternID, nummer, FileName, Kind, Beschrijving, rvVertrouwelijk);
            else if (!nummer.empty())
                toegevoegd =
                    FZsDmsClient->AddDocument(ExternID, nummer, FileName, Beschrijving, Auteur, Titel, Kind, Datum);
            // A row counts only with the outside id it got.
            if (toegevoegd && !ExternID.empty()) {
                MainDb().ExecuteSQLStatementFmt("update %s set externid = '%s' where %sid = %d",
                                            {tabel, SQLQuote(ExternID), tabel, RowID});
                GlobalLog->AddLog(ltDebug, "  done");
                gedaan = true;
            } else if (!nummer.empty() || !FUseZsDms) {
                LogDebug("  adding to %s failed", {FDmsName});
            }
        }
        if (!gedaan) {
            FBehouden.insert(FileName);
            return;
        }
        // Recorded so that a later group reading this row again, with EXTERNID now set, skips it
        // in MoveRij instead of sending an update.
        FGedaan.insert({tabel, RowID});
        bool zelfdeBestand = false;
        // Same-file rows run with both flags false, so they neither start another pass nor queue
        // the file. The file is queued once, by the row that started the pass.
        if (CascadeAllowed && !DeleteOnly) {
            MoveSameFileToDms(FileName);
            zelfdeBestand = true;
        }
        // DOCUMENT rows get no checksum.
        if (tabel != "document")
            MainDb().ExecuteSQLStatementFmt("update %s set md5checksum = '%s' where %sid = %d",
                                        {tabel, SQLQuote(TmodDataParent::GetMD5(FileName)), tabel, RowID});
        if (DeleteOnly || zelfdeBestand) FTeVerwijderen.insert(FileName);
    } catch (const std::exception& E) {
        if (!gedaan) FBehouden.insert(FileName);
        const std::string melding = Format("Fout bij uploaden van document %s naar %s. Originele foutmelding: %s",
                                           FileName, FDmsName, GetExceptionDetails(E, false));
        GlobalLog->AddLog(ltError, melding);
        DataMessage(mtError, melding);
    }
}

// The order is documents, permits, exemptions, appendices. Each row found here is recorded in
// FGedaan, and a failing one puts the file into FBehouden, which blocks the deletion that the
// starting row queues.
void TEdocsScreenLogic::MoveSameFileToDms(const std::string& FileName) {
    // Only the rows whose file is this one; no further pass, no deletion.
    MoveDocumenten(cZelfdeDocumenten, false, false, &FileName);
    MoveVergunningen(cZelfdeVergunningen, false, false, &FileName);
    MoveOntheffingen(cZelfdeOntheffingen, false, false, &FileName);
    MoveAanhangsels(cZelfdeAanhangsels, false, false, &FileName);
}

// Only reached on the eDocs path, where FeDocsClient is set. Case -1 skips the lookup and always
// gets a new number for the current year and month of Clock. A real case stores the new key in
// zaak, and every new number is registered in eDocs.
std::string TEdocsScreenLogic::GetVoskZaakID(int ZaakID) {
    LogDebug("TfrmEDocsScreen.GetVoskZaakID(ZaakID: %d)", {ZaakID});
    std::string result;
    if (ZaakID >= 0) result = Data().GetExternZaakIDByZaakID(ZaakID);
    if (result.empty()) {
        KormAssert(ZakenmagazijnClient != nullptr, "ZakenmagazijnClient bestaat niet.");
        int jaar = 0, maand = 0, dag = 0;
        DecodeDate(Clock(), jaar, maand, dag);
        result = ZakenmagazijnClient->NieuwZaaknummer("KORM", jaar, maand);
        if (ZaakID >= 0)
            MainDb().ExecuteSQLStatementFmt("update zaak set externezaaksleutel='%s' where zaakid = %d",
                                        {SQLQuote(result), ZaakID});
        FeDocsClient->RegistreerZaak(result);
        LogDebug("vosking zaak geregistreerd; %s", {result});
    }
    LogDebug("TfrmEDocsScreen.GetVoskZaakID(ZaakID: %d): %s", {ZaakID, result});
    return result;
}

// A file stays when any row of it was kept. If a permit queued brief.pdf but a same-file document
// of it failed, brief.pdf stays.
void TEdocsScreenLogic::FinishMove() {
    // A run that stopped halfway did not visit every row that may share a
    // file: it deletes nothing.
    if (FVolledig) {
        for (const std::string& bestand : FTeVerwijderen) {
            if (FBehouden.count(bestand)) continue;
            // The deletion waits for the database's next commit.
            MainDatabase->AfterCommit([bestand] {
                if (TryDeleteFile(bestand))
                    GlobalLog->AddLogFmt(ltDebug, "deleted locally: %s", {bestand});
                else
                    GlobalLog->AddLogFmt(ltError, "failed to delete locally: %s", {bestand});
            });
        }
    }
    // The sets are cleared and the clients freed whether or not the run completed.
    FTeVerwijderen.clear();
    FBehouden.clear();
    FZsDmsClient.reset();
    FeDocsClient.reset();
}

// Static: it builds its own eDocs client for the subject's area, whatever the ZS-DMS switch says.
// The base-name check rejects an empty name, "." and "..". For subject 12 and map\brief.pdf the
// path is the folder followed by 12_brief.pdf, with invalid characters replaced.
std::string TEdocsScreenLogic::GetFile(int SubjectId, const std::string& ExternID, const std::string& FileName) {
    const std::string naam = BaseFileName(FileName);
    if (naam.empty() || naam == "." || naam == "..")
        throw EArgumentException(Format("Ongeldige bestandsnaam '%s'.", FileName));
    const std::string pad =
        GetAppDataFolder("kormedocs") + IntToStr(SubjectId) + "_" + ReplaceInvalidFileChars(naam);
    TeDocsClient client(Data().GetGebiedID(SubjectId), "KORM");
    client.GetDocument(-1, ExternID, pad, false, true);
    return pad;
}
