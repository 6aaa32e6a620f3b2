// The front-office request against fake eDocs, case store and person broker:
// payment and fees, persons from the registries, employees, the case in the
// case store, subject finding, product checks, reasons, the registered
// message's file, and whole hospitality applications processed or parked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "VoskFoTest.h"
#include "qvlibFiles.h"

using testing::ElementsAre;
using testing::HasSubstr;
using namespace voskfotest;

namespace {

// A message of a few elements inside a horecaAanvraagRequest.
std::unique_ptr<TXmlDocument> Klein(const std::string& Elementen) {
    // Klein wraps the given elements in a SOAP envelope whose body holds an
    // h:horecaAanvraagRequest, then parses the result with Laad. An empty argument gives an empty
    // request element, which later tests use to reach the "ontbreekt in bericht" errors. Each test
    // keeps the returned document in scope for as long as the request reads it through Bericht.
    return Laad("<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Body>"
                "<h:horecaAanvraagRequest xmlns:h=\"urn:h\">" +
                Elementen + "</h:horecaAanvraagRequest></soapenv:Body></soapenv:Envelope>");
}

// Raised runs f and turns a std::exception into its text through ExceptionMessage, so tests can
// compare error messages with EXPECT_EQ or HasSubstr. Exceptions not derived from std::exception
// are not caught and reach gtest as they are.
template <typename F>
std::string Raised(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return ExceptionMessage(e);
    }
    // The sentinel marks a normal return; KvkOrBsnButNotBoth compares against this exact text.
    return "(nothing raised)";
}

}  // namespace

// ---------------------------------------------------------------- payment and fees

TEST_F(VoskFoTest, PaymentIsPaidWhenTheAmountIsZeroOrPaidIsExactlyTrue) {
    // Each case gives the elements inside the request, then the FBedrag and FBetaald expected
    // after VerwerkElementBetaalgegevens.
    struct Case {
        const char* elementen;
        int bedrag;
        bool betaald;
    };
    // Traced cases: amount 0 counts as paid even with betaald false. "True" with a capital stays
    // unpaid, so only the exact "true" pays. A fractional 12.50 leaves FBedrag at -1 and unpaid,
    // and so does a message without betaalgegevens.
    const Case cases[] = {
        {"<betaalgegevens><bedrag>0</bedrag><betaald>false</betaald></betaalgegevens>", 0, true},
        {"<betaalgegevens><bedrag>25</bedrag><betaald>True</betaald></betaalgegevens>", 25, false},
        {"<betaalgegevens><bedrag>25</bedrag><betaald>true</betaald></betaalgegevens>", 25, true},
        {"<betaalgegevens><bedrag>12.50</bedrag><betaald>false</betaald></betaalgegevens>", -1, false},
        {"", -1, false},
    };
    for (const Case& c : cases) {
        // A fresh request per case keeps FBedrag and FBetaald from leaking between cases;
        // streaming c.elementen names the failing case.
        TTestRequest r;
        auto doc = Klein(c.elementen);
        r.Bericht(*doc);
        r.VerwerkElementBetaalgegevens();
        EXPECT_EQ(r.FBedrag, c.bedrag) << c.elementen;
        EXPECT_EQ(r.FBetaald, c.betaald) << c.elementen;
    }
}

TEST_F(VoskFoTest, CostItemsMapToProductTypesByPrefixInOrder) {
    // Codes match by prefix, tried in order. SPEL_AANWEZIGHEID gives 26 while AANWEZIGHEID_2 gives
    // 5. X_EXPL_A gives 255 though EXPL_A gives 3, so the prefix must start the code. 255 is the
    // result for anything unmatched, the empty code included. After EVENEMENT_, the DHW variant
    // gives 9 and the COLLECTE, GROND and EVANGELIE variants give 29. Other EVENEMENT_ codes give
    // 22, EVENEMENT_SPEL_ included.
    const std::pair<const char*, int> cases[] = {
        {"SPEL_AANWEZIGHEID", 26}, {"AANWEZIGHEID_2", 5}, {"DRANK_EN_HORECA", 1},  {"SEKS_X", 24},
        {"COFFEESHOP_A", 32},      {"VOORLOPIG_X", 23},   {"EXPL_A", 3},           {"X_EXPL_A", 255},
        {"XYZ", 255},              {"", 255},             {"EVENEMENT_X_DHW", 9},  {"EVENEMENT_COLLECTE_Y", 29},
        {"EVENEMENT_GROND", 29},   {"EVENEMENT_X_EVANGELIE", 29}, {"EVENEMENT_Z", 22}, {"EVENEMENT_SPEL_", 22},
    };
    // ProduktTypeVanKostenPost is static, so no request or message is needed here.
    for (const auto& [code, type] : cases) EXPECT_EQ(TTestRequest::ProduktTypeVanKostenPost(code), type) << code;
}

