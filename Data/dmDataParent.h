// The data module that holds the data operations over the Korm schema.
// Conventions every operation follows are in Data/README.md.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "SysUtils.h"
#include "dmInstance.h"
#include "uDataList.h"
#include "uOraBaseDatabase.h"

class TDataSet;
class TIntegerList;
class TKormDatabase;

class TmodDataParent : public TmodInstance {
public:
    TmodDataParent();
    ~TmodDataParent() override;

    int FastFilter() const { return FFastFilter; }
    void SetFastFilter(int v) { FFastFilter = v; }

    // The product-type condition for list queries; begins with a blank.
    std::string SQLStringProduktType() const;

    // ---- product types and local-bylaw modules
    std::string GetProduktType(int ProduktTypeID);
    int GetProduktTypeID(const std::string& ProduktType);
    // Where: "" or one of ProduktTypeListWheres (identifiers in SQL only from
    // fixed lists); anything else raises EArgumentException.
    void GetProduktTypeList(TDataList& List, const std::string& Where, bool AddProdIDPair);
    void GetProduktTypeListForSubject(TDataList& List, int SubjectID, bool CheckBestMaatregel);
    int GetAPVModuleID(const std::string& APVModule);
    std::string GetAPVModuleNaam(int APVModuleID);
    std::string GetAPVVergunning(int APVModuleID);
    void GetAPVVergunningenList(TDataList& List, bool AddProdIDPair);
    static const std::vector<std::string> ProduktTypeListWheres;

    // ---- areas
    void GetGebieden(TDataList& AList, bool MetLegeRegel);
    void GetGebieden(TIntegerList& AList);
    int GetGebiedID(const std::string& Naam);
    int GetGebiedID(int SubjectID);
    std::string GetGebiedsNaam(int GebiedID);
    std::string GetGebiedsNaamFromSubject(int SubjectID);

    // ---- districts
    void UpdateStadsdeelCacheList();
    std::string GetStadsdeel(int StadsDeelID);
    std::string GetStadsdeel(const std::string& StadsDeelCode);
    std::string GetStadsdeelCode(int StadsDeelID);
    std::string GetStadsdeelCodeFromSubject(int SubjectID);
    std::string GetStadsdeelFromSubject(int SubjectID);
    int GetStadsdeelID(const std::string& Stadsdeel);
    int GetStadsdeelIDFromCode(const std::string& StadsdeelCode);
    int GetStadsdeelIDFromSubject(int SubjectID);
    void GetStadsdelen(TDataList& AList, bool MetLegeRegel);
    int GetItemIndexOfWijk(const std::string& Code);

    // ---- diagnostics and helpers
    bool CheckVersie();
    bool DitIsVosking();
    void LogProcessen();
    void LogTabelStructuur(const std::string& TabelNaam);
    void ClearGTTs();
    std::string GetDBDateTimeValue(TDataSet& DS, const std::string& Field, bool IncludeIs);

    // ---- lookup tables (dmDataParentLookups.cpp)
    // Description to id, without letter case; the GetID... forms never raise.
    int GetRechtsvorm(const std::string& Beschrijving);
    int GetIDRechtsvorm(const std::string& Rechtsvorm);
    int GetIDOndernemingsvorm(const std::string& Ondernemingsvorm);
    int GetIDOndernemingstype(const std::string& Ondernemingstype);
    int GetIDSubjectType(const std::string& SubjectType);
    int GetSubpersoonsoortID(const std::string& Subpersoonsoort);
    // Adds a missing kind (product type 20); never commits.
    int GetOntheffingFromBeschrijving(const std::string& Ontheffing);
    // Id to description.
    std::string GetRechtsvormBeschrijving(int ARechtsVormID);
    std::string GetOndernemingsVormBeschrijving(int AOndernemingsVormID);
    std::string GetOndernemingsTypeBeschrijving(int AOndernemingsVormID);
    std::string GetMaatregelBeschrijving(int MaatregelID);
    std::string GetSubjecttype(int SubjecttypeID);
    std::string GetSubpersoonsoort(int SubpersoonsoortID);
    std::string GetSubpersoonsoortFromSubp(int SubpersoonID);
    std::string GetZaakInitiator(int ID);
    std::string GetAanleiding(int AanleidingNr);
    // Veld: a column of OVERTREDINGTYPE, else EArgumentException.
    std::string GetOvertredingtypeveld(int OvertredingtypeID, const std::string& Veld);
    std::string GetDossiersoort(int DossiersoortNr);
    std::string GetBeslissing(int BeslissingNr);
    std::string GetBeroepType(int BeroeptypeNr);
    int GetRechtsvormNR(int BedrijfID);
    // Lists; each clears AList, lines carry the id.
    void GetSubjectSoortList(TDataList& AList);
    void GetSubpersoonsoortList(TDataList& AList, bool AddEmptyFirst);
    void GetZaakInitiatorList(TDataList& AList);
    // Lines "id=description", nothing attached.
    void GetOntheffingTypeList(TDataList& List);
    // Country and place names to and from four-digit codes.
    std::string CodeerLand(const std::string& Land);
    std::string CodeerPlaats(const std::string& Plaatsnaam);
    std::string VertaalLand(const std::string& ANumber);
    std::string VertaalPlaats(const std::string& ANumber);
    // The text of a residence-title number; an invalid number raises.
    std::string GetVerblijfstitel(int Nummer);

