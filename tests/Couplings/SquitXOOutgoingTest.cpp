// Questions to Squit XO and the messages that send Korm data to it: a new
// case with its parties, a location dossier with rooms and terraces, a
// closed case, and the check of login names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SquitXOTest.h"
#include "dmData.h"
#include "qvdblib.h"
#include "uXmlDom.h"

using testing::HasSubstr;

namespace {

// The fixture is not parameterised by backend. It sets user 3, whose login name piet appears in
// the case message. Company form 1000 is added here, and in the dossier test it gives alcohol
// false.
class SquitXOOutgoingTest : public SquitXOTest {
protected:
    void SetUp() override {
        SquitXOTest::SetUp();
        modData->SetGebruikernummer(3);  // piet
        FDb.Exec("insert into ondernemingsvorm (ondernemingsvormid, beschrijving) values (1000, 'alcholovrij')");
    }

    // A company linked to dossier 7001 whose texts all hold Waarde, with a
    // process, its case, an applicant and a legal person, rooms, terraces
    // and gaming machines.
    void MaakBedrijf(const std::string& Waarde, int Vorm = 2) {
        // The value is quoted once with SQLQuote, so quotes in it are stored as given and come
        // back unchanged in the messages.
        const std::string W = SQLQuote(Waarde);
        // Rows from a previous call are removed, children before parents, so MaakBedrijf can run
        // several times within one test.
        FDb.Exec("delete from rolpersoon where subjectnr = 1000");
        for (const char* T : {"persoon where persoonid >= 1000", "lokaliteit where bedrijfnr = 1000",
                              "terras where bedrijfnr = 1000", "speelauto where bedrijfnr = 1000",
                              "zaak where zaakid = 1000", "proces where procesid = 1000",
                              "bedrijf where bedrijfid = 1000", "subject where subjectid = 1000"})
            FDb.Exec(std::string("delete from ") + T);
        // Subject 1000 is linked to dossier 7001. Its subjectsoort holds the value and is expected
        // back as bedrijftype/soort in the dossier message.
        FDb.Exec("insert into subject (subjectid, gebiednr, subjectsoort, sxolocdsleutel) values (1000, 1, '" + W +
                 "', 7001)");
        // The four %s fields take the value, the house number is 12, and Vorm becomes
        // ondernemingsvormnr.
        FDb.Exec(Format("insert into bedrijf (bedrijfid, subjectnr, naam, straatnaam, straatnummer, straatletter, "
                        "postcode, plaats, ondernemingsvormnr, ondernemingstypenr, rechtsvormnr) values (1000, 1000, "
                        "'%s', '%s', 12, '%s', '1234 AB', '%s', %d, 1, 4)",
                        W, W, W, W, Vorm));
        FDb.Exec("insert into proces (procesid, subjectnr, produkttypenr, zaaknr) values (1000, 1000, 1, 1000)");
        FDb.Exec("insert into zaak (zaakid, subjectnr, procesnr, produkttypenr, registratienummer, zaaktype) values "
                 "(1000, 1000, 1000, 1, '" + W + "', 'DH-OD')");
        // Person 1000 is a natural person with a BSN and a birth date of 1 January 1980. Person
        // 1001 is a legal person with a phone number and street Kade.
        FDb.Exec("insert into persoon (persoonid, isrechtspersoon, sofinummer, achternaam, tussenvoegsel, voornaam, "
                 "geboortedatum, straatnaam, straatnummer, plaats) values (1000, 0, '123456782', '" + W + "', '" + W +
                 "', '" + W + "', " + DateTimeToSQL(dtOracle, EncodeDate(1980, 1, 1)) + ", '" + W + "', 7, '" + W +
                 "')");
        FDb.Exec("insert into persoon (persoonid, isrechtspersoon, achternaam, telefoonnummer, straatnaam, "
                 "straatnummer, plaats) values (1001, 1, '" + W + "', '010-1234567', 'Kade', 1, '" + W + "')");
        // Person 1000 gets role 0 and appears as aanvrager in the case message. Person 1001 gets
        // role 10 and is the one entry under overigeBetrokkenen.
        FDb.Exec("insert into rolpersoon (persoonnr, subjectnr, rolnr, produkttypenr) values (1000, 1000, 0, 1)");
        FDb.Exec("insert into rolpersoon (persoonnr, subjectnr, rolnr, produkttypenr) values (1001, 1000, 10, 1)");
        // Heights 250 and 300 become 2,5 and 3 in the message. Areas 1250 and 1350 become 12 and
        // 14, so 12.5 and 13.5 go to the even number.
        FDb.Exec("insert into lokaliteit (lokaliteitid, bedrijfnr, beschrijving, hoogte, oppervlakte) values "
                 "(1000, 1000, '" + W + "', 250, 1250)");
        FDb.Exec("insert into lokaliteit (lokaliteitid, bedrijfnr, beschrijving, hoogte, oppervlakte) values "
                 "(1001, 1000, 'Zaal', 300, 1350)");
        // Terrace width 1250, length 240 and area 1050 become 13, 2 and 11 in the message, so 10.5
        // rounds up to 11.
        FDb.Exec("insert into terras (terrasid, bedrijfnr, beschrijving, ligging, breedte, lengte, oppervlakte) "
                 "values (1000, 1000, 'Voor', '" + W + "', 1250, 240, 1050)");
        // Creates one machine of type 1 and two of type 2, reported in the dossier as 1
        // kansspelautomaten and 2 behendigheidsautomaten.
        for (int i = 0; i < 3; ++i)
            FDb.Exec(Format("insert into speelauto (speelautoid, bedrijfnr, speelautotypenr) values (%d, 1000, %d)",
                            1000 + i, i == 0 ? 1 : 2));
        FDb.Db().CommitRetaining();
    }