TEST_F(VoskFoTest, FeesAreStoredInCentsOnTheRunningCase) {
    struct Case {
        const char* bedrag;
        int centen;
    };
    // Amounts take either decimal separator and surrounding spaces and are stored as cents. "12,5"
    // gives 1250, " 7 " gives 700, and "0.005" gives 1, so half a cent rounds up rather than
    // truncating to 0.
    const Case cases[] = {{"12", 1200}, {"12.50", 1250}, {"12,5", 1250}, {" 7 ", 700}, {"0.005", 1}, {"0", 0}};
    for (const Case& c : cases) {
        // leges is emptied on each pass so the single-value selects below read only this case's
        // row.
        FDb.Exec("delete from leges");
        TTestRequest r;
        auto doc = Klein(std::string("<kostCalculatie><kostRegel><bedrag>") + c.bedrag +
                         "</bedrag><kostenPost>DRANK_X</kostenPost></kostRegel></kostCalculatie>");
        r.Bericht(*doc);
        // With subject 10 the fee lands on case 40, and the DRANK_X cost item gives product type
        // 1.
        r.FSubjectID = 10;
        // FBetaald true gives betaald 1, and the last check expects the row's betalingdd to equal
        // its periodestart.
        r.FBetaald = true;
        r.FAanvraagDatum = EncodeDate(2024, 5, 14);
        r.SaveLeges();
        EXPECT_EQ(Int("select waarde from leges"), c.centen) << c.bedrag;
        EXPECT_EQ(Int("select zaaknr from leges"), 40);
        EXPECT_EQ(Int("select produkttypenr from leges"), 1);
        EXPECT_EQ(Int("select betaald from leges"), 1);
        EXPECT_EQ(Count("select count(*) from leges where betalingdd = periodestart"), 1);
    }
    // Not paid: no payment date.
    FDb.Exec("delete from leges");
    TTestRequest r;
    // Two cost lines give two rows, one per kostRegel. FBetaald is left unset, so both rows are
    // unpaid with a null payment date.
    auto doc = Klein("<kostCalculatie><kostRegel><bedrag>3</bedrag><kostenPost>DRANK</kostenPost></kostRegel>"
                     "<kostRegel><bedrag>4</bedrag><kostenPost>DRANK</kostenPost></kostRegel></kostCalculatie>");
    r.Bericht(*doc);
    r.FSubjectID = 10;
    r.SaveLeges();
    EXPECT_EQ(Count("select count(*) from leges where betaald = 0 and betalingdd is null"), 2);
}

TEST_F(VoskFoTest, FeesThatCannotBeStoredRaise) {
    struct Case {
        const char *regels, *melding;
    };
    // XYZ maps to 255, which has no product name, hence the empty gap in "voor product ,". EXPL_A
    // names Exploitatievergunning but raises for a missing procesid. Non-numeric text, a second
    // dot and a missing bedrag (quoted as '') all raise "is geen getal" with the raw text and the
    // cost item.
    const Case cases[] = {
        {"<kostRegel><bedrag>12</bedrag><kostenPost>XYZ</kostenPost></kostRegel>",
         "VerwerkElementBetaalgegevens voor product , maar nog geen procesid."},
        {"<kostRegel><bedrag>12</bedrag><kostenPost>EXPL_A</kostenPost></kostRegel>",
         "VerwerkElementBetaalgegevens voor product Exploitatievergunning, maar nog geen procesid."},
        {"<kostRegel><bedrag>twaalf</bedrag><kostenPost>DRANK</kostenPost></kostRegel>",
         "Bedrag 'twaalf' van kostenpost 'DRANK' is geen getal."},
        {"<kostRegel><bedrag>1.2.3</bedrag><kostenPost>DRANK</kostenPost></kostRegel>",
         "Bedrag '1.2.3' van kostenpost 'DRANK' is geen getal."},
        {"<kostRegel><kostenPost>DRANK</kostenPost></kostRegel>", "Bedrag '' van kostenpost 'DRANK' is geen getal."},
    };
    for (const Case& c : cases) {
        TTestRequest r;
        auto doc = Klein(std::string("<kostCalculatie>") + c.regels + "</kostCalculatie>");
        r.Bericht(*doc);
        r.FSubjectID = 10;
        // A fresh request per case: an exception part-way through SaveLeges must not affect the
        // next case.
        EXPECT_EQ(Raised([&] { r.SaveLeges(); }), c.melding);
    }
    // A decided case is no running case.
    FDb.Exec("update zaak set besluitdd = to_date('01-04-2024', 'dd-mm-yyyy') where zaakid = 40");
    TTestRequest r;
    auto doc = Klein("<kostCalculatie><kostRegel><bedrag>1</bedrag><kostenPost>DRANK</kostenPost></kostRegel>"
                     "</kostCalculatie>");
    r.Bericht(*doc);
    r.FSubjectID = 10;
    EXPECT_EQ(Raised([&] { r.SaveLeges(); }),
              "VerwerkElementBetaalgegevens voor product Drank en Horeca, maar nog geen lopende zaak.");
    // The same request gets a message without kostCalculatie, and SaveLeges raises for the missing
    // element before any fee is handled.
    auto zonder = Klein("");
    r.Bericht(*zonder);
    EXPECT_EQ(Raised([&] { r.SaveLeges(); }), "Element kostCalculatie ontbreekt in bericht.");
}

// ---------------------------------------------------------------- persons

