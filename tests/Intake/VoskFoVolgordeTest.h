// What the three front-office sequences leave in the database, read back for
// the tests: extra information, shadow-field datasets, opening hours, roles.
// Used in process and by the end-to-end tests on both backends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SysUtils.h"
#include "TestSupport.h"
#include "uKormDatabase.h"
#include "uXmlDom.h"

namespace voskfovolgorde {

// A fixture of tests/fixtures/voskfo with replacements (each must be there).
inline std::string Bericht(const std::string& Naam,
                           const std::vector<std::pair<std::string, std::string>>& Vervang = {}) {
    std::string s = testsupport::Fixture("voskfo/" + Naam);
    for (const auto& [van, naar] : Vervang) {
        EXPECT_NE(s.find(van), std::string::npos) << van;
        s = StringReplace(s, van, naar);
    }
    return s;
}

class TUitkomst {
public:
    explicit TUitkomst(TKormDatabase& Db) : FDb(Db) {}

    int Count(const std::string& Sql) { return FDb.CountRecord(Sql); }
    int Int(const std::string& Sql) { return FDb.GetInteger(Sql); }
    std::string Text(const std::string& Sql) { return FDb.GetText(Sql); }
    int Persoon(const std::string& Bsn) {
        return Int("select coalesce(min(persoonid), -1) from persoon where sofinummer = '" + Bsn + "'");
    }

    // The first column of every row, as text, in the statement's order.
    std::vector<std::string> Kolom(const std::string& Sql) {
        std::vector<std::string> result;
        for (auto q = FDb.OpenQuery(Sql); !q->Eof(); q->Next()) result.push_back(q->Fields(0).AsString());
        return result;
    }

    // The subject's extra-information row of that item: -1 when the item
    // does not exist at all, 0 when it exists without a row, 1 with one.
    int Info(int Subject, const std::string& Chapter, const std::string& Item) {
        const int info =
            Int(Format("select coalesce(min(i.infoid), -1) from info i join infochapter c on "
                       "c.infochapterid = i.infochapternr where lower(c.chapter) = lower('%s') and i.name = '%s'",
                       SQLQuote(Chapter), SQLQuote(Item)));
        if (info < 0) return -1;
        return Count(Format("select count(*) from subjectinfo where subjectnr = %d and infonr = %d", Subject, info));
    }
    std::string InfoTekst(int Subject, const std::string& Chapter, const std::string& Item) {
        return Text(
            Format("select si.infotext from subjectinfo si join info i on i.infoid = si.infonr join "
                   "infochapter c on c.infochapterid = i.infochapternr where si.subjectnr = %d and "
                   "lower(c.chapter) = lower('%s') and i.name = '%s'",
                   Subject, SQLQuote(Chapter), SQLQuote(Item)));
    }

    std::string Schaduw(int Subject, const std::string& Veld) {
        return Text(
            Format("select v.waarde from shv_subject v join sh_subject s on s.sh_subjectid = "
                   "v.sh_subjectnr where v.subjectnr = %d and s.naam = '%s'",
                   Subject, SQLQuote(Veld)));
    }

    // "dag van-tot" per row of the company's opening hours.
    std::vector<std::string> Openingstijden(int Bedrijf) {
        std::vector<std::string> result;
        for (auto q = FDb.OpenQuery(Format("select dag, van1, tot1 from bedrijfoptijden where bedrijfnr = %d order "
                                           "by dag",
                                           Bedrijf));
             !q->Eof(); q->Next())
            result.push_back(Format("%d %s-%s", q->Fields(0).AsInteger(),
                                    FormatDateTime("h:nn", q->Fields(1).AsDateTime()),
                                    FormatDateTime("h:nn", q->Fields(2).AsDateTime())));
        return result;
    }

    // "role/product type" of the person's roles on the subject, ordered.
    std::vector<std::string> Rollen(int Subject, int Persoon) {
        return Kolom(
            Format("select rolnr || '/' || produkttypenr from rolpersoon where subjectnr = %d and "
                   "persoonnr = %d order by produkttypenr, rolnr",
                   Subject, Persoon));
    }

