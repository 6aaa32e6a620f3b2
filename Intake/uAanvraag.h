// The application form without a window: all its state (controls as small
// states, the fields and properties), its initialisation from the database,
// its screen rules, and the processing that turns a filled form into the
// subject, company or person, applicant, processes and cases.
//
// A front-office request makes one of its own, sets SubjectId and
// NavRequestFrontOffice, calls Initialize, fills the controls as a clerk
// would and calls VerwerkAanvraag (and InsertProces for a change of
// managers); the desktop dialog shows one and drives the same logic. Every
// control with a change handler runs it when set, so the screen rules hold
// after each change (a box hidden by a change of kind is unchecked then).
//
// Sources: uAanvraag.cpp (state, initialisation, screen rules),
// uAanvraagVerwerking.cpp (processing), uAanvraagProcessen.cpp (processes
// and cases).
#pragma once

#include <string>
#include <vector>

#include "SysUtils.h"
#include "uFormControls.h"

class TfrmStratenTabel;

// A permit check box: the product type it starts, the right that allows it
// on the desktop and the signal code of the permit.
struct TProcesCheckBox : TCheckBoxState {
    TProcesCheckBox(const char* AName, const char* ACaption, int AProduktType, const char* ARechtPrefix,
                    const char* ASignal)
        : Name(AName), ProduktType(AProduktType), RechtPrefix(ARechtPrefix), Signal(ASignal) {
        Caption = ACaption;
    }
    const char* const Name;
    const int ProduktType;
    const char* const RechtPrefix;
    const char* const Signal;
};

class TfrmAanvraag {
public:
    // rgSubject's items and cbxGeslacht's items, by index.
    static constexpr int cBedrijf = 0, cPersoon = 1, cEvenement = 2;
    static constexpr int cMan = 0, cVrouw = 1, cOnbekend = 2;
    static constexpr const char* cOvernameMetWijziging = "overname met wijziging, namelijk";

    TfrmAanvraag();
    ~TfrmAanvraag();
    TfrmAanvraag(const TfrmAanvraag&) = delete;
    TfrmAanvraag& operator=(const TfrmAanvraag&) = delete;

    // ---- controls
    std::string Caption = "Aanvraag";
    TCaptionState gbxHandelsnaam;
    TEditState txtHandelsNaam;
    TCaptionState lblWarning;
    TRadioGroupState rgSubject;

    TCaptionState gbxAfspraak;
    TRadioButtonState rbAfspraakbevestiging;
    TRadioButtonState rbOntvangsbevestiging;
    TCaptionState lblAfspraak, lblAfspraakVan, lblAfspraakTot;
    TDateTimeState dtpAfspraak;  // also the application date of the processing
    TDateTimeState dtpAfspraakVan, dtpAfspraakTot;
    TCheckBoxState chkTerras;

    TComboBoxState cbxAanvraagVoornaam{true}, cbxAanvraagTussenvoegsel{true}, cbxAanvraagAchternaam{true};
    TCaptionState cmdLeidinggevende;
    TEditState txtTelefoon, txtEmail;
    TComboBoxState cbxGeslacht;
    TCaptionState lblRedenAanvraag;
    TComboBoxState cbxRedenAanvraag;
    TCaptionState lblReden;
    TEditState txtReden;
    TComboBoxState cbxSubjectSoort;  // items carry SUBJECTSOORTID

    TPageControlState pgcAdres;  // pages 0 company address, 1 postal address, 2 post-office box
    TCaptionState tabBedrijfsAdres, tabPostAdres, tabPostbus;
    TCaptionState lblStraatNaam, lblStraatNummer;
    TEditState txtStraatNaam, txtStraatNummer, txtStraatLetter, txtBedrijfPostcodeCijfer, txtBedrijfPostcodeLetter,
        txtPlaats, txtKadaster;
    TComboBoxState cbxStadsdeel;  // items carry STADSDEELID; the first line is empty
    TCaptionState cmdStratenTabel;
    TCaptionState lblPostStraatnaam, lblPostStraatNummer;
    TEditState txtPostStraatnaam, txtPostStraatNummer, txtPostStraatToevoeging, txtPostPostcodeCijfer,
        txtPostPostcodeLetter, txtPostPlaats;
    TCaptionState cmdStratenTabelPost;
    TCaptionState lblPostbus;
    TEditState txtPostbus, txtPostbusPostcodeCijfer, txtPostbusPostcodeLetter, txtPostbusPlaats;

    TCheckBoxState chkKeepInfo;
    TCaptionState cmdOK, cmdAnnuleren;

    TProcesCheckBox chkDH, chkExploitatie, chkAanwezigheid, chkArtikel35, chkEvenementen, chkVoorlopigeVergunning,
        chkSeksInrichting, chkSpeelautomatenhal, chkOverigeVergunningen, chkCoffeeshop, chkBibob;
    // The eleven permit boxes in the order of the group on the form.
    std::vector<TProcesCheckBox*> ProcesCheckBoxes();

