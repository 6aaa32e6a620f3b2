// Address-to-district lookup in the municipal address register (the view
// bso_korm_adres_object_vw), without a window: the street search, the
// addresses of one street and the chosen address with its district and
// neighbourhood. The application form lets a clerk pick an address through a
// view of this class; the front-office request finds the district of an
// establishment with FindStadsdeelByAdres. Made by its user for one use.
#pragma once

#include <functional>
#include <string>

#include "uDataNotifier.h"
#include "uFormControls.h"
#include "uOraBaseDatabase.h"

class TfrmStratenTabel {
public:
    TfrmStratenTabel();
    ~TfrmStratenTabel();
    TfrmStratenTabel(const TfrmStratenTabel&) = delete;
    TfrmStratenTabel& operator=(const TfrmStratenTabel&) = delete;

    // The window's controls.
    std::string Caption = "StratenTabel";
    TEditState txtStraatnaam;
    int numStraatNummer = 0;
    TModalResult ModalResult = mrNone;

    int AdresID() const { return FAdresID; }
    int Huisnummer() const { return FHuisnummer; }
    const std::string& Woonplaats() const { return FWoonplaats; }
    const std::string& Postcode() const { return FPostcode; }
    const std::string& StraatNaam() const { return FStraatNaam; }
    const std::string& Buurt() const { return FBuurt; }
    const std::string& Toevoeging() const { return FToevoeging; }
    const std::string& Wijk() const { return FWijk; }
    const std::string& WijkCode() const { return FWijkCode; }

    // The open query a view shows in the grid (nullptr when none); its first
    // column (STR_NAAM_ZOEK or ADRS_ID) is not shown.
    TDataSet* MyDataSet() const { return FMyDataSet.get(); }

    // Searches the street and shows the window modally through the view
    // registered with SetStratenTabelView; mrCancel when no view is registered.
    TModalResult FindStraat(const std::string& StraatNaam);
    // Looks the address up without a window and fills the fields; no address
    // found leaves them empty (numbers 0).
    void FindStadsdeelByAdres(const std::string& StraatNaam, int Huisnummer);
    void SetFilter(const std::string& StraatNaam, int StraatNummer, bool ForceSingleStreetName);

    // Event handlers; Row is the grid's row (0-based) the user chose.
    void FormClose();
    // The width of each grid column for the grid's client width.
    int ResizeGrid(int ClientWidth);
    void cmdZoekClick();
    void DBGridCellClick(int Row);
    void DBGridDblClick(int Row);
    void cmdOKClick(int Row);

private:
    void ReadAdres();
    void GotoRow(int Row);

    int FAdresID = 0;
    TOpenQuery FMyDataSet;
    int FHuisnummer = 0;
    std::string FWoonplaats;
    std::string FPostcode;
    std::string FStraatNaam;
    std::string FBuurt;
    std::string FToevoeging;
    std::string FWijk;
    std::string FWijkCode;
};

// The desktop registers the function that shows the form modally and
// answers its modal result; an empty function removes it.
using TStratenTabelView = std::function<TModalResult(TfrmStratenTabel&)>;
void SetStratenTabelView(TStratenTabelView View);
