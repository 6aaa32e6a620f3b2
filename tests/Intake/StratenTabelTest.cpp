// The address-to-district lookup over the address register of the shared
// seed (Lange Vosstraat 1, 3 B2 and 5a in district C, Korte Vosstraat 2 in N).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Data/SessionTestDb.h"
#include "qvdblib.h"
#include "uStratenTabel.h"

namespace {

class StratenTabelTest : public SessionDbTest {
protected:
    // Inserts one address row with the official street name and its upper-cased form as the search
    // name. Postcode 3011AB and place Vosking are the same for every row, so the tests can check
    // them back without passing them in.
    void AddAdres(int id, const std::string& straat, int nummer, const std::string& aand, const std::string& hslt,
                  const std::string& toev, const std::string& wijk, const std::string& buurt) {
        FDb.Exec(Format("INSERT INTO BSO_KORM_ADRES_OBJECT_VW (ADRS_ID, STR_NAAM_OFFI, STR_NAAM_ZOEK, HSNR, HSNR_AAND, "
                        "HSLT, HSNR_TOEV, POST_CD, WOONPLAATS, WIJK, BUURT) VALUES (%d, '%s', '%s', %d, '%s', '%s', "
                        "'%s', '3011AB', 'Vosking', '%s', '%s')",
                        id, SQLQuote(straat), SQLQuote(UpperCase(straat)), nummer, aand, hslt, toev, wijk, buurt));
    }
    // Reads ADRS_ID from every row and sorts them, so comparisons do not depend on the query's row
    // order. It leaves the cursor at Eof.
    static std::vector<int> AdresIDs(TDataSet& ds) {
        std::vector<int> r;
        for (ds.First(); !ds.Eof(); ds.Next()) r.push_back(ds.FieldByName("ADRS_ID").AsInteger());
        std::sort(r.begin(), r.end());
        return r;
    }
};

// Each case pairs a raw WIJK/BUURT value and the parts of a house number addition with the
// expected split. "A : Centrum" gives code A and name Centrum. A value without a colon is a name
// with an empty code. " K3:West: Haven " splits at the first colon only and is trimmed, giving K3
// and "West: Haven". "K3: " leaves an empty name. The addition joins aand, hslt and toev: "", "B",
// "2" gives "B2", and "1", "h", "-3" gives "1h-3".
TEST_P(StratenTabelTest, DistrictNeighbourhoodAndAdditionOfAnAddress) {
    struct Case {
        const char* Wijk;
        const char* Buurt;
        const char *Aand, *Hslt, *Toev;
        const char *WijkCode, *WijkNaam, *BuurtNaam, *Toevoeging;
    } cases[] = {
        {"A : Centrum", "A1 : Oude Stad", "", "B", "2", "A", "Centrum", "Oude Stad", "B2"},
        {"Centrum", "Oude Stad", "a", "", "", "", "Centrum", "Oude Stad", "a"},
        {" K3:West: Haven ", "K3: ", "", "", "", "K3", "West: Haven", "", ""},
        {"", "", "1", "h", "-3", "", "", "", "1h-3"},
    };
    // Each case gets its own id from 1000 up and a street named after that id, so the lookup can
    // only find the row just added.
    int id = 1000;
    for (const Case& c : cases) {
        const std::string straat = "Proefstraat " + IntToStr(id);
        AddAdres(id, straat, 7, c.Aand, c.Hslt, c.Toev, c.Wijk, c.Buurt);
        TfrmStratenTabel frm;
        frm.FindStadsdeelByAdres(straat, 7);
        EXPECT_EQ(frm.AdresID(), id);
        EXPECT_EQ(frm.StraatNaam(), straat);
        EXPECT_EQ(frm.Huisnummer(), 7);
        EXPECT_EQ(frm.Postcode(), "3011AB");
        EXPECT_EQ(frm.Woonplaats(), "Vosking");
        EXPECT_EQ(frm.WijkCode(), c.WijkCode) << c.Wijk;
        EXPECT_EQ(frm.Wijk(), c.WijkNaam) << c.Wijk;
        EXPECT_EQ(frm.Buurt(), c.BuurtNaam) << c.Buurt;
        EXPECT_EQ(frm.Toevoeging(), c.Toevoeging);
        EXPECT_EQ(frm.MyDataSet(), nullptr);  // the query is closed afterwards
        ++id;
    }
}

TEST_P(StratenTabelTest, FindStadsdeelByAdresTakesTheFirstAddressOrNothing) {
    TfrmStratenTabel frm;
    // Number 0: every address of the street, the lowest ADRS_ID first (5a, key 80).
    frm.FindStadsdeelByAdres("lange vosstraat", 0);
    EXPECT_EQ(frm.AdresID(), 80);
    EXPECT_EQ(frm.Huisnummer(), 5);
    EXPECT_EQ(frm.Toevoeging(), "a");
    EXPECT_EQ(frm.WijkCode(), "C");
    // A second lookup on the same form replaces every field the first one set.
    frm.FindStadsdeelByAdres("Korte Vosstraat", 2);
    EXPECT_EQ(frm.AdresID(), 83);
    EXPECT_EQ(frm.Wijk(), "Noord");
    EXPECT_EQ(frm.Buurt(), "Havenkwartier");

    // The name must match the search name whole; a number that is not there finds nothing.
    for (const auto& [straat, nummer] : std::vector<std::pair<std::string, int>>{
             {"Vosstraat", 0}, {"Korte Vosstraat", 4}, {"Onbekende straat", 1}}) {
        // After a miss every field is empty again, including those filled by the earlier hit.
        // "Vosstraat" is only part of both street names, so it matches neither.
        frm.FindStadsdeelByAdres(straat, nummer);
        EXPECT_EQ(frm.AdresID(), 0) << straat;
        EXPECT_EQ(frm.Huisnummer(), 0);
        EXPECT_EQ(frm.StraatNaam(), "");
        EXPECT_EQ(frm.Toevoeging(), "");
        EXPECT_EQ(frm.Postcode(), "");
        EXPECT_EQ(frm.Wijk(), "");
        EXPECT_EQ(frm.WijkCode(), "");
        EXPECT_EQ(frm.Buurt(), "");
        EXPECT_EQ(frm.Woonplaats(), "");
    }
}

// SetFilter matches anywhere in the name ("ange vos" finds Lange Vosstraat). With one matching
// street the dataset holds that street's addresses, with ADRS_ID as the first field. With more
// streets it holds the street list, with STR_NAAM_ZOEK as the first field, at most 30 rows.
TEST_P(StratenTabelTest, OneMatchingStreetShowsItsAddressesAndManyStreetsOnlyThirty) {
    TfrmStratenTabel frm;
    frm.SetFilter("ange vos", 0, false);  // only Lange Vosstraat: its addresses at once
    ASSERT_NE(frm.MyDataSet(), nullptr);
    EXPECT_EQ(UpperCase(frm.MyDataSet()->Fields(0).FieldName()), "ADRS_ID");
    EXPECT_EQ(AdresIDs(*frm.MyDataSet()), (std::vector<int>{80, 81, 82}));
    frm.SetFilter("ange vos", 3, false);  // narrowed to a house number
    EXPECT_EQ(AdresIDs(*frm.MyDataSet()), (std::vector<int>{82}));

    frm.SetFilter("vosstraat", 0, false);  // two streets: the street list
    EXPECT_EQ(UpperCase(frm.MyDataSet()->Fields(0).FieldName()), "STR_NAAM_ZOEK");
    EXPECT_EQ(frm.MyDataSet()->RecordCount(), 2);

    // Streets Zandweg 00 to 39 make 40 matches, above the cap of 30. "zandweg 1" then matches only
    // 10 to 19, so all 10 show.
    for (int i = 0; i < 40; ++i)
        AddAdres(1000 + i, Format("Zandweg %.2d", i), 1, "", "", "", "C : Centrum", "C1 : Oude Stad");
    frm.SetFilter("zandweg", 0, false);
    EXPECT_EQ(frm.MyDataSet()->RecordCount(), 30);
    EXPECT_EQ(UpperCase(frm.MyDataSet()->Fields(0).FieldName()), "STR_NAAM_ZOEK");
    frm.SetFilter("zandweg 1", 0, false);  // Zandweg 10 to 19
    EXPECT_EQ(frm.MyDataSet()->RecordCount(), 10);
    // A filter without matches still leaves an open dataset, now with 0 rows.
    frm.SetFilter("geen straat", 0, false);
    EXPECT_EQ(frm.MyDataSet()->RecordCount(), 0);
}

// RecNo counts from 1, so RecNo - 1 is the row index that DBGridCellClick takes.
TEST_P(StratenTabelTest, ClickingAStreetShowsItsAddressesAndAnAddressNarrowsToItsNumber) {
    TfrmStratenTabel frm;
    frm.txtStraatnaam.SetText("vosstraat");
    frm.cmdZoekClick();
    TDataSet& ds = *frm.MyDataSet();
    int lange = -1;
    for (ds.First(); !ds.Eof(); ds.Next())
        if (ds.FieldByName("STRAATNAAM").AsString() == "Lange Vosstraat") lange = ds.RecNo() - 1;
    ASSERT_GE(lange, 0);

    frm.DBGridCellClick(lange);  // a street: no address yet
    // -1 marks a chosen street without a chosen address, unlike the 0 that a failed lookup leaves.
    EXPECT_EQ(frm.AdresID(), -1);
    EXPECT_EQ(frm.txtStraatnaam.Text(), "Lange Vosstraat");
    EXPECT_EQ(frm.numStraatNummer, 0);
    EXPECT_EQ(AdresIDs(*frm.MyDataSet()), (std::vector<int>{80, 81, 82}));

    int drie = -1;
    for (frm.MyDataSet()->First(); !frm.MyDataSet()->Eof(); frm.MyDataSet()->Next())
        if (frm.MyDataSet()->FieldByName("ADRS_ID").AsInteger() == 82) drie = frm.MyDataSet()->RecNo() - 1;
    // Clicking the address row for number 3 puts 3 in the number field and narrows the list to
    // that address, with the cursor on it.
    frm.DBGridCellClick(drie);
    EXPECT_EQ(frm.numStraatNummer, 3);
    EXPECT_EQ(frm.MyDataSet()->FieldByName("ADRS_ID").AsInteger(), 82);  // the cursor on it
    EXPECT_EQ(AdresIDs(*frm.MyDataSet()), (std::vector<int>{82}));

    // OK fills the result fields from the current row and sets mrOk. FormClose then closes the
    // query.
    frm.cmdOKClick(0);
    EXPECT_EQ(frm.ModalResult, mrOk);
    EXPECT_EQ(frm.AdresID(), 82);
    EXPECT_EQ(frm.Toevoeging(), "B2");
    EXPECT_EQ(frm.WijkCode(), "C");
    EXPECT_EQ(frm.Buurt(), "Oude Stad");
    frm.FormClose();
    EXPECT_EQ(frm.MyDataSet(), nullptr);
}

// Without a registered view, FindStraat returns mrCancel but still copies the text into the street
// field.
TEST_P(StratenTabelTest, FindStraatShowsTheRegisteredViewOrCancels) {
    TfrmStratenTabel frm;
    EXPECT_EQ(frm.FindStraat("korte"), mrCancel);
    EXPECT_EQ(frm.txtStraatnaam.Text(), "korte");
    // The registered view stands in for the dialog. "korte" matches one street, so row 0 holds its
    // only address, 83. The view is unset again before the checks, so later tests do not use it.
    SetStratenTabelView([](TfrmStratenTabel& f) {
        f.DBGridDblClick(0);
        return f.ModalResult;
    });
    EXPECT_EQ(frm.FindStraat("korte"), mrOk);
    SetStratenTabelView(nullptr);
    EXPECT_EQ(frm.AdresID(), 83);
    EXPECT_EQ(frm.Wijk(), "Noord");
}

// Every test runs once on SQLite and once on PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, StratenTabelTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
