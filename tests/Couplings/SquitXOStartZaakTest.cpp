// The start-processes dialog without its window: the boxes from the
// database, the OK rule, and what OK does to processes, cases and states.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SquitXOTest.h"
#include "dmData.h"
#include "qvdblib.h"
#include "uStartZaakLogic.h"

namespace {

// Fixture on SQLite that seeds subject 1000 and one edge per dialog box, and points its dialog
// logic object's SubjectID at that subject for every test.
class StartZaakTest : public SquitXOTest {
protected:
    void SetUp() override {
        SquitXOTest::SetUp();
        modData->SetGebruikernummer(3);
        FDb.Exec("insert into subject (subjectid, gebiednr, naam) values (1000, 1, 'Start')");
        // An edge for every box.
        int Id = 1000;
        // Edge ids rise from 1000 in the order of TStartZaakLogic::Boxes, so the edge of box i is
        // 1000 + i; every edge runs from step 5 to 6 under its box's product type and edge code.
        for (const auto& Box : TStartZaakLogic::Boxes)
            FDb.Exec(Format("insert into edge (edgeid, startstepnr, endstepnr, procestypenr, code) values (%d, 5, 6, "
                            "%d, '%s')",
                            Id++, Box.ProduktType, Box.EdgeCode));
        FDb.Db().CommitRetaining();
        FLogic.SubjectID = 1000;
    }
    // A process of the product type with a case and two states.
    int MaakProces(int ProduktType, int Id) {
        // The process, its case and its states all derive from Id: zaaknr and zaakid are both Id,
        // and the two states get Id*10 and Id*10+1 on edge 1. Edge 1 is below every box edge, so a
        // test can see these states replaced. For Id 2000 the states are 20000 and 20001.
        FDb.Exec(Format("insert into proces (procesid, subjectnr, produkttypenr, groepnr, zaaknr) values (%d, 1000, "
                        "%d, 0, %d)",
                        Id, ProduktType, Id));
        FDb.Exec(Format("insert into zaak (zaakid, subjectnr, procesnr, produkttypenr, registratienummer) values (%d, "
                        "1000, %d, %d, 'R-%d')",
                        Id, Id, ProduktType, Id));
        for (int s = 0; s < 2; ++s)
            FDb.Exec(Format("insert into state (stateid, procesnr, edgenr, entity) values (%d, %d, 1, 1000)",
                            Id * 10 + s, Id));
        FDb.Db().CommitRetaining();
        return Id;
    }
    // Product types of subject 1000's processes in ascending order, so tests compare which
    // processes exist without depending on their ids.
    std::vector<int> Typen() {
        std::vector<int> R;
        auto q = FDb.Db().OpenQuery("select produkttypenr from proces where subjectnr = 1000 order by produkttypenr");
        for (; !q->Eof(); q->Next()) R.push_back(q->Fields(0).AsInteger());
        return R;
    }
    int Int(const std::string& SQL) { return FDb.Db().GetInteger(SQL); }

    TStartZaakLogic FLogic;
};

}  // namespace

TEST_F(StartZaakTest, BoxesFromTheDatabaseAndTheOkRule) {
    const struct {
        std::vector<int> Typen;
        std::vector<const char*> Aangevinkt;
        bool OK;
    } Cases[] = {
        {{}, {}, false},
        {{1, 22, 30}, {"chkDH", "chkEvenementen", "chkExploitatieGrowshop"}, true},
        {{30}, {"chkExploitatieGrowshop"}, true},
        {{3, 4, 5, 9, 24, 27}, {"chkExploitatie", "chkAanwezigheid", "chkArtikel35", "chkTerras", "chkNachtOntheffing",
                                "chkSeksInrichting"}, true},
    };
    // Each case starts with no processes for the subject, then adds bare process rows with ids
    // from 2000, one per listed product type, with no case or state.
    for (const auto& C : Cases) {
        FDb.Exec("delete from proces where subjectnr = 1000");
        int Id = 2000;
        for (int T : C.Typen) FDb.Exec(Format("insert into proces (procesid, subjectnr, produkttypenr) values (%d, 1000, %d)", Id++, T));
        // The ticked boxes are derived only from the product types of the processes just inserted.
        FLogic.UpdateCheckBoxes();
        std::vector<const char*> Aangevinkt;
        for (int i = 0; i < TStartZaakLogic::BoxCount; ++i) {
            if (FLogic.Checked[i]) Aangevinkt.push_back(TStartZaakLogic::Boxes[i].Naam);
            // No case disables any box.
            EXPECT_TRUE(FLogic.Enabled[i]);
        }
        EXPECT_EQ(std::vector<std::string>(Aangevinkt.begin(), Aangevinkt.end()),
                  std::vector<std::string>(C.Aangevinkt.begin(), C.Aangevinkt.end()));
        // Among the cases shown, UpdateUI returns false only when there is no process, and true in
        // every other case.
        EXPECT_EQ(FLogic.UpdateUI(), C.OK);
    }
}

