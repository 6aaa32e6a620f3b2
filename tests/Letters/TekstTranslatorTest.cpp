// Template tags over the seed's company (subject 10, process 30 with case 40)
// and person subject (11), on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include "Data/SessionTestDb.h"
#include "dmDataParent.h"
#include "uTekstTranslator.h"

namespace {

enum TSubject { Company, Person, PostBox };

class TekstTranslatorTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        if (IsSkipped()) return;
        modDataParent->SetProductTypeNR(1);
        modDataParent->SetGebruikernummer(3);
        for (const char* sql : {
                 // The company at its street address, postcode and house letter as typed.
                 "UPDATE BEDRIJF SET POSTCODE = '1234ab', STRAATLETTER = '-a', PREF_ADRES = 0 WHERE BEDRIJFID = 10",
                 // A company that wants its mail at a post box, and the person too.
                 "INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM) VALUES (1000, 1, 'Postbusbedrijf')",
                 "INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, NAAM, PREF_ADRES, POSTBUSNUMMER, POSTB_POSTCODE, "
                 "POSTB_PLAATS) VALUES (1000, 1000, 'Postbusbedrijf', 2, '123', '3000aa', 'Rotterdam')",
                 "UPDATE SUBPERSOON SET PREF_ADRES = 2, POSTBUSNUMMER = '77', POSTB_PLAATS = 'Utrecht' WHERE "
                 "SUBPERSOONID = 11",
                 // Extra fields: an amount, a time, a version number and one without a value.
                 "INSERT INTO SH_SUBJECT (SH_SUBJECTID, NAAM, ZICHTBAAR) VALUES (1000, 'Omzet', 1)",
                 "INSERT INTO SH_SUBJECT (SH_SUBJECTID, NAAM, ZICHTBAAR) VALUES (1001, 'Sluitingstijd', 1)",
                 "INSERT INTO SH_SUBJECT (SH_SUBJECTID, NAAM, ZICHTBAAR) VALUES (1002, 'Versie', 1)",
                 "INSERT INTO SH_SUBJECT (SH_SUBJECTID, NAAM, ZICHTBAAR) VALUES (1003, 'Leeg', 1)",
                 "INSERT INTO SHV_SUBJECT (SH_SUBJECTNR, SUBJECTNR, WAARDE) VALUES (1000, 10, '1.5')",
                 "INSERT INTO SHV_SUBJECT (SH_SUBJECTNR, SUBJECTNR, WAARDE) VALUES (1001, 10, '1.5')",
                 "INSERT INTO SHV_SUBJECT (SH_SUBJECTNR, SUBJECTNR, WAARDE) VALUES (1002, 10, '1.2.3')",
                 // Notes, of the subject and of process 30.
                 "INSERT INTO AANTEKENING (AANTEKENINGID, SUBJECTNR, NAAM, AANTEKENING) VALUES (1001, 10, "
                 "'Bijzonderheden', 'Tweede')",
                 "INSERT INTO AANTEKENING (AANTEKENINGID, SUBJECTNR, NAAM, AANTEKENING) VALUES (1000, 10, "
                 "'bijzonderheden', 'Eerste')",
                 "INSERT INTO AANTEKENING (AANTEKENINGID, SUBJECTNR, NAAM, AANTEKENING) VALUES (1002, 10, "
                 "'besluit_30', 'Verleend')",
                 // A date stored as 1899-12-30.
                 "UPDATE PROCES SET VERLENINGDATUM = to_date('30-12-1899', 'dd-mm-yyyy') WHERE PROCESID = 30",
                 // Tariffs (the last from date counts) and the case's fee.
                 "INSERT INTO LEGESW (PRODUKTTYPENR, GEBIEDNR, SOORTLEGES, VANAF, WAARDE) VALUES (1, 1, 0, "
                 "to_date('01-01-2023', 'dd-mm-yyyy'), 5050)",
                 "INSERT INTO LEGESW (PRODUKTTYPENR, GEBIEDNR, SOORTLEGES, VANAF, WAARDE) VALUES (1, 1, 0, "
                 "to_date('01-01-2020', 'dd-mm-yyyy'), 4000)",
                 "INSERT INTO LEGES (LEGESID, SUBJECTNR, ZAAKNR, PRODUKTTYPENR, SOORTLEGES, WAARDE, BETAALD) VALUES "
                 "(1000, 10, 40, 1, 0, 12500, 1)",
                 // More persons of the company: by surname Bakker, De Hoek Horeca, Dijk.
                 "INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (21, 10, 5, 1)",
                 "INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (22, 10, 10, 1)",
                 // Opening hours on Monday.
                 "INSERT INTO BEDRIJFOPTIJDEN (BEDRIJFOPTIJDENID, BEDRIJFNR, DAG, VAN1, TOT1, KOOPZONDAG) VALUES "
                 "(1000, 10, 2, to_date('01-01-2024 09:00', 'dd-mm-yyyy hh24:mi'), to_date('01-01-2024 17:30', "
                 "'dd-mm-yyyy hh24:mi'), 1)",
                 // A password and a secret setting.
                 "UPDATE GEBRUIKER SET PASWOORD = 'geheim' WHERE GEBRUIKERID = 3",
                 "INSERT INTO INSTELLING (INSTELLINGID, NAAM, PAPAID, TYPEWAARDE) VALUES (1000, "
                 "'edocs_wachtwoord', 1, 'tekst')",
                 "INSERT INTO INSTELLING (INSTELLINGID, NAAM, PAPAID, TYPEWAARDE) VALUES (1001, "
                 "'verlenging_behandeltijd', 1, 'integer')",
                 "INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (1, 1000, 'Sesam')",
                 "INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (1, 1001, '4')",
                 // Machines: operators 1000 and 1001 have two each, 1002 one.
                 "INSERT INTO EXPLOITANT (EXPLOITANTID, NAAM) VALUES (1000, 'Automaten BV')",
                 "INSERT INTO EXPLOITANT (EXPLOITANTID, NAAM) VALUES (1001, 'Gokhal')",
                 "INSERT INTO SPEELAUTO (SPEELAUTOID, BEDRIJFNR, EXPLOITANTNR, SPEELAUTOTYPENR) VALUES (1000, 10, "
                 "1001, 1)",
                 "INSERT INTO SPEELAUTO (SPEELAUTOID, BEDRIJFNR, EXPLOITANTNR, SPEELAUTOTYPENR) VALUES (1001, 10, "
                 "1001, 2)",
                 "INSERT INTO SPEELAUTO (SPEELAUTOID, BEDRIJFNR, EXPLOITANTNR, SPEELAUTOTYPENR) VALUES (1002, 10, "
                 "1000, 1)",
                 "INSERT INTO SPEELAUTO (SPEELAUTOID, BEDRIJFNR, EXPLOITANTNR, SPEELAUTOTYPENR) VALUES (1003, 10, "
                 "1000, 2)",
                 "INSERT INTO SPEELAUTO (SPEELAUTOID, BEDRIJFNR, EXPLOITANTNR, SPEELAUTOTYPENR) VALUES (1004, 10, "
                 "1002, 2)",
                 // Enforcement, rooms, extra information, a permit.
                 "INSERT INTO HANDHAVING (HANDHAVINGID, BEDRIJFNR, DATUM, DOCUMENT, CONSTNUM, VOLGNUMMER) VALUES "
                 "(1000, 10, to_date('01-02-2024', 'dd-mm-yyyy'), 'waarschuwing.docx', 0, 0)",
                 "INSERT INTO LOKALITEIT (LOKALITEITID, BEDRIJFNR, NUMMER, BESCHRIJVING, OPPERVLAKTE) VALUES (1000, "
                 "10, 1, 'Zaal', 12525)",
                 "INSERT INTO LOKALITEIT (LOKALITEITID, BEDRIJFNR, NUMMER, BESCHRIJVING, OPPERVLAKTE) VALUES (1001, "
                 "10, 2, 'Kelder', 4450)",
                 "INSERT INTO INFOCHAPTER (INFOCHAPTERID, GEBIEDNR, CHAPTER) VALUES (1000, 1, 'Horeca activiteiten')",
                 "INSERT INTO INFO (INFOID, INFOCHAPTERNR, NAME, WITHTEXT) VALUES (1001, 1000, 'Muziek', 0)",
                 "INSERT INTO INFO (INFOID, INFOCHAPTERNR, NAME, WITHTEXT) VALUES (1000, 1000, 'Terras', 1)",
                 "INSERT INTO INFO (INFOID, INFOCHAPTERNR, NAME, WITHTEXT) VALUES (1002, 1000, 'Dansen', 0)",
                 "INSERT INTO SUBJECTINFO (SUBJECTNR, INFONR, INFOTEXT) VALUES (10, 1000, '40 stoelen')",
                 "INSERT INTO SUBJECTINFO (SUBJECTNR, INFONR, INFOTEXT) VALUES (10, 1001, NULL)",
                 "INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, ZAAKNR, PRODUKTTYPENR, VERLENINGDATUM, "
                 "GELDIGHEIDSDATUM) VALUES (1000, 10, 40, 1, to_date('01-02-2024', 'dd-mm-yyyy'), "
                 "to_date('01-02-2029', 'dd-mm-yyyy'))",
             })
            FDb.Exec(sql);
    }

    std::string Tag(TSubject Subject, const std::string& Tag, bool UseXml = false, TDocContext* Doc = nullptr) {
        std::string value = "(niet gezet)";
        switch (Subject) {
            case Company: TranslateTag(-1, 10, 10, 30, 1, Tag, Doc, UseXml, value); break;
            case Person: TranslateTag(11, -1, 11, -1, 1, Tag, Doc, UseXml, value); break;
            case PostBox: TranslateTag(-1, 1000, 1000, -1, 1, Tag, Doc, UseXml, value); break;
        }
        return value;
    }
};