    // The iteration numbers of the dataset's graphs of that name; the text
    // must be well-formed XML.
    std::vector<std::string> Iteraties(const std::string& Dataset, const std::string& Graph) {
        std::vector<std::string> result;
        TXmlDocument doc;
        EXPECT_TRUE(doc.LoadXml(Dataset)) << Dataset;
        for (const TXmlNode& g : doc.SelectNodes("//graph[@name='" + Graph + "']"))
            result.push_back(g.Attribute("iteration"));
        return result;
    }

private:
    TKormDatabase& FDb;
};

const char* const cActiviteiten = "tabel activiteiten";
const char* const cAvond =
    "(05) avondhoreca: openingstijden binnen van 07.00 tot 01.00 uur op zondag t/m donderdag; openingstijden binnen "
    "van 07.00 tot 02.00 uur op vrijdag en zaterdag";
const char* const cTerrasDag = "(07) gebruik terras van 07.00 tot 23.00 uur";
const char* const cTerrasAvond =
    "(08) gebruik terras van 07.00 tot 01.00 uur zondag t/m donderdag; gebruik terras van 07.00 tot 02.00 uur op "
    "vrijdag en zaterdag";
const char* const cOverigeInformatie = "evenementen - overige informatie";

// What horecaVolledig.xml leaves for its subject.
inline void ControleerHoreca(TUitkomst& u, int s) {
    const int bedrijf = u.Int(Format("select bedrijfid from bedrijf where subjectnr = %d", s));
    EXPECT_EQ(u.Text(Format("select subjectsoort from subject where subjectid = %d", s)), "categorie 2");
    EXPECT_EQ(u.Int(Format("select subjectsoortnr from subject where subjectid = %d", s)), 5);
    EXPECT_EQ(u.InfoTekst(s, "exploitatiecategorie", "categorie"), "2");
    EXPECT_EQ(u.Kolom(Format("select rechtsvormnr || ' ' || ondernemingsvormnr || ' ' || ondernemingstypenr || ' ' || "
                             "kvknummer from bedrijf where bedrijfid = %d",
                             bedrijf)),
              std::vector<std::string>{"1000 1 1 17171717"});
    EXPECT_EQ(u.Kolom(Format("select nummer || ' ' || oppervlakte || ' ' || beschrijving from lokaliteit where "
                             "bedrijfnr = %d order by nummer",
                             bedrijf)),
              (std::vector<std::string>{"1 8550 begane grond", "2 4025 kelder"}));
    EXPECT_EQ(u.Kolom(Format("select nummer || ' ' || oppervlakte || ' ' || openbaar || ' ' || eigenterrein || ' ' || "
                             "ligging || ' ' || afmeting from terras where bedrijfnr = %d",
                             bedrijf)),
              std::vector<std::string>{"1 1250 1 0 voor de zaak 5 x 2,5"});
    EXPECT_EQ(u.Openingstijden(bedrijf),
              (std::vector<std::string>{"1 7:00-1:00", "2 7:00-1:00", "3 7:00-1:00", "4 7:00-1:00", "5 7:00-1:00",
                                        "6 7:00-2:00", "7 7:00-2:00"}));
    EXPECT_EQ(u.Info(s, cActiviteiten, cAvond), 1);
    EXPECT_EQ(u.Info(s, cActiviteiten, cTerrasDag), 1);
    EXPECT_EQ(u.Info(s, cActiviteiten, cTerrasAvond), 0);
    EXPECT_EQ(u.Info(s, cActiviteiten, "(01) binnenruimte (oppervlakte in m2)"), 1);
    EXPECT_EQ(u.Info(s, cActiviteiten, "(103) het gaat bij de verstrekte etenswaren voornamelijk om snacks of hapjes"),
              1);
    EXPECT_EQ(u.Info(s, cActiviteiten, "(101) de inrichting wordt regelmatig door minderjarigen bezocht"), 0);
    // The employee: operator for every requested product.
    const int vos = u.Persoon("111222333");
    EXPECT_EQ(u.Rollen(s, vos), (std::vector<std::string>{"4/1", "4/3", "4/5"}));
    // The supplier and its two machines; company type 1 (meals, no separate room, no darts).
    EXPECT_EQ(u.Kolom("select naam || ' | ' || straat || ' | ' || exploitatienummer from exploitant"),
              std::vector<std::string>{"Automaten & Co | Spelweg 4 a | EXP-77"});
    EXPECT_EQ(u.Count(Format("select count(*) from speelauto s join exploitant e on e.exploitantid = s.exploitantnr "
                             "where s.bedrijfnr = %d and s.speelautotypenr = 1",
                             bedrijf)),
              2);
    EXPECT_EQ(u.Kolom(Format("select produkttypenr || ' ' || waarde from leges where subjectnr = %d order by "
                             "produkttypenr",
                             s)),
              (std::vector<std::string>{"1 1250", "3 15000"}));
    EXPECT_EQ(u.Text(Format("select redenaanvraag from proces where subjectnr = %d and produkttypenr = 1", s)),
              "overname zonder wijziging");
    // The received message and the attachment are documents of the subject.
    EXPECT_EQ(u.Count(Format("select count(*) from document where subjectnr = %d", s)), 2);
}

// What evenementAanvraag.xml leaves for its subject.
inline void ControleerEvenement(TUitkomst& u, int s) {
    EXPECT_EQ(u.Kolom(Format("select produkttypenr from proces where subjectnr = %d order by produkttypenr", s)),
              (std::vector<std::string>{"9", "22"}));
    const std::string data = u.Schaduw(s, "Evenementdata");
    EXPECT_EQ(u.Iteraties(data, "io_data"), (std::vector<std::string>{"4", "5", "11", "12"}));
    EXPECT_NE(data.find("<data name=\"datum\">05-07-2024</data><data name=\"opening\">18:00</data>"
                        "<data name=\"sluiting\">23:00</data>"),
              std::string::npos)
        << data;
    EXPECT_EQ(u.Info(s, cOverigeInformatie, "Het evenement duurt langer dan een week"), 1);
    const std::string locaties = u.Schaduw(s, "Evenementlocaties");
    EXPECT_EQ(u.Iteraties(locaties, "io_locaties"), (std::vector<std::string>{"0", "1"}));
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(locaties));
    EXPECT_EQ(doc.SelectSingleNode("//graph[@iteration='1']//data[@name='straatnaam']").Text(), "Zaal <De Kroon>");
    EXPECT_EQ(doc.SelectSingleNode("//graph[@iteration='1']//data[@name='binnen']").Text(), "1");
    EXPECT_EQ(doc.SelectSingleNode("//graph[@iteration='0']//data[@name='binnen']").Text(), "0");
    EXPECT_EQ(doc.SelectSingleNode("//graph[@iteration='0']//data[@name='stadsdeel']").Text(), "Noord");
    const std::string bouw = u.Schaduw(s, "Evenementbouwdata");
    EXPECT_EQ(u.Iteraties(bouw, "io_bouwdata"), std::vector<std::string>{"0"});
    EXPECT_NE(bouw.find("<data name=\"bouw\">op</data>"), std::string::npos) << bouw;

