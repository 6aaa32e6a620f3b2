// Template tags over the seed's company (subject 10, process 30 with case 40)
// and person subject (11), on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include "Data/SessionTestDb.h"
#include "dmDataParent.h"
#include "uTekstTranslator.h"

namespace {

// The three subjects Tag translates for. Company 10 has process 30 and case 40. Person subject 11
// has no company or process. Company 1000 wants its mail at a post box and has no process.
enum TSubject { Company, Person, PostBox };

// Every test starts from the seed plus the rows below, with product type 1 and user 3 set in the
// data module the translator reads.
class TekstTranslatorTest : public SessionDbTest {
protected:
    void SetUp() override {
        SessionDbTest::SetUp();
        // Without a backend the test is skipped, and the rows must not be written.
        if (IsSkipped()) return;
        // The data module's product type decides for product-type tags; the article number test
        // changes it here, not through Tag's argument.
        modDataParent->SetProductTypeNR(1);
        modDataParent->SetGebruikernummer(3);
        // Each row feeds an expectation of the first test. Notes 1000 'bijzonderheden' and 1001
        // 'Bijzonderheden' both count, joined in id order as "Eerste\nTweede", so the name is
        // matched without regard to capitals. Of the two LEGESW rows the one from 2023 counts:
        // 5050 reads as " 50,50". Rooms: 12525 + 4450 = 16975, read as "169,75".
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

    // Starts from "(niet gezet)", so a tag the translator leaves unset shows as that text rather
    // than as the empty result some cases expect. The company passes -1, 10, 10 and process 30;
    // the person passes 11, -1, 11 and no process; the post-box company passes -1, 1000, 1000 and
    // no process. Product type 1 goes to all three.
    std::string Tag(TSubject Subject, const std::string& Tag, bool UseXml = false, TDocContext* Doc = nullptr) {
        std::string value = "(niet gezet)";
        switch (Subject) {
            case Company: TranslateTag(-1, 10, 10, 30, 1, Tag, Doc, UseXml, value); break;
            case Person: TranslateTag(11, -1, 11, -1, 1, Tag, Doc, UseXml, value); break;
            case PostBox: TranslateTag(-1, 1000, 1000, -1, 1, Tag, Doc, UseXml, value); break;
        }
        return value;
    }

    // Rows for the readers of the case's records, the company's satellites,
    // the event, the snapshot and the process's remarks; keys from 1000.
    void ReaderRows() {
        // The date as a whole day number, so dag - 30 is thirty days earlier. Both go into DAG as
        // plain integers through %d.
        const int dag = static_cast<int>(EncodeDate(2024, 7, 6));
        // Where several rows qualify for one reader, the comments name the one that counts; the
        // readers test checks that choice.
        for (const std::string& sql : std::vector<std::string>{
                 // inspections: two of case 40 (the lower id counts), the person's latest
                 "INSERT INTO CONTROLE (CONTROLEID, SUBJECTNR, ZAAKNR, ZAAKNRSPOEDSLUITING) VALUES (1001, 10, 40, 42)",
                 "INSERT INTO CONTROLE (CONTROLEID, SUBJECTNR, ZAAKNR, ZAAKNRSPOEDSLUITING) VALUES (1002, 10, 40, 43)",
                 "INSERT INTO CONTROLE (CONTROLEID, SUBJECTNR, ZAAKNR, ZAAKNRSPOEDSLUITING) VALUES (1003, 11, NULL, NULL)",
                 "INSERT INTO CONTROLE (CONTROLEID, SUBJECTNR, ZAAKNR, ZAAKNRSPOEDSLUITING) VALUES (1004, 11, NULL, 41)",
                 // an objection of case 40 against the decided case 41; one of the person without
                 "INSERT INTO BEZWAARBEROEP (BEZWAARBEROEPID, SUBJECTNR, ZAAKNR, TEGENZAAKNR) VALUES (1000, 10, 40, 41)",
                 "INSERT INTO BEZWAARBEROEP (BEZWAARBEROEPID, SUBJECTNR, ZAAKNR, TEGENZAAKNR) VALUES (1001, 11, NULL, NULL)",
                 // the event of case 40, of type 2; the categories by their second character
                 "INSERT INTO HOOFDEVENT (HOOFDEVENTID, SUBJECTNR, ZAAKNR, EVENEMENTTYPENR, NAAM) VALUES (1000, 10, 40, 2, "
                 "'Buurtfeest')",
                 "INSERT INTO HOOFDEVENT (HOOFDEVENTID, SUBJECTNR, ZAAKNR, EVENEMENTTYPENR, NAAM) VALUES (1001, 11, NULL, 7, "
                 "'Straatfeest')",
                 "INSERT INTO INFOCHAPTER (INFOCHAPTERID, GEBIEDNR, CHAPTER) VALUES (1001, 1, 'Evenementen - type')",
                 "INSERT INTO INFO (INFOID, INFOCHAPTERNR, NAME, CATEGORY) VALUES (1010, 1001, 'Klein evenement', 'A1')",
                 "INSERT INTO INFO (INFOID, INFOCHAPTERNR, NAME, CATEGORY) VALUES (1011, 1001, 'Groot evenement', 'B2')",
                 // days of the festivity: the last row counts
                 Format("INSERT INTO DAGENREGELING (DAGENREGELINGID, BEDRIJFNR, ZAAKNR, DAG, LENGTE) VALUES (1000, 10, 40, "
                        "%d, 1)",
                        dag - 30),
                 Format("INSERT INTO DAGENREGELING (DAGENREGELINGID, BEDRIJFNR, ZAAKNR, DAG, LENGTE) VALUES (1001, 10, 40, "
                        "%d, 2)",
                        dag),
                 // annexes of permit 1000 (case 40): the last by number counts
                 "INSERT INTO AANHANGSEL (AANHANGSELID, ZAAKNR, VERG_ZAAKNR, VOLGNUMMER, DOCUMENTNUMMER) VALUES (1001, 41, "
                 "40, 2, 'A-2')",
                 "INSERT INTO AANHANGSEL (AANHANGSELID, ZAAKNR, VERG_ZAAKNR, VOLGNUMMER, DOCUMENTNUMMER) VALUES (1000, 42, "
                 "40, 1, 'A-1')",
                 // exemptions of cases 40 and 42 (product type 1): the last by id counts
                 "INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, ZAAKNR, BESCHRIJVING) VALUES (1000, 10, 40, 'Geluid')",
                 "INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, ZAAKNR, BESCHRIJVING) VALUES (1001, 10, 42, 'Terras')",
                 // penalty payments and enforcement: the last by id of the product type counts
                 "INSERT INTO LODWANGSOM (LODWANGSOMID, SUBJECTNR, PRODUKTTYPENR) VALUES (1000, 10, 1)",
                 "INSERT INTO LODWANGSOM (LODWANGSOMID, SUBJECTNR, PRODUKTTYPENR) VALUES (1001, 10, 3)",
                 "INSERT INTO LODWANGSOM (LODWANGSOMID, SUBJECTNR, PRODUKTTYPENR) VALUES (1002, 10, 1)",
                 "INSERT INTO LOBESTUURSDWANG (LOBESTUURSDWANGID, SUBJECTNR) VALUES (1001, 10)",
                 "INSERT INTO LOBESTUURSDWANG (LOBESTUURSDWANGID, SUBJECTNR) VALUES (1000, 10)",
                 // terraces by number, areas in square centimetres
                 "INSERT INTO TERRAS (TERRASID, BEDRIJFNR, NUMMER, BESCHRIJVING, OPPERVLAKTE) VALUES (1000, 10, 2, "
                 "'Achter', 1250)",
                 "INSERT INTO TERRAS (TERRASID, BEDRIJFNR, NUMMER, BESCHRIJVING, OPPERVLAKTE) VALUES (1001, 10, 1, 'Voor', "
                 "2000)",
                 // the police team (department 2), the owner of the premises
                 "INSERT INTO BEDRIJF_INST (BEDRIJF_INSTID, BEDRIJFNR, INSTANTIENR, TYPEINST) VALUES (1000, 10, 1, 0)",
                 "INSERT INTO BEDRIJF_INST (BEDRIJF_INSTID, BEDRIJFNR, INSTANTIENR, TYPEINST) VALUES (1001, 10, 2, 1)",
                 "UPDATE INSTANTIE SET NAAM = 'Team Centrum' WHERE INSTANTIEID = 2",
                 "INSERT INTO PANDEIGENAAR (PANDEIGENAARID, NAAM, PLAATS) VALUES (1000, 'Vastgoed BV', 'Haarlem')",
                 "INSERT INTO BEDRIJFZNPANDEIGENAAR (BEDRIJFNR, PANDEIGENAARNR) VALUES (10, 1000)",
                 // the snapshot of the application in progress, and an older one
                 "INSERT INTO GES_BEDRIJF (GES_BEDRIJFID, BEDRIJFNR, HUIDIG) VALUES (1000, 10, 0)",
                 "INSERT INTO GES_BEDRIJF (GES_BEDRIJFID, BEDRIJFNR, HUIDIG) VALUES (1001, 10, 1)",
                 "INSERT INTO GES_INFO (GES_BEDRIJFNR, HOOFDSTUK, ONDERDEEL) VALUES (1000, 'Horeca activiteiten', 'Oud')",
                 "INSERT INTO GES_INFO (GES_BEDRIJFNR, HOOFDSTUK, ONDERDEEL) VALUES (1001, 'Horeca activiteiten', "
                 "'Terras, 40 stoelen')",
                 "INSERT INTO GES_INFO (GES_BEDRIJFNR, HOOFDSTUK, ONDERDEEL) VALUES (1001, 'Andere', 'Muziek')",
                 // the columns that letters read beside the others
                 "UPDATE PROCES SET OPMERKING = 'regel 1\n\rregel 2', OPMERKINGAANVRAGER = 'regel 1\n\rregel 2\n\r', "
                 "OPMERKINGGEBRUIKER = 'a\n\rb\r\nc', CONSTATERING1 = 'Geluid gemeten', CONSTATERING2 = 'Deur open' "
                 "WHERE PROCESID = 30",
                 "UPDATE BEDRIJF SET CONTACTPERSOON = 'Anna van Dijk' WHERE BEDRIJFID = 10",
                 "UPDATE HANDHAVING SET OMSCHRIJVING = 'Muziek te hard' WHERE HANDHAVINGID = 1000",
                 "UPDATE LEGES SET BETAALWIJZE = 3 WHERE LEGESID = 1000",
                 "UPDATE GEBRUIKER SET GESLACHT = 'M' WHERE GEBRUIKERID = 3",
             })
            FDb.Exec(sql);
    }
};

// Each tag is translated for one subject and compared whole. A capital on the tag's object
// capitalizes the result: "Bedrijf.rechtsvorm" gives "Besloten vennootschap".
TEST_P(TekstTranslatorTest, TagsOfTheCompanyAndThePersonSubject) {
    // The same day, month-name and year form as "10 januari 2024" below, for dhs.datum.
    const std::string today = FormatDateTime("d mmmm yyyy", Date());
    // Postcode '1234ab' gives "1234 AB", and house letter '-a' loses its dash: "12 a". The KIX
    // code joins postcode, number, X and letter as "1234AB12Xa", or postcode and box number as
    // "3000AA123". The amount '1.5' becomes "1,50", while the time '1.5' and the version '1.2.3'
    // stay as stored. A grant date of 30 December 1899 reads as empty. Fees are right-aligned in
    // six characters: " 50,50", "  0,05", "130,00".
    const struct {
        // Row-numbered tags count from 0: persoon.achternaam.1 is the second person. Index .9,
        // past the end, gives the last, "Dijk", and .x, no number, gives the first.
        // handhaving.document.2.1 has no row and gives the error text. The type-1 machines 1000
        // and 1002 make aantalkans 2. Of operators 1000 and 1001, with two machines each, 1000 is
        // named.
        TSubject Subject;
        // extrainfo lists only the answered items of the chapter, with their text. extrainfojanee
        // lists every item: Dansen is nee, having no SUBJECTINFO row, and Muziek is ja with its
        // NULL text. extrainfoexact needs "#name" and reports a pair it cannot find. The
        // edocs_wachtwoord setting and the user's PASWOORD read as empty, though their rows hold
        // values. DAG 2 is Monday. Only the time columns give a time; another column name gives
        // "", and so does a day without a row.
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
    // The tag is streamed with a failure, so each case can be told apart.
    for (const auto& c : cases) EXPECT_EQ(Tag(c.Subject, c.Tag), c.Expected) << c.Tag;
}

// The user's GESLACHT decides the form of address: V and NULL give "mevrouw", while M and any
// other value, such as X, give "de heer". A capital G capitalizes it.
TEST_P(TekstTranslatorTest, TheUserIsAddressedByTheGenderOfHisRow) {
    const struct {
        const char* Geslacht;  // nullptr: NULL
        std::string Tag, Expected;
    } cases[] = {
        {"V", "gebruiker.geslacht", "mevrouw"},
        {"V", "Gebruiker.geslacht", "Mevrouw"},
        {nullptr, "gebruiker.geslacht", "mevrouw"},
        {"M", "gebruiker.geslacht", "de heer"},
        {"M", "Gebruiker.geslacht", "De heer"},
        {"X", "gebruiker.geslacht", "de heer"},
    };
    // Each case rewrites user 3's row first, so its result depends only on its own value.
    for (const auto& c : cases) {
        // nullptr writes an SQL NULL rather than the text 'NULL'.
        FDb.Exec(c.Geslacht ? Format("UPDATE GEBRUIKER SET GESLACHT = '%s' WHERE GEBRUIKERID = 3", c.Geslacht)
                            : std::string("UPDATE GEBRUIKER SET GESLACHT = NULL WHERE GEBRUIKERID = 3"));
        EXPECT_EQ(Tag(Company, c.Tag), c.Expected) << c.Tag << " " << (c.Geslacht ? c.Geslacht : "NULL");
    }
}

// A reader picks one row among several: through process 30 from its case 40, and without a process
// from the subject's latest row.
TEST_P(TekstTranslatorTest, ReadersOfTheCaseTheRecordsAndTheCompany) {
    ReaderRows();
    // For the company, inspections 1001 and 1002 of case 40 qualify, and the lower id, 1001, gives
    // 42. For the person, the latest row, 1004, gives 41, but its ZAAKNR is NULL, so
    // controle.zaaknr is not found. festiviteit.einddag takes the last row: it starts on 6 July
    // 2024 and lasts 2 days, so it ends "8 juli 2024". bezwaarberoep.tegenzaaknr reads as object
    // "tegenzaak" with no point and no field, hence the empty field name.
    const struct {
        TSubject Subject;
        // The annexes of the permit's case 40 are found through VERG_ZAAKNR. Annex 1001, number 2,
        // beats 1000 and gives "A-2"; its own case 41 gives the registration number, and the
        // permit gives the other values. lodwangsom takes the highest id of product type 1, 1002;
        // a trailing .3 switches to product type 3 and gives 1001. lobestuursdwang takes the
        // highest id, 1001, though it was inserted second. Terraces are ordered by NUMMER: "Voor",
        // then "Achter". Their areas, 2000 + 1250 = 3250, read as "32,5".
        std::string Tag, Expected;
    } cases[] = {
        // the case of process 30 is 40; without a process, the subject's latest row
        {Company, "controle.zaaknrspoedsluiting", "42"},
        {Person, "controle.zaaknrspoedsluiting", "41"},
        {Person, "controle.zaaknr", "controle.zaaknr niet gevonden"},
        {Company, "controle.onbekend", "veldnaam in tag (onbekend) niet gevonden"},
        {Company, "bezwaarberoep.zaaknr", "40"},
        {Company, "bezwaarberoep.tegenzaaknr", "veldnaam in tag is leeg"},  // "tegenzaak" and no point
        {Company, "bezwaarberoep.tegenzaak.registratienummer", "DH-2022-0007"},
        {Company, "bezwaarberoep.tegenzaak.besluitdd", "2 mei 2022"},
        {Company, "bezwaarberoep.tegenzaak.hoofdzaaknr", "(tegen)zaak.hoofdzaaknr niet gevonden"},
        {Person, "bezwaarberoep.zaaknr", "bezwaarberoep.zaaknr niet gevonden"},
        {Company, "hoofdevenement.naam", "Buurtfeest"},
        {Company, "hoofdevenement.categorie", "Groot evenement"},
        {Person, "hoofdevenement.categorie", "[Categorie niet gevonden]"},
        {Company, "hoofdevenement.", "veldnaam in tag is leeg"},
        {Company, "festiviteit.einddag", "8 juli 2024"},
        {Company, "festiviteit.lengte", "2"},
        {PostBox, "festiviteit.einddag", "onjuiste waarde gevonden in tag! ( festiviteit.einddag )"},
        // the annex with the highest number of permit 1000 (case 40)
        {Company, "aanhangsel.documentnummer", "A-2"},
        {Company, "aanhangsel.registratienummer", "DH-2022-0007"},
        {Company, "aanhangsel.vergunning", "DH-2024-0001"},
        {Company, "aanhangsel.geldigheidsdatum", "1 februari 2029"},
        {Company, "aanhangsel.pad", ""},
        {Company, "aanhangsel.documentnummer.3", "vergunning 3 is niet gevonden"},
        {Company, "ontheffing.beschrijving", "Terras"},
        {Company, "ontheffing.registratienummer.1", "DH-2024-0002"},
        {Company, "ontheffing.beschrijving.22", ""},
        {Company, "lodwangsom.lodwangsomid", "1002"},
        {Company, "lodwangsom.lodwangsomid.3", "1001"},
        {Company, "lobestuursdwang.lobestuursdwangid", "1001"},
        {Company, "terras.beschrijving.0", "Voor"},
        {Company, "terras.beschrijving.1", "Achter"},
        {Company, "terras.totaal", "32,5"},
        {Company, "politieteam.regio", "Politie"},
        {Company, "politieteam.naam", "Team Centrum"},
        {Company, "pandeigenaar.naam", "Vastgoed BV"},
        {Company, "pandeigenaar.geboortedatum", ""},
        {PostBox, "pandeigenaar.naam", ""},
        {Company, "extrainfoverstrekken.horeca_activiteiten",
         "Het verstrekken van Terras, namelijk 40 stoelen\\par Het verstrekken van Muziek\\par "},
        {Company, "extraginfoverstrekken.horeca_activiteiten", "Het verstrekken van Terras, 40 stoelen\\par "},
        {PostBox, "extraginfoverstrekken.horeca_activiteiten", ""},
        // LF CR becomes ", " in the two remark columns only
        {Company, "proces.opmerkingaanvrager", "regel 1, regel 2, "},
        {Company, "proces.opmerkinggebruiker", "a, b\r\nc"},
        {Company, "proces.opmerking", "regel 1\n\rregel 2"},
        // the other columns that letters read
        {Company, "proces.constatering1", "Geluid gemeten"},
        {Company, "Proces.constatering2", "Deur open"},
        {Company, "bedrijf.contactpersoon", "Anna van Dijk"},
        {Company, "subject.contactpersoon", "Anna van Dijk"},
        {Person, "subject.contactpersoon", "Jansen"},
        {Company, "handhaving.omschrijving.1.1", "Muziek te hard"},
        {Company, "leges.huidig.betaalwijze", "Bank of giro"},
        {Company, "gebruiker.geslacht", "de heer"},
    };
    // extraginfoverstrekken reads the GES_BEDRIJF row with HUIDIG 1, row 1001, and only its
    // chapter "Horeca activiteiten". "Muziek" of "Andere" and the older "Oud" are left out, and
    // the post-box company, without a snapshot, gives "". In the two remark columns only the LF CR
    // pair becomes ", ": CR LF stays in opmerkinggebruiker, and opmerking is left as stored.
    for (const auto& c : cases) EXPECT_EQ(Tag(c.Subject, c.Tag), c.Expected) << c.Tag;
}

// Payment ways 1 to 3 have names, 0 and NULL are unknown, and 4 gives "0".
TEST_P(TekstTranslatorTest, TheWayOfPaymentByItsNumber) {
    const struct {
        const char* Betaalwijze;
        std::string Expected;
    } cases[] = {{"0", "Betaalwijze onbekend"}, {"1", "Pin"},  {"2", "Chip"},
                 {"3", "Bank of giro"},         {"4", "0"},    {"NULL", "Betaalwijze onbekend"}};
    for (const auto& c : cases) {
        // %s writes the text unquoted, so "NULL" stores an SQL NULL and the others store numbers.
        FDb.Exec(Format("UPDATE LEGES SET BETAALWIJZE = %s WHERE LEGESID = 1000", c.Betaalwijze));
        EXPECT_EQ(Tag(Company, "leges.huidig.betaalwijze"), c.Expected) << c.Betaalwijze;
    }
}

// Every tag that the tables of the tag translation name, on the database that
// the schema tool makes (the test seed and the rows above on it): none may
// find its column missing, nor fall back on an error text.
TEST_P(TekstTranslatorTest, EveryTagOfTheTablesReadsAColumnThatExists) {
    // Extra rows give the remaining tags something to read: the article number setting, a note of
    // person 11, a lower-id inspection, a role person, process texts, room height, second opening
    // times and post addresses.
    ReaderRows();
    FDb.Exec("INSERT INTO INSTELLING (INSTELLINGID, NAAM, PAPAID, TYPEWAARDE) VALUES (1002, 'artikelnummer', 1, 'tekst')");
    FDb.Exec("INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (1, 1002, 'art. 3')");
    FDb.Exec("INSERT INTO AANTEKENING (AANTEKENINGID, SUBJECTNR, NAAM, AANTEKENING) VALUES (1003, 11, "
             "'bijzonderheden', 'Let op')");
    FDb.Exec("INSERT INTO CONTROLE (CONTROLEID, SUBJECTNR, ZAAKNR, ZAAKNRSPOEDSLUITING) VALUES (1000, 10, 40, 42)");
    FDb.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (21, 10, 1, 1)");
    FDb.Exec("UPDATE PROCES SET TEMPTEXT = 'tijdelijk', AANVRAAGNAAM = 'A. van Dijk', CONTACTPERSOON = 'Anna' WHERE "
             "PROCESID = 30");
    FDb.Exec("UPDATE LOKALITEIT SET HOOGTE = 300 WHERE BEDRIJFNR = 10");
    FDb.Exec("UPDATE BEDRIJFOPTIJDEN SET VAN2 = VAN1, TOT2 = TOT1 WHERE BEDRIJFOPTIJDENID = 1000");
    FDb.Exec("UPDATE BEDRIJF SET POSTBUSNUMMER = '12', POST_POSTCODE = '1000AA', POSTB_POSTCODE = '1001BB' WHERE "
             "BEDRIJFID = 10");
    FDb.Exec("UPDATE SUBPERSOON SET POST_POSTCODE = '1000AA', POSTB_POSTCODE = '1001BB' WHERE SUBPERSOONID = 11");
    // The company's tags; person holds the subject tags read for person 11, and merged holds the
    // remarks read with UseXml.
    const std::vector<std::string> company = {
        "bedrijf.ondernemingsvorm", "bedrijf.rechtsvorm", "bedrijf.ondernemingstype", "bedrijf.naam",
        "bedrijf.contactpersoon", "bedrijf.handelsnaam", "bedrijf.rechtspersoon", "bedrijf.bijzonderheden",
        "bedrijf.stadsdeel", "bedrijf.soort", "bedrijf.postbusnummer", "bedrijf.straat", "bedrijf.fav_straat",
        "bedrijf.fav_postcode", "bedrijf.fav_plaats", "bedrijf.kix", "bedrijf.kvknummer", "bedrijf.postcode",
        "bedrijf.post_postcode", "bedrijf.postb_postcode", "bedrijf.aantekening.bijzonderheden",
        "bedrijf.procesaantekening.besluit", "festiviteit.einddag", "festiviteit.dag", "festiviteit.lengte",
        "gebruiker.afdeling", "gebruiker.geslacht", "gebruiker.naam", "proces.produkttype",
        "proces.registratienummer", "proces.artikelnummer", "proces.documentvlgnr", "proces.constatering1",
        "proces.constatering2", "proces.temptext", "proces.opmerking", "proces.opmerkingaanvrager",
        "proces.opmerkinggebruiker", "proces.aanvraagnaam", "proces.contactpersoon", "controle.zaaknr",
        "bezwaarberoep.zaaknr", "bezwaarberoep.tegenzaak.registratienummer", "instelling.max_behandeltijd",
        "leges.drankhoreca.nieuw", "leges.huidig.waarde", "leges.huidig.betaald", "leges.huidig.betaalwijze",
        "hoofdevenement.categorie", "hoofdevenement.naam", "interproces.aw_regnr", "interproces.dh_regnr",
        "interproces.ex_regnr", "vergunning.registratienummer", "vergunning.verleningdatum",
        "vergunning.geldigheidsdatum", "aanhangsel.registratienummer", "aanhangsel.vergunning",
        "aanhangsel.geldigheidsdatum", "aanhangsel.volgnummer", "lodwangsom.lodwangsomid",
        "lobestuursdwang.lobestuursdwangid", "contactpersoon.achternaam", "aanvrager.voornaam",
        "persoon.achternaam.0", "persoon.totaal", "persoon.aanroep.0", "lokaliteit.hoogte.0",
        "lokaliteit.oppervlakte.0", "lokaliteit.totaal", "terras.oppervlakte.0", "terras.totaal",
        "politieteam.naam", "automaat.aantalkans", "automaat.aantalbehendigheid", "automaat.aantalmeerspeler",
        "automaat.totaal", "autoexploitant.naam", "ontheffing.registratienummer", "ontheffing.beschrijving",
        "pandeigenaar.naam", "handhaving.omschrijving.1.1", "handhaving.document.1.1", "zaak.fozaaknr",
        "openingstijden.maandag.van1", "openingstijden.maandag.tot1", "openingstijden.maandag.van2",
        "openingstijden.maandag.tot2", "extrainfo.horeca_activiteiten", "extrainfojanee.horeca_activiteiten",
        "extrainfoexact.horeca_activiteiten#terras", "extrainfoverstrekken.horeca_activiteiten",
        "extraginfoverstrekken.horeca_activiteiten", "dhs.datum"};
    const std::vector<std::string> person = {
        "subject.naam", "subject.contactpersoon", "subject.stadsdeel", "subject.soort", "subject.postbusnummer",
        "subject.straat", "subject.fav_straat", "subject.fav_postcode", "subject.fav_plaats", "subject.kix",
        "subject.kvknummer", "subject.postcode", "subject.bijzonderheden", "subject.aantekening.bijzonderheden"};
    // The process's remarks, read for the placeholders of an XML merge as well.
    const std::vector<std::string> merged = {"vergunning.constatering1", "vergunning.constatering2",
                                             "vergunning.temptext",      "vergunning.opmerking",
                                             "vergunning.opmerkingaanvrager", "vergunning.opmerkinggebruiker"};
    // A tag passes when its value contains none of the three error fragments. The exact value is
    // not compared, so an empty result also passes.
    auto check = [](const std::string& tag, const std::string& value) {
        for (const char* fout : {"niet gevonden", "onjuiste waarde", "veldnaam in tag"})
            EXPECT_EQ(value.find(fout), std::string::npos) << tag << ": " << value;
    };
    for (const auto& tag : company) check(tag, Tag(Company, tag));
    for (const auto& tag : person) check(tag, Tag(Person, tag));
    // With UseXml the translator either gives a placeholder or reads the column; either way, no
    // error text is allowed.
    for (const auto& tag : merged) check(tag, Tag(Company, tag, true));
    TDocContext doc{"Besluit.docx", ""};
    // These two tags read through a document context; only the absence of error text is checked
    // here.
    for (const char* tag : {"dhs.onderwerp", "dhs.beschrijving"}) check(tag, Tag(Company, tag, false, &doc));
}

// Setting 'artikelnummer' of area 1 answers for product type 1. After the data module switches to
// product type 2, the same tag gives the error text.
TEST_P(TekstTranslatorTest, AnArticleNumberOnlyForTheProductTypesThatHaveOne) {
    FDb.Exec("INSERT INTO INSTELLING (INSTELLINGID, NAAM, PAPAID, TYPEWAARDE) VALUES (1002, 'artikelnummer', 1, 'tekst')");
    FDb.Exec("INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (1, 1002, 'art. 3')");
    EXPECT_EQ(Tag(Company, "proces.artikelnummer"), "art. 3");
    modDataParent->SetProductTypeNR(2);
    EXPECT_EQ(Tag(Company, "proces.artikelnummer"), "onjuiste waarde gevonden in tag! (proces.artikelnummer)");
}

// With UseXml, placeholder objects become "[_...]" names. A row number is dropped:
// vergunning.verleningdatum.3 gives "[_vergunning_verleningdatum]". Some tags take another name:
// bedrijf.postcode gives "[_subject_postcode]". proces.temptext gives "". Notes and persons are
// read as without XML.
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

// Hands out "CORSA-1", "CORSA-2" and so on as calls are counted, so a test can see whether and how
// often a number is drawn.
class TFixedCorsaSource : public ICorsaDocIdSource {
public:
    std::string NewCorsaDocID() override { return "CORSA-" + std::to_string(++Calls); }
    int Calls = 0;
};

// The row named 'bevestiging.doc' serves the template '/sjablonen/Bevestiging.docx', despite its
// folder, its capital and its longer extension. brief.docx finds no row and gives "".
TEST_P(TekstTranslatorTest, ACorsaNumberNeedsADocumentAndAConnection) {
    FDb.Exec("INSERT INTO DOCUMENTBESCHRIJVING (NAAM, BESCHRIJVING, ONDERWERP) VALUES ('bevestiging.doc', 'Bevestiging "
             "van uw aanvraag', 'Uw aanvraag')");
    // Without a document context the tag gives the error text.
    EXPECT_EQ(Tag(Company, "dhs.corsanummer"), "onjuiste waarde gevonden in tag! (dhs.corsanummer)");
    TDocContext doc{"/sjablonen/Bevestiging.docx", "oud"};
    // With a context but no source, the tag gives "" and leaves CorsaNummer empty.
    EXPECT_EQ(Tag(Company, "dhs.corsanummer", false, &doc), "") << "no coupling: as a failed connection";
    EXPECT_EQ(doc.CorsaNummer, "");
    auto source = std::make_shared<TFixedCorsaSource>();
    SetCorsaDocIdSource(source);
    // The drawn number is stored in the context as well as returned.
    EXPECT_EQ(Tag(Company, "dhs.corsanummer", false, &doc), "CORSA-1");
    EXPECT_EQ(doc.CorsaNummer, "CORSA-1");
    // Reset, so the source set here does not serve any later tag.
    SetCorsaDocIdSource(nullptr);
    EXPECT_EQ(Tag(Company, "dhs.onderwerp", false, &doc), "Uw aanvraag");
    EXPECT_EQ(Tag(Company, "Dhs.beschrijving", false, &doc), "Bevestiging van uw aanvraag");
    TDocContext other{"brief.docx", ""};
    EXPECT_EQ(Tag(Company, "dhs.onderwerp", false, &other), "");
}

// The same two backends as the production tests, named by TestBackendName.
INSTANTIATE_TEST_SUITE_P(Backends, TekstTranslatorTest,
                         ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL), TestBackendName);

}  // namespace