    // A parse failure is reported together with the message, but the document is still returned so
    // the checks go on.
    static TXmlDocumentPtr Laad(const std::string& Message) {
        auto Doc = std::make_unique<TXmlDocument>();
        EXPECT_TRUE(Doc->LoadXml(Message)) << Message;
        return Doc;
    }
    static std::string Tekst(const TXmlDocument& Doc, const std::string& Path) {
        const TXmlNode Node = Doc.SelectSingleNode(Path);
        return Node ? Node.Text() : "<none>";
    }
};

}  // namespace

TEST_F(SquitXOOutgoingTest, ValuesReachSquitXOExactly) {
    // The values cover an ampersand, markup with a CDATA end marker, both quote kinds and
    // non-ASCII letters. Each one must come back unchanged after parsing, at every path of both
    // messages.
    const char* Waarden[] = {"Bakker & Zn", "<b>Vet</b> ]]>", "'s-Hertogenbosch \"Oost\"", "Ölmühle Zoë ĳs"};
    const char* ZaakPaden[] = {
        "/putZaak/sleutelKORM",
        "/putZaak/aanvrager/achternaam",
        "/putZaak/aanvrager/voorvoegselAchternaam",
        "/putZaak/aanvrager/roepnaam",
        "/putZaak/aanvrager/adres/straat",
        "/putZaak/aanvrager/adres/plaatsnaam",
        "/putZaak/overigeBetrokkenen/betrokkene/rechtspersoon/statutaireNaam",
        "/putZaak/overigeBetrokkenen/betrokkene/rechtspersoon/bezoekadres/adres/plaatsnaam",
    };
    const char* DossierPaden[] = {
        "/putLocatieDossier/naam",
        "/putLocatieDossier/bedrijftype/soort",
        "/putLocatieDossier/adres/straat",
        "/putLocatieDossier/adres/huisletter",
        "/putLocatieDossier/adres/plaatsnaam",
        "/putLocatieDossier/lokaliteiten/lokaliteit/beschrijving",
        "/putLocatieDossier/terrassen/terras/ligging",
    };
    for (const char* Waarde : Waarden) {
        SCOPED_TRACE(Waarde);
        MaakBedrijf(Waarde);
        std::string Sleutel;
        ASSERT_TRUE(Koppeling().PutZaak(1000, Sleutel));
        // The fake answer's key 9001 is returned through Sleutel.
        EXPECT_EQ(Sleutel, "9001");
        const auto Zaak = Laad(FSxo.Last("putZaak").Message);
        for (const char* Pad : ZaakPaden) EXPECT_EQ(Tekst(*Zaak, Pad), Waarde) << Pad;
        ASSERT_TRUE(Koppeling().PutLocatieDossier(1000));
        const auto Dossier = Laad(FSxo.Last("putLocatieDossier").Message);
        for (const char* Pad : DossierPaden) EXPECT_EQ(Tekst(*Dossier, Pad), Waarde) << Pad;
    }
}