    // ---- process and case lookups (dmDataParentZaken.cpp)
    // Processes; a base process has GROEPNR 0, a copy another group.
    int GetProcesID(int SubjectID, int ProduktTypeNR, int GroepNR, bool FailIfNoExist);
    int GetBaseProcesID(int ProcesID);
    int GetAnyProcesID(int SubjectID);
    // Adds, without clearing List, in process order.
    void GetProcesses(int SubjectNR, int ProduktTypeNr, TIntegerList& List);
    // Clears List; ids ascending.
    void GetProcesses(int SubjectNR, TIntegerList& List);
    void GetProcessesWithDescriptions(int SubjectNR, int ProduktTypeNr, TDataList& List, bool RunningOnly);
    // Lines carry a TKeyValue: Key the process, Value the product type.
    void GetProcesListForSubject(TDataList& List, int SubjectID);
    std::string GetProcesBeschrijving(int ProcesID, bool UseRegistratienummer);
    bool SubjectHeeftProces(int SubjectID, int ProdukttypeNr, int& ProcesID);
    bool SubjectHeeftVergunning(int SubjectID, int Produkttypenr);
    int GetProduktTypeNrFromProcesID(int ProcesID);
    int GetGebruikerID(int ProcesID);
    std::string GetBehandelendAmbtenaar(int SubjectID, int ProdukttypeNr);

    // Cases; a case runs while BESLUITDD is NULL, HOOFDZAAKNR > 0 names its main case.
    int GetZaakID(int ProcesID);
    int GetZaakID(const std::string& RegistratieNummer);
    int GetZaakID(const std::string& RegistratieNummer, int ProduktTypeNR);
    int GetZaakIDByExterneZaaksleutel(const std::string& ExterneZaaksleutel);
    int GetZaakIDBySxoZaaksleutel(int SxoZaaksleutel);
    std::string GetExternZaakIDByZaakID(int ZaakID);
    int GetLopendZaakID(int ProcesID);
    void GetLopendeZaken(int SubjectID, TIntegerList& AList);
    // Lines "registration number (product type)" with the case id attached.
    void GetLopendeZaken(int SubjectID, TDataList& AList);
    void GetZaken(int SubjectID, TDataList& AList, int ProdukttypeNr);
    std::string GetZaakBeschrijving(int ZaakID, bool UseRegistratienummer);
    std::string GetRegistratieNummer(int ZaakID);
    std::string GetRegistratieNummer(int SubjectID, int ProduktTypeNR);
    std::string GetRegistratieNummerFromProces(int ProcesID);
    int GetSubjectIDByZaakID(int ZaakID);
    bool ZaakHeeftHoofdzaak(int ZaakID, int& HoofdzaakNR);
    void MarkeerExterneZaak(int ZaakID);
    std::string GetSXOZaakNummerFromZaak(int ZaakID);
    std::string GetSXOZaakNummerFromProces(int ProcesID);
    std::string GetSXOZaakNummerFromRegistratienummer(const std::string& Registratienummer);
    std::string GetVerseonZaakNummerFromZaak(int ZaakID);
    std::string GetZaakTypeCode(int ZaakID);
    bool ZaaktypeIsGekoppeld(int ZaakID, std::string& Code);
    int GetZaakType(const std::string& EdgeCode, std::string& Zaaktype, std::string& Beschrijving);
    std::string GetZaakTypeBeschrijving(const std::string& Zaaktype);
    // ZaakSysteem: "SXO", "Verseon", "Vosk", "ZsDms" or empty.
    bool HeeftExternZaaksysteem(int Gebied, std::string& ZaakSysteem);