    EXPECT_EQ(u.InfoTekst(s, cOverigeInformatie, "beschrijving"), "Muziek & eten op het plein");
    EXPECT_EQ(u.InfoTekst(s, cOverigeInformatie, "terrein"), "binnenlocatie");
    EXPECT_EQ(u.InfoTekst(s, "evenementen - activiteitenprofiel", "Activiteitenprofiel"), "festival");
    EXPECT_EQ(u.InfoTekst(s, "evenementen - bezoekersaantallen", "Maximaal gelijktijdig"), "1500");
    EXPECT_EQ(u.Info(s, "evenementen - leeftijdscategorie bezoekers", "18 t/m 40 jaar"), 1);
    EXPECT_EQ(u.Info(s, "evenementen - leeftijdscategorie bezoekers", "alle leeftijden"), 0);
    EXPECT_EQ(u.Info(s, "evenementen - categorie", "A-evenement"), 1);
    EXPECT_EQ(u.InfoTekst(s, "Evenementen - geluid", "muzieksoort"), "urban / hiphop / R&B");
    EXPECT_EQ(u.Info(s, "Evenementen - verkeer", "wegennet"), 1);
    EXPECT_EQ(u.InfoTekst(s, "Evenementen - vuurwerk",
                          "U heeft een ontbrandingstoestemming nodig of u dient een melding te maken"),
              "ja, professioneel vuurwerk (< 100 kg)");
    EXPECT_EQ(u.InfoTekst(s, "Evenementen - kansspelen", "anders"), "Rad van 't fortuin");  // quoted once
    EXPECT_EQ(u.Info(s, "Evenementen - kansspelen", "kleine kansspelen"), 1);
    EXPECT_EQ(u.InfoTekst(s, "Evenementen - drankverstrekking", "soort drank"), "Zwakalcoholhoudende dranken");
    // The applicant: 0 for both permits and 7 for the event; the manager 6 for the tap exemption.
    EXPECT_EQ(u.Rollen(s, u.Persoon("111222333")), (std::vector<std::string>{"0/9", "0/22", "7/22"}));
    EXPECT_EQ(u.Rollen(s, u.Persoon("444555666")), (std::vector<std::string>{"6/9", "-1/22"}));
}