TEST_F(SquitXOOutgoingTest, CaseMessage) {
    MaakBedrijf("X");
    std::string Sleutel;
    ASSERT_TRUE(Koppeling().PutZaak(1000, Sleutel));
    const auto Call = FSxo.Last("putZaak");
    const auto Zaak = Laad(Call.Message);
    EXPECT_EQ(Tekst(*Zaak, "/putZaak/locatiedossierNr"), "7001");
    EXPECT_EQ(Tekst(*Zaak, "/putZaak/gebruikerNaam"), "piet");
    EXPECT_EQ(Tekst(*Zaak, "/putZaak/zaakType"), "DH-OD");
    // The start date is today as yyyymmdd. The birth date below adds the time down to
    // milliseconds, giving 17 digits.
    EXPECT_EQ(Tekst(*Zaak, "/putZaak/startdatum"), FormatDateTime("yyyymmdd", Now()));
    EXPECT_EQ(Tekst(*Zaak, "/putZaak/omschrijving"), "Drank- en Horecavergunning (in KORM geïnitieerd)");
    // A natural person's fields stand directly in aanvrager.
    EXPECT_EQ(Tekst(*Zaak, "/putZaak/aanvrager/bsnummer"), "123456782");
    EXPECT_EQ(Tekst(*Zaak, "/putZaak/aanvrager/geboortedatum"), "19800101000000000");
    EXPECT_EQ(Tekst(*Zaak, "/putZaak/aanvrager/adres/huisnummer"), "7");
    // The applicant is not among the others; the legal person carries both
    // addresses, each in its own adres element.
    EXPECT_EQ(Zaak->SelectNodes("/putZaak/overigeBetrokkenen/betrokkene").size(), 1u);
    const std::string Rp = "/putZaak/overigeBetrokkenen/betrokkene/rechtspersoon/";
    EXPECT_EQ(Tekst(*Zaak, Rp + "correspondentieadres/adres/straat"), "Kade");
    EXPECT_EQ(Tekst(*Zaak, Rp + "bezoekadres/adres/straat"), "Kade");
    EXPECT_EQ(Tekst(*Zaak, Rp + "handelsnaam"), "X");
    EXPECT_EQ(Tekst(*Zaak, Rp + "zaakNaam"), "X");
    EXPECT_EQ(Tekst(*Zaak, Rp + "telefoonnummer"), "010-1234567");
    // The call settings name KORM as sending application, and the window is shown first and closed
    // last.
    EXPECT_THAT(Call.Settings, HasSubstr("<sendingapplication>KORM</sendingapplication>"));
    EXPECT_EQ(Forms().Events.front(), "show");
    EXPECT_EQ(Forms().Events.back(), "close");
}

TEST_F(SquitXOOutgoingTest, DossierMessageRoundsAndCounts) {
    struct Case {
        int Vorm;
        const char* Alcohol;
    } Cases[] = {{2, "true"}, {1000, "false"}, {0, "true"}};
    for (const auto& C : Cases) {
        MaakBedrijf("X", C.Vorm);
        ASSERT_TRUE(Koppeling().PutLocatieDossier(1000));
        const auto D = Laad(FSxo.Last("putLocatieDossier").Message);
        EXPECT_EQ(Tekst(*D, "/putLocatieDossier/alcohol"), C.Alcohol) << C.Vorm;
        EXPECT_EQ(Tekst(*D, "/putLocatieDossier/id"), "7001");
        EXPECT_EQ(Tekst(*D, "/putLocatieDossier/statusVolgnummer"), "10");
        EXPECT_EQ(Tekst(*D, "/putLocatieDossier/bedrijftype/ondernemingstype"), "Zelfstandig");
        EXPECT_EQ(Tekst(*D, "/putLocatieDossier/bedrijftype/rechtsvorm"), "Besloten vennootschap");
        EXPECT_EQ(Tekst(*D, "/putLocatieDossier/adres/huisnummer"), "12");
        EXPECT_EQ(Tekst(*D, "/putLocatieDossier/behendigheidsautomaten"), "2");
        EXPECT_EQ(Tekst(*D, "/putLocatieDossier/kansspelautomaten"), "1");
        // Rooms: height with the program's separator, area halves to even;
        // terraces: halves up.
        const auto Lokaliteiten = D->SelectNodes("/putLocatieDossier/lokaliteiten/lokaliteit");
        ASSERT_EQ(Lokaliteiten.size(), 2u);
        std::vector<std::string> Hoogtes, Oppervlaktes;
        for (const auto& L : Lokaliteiten) {
            Hoogtes.push_back(L.SelectSingleNode("hoogte").Text());
            Oppervlaktes.push_back(L.SelectSingleNode("oppervlakte").Text());
        }
        std::sort(Hoogtes.begin(), Hoogtes.end());
        std::sort(Oppervlaktes.begin(), Oppervlaktes.end());
        EXPECT_EQ(Hoogtes, (std::vector<std::string>{"2,5", "3"}));
        EXPECT_EQ(Oppervlaktes, (std::vector<std::string>{"12", "14"}));
        EXPECT_EQ(Tekst(*D, "//terras/breedte"), "13");
        EXPECT_EQ(Tekst(*D, "//terras/lengte"), "2");
        EXPECT_EQ(Tekst(*D, "//terras/oppervlakte"), "11");
    }
    // After the loop the last form event is the message confirming that the dossier was sent.
    EXPECT_EQ(Forms().Events.back(), "message Locatiedossier verstuuurd.");
}

