/*
 * Searches the address view and reads a chosen address into the form's fields. SetFilter opens one
 * of two queries into FMyDataSet: distinct streets whose search name contains the text, or, when
 * one street is forced or the search finds just one, the addresses of that street. FindStraat
 * shows the form through the view registered under gViewLock. FindStadsdeelByAdres reads the
 * address without a window. The grid handlers move the cursor with GotoRow, and ReadAdres splits
 * WIJK and BUURT into the fields.
 */
#include "uStratenTabel.h"

#include <memory>
#include <mutex>

#include "dmDataParentInternal.h"
#include "qvdblib.h"
#include "uKormDatabase.h"
#include "uLog.h"

namespace {

// FindStraat copies gView under this lock and calls the copy after releasing it, so a view that
// calls SetStratenTabelView does not deadlock on this non-recursive mutex.
std::mutex gViewLock;
TStratenTabelView gView;

using dmdata::LogDebug;

}  // namespace

void SetStratenTabelView(TStratenTabelView View) {
    std::lock_guard<std::mutex> lock(gViewLock);
    gView = std::move(View);
}

TfrmStratenTabel::TfrmStratenTabel() = default;

TfrmStratenTabel::~TfrmStratenTabel() { FormClose(); }

TModalResult TfrmStratenTabel::FindStraat(const std::string& StraatNaam) {
    FMyDataSet.Close();
    txtStraatnaam.SetText(StraatNaam);
    // Number 0 adds no house-number clause, and false lets the street search run first.
    SetFilter(txtStraatnaam.Text(), 0, false);
    TStratenTabelView view;
    {
        std::lock_guard<std::mutex> lock(gViewLock);
        view = gView;
    }
    ModalResult = view ? view(*this) : mrCancel;
    return ModalResult;
}

void TfrmStratenTabel::FindStadsdeelByAdres(const std::string& StraatNaam, int Huisnummer) {
    LogDebug("TfrmStratenTabel.FindStadsdeelByAdres");
    // The destructor closes the query on every way out, exceptions from SetFilter or the field
    // reads included; the fields already read stay filled.
    struct TFinally {
        TfrmStratenTabel& Form;
        ~TFinally() {
            LogDebug("TfrmStratenTabel.FindStadsdeelByAdres -> finally");
            Form.FormClose();
        }
    } finally{*this};
    // Forced: only the addresses whose STR_NAAM_ZOEK equals the upper-cased name, without the
    // street search.
    SetFilter(StraatNaam, Huisnummer, true);
    // The first address as the database returns it: without an ORDER BY
    // that differs per backend, so the lowest ADRS_ID stands for it.
    int row = 0, lowest = 0, i = 0;
    // Example: ADRS_IDs 7, 3, 5 in that order give row 1 and lowest 3; i counts rows, so GotoRow
    // can find the row again.
    for (FMyDataSet->First(); !FMyDataSet->Eof(); FMyDataSet->Next(), ++i) {
        const int id = FindFieldAsInteger(*FMyDataSet, "ADRS_ID");
        if (i == 0 || id < lowest) {
            row = i;
            lowest = id;
        }
    }
    GotoRow(row);
    ReadAdres();
}

void TfrmStratenTabel::SetFilter(const std::string& StraatNaam, int StraatNummer, bool ForceSingleStreetName) {
    GlobalLog->AddLogFmt(ltDebug,
                         "TfrmStratenTabel.SetFilter(StraatNaam: %s; StraatNummer: %d; ForceSingleStreetName: %s)",
                         {StraatNaam, StraatNummer, BoolToTrueFalse(ForceSingleStreetName)});
    FMyDataSet.Close();
    // StraatNummer 12 gives " AND HSNR = 12"; 0 or a negative number adds nothing.
    const std::string nummer = StraatNummer > 0 ? Format(" AND HSNR = %d", StraatNummer) : std::string();
    // ROWNUM is applied outside the DISTINCT subquery, so up to 30 distinct streets come back; the
    // address query has no such limit.
    const std::string rijen = " WHERE ROWNUM <= 30";
    std::string naam = StraatNaam;
    bool enkeleStraat = ForceSingleStreetName;
    if (!enkeleStraat) {
        // "%%" in the format becomes "%", so the pattern matches the name anywhere in
        // STR_NAAM_ZOEK.
        FMyDataSet = MainDb().OpenQueryFmt(
            "SELECT * FROM ( SELECT DISTINCT STR_NAAM_ZOEK, STR_NAAM_OFFI AS STRAATNAAM, POST_CD AS POSTCODE, WIJK, "
            "BUURT, WOONPLAATS FROM bso_korm_adres_object_vw WHERE STR_NAAM_ZOEK LIKE UPPER('%%%s%%')%s) %s",
            {SQLQuote(naam), nummer, rijen});
        // Exactly one street: its search name replaces the typed text, and its addresses are shown
        // at once.
        if (FMyDataSet->RecordCount() == 1) {
            FMyDataSet->First();
            naam = FieldAsString(*FMyDataSet, "STR_NAAM_ZOEK");
            enkeleStraat = true;
        }
    }
    if (enkeleStraat) {
        FMyDataSet.Close();
        FMyDataSet = MainDb().OpenQueryFmt(
            "SELECT ADRS_ID, STR_NAAM_OFFI as STRAATNAAM, HSNR AS HUISNUMMER, HSNR_AAND, HSLT, HSNR_TOEV, "
            "POST_CD AS POSTCODE, WIJK, BUURT, WOONPLAATS FROM bso_korm_adres_object_vw "
            "WHERE STR_NAAM_ZOEK = UPPER('%s')%s",
            {SQLQuote(naam), nummer});
    }
    // The cursor starts on the first row for ReadAdres and the grid.
    FMyDataSet->First();
}

