// The three front-office sequences processed in process through the request
// class, with the fake eDocs service, case store and person broker: what a
// hospitality application, an event application and a change of managers
// leave in the database, and what parks them with no rows left; on both
// backends, applications for a company and a person with a history, the
// finish step when the notice update fails, and a failing district lookup.
#include "VoskFoVolgordeTest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <tuple>

#include "Data/DataTestTools.h"
#include "VoskFoTest.h"
#include "uKormSchema.h"

namespace {

using namespace voskfotest;
using namespace voskfovolgorde;

// Adds two more registry persons on top of the one Open registers, for the applicants and managers
// in the fixtures.
class VoskFoVolgorde : public VoskFoTest {
protected:
    void SetUp() override {
        VoskFoTest::SetUp();
        // GTEST_SKIP in the base SetUp only returns from that method, so this check stops the
        // broker set-up on a skipped backend.
        if (IsSkipped()) return;
        FBroker.SetPersoon("444555666", PersoonRecord("444555666", "Bakker"));
        FBroker.SetPersoon("777888999", PersoonRecord("777888999", "Oud"));
    }

    enum TSoort { Horeca, Evenement, Beheerders };

    // Processes the message as the core does; true when not parked.
    bool Verwerk(TSoort Soort, const std::string& Xml) {
        // Each call builds a fresh request and keeps the parsed message in a member. A test that
        // sends the same message twice therefore starts the second run with no state left over
        // from the first.
        FBericht = Laad(Xml);
        FRequest = std::make_unique<TTestRequest>();
        switch (Soort) {
            case Horeca: return FRequest->VerwerkHorecaAanvraag(*FBericht, Xml, Now());
            case Evenement: return FRequest->VerwerkEvenementAanvraag(*FBericht, Xml, Now());
            case Beheerders: return FRequest->VerwerkWijzigingLeidinggevenden(*FBericht, Xml, Now());
        }
        // Reached only for a value outside the enum; it then reports the message as parked.
        return false;
    }
    std::string Redenen() const { return JoinStrings(FRequest->Redenen(), " | "); }
    int Subject() const { return FRequest->FSubjectID; }
    // Returns -1 when no person has the BSN and the lowest id when several have it.
    int Persoon(const std::string& Bsn) {
        return Int("select coalesce(min(persoonid), -1) from persoon where sofinummer = '" + Bsn + "'");
    }
    // Nothing of a parked application is left.
    void NietsGeschreven() {
        // Any row in these tables counts as written by the application. For process and subject,
        // only ids from 100 up are counted, so rows with lower ids are not taken as the
        // application's.
        for (const char* tabel : {"LOKALITEIT", "TERRAS", "SPEELAUTO", "LEGES", "EXPLOITANT", "BEDRIJFOPTIJDEN"})
            EXPECT_EQ(Count(std::string("select count(*) from ") + tabel), 0) << tabel;
        EXPECT_EQ(Count("select count(*) from proces where procesid >= 100"), 0);
        EXPECT_EQ(Count("select count(*) from subject where subjectid >= 100"), 0);
        EXPECT_EQ(Count("select count(*) from aantekening"), 0);
    }

    // Wraps the test database for the outcome checks of VoskFoVolgordeTest.h.
    TUitkomst Uitkomst() { return TUitkomst(FDb.Db()); }

