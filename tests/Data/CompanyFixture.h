// Companies for the history, process-control and creation tests: a subject
// with its company row, and on request a row in every table a snapshot copies.
#pragma once

#include <string>

#include "SessionTestDb.h"

namespace companyfixture {

// Builds the text of an SQL to_date call. The argument is placed between quotes as given, and its
// form must be year/month/day:24-hour:minute, e.g. "Y/M/D:HH:MM".
inline std::string Dt(const char* ymdhm) {
    return std::string("to_date('") + ymdhm + "', 'yyyy/mm/dd:hh24:mi')";
}

// Subject S (area 1, district 1) with company B; nothing else.
inline void AddCompany(SessionTestDb& db, int S, int B, const std::string& naam = "Cafe de Hoek") {
    // The ORG_ columns repeat the current name, phone, contact and kind, so the subject starts
    // with no pending change. The name goes into three places.
    db.Exec(Format("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, STADSDEELNR, NAAM, PLAATS, TELEFOONNUMMER, CONTACTPERSOON, "
                   "SUBJECTSOORTNR, SUBJECTSOORT, ORG_NAAM, ORG_TELEFOON, ORG_CONTACTPERSOON, ORG_SUBJECTSOORTNR, "
                   "ORG_SUBJECTSOORT, ISINAANVRAAG, DDDEADLINESTEP) VALUES (%d, 1, 1, '%s', 'Utrecht', '030-1234567', "
                   "'Jan', 3, 'Horeca', '%s', '030-1234567', 'Jan', 3, 'Horeca', 0, %s)",
                   S, naam, naam, Dt("2031/01/02:00:00")));
    // The company is tied to subject S through SUBJECTNR and is given only a name and a street
    // address.
    db.Exec(Format("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, NAAM, STRAATNAAM, STRAATNUMMER) VALUES (%d, %d, '%s', "
                   "'Oudegracht', 12)",
                   B, S, naam));
}

// A person subject S with sub-person P.
inline void AddPersonSubject(SessionTestDb& db, int S, int P) {
    // The person subject lies in district 2, unlike AddCompany's district 1, and fills only the
    // key, area and name columns.
    db.Exec(Format("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, STADSDEELNR, NAAM) VALUES (%d, 1, 2, 'Piet Puk')", S));
    db.Exec(Format("INSERT INTO SUBPERSOON (SUBPERSOONID, SUBJECTNR, ACHTERNAAM, VOORNAAM, PLAATS) VALUES (%d, %d, "
                   "'Puk', 'Piet', 'Zeist')",
                   P, S));
}

// Company 1000 of subject 1000 with one or more rows in every table that a
// snapshot copies (keys from 1000).
inline void AddFullCompany(SessionTestDb& db) {
    // The subject and company keys are both 1000; rows of the second kind in each table use 1001.
    AddCompany(db, 1000, 1000);
    // These three lookup rows are the ones the company update below references by key 1000.
    db.Exec("INSERT INTO RECHTSVORM (RECHTSVORMID, BESCHRIJVING) VALUES (1000, 'Coöperatie U.A.')");
    db.Exec("INSERT INTO ONDERNEMINGSVORM (ONDERNEMINGSVORMID, BESCHRIJVING) VALUES (1000, 'Commercieel horecabedrijf')");
    db.Exec("INSERT INTO ONDERNEMINGSTYPE (ONDERNEMINGSTYPEID, BESCHRIJVING) VALUES (1000, 'Grand café')");
    // Fills nearly every company column with a distinct value. The doubled '' inside the
    // description is SQL for one apostrophe.
    db.Exec("UPDATE BEDRIJF SET RECHTSVORMNR = 1000, ONDERNEMINGSVORMNR = 1000, ONDERNEMINGSTYPENR = 1000, "
            "HANDELSNAAM = 'De Hoek', KVKNUMMER = '30123456', VESTIGINGSNUMMER = '000012345678', TOEZICHTSNIVEAU = 2, "
            "KADASTER = 'UTR01 A 123', STRAATLETTER = 'a', STRAAT = 'Oudegracht 12a', POSTCODECIJFER = '3511', "
            "POSTCODELETTER = 'AB', POSTCODE = '3511 AB', PLAATS = 'Utrecht', TELEFOONNUMMER = '030-1234567', "
            "MOBIELNUMMER = '06-12345678', FAXNUMMER = '030-7654321', EMAILADRES = 'info@hoek.example', PREF_ADRES = 1, "
            "AANVRAAGNAAM = 'Jan', POST_STRAATNAAM = 'Postlaan', POST_STRAATNUMMER = 4, POST_STRAATLETTER = 'b', "
            "POST_STRAAT = 'Postlaan 4b', POST_POSTCODECIJFER = '3512', POST_POSTCODELETTER = 'CD', "
            "POST_POSTCODE = '3512 CD', POST_PLAATS = 'Utrecht', POSTBUSNUMMER = '123', POSTB_POSTCODECIJFER = '3500', "
            "POSTB_POSTCODELETTER = 'AA', POSTB_POSTCODE = '3500 AA', POSTB_PLAATS = 'Utrecht', "
            "BESCHRIJVING = 'Cafe met ''terras''', WEBPAGINA = 'www.hoek.example', KVKINSCHRIJFDATUM = " +
            Dt("2001/02/03:00:00") + ", KVKGECHECKED = " + Dt("2020/05/06:14:30") +
            ", HEEFTVERGUNNING = 1, DATUMPLAFONDONTHEFFING = " + Dt("2019/07/08:00:00") +
            ", BESTREGAKKOORD = 1, DOELSTELLING = 'Horeca', CHECKBIBOB = " + Dt("2018/09/10:09:15") +
            ", ISMONUMENT = 0 WHERE BEDRIJFID = 1000");
    // two terraces, the first with its opening hours
    db.Exec("INSERT INTO TERRAS (TERRASID, BEDRIJFNR, NUMMER, LENGTE, BREEDTE, OPPERVLAKTE, AFMETING, BESCHRIJVING, "
            "LIGGING, OPENBAAR, EIGENTERREIN, OPENVAN, OPENTOT, PARASOLS, TERRASSCHOTTEN, INPANDIGTERRAS, EILANDTERRAS, "
            "DRIJVENDTERRAS, LUIFELS, WINTERTERRAS, VERGVERLEEND, REDEN, OVERIG, VERANDERING, SXONR) VALUES (1000, 1000, "
            "1, 4.5, 2.25, 10.125, '4,5 x 2,25', 'Voor', 'Gracht', 1, 0, " +
            Dt("2024/04/01:00:00") + ", " + Dt("2024/10/01:00:00") + ", 3, 1, 0, 0, 1, 0, 1, 1, 'Zon', 'Geen', 'Nieuw', 7)");
    // The second terrace sets only a few columns, so the copy has to deal with NULLs in the rest.
    db.Exec("INSERT INTO TERRAS (TERRASID, BEDRIJFNR, NUMMER, LENGTE, BREEDTE, OPPERVLAKTE, BESCHRIJVING) VALUES (1001, 1000, 2, 3, "
            "2, 6, 'Achter')");
    // The time columns carry a fixed base day, so only the hour and minute vary. The second period
    // is left NULL.
    db.Exec("INSERT INTO TERRASOPTIJDEN (TERRASOPTIJDENID, TERRASNR, DAG, VAN1, TOT1, VAN2, TOT2, CHECKED) VALUES (1000, "
            "1000, 1, " + Dt("1899/12/30:10:00") + ", " + Dt("1899/12/30:22:30") + ", NULL, NULL, 1)");
    db.Exec("INSERT INTO LOKALITEIT (LOKALITEITID, BEDRIJFNR, NUMMER, OPPERVLAKTE, HOOGTE, BESCHRIJVING, VERANDERING, "
            "ART46, AFWIJKENHOOGTE, AFWIJKENOPPERVLAKTE, CONTROLEDATUM, SXONR, TOELICHTINGHOOGTE, "
            "TOELICHTINGOPPERVLAKTE) VALUES (1000, 1000, 1, 80, 3, 'Gelagkamer', 'Geen', 1, 0, 0, " +
            Dt("2022/03/04:00:00") + ", 5, 'ok', 'ok')");
    db.Exec("INSERT INTO BEDRIJFOPTIJDEN (BEDRIJFOPTIJDENID, BEDRIJFNR, DAG, VAN1, TOT1, KOOPZONDAG) VALUES (1000, "
            "1000, 5, " + Dt("1899/12/30:08:00") + ", " + Dt("1899/12/30:23:59") + ", 1)");
    // The end time lies before the start time on the same base day, covering a period past
    // midnight.
    db.Exec("INSERT INTO SCHENKTIJDEN (SCHENKTIJDENID, BEDRIJFNR, DAG, VAN, TOT, RONDACTIVITEIT, VANVOOR, TOTNA) VALUES "
            "(1000, 1000, 6, " + Dt("1899/12/30:11:00") + ", " + Dt("1899/12/30:01:00") + ", 1, '30', '15')");
    // persons: an applicant and a manager
    db.Exec("INSERT INTO PERSOON (PERSOONID, ACHTERNAAM, VOORNAAM) VALUES (1000, 'Jansen', 'Jan')");
    // The second person becomes a manager under role 5; the first, inserted above, is an applicant
    // under role 0.
    db.Exec("INSERT INTO PERSOON (PERSOONID, ACHTERNAAM, VOORNAAM) VALUES (1001, 'Bakker', 'Bea')");
    // Only the applicant's role has a start date; the manager's is left NULL.
    db.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR, STARTDD) VALUES (1000, 1000, 0, 1, " +
            Dt("2020/01/01:00:00") + ")");
    db.Exec("INSERT INTO ROLPERSOON (PERSOONNR, SUBJECTNR, ROLNR, PRODUKTTYPENR) VALUES (1001, 1000, 5, 1)");
    // exemptions: with a kind, and without
    db.Exec("INSERT INTO TYPEONTHEFFING (TYPEONTHEFFINGID, BESCHRIJVING, PRODUKTTYPENR) VALUES (1000, 'Tapontheffing', 9)");
    // The full exemption refers to exemption type 1000 and carries dates, a path and an external
    // id.
    db.Exec("INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, ZAAKNR, TYPEONTHEFFINGNR, BESCHRIJVING, DOCUMENTNUMMER, "
            "KOPPELREG, LOCATIE, DATUMVERLENING, GELDIGHEIDSDATUMEINDE, PAD, EXTERNID) VALUES (1000, 1000, 77, 1000, "
            "'Feest', 'D-1', 'K-1', 'Plein', " + Dt("2023/06/01:00:00") + ", " + Dt("2023/06/30:00:00") +
            ", '/doc/o1', 'E-1')");
    // The second exemption has no type and no dates.
    db.Exec("INSERT INTO ONTHEFFING (ONTHEFFINGID, SUBJECTNR, BESCHRIJVING) VALUES (1001, 1000, 'Zonder soort')");
    // extra information "Naam, tekst" and an item without text
    db.Exec("INSERT INTO INFOCHAPTER (INFOCHAPTERID, GEBIEDNR, CHAPTER) VALUES (1000, 1, 'Algemeen')");
    // WITHTEXT 1 marks an item that carries text; 559 has 0.
    db.Exec("INSERT INTO INFO (INFOID, INFOCHAPTERNR, NAME, WITHTEXT) VALUES (1000, 1000, 'Naam', 1)");
    db.Exec("INSERT INTO INFO (INFOID, INFOCHAPTERNR, NAME, WITHTEXT) VALUES (1001, 1000, 'Vlag', 0)");
    // The text holds both a comma and an escaped apostrophe, which the "Naam, tekst" form has to
    // keep intact.
    db.Exec("INSERT INTO SUBJECTINFO (SUBJECTNR, INFONR, INFOTEXT) VALUES (1000, 1000, 'O''Brien, de eigenaar')");
    // The item without text gets a NULL value.
    db.Exec("INSERT INTO SUBJECTINFO (SUBJECTNR, INFONR, INFOTEXT) VALUES (1000, 1001, NULL)");
    db.Exec("INSERT INTO SH_SUBJECT (SH_SUBJECTID, NAAM, ZICHTBAAR) VALUES (1000, 'Zone', 1)");
    // The value row links the property 1000 to subject 1000.
    db.Exec("INSERT INTO SHV_SUBJECT (SH_SUBJECTNR, SUBJECTNR, WAARDE) VALUES (1000, 1000, 'Centrum')");
    // documents of product types 1 and 5
    db.Exec("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, PROCESNR, PRODUKTTYPENR, STAPNR, DOCUMENTNUMMER, NAAM, "
            "BESCHRIJVING, PAD, DATUM, MD5CHECKSUM, EXTERNID, ZAAKNR) VALUES (1000, 1000, 1000, 1, 1, 'DOC-1', "
            "'aanvraag.pdf', 'Aanvraag', '/doc/1', " + Dt("2024/01/15:12:00") + ", 'abc', 'X1', 1000)");
    // The second document has product type 5 and only a name.
    db.Exec("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, PRODUKTTYPENR, NAAM) VALUES (1001, 1000, 5, 'aanwezig.pdf')");
    // a gaming machine of an operator
    db.Exec("INSERT INTO EXPLOITANT (EXPLOITANTID, NAAM) VALUES (1000, 'Speel B.V.')");
    // The machine is linked to company 1000 and to operator 1000.
    db.Exec("INSERT INTO SPEELAUTO (SPEELAUTOID, BEDRIJFNR, EXPLOITANTNR, SPEELAUTOTYPENR, SERIENUMMER, KLEUR, "
            "REGNUMMEREXPVERGUNNING, DATUMEXPVERGUNNING) VALUES (1000, 1000, 1000, 1, 'SN-1', 'rood', 'R-1', " +
            Dt("2021/11/12:00:00") + ")");
    // permits: horeca, and a local-bylaw (type 20) permit with an annex
    db.Exec("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, ZAAKNR, PRODUKTTYPENR, INSTANTIENR, VERLENINGDATUM, "
            "AANVRAAGDATUM, GELDIGHEIDSDATUM, WIJZIGINGSDATUM, OPSCHORTING, DOCUMENTNUMMER, REDENAANVRAAG, PAD, "
            "EXTERNID) VALUES (1000, 1000, 500, 1, 1, " + Dt("2015/01/01:00:00") + ", " + Dt("2014/12/01:00:00") +
            ", NULL, NULL, 0, 'V-1', 'Nieuw', '/doc/v1', 'XV1')");
    // The type-20 permit carries APV module 2 and no document fields.
    db.Exec("INSERT INTO VERGUNNING (VERGUNNINGID, SUBJECTNR, ZAAKNR, PRODUKTTYPENR, APVMODULENR, VERLENINGDATUM) "
            "VALUES (1001, 1000, 501, 20, 2, " + Dt("2016/02/02:00:00") + ")");
    // VERG_ZAAKNR 501 equals the ZAAKNR of permit 1001, which ties the annex to that permit.
    db.Exec("INSERT INTO AANHANGSEL (AANHANGSELID, ZAAKNR, VERG_ZAAKNR, VOLGNUMMER, VERLENINGDATUM, DOCUMENTNUMMER, PAD, "
            "EXTERNID) VALUES (1000, 601, 501, 1, " + Dt("2017/03/03:00:00") + ", 'A-1', '/doc/a1', 'XA1')");
}

}  // namespace companyfixture