TEST_F(VoskFoTest, EveryDistinctBsnIsAskedOnce) {
    // Only 222333444 is given a record; the test still expects an entry for both distinct bsns.
    FBroker.SetPersoon("222333444", PersoonRecord("222333444", "Haas"));
    TTestRequest r;
    // 111222333 occurs three times: in a medewerker, in an unrelated x element and directly in the
    // request. All three collapse to one lookup, so the broker sees exactly two calls.
    auto doc = Klein("<medewerker><bsn>111222333</bsn></medewerker><medewerker><bsn>222333444</bsn></medewerker>"
                     "<x><bsn>111222333</bsn></x><bsn>111222333</bsn>");
    r.Bericht(*doc);
    r.HaalPersonenOpUitGBA();
    EXPECT_EQ(FBroker.Calls().size(), 2u);
    ASSERT_EQ(r.FBetrokkenen.size(), 2u);
    EXPECT_THAT(r.FBetrokkenen.at("222333444"), HasSubstr("<geslachtsnaam>Haas</geslachtsnaam>"));

    // SetFout makes every lookup fail. The raised text names the bsn and then carries the broker's
    // own message after "Originele foutmelding: ", which is why only the prefix is matched.
    FBroker.SetFout("Registratie niet bereikbaar");
    TTestRequest r2;
    auto doc2 = Klein("<bsn>333444555</bsn>");
    r2.Bericht(*doc2);
    EXPECT_THAT(Raised([&] { r2.HaalPersonenOpUitGBA(); }),
                HasSubstr("Ophalen persoon met bsn 333444555 uit GBA faalt. Originele foutmelding: "));
}

TEST_F(VoskFoTest, EmployeesNamedAreLinkedAndTheOthersRemoved) {
    // Persons 21 (role 5) and 22 (role 10) are linked to subject 10 for product type 1 and are not
    // named in the message. The check further down expects neither link to stay open.
    FDb.Exec("insert into rolpersoon (persoonnr, subjectnr, rolnr, produkttypenr) values (21, 10, 5, 1)");
    FDb.Exec("insert into rolpersoon (persoonnr, subjectnr, rolnr, produkttypenr) values (22, 10, 10, 1)");
    TTestRequest r;
    // A known bsn is sent as MEDEWERKER, with a quote in the email and a 16-character telephone
    // number. An unknown bsn is sent as EXPLOITANT, and a VERWIJDEREN entry names a bsn with no
    // person behind it.
    auto doc = Klein(
        "<medewerker><bsn>012345672</bsn><soort>MEDEWERKER</soort><email>anna@o'dijk.example</email>"
        "<telefoonNummer>06-1234567890123</telefoonNummer></medewerker>"
        "<medewerker><bsn>111222333</bsn><soort>EXPLOITANT</soort><email>piet@vos.example</email></medewerker>"
        "<medewerker><toevoegenverwijderen>VERWIJDEREN</toevoegenverwijderen><bsn>999888777</bsn></medewerker>");
    r.Bericht(*doc);
    r.FIsHorecaAanvraag = true;
    r.FSubjectID = 10;
    // VraagAan sets the product type (1) that the role links get. HaalPersonenOpUitGBA runs before
    // VerwerkElementenMedewerker, and the new person's street name, checked below, does not come
    // from the message.
    r.VraagAan(cpDrankHoreca);
    r.HaalPersonenOpUitGBA();
    r.VerwerkElementenMedewerker();

    // New persons get ids from 100 upward here; the street name with its leading quote is stored
    // intact.
    const int nieuw = Int("select persoonid from persoon where sofinummer = '111222333'");
    ASSERT_GE(nieuw, 100);
    EXPECT_EQ(Text("select straatnaam from persoon where persoonid = " + IntToStr(nieuw)), "'s-Gravenweg");
    EXPECT_EQ(Text("select emailadres from persoon where persoonid = " + IntToStr(nieuw)), "piet@vos.example");
    // A known person gets the contact data once quoted, the telephone cut to 15.
    EXPECT_EQ(Text("select emailadres from persoon where persoonid = 20"), "anna@o'dijk.example");
    // "06-1234567890123" has 16 characters; the stored value keeps the first 15,
    // "06-123456789012".
    EXPECT_EQ(Text("select telefoonnummer from persoon where persoonid = 20"), "06-123456789012");
    // MEDEWERKER gives role 5 and EXPLOITANT role 4, as these two counts show. The known person's
    // link has no end date.
    EXPECT_EQ(Count("select count(*) from rolpersoon where subjectnr = 10 and persoonnr = 20 and rolnr = 5 and "
                    "produkttypenr = 1 and einddd is null"),
              1);
    EXPECT_EQ(Count("select count(*) from rolpersoon where subjectnr = 10 and persoonnr = " + IntToStr(nieuw) +
                    " and rolnr = 4"),
              1);
    // Employees linked to the subject but absent from the message have their open links ended.
    EXPECT_EQ(Count("select count(*) from rolpersoon where subjectnr = 10 and persoonnr in (21, 22) and einddd is "
                    "null"),
              0);
    // The unknown person to be removed was never asked for nor added.
    EXPECT_EQ(Count("select count(*) from persoon where sofinummer = '999888777'"), 0);
}

TEST_F(VoskFoTest, AMessageWithoutEmployeesRemovesNobody) {
    FDb.Exec("insert into rolpersoon (persoonnr, subjectnr, rolnr, produkttypenr) values (21, 10, 5, 1)");
    TTestRequest r;
    // The message has no medewerker element at all, and the test expects both rows for persons 20
    // and 21 to be still present.
    auto doc = Klein("<zaak/>");
    r.Bericht(*doc);
    r.FIsHorecaAanvraag = true;
    r.FSubjectID = 10;
    r.VerwerkElementenMedewerker();
    EXPECT_EQ(Count("select count(*) from rolpersoon where subjectnr = 10 and persoonnr in (20, 21)"), 2);
}