    std::unique_ptr<TXmlDocument> FBericht;
    std::unique_ptr<TTestRequest> FRequest;
};

// ---------------------------------------------------------------- hospitality

TEST_F(VoskFoVolgorde, HorecaAanvraagLegtLokalenTerrasTijdenAutomatenEnLegesVast) {
    // On failure the parking reasons are shown, which is usually the only clue why the application
    // was parked.
    ASSERT_TRUE(Verwerk(Horeca, Bericht("horecaVolledig.xml"))) << Redenen();
    auto u = Uitkomst();
    ControleerHoreca(u, Subject());
}

// A variation of a fixture and what it must leave (subject, company).
struct TVariatie {
    // Naam becomes the test name through TestNaam. Controle receives the outcome, the subject id
    // and the company id; the event tests pass -1 for the company.
    const char* Naam;
    std::vector<std::pair<std::string, std::string>> Vervang;
    std::function<void(TUitkomst&, int, int)> Controle;
};

// gtest accepts only letters, digits and underscores in parameter names, so every other character
// becomes '_'. For example, "categorie 4+" becomes "categorie_4_". The cast avoids passing a
// negative char to isalnum, which is undefined.
std::string TestNaam(const char* Naam) {
    std::string result;
    for (const char* c = Naam; *c; ++c) result += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return result;
}

class HorecaVariatie : public VoskFoVolgorde, public ::testing::WithParamInterface<TVariatie> {};

TEST_P(HorecaVariatie, LaatAchter) {
    ASSERT_TRUE(Verwerk(Horeca, Bericht("horecaVolledig.xml", GetParam().Vervang))) << Redenen();
    auto u = Uitkomst();
    // The company is looked up by the subject the request ended on, so a variation that makes no
    // company would make this query's result the check's input.
    GetParam().Controle(u, Subject(), u.Int(Format("select bedrijfid from bedrijf where subjectnr = %d", Subject())));
}

INSTANTIATE_TEST_SUITE_P(
    Gevallen, HorecaVariatie,
    ::testing::Values(
        TVariatie{"categorie 4+",
                  {{"CAT_2", "CAT_4_PLUS"}},
                  [](TUitkomst& u, int s, int) {
                      // The message's category code CAT_4_PLUS must end up as the subject kind
                      // "categorie 4+".
                      EXPECT_EQ(u.Text(Format("select subjectsoort from subject where subjectid = %d", s)),
                                "categorie 4+");
                  }},
        TVariatie{"vrije openingstijden en terras avond",
                  {{"<openingstijden>AVOND<", "<openingstijden>VRIJ<"},
                   {">DAG</openingstijdenTerras>", ">AVOND</openingstijdenTerras>"}},
                  [](TUitkomst& u, int s, int b) {
                      EXPECT_TRUE(u.Openingstijden(b).empty());  // 0:00 to 0:00 stores no day
                      // VRIJ opening hours must produce the night-catering activity. Moving the
                      // terrace from DAG to AVOND must swap the terrace info from the day variant
                      // to the evening one.
                      EXPECT_EQ(
                          u.Info(s, cActiviteiten, "(06) nachthoreca: vrije openings- en sluitingstijden (24 uur)"), 1);
                      EXPECT_EQ(u.Info(s, cActiviteiten, cTerrasDag), 0);
                      EXPECT_EQ(u.Info(s, cActiviteiten, cTerrasAvond), 1);
                  }},
        TVariatie{"geen alcohol",
                  {{"<verstrekkingAlcohol>true", "<verstrekkingAlcohol>false"}},
                  [](TUitkomst& u, int, int) {
                      // (101) to (103) are not written at all.
                      EXPECT_EQ(
                          u.Count("select count(*) from info where name like '(101) %' or name like '(102) %' or name "
                                  "like '(103) %'"),
                          0);
                  }},
        TVariatie{"alcohol en darts zonder terras",
                  {{"<dartborden>false", "<dartborden>true"},
                   {"<terrasgegevens>", "<geenterras>"},
                   {"</terrasgegevens>", "</geenterras>"}},
                  [](TUitkomst& u, int s, int b) {
                      EXPECT_EQ(u.Int(Format("select ondernemingstypenr from bedrijf where bedrijfid = %d", b)), 2);
                      // Renaming the terrace element to an unknown tag leaves the message without
                      // terrace data, so no terrace row may be written.
                      EXPECT_EQ(u.Count("select count(*) from terras"), 0);
                      // Cleared without terraces, checked again by the exploitation.
                      EXPECT_EQ(u.Info(s, cActiviteiten, "(01) binnenruimte (oppervlakte in m2)"), 1);
                  }},
        TVariatie{
            "voorlopige vergunning bij exploitatie",
            {{"<aanwezigheid>", "<voorlopig><exploitatienummer>EXP-'9</exploitatienummer></voorlopig><aanwezigheid>"}},
            [](TUitkomst& u, int s, int) {
                // The apostrophe in the exploitation number checks that the value reaches the
                // signal code through SQL quoting unchanged. The doubled %% gives Format a literal
                // % for LIKE.
                EXPECT_EQ(u.Kolom(Format("select code from signal where procesnr in (select procesid from proces "
                                         "where subjectnr = %d and produkttypenr = 3) and code like 'koppelreg:%%'",
                                         s)),
                          std::vector<std::string>{"koppelreg:EXP-'9"});
            }},
        TVariatie{"seksbedrijf met escortnummers en werkruimte",
                  {{"<aanwezigheid>",
                    "<seksbedrijf><biedtProstitutie>1</biedtProstitutie><biedtEscort>true</biedtEscort>"
                    "<biedtHandelingen>nee</biedtHandelingen><telefoonNummer>06-1 &amp; 2</telefoonNummer>"
                    "<telefoonNummer>&lt;geheim&gt;</telefoonNummer><werkruimte><ligging>boven</ligging>"
                    "<aantalkamers>3</aantalkamers></werkruimte></seksbedrijf><aanwezigheid>"}},
                  [](TUitkomst& u, int s, int b) {
                      // The inserted block mixes value forms: 1 and true count as offered, nee as
                      // not offered, which is what the three info checks below expect.
                      EXPECT_EQ(u.Text(Format("select subjectsoort from subject where subjectid = %d", s)),
                                "seksbedrijf");
                      EXPECT_EQ(u.Info(s, "Seksbedrijf", "Biedt prostitutie aan"), 1);
                      EXPECT_EQ(u.Info(s, "Seksbedrijf", "Biedt escortservice aan"), 1);
                      EXPECT_EQ(u.Info(s, "Seksbedrijf", "Biedt verrichten van seksuele handelingen aan"), 0);
                      const std::string nummers = u.Schaduw(s, "ESCORTTELEFOONNUMMER");
                      // Each telephoneNummer element becomes one iteration, numbered from 0.
                      EXPECT_EQ(u.Iteraties(nummers, "tescortnrs"), (std::vector<std::string>{"0", "1"}));
                      TXmlDocument doc;
                      ASSERT_TRUE(doc.LoadXml(nummers)) << nummers;
                      // The escaped &amp; and &lt;…&gt; of the message must come back as plain
                      // text after being stored and parsed again.
                      EXPECT_EQ(doc.SelectNodes("//data[@name='nummer']")[0].Text(), "06-1 & 2");
                      EXPECT_EQ(doc.SelectNodes("//data[@name='nummer']")[1].Text(), "<geheim>");
                      // The workroom's area column holds its rooms.
                      EXPECT_EQ(u.Kolom(Format("select nummer || ' ' || oppervlakte || ' ' || beschrijving from "
                                               "lokaliteit where bedrijfnr = %d order by lokaliteitid",
                                               b)),
                                (std::vector<std::string>{"1 8550 begane grond", "2 4025 kelder", "1 3 boven"}));
                  }}),
    [](const ::testing::TestParamInfo<TVariatie>& info) { return TestNaam(info.param.Naam); });

// A variation that parks the application, with its reason.
struct TParkeerGeval {
    const char* Naam;
    std::vector<std::pair<std::string, std::string>> Vervang;
    // Only a prefix of the full reason is compared here.
    const char* Reden;
};

class HorecaGeparkeerd : public VoskFoVolgorde, public ::testing::WithParamInterface<TParkeerGeval> {};

// Parked as a whole: the reason, and no rows of the application left.
TEST_P(HorecaGeparkeerd, ZonderRijen) {
    // False means the request parked the application instead of processing it.
    EXPECT_FALSE(Verwerk(Horeca, Bericht("horecaVolledig.xml", GetParam().Vervang)));
    // An assertion's message ends with its unit and line.
    EXPECT_TRUE(Redenen().starts_with(GetParam().Reden)) << Redenen();
    NietsGeschreven();
}

INSTANTIATE_TEST_SUITE_P(
    Gevallen, HorecaGeparkeerd,
    ::testing::Values(
        TParkeerGeval{"geen leverancier",
                      {{"<leverancier>", "<geen>"}, {"</leverancier>", "</geen>"}},
                      "Fout in VerwerkHorecaAanvraag: Element leverancier ontbreekt in bericht."},
        TParkeerGeval{"te veel automaten",
                      {{">2</aantalkansspelautomaten>", ">1000000000</aantalkansspelautomaten>"}},
                      "Fout in VerwerkHorecaAanvraag: Aantal kansspelautomaten 1000000000 in aantalkansspelautomaten "
                      "is meer dan 1000."},
        TParkeerGeval{
            "DH zonder bedrijfstype",
            {{"<bedrijfstype>COMMERCIEEL</bedrijfstype>", ""}},
            "Fout in VerwerkHorecaAanvraag: Een DH-aanvraag moet een ondernemingsvorm (bedrijfstype) hebben."},
        TParkeerGeval{"geen categorie",
                      {{"<categorie>CAT_2</categorie>", ""}},
                      "Fout in VerwerkHorecaAanvraag: Kan geen categorie uit bericht halen."},
        TParkeerGeval{"oppervlakte buiten bereik",
                      {{"<oppervlakte>40.25<", "<oppervlakte>1e30<"}},
                      "Fout in VerwerkHorecaAanvraag: Waarde '1e30' van oppervlakte is te groot."}),
    [](const ::testing::TestParamInfo<TParkeerGeval>& info) { return TestNaam(info.param.Naam); });

// The particulars of a presence application stay in the application's
// transaction: a later step that parks it takes them back with the rest.
TEST_F(VoskFoVolgorde, BijzonderhedenGaanMeeTerugBijParkeren) {
    // Removing this subject kind makes the seksbedrijf step fail after the other activities,
    // apostrophes included, have been written. NietsGeschreven then shows those rows were rolled
    // back too.
    FDb.Exec("delete from subjectsoort where beschrijving = 'seksbedrijf'");
    EXPECT_FALSE(
        Verwerk(Horeca, Bericht("horecaVolledig.xml", {{"<aantalkansspelautomaten>",
                                                        "<andereactiviteiten>Biljart en 'sjoelen'</andereactiviteiten>"
                                                        "<aantalkansspelautomaten>"},
                                                       {"<aanwezigheid>", "<seksbedrijf/><aanwezigheid>"}})));
    EXPECT_TRUE(Redenen().starts_with("Fout in VerwerkHorecaAanvraag: seksbedrijf is geen bekende subjectsoort"))
        << Redenen();
    NietsGeschreven();
}

// ---------------------------------------------------------------- events

TEST_F(VoskFoVolgorde, EvenementLegtDatasetsInformatieEnRollenVast) {
    // Checked in full by ControleerEvenement from VoskFoVolgordeTest.h.
    ASSERT_TRUE(Verwerk(Evenement, Bericht("evenementAanvraag.xml"))) << Redenen();
    auto u = Uitkomst();
    ControleerEvenement(u, Subject());
}

// Three event days where only the first has times, used to see how many iterations and days
// result.
const char* const cDrieDatums =
    "<evenementData><evenementDatum><datum>2024-07-01</datum><tijdVan>10:00</tijdVan><tijdTot>12:00</tijdTot>"
    "</evenementDatum><evenementDatum><datum>2024-07-02</datum></evenementDatum><evenementDatum>"
    "<datum>2024-07-03</datum></evenementDatum></evenementData>";

// The fixture's event days replaced by Nieuw.
std::pair<std::string, std::string> EvenementData(const std::string& Nieuw) {
    // Returns the fixture's whole evenementData element paired with its replacement, ready for
    // Bericht's list. The 16 added to the end position is the length of "</evenementData>", so the
    // closing tag is included. The fixture must contain both tags.
    const std::string s = Bericht("evenementAanvraag.xml");
    const size_t b = s.find("<evenementData>"), e = s.find("</evenementData>") + 16;
    return {s.substr(b, e - b), Nieuw};
}

// A street collection and an evangelisation (other permits, 29) by the
// applicant of the fixture, a person with a BSN.
const std::vector<std::pair<std::string, std::string>> cCollecte = {
    {"<evenementType>A_EVENT<", "<evenementType>COLLECTE<"},
    {"<overig>", std::string("<collecte><soort>DONATEUR</soort><doel>Voedselbank 'Vos'</doel>"
                             "<stadsdeel>DG_VOSKING_CENTRUM</stadsdeel><locatie>Stationsplein</locatie>") +
                     cDrieDatums + "</collecte><overig>"},
    {"<kostenPost>EVENEMENT_A<", "<kostenPost>EVENEMENT_COLLECTE<"}};
// Like the collection, it changes the event type, inserts its element before overig and swaps the
// cost post. Its description carries an escaped ampersand and an apostrophe.
const std::vector<std::pair<std::string, std::string>> cEvangelie = {
    {"<evenementType>A_EVENT<", "<evenementType>EVANGELIE<"},
    {"<overig>", std::string("<evangelie><ietsNeerzetten>true</ietsNeerzetten><stadsdeel>DG_TIENDEHOEK</stadsdeel>"
                             "<locatie>Marktplein</locatie>") +
                     cDrieDatums + "<omschrijving>Zang &amp; 't woord</omschrijving></evangelie><overig>"},
    {"<kostenPost>EVENEMENT_A<", "<kostenPost>EVENEMENT_EVANGELIE<"}};

class EvenementVariatie : public VoskFoVolgorde, public ::testing::WithParamInterface<TVariatie> {};

TEST_P(EvenementVariatie, LaatAchter) {
    ASSERT_TRUE(Verwerk(Evenement, Bericht("evenementAanvraag.xml", GetParam().Vervang))) << Redenen();
    auto u = Uitkomst();
    // Event applications make no company, so -1 is passed instead of a company id.
    GetParam().Controle(u, Subject(), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Gevallen, EvenementVariatie,
    ::testing::Values(
        TVariatie{"drie datums",
                  {EvenementData(cDrieDatums)},
                  [](TUitkomst& u, int s, int) {
                      // The three days must give iterations 0 to 2 and a duration of 3 days, which
                      // is not longer than a week.
                      EXPECT_EQ(u.Iteraties(u.Schaduw(s, "Evenementdata"), "io_data"),
                                (std::vector<std::string>{"0", "1", "2"}));
                      EXPECT_EQ(u.InfoTekst(s, cOverigeInformatie, "Het evenement duurt (aantal dagen)"), "3");
                      EXPECT_EQ(u.Info(s, cOverigeInformatie, "Het evenement duurt langer dan een week"), 0);
                  }},
        TVariatie{"grond met een bedrijf als aanvrager",
                  {{"<evenementType>A_EVENT<", "<evenementType>GROND<"},
                   {"<bsn>111222333</bsn>",
                    "<kvk><kvknummer>12121212</kvknummer><vestigingsnummer>000012121212</vestigingsnummer></kvk>"
                    "<naam>Markt 'De Vos' BV</naam>"},
                   {"<straat>Postweg</straat>", "<straat>'s-Gravenweg</straat>"},
                   {"<naam>Vosfestival</naam>", "<naam>Terras 'Zomer'</naam>"},
                   {"<kostenPost>EVENEMENT_A<", "<kostenPost>EVENEMENT_GROND<"}},
                  [](TUitkomst& u, int s, int) {
                      // A ground application with a KvK applicant must start only a process of
                      // product type 29.
                      EXPECT_EQ(u.Kolom(Format("select produkttypenr from proces where subjectnr = %d", s)),
                                std::vector<std::string>{"29"});
                      EXPECT_EQ(u.InfoTekst(s, "overige vergunningen", "activiteit"), "Terras 'Zomer'");
                      EXPECT_EQ(u.InfoTekst(s, "Overige vergunningen", "Soort vergunning"), "Innemen openbare grond");
                      // Apostrophes are doubled in the SQL literal to match the name "Markt 'De
                      // Vos' BV".
                      const int p = u.Int(
                          "select persoonid from persoon where isrechtspersoon = 1 and naam = 'Markt "
                          "''De Vos'' BV'");
                      // The stored street combines the street name with the fixture's house
                      // number.
                      EXPECT_EQ(u.Text(Format("select straat from persoon where persoonid = %d", p)),
                                "'s-Gravenweg 10");
                      EXPECT_EQ(u.Rollen(s, p), (std::vector<std::string>{"7/22", "0/29"}));
                  }},
        TVariatie{"collecte",
                  cCollecte,
                  [](TUitkomst& u, int s, int) {
                      // The code DONATEUR must be stored as the readable kind Donateurwerving.
                      EXPECT_EQ(u.InfoTekst(s, "Overige vergunningen", "Soort"), "Donateurwerving");
                      EXPECT_EQ(u.InfoTekst(s, "Overige vergunningen", "Doel"), "Voedselbank 'Vos'");
                      TXmlDocument doc;
                      ASSERT_TRUE(doc.LoadXml(u.Schaduw(s, "Evenementlocaties")));
                      EXPECT_EQ(doc.SelectSingleNode("//data[@name='straatnaam']").Text(), "Stationsplein");
                      EXPECT_EQ(doc.SelectSingleNode("//data[@name='binnen']").Text(), "0");
                  }},
        TVariatie{"evangelisatie",
                  cEvangelie,
                  [](TUitkomst& u, int s, int) {
                      EXPECT_EQ(u.Kolom(Format("select produkttypenr from proces where subjectnr = %d", s)),
                                std::vector<std::string>{"29"});
                      EXPECT_EQ(u.InfoTekst(s, "Overige vergunningen", "Soort vergunning"), "Evangelisatie");
                      EXPECT_EQ(u.Info(s, "Overige vergunningen", "Objecten"), 1);
                      EXPECT_EQ(u.InfoTekst(s, "Overige vergunningen", "Omschrijving evangelisatie"),
                                "Zang & 't woord");
                      TXmlDocument doc;
                      ASSERT_TRUE(doc.LoadXml(u.Schaduw(s, "Evenementlocaties")));
                      EXPECT_EQ(doc.SelectSingleNode("//data[@name='straatnaam']").Text(), "Marktplein");
                      // The district code of the message must map to the district name Noord.
                      EXPECT_EQ(doc.SelectSingleNode("//data[@name='stadsdeel']").Text(), "Noord");
                      EXPECT_EQ(doc.SelectSingleNode("//data[@name='binnen']").Text(), "0");
                      EXPECT_EQ(u.Iteraties(u.Schaduw(s, "Evenementdata"), "io_data"),
                                (std::vector<std::string>{"0", "1", "2"}));
                  }},
        TVariatie{"geen kansspel",
                  {{"<kansspel>true", "<kansspel>false"}},
                  [](TUitkomst& u, int, int) {
                      // With kansspel false, not even the chapter for games of chance may exist.
                      EXPECT_EQ(u.Count("select count(*) from infochapter where chapter = 'Evenementen - kansspelen'"),
                                0);
                  }}),
    [](const ::testing::TestParamInfo<TVariatie>& info) { return TestNaam(info.param.Naam); });

class EvenementGeparkeerd : public VoskFoVolgorde, public ::testing::WithParamInterface<TParkeerGeval> {};

TEST_P(EvenementGeparkeerd, ZonderRijen) {
    EXPECT_FALSE(Verwerk(Evenement, Bericht("evenementAanvraag.xml", GetParam().Vervang)));
    // Unlike the hospitality cases, the reason must match exactly.
    EXPECT_EQ(Redenen(), GetParam().Reden);
    NietsGeschreven();
}

INSTANTIATE_TEST_SUITE_P(
    Gevallen, EvenementGeparkeerd,
    ::testing::Values(TParkeerGeval{"geen locaties",
                                    {{"<locaties>", "<geen>"}, {"</locaties>", "</geen>"}},
                                    "Fout in VerwerkEvenementAanvraag: Element locaties ontbreekt in bericht."},
                      TParkeerGeval{
                          "periode langer dan vijf jaar",
                          {{"<datumTot>2024-07-14<", "<datumTot>3024-07-14<"}},
                          "Fout in VerwerkEvenementAanvraag: Periode van datumVan tot datumTot (365255 dagen) "
                          "is langer dan vijf jaar."}),
    [](const ::testing::TestParamInfo<TParkeerGeval>& info) { return TestNaam(info.param.Naam); });

// ---------------------------------------------------------------- change of managers

class VoskFoBeheerders : public VoskFoVolgorde {
protected:
    // Committed, so the company survives the rollback that parking a message causes.
    void SetUp() override {
        VoskFoVolgorde::SetUp();
        MaakBeheerdersBedrijf(FDb.Db());
        MainDatabase->CommitRetaining();
    }
};

TEST_F(VoskFoBeheerders, StartPerVergunningEenProcesEnWisseltBeheerders) {
    ASSERT_TRUE(Verwerk(Beheerders, Bericht("beheerdersMelding.xml"))) << Redenen();
    auto u = Uitkomst();
    ControleerBeheerders(u);
}

TEST_F(VoskFoBeheerders, KvkNummerUitBerichtAlleenZonderOpgeslagenNummer) {
    // Clears the stored numbers and commits, so only then the message's KvK and branch numbers are
    // written.
    FDb.Exec("update bedrijf set kvknummer = null, vestigingsnummer = null where bedrijfid = 1000");
    MainDatabase->CommitRetaining();
    ASSERT_TRUE(Verwerk(Beheerders, Bericht("beheerdersMelding.xml"))) << Redenen();
    EXPECT_EQ(Text("select kvknummer || ' ' || vestigingsnummer from bedrijf where bedrijfid = 1000"),
              "55556666 000055556666");
}

struct TBeheerdersGeval {
    const char* Naam;
    const char* Voorbereiding;
    std::vector<std::pair<std::string, std::string>> Vervang;
    // Voorbereiding holds SQL statements separated by ';' that run before the message.
    const char* Reden;  // %s: the name of product type 1
};

class BeheerdersGeparkeerd : public VoskFoBeheerders, public ::testing::WithParamInterface<TBeheerdersGeval> {};

// Parked as a whole: no process (also not the one started for exploitation),
// no person, the old manager still linked.
TEST_P(BeheerdersGeparkeerd, ZonderRijen) {
    // Empty pieces, from an empty string or a trailing ';', are skipped. The statements are
    // committed so a parked message cannot roll them back.
    for (const std::string& sql : SplitString(GetParam().Voorbereiding, ';'))
        if (!sql.empty()) FDb.Exec(sql);
    MainDatabase->CommitRetaining();
    EXPECT_FALSE(Verwerk(Beheerders, Bericht("beheerdersMelding.xml", GetParam().Vervang)));
    // The reason template gets the name of product type 1 as the database holds it.
    EXPECT_EQ(Redenen(), StringReplace(GetParam().Reden, "%s", modData->GetProduktType(1)));
    // Process 1000 is excluded because one case inserts it as its own preparation.
    EXPECT_EQ(Count("select count(*) from proces where subjectnr = 1000 and procesid <> 1000"), 0);
    // Both roles of the old manager, person 1000, must still be linked, and the new manager must
    // not exist as a person.
    EXPECT_EQ(Count("select count(*) from rolpersoon where persoonnr = 1000 and subjectnr = 1000"), 2);
    EXPECT_EQ(Persoon("111222333"), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Gevallen, BeheerdersGeparkeerd,
    ::testing::Values(
        TBeheerdersGeval{"zonder drankvergunning",
                         "delete from vergunning where produkttypenr = 1",
                         {},
                         "Heeft geen bestaande vergunning '%s'."},
        TBeheerdersGeval{"met lopende drankaanvraag",
                         "insert into proces (procesid, subjectnr, produkttypenr, groepnr, iscopy) values "
                         "(1000, 1000, 1, 0, 0);insert into state (stateid, procesnr, edgenr, entity) values "
                         "(1000, 1000, 61, 1000)",
                         {},
                         "Heeft al een lopende aanvraag '%s'."},
        TBeheerdersGeval{"onbekend adres",
                         "",
                         {{"<huisnummer>1<", "<huisnummer>99<"}},
                         "Fout in VerwerkWijzigingLeidinggevenden: Kan bedrijf op Lange Vosstraat 99  niet vinden."},
        TBeheerdersGeval{"alleen onbekende producten",
                         "",
                         {{"<product>EXPL</product>", ""}, {"<product>DH</product>", ""}},
                         "Fout in VerwerkWijzigingLeidinggevenden: Produkttypes zijn nog niet bekend."}),
    [](const ::testing::TestParamInfo<TBeheerdersGeval>& info) { return TestNaam(info.param.Naam); });

// ---------------------------------------------------------------- a database with history, on both backends

class VoskFoOpBackend : public VoskFoVolgorde, public ::testing::WithParamInterface<TestBackend> {
protected:
    // Each test of this fixture runs once per backend, which SetUp passes to Open.
    TestBackend Backend() const override { return GetParam(); }

    // The row count of every table of the schema.
    std::map<std::string, int> Rijen() {
        // The schema file is read once for all tests, through the static local. Each of its tables
        // is then counted, keyed by table name.
        std::map<std::string, int> result;
        static const TKormSchema schema =
            LoadKormSchemaFile(std::string(KORM_SOURCE_DIR) + "/Schema/korm_schema.sql");
        for (const TSchemaTable& tabel : schema.Tables)
            result[tabel.Name] = Count("select count(*) from " + tabel.Name);
        return result;
    }
    // A trigger of RefuseRows, gone again (committed, as DDL).
    void DropTrigger(const std::string& Naam, const std::string& Tabel) {
        // PostgreSQL triggers belong to a table and need "on" with the table; SQLite trigger names
        // stand alone.
        const bool pg = GetParam() == TestBackend::PostgreSQL;
        FDb.Db().ExecuteNativeSQL("drop trigger " + Naam + (pg ? " on " + Tabel : ""));
        MainDatabase->CommitRetaining();
    }
};

// An other-permits application by a person the database does not know yet
// makes a subject with a sub-person before the step that fails. Parked, it
// leaves no row of its own (the person-registry subscription included), and
// the same message sent again is processed as if it came first.
TEST_P(VoskFoOpBackend, EenGeparkeerdeOverigeVergunningLaatGeenSubjectAchter) {
    // Turns on the registry subscription, so a new person also gets a stufbgpersoon row that
    // parking must take back.
    FDb.SetInstelling("gba_service_aan", "ja");
    const std::string bericht = Bericht("evenementAanvraag.xml", cCollecte);
    // The fees come after the place where an existing subject is locked.
    RefuseRows(FDb.Db(), "weiger_leges", "insert", "leges", "1 = 1");
    MainDatabase->CommitRetaining();
    std::map<std::string, int> voor = Rijen();
    EXPECT_FALSE(Verwerk(Evenement, bericht));
    EXPECT_TRUE(Redenen().starts_with("Fout in VerwerkEvenementAanvraag: ")) << Redenen();
    std::map<std::string, int> na = Rijen();
    // Parking adds exactly one message row and possibly reasons. Both parking tables are removed
    // from the two maps, and every other table must have the same count as before.
    EXPECT_EQ(na["FOFOUTBERICHT"], voor["FOFOUTBERICHT"] + 1);
    // The comma operator erases each name from both maps in one statement.
    for (const char* parkeren : {"FOFOUTBERICHT", "FOFOUTREDEN"}) na.erase(parkeren), voor.erase(parkeren);
    EXPECT_EQ(na, voor);

    // With the trigger gone, the same text is sent again and must succeed as a first attempt
    // would.
    DropTrigger("weiger_leges", "leges");
    ASSERT_TRUE(Verwerk(Evenement, bericht)) << Redenen();
    const int s = Subject();
    EXPECT_EQ(Count("select count(*) from subject"), voor["SUBJECT"] + 1);
    EXPECT_EQ(Int("select subjectnr from subpersoon where bsnummer = '111222333'"), s);
    // A new sub-person's values before the application are recorded.
    EXPECT_EQ(Text(Format("select org_naam from subject where subjectid = %d", s)), "Piet Vos");
    EXPECT_EQ(Uitkomst().Kolom(Format("select produkttypenr from zaak where subjectnr = %d", s)),
              std::vector<std::string>{"29"});
    // Exactly one subscription row is added, by the successful run.
    EXPECT_EQ(Count("select count(*) from stufbgpersoon"), voor["STUFBGPERSOON"] + 1);
}

// A district lookup that fails is logged, and the application goes on.
TEST_P(VoskFoOpBackend, EenMisluktStadsdeelWordtAlleenGelogd) {
    // Renaming the address view makes the district query fail while the rest of the database
    // works. The test requires that this only logs and leaves stadsdeelnr empty.
    FDb.Db().ExecuteNativeSQL("alter table bso_korm_adres_object_vw rename to adres_weg");
    // Committed, so the view stays renamed when the request rolls back or commits.
    MainDatabase->CommitRetaining();
    ASSERT_TRUE(Verwerk(Horeca, Bericht("horecaVolledig.xml"))) << Redenen();
    EXPECT_TRUE(FLog.Has("Opzoeken stadsdeel in stratentabel mislukt. Originele foutmelding: "));
    auto u = Uitkomst();
    ControleerHoreca(u, Subject());
    EXPECT_EQ(Count(Format("select count(*) from subject where stadsdeelnr is null and subjectid = %d", Subject())), 1);
}

// When the subject's notice cannot be brought up to date at the end, the
// work is rolled back and the subject unlocked: the message is tried again
// later and is then not refused by this service's own lock.
TEST_P(VoskFoOpBackend, DeMeldingMisluktEnHetSubjectKomtTochVrij) {
    // Creates company 1100 with its earlier processes, to whose subject the failing update
    // applies.
    MaakBedrijfMetHistorie(FDb.Db());
    // Only the last notice update: the processes the form starts update it too, all before the fees.
    RefuseRows(FDb.Db(), "weiger_melding", "update of dddeadlinestep", "subject",
               "exists (select 1 from leges where subjectnr = new.subjectid)");
    MainDatabase->CommitRetaining();
    const std::string bericht = Bericht("horecaVolledig.xml");
    // The failure reaches the caller as an exception instead of parking the application.
    EXPECT_THROW(Verwerk(Horeca, bericht), std::exception) << Redenen();
    MainDatabase->RollbackRetaining();  // what the core does
    // No process of subject 1100 may remain locked after the rollback, otherwise the resend would
    // be refused by this service's own lock.
    EXPECT_EQ(Count("select count(*) from proces where subjectnr = 1100 and locked_by >= 0"), 0);
    auto u = Uitkomst();
    // The rollback must leave no case with the message's key and the company's details unchanged.
    EXPECT_TRUE(ZaakTypes(u, "HOR.24.05.00017").empty());
    EXPECT_EQ(DetailsVanBedrijf(u), cDetailsOngewijzigd);

    DropTrigger("weiger_melding", "subject");
    // The resend must succeed and leave no lock behind either.
    ASSERT_TRUE(Verwerk(Horeca, bericht)) << Redenen();
    EXPECT_EQ(Count("select count(*) from proces where subjectnr = 1100 and locked_by >= 0"), 0);
}

// TestBackendName appends the backend to each test name.
INSTANTIATE_TEST_SUITE_P(Backends, VoskFoOpBackend, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

// An application for the company or the person of MaakBedrijfMetHistorie:
// the product types that get a case with the message's key, the subject they
// are on (0: a new one), the product types of the finished processes started
// again, and the company's details afterwards.
struct TBestaandGeval {
    const char* Naam;
    bool Horeca;
    // A function, so the fixture is read when the test runs and not while the parameter list is
    // built.
    std::function<std::string()> Xml;
    const char* Sleutel;
    std::vector<std::string> ZaakTypes;
    // 0 means a new subject is expected instead of a given id.
    int Subject;
    std::vector<std::string> Herstart;
    std::vector<std::string> Details;
};

class BestaandSubject : public VoskFoVolgorde,
                        public ::testing::WithParamInterface<std::tuple<TestBackend, TBestaandGeval>> {
protected:
    TestBackend Backend() const override { return std::get<0>(GetParam()); }
    void SetUp() override {
        VoskFoVolgorde::SetUp();
        // Stops before using the database when the base SetUp skipped this backend.
        if (IsSkipped()) return;
        // Committed, so parking or a rollback of the application leaves the history in place.
        MaakBedrijfMetHistorie(FDb.Db());
        MainDatabase->CommitRetaining();
    }
};

// Only the product types the message asks for (and BIBOB where its rule asks
// for it) get a case; the finished processes of the others stay as they
// are. Only a hospitality application replaces what it supplies anew.
TEST_P(BestaandSubject, AlleenWatAangevraagdIs) {
    const TBestaandGeval& g = std::get<1>(GetParam());
    // Horeca selects the hospitality path; every other case is sent as an event application.
    ASSERT_TRUE(Verwerk(g.Horeca ? Horeca : Evenement, g.Xml())) << Redenen();
    auto u = Uitkomst();
    EXPECT_EQ(ZaakTypes(u, g.Sleutel), g.ZaakTypes);
    const std::vector<std::string> subjecten = u.Kolom(
        Format("select distinct subjectnr from zaak where externezaaksleutel = '%s'", g.Sleutel));
    // All cases with the message's key must be on one subject.
    ASSERT_EQ(subjecten.size(), 1u);
    if (g.Subject > 0)
        EXPECT_EQ(subjecten[0], IntToStr(g.Subject));
    else  // a new one, keyed by the sequence below the test's own keys
        EXPECT_LT(StrToInt(subjecten[0]), 1000);
    // The request's own subject must be the one the cases were made on.
    EXPECT_EQ(Subject(), StrToInt(subjecten[0]));
    // The finished processes that were started again (their case is the new one).
    EXPECT_EQ(u.Kolom("select produkttypenr from proces where procesid between 1100 and 1201 and zaaknr <> procesid "
                      "order by procesid"),
              g.Herstart);
    // Only the hospitality case expects changed details; the others must leave them as seeded.
    EXPECT_EQ(DetailsVanBedrijf(u), g.Details);
    // Checked on 1100, the company the history created, and not on a new subject.
    if (g.Horeca) ControleerHoreca(u, 1100);
}

// Each of the four cases runs on both backends, eight tests in all.
INSTANTIATE_TEST_SUITE_P(
    Gevallen, BestaandSubject,
    ::testing::Combine(
        ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
        ::testing::Values(
            TBestaandGeval{"horeca", true, [] { return Bericht("horecaVolledig.xml"); }, "HOR.24.05.00017",
                           {"1", "3", "5", "17"}, 1100, {"3"}, cDetailsNaHoreca},
            TBestaandGeval{"grond door het bedrijf", false, GrondAanvraagVanBedrijf, "EVE.24.06.00021", {"29"}, 1100,
                           {"29"}, cDetailsOngewijzigd},
            TBestaandGeval{"evenement door een bekende persoon", false,
                           [] { return Bericht("evenementAanvraag.xml"); }, "EVE.24.06.00021", {"9", "22"}, 0, {},
                           cDetailsOngewijzigd},
            TBestaandGeval{"evangelisatie door een bekende persoon", false,
                           [] { return Bericht("evenementAanvraag.xml", cEvangelie); }, "EVE.24.06.00021", {"29"},
                           1200, {}, cDetailsOngewijzigd})),
    [](const ::testing::TestParamInfo<std::tuple<TestBackend, TBestaandGeval>>& info) {
        // The backend suffix keeps the two names of a case apart, for example horeca_Sqlite and
        // horeca_PostgreSQL.
        return TestNaam(std::get<1>(info.param).Naam) +
               (std::get<0>(info.param) == TestBackend::Sqlite ? "_Sqlite" : "_PostgreSQL");
    });

}  // namespace
