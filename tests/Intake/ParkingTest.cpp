// Parking of a request on the global database object.
#include <gtest/gtest.h>

#include "IntakeTest.h"
#include "uParkeerExternRequest.h"

namespace {

using namespace intaketest;

// Each test runs once per backend in the instantiation below and works on the global MainDatabase.
// SetUp skips the test when that backend's environment cannot be set up, and otherwise connects
// MainDatabase with the settings that modKormIniFile gives it.
class Parking : public testing::TestWithParam<TBackend> {
protected:
    void SetUp() override {
        if (!Env.SetUp()) GTEST_SKIP() << "backend not available";
        // The database properties have to be in place before Connect, since Connect uses them.
        modKormIniFile->SetDatabaseProperties(MainDatabase, nullptr);
        MainDatabase->Connect();
    }
    void TearDown() override {
        // Only disconnects when still connected, because DatabaseDownIsReportedToTheCaller
        // disconnects MainDatabase itself.
        if (MainDatabase->Connected()) MainDatabase->DisConnect();
    }
    // GetParam picks the backend; Env is built with the fixture, so it exists before SetUp runs.
    TIntakeEnv Env{GetParam()};
};

TEST_P(Parking, ThreeReasonsInOrderCommittedByTheCaller) {
    TParkeerRedenen redenen;
    redenen.push_back(std::make_unique<TParkeerReden>("eerste", cPrkInhoudelijk));
    // A 1500-character reason is expected back as exactly 1000 characters, so the stored melding
    // is cut to 1000.
    redenen.push_back(std::make_unique<TParkeerReden>(std::string(1500, 'x'), cPrkException));
    redenen.push_back(std::make_unique<TParkeerReden>("derde", cPrkInhoudelijk));
    const TDateTime datum = EncodeDateTime(2024, 3, 15, 10, 30, 0, 0);
    // The empty document number and the quote in the key check how values are bound.
    ASSERT_TRUE(ParkeerExternRequest("O'Brien-1", "", 42, redenen, datum));

    auto other = Env.Connect();
    // A second connection sees no rows until the caller's CommitRetaining, so ParkeerExternRequest
    // leaves the commit to the caller.
    EXPECT_EQ(other->CountRecord("select count(*) from fofoutbericht"), 0) << "nothing is committed by the parking";
    MainDatabase->CommitRetaining();

    auto q = other->OpenQuery("select * from fofoutbericht");
    ASSERT_EQ(q->RecordCount(), 1);
    const int id = q->FieldByName("fofoutberichtid").AsInteger();
    EXPECT_EQ(q->FieldByName("externezaaksleutel").AsString(), "O'Brien-1");
    EXPECT_TRUE(q->FieldByName("soapexterndocnr").IsNull());  // '' is NULL, as on Oracle
    EXPECT_EQ(q->FieldByName("foberichtnr").AsInteger(), 42);
    EXPECT_NEAR(q->FieldByName("datum").AsDateTime(), datum, 1e-6);
    q.Close();

    auto r = other->OpenQueryFmt("select * from fofoutreden where fofoutberichtnr = %d order by fofoutredenid", {id});
    ASSERT_EQ(r->RecordCount(), 3);
    // With prev at -1 the first row is not compared; each later reason id must be one more than
    // the last, in the order of the list.
    int prev = -1;
    const std::vector<std::pair<std::string, int>> expected{
        {"eerste", 1}, {std::string(1000, 'x'), 0}, {"derde", 1}};
    for (const auto& [melding, cat] : expected) {
        const int rid = r->FieldByName("fofoutredenid").AsInteger();
        if (prev >= 0) {
            EXPECT_EQ(rid, prev + 1);
        }
        prev = rid;
        EXPECT_EQ(r->FieldByName("melding").AsString(), melding);
        EXPECT_EQ(r->FieldByName("fofoutredencatnr").AsInteger(), cat);
        r->Next();
    }
}

TEST_P(Parking, DatabaseDownIsReportedToTheCaller) {
    MainDatabase->DisConnect();
    // With MainDatabase disconnected the parking must return false, and the second connection must
    // see no rows.
    EXPECT_FALSE(ParkeerExternRequest("K-1", "DOC-1", 1, cPrkException, "kapot", Now()));
    auto other = Env.Connect();
    EXPECT_EQ(other->CountRecord("select count(*) from fofoutbericht"), 0);
}

// A parking that fails after its first insert takes back what it wrote, and
// only that: the caller's earlier work in the transaction stays.
TEST_P(Parking, FailureHalfWayTakesBackWhatTheParkingWrote) {
    auto other = Env.Connect();
    // Dropping fofoutreden through the other connection makes the parking fail after it has
    // inserted its fofoutbericht row.
    other->ExecuteNativeSQL("drop table fofoutreden");
    MainDatabase->ExecuteSQLStatement("insert into gebied (gebiedid, beschrijving) values (77, 'Vooraf')");
    EXPECT_FALSE(ParkeerExternRequest("K-1", "", 1, cPrkException, "kapot", Now()));
    MainDatabase->CommitRetaining();
    EXPECT_EQ(other->CountRecord("select count(*) from fofoutbericht"), 0);
    // No fofoutbericht row but the gebied row present shows that only the parking's own inserts
    // were taken back.
    EXPECT_EQ(other->CountRecord("select count(*) from gebied where beschrijving = 'Vooraf'"), 1);
}

// BackendName gives each instantiation its name in the test output.
INSTANTIATE_TEST_SUITE_P(Backends, Parking, testing::Values(TBackend::Sqlite, TBackend::PostgreSQL), BackendName);

}  // namespace