TEST_F(SquitXOOutgoingTest, NothingIsSentWithoutDossierOrCaseType) {
    MaakBedrijf("X");
    // Without a dossier key, PutZaak throws this message after closing its window, and
    // PutLocatieDossier throws too.
    FDb.Exec("update subject set sxolocdsleutel = null where subjectid = 1000");
    std::string Sleutel;
    try {
        Koppeling().PutZaak(1000, Sleutel);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "TmodSquitXOClientKoppeling.MaakZaak: geen locatiedossiernr?");
    }
    EXPECT_EQ(Forms().Events.back(), "close");
    EXPECT_THROW(Koppeling().PutLocatieDossier(1000), Exception);
    FDb.Exec("update subject set sxolocdsleutel = 7001 where subjectid = 1000");
    // Without a case type PutZaak throws. After moving the company to subject 1, PutLocatieDossier
    // refuses it as not a company. Through all of this no call reaches Squit XO.
    FDb.Exec("update zaak set zaaktype = null where zaakid = 1000");
    EXPECT_THROW(Koppeling().PutZaak(1000, Sleutel), Exception);
    FDb.Exec("update bedrijf set subjectnr = 1 where bedrijfid = 1000");
    try {
        Koppeling().PutLocatieDossier(1000);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Het subject is geen bedrijf. Personen worden nog niet ondersteund.");
    }
    EXPECT_TRUE(FSxo.Calls().empty());
}

// SluitZaak throws while the case has no Squit XO key. With key 5001 it sends exactly this status
// message.
TEST_F(SquitXOOutgoingTest, SluitZaak) {
    MaakBedrijf("X");
    EXPECT_THROW(Koppeling().SluitZaak(1000), Exception);  // the case has no Squit XO key
    FDb.Exec("update zaak set sxozaaksleutel = 5001 where zaakid = 1000");
    ASSERT_TRUE(Koppeling().SluitZaak(1000));
    EXPECT_EQ(FSxo.Last("wijzigStatus").Message,
              "<wijzigStatus><sxoSleutel>5001</sxoSleutel><status>gesloten</status></wijzigStatus>");
}

TEST_F(SquitXOOutgoingTest, Questions) {
    std::string Antwoord;
    // Without dates the request holds a maximum of 100 and empty date elements. With dates they
    // are passed in the given order, even when the start lies after the end.
    ASSERT_TRUE(Koppeling().GetZakenLijst(Antwoord));
    EXPECT_EQ(FSxo.Last("getZakenLijst").Message,
              "<getZakenLijst><maximumAantal>100</maximumAantal><sxoSleutel/><zaaksoort>KORM</zaaksoort>"
              "<startdatum/><einddatum/></getZakenLijst>");
    ASSERT_TRUE(Koppeling().GetZakenLijst(EncodeDate(2026, 3, 12), EncodeDate(2026, 3, 9), Antwoord));
    EXPECT_THAT(FSxo.Last("getZakenLijst").Message,
                HasSubstr("<startdatum>20260312</startdatum><einddatum>20260309</einddatum>"));
    // The table name is escaped in the request. Dossier id 0 throws before any answer is read.
    ASSERT_TRUE(Koppeling().GetReferentieTabel(1, "Actor & Co", Antwoord));
    EXPECT_EQ(FSxo.Last("getReferentieTabel").Message,
              "<getReferentieTabel><tabelnaam>Actor &amp; Co</tabelnaam></getReferentieTabel>");
    EXPECT_THAT(Antwoord, HasSubstr("<code>frontoffice</code>"));
    EXPECT_THROW(Koppeling().GetLocatieDossier(1, 0, Antwoord), Exception);
    ASSERT_TRUE(Koppeling().GetLocatieDossier(1, 7001, Antwoord));
    EXPECT_THAT(Antwoord, HasSubstr("<id>7001</id>"));
    FSxo.SetAnswer("getLocatieDossierLijst", "<lijst/>");
    // sxoLocDStatusV is sent as filter V, and PutBeoordelingen passes its text on unchanged.
    ASSERT_TRUE(Koppeling().GetLocatieDossierLijst(1, sxoLocDStatusV, Antwoord));
    EXPECT_EQ(FSxo.Last("getLocatieDossierLijst").Message,
              "<getLocatieDossierLijst><filter>V</filter></getLocatieDossierLijst>");
    std::string Error;
    ASSERT_TRUE(Koppeling().PutBeoordelingen("<putBeoordelingen><b>1</b></putBeoordelingen>", Error));
    EXPECT_EQ(FSxo.Last("putBeoordelingen").Message, "<putBeoordelingen><b>1</b></putBeoordelingen>");
}