// The company of beheerdersMelding.xml: subject and company 1000 at Lange
// Vosstraat 1 with its KvK number, permits for exploitation and drinks, and
// managers 1000 (the message removes him) and 1001 (not named).
inline void MaakBeheerdersBedrijf(TKormDatabase& Db) {
    Db.ExecuteSQLStatement(
        "INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, STADSDEELNR, SUBJECTTYPENR, NAAM, DELETED) VALUES "
        "(1000, 1, 1, 1, 'Bar Lange', 0)");
    Db.ExecuteSQLStatement(
        "INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, NAAM, KVKNUMMER, VESTIGINGSNUMMER, STRAATNAAM, "
        "STRAATNUMMER, STRAAT) VALUES (1000, 1000, 'Bar Lange', '99990000', '000099990000', "
        "'Lange Vosstraat', 1, 'Lange Vosstraat 1')");
    Db.ExecuteSQLStatement("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR) VALUES (1000, 1000, 3)");
    Db.ExecuteSQLStatement("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, PRODUKTTYPENR) VALUES (1001, 1000, 1)");
    Db.ExecuteSQLStatement(
        "INSERT INTO PERSOON (PERSOONID, SOFINUMMER, ACHTERNAAM, ISRECHTSPERSOON) VALUES (1000, '777888999', "
        "'Oud', 0)");
    Db.ExecuteSQLStatement(
        "INSERT INTO PERSOON (PERSOONID, SOFINUMMER, ACHTERNAAM, ISRECHTSPERSOON) VALUES (1001, '123123123', "
        "'Blijft', 0)");
    for (int persoon : {1000, 1001})
        for (int produkt : {1, 3})
            Db.ExecuteSQLStatement(
                Format("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR, STARTDD) VALUES "
                       "(%d, 1000, 5, %d, to_date('2024/01/02:00:00','yyyy/mm/dd:hh24:mi'))",
                       persoon, produkt));
}

// What beheerdersMelding.xml leaves for that company.
inline void ControleerBeheerders(TUitkomst& u) {
    EXPECT_EQ(u.Kolom("select produkttypenr || ' ' || redenaanvraag from proces where subjectnr = 1000 order by "
                      "produkttypenr"),
              (std::vector<std::string>{"1 wijziging beheerdersbijlage", "3 wijziging beheerdersbijlage"}));
    EXPECT_EQ(u.Rollen(1000, u.Persoon("111222333")), (std::vector<std::string>{"5/1", "5/3"}));
    EXPECT_EQ(u.Count("select count(*) from rolpersoon where persoonnr = 1000 and subjectnr = 1000"), 0);
    EXPECT_EQ(u.Rollen(1000, 1001), (std::vector<std::string>{"5/1", "5/3"}));
    // The stored KvK number stays, whatever the message says.
    EXPECT_EQ(u.Text("select kvknummer from bedrijf where bedrijfid = 1000"), "99990000");
    EXPECT_EQ(u.Count("select count(*) from document where subjectnr = 1000"), 1);  // the registered message
}

