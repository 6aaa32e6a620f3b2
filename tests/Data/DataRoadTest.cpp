// The data layer as a request uses it on the shared seed, on SQLite and on
// PostgreSQL: find the company and its applicant from what a message says,
// read back its process and case, and bring its notice up to date.
#include <gtest/gtest.h>

#include "SessionTestDb.h"

namespace {

using DataRoadTest = SessionDbTest;

TEST_P(DataRoadTest, RequestFindsTheCompanyItsApplicantProcessAndCase) {
    TmodDataParent& m = *modDataParent;

    // The company by its address (letter written with a hyphen) and by postcode.
    int subject = -1;
    const int bedrijf = m.GetBedrijfOrSubpersoonByAdres("Van 't Hoffstraat", "12", "-A", "BEDRIJF", subject, true);
    EXPECT_EQ(bedrijf, 10);
    EXPECT_EQ(subject, 10);
    int subjectByPostcode = -1;
    EXPECT_EQ(m.GetBedrijfOrSubpersoonByPostcode("1234AB", 12, "a", "bedrijf", subjectByPostcode), bedrijf);
    EXPECT_EQ(subjectByPostcode, subject);

    // The applicant by a BSN that lost its leading zero on the way.
    const int aanvrager = m.GetIdFromBSN("12345672", "Persoon");
    EXPECT_EQ(aanvrager, 20);

    // Its base process of the horeca permit, the running case and its keys.
    const int proces = m.GetProcesID(subject, 1, 0, true);
    EXPECT_EQ(proces, 30);
    const int zaak = m.GetLopendZaakID(proces);
    EXPECT_EQ(zaak, 40);
    EXPECT_EQ(m.GetExternZaakIDByZaakID(zaak), "ZK-2024-0040");
    EXPECT_EQ(m.GetAanvrager(zaak), aanvrager);

    // Finished: the earliest step and end deadlines of the running processes
    // (30 and its copy 31) and the notice of the step deadline's edge.
    m.UpdateSubjectMelding(subject, "");
    auto q = FDb.Db().OpenQueryFmt("select dddeadlinestep, dddeadlineend, melding from subject where subjectid = %d",
                                   {subject});
    EXPECT_EQ(q->Fields(0).AsDateTime(), EncodeDate(2024, 2, 15));
    EXPECT_EQ(q->Fields(1).AsDateTime(), EncodeDate(2024, 5, 1));
    EXPECT_EQ(q->Fields(2).AsString(), "Intake horeca");
}

INSTANTIATE_TEST_SUITE_P(Backends, DataRoadTest, ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL),
                         TestBackendName);

}  // namespace