    // ---- subjects and companies (dmDataParentSubjects.cpp)
    // SubjectType names the table of the subject's own row: "bedrijf" or
    // "subpersoon" in any letter case; anything else raises EArgumentException.
    int CreateSubject(int Gebied);
    int GetBedrijfOrSubpersoonByAdres(const std::string& StraatNaam, const std::string& StraatNummer,
                                      const std::string& StraatLetter, const std::string& SubjectType,
                                      int& ASubjectID, bool TryHyphen);
    int GetBedrijfOrSubpersoonByPostcode(const std::string& Postcode, int StraatNummer,
                                         const std::string& StraatLetter, const std::string& SubjectType,
                                         int& ASubjectID);
    int GetBedrijfIDFromSubjectID(int SubjectID);
    int GetBedrijfIDFromZaakID(int ZaakID);
    int GetSubPersoonIDFromSubjectID(int SubjectID);
    int GetSubjectIDFromSubPersoonID(int SubPersoonID);
    // The open query; the caller closes it by dropping the handle.
    TOpenQuery GetSubjectBijSubPersoon(int SubPersoonID);
    bool IsBedrijf(int SubjectID);
    bool IsSubPersoon(int SubjectID);
    bool AllRolesEqual(int SubjectID);
    std::string GetSubjectNaam(int SubjectID);
    void GetSubjectNaamAdres(int SubjectID, std::string& Naam, std::string& Straat);
    std::string GetBedrijfsnaam(int BedrijfID);
    void GetKvKNummer(int BedrijfID, std::string& KvKNummer, std::string& Vestigingsnummer);
    static std::string GetBIN(const std::string& KvKNummer, const std::string& Vestigingsnummer);
    int GetToezichtsniveau(int BedrijfID);
    std::string GetPolitieTeamNaam(int BedrijfID);
    std::string GetPandeigenaarFromBedrijf(int BedrijfID);
    int GetPandeigenaarIdFromBedrijf(int BedrijfID);
    // Filter: "" or one of PandeigenaarListFilters; anything else raises
    // EArgumentException.
    void GetPandeigenaarList(TDataList& List, const std::string& Filter);
    static const std::vector<std::string> PandeigenaarListFilters;
    void GetGeodataBedrijf(int BedrijfID, int& X, int& Y);
    void GetGeodataSubject(int SubjectID, int& X, int& Y);
    std::string GetAdresFromBrsVosk(int AdresID);
    void GetAangetroffenOpAdressen(int SubpersoonID, TDataList& List);
    TDateTime GetStartDdEvVosk(int SubjectID);
    int AddOrUpdateExploitant(const std::string& Naam, const std::string& Straat, const std::string& Postcode,
                              const std::string& Postbusnummer, const std::string& Plaats,
                              const std::string& Tel, const std::string& Fax, const std::string& EMail,
                              const std::string& Exploitatienummer, int ExploitantID, bool DoUpdate);
    int GetExploitantID(const std::string& Exploitatienummer);
    void SetBedrijfOpTijden(TDateTime Van1, TDateTime Tot1, TDateTime Van2, TDateTime Tot2, int BedrijfID,
                            int DagNr);
    int IsInAanvraag(int SubjectID, bool DoCommit);
    void UpdateSubjectMelding(int SubjectID, const std::string& Melding);

    // ---- persons and roles (dmDataParentPersonen.cpp)
    void AddRolPersoon(int RolNr, int PersoonID, int ProduktTypeNR, int SubjectID, TDateTime StartDd);
    int GetAanvrager(int ZaakID);
    void GetBetrokkenen(int SubjectID, TDataList& AList);
    std::string GetPersoonNaam(int PersoonID, const std::string& Default, bool InclusiefGeboorteInfo);
    int GetPersoonByNaam(const std::string& Voornaam, const std::string& Achternaam,
                         const std::string& Geboorteplaats, TDateTime Geboortedatum);
    std::string GetBsnByPersoonID(int PersoonID);
    std::string GetBsnBySubPersoonID(int SubPersoonID);
    // Tabel: "Persoon" or "SubPersoon" in any letter case; anything else
    // raises EArgumentException.
    void GetIdsFromBSN(const std::string& BSNummer, const std::string& Tabel, TIntegerList& AList);
    int GetIdFromBSN(const std::string& BSNummer, const std::string& Tabel);
    int GetSubjectIDByBsn(const std::string& BSNummer, int& SubPersoonID);
    int GetSubpersoonIDByBsn(const std::string& BSNummer);
    // The open query; the caller closes it by dropping the handle.
    TOpenQuery GetSubjectenBijPersoon(int PersoonID);
    bool HeeftPersoonRol(int PersoonID, int SubjectID, int RolNR);
    void VeegDubbelPersoon(int HoofdPersoonID, int DubbelPersoonID);
    bool PersoonHeeftBibobIndicatie(int PersoonID);
    bool IsInterneBetrokkene(int GebruikerID, int SubjectID);
    void UpdateInterneBetrokkene(bool WordtInterneBetrokkene, int GebruikerID, int SubjectID);

