// Lookup tables over the seed's lookup rows, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <functional>

#include "SessionTestDb.h"

namespace {

// The fixture runs once per backend through the instantiation at the end. M() reaches the module
// held in modDataParent, and the tests show that rows written through FDb are visible to its
// lookups straight away.
class LookupsTest : public SessionDbTest {
protected:
    TmodDataParent& M() { return *modDataParent; }
};

// Descriptions are matched ignoring case. A description with no match gives a default that depends
// on the lookup: 1 for both Rechtsvorm forms, 6 for Ondernemingsvorm, 4 for Ondernemingstype, and
// -1 for SubjectType and Subpersoonsoort. The description with quotes and "or" is matched as plain
// text, so it finds no row and returns -1.
TEST_P(LookupsTest, DescriptionToIdIgnoresCaseAndHasDefaults) {
    // The lookups are different member functions with the same shape. Wrapping each in a
    // std::function lets them share one table, with Name kept only for the failure message.
    struct Case {
        const char* Name;
        std::function<int(const std::string&)> Lookup;
        const char* Description;
        int Expected;
    } cases[] = {
        {"GetRechtsvorm", [&](const std::string& s) { return M().GetRechtsvorm(s); }, "vof", 3},
        {"GetRechtsvorm", [&](const std::string& s) { return M().GetRechtsvorm(s); }, "onbestaand", 1},
        {"GetIDRechtsvorm", [&](const std::string& s) { return M().GetIDRechtsvorm(s); }, "EENMANSZAAK", 2},
        {"GetIDRechtsvorm", [&](const std::string& s) { return M().GetIDRechtsvorm(s); }, "onbestaand", 1},
        {"GetIDOndernemingsvorm", [&](const std::string& s) { return M().GetIDOndernemingsvorm(s); },
         "INDUSTRIËLE KEUKEN", 5},
        {"GetIDOndernemingsvorm", [&](const std::string& s) { return M().GetIDOndernemingsvorm(s); }, "onbestaand", 6},
        {"GetIDOndernemingstype", [&](const std::string& s) { return M().GetIDOndernemingstype(s); },
         "DRANKVERSTREKKING 'S NACHTS", 3},
        {"GetIDOndernemingstype", [&](const std::string& s) { return M().GetIDOndernemingstype(s); }, "onbestaand", 4},
        {"GetIDSubjectType", [&](const std::string& s) { return M().GetIDSubjectType(s); }, "evenement", 2},
        {"GetIDSubjectType", [&](const std::string& s) { return M().GetIDSubjectType(s); }, "onbestaand", -1},
        {"GetSubpersoonsoortID", [&](const std::string& s) { return M().GetSubpersoonsoortID(s); },
         "BEËDIGD MAKELAAR", 3},
        {"GetSubpersoonsoortID", [&](const std::string& s) { return M().GetSubpersoonsoortID(s); }, "x' or '1'='1", -1},
    };
    // Name and Description are streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(c.Lookup(c.Description), c.Expected) << c.Name << "(" << c.Description << ")";

    // Equal descriptions: the lowest key on every backend.
    FDb.Exec("INSERT INTO RECHTSVORM (RECHTSVORMID, BESCHRIJVING) VALUES (1001, 'Dubbel')");
    // Key 1000 is inserted after 1001, so getting 1000 back shows that the lowest key wins and not
    // the first row stored. Both rows match "DUBBEL" once case is ignored.
    FDb.Exec("INSERT INTO RECHTSVORM (RECHTSVORMID, BESCHRIJVING) VALUES (1000, 'dubbel')");
    EXPECT_EQ(M().GetRechtsvorm("DUBBEL"), 1000);
    EXPECT_EQ(M().GetIDRechtsvorm("DUBBEL"), 1000);

    // The GetID forms never raise, also when the statement fails.
    FDb.Exec("DROP TABLE SUBJECTTYPE");
    // Once the table is dropped, the GetID form answers -1 instead of raising. The
    // ID-to-description lookup on the same table does raise Exception.
    EXPECT_EQ(M().GetIDSubjectType("horeca"), -1);
    EXPECT_THROW(M().GetSubjecttype(1), Exception);
}

// A missing key gives each lookup its fallback: "onbekend", "overig" or an empty string, as listed
// per lookup.
TEST_P(LookupsTest, IdToDescriptionAndDefaults) {
    // Subpersoon 1000 has soort 2, so GetSubpersoonsoortFromSubp(1000) resolves through soort 2,
    // which is "Straatartiest".
    FDb.Exec("INSERT INTO SUBPERSOON (SUBPERSOONID, SUBJECTNR, SUBPERSOONSOORTNR) VALUES (1000, 1000, 2)");
    // Bedrijf 1000 has Rechtsvorm 3, and GetRechtsvormNR reads it back. A bedrijf that does not
    // exist gives 0.
    FDb.Exec("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, RECHTSVORMNR) VALUES (1000, 1001, 3)");
    // Actual is computed while the array is built, that is after the two inserts above.
    struct Case {
        std::string Actual, Expected;
    } cases[] = {
        {M().GetRechtsvormBeschrijving(4), "besloten vennootschap"},
        {M().GetRechtsvormBeschrijving(99), "onbekend"},
        {M().GetOndernemingsVormBeschrijving(5), "industriële keuken"},
        {M().GetOndernemingsVormBeschrijving(99), "overig"},
        {M().GetOndernemingsTypeBeschrijving(3), "drankverstrekking 's nachts"},
        {M().GetOndernemingsTypeBeschrijving(99), "onbekend"},
        {M().GetMaatregelBeschrijving(2), "bestuurlijke boete"},
        {M().GetMaatregelBeschrijving(99), "onbekend"},
        {M().GetSubjecttype(2), "Evenement"},
        {M().GetSubjecttype(99), ""},
        {M().GetSubpersoonsoort(3), "Beëdigd makelaar"},
        {M().GetSubpersoonsoort(99), ""},
        {M().GetSubpersoonsoortFromSubp(1000), "Straatartiest"},
        {M().GetSubpersoonsoortFromSubp(99), ""},
        {M().GetZaakInitiator(3), "ZS-DMS"},
        {M().GetZaakInitiator(99), ""},
        {M().GetAanleiding(1), "Geluidsoverlast"},
        {M().GetAanleiding(99), ""},
        {M().GetDossiersoort(1), "Horeca"},
        {M().GetDossiersoort(99), ""},
        {M().GetBeslissing(3), "Sluiting"},
        {M().GetBeslissing(99), ""},
        {M().GetBeroepType(2), "Beroep"},
        {M().GetBeroepType(99), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.Actual, c.Expected);
    EXPECT_EQ(M().GetRechtsvormNR(1000), 3);
    EXPECT_EQ(M().GetRechtsvormNR(99), 0);
}

// The field name is accepted only when it names a column of OVERTREDINGTYPE, in any case. The
// value comes back as text (id 2 gives "2"), and an unknown id gives "".
TEST_P(LookupsTest, OvertredingtypeveldTakesOnlyColumnsOfTheTable) {
    EXPECT_EQ(M().GetOvertredingtypeveld(1, "BESCHRIJVING"), "Geluidsoverlast");
    EXPECT_EQ(M().GetOvertredingtypeveld(1, "beschrijving"), "Geluidsoverlast");
    EXPECT_EQ(M().GetOvertredingtypeveld(2, "OVERTREDINGTYPEID"), "2");
    EXPECT_EQ(M().GetOvertredingtypeveld(99, "BESCHRIJVING"), "");
    // An unknown column, a statement fragment, a subquery and an empty name are all refused with
    // EArgumentException.
    for (const char* veld : {"NAAM", "beschrijving from overtredingtype; delete from overtredingtype --",
                             "(select count(*) from gebruiker)", ""})
        EXPECT_THROW(M().GetOvertredingtypeveld(1, veld), EArgumentException) << veld;
    // The table still holds its two seed rows, so no rejected field name ran a statement that
    // changed it.
    EXPECT_EQ(FDb.Count("select count(*) from overtredingtype"), 2);
}

TEST_P(LookupsTest, ListsAreClearedAndOrdered) {
    using L = std::vector<std::pair<std::string, int>>;
    // lines flattens a TDataList into (text, ID) pairs, so a whole list can be compared in one
    // expectation.
    const auto lines = [](const TDataList& l) {
        L r;
        for (int i = 0; i < l.Count(); ++i) r.emplace_back(l.Strings(i), l.IDs(i));
        return r;
    };
    TDataList list;
    // The leftover entry "oud" proves that each Get...List call clears the list before filling it.
    list.Add("oud");
    M().GetSubjectSoortList(list);
    // Entries are ordered by description with case counting, so every capitalised entry comes
    // before the lower-case ones on both backends. The IDs show the order is not by key.
    EXPECT_EQ(lines(list), (L{{"Café", 2},
                               {"Evenement", 4},
                               {"Hotel", 3},
                               {"Restaurant", 1},
                               {"categorie 2", 5},
                               {"categorie 4+", 6},
                               {"seksbedrijf", 7}}));
    // Passing true puts an empty entry with ID -1 first.
    M().GetSubpersoonsoortList(list, true);
    EXPECT_EQ(lines(list), (L{{"", -1}, {"Beëdigd makelaar", 3}, {"Particulier", 1}, {"Straatartiest", 2}}));
    M().GetSubpersoonsoortList(list, false);
    // With false there is no blank entry: three rows, and the previous content is gone.
    EXPECT_EQ(list.Count(), 3);
    // A row with key 0 is listed, and listed first, so this list is ordered by key (0 to 3) and
    // not by description.
    FDb.Exec("INSERT INTO ZAAKINITIATOR (ZAAKINITIATORID, BESCHRIJVING) VALUES (0, 'Onbekend')");
    M().GetZaakInitiatorList(list);
    EXPECT_EQ(lines(list), (L{{"Onbekend", 0}, {"Desktop", 1}, {"Front office", 2}, {"ZS-DMS", 3}}));
    // Each entry's text joins key and description as "key=description", and every entry has ID -1.
    M().GetOntheffingTypeList(list);
    EXPECT_EQ(lines(list), (L{{"1=Geluidsontheffing", -1}, {"2=Ontheffing sluitingstijd", -1}}));
}

// Names map to four-character codes, and an unknown name gives "0000".
TEST_P(LookupsTest, CountryAndPlaceCodes) {
    EXPECT_EQ(M().CodeerLand("Nederland"), "0031");
    EXPECT_EQ(M().CodeerLand("België"), "5010");
    EXPECT_EQ(M().CodeerLand("nederland"), "0000");  // names are compared as written
    // A name containing a quote simply finds nothing and gives "0000".
    EXPECT_EQ(M().CodeerLand("Land van 't Rijk"), "0000");
    EXPECT_EQ(M().CodeerPlaats("Amsterdam"), "0363");
    EXPECT_EQ(M().CodeerPlaats("Atlantis"), "0000");

    // A code shorter than four characters is found as if left-padded with zeros, so "31" finds
    // "0031" and "363" finds Amsterdam. A code that matches nothing comes back unchanged; the
    // five-character "00031" is one such code.
    struct Case {
        const char* Code;
        const char* Land;
        const char* Plaats;
    } cases[] = {
        {"31", "Nederland", "31"},  {"0031", "Nederland", "0031"}, {"5010", "België", "5010"},
        {"363", "363", "Amsterdam"}, {"9999", "9999", "9999"},     {"00031", "00031", "00031"},
        {"1'", "1'", "1'"},          {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(M().VertaalLand(c.Code), c.Land) << c.Code;
        EXPECT_EQ(M().VertaalPlaats(c.Code), c.Plaats) << c.Code;
    }
    // An empty code runs no query.
    FDb.Exec("DROP TABLE VERT_LAND");
    EXPECT_EQ(M().VertaalLand(""), "");
    EXPECT_THROW(M().VertaalLand("31"), Exception);
}

TEST_P(LookupsTest, OntheffingIsAddedOnceAndFoundAgain) {
    // The seed count is read first, so the later counts are relative to it.
    const int seedRows = FDb.Count("select count(*) from typeontheffing");
    // An existing description is found ignoring case.
    EXPECT_EQ(M().GetOntheffingFromBeschrijving("GELUIDSONTHEFFING"), 1);

    const int id = M().GetOntheffingFromBeschrijving("Terrasontheffing");
    EXPECT_EQ(id, 100);  // the first number past the seed's keys
    EXPECT_EQ(M().GetOntheffingFromBeschrijving("TERRASONTHEFFING"), id);
    // The new row stores the description as given and gets produkttypenr 20.
    EXPECT_EQ(FDb.Count("select count(*) from typeontheffing where typeontheffingid = 100 and "
                        "beschrijving = 'Terrasontheffing' and produkttypenr = 20"),
              1);

    // Longer than 50 characters: stored cut (never inside "ë" or before a lone
    // quote), found again by its cut form on the next call.
    const std::string lang = std::string(48, 'x') + "'ë ontheffing voor de nacht";
    // The first call inserts the cut form. The next two calls find that row again, including in
    // upper case, instead of inserting a second row.
    const int langID = M().GetOntheffingFromBeschrijving(lang);
    EXPECT_EQ(M().GetOntheffingFromBeschrijving(lang), langID);
    EXPECT_EQ(M().GetOntheffingFromBeschrijving(AnsiUpperCase(lang)), langID);
    // 48 'x' plus the quote and the "ë" make exactly 50 characters. The cut falls right after
    // them, before the space.
    EXPECT_EQ(FDb.Db().GetTextFmt("select beschrijving from typeontheffing where typeontheffingid = %d", {langID}),
              std::string(48, 'x') + "'ë");
    // Exactly two rows were added: Terrasontheffing and the long description.
    EXPECT_EQ(FDb.Count("select count(*) from typeontheffing"), seedRows + 2);

    // Nothing is committed.
    FDb.Db().RollbackRetaining();
    EXPECT_EQ(FDb.Count("select count(*) from typeontheffing"), seedRows);

    try {
        M().GetOntheffingFromBeschrijving("");
        FAIL() << "no assertion";
    } catch (const EAssertionFailed& e) {
        // Only the prefix is compared, because the message goes on with a line number.
        EXPECT_TRUE(e.Message().starts_with("ontheffingtype is leeg (dmDataParent, line ")) << e.Message();
    }
}

// GetVerblijfstitel needs no database, so a plain TmodDataParent is used. The cases probe each
// edge: 0 and 98 alone, both ends of 9 to 43 and of 91 to 93, and the numbers just outside them.
TEST(Verblijfstitel, TextsAtTheEdgesOfTheValidRanges) {
    TmodDataParent m;
    struct Case {
        int Nummer;
        const char* Text;  // nullptr: not valid
    } cases[] = {
        {-1, nullptr},
        {0, "Onbekend"},
        {1, nullptr},
        {8, nullptr},
        {9, "Art. 9 van de Vreemdelingenwet"},
        {41, "Rechtmatig verblijf Vw 2000 art. 8, onder e, is beëindigd"},
        {43, "Rechtmatig verblijf op aanwijzing Minister van Justitie, geen arbeid"},
        {44, nullptr},
        {90, nullptr},
        {91, "Vw 2000 art. 115, lid 4, vergunning onbepaalde tijd, arbeid vrij"},
        {93, "Vw 2000 art. 115, lid 2, verg. regulier bepaalde tijd, arbeid nader te bepalen"},
        {94, nullptr},
        {97, nullptr},
        {98, "geen verblijfstitel (meer)"},
        {99, nullptr},
    };
    for (const auto& c : cases) {
        if (c.Text) {
            EXPECT_EQ(m.GetVerblijfstitel(c.Nummer), c.Text);
            continue;
        }
        // try/catch is used instead of EXPECT_THROW so the exact message can be compared.
        // ADD_FAILURE reports an accepted number and lets the remaining cases run.
        try {
            m.GetVerblijfstitel(c.Nummer);
            ADD_FAILURE() << c.Nummer << " accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), Format("TmodStUFbgKoppeling.GetVerblijfstitel: %d is geen geldig verblijfstitelnummer",
                                          c.Nummer));
        }
    }
}

// Each TEST_P runs once on SQLite and once on PostgreSQL, and TestBackendName names the instances.
INSTANTIATE_TEST_SUITE_P(Backends, LookupsTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