TEST_F(VoskFoTest, APersonFoundTwiceByBsnRaises) {
    // A second person with sofinummer 012345672 makes the lookup by bsn ambiguous. Processing
    // raises with the count 2 and asks for the entries to be merged.
    FDb.Exec("insert into persoon (persoonid, sofinummer, achternaam, isrechtspersoon) values (1000, '012345672', "
             "'Dijk', 0)");
    TTestRequest r;
    auto doc = Klein("<medewerker><bsn>012345672</bsn></medewerker>");
    r.Bericht(*doc);
    r.FSubjectID = 10;
    EXPECT_EQ(Raised([&] { r.VerwerkElementenMedewerker(); }),
              "Persoon met BSN 012345672 komt 2 keer voor in de database. Voeg deze entries samen en probeer het nog "
              "een keer.");
}

// ---------------------------------------------------------------- the case store

TEST_F(VoskFoTest, TheCaseIsRegisteredWithThePlannedEndOfItsKind) {
    struct Case {
        bool evenement, leidinggevenden, betaald;
        const char* type;
        int uren;
    };
    // Expected planned ends in hours after the clock. Events: NUL_EVENT 120, a paid GROND event
    // 672, another event 1008. Non-events: a change of managers 1344, a paid application 1344 and
    // an unpaid one 1680.
    const Case cases[] = {
        {true, false, false, "NUL_EVENT", 120}, {true, false, true, "GROND", 672}, {true, false, false, "A_EVENT", 1008},
        {false, true, false, "", 1344},         {false, false, true, "", 1344},    {false, false, false, "", 1680},
    };
    // A fixed clock is injected into Zakenmagazijn so that EinddatumGepland is predictable. c.uren
    // / 24.0 turns hours into TDateTime days (120 hours is 5.0), and only the date before "T" is
    // compared.
    const TDateTime nu = EncodeDateTime(2024, 5, 14, 10, 0, 0, 0);
    int n = 0;
    for (const Case& c : cases) {
        TTestRequest r;
        r.Zakenmagazijn().Clock = [nu] { return nu; };
        // Each case gets a distinct key, so the store registers a new case each time, never a
        // known one. zaken therefore grows to n.
        r.FExterneZaaksleutel = Format("HOR.24.%d", ++n);
        r.FIsEvenementAanvraag = c.evenement;
        r.FIsWijzigingLeidinggevenden = c.leidinggevenden;
        r.FBetaald = c.betaald;
        r.FTypeAangevraagdEvenement = c.type;
        r.FKvk = "87654321";
        r.VraagAan(cpDrankHoreca);
        r.RegistreerZaak();
        const auto zaken = FZm.Zaken();
        ASSERT_EQ(zaken.size(), static_cast<size_t>(n));
        EXPECT_EQ(zaken.back().Identificatie, r.FExterneZaaksleutel);
        EXPECT_THAT(zaken.back().EinddatumGepland,
                    testing::StartsWith(FormatDateTime("yyyy-mm-dd", nu + c.uren / 24.0) + "T"))
            << c.uren;
        // Bin must equal GetBIN of the kvk number with an empty second argument.
        EXPECT_EQ(zaken.back().Bin, TmodDataParent::GetBIN("87654321", ""));
    }
}

TEST_F(VoskFoTest, AKnownCaseIsNotRegisteredAgain) {
    // AddZaak makes HOR.24.7 known without listing it in Zaken(). RegistreerZaak asks once,
    // registers nothing and logs that the case already exists.
    FZm.AddZaak("HOR.24.7");
    TTestRequest r;
    r.FExterneZaaksleutel = "HOR.24.7";
    r.RegistreerZaak();
    EXPECT_EQ(FZm.Vragen(), 1);
    EXPECT_TRUE(FZm.Zaken().empty());
    EXPECT_TRUE(FLog.Has("Zaak bestaat al, niet registreren."));
}

TEST_F(VoskFoTest, TheCaseDescriptionNamesTheProductTypesCutTo80) {
    TTestRequest r;
    // With no product requested the description is empty.
    EXPECT_EQ(r.GetZaaktypeOmschrijving(), "");
    for (TCurrentProduktType p : {cpDrankHoreca, cpExploitatie, cpAanwezigheid, cpSeksInrichting, cpSpeelautomaten})
        r.VraagAan(p);
    const std::string alles =
        "Drank en Horeca; Exploitatievergunning; Aanwezigheidsvergunning; Seksinrichting; Speelautomaten";
    // Names are joined with "; " in request order and cut to their first 80 characters.
    EXPECT_EQ(r.GetZaaktypeOmschrijving(), alles.substr(0, 80));
    r.FIsEvenementAanvraag = true;
    EXPECT_EQ(r.GetZaaktypeOmschrijving(), "Aanvraag evenementenvergunning");
    // With both flags set, the change-of-managers text wins over the event text.
    r.FIsWijzigingLeidinggevenden = true;
    EXPECT_EQ(r.GetZaaktypeOmschrijving(), "Aan- of afmelden beheerders");
}

// ---------------------------------------------------------------- subject, form and product checks

TEST_F(VoskFoTest, DistrictValuesMapToTheirDistrictIds) {
    FDb.Exec("insert into stadsdeel (stadsdeelid, code, naam) values (1000, 'A', 'Vosking Centrum')");
    FDb.Exec("insert into stadsdeel (stadsdeelid, code, naam) values (1001, '0', 'Onbekend')");
    TTestRequest r;
    // DG_VOSKING_CENTRUM finds the district named Vosking Centrum and ONBEKEND finds 'Onbekend'.
    // An unknown value gives -1, and DG_KESTELAAR gives id 1.
    EXPECT_EQ(r.GetStadsdeelcode("DG_VOSKING_CENTRUM"), 1000);
    EXPECT_EQ(r.GetStadsdeelcode("ONBEKEND"), 1001);
    EXPECT_EQ(r.GetStadsdeelcode("XYZ"), -1);
    EXPECT_EQ(r.GetStadsdeelcode("DG_KESTELAAR"), 1);  // code C
}

