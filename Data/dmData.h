// The data module of process and case creation; descends from TmodDataParent
// so every data operation is also available on modData.
#pragma once

#include <memory>
#include <string>

#include "dmDataParent.h"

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

private:
    std::string EvalRegNummerTag(int SubjectID, int BedrijfID, int SubPersoonID, int StadsdeelNR,
                                 const std::string& Tag);

    bool FDefaultBedrijfUitgeklapt = true;
};

extern std::unique_ptr<TmodData> modData;
