// Processing of a stored zakLk01 by TZsDmsRequest on both backends, with the
// outside ZS-DMS system a fake peer: a company message becomes subject,
// company, premises, opening hours, persons, process and case and is
// registered outside; a failing one is parked with its reason.
#include "ZsDmsRequestTest.h"

#include <filesystem>

namespace {

class ZsDmsRequestTest : public ZsDmsRequestFixture {};

TEST_P(ZsDmsRequestTest, CompanyMessageBecomesSubjectPremisesAndCase) {
    // Keep the exact SOAP text, because the document registered outside is later compared with
    // this string.
    const std::string soap = ZsDmsFixture("ZK-NIEUW-1", "DH-LG");
    // Redenen() is streamed only when the assertion fails, so a broken run shows the parked
    // reasons and not just false.
    ASSERT_TRUE(Verwerk("ZK-NIEUW-1", soap)) << Redenen();

    // With a default of -1, a missing company fails the ASSERT_GT below instead of passing 0 into
    // the later queries.
    const int bedrijf =
        FDb.Db().GetIntegerFmt("select bedrijfid from bedrijf where kvknummer = '34567890'", {}, -1);
    ASSERT_GT(bedrijf, 0);
    // The subject number is read from the company row, so the subject checks follow the link the
    // request wrote and assume no id.
    const int subject = FDb.Db().GetIntegerFmt("select subjectnr from bedrijf where bedrijfid = %d", {bedrijf}, -1);
    EXPECT_EQ(Count(Format("select count(*) from bedrijf where bedrijfid = %d and naam = 'Kerkcafé' and "
                           "postcode = '1017GB' and straatnummer = 7 and plaats = 'Amsterdam' and "
                           "ondernemingsvormnr = 1",
                           bedrijf)),
              1);
    // The condition org_naam = naam compares two columns, so the organisation name must be filled
    // with the subject name and cannot stay empty.
    EXPECT_EQ(Count(Format("select count(*) from subject where subjectid = %d and naam = 'Kerkcafé' and "
                           "subjectsoort = 'Grand café' and org_naam = naam",
                           subject)),
              1);
    // Exactly one row means the subject kind exists once after processing and was not inserted
    // twice.
    EXPECT_EQ(Count("select count(*) from subjectsoort where beschrijving = 'Grand café'"), 1);
    // Areas in hundredths of a square metre.
    EXPECT_EQ(Count(Format("select count(*) from lokaliteit where bedrijfnr = %d and nummer = 1 and "
                           "oppervlakte = 8500 and beschrijving = 'Gelagkamer'",
                           bedrijf)),
              1);
    EXPECT_EQ(Count(Format("select count(*) from terras where bedrijfnr = %d and nummer = 1 and oppervlakte = 2000",
                           bedrijf)),
              1);
    // Monday's hours, "17:30" and "23.00" both read; the days without hours stay empty.
    {
        // Only one row may come back: after Next() the query must be at Eof, so days without hours
        // got no row at all.
        auto q = FDb.Db().OpenQueryFmt("select dag, van1, tot1 from bedrijfoptijden where bedrijfnr = %d", {bedrijf});
        ASSERT_FALSE(q->Eof());
        EXPECT_EQ(q->Fields(0).AsInteger(), 2);
        // Formatting as hh:nn compares only the time of day and ignores any date part the backend
        // stores with it.
        EXPECT_EQ(FormatDateTime("hh:nn", q->Fields(1).AsDateTime()), "17:30");
        EXPECT_EQ(FormatDateTime("hh:nn", q->Fields(2).AsDateTime()), "23:00");
        q->Next();
        EXPECT_TRUE(q->Eof());
    }
    EXPECT_EQ(Count(Format("select count(*) from zaak where subjectnr = %d and zaakinitiatornr = 3 and "
                           "externezaaksleutel = 'ZK-NIEUW-1' and registratienummer = 'ZK-NIEUW-1'",
                           subject)),
              Count(Format("select count(*) from zaak where subjectnr = %d", subject)));
    EXPECT_GE(Count(Format("select count(*) from zaak where subjectnr = %d", subject)), 1);
    // A signal with code 'bedrijf' on a process of this subject shows that a process was created
    // and flagged for the company.
    EXPECT_GE(Count(Format("select count(*) from signal s, proces p where s.procesnr = p.procesid and "
                           "p.subjectnr = %d and s.code = 'bedrijf'",
                           subject)),
              1);
    // The company, the initiator and the manager as persons with roles.
    EXPECT_EQ(Count("select count(*) from persoon where isrechtspersoon = 1 and naam like 'Kerkcaf%'"), 1);
    // Exactly one person with this number means the person was not duplicated across roles.
    EXPECT_EQ(Count("select count(*) from persoon where sofinummer = '444555666'"), 1);

    // Registered outside with the stored message as its content; the saved file is gone.
    const auto documenten = FZsDms.Documenten();
    // Exactly one registration call reached the fake peer.
    ASSERT_EQ(documenten.size(), 1u);
    EXPECT_EQ(documenten[0].ZaakIdentificatie, "ZK-NIEUW-1");
    EXPECT_EQ(documenten[0].Inhoud, soap);
    // The directory set as zsdms_service_temp must be empty: after a successful registration the
    // saved copy is removed.
    EXPECT_TRUE(std::filesystem::is_empty(FTemp.Str()));
    EXPECT_EQ(Count("select count(*) from fofoutbericht"), 0);
}

TEST_P(ZsDmsRequestTest, UnknownPartyCodeParksTheMessage) {
    // Counted before processing, so the check at the end proves the failing message added no
    // subject.
    const int subjecten = Count("select count(*) from subject");
    EXPECT_FALSE(Verwerk("ZK-FOUT-1", ZsDmsFixture("ZK-FOUT-1", "XY")));
    const auto documenten = FZsDms.Documenten();
    ASSERT_EQ(documenten.size(), 1u);  // the outside registration stays
    // The parked message points to the outside document by its identifier, quoted with SQLQuote
    // because that value comes from the peer.
    EXPECT_EQ(Count(Format("select count(*) from fofoutbericht where externezaaksleutel = 'ZK-FOUT-1' and "
                           "soapexterndocnr = '%s'",
                           SQLQuote(documenten[0].Identificatie))),
              1);
    // The text must match in full, including the unknown code XY that was taken from the message.
    EXPECT_EQ(Count("select count(*) from fofoutreden where melding = 'Fout in VerwerkHorecaAanvraag: Onbekende code "
                    "(XY) gevonden bij overig betrokkene.'"),
              1)
        << Redenen();
    EXPECT_EQ(Count("select count(*) from subject"), subjecten);
    // There is also no company with the message's KvK number, so the failure left no company row
    // behind.
    EXPECT_EQ(Count("select count(*) from bedrijf where kvknummer = '34567890'"), 0);
}

TEST_P(ZsDmsRequestTest, FailedRegistrationKeepsTheSavedMessage) {
    // From here on the fake peer answers the registration with HTTP 500.
    FZsDms.SetStoring(TFakeZsDms::TStoring::Http500);
    EXPECT_FALSE(Verwerk("ZK-DMS-1", ZsDmsFixture("ZK-DMS-1", "DH-LG")));
    // The kept file is named from the temp dir, "aanvraag", the key and ".xml", for example
    // aanvraagZK-DMS-1.xml.
    const std::string bewaard = FTemp.Str() + "/aanvraagZK-DMS-1.xml";
    EXPECT_TRUE(std::filesystem::exists(bewaard));
    // The quotes around the path are doubled because they sit inside a SQL literal, and the path
    // itself goes through SQLQuote.
    EXPECT_EQ(Count(Format("select count(*) from fofoutreden where melding = 'Fout in VerwerkHorecaAanvraag: "
                           "Registratie creëer-zaakbericht in Dms is niet gelukt. Opgeslagen als ''%s''.'",
                           SQLQuote(bewaard))),
              1);
    // A second message with the same key never overwrites the kept file.
    testsupport::WriteFile(bewaard, "eerder");
    EXPECT_FALSE(Verwerk("ZK-DMS-1", ZsDmsFixture("ZK-DMS-1", "DH-LG")));
    // The file still holds "eerder", so the failed second run left the existing file as it was.
    EXPECT_EQ(testsupport::ReadFile(bewaard), "eerder");
}

// A minimal message (the outside system made the case): the case it belongs
// to gets the new key, or the message is parked.
std::string Minimaal(const std::string& Key, const std::string& HoortBij) {
    // The key appears only as the case identification, and hoortBij names the existing case that
    // should take it.
    return "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:StUF=\"http://www.egem.nl/StUF/StUF0301\" xmlns:ZKN=\"http://www.egem.nl/StUF/sector/zkn/0310\" "
           "xmlns:BG=\"http://www.egem.nl/StUF/sector/bg/0310\"><soapenv:Body><ZKN:zakLk01>"
           "<ZKN:object StUF:entiteittype=\"ZAK\"><ZKN:identificatie>" +
           Key +
           "</ZKN:identificatie><ZKN:startdatum>20240513</ZKN:startdatum>"
           "<ZKN:isVan><ZKN:gerelateerde><ZKN:code>DH-OD</ZKN:code></ZKN:gerelateerde></ZKN:isVan>"
           "<ZKN:heeftBetrekkingOp><ZKN:gerelateerde><ZKN:adres><BG:postcode>1234 AB</BG:postcode>"
           "<BG:huisnummer>12</BG:huisnummer><BG:huisletter>a</BG:huisletter></ZKN:adres></ZKN:gerelateerde>"
           "</ZKN:heeftBetrekkingOp><ZKN:heeftAlsInitiator><ZKN:gerelateerde><ZKN:natuurlijkPersoon>"
           "<BG:inp.bsn>111222333</BG:inp.bsn></ZKN:natuurlijkPersoon></ZKN:gerelateerde></ZKN:heeftAlsInitiator>"
           "<ZKN:extraElementen><ZKN:extraElement naam=\"hoortBij\">" +
           HoortBij + "</ZKN:extraElement></ZKN:extraElementen></ZKN:object></ZKN:zakLk01></soapenv:Body></soapenv:Envelope>";
}

TEST_P(ZsDmsRequestTest, MinimalMessageReKeysItsCase) {
    // Each case gives the hoortBij value, the result Verwerk must return, and the exact reason
    // expected when it fails.
    struct Case {
        const char* hoortBij;
        bool klaar;
        const char* reden;
    } cases[] = {
        {"ZK-2024-0040", true, ""},
        {"ZK-ONBEKEND", false,
         "Fout in VerwerkHorecaAanvraag: Geen zaak gevonden bij gerelateerde zaaksleutel (ZK-ONBEKEND). "
         "(uZsDmsRequest, line 750)"},
    };
    const int subjecten = Count("select count(*) from subject");
    // n gives each run its own key, ZK-MIN-1 and then ZK-MIN-2, so the second run cannot match the
    // key the first one wrote.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hoortBij);
        const std::string key = Format("ZK-MIN-%d", ++n);
        EXPECT_EQ(Verwerk(key, Minimaal(key, c.hoortBij)), c.klaar) << Redenen();
        // Case 40 must carry this run's key in both columns only when the run succeeds; after the
        // failing second run it does not have ZK-MIN-2.
        EXPECT_EQ(Count(Format("select count(*) from zaak where zaakid = 40 and externezaaksleutel = '%s' and "
                               "registratienummer = '%s'",
                               key, key)),
                  c.klaar ? 1 : 0);
        if (!c.klaar) {
            // Redenen() ends each reason with a newline, so this checks that exactly one reason
            // was parked, because the first case succeeded without one.
            EXPECT_EQ(Redenen(), std::string(c.reden) + "\n");
        }
        // Neither case adds a subject, because the minimal message only gives an existing case a
        // new key.
        EXPECT_EQ(Count("select count(*) from subject"), subjecten);
    }
}

// TestBackendName names each instance after its backend, so each test is reported once per
// database.
INSTANTIATE_TEST_SUITE_P(Backends, ZsDmsRequestTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