TEST_F(VoskFoTest, TheSubjectIsFoundByAddressButNeverForAnEvent) {
    // The company of subject 10 is moved to the address that the message carries, so it can be
    // found by that address.
    FDb.Exec("update bedrijf set straatnaam = 'Lange Vosstraat', straatnummer = 3, straatletter = 'B' where "
             "bedrijfid = 10");
    auto doc = Laad(HorecaBericht());
    {
        TTestRequest r;
        r.Bericht(*doc);
        r.VraagAan(cpDrankHoreca);
        // Finding the subject also fills the form's company postcode fields and wijk, and logs the
        // address it searched for.
        r.GetSubjectID();
        EXPECT_EQ(r.FSubjectID, 10);
        EXPECT_EQ(r.Form().txtBedrijfPostcodeCijfer.Text(), "1011");
        EXPECT_EQ(r.Form().txtBedrijfPostcodeLetter.Text(), "AA");
        EXPECT_EQ(r.Form().Wijk(), "Centrum");
        EXPECT_TRUE(FLog.Has("Adres: Lange Vosstraat 3 B"));
        EXPECT_FALSE(FLog.Has("Error"));
    }
    TTestRequest r;
    r.Bericht(*doc);
    // For an event application GetSubjectID leaves the id at -1 even though the same address would
    // match.
    r.VraagAan(cpEvenementen);
    r.GetSubjectID();
    EXPECT_EQ(r.FSubjectID, -1);
}

TEST_F(VoskFoTest, ProductChecksAgainstRunningProcesses) {
    // Process 30 becomes product type 32 (named 'Exploitatie coffeeshop' in the reasons). Process
    // 31 moves to subject 11.
    FDb.Exec("update proces set produkttypenr = 32 where procesid = 30");
    FDb.Exec("update proces set subjectnr = 11 where procesid = 31");  // no running drinks permit
    struct Case {
        std::vector<TCurrentProduktType> aangevraagd;
        std::vector<std::string> redenen;
        bool alleenAanwezigheid;
    };
    // Each requested product that conflicts with the running coffee-shop process gets its own
    // reason. Presence on its own also sets AlleenAanwezigheid. Asking again for the coffee shop
    // gives the "al een lopende aanvraag" reason instead of a conflict.
    const Case cases[] = {
        {{cpExploitatie, cpAanwezigheid},
         {"Nieuwe aanvraag voor 'Exploitatievergunning' in conflict met lopende aanvraag voor 'Exploitatie "
          "coffeeshop'.",
          "Nieuwe aanvraag voor 'Aanwezigheidsvergunning' in conflict met lopende aanvraag voor 'Exploitatie "
          "coffeeshop'."},
         false},
        {{cpAanwezigheid}, {"Nieuwe aanvraag voor 'Aanwezigheidsvergunning' in conflict met lopende aanvraag voor "
                            "'Exploitatie coffeeshop'."},
         true},
        {{cpExploitatieCoffeeshop}, {"Heeft al een lopende aanvraag 'Exploitatie coffeeshop'."}, false},
    };
    for (const Case& c : cases) {
        TTestRequest r;
        r.FSubjectID = 10;
        for (TCurrentProduktType p : c.aangevraagd) r.VraagAan(p);
        r.CheckProductenHoreca();
        EXPECT_EQ(r.Redenen(), c.redenen);
        EXPECT_EQ(r.Form().AlleenAanwezigheid(), c.alleenAanwezigheid);
    }
    // 26 against a running 26: the running reason, no conflict of a pair not in the list.
    FDb.Exec("update proces set produkttypenr = 26 where procesid = 30");
    TTestRequest r;
    r.FSubjectID = 10;
    r.VraagAan(cpSpeelautomaten);
    r.CheckProductenHoreca();
    EXPECT_THAT(r.Redenen(), ElementsAre("Heeft al een lopende aanvraag 'Speelautomaten'."));
    EXPECT_TRUE(r.Form().chkSpeelautomatenhal.Checked());
}

TEST_F(VoskFoTest, OnlyPresenceIsPresenceOnlyOnANewSubject) {
    // Without a subject nothing is running, so no reasons arise. AlleenAanwezigheid holds only
    // when presence is the sole product, and the form boxes follow the products asked for.
    for (bool metDH : {false, true}) {
        TTestRequest r;
        r.VraagAan(cpAanwezigheid);
        if (metDH) r.VraagAan(cpDrankHoreca);
        r.CheckProductenHoreca();
        EXPECT_TRUE(r.Redenen().empty());
        EXPECT_EQ(r.Form().AlleenAanwezigheid(), !metDH);
        EXPECT_TRUE(r.Form().chkAanwezigheid.Checked());
        EXPECT_EQ(r.Form().chkDH.Checked(), metDH);
    }
}