    // ---- properties
    int SubjectId() const { return FSubjectId; }
    void SetSubjectId(int Value) { FSubjectId = Value; }
    int PrefAdres() const { return FPrefAdres; }
    void SetPrefAdres(int Value) { FPrefAdres = Value; }
    const std::string& Wijk() const { return FWijk; }
    void SetWijk(const std::string& Value) { FWijk = Value; }
    // Contact person and salutation of the applicant, at most 80 characters;
    // raw text, quoted where it enters a statement.
    const std::string& Briefhoofd() const { return FBriefhoofd; }
    void SetBriefhoofd(const std::string& Value);
    const std::string& Briefaanhef() const { return FBriefaanhef; }
    void SetBriefaanhef(const std::string& Value);
    const std::string& RedenAanvraagDH() const { return FRedenAanvraagDH; }
    void SetRedenAanvraagDH(const std::string& Value) { FRedenAanvraagDH = Value; }
    const std::string& VoskZaaksleutel() const { return FVoskZaaksleutel; }
    void SetVoskZaaksleutel(const std::string& Value) { FVoskZaaksleutel = Value; }
    bool NavRequestFrontOffice() const { return FNavRequestFrontOffice; }
    void SetNavRequestFrontOffice(bool Value) { FNavRequestFrontOffice = Value; }
    bool NieuweSubPersoon() const { return FNieuweSubPersoon; }
    void SetNieuweSubPersoon(bool Value) { FNieuweSubPersoon = Value; }
    bool AlleenAanwezigheid() const { return FAlleenAanwezigheid; }
    void SetAlleenAanwezigheid(bool Value) { FAlleenAanwezigheid = Value; }
    // The person chosen through the person search; -1 none.
    int GekopieerdVanPersoonID() const { return FGekopieerdVanPersoonID; }

    // ---- initialisation and screen rules (uAanvraag.cpp)
    // Prepares the form for SubjectId; set SubjectId and NavRequestFrontOffice first.
    void Initialize();
    void MaakLeeg();
    void LaadSubject();
    void VulRedenAanvraag();
    bool HeeftModuleInfo();
    // ISINAANVRAAG of the subject is 1; a subject without a row raises.
    bool SubjectIsInAanvraag();
    void ZetRechten();
    void UpdateScherm();
    void UpdateChkBibob();
    void UpdateCmdOK(bool DatesCorrect);

    // Handlers a view calls.
    void FormShow() { Initialize(); }
    void mnuPrefAdresClick();
    void cbxAanvraagVoornaamExit();
    // The street lookup for the company address and for the postal address,
    // shown through the view registered for it (see uStratenTabel.h).
    void cmdStratenTabelClick();
    void cmdStratenTabelPostClick();
    // The person the person search gave (its PERSOON row; none: nothing changes).
    void PersoonGekozen(int PersoonID);
    // The address the street lookup gave, for the company address or the postal address.
    void AdresGekozen(const TfrmStratenTabel& Tabel);
    void PostAdresGekozen(const TfrmStratenTabel& Tabel);

    // ---- processing (uAanvraagVerwerking.cpp)
    // Returns the company id or the sub-person id of the handled subject (-1
    // for an event); SubjectId then holds the subject. Raises on a refused
    // form; nothing here commits in front-office use.
    int VerwerkAanvraag();
    void UpdateGegevens(const std::string& SubjectType, int ID, int SubjectID, bool IsNew);

    // ---- processes and cases (uAanvraagProcessen.cpp)
    void InsertProces(int ProduktTypeNR, const std::string& Code, bool JustCheckLopendZaak, const std::string& Signal,
                      bool IsWijzigingLeidinggevende);
    int InsertNieuweZaak(int ProcesID, int ProduktTypeNR, const std::string& RegistratieNummer);
    // Desktop: registers the application in the case store.
    void RegistreerZaakExtern(int ID);

private:
    bool IsKind(int Kind) const { return rgSubject.ItemIndex() == Kind; }
    void ProcesCheckBoxClick() { UpdateScherm(); }
    void rgSubjectClick();
    void cbxAanvraagAchternaamChange();
    void LaadAanvrager();
    void LaadProcessen();
    void DoUpdateScherm();
    void ZetZichtbaarVoorBedrijf(TCheckBoxState& Box);
    void EnableBedrijfsadres(bool Enable);
    bool HeeftRecht(const std::string& RechtPrefix);
    TDateTime GetAanvraagdatum();
    void KiesGeslacht(const std::string& Geslacht);
    void VulAdres(const TfrmStratenTabel& Tabel, TEditState& Straat, TEditState& Nummer, TEditState& Letter,
                  TEditState& Cijfer, TEditState& Letters, TEditState& Plaats);
    // Desktop: letter head and salutation from the applicant's name and gender.
    void MaakBriefhoofd();
    int MaakNieuwSubject(const std::string& SubjectType);
    void UpdateAanvrager(int SubjectID);
    void VoegRollenToe(int PersoonID, int ProduktTypeNr, int SubjectID);
    void KoppelPolitieteam(int BedrijfID);
    // The application date plus the hours as they pass, also across a change
    // of daylight-saving time.
    static TDateTime PlusUren(TDateTime Datum, int Uren);
    void RegistreerZaakInZakenmagazijn(int ID);
    void RegistreerZaakInEDocs();

    bool FBibobRunning = false;
    bool FCheckInfoMoetUit = false;
    int FSubjectId = -1;
    int FPrefAdres = 0;
    int FGekopieerdVanPersoonID = -1;
    std::string FWijk;
    bool FActive = false;
    std::string FBriefhoofd;
    std::string FBriefaanhef;
    std::string FRedenAanvraagDH;
    std::string FVoskZaaksleutel;
    bool FNavRequestFrontOffice = false;
    bool FNieuweSubPersoon = false;
    bool FAlleenAanwezigheid = false;
    // A change handler that runs while the screen is refreshed asks for one
    // more round instead of refreshing inside the refresh.
    bool FInUpdateScherm = false;
    bool FUpdateOpnieuw = false;
};