// A café with a history, at the address of horecaVolledig.xml (Korte
// Vosstraat 2, KvK 17171717): subject and company 1100 with finished
// processes of types 3, 9 and 29 (each with its decided case, no state), a
// room, a terrace with its opening times, opening hours, an enforcement
// entry, a gaming machine, serving hours and a manager (person 1100, role 5
// for 3). Beside it a person with BSN 111222333 and a sub-person subject of
// her own (1200) with finished processes of types 9 and 22.
inline void MaakBedrijfMetHistorie(TKormDatabase& Db) {
    const char* const rijen[] = {
        "INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, STADSDEELNR, SUBJECTTYPENR, NAAM, DELETED, ISINAANVRAAG) VALUES "
        "(1100, 1, 1, 1, 'Cafe De Vos', 0, 0)",
        "INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, NAAM, KVKNUMMER, VESTIGINGSNUMMER, STRAATNAAM, STRAATNUMMER, "
        "STRAAT) VALUES (1100, 1100, 'Cafe De Vos', '17171717', '000017171717', 'Korte Vosstraat', 2, "
        "'Korte Vosstraat 2')",
        "INSERT INTO LOKALITEIT (LOKALITEITID, BEDRIJFNR, NUMMER, OPPERVLAKTE, BESCHRIJVING) VALUES (1100, 1100, 1, "
        "6000, 'zaal')",
        "INSERT INTO TERRAS (TERRASID, BEDRIJFNR, NUMMER, LIGGING) VALUES (1100, 1100, 1, 'achter')",
        "INSERT INTO TERRASOPTIJDEN (TERRASOPTIJDENID, TERRASNR, DAG) VALUES (1100, 1100, 1)",
        "INSERT INTO BEDRIJFOPTIJDEN (BEDRIJFOPTIJDENID, BEDRIJFNR, DAG) VALUES (1100, 1100, 1)",
        "INSERT INTO HANDHAVING (HANDHAVINGID, BEDRIJFNR, DOCUMENT) VALUES (1100, 1100, 'waarschuwing')",
        "INSERT INTO SPEELAUTO (SPEELAUTOID, BEDRIJFNR, SPEELAUTOTYPENR) VALUES (1100, 1100, 1)",
        "INSERT INTO SCHENKTIJDEN (SCHENKTIJDENID, BEDRIJFNR, DAG) VALUES (1100, 1100, 1)",
        "INSERT INTO PERSOON (PERSOONID, SOFINUMMER, ACHTERNAAM, ISRECHTSPERSOON) VALUES (1100, '555666777', "
        "'Beheer', 0)",
        "INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR, STARTDD) VALUES (1100, 1100, 5, 3, "
        "to_date('2023/01/02:00:00','yyyy/mm/dd:hh24:mi'))",
        "INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, SUBJECTTYPENR, NAAM, DELETED, ISINAANVRAAG) VALUES (1200, 1, 3, "
        "'Vos', 0, 0)",
        "INSERT INTO SUBPERSOON (SUBPERSOONID, SUBJECTNR, BSNUMMER, ACHTERNAAM, STRAATNAAM, STRAATNUMMER) VALUES "
        "(1200, 1200, '111222333', 'Vos', 'Kerkstraat', 7)",
    };
    for (const char* rij : rijen) Db.ExecuteSQLStatement(rij);
    // Process and decided case (same key) per finished product type.
    const std::pair<int, int> afgerond[] = {{1100, 3}, {1101, 9}, {1102, 29}, {1200, 9}, {1201, 22}};
    for (const auto& [id, type] : afgerond) {
        const int subject = id < 1200 ? 1100 : 1200;
        Db.ExecuteSQLStatement(Format(
            "INSERT INTO PROCES (PROCESID, SUBJECTNR, PRODUKTTYPENR, ZAAKNR, GROEPNR, ISCOPY, AANVRAAGDATUM) VALUES "
            "(%d, %d, %d, %d, 0, 0, to_date('01-03-2022', 'dd-mm-yyyy'))",
            id, subject, type, id));
        Db.ExecuteSQLStatement(Format(
            "INSERT INTO ZAAK (ZAAKID, SUBJECTNR, PROCESNR, PRODUKTTYPENR, ZAAKINITIATORNR, REGISTRATIENUMMER, "
            "AANVRAAGDD, BESLUITDD, BESLUIT, EXTERNEZAAKSLEUTEL) VALUES (%d, %d, %d, %d, 2, 'OUD-%d', "
            "to_date('01-03-2022', 'dd-mm-yyyy'), to_date('02-05-2022', 'dd-mm-yyyy'), 'Verleend', 'OUD-%d')",
            id, subject, id, type, id, id));
    }
}