TEST_F(VoskFoTest, TheReasonSelectsItsItemAndTheDrinksReasonIsKept) {
    struct Case {
        const char *code, *dh, *gekozen, *redenDH;
    };
    // OVERNAME_MET_WIJZIGING selects "overname met wijziging, namelijk", and UITBREIDING in the
    // drinks part gives the extension text. A top-level ONBEKEND with a drinks VERNIEUWING still
    // selects "vernieuwing". A drinks ONBEKEND leaves the drinks reason empty.
    const Case cases[] = {
        {"OVERNAME_MET_WIJZIGING", "UITBREIDING", "overname met wijziging, namelijk",
         "uitbreiding of wijziging bestaande inrichting"},
        {"VERNIEUWING", "ONBEKEND", "vernieuwing", ""},
        {"ONBEKEND", "VERNIEUWING", "vernieuwing", "vernieuwing"},
    };
    for (const Case& c : cases) {
        TTestRequest r;
        auto doc = Klein(std::string("<redenaanvraag>") + c.code + "</redenaanvraag><drankenhoreca><redenaanvraag>" +
                         c.dh + "</redenaanvraag></drankenhoreca>");
        r.Bericht(*doc);
        // The form is set up as a new front-office form and initialized first, so the combo box
        // has its items. The ASSERT pins "vernieuwing" as item 0.
        r.Form().SetSubjectId(-1);
        r.Form().SetNavRequestFrontOffice(true);
        r.Form().Initialize();
        ASSERT_EQ(r.Form().cbxRedenAanvraag.Item(0), "vernieuwing");
        r.VerwerkElementRedenAanvraag();
        EXPECT_EQ(r.Form().cbxRedenAanvraag.Text(), c.gekozen) << c.code;
        EXPECT_EQ(r.Form().RedenAanvraagDH(), c.redenDH) << c.code;
    }
}

TEST_F(VoskFoTest, ContactDataFillThePostalAddress) {
    TTestRequest r;
    // The pair replaces the name in the message with one containing an apostrophe; both letterhead
    // and salutation must carry it unchanged.
    auto doc = Laad(HorecaBericht({{"J. de Vos", "J. de Vos-O'Brien"}}));
    r.Bericht(*doc);
    r.VerwerkContactGegevens();
    TfrmAanvraag& f = r.Form();
    EXPECT_EQ(f.txtPostPostcodeCijfer.Text(), "3011");
    EXPECT_EQ(f.txtPostPostcodeLetter.Text(), "AB");
    EXPECT_EQ(f.txtPostStraatnaam.Text(), "Postweg");
    EXPECT_EQ(f.txtPostStraatToevoeging.Text(), "a");
    EXPECT_EQ(f.Briefhoofd(), "J. de Vos-O'Brien");
    EXPECT_EQ(f.Briefaanhef(), "J. de Vos-O'Brien");
    // PrefAdres 1 is the value expected after the contact data fill the postal address.
    EXPECT_EQ(f.PrefAdres(), 1);
    EXPECT_EQ(f.txtTelefoon.Text(), "010-2222222");
}

TEST_F(VoskFoTest, KvkOrBsnButNotBoth) {
    struct Case {
        bool evenement;
        const char* elementen;
        const char *kvk, *bsn, *fout;
    };
    // Outside events the numbers come from zaak, and a 13-digit kvk is kept to its first 12
    // digits. For events they come from aanvrager, as bsn or kvknummer. Both numbers or neither
    // raise the same message, and a missing zaak raises for the element itself.
    const Case cases[] = {
        {false, "<zaak><kvk>1234567890123</kvk><vestigingsNummer>12</vestigingsNummer></zaak>", "123456789012", "",
         nullptr},
        {false, "<zaak><naam>x</naam></zaak>", "", "",
         "GetBsnOfKvkEnVestigingsnummer: KvK nummer of BSN moet geleverd worden, maar niet allebei."},
        {false, "<aanvrager/>", "", "", "Element zaak ontbreekt in bericht."},
        {true, "<aanvrager><bsn>111222333</bsn></aanvrager>", "", "111222333", nullptr},
        {true, "<aanvrager><kvk><kvknummer>87654321</kvknummer></kvk></aanvrager>", "87654321", "", nullptr},
        {true, "<aanvrager><bsn>1</bsn><kvk><kvknummer>2</kvknummer></kvk></aanvrager>", "2", "1",
         "GetBsnOfKvkEnVestigingsnummer: KvK nummer of BSN moet geleverd worden, maar niet allebei."},
    };
    for (const Case& c : cases) {
        TTestRequest r;
        auto doc = Klein(c.elementen);
        r.Bericht(*doc);
        r.FIsEvenementAanvraag = c.evenement;
        const std::string fout = Raised([&] { r.GetBsnOfKvkEnVestigingsnummer(); });
        if (c.fout)
            EXPECT_THAT(fout, HasSubstr(c.fout)) << c.elementen;
        else
            EXPECT_EQ(fout, "(nothing raised)") << c.elementen;
        // The numbers are compared only when nothing was raised or the GetBsnOf error was. In the
        // both-given case the test expects FKvk "2" and FBsn "1" to be filled despite the error.
        if (!c.fout || std::string(c.fout).starts_with("Get")) {
            EXPECT_EQ(r.FKvk, c.kvk) << c.elementen;
            EXPECT_EQ(r.FBsn, c.bsn) << c.elementen;
        }
    }
}