TEST_F(SquitXOOutgoingTest, GetZaakWithoutCase) {
    // An empty list gives false and one warning. In a web server the same throws without a new
    // notice. An answer that is not XML gives false and a log line.
    FSxo.SetAnswer("getZakenLijst", "<zakenLijst/>");
    std::string Zaak;
    EXPECT_FALSE(Koppeling().GetZaak("5009", Zaak));
    ASSERT_EQ(Notifier().Texts.size(), 1u);
    EXPECT_EQ(Notifier().Types[0], mtWarning);
    EXPECT_EQ(Notifier().Texts[0], "SquitXO retourneert geen zaak bij SxoSleutel 5009.");
    // In a web server the same raises, and nobody is asked.
    Transport().SetDraaitInWebserver(true);
    EXPECT_THROW(Koppeling().GetZaak("5009", Zaak), Exception);
    EXPECT_EQ(Notifier().Texts.size(), 1u);
    // An answer that is no XML is no case.
    FSxo.SetAnswer("getZakenLijst", "geen xml");
    EXPECT_FALSE(Koppeling().GetZaak("5009", Zaak));
    EXPECT_TRUE(FLog.Has("ParseError in xml van CallClient:"));
    // With the fixture as answer the case is found and the request's key is 5001.
    FSxo.SetAnswer("getZakenLijst", testsupport::Fixture("squitxo/getZakenLijst_5001.xml"));
    EXPECT_TRUE(Koppeling().GetZaak("5001", Zaak));
    EXPECT_EQ(FSxo.Last("getZakenLijst").Key, "5001");
}

TEST_F(SquitXOOutgoingTest, LoginNamesCheckedAsVariables) {
    // The login name o'brien, quote included, matches an item in the table. The name with quotes
    // and or is compared as a plain value, so only user Slim is reported.
    FDb.Exec("insert into gebruiker (gebruikerid, naam, inlognaam) values (1000, 'Sean O''Brien', 'o''brien')");
    FDb.Exec("insert into gebruiker (gebruikerid, naam, inlognaam) values (1001, 'Slim', 'x'' or ''1''=''1')");
    FSxo.SetAnswer("getReferentieTabel",
                   "<referentieTabel><item><code>frontoffice</code></item><item><code>kormservice</code></item>"
                   "<item><code>piet</code></item><item><code>jansen</code></item><item><code>o'brien</code></item>"
                   "</referentieTabel>");
    Koppeling().ControleerInlogNamen(1);
    ASSERT_EQ(Notifier().Texts.size(), 1u);
    EXPECT_EQ(Notifier().Types[0], mtWarning);
    EXPECT_EQ(Notifier().Texts[0], "De volgende gebruikers hebben geen overeenkomstig waarde in SquitXO ; \r\nSlim");
    // When the request fails, the check reports an error with the failure text appended.
    FSxo.SetError("getReferentieTabel", "stuk");
    Koppeling().ControleerInlogNamen(1);
    EXPECT_EQ(Notifier().Types[1], mtError);
    EXPECT_EQ(Notifier().Texts[1], "Het controleren van de inlognamen van KORM met SquitXO is mislukt!\r\nstuk");
}
