// The data module of process and case creation; descends from TmodDataParent
// so every data operation is also available on modData.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dmDataParent.h"
#include "uOraBaseDatabase.h"

class TmodData : public TmodDataParent {
public:
    TmodData();
    ~TmodData() override;

    // Read by the desktop product; True after creation.
    bool DefaultBedrijfUitgeklapt() const { return FDefaultBedrijfUitgeklapt; }
    void SetDefaultBedrijfUitgeklapt(bool v) { FDefaultBedrijfUitgeklapt = v; }

    // ---- process and case creation (dmDataProcesses.cpp)

    // Makes sure the subject has (DoingProces) or no longer has a process of
    // the type and group; a new one stands on every start edge of its type.
    int InsertProces(bool DoingProces, int SubjectID, int GebruikerNR, int ProduktType, bool AlwaysCopyProc,
                     int GroepNR, bool DoCommit);
    bool ExistsProces(int SubjectNR, int ProduktTypeNr, int& ProcesID, int GroepNR);
    // Fills RegistratieNummer with the proposal when it comes in empty.
    int InsertZaak(int SubjectID, int ProcesID, std::string& RegistratieNummer, TDateTime StartDatum,
                   TDateTime EindDatum, const std::string& ZaakType);
    // The intake edge code of a new process of the type; '' when there is
    // none or its intake workflow is switched off.
    std::string GetF2Code(int ProduktTypeNr, bool IsBeheerdersBijlage, bool BeginOverslaan);
    std::string GetF2CodeBmBzb(const std::string& CurrentEdge);
    void GetEdgeCodeByZaaktype(const std::string& Zaaktype, TDataList& EdgeCodeList);
    std::string GetEdgeCodeByZaaktype(const std::string& Zaaktype, const std::string& Onderdeel, bool SecondEdge);
    bool SubjectHeeftLopendProces(int SubjectID, int ProdukttypeNr);
    int CountRunningProces(int SubjectID);
    void UpdateGebruikerOnProces(int ProcesID, int GebruikerID, bool DoCommit);
    void UpdateGebruikerOnSubject(int NewGebruikerID, int SubjectID);
    std::string GetStatus(int SubjectID, int ProduktTypeNr);
    std::string GetStepCode(int StepID);
    std::string GetStepBeschrijving(int StepID);

    // ---- registration-number proposal (dmDataRegNummer.cpp)

    // '' when the area has no format or the format is faulty. A candidate
    // that another open transaction has claimed counts as taken.
    std::string GetVoorstelRegNummer(int SubjectID, int ProduktTypeNr, int StadsdeelNR, bool VoorWb);
    std::string MaakRegistratienummerUniek(int ProdukttypeNr, int SubjectID);

    // ---- subject locks: every process of the subject locked (dmData.cpp)

    // True when every process of the subject is now locked by this object;
    // False, with the holder's name, when one was locked already (the new
    // locks are released again). Commits.
    bool LockSubject(int SubjectNR, std::string& AndereGebruiker);
    // Releases the subject's locks, but only when this object holds a lock
    // on it that is still current: a request that lost the race never frees
    // the winner's locks. True when it released; commits then.
    bool UnLockSubject(int SubjectNR, bool LogToHistory);

    // ---- deleting companies, subjects and persons (dmData.cpp)
    // Rows go in the open transaction of MainDatabase; folders only once a
    // commit has made the delete durable (Db().AfterCommit), never after a
    // rollback, and only under the area's document root.

    // Delete the company or sub-person subject with everything on it;
    // one commit at the end (a failure halfway leaves it all to the caller's
    // rollback).
    void DeleteBedrijf(int SubjectID, int BedrijfID);
    void DeleteSubPersoon(int SubjectID, int SubPersoonID);
    void DeletePersonen(int SubjectID);
    void DeletePersoonFromSubject(int PersoonID, int SubjectID);
    // Unlinks the person from the subject (its roles kept as history) when
    // the area remembers persons or something else refers to the person;
    // otherwise deletes it.
    void DeletePersoon(int GebiedID, int PersoonID, int SubjectID);
    void ReallyDeletePersoon(int PersoonID);
    bool PersoonIsReferencedByHistory(int PersoonID);
    bool PersoonIsUsedBySubjectOtherThan(int PersoonID, int SubjectID);
    // The retention run: forgets role history older than the cut-off and the
    // persons nothing refers to any more. Roles of a current snapshot (an
    // application in progress) stay. Leaves the work in the open
    // transaction; never raises (reports through DataMessage, rolls back).
    void ForgetPersonen(int ForgetAfterYears);


    // ---- subject lists (dmDataSubjectLists.cpp)
    // Each fills GTT_NR1..3 as needed (never empties them first: the caller
    // calls ClearGTTs) and returns the text of the list's select.
    std::string ActivateBedrijfStatusList(int Status);
    std::string ActivateExterneBron();
    std::string ActivateLopendeZakenLijst();
    std::string ActivateSubjectLijst(bool HeeftVergunning);
    // -1 means "any"; the caller closes the query by dropping the handle.
    TOpenQuery ActivateHandHavingDef(int SoortConstatering, int ConstateringVolgNummer, int GebiedNR);
    std::string EvenementenExtraInfoSql();