TEST_F(VoskFoTest, OnlyACoffeeShopCostItemAsksForACoffeeShop) {
    {
        TTestRequest r;
        // A COFFEESHOP cost item alone requests only the coffee-shop exploitation.
        auto doc = Klein("<kostCalculatie><kostRegel><kostenPost>COFFEESHOP_X</kostenPost></kostRegel>"
                         "</kostCalculatie>");
        r.Bericht(*doc);
        r.VulAangevraagdeProdukttypesDh();
        ASSERT_EQ(r.FAangevraagdeProduktTypes.size(), 1u);
        EXPECT_EQ(r.FAangevraagdeProduktTypes.begin()->first, cpExploitatieCoffeeshop);
    }
    {
        TTestRequest r;
        // With an exploitatie element present, the same cost item yields plain exploitation
        // instead.
        auto doc = Klein("<exploitatie/><kostCalculatie><kostRegel><kostenPost>COFFEESHOP_X</kostenPost></kostRegel>"
                         "</kostCalculatie>");
        r.Bericht(*doc);
        r.VulAangevraagdeProdukttypesDh();
        ASSERT_EQ(r.FAangevraagdeProduktTypes.size(), 1u);
        EXPECT_EQ(r.FAangevraagdeProduktTypes.begin()->first, cpExploitatie);
    }
    TTestRequest r;
    // An EXPL_A cost item alone requests nothing, which raises "niets aangevraagd".
    auto doc = Klein("<kostCalculatie><kostRegel><kostenPost>EXPL_A</kostenPost></kostRegel></kostCalculatie>");
    r.Bericht(*doc);
    EXPECT_THAT(Raised([&] { r.VulAangevraagdeProdukttypesDh(); }),
                HasSubstr("Er lijkt helemaal niets aangevraagd te worden."));
}

// ---------------------------------------------------------------- the registered message

TEST_F(VoskFoTest, TheMessageFileStaysInsideTheFolderWhateverTheKey) {
    // An answer without an id makes the registration fail, so the message is saved to a file and
    // the error names that file.
    FEDocs.SetRegistratieAntwoord(TFakeAnswer::Xml(testsupport::Fixture("edocs/documentRegistrerenResponseZonderId.xml")));
    // A link where the file will be: replaced, never written through.
    const std::string buiten = FTemp.Str() + "-buiten.txt";
    testsupport::WriteFile(buiten, "onaangeroerd");
    // MaskInvalidFileChars turns the key "../x'y" into a name that stays inside the folder.
    const std::string naam = FTemp.Str() + "/aanvraag" + MaskInvalidFileChars("../x'y") + ".xml";
    std::filesystem::create_symlink(buiten, naam);

    TTestRequest r;
    r.FExterneZaaksleutel = "../x'y";
    const std::string fout = Raised([&] { r.RegistreerSoapMsg("<bericht>één</bericht>"); });
    EXPECT_THAT(fout, testing::StartsWith(
                          Format("Registratie soapbericht in eDocs is niet gelukt. Opgeslagen als '%s'. ", naam)));
    // The link is replaced by a regular file holding the message with its non-ASCII text intact,
    // and the outside file keeps its content.
    EXPECT_FALSE(std::filesystem::is_symlink(naam));
    EXPECT_EQ(testsupport::ReadFile(naam), "<bericht>één</bericht>");
    EXPECT_EQ(testsupport::ReadFile(buiten), "onaangeroerd");
    std::filesystem::remove(buiten);
    // Once the outside file is removed, the folder must hold only the saved message.
    int bestanden = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(FTemp.Path())) ++bestanden;
    EXPECT_EQ(bestanden, 1);
}

TEST_F(VoskFoTest, TheRegisteredMessageBecomesTheFirstAttachment) {
    TTestRequest r;
    r.FExterneZaaksleutel = "HOR.24.05.00017";
    // A registration that succeeds records the description, the case key and the message as
    // attachment. It adds "Aanvraag" as the first entry of FBijlages and leaves no file behind.
    r.RegistreerSoapMsg("<bericht/>");
    const auto registraties = FEDocs.Registraties();
    ASSERT_EQ(registraties.size(), 1u);
    EXPECT_EQ(registraties[0].Omschrijving, "Aanvraag (Soapbericht) afkomstig uit FO");
    EXPECT_EQ(registraties[0].Zaak, "HOR.24.05.00017");
    EXPECT_EQ(registraties[0].Attachment, "<bericht/>");
    ASSERT_EQ(r.FBijlages.size(), 1u);
    EXPECT_EQ(r.FBijlages[0].first, "Aanvraag");
    EXPECT_TRUE(std::filesystem::is_empty(FTemp.Path())) << "the file goes once registered";
}

// ---------------------------------------------------------------- whole applications

