// The data module of process and case creation; descends from TmodDataParent
// so every data operation is also available on modData.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dmDataParent.h"
#include "uOraBaseDatabase.h"

class TmodData : public TmodDataParent {
public:
    TmodData();
    ~TmodData() override;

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

private:
    void FillAfdelingProcessen();  // GTT_NR1 := processes the department may handle

    std::vector<std::string> FPlaatsNamenLijst;
};

extern std::unique_ptr<TmodData> modData;