void TfrmStratenTabel::ReadAdres() {
    KormAssert(FMyDataSet.get() != nullptr, "dataset not assigned");
    TDataSet& ds = *FMyDataSet;
    FAdresID = FindFieldAsInteger(ds, "ADRS_ID");
    FStraatNaam = FindFieldAsString(ds, "STRAATNAAM");
    FHuisnummer = FindFieldAsInteger(ds, "HUISNUMMER");
    // The three suffix columns are joined without any separator.
    FToevoeging = FindFieldAsString(ds, "HSNR_AAND") + FindFieldAsString(ds, "HSLT") + FindFieldAsString(ds, "HSNR_TOEV");
    FPostcode = FindFieldAsString(ds, "POSTCODE");

    const std::string buurt = FindFieldAsString(ds, "BUURT");
    const size_t b = buurt.find(':');
    // BUURT "12: Centrum" gives "Centrum"; without a colon the whole value is trimmed.
    FBuurt = Trim(b == std::string::npos ? buurt : buurt.substr(b + 1));

    const std::string wijk = FindFieldAsString(ds, "WIJK");
    const size_t w = wijk.find(':');
    // WIJK "A: Noord" gives code "A" and name "Noord"; without a colon the code is cleared and the
    // whole value becomes the name.
    if (w == std::string::npos) {
        FWijkCode.clear();
        FWijk = Trim(wijk);
    } else {
        FWijkCode = Trim(wijk.substr(0, w));
        FWijk = Trim(wijk.substr(w + 1));
    }
    FWoonplaats = FindFieldAsString(ds, "WOONPLAATS");

    GlobalLog->AddLog(ltStandard, "Buurt = " + FBuurt);
    GlobalLog->AddLog(ltStandard, "Wijk = " + FWijk);
    // mrOk marks an address as read, which a view can answer as the modal result.
    ModalResult = mrOk;
}

void TfrmStratenTabel::GotoRow(int Row) {
    if (!FMyDataSet.get()) return;
    FMyDataSet->First();
    // A Row past the end leaves the cursor at Eof.
    for (int i = 0; i < Row && !FMyDataSet->Eof(); ++i) FMyDataSet->Next();
}

void TfrmStratenTabel::FormClose() { FMyDataSet.Close(); }

int TfrmStratenTabel::ResizeGrid(int ClientWidth) {
    LogDebug("TfrmStratenTabel.ResizeGrid");
    const int columns = FMyDataSet.get() ? FMyDataSet->FieldCount() : 0;
    // Example: ClientWidth 600 and 4 fields give 150 each; with no query or no fields the whole
    // width is returned.
    return columns > 0 ? ClientWidth / columns : ClientWidth;
}

void TfrmStratenTabel::cmdZoekClick() { SetFilter(txtStraatnaam.Text(), numStraatNummer, false); }

void TfrmStratenTabel::DBGridCellClick(int Row) {
    if (!FMyDataSet.get() || !FMyDataSet->Active()) return;
    GotoRow(Row);
    TField* id = FMyDataSet->FindField("ADRS_ID");
    // -1 when the rows have no ADRS_ID column (the street search) or the value is null.
    FAdresID = id && !id->IsNull() ? id->AsInteger() : -1;
    txtStraatnaam.SetText(FindFieldAsString(*FMyDataSet, "STRAATNAAM"));
    numStraatNummer = FindFieldAsInteger(*FMyDataSet, "HUISNUMMER");
    // The grid is reloaded with the addresses of the clicked street and house number.
    SetFilter(txtStraatnaam.Text(), numStraatNummer, true);
    // The cursor on the clicked address (the first row when none matches).
    for (FMyDataSet->First(); !FMyDataSet->Eof(); FMyDataSet->Next())
        if (FindFieldAsInteger(*FMyDataSet, "ADRS_ID") == FAdresID) return;
    FMyDataSet->First();
}

void TfrmStratenTabel::DBGridDblClick(int Row) {
    // A double click takes the row under the cursor, as OK does.
    GotoRow(Row);
    ReadAdres();
}

void TfrmStratenTabel::cmdOKClick(int Row) {
    // OK reads the selected row into the fields and sets mrOk.
    GotoRow(Row);
    ReadAdres();
}