    // ---- unlinking persons, their roles kept as history (dmDataParentPersonenHistory.cpp)
    // With SaveToHistory the roles are first recorded as ended roles.
    void HidePersoon(int PersoonID, int SubjectID, bool SaveToHistory);
    void HidePersonen(int SubjectID);

    // ---- process locks, deleting processes and cases (dmDataParentLocks.cpp)
    // Commits the caller's open transaction first (the refresh), so that
    // locks committed by others are seen.
    bool ProcessIsLocked(int ProcesNR, std::string& AndereGebruiker, TDateTime& LockedTime);
    // Takes the lock with one conditional update that changes the row only
    // while it is free; remembers the token for UnLockProces.
    bool LockProces(int ProcesNR, std::string& AndereGebruiker);
    // Releases only a lock this object took; no commit.
    void UnLockProces(int ProcesNR);
    // The token of the lock this object took on the process, -1 when none.
    int GetLockToken(int ProcesNR) const;
    // Releases every lock this object still holds (those of a unit that lost
    // its connection before it could) and commits.
    void UnLockAll();
    void GetLockInfo(int SubjectID, int& ProcesNr, std::string& AndereGebruiker, TDateTime& LockedTime);
    void DeleteProces(int ProcesID, bool Force, bool DoCommit);
    void DeleteZaak(int ZaakID, bool DoCommit);

    // The identities subjects and persons are looked up by, as the lookups
    // compare them (by address as GetBedrijfOrSubpersoonByAdres, by postcode
    // as GetBedrijfOrSubpersoonByPostcode, by KvK number, by BSN for persons
    // and sub-persons), each a key for LockSubjectKeys.
    static std::string SubjectKeyAdres(const std::string& StraatNaam, const std::string& StraatNummer,
                                       const std::string& StraatLetter);
    static std::string SubjectKeyPostcode(const std::string& Postcode, int StraatNummer,
                                          const std::string& StraatLetter);
    static std::string SubjectKeyKvK(const std::string& KvK);
    static std::string SubjectKeyBsn(const std::string& BSN);
    // Claims the keys on every instance of the database before their subjects
    // or persons are looked up and perhaps made, so that a second instance
    // finds what the first made. Held, across commits, until the core ends
    // the attempt (ReleaseKeys of the database object); waits at most a
    // minute for another instance's attempt. False when that was not enough.
    bool LockSubjectKeys(const std::vector<std::string>& Keys);

private:
    std::map<int, int> FLockTokens;  // process -> token of a lock this object took

public:

    // ---- extra information, notes, shadow fields and fees (dmDataParentExtraInfo.cpp)
    int GetEIChapterID(const std::string& Chapter, int Gebied, bool InsertIfNecessary);
    int GetEIInfoID(int ChapterID, const std::string& InfoName, bool WithText, bool InsertIfNecessary);
    int GetEIInfoID(const std::string& Chapter, const std::string& InfoName, int Gebied, bool WithText,
                    bool InsertIfNecessary);
    int InsertExtraInfoChapter(const std::string& ChapterName, int Gebied);
    int InsertExtraInfoName(const std::string& InfoName, int ChapterID, bool WithText);
    void SetExtraInfo(int SubjectID, int InfoID, const std::string& InfoText, bool HasValue);
    void SetExtraInfo(int SubjectID, const std::string& ChapterName, const std::string& InfoName, bool HasValue);
    void SetExtraInfo(int SubjectID, const std::string& ChapterName, const std::string& InfoName,
                      const std::string& InfoText);
    // A text literal would otherwise choose the Boolean form.
    void SetExtraInfo(int SubjectID, const std::string& ChapterName, const std::string& InfoName,
                      const char* InfoText) {
        SetExtraInfo(SubjectID, ChapterName, InfoName, std::string(InfoText));
    }
    std::string GetAantekening(int SubjectID, const std::string& Naam);
    void InsertAantekening(int SubjectID, TDateTime Datum, const std::string& Eigenaar, const std::string& Naam,
                           const std::string& Aantekening);
    void UpdateAantekening(int SubjectID, const std::string& Naam, const std::string& Aantekening);
    std::string GetBijzonderheden(int SubjectID);
    // Inside the caller's transaction (no commit); on a failure its own work
    // is undone, the notifier told, and the error raised on.
    void SaveBijzonderheden(int SubjectID, const std::string& Bijzonderheden);
    // Shadow: SUBJECT, PERSOON or LOKALITEIT (else EArgumentException).
    int GetShadowFieldID(const std::string& Shadow, const std::string& FieldName);
    std::string GetShadowValue(const std::string& Shadow, const std::string& FieldName, int ID);
    void UpdateShadowField(const std::string& Shadow, const std::string& FieldName, const std::string& Value,
                           int RelevantID);
    std::string GetLegesWaarde(int ProduktType, int LegesSoort, int GebiedNR, TDateTime Vanaf);