// The details of company 1100 as "table count", and whether its manager is
// still linked.
inline std::vector<std::string> DetailsVanBedrijf(TUitkomst& u) {
    std::vector<std::string> result;
    for (const char* tabel : {"LOKALITEIT", "TERRAS", "BEDRIJFOPTIJDEN", "HANDHAVING", "SPEELAUTO", "SCHENKTIJDEN"})
        result.push_back(
            Format("%s %d", tabel, u.Count(Format("select count(*) from %s where bedrijfnr = 1100", tabel))));
    result.push_back(Format("TERRASOPTIJDEN %d", u.Count("select count(*) from terrasoptijden")));
    result.push_back(Format("beheerder %d", u.Count("select count(*) from rolpersoon where persoonnr = 1100 and "
                                                    "subjectnr = 1100")));
    return result;
}

// The product types of the cases with that external key, ascending.
inline std::vector<std::string> ZaakTypes(TUitkomst& u, const std::string& Sleutel) {
    return u.Kolom(Format("select produkttypenr from zaak where externezaaksleutel = '%s' order by produkttypenr",
                          SQLQuote(Sleutel)));
}

// horecaVolledig.xml for company 1100 leaves these details: rooms, terrace
// and opening hours replaced by the message's, the terrace's old times gone,
// enforcement entry and serving hours kept, the message's two machines beside
// the old one, and the manager unlinked (the message names every person).
const std::vector<std::string> cDetailsNaHoreca = {"LOKALITEIT 2", "TERRAS 1",     "BEDRIJFOPTIJDEN 7",
                                                   "HANDHAVING 1", "SPEELAUTO 3",  "SCHENKTIJDEN 1",
                                                   "TERRASOPTIJDEN 0", "beheerder 0"};
// Untouched.
const std::vector<std::string> cDetailsOngewijzigd = {"LOKALITEIT 1", "TERRAS 1",     "BEDRIJFOPTIJDEN 1",
                                                      "HANDHAVING 1", "SPEELAUTO 1",  "SCHENKTIJDEN 1",
                                                      "TERRASOPTIJDEN 1", "beheerder 1"};

// evenementAanvraag.xml as an application to take up public ground by
// company 1100 (KvK applicant at its address).
inline std::string GrondAanvraagVanBedrijf() {
    return Bericht("evenementAanvraag.xml",
                   {{"<evenementType>A_EVENT<", "<evenementType>GROND<"},
                    {"<bsn>111222333</bsn>",
                     "<kvk><kvknummer>17171717</kvknummer><vestigingsnummer>000017171717</vestigingsnummer></kvk>"
                     "<naam>Cafe De Vos</naam>"},
                    {"<straat>Postweg</straat>", "<straat>Korte Vosstraat</straat>"},
                    {"<huisnummer>10</huisnummer>", "<huisnummer>2</huisnummer>"},
                    {"<kostenPost>EVENEMENT_A<", "<kostenPost>EVENEMENT_GROND<"}});
}

}  // namespace voskfovolgorde