TEST_F(VoskFoTest, AHospitalityApplicationIsProcessed) {
    const std::string bericht = HorecaBericht();
    auto doc = Laad(bericht);
    TTestRequest r;
    // The message id is set before processing; the parked-message tests below look up
    // fofoutbericht by it.
    r.SetFoBerichtID(7);
    // On failure the reasons are printed so the cause is visible.
    ASSERT_TRUE(r.VerwerkHorecaAanvraag(*doc, bericht, EncodeDateTime(2024, 5, 14, 9, 30, 0, 0)))
        << testing::PrintToString(r.Redenen());
    const int subject = r.FSubjectID;
    ASSERT_GE(subject, 100);
    const std::string s = IntToStr(subject);
    EXPECT_EQ(Int("select stadsdeelnr from subject where subjectid = " + s), 1);
    EXPECT_EQ(Text("select kvknummer from bedrijf where subjectnr = " + s), "87654321");
    EXPECT_EQ(Text("select handelsnaam from bedrijf where subjectnr = " + s), "Vos Horeca");
    EXPECT_EQ(Int("select rechtsvormnr from bedrijf where subjectnr = " + s),
              Int("select rechtsvormid from rechtsvorm where beschrijving = 'BV'"));
    // Drinks and exploitation give product types 1 and 3, each with its own process and case under
    // the message's key and initiator 2.
    EXPECT_EQ(Count("select count(*) from proces where subjectnr = " + s + " and produkttypenr in (1, 3)"), 2);
    EXPECT_EQ(Count("select count(*) from zaak where subjectnr = " + s +
                    " and zaakinitiatornr = 2 and externezaaksleutel = 'HOR.24.05.00017' and produkttypenr in (1, 3)"),
              2);
    // The 12.50 fee is stored as 1250 cents.
    EXPECT_EQ(Int("select waarde from leges where subjectnr = " + s), 1250);
    // The test expects two role-4 links for person 111222333 on the new subject, two documents
    // with an external id and no parked message.
    EXPECT_EQ(Count("select count(*) from persoon p, rolpersoon r where p.persoonid = r.persoonnr and r.subjectnr = " +
                    s + " and p.sofinummer = '111222333' and r.rolnr = 4"),
              2);
    EXPECT_EQ(Count("select count(*) from document where subjectnr = " + s + " and externid is not null"), 2);
    EXPECT_EQ(Count("select count(*) from fofoutbericht"), 0);
    ASSERT_EQ(FZm.Zaken().size(), 1u);
    EXPECT_EQ(FZm.Zaken()[0].Omschrijving, "Drank en Horeca; Exploitatievergunning");
    EXPECT_FALSE(FLog.Has("Error "));
}

TEST_F(VoskFoTest, AFailingApplicationIsParkedWithItsReasonAndLeavesNoRows) {
    struct Case {
        const char *van, *naar, *reden;
    };
    // Each case edits the standard message so one step fails. The reason is the step's own
    // message, prefixed with "Fout in VerwerkHorecaAanvraag: ".
    const Case cases[] = {
        {"<hor:kostenPost>EXPL_CAT2</hor:kostenPost>", "<hor:kostenPost>XYZ</hor:kostenPost>",
         "Fout in VerwerkHorecaAanvraag: VerwerkElementBetaalgegevens voor product , maar nog geen procesid."},
        {"<hor:onderneming>", "<hor:ondernemingX>", "Fout in VerwerkHorecaAanvraag: Element onderneming ontbreekt in "
                                                     "bericht."},
        {"<hor:bedrag>12.50</hor:bedrag>", "<hor:bedrag>veel</hor:bedrag>",
         "Fout in VerwerkHorecaAanvraag: Bedrag 'veel' van kostenpost 'EXPL_CAT2' is geen getal."},
    };
    int berichtNr = 20;
    for (const Case& c : cases) {
        std::string bericht = HorecaBericht({{c.van, c.naar}});
        // HorecaBericht replaces only the given text, so the closing onderneming tag is renamed
        // here as well.
        if (std::string(c.naar) == "<hor:ondernemingX>")
            bericht = StringReplace(bericht, "</hor:onderneming>", "</hor:ondernemingX>");
        auto doc = Laad(bericht);
        // The subject count before and after must match, and no person may be created, so a failed
        // application leaves no rows.
        const int subjecten = Count("select count(*) from subject");
        TTestRequest r;
        // Distinct message ids let the join find exactly this case's parked reason.
        r.SetFoBerichtID(++berichtNr);
        EXPECT_FALSE(r.VerwerkHorecaAanvraag(*doc, bericht, EncodeDate(2024, 5, 14)));
        EXPECT_THAT(r.Redenen(), ElementsAre(c.reden));
        EXPECT_EQ(Count("select count(*) from subject"), subjecten);
        EXPECT_EQ(Count("select count(*) from persoon where sofinummer = '111222333'"), 0);
        EXPECT_EQ(Text("select r.melding from fofoutbericht b, fofoutreden r where r.fofoutberichtnr = "
                       "b.fofoutberichtid and b.foberichtnr = " + IntToStr(berichtNr)),
                  c.reden);
    }
}

// A hospitality message handed to the other two processing methods is
// parked with that method's reason: the event application finds no
// applicant, the change of managers no company at the message's address.
TEST_F(VoskFoTest, AMessageOfAnotherKindIsParkedWithThatMethodsReason) {
    struct Case {
        bool evenement;
        const char* reden;
    };
    const Case cases[] = {
        {true, "Fout in VerwerkEvenementAanvraag: Element aanvrager ontbreekt in bericht."},
        {false, "Fout in VerwerkWijzigingLeidinggevenden: Kan bedrijf op Lange Vosstraat 3 B niet vinden."},
    };
    const std::string bericht = HorecaBericht();
    // Ids start at 10 and rise per case, so each case's reason is looked up under its own message
    // id.
    int berichtNr = 9;
    for (const Case& c : cases) {
        auto doc = Laad(bericht);
        TTestRequest r;
        r.SetFoBerichtID(++berichtNr);
        EXPECT_FALSE(c.evenement ? r.VerwerkEvenementAanvraag(*doc, bericht, Now())
                                 : r.VerwerkWijzigingLeidinggevenden(*doc, bericht, Now()));
        EXPECT_THAT(r.Redenen(), ElementsAre(c.reden));
        EXPECT_EQ(Text("select r.melding from fofoutbericht b, fofoutreden r where r.fofoutberichtnr = "
                       "b.fofoutberichtid and b.foberichtnr = " + IntToStr(berichtNr)),
                  c.reden);
    }
}