    // ---- subject folders, document files and numbers (dmDataParentDocuments.cpp)
    // Folders are local paths ending in "/": the area's setting doelbestanden
    // through the configuration's padvertaling (uPadvertaling.h).
    std::string GetSubjectPath(int SubjectID);
    std::string GetSubjectFileName(int SubjectID, const std::string& AFileName);
    std::string GetPersoonMap(int GebiedID, int PersoonID);
    static std::string GetMD5(const std::string& FileName);
    std::string GetOnderwerp(const std::string& FileName);
    bool DocIsAccessible(const std::string& FileName);
    void OpenDocument(int GebiedID, const std::string& Filename);
    std::string GetDocumentvolgnummer(int ProdukttypeNr, int Volgnummer, int GebiedID);
    int GetDocumentvolgnummer(int ProcesID);
    void UpdateDocumentVolgnummer(int ProcesID, bool DoCommit);

    // ---- users and rights
    int GetGebruikerExterneBron(std::string& Gebruiker);
    int GetGebruikerIDByInlogNaam(const std::string& InlogNaam);
    int GetInlogNaamID(const std::string& Naam);
    std::string GetGebruikerNaam(int ID);
    std::string GetCurrentGebruikerNaam();
    std::string GetCurrentDBGebruikerNaam();
    std::string GetGebruikerInlognaam(int ID);
    std::string GetInlogNaam(int ID);
    std::string GetGebruikerNaamByZaak(int ZaakID);
    std::string GetAfdelingNaam(int InstantieID);
    int GebruikerHasCode(const std::string& OnderdeelID);
    bool HasRole(int InstantieNR, int RolNummer);
    void MagDatProces(int ProcesID, bool& MagProcesDoen, bool& MagProcesZien);
    void GetSubinstellingen(int HoofdID, TIntegerList& AList, bool ClearList, bool HoofdOnly);

    // ---- workflow
    int GetEdgeByProcesID(int ProcesID);
    int GetStartEdgeID(int EdgeID);
    int GetStartEdgeIDByProcesID(int ProcesID);
    std::string GetWorkflowByEdgeID(int EdgeID);
    std::string GetWorkflowByStepID(int StepID);
    int GetMaxBehandeltijd(const std::string& EdgeCode, int GebiedID);
    void SaveActionIntoHistory(int ProcesID, TDateTime Deadline, const std::string& AText,
                               const std::string& Code);

protected:
    // The global database object on which every operation runs.
    static TKormDatabase& Db();
    // The global modDataParent where an operation calls it by name (this
    // object when none exists, e.g. in a test of a single module).
    TmodDataParent& Parent();
    // The one lock of the module's caches, for the caches of descendants too.
    std::mutex& CacheLock() { return FCacheLock; }

private:
    using TCache = std::vector<std::pair<int, std::string>>;  // id = text, one per row
    std::string CachedText(TCache& Cache, const char* FillSQL, const char* KeyField,
                           const char* TextField, int ID);
    void FillCache(TCache& Cache, const char* FillSQL, const char* KeyField, const char* TextField);
    void GetSubinstellingenTree(int HoofdID, TIntegerList& AList, bool HoofdOnly,
                                std::vector<int>& Visited);

    int FFastFilter = 0;
    // HTTP threads read lookups too: the caches are guarded by one lock.
    std::mutex FCacheLock;
    TCache FAPVModuleCachelist;
    TCache FProduktTypeCachelist;
    TCache FStadsdeelCache;
};

extern std::unique_ptr<TmodDataParent> modDataParent;