TEST_F(StartZaakTest, OkKeepsWhatIsTickedAndRemovesWhatIsNot) {
    // Three processes, each with a case and two states on edge 1; every product type has a box, so
    // UpdateCheckBoxes ticks all three.
    MaakProces(1, 2000);
    MaakProces(22, 2001);
    MaakProces(30, 2002);
    FLogic.UpdateCheckBoxes();
    FLogic.UpdateProcesZaken(EncodeDate(2026, 3, 1), "");
    EXPECT_EQ(Typen(), (std::vector<int>{1, 22, 30}));
    // Each kept process stands on its box's edge alone, its case kept.
    for (int Proces : {2000, 2001, 2002}) {
        // The two states on edge 1 are replaced by a single state.
        EXPECT_EQ(FDb.Count(Format("select count(*) from state where procesnr = %d", Proces)), 1);
        EXPECT_EQ(Int(Format("select zaaknr from proces where procesid = %d", Proces)), Proces);
    }
    // Box 0 has product type 1, so its edge is 1000 + 0; box 8 has product type 30, which gives
    // 1008.
    EXPECT_EQ(Int("select edgenr from state where procesnr = 2000"), 1000);  // dh1_5a-5b
    EXPECT_EQ(Int("select edgenr from state where procesnr = 2002"), 1008);  // gs1_1a-1b
    // A start on 1 March ends 56 days later.
    auto Datum = [&](const char* Kolom) {
        return FormatDateTime("yyyy-mm-dd",
                              FDb.Db().OpenQuery(std::string("select ") + Kolom + " from proces where procesid = 2000")
                                  ->Fields(0)
                                  .AsDateTime());
    };
    // The start date is the date passed. The end date is 56 days later: 30 days to the end of
    // March, plus 26 into April.
    EXPECT_EQ(Datum("starttermijn"), "2026-03-01");
    EXPECT_EQ(Datum("eindtermijn"), "2026-04-26");

    // When box 0 is unticked and OK runs again, the type-1 process is deleted and the other two
    // stay.
    FLogic.Checked[0] = false;  // "Alcoholwet"
    FLogic.UpdateProcesZaken(EncodeDate(2026, 3, 1), "");
    EXPECT_EQ(Typen(), (std::vector<int>{22, 30}));
}

TEST_F(StartZaakTest, ImportedCaseKeepsItsKey) {
    // The coupling setting is switched on, so case keys are handled.
    FDb.SetInstelling("squit_koppeling_aan", "ja");
    MaakProces(1, 2000);
    MaakProces(22, 2001);
    FDb.Exec("update zaak set sxozaaksleutel = 5001 where zaakid = 2000");
    FDb.Db().CommitRetaining();
    FLogic.UpdateCheckBoxes();
    FLogic.UpdateProcesZaken(EncodeDate(2026, 3, 1), "");
    // The case that already had a key keeps it. The case without one ends with -1.
    EXPECT_EQ(Int("select sxozaaksleutel from zaak where zaakid = 2000"), 5001);
    EXPECT_EQ(Int("select sxozaaksleutel from zaak where zaakid = 2001"), -1);
}

TEST_F(StartZaakTest, NewProcessGetsCaseAndState) {
    // Box 4 is ticked while no process of its type exists, so OK must create one.
    FLogic.Checked[4] = true;  // "Evenementen"
    FLogic.UpdateProcesZaken(EncodeDate(2026, 3, 1), "EV-2026-7");
    ASSERT_EQ(Typen(), (std::vector<int>{22}));
    const int Proces = Int("select procesid from proces where subjectnr = 1000");
    // The new case carries the registration number passed to UpdateProcesZaken, and the process's
    // zaaknr points at that case.
    EXPECT_EQ(Int(Format("select zaakid from zaak where procesnr = %d and registratienummer = 'EV-2026-7'", Proces)),
              Int(Format("select zaaknr from proces where procesid = %d", Proces)));
    EXPECT_EQ(FDb.Count(Format("select count(*) from state where procesnr = %d", Proces)), 1);
    // The new state stands on box 4's edge, 1000 + 4.
    EXPECT_EQ(Int(Format("select edgenr from state where procesnr = %d", Proces)), 1004);  // ev1_1a-1b
}

TEST_F(StartZaakTest, MissingEdgeIsReported) {
    // Deleting the edge with box 4's code leaves CheckProces with no edge to find.
    FDb.Exec("delete from edge where code = 'ev1_1a-1b'");
    MaakProces(22, 2001);
    // CheckProces still returns the existing type-22 process and shows exactly one error. Its two
    // states are left untouched.
    const int Proces = FLogic.CheckProces(true, EncodeDate(2026, 3, 1), 22, "", "ev1_1a-1b", -1, -1);
    EXPECT_EQ(Proces, 2001);
    ASSERT_EQ(Notifier().Texts.size(), 1u);
    EXPECT_EQ(Notifier().Types[0], mtError);
    EXPECT_EQ(Notifier().Texts[0], "Geen edge gevonden, er zit een (erge) fout in de systeemtabellen van KORM");
    EXPECT_EQ(FDb.Count("select count(*) from state where procesnr = 2001"), 2);  // left as it was
}