TEST_P(TekstTranslatorTest, TagsOfTheCompanyAndThePersonSubject) {
    const std::string today = FormatDateTime("d mmmm yyyy", Date());
    const struct {
        TSubject Subject;
        std::string Tag, Expected;
    } cases[] = {
        // markup and plain tags
        {Company, "lt", "<"},
        {Company, "if:terras", ""},
        {Company, "IF:terras", ""},
        {Company, "zomaar", "onjuiste waarde gevonden in tag!"},
        {Company, "onbekend.Veld", "onjuiste waarde gevonden in tag! (onbekend.veld)"},
        // names of the company and of the person, capitals
        {Company, "bedrijf.naam", "Café De Hoek"},
        {Company, "bedrijf.handelsnaam", "Café De Hoek"},
        {Company, "bedrijf.rechtspersoon", "De Hoek"},
        {Company, "subject.naam", "Café De Hoek"},
        {Person, "subject.naam", "Jansen"},
        {Person, "bedrijf.naam", "Jansen"},
        {Company, "bedrijf.ondernemingsvorm", "café"},
        {Company, "bedrijf.rechtsvorm", "besloten vennootschap"},
        {Company, "Bedrijf.rechtsvorm", "Besloten vennootschap"},
        {Company, "bedrijf.ondernemingstype", "zelfstandig"},
        {Company, "gebruiker.geslacht", "de heer"},
        {Company, "Gebruiker.geslacht", "De heer"},
        {Company, "gebruiker.afdeling", "Vergunningen"},
        // addresses
        {Company, "bedrijf.straat", "Van 't Hoffstraat 12 a"},
        {Company, "bedrijf.postcode", "1234 AB"},
        {Company, "bedrijf.kix", "1234AB12Xa"},
        {Company, "bedrijf.kvknummer", "12345678"},
        {Person, "subject.kvknummer", ""},
        {PostBox, "bedrijf.fav_straat", "Postbus 123"},
        {PostBox, "bedrijf.fav_postcode", "3000 AA"},
        {PostBox, "bedrijf.fav_plaats", "ROTTERDAM"},
        {PostBox, "bedrijf.kix", "3000AA123"},
        {Person, "subject.fav_plaats", "Utrecht"},
        {Person, "subject.fav_straat", "Postbus 77"},
        // notes and extra fields: an amount, a time, a text no reading accepts
        {Company, "bedrijf.bijzonderheden", "Eerste\nTweede"},
        {Company, "bedrijf.procesaantekening.besluit", "Verleend"},
        {Company, "bedrijf.omzet", "1,50"},
        {Company, "bedrijf.sluitingstijd", "1.5"},
        {Company, "bedrijf.versie", "1.2.3"},
        {Company, "bedrijf.leeg", ""},
        {Company, "bedrijf.onbekend", "veldnaam in tag (onbekend) niet gevonden"},
        {Company, "bedrijf.o'brien", "veldnaam in tag (o'brien) niet gevonden"},
        // the process, dates
        {Company, "proces.aanvraagdatum", "10 januari 2024"},
        {Company, "proces.verleningdatum", ""},
        {Company, "proces.documentvlgnr", "0"},
        {Company, "proces.registratienummer", "DH-2024-0001"},
        {Company, "proces.produkttype", "Drank en Horeca"},
        {Company, "proces.", "veldnaam in tag is leeg"},
        {Company, "zaak.fozaaknr", "ZK-2024-0040"},
        {Company, "interproces.dh_regnr", "DH-2024-0001"},
        {Company, "interproces.xx_regnr", "produkttype voor xx_regnr in tag interproces niet gevonden"},
        {Company, "vergunning.geldigheidsdatum", "1 februari 2029"},
        {Company, "vergunning.registratienummer.1", "DH-2024-0001"},
        {Company, "vergunning.pad.3", "vergunning Exploitatievergunning is niet gevonden"},
        {Company, "dhs.datum", today},
        // fees
        {Company, "leges.drankhoreca.nieuw", " 50,50"},
        {Company, "leges.drankhoreca.wijziglok", "130,00"},
        {Company, "leges.drankhoreca.wijzigleiding", "  0,05"},
        {Company, "leges.drankhoreca.geweigerd", "leges niet gevonden in database"},
        {Company, "leges.terras.nieuw", "leges niet gevonden in database"},
        {Company, "leges.huidig.betaald", "ja"},
        {Company, "leges.huidig.waarde", "125,00"},
        // row numbers
        {Company, "persoon.achternaam.0", "Bakker"},
        {Company, "persoon.achternaam.1", "De Hoek Horeca"},
        {Company, "persoon.achternaam.9", "Dijk"},
        {Company, "persoon.achternaam.x", "Bakker"},
        {Company, "persoon.aanroep.0", "de heer"},
        {Company, "persoon.aanroep.2", "mevrouw"},
        {Company, "persoon.geboortedatum.2", "15 maart 1980"},
        {Company, "persoon.totaal", "2"},
        {Company, "aanvrager.voornaam", "Anna"},
        {Company, "contactpersoon.naam", "er is geen contactpersoon"},
        {Company, "lokaliteit.beschrijving.1", "Kelder"},
        {Company, "lokaliteit.totaal", "169,75"},
        {Company, "handhaving.document.1.1", "waarschuwing.docx"},
        {Company, "handhaving.document.2.1", "onjuiste waarde gevonden in tag! (handhaving.document.2.1)"},
        // machines: two operators with two machines each, the lower number counts
        {Company, "automaat.totaal", "5"},
        {Company, "automaat.aantalkans", "2"},
        {Company, "autoexploitant.naam", "Automaten BV"},
        // extra information
        {Company, "extrainfo.horeca_activiteiten", "- Terras, 40 stoelen\\par - Muziek\\par "},
        {Company, "extrainfojanee.horeca_activiteiten",
         "Terras\\tab ja namelijk40 stoelen\\par Muziek\\tab ja \\par Dansen\\tab nee \\par "},
        {Company, "extrainfoexact.horeca_activiteiten#terras", "40 stoelen"},
        {Company, "extrainfoexact.horeca_activiteiten", "<geen hoofdstuk of naam in tag>"},
        {Company, "extrainfoexact.horeca_activiteiten#zingen",
         "<combinatie (hoofdstuk horeca activiteiten; naam zingen) niet gevonden>"},
        // settings and secrets
        {Company, "instelling.max_behandeltijd", "12"},
        {Company, "instelling.edocs_wachtwoord", ""},
        {Company, "gebruiker.paswoord", ""},
        {Company, "gebruiker.naam", "Piet Behandelaar"},
        // opening hours: only the four time columns reach the statement
        {Company, "openingstijden.maandag.van1", "9:00"},
        {Company, "openingstijden.maandag.TOT1", "17:30"},
        {Company, "openingstijden.maandag.koopzondag", ""},
        {Company, "openingstijden.maandag.van1,tot1", ""},
        {Company, "openingstijden.maandag.van1--", ""},
        {Company, "openingstijden.dinsdag.van1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Tag(c.Subject, c.Tag), c.Expected) << c.Tag;
}

TEST_P(TekstTranslatorTest, AnArticleNumberOnlyForTheProductTypesThatHaveOne) {
    FDb.Exec("INSERT INTO INSTELLING (INSTELLINGID, NAAM, PAPAID, TYPEWAARDE) VALUES (1002, 'artikelnummer', 1, 'tekst')");
    FDb.Exec("INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (1, 1002, 'art. 3')");
    EXPECT_EQ(Tag(Company, "proces.artikelnummer"), "art. 3");
    modDataParent->SetProductTypeNR(2);
    EXPECT_EQ(Tag(Company, "proces.artikelnummer"), "onjuiste waarde gevonden in tag! (proces.artikelnummer)");
}

TEST_P(TekstTranslatorTest, PlaceholdersForAnXmlMerge) {
    const struct {
        std::string Tag, Expected;
    } cases[] = {
        {"bedrijf.contactpersoon", "[_aanvragerGeformatteerd]"},
        {"subject.straat", "[_subject_straat]"},
        {"bedrijf.postcode", "[_subject_postcode]"},
        {"openingstijden.maandag.van1", "[_openingstijden_maandag_van1]"},
        {"vergunning.verleningdatum.3", "[_vergunning_verleningdatum]"},
        {"instelling.politienaam", "[_aanhef]"},
        {"dhs.datum", "[_datum]"},
        {"proces.temptext", ""},
        {"bedrijf.aantekening.bijzonderheden", "Eerste\nTweede"},
        {"persoon.achternaam.0", "Bakker"},  // not a placeholder object: read
    };
    for (const auto& c : cases) EXPECT_EQ(Tag(Company, c.Tag, true), c.Expected) << c.Tag;
}

class TFixedCorsaSource : public ICorsaDocIdSource {
public:
    std::string NewCorsaDocID() override { return "CORSA-" + std::to_string(++Calls); }
    int Calls = 0;
};

TEST_P(TekstTranslatorTest, ACorsaNumberNeedsADocumentAndAConnection) {
    FDb.Exec("INSERT INTO DOCUMENTBESCHRIJVING (NAAM, BESCHRIJVING, ONDERWERP) VALUES ('bevestiging.doc', 'Bevestiging "
             "van uw aanvraag', 'Uw aanvraag')");
    EXPECT_EQ(Tag(Company, "dhs.corsanummer"), "onjuiste waarde gevonden in tag! (dhs.corsanummer)");
    TDocContext doc{"/sjablonen/Bevestiging.docx", "oud"};
    EXPECT_EQ(Tag(Company, "dhs.corsanummer", false, &doc), "") << "no coupling: as a failed connection";
    EXPECT_EQ(doc.CorsaNummer, "");
    auto source = std::make_shared<TFixedCorsaSource>();
    SetCorsaDocIdSource(source);
    EXPECT_EQ(Tag(Company, "dhs.corsanummer", false, &doc), "CORSA-1");
    EXPECT_EQ(doc.CorsaNummer, "CORSA-1");
    SetCorsaDocIdSource(nullptr);
    EXPECT_EQ(Tag(Company, "dhs.onderwerp", false, &doc), "Uw aanvraag");
    EXPECT_EQ(Tag(Company, "Dhs.beschrijving", false, &doc), "Bevestiging van uw aanvraag");
    TDocContext other{"brief.docx", ""};
    EXPECT_EQ(Tag(Company, "dhs.onderwerp", false, &other), "");
}

INSTANTIATE_TEST_SUITE_P(Backends, TekstTranslatorTest,
                         ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL), TestBackendName);

}  // namespace