    // ---- role lists, lookups and the subject-kind conversion (dmDataRoles.cpp)
    // Role lists hold lines "product type=role".
    void DeleteRol(int RolID, bool AllEqual, TDataList& AList);
    void InsertRol(int RolID, bool AllEqual, TDataList& AList);
    void UpdateRollenlist(int GebiedID, TDataList& AList, bool AllEqual, bool IsAanvrager, bool IsContactpersoon,
                          bool IsHouder, int RolNr);
    void LeesVergunningRelatieLijst(int PersoonID, int SubjectID, TDataList& AList);
    void SchrijfVergunningRelatieLijst(int PersoonID, int SubjectID, const TDataList& AList, bool SaveToHistory);
    // The period of the person's roles in the subject, history included;
    // EindDD 0 while a role is open.
    bool GetBetrokkeneData(int SubjectID, int PersoonID, TDateTime& StartDD, TDateTime& EindDD);
    bool IsAdmin(int GebruikerID, bool& IsInkijk, std::string& SpecInkijk);
    // Derives business form and subject type from the kind text; no commit.
    void UpdateSubjectVormen();
    int GetBedrijfIDByKvKnummer(const std::string& KvK, const std::string& Vestigingsnummer);
    int GetSubjectIDByKvKnummer(const std::string& KvK, const std::string& Vestigingsnummer, int& BedrijfID);
    int GetSubjectIDBySxoZaaknummer(int SXOZaakNummer);
    int GetProcesnrBySxoZaaknr(int SxoZaaknr);
    int GetPersoonIdFromSxoNr(int SxoNr);
    int GetSxoLocdSleutelBySubjectID(int SubjectID);
    int GetSubjectIDFromBedrijfID(int BedrijfID);
    std::string GetSubjectSoort(int SubjectID);
    int GetSubjectSoortNr(const std::string& Soort);
    int GetOndernemingsType(const std::string& Beschrijving);
    int GetGebruikerIDByNaam(const std::string& Naam);
    // Adds a missing module (no commit).
    int GetModuleIDFromAPVNaam(const std::string& APVNaam);
    int GetOvertredingIDFromLobID(int LobID);
    int GetOvertredingIDFromLodID(int LodID);
    // Each clears the list; lines carry the id.
    void GetOndernemingsTypeList(TDataList& AList);
    void GetOndernemingsVormList(TDataList& AList);
    void GetRechtsVormList(TDataList& AList);
    void GetGebruikersList(TDataList& List);
    // From a cache filled on first use.
    void GetPlaatsNamen(TDataList& AList);
    void ClearPlaatsNamen();
    void GetPandeigenaarInfo(int PandeigenaarID, TDataList& InfoStrings, bool InclusiefNaam);

    // ---- outside cases and documents (dmDataExterneZaken.cpp)
    // The outside systems through IDataCouplings (uDataCouplings.h). Nothing
    // is committed here; a case or queued message that fails is rolled back
    // to its own savepoint and reported, and the next one follows.

    // Moves the subject's local files to the outside document system and
    // closes its outside cases, as the area's couplings say; never raises.
    void BeeindigExterneZaak(int SubjectID);
    // Closes every open outside case of the subject (flag
    // externezaakgesloten), also when no coupling is on.
    void SluitExterneZaken(int SubjectID);
    // Stores each queued ZS-DMS document message whose case exists; the
    // others wait. GebiedID is not used.
    void ProcessTabelZsDmsZaakHasDoc(int GebiedID);
    // Copies the file into the subject's folder under a free name and
    // registers it for the process; with knip_externe_documenten the source
    // goes after the next commit.
    void AddDocumentQuery(int SubjectID, int AProduktTypeNR, int AProcesID, const std::string& AFileName,
                          const std::string& Beschrijving);
    // The same for the subject's process of that product type.
    void AddDocumentQuery(int SubjectID, int AProduktTypeNR, const std::string& AFileName,
                          const std::string& Beschrijving);
    // Makes every stored document file read-only and records its checksum.
    void VergrendelAlleDocumenten();
    int GetTotalDocumenten(int SubjectID);

private:
    void DeleteSubject(int SubjectID);
    // Deletes Folder with its files once the open transaction is committed.
    void DeleteMapNaCommit(int GebiedID, const std::string& Folder);

    std::string EvalRegNummerTag(int SubjectID, int BedrijfID, int SubPersoonID, int StadsdeelNR,
                                 const std::string& Tag);

    bool FDefaultBedrijfUitgeklapt = true;

    void FillAfdelingProcessen();  // GTT_NR1 := processes the department may handle

    std::vector<std::string> FPlaatsNamenLijst;
};

extern std::unique_ptr<TmodData> modData;

// Cancelling the person registry's subscription for a BSN when a person
// goes. The person-registry module registers it (the data layer cannot see
// that module); unset, nothing is cancelled.
using TPersoonAbonnementOpzeggen = std::function<void(const std::string& BSN)>;
void SetPersoonAbonnementOpzeggen(TPersoonAbonnementOpzeggen Hook);

