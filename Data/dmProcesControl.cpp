// Process restart, reset and inspection date.
#include "dmProcesControl.h"

#include <algorithm>

#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "dmHistory.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"

using namespace dmdata;

std::unique_ptr<TmodProcesControl> modProcesControl;

TmodProcesControl::TmodProcesControl() = default;
TmodProcesControl::~TmodProcesControl() = default;

TKormDatabase& TmodProcesControl::Db() {
    // Asserts rather than dereferencing a missing global database.
    KormAssert(MainDatabase != nullptr, "MainDatabase bestaat niet.");
    return *MainDatabase;
}

namespace {
TmodDataParent& DataParent() {
    KormAssert(modDataParent != nullptr, "modDataParent bestaat niet.");
    return *modDataParent;
}
}  // namespace

void TmodProcesControl::ResetProces(int SubjectNR, int ProcesNR, bool IgnoreLocking, bool ClearData, bool IsRestart,
                                    bool ProcesDone, bool DoCommit) {
    LogDebugFmt(
        "TmodProcesControl.ResetProces(const SubjectNR: %d; ProcesNR: %d; IgnoreLocking: %s; ClearData: %s; "
        "IsRestart: %s; ProcesDone: %s; DoCommit: %s)",
        {SubjectNR, ProcesNR, BoolToTrueFalse(IgnoreLocking), BoolToTrueFalse(ClearData), BoolToTrueFalse(IsRestart),
         BoolToTrueFalse(ProcesDone), BoolToTrueFalse(DoCommit)});
    // An unknown ProcesNR leaves the product type, group and copy flag at 0, 0 and false, so it
    // takes the state-rebuilding branch.
    TmodDataParent& parent = DataParent();
    int produktTypeNr = 0, groepNr = 0;
    bool isCopy = false;
    {
        auto q = Db().OpenQueryFmt("SELECT PRODUKTTYPENR, GROEPNR, ISCOPY FROM PROCES WHERE PROCESID=%d", {ProcesNR});
        if (!q->Eof()) {
            produktTypeNr = q->Fields(0).AsInteger();
            groepNr = q->Fields(1).AsInteger();
            // Only ISCOPY = 1 counts as a copy.
            isCopy = q->Fields(2).AsInteger() == 1;
        }
    }

    // The steps below never commit on their own: one commit at the end, so
    // a failure halfway is undone whole by the caller's rollback.
    if ((isCopy || groepNr > 0) && ClearData) {
        // A copied or grouped process that must be cleared is removed whole, without commit, and
        // gets no new states.
        parent.DeleteProces(ProcesNR, isCopy, false);
    } else {
        TDateTime deadlineStep = 0;
        {
            auto q = Db().OpenQueryFmt("select dddeadlinestep from subject where subjectid = %d", {SubjectNR});
            // The subject's step deadline is the fallback when the company has no re-inspection
            // date.
            if (!q->Eof()) deadlineStep = q->Fields(0).AsDateTime();
        }
        int formerEdge = -1;
        {
            auto q = Db().OpenQueryFmt("select edgenr from state where procesnr = %d", {ProcesNR});
            formerEdge = MinFirstColumn(*q, -1);  // no ORDER BY: the lowest edge id
        }
        // The new edges are known before anything is written: a workflow
        // without a start edge would leave the process running on no edge.
        std::vector<int> edges;
        // A restart goes back to the start edge of the workflow that the lowest current edge
        // belongs to. Without a positive former edge, every entry edge of the product type is
        // used.
        if (IsRestart && formerEdge > 0) {
            const int startEdge = parent.GetStartEdgeID(formerEdge);
            if (startEdge == -1)
                throw Exception(Format("internal database error; no start edge for edge %d", formerEdge));
            edges.push_back(startEdge);
        } else {
            auto q = Db().OpenQuery("select * from edge where startstepnr is null");
            for (; !q->Eof(); q->Next())
                if (FieldAsInteger(*q, "PROCESTYPENR", 0) == produktTypeNr)
                    edges.push_back(q->FieldByName("EDGEID").AsInteger());
            // No ORDER BY: by edge id, so the states come in one order on every backend.
            std::sort(edges.begin(), edges.end());
        }
        // The old states are removed only now, after every new edge is known.
        Db().ExecuteSQLStatementFmt("delete from state where procesnr=%d", {ProcesNR});

        // When the process is neither done nor restarted, its running case is deleted too, without
        // commit.
        if (!ProcesDone && !IsRestart) parent.DeleteZaak(parent.GetLopendZaakID(ProcesNR), false);

        TDateTime deadline = 0;
        const int bedrijfID = parent.GetBedrijfIDFromSubjectID(SubjectNR);
        if (bedrijfID < 0) {
            // A subject with no company gets a deadline 3652 days ahead.
            deadline = Now() + 3652;
        } else {
            TDateTime herControle = 0;
            {
                auto q = Db().OpenQueryFmt("select hercontroledd from bedrijf where bedrijfid = %d", {bedrijfID});
                if (!q->Eof()) herControle = q->Fields(0).AsDateTime();
            }
            // A re-inspection date of 1 or more wins; 0 means none, and the step deadline is used
            // instead, which may itself be 0.
            deadline = herControle >= 1 ? herControle : deadlineStep;
        }

        // One state per edge, each with its own GEN_STATEID value, not yet executed and all with
        // the same deadline; an empty edge list leaves the process without a state.
        for (const int edge : edges)
            Db().ExecuteSQLStatementFmt(
                "insert into state(stateid, edgenr, executed, executed_ts, deadline, set_ts, entity, procesnr) values "
                "(%s, %d, null, null, %s, %s, %d, %d)",
                {GeneratorSQL("GEN_STATEID", 1, dtOracle), edge, DateTimeToSQLOrNull(dtOracle, deadline),
                 DateTimeToSQL(dtOracle, Now()), SubjectNR, ProcesNR});

        if (ClearData) {
            const std::string id = IntToStr(ProcesNR);
            // AANVRAAGDATUM is copied into AANVRAAGDATUMOUD in the same statement that clears it,
            // so the previous request date survives.
            Db().ExecuteSQLStatement(
                "UPDATE PROCES SET AANVRAAGDATUMOUD=AANVRAAGDATUM, REDENAANVRAAG = null, AANVRAAGDATUM = null, "
                "VERLENINGDATUM = null, NUMBEROFLETTERS = 0, STARTTERMIJN = null, EINDTERMIJN = null, OPSCHORTING = "
                "null WHERE PROCESID=" + id);
            Db().ExecuteSQLStatement("DELETE FROM SIGNAL WHERE PROCESNR=" + id);
            Db().ExecuteSQLStatement("DELETE FROM TERMIJN WHERE PROCESNR=" + id);
            // History is restored only when no state of the subject, in any process, lies on an
            // edge with a start step. RestoreHistory gets false so that the commit at the end
            // stays the only one.
            if (Db().CountRecordFmt("select count(edgeid) from edge where startstepnr is not null and edgeid in "
                                    "(select edgenr from state where entity = %d)",
                                    {SubjectNR}) == 0) {
                KormAssert(modHistory != nullptr, "modHistory bestaat niet.");
                modHistory->RestoreHistory(SubjectNR, false);
            }
        }
    }
    // Runs on both branches and clears the subject's message.
    parent.UpdateSubjectMelding(SubjectNR, "");
    if (DoCommit) Db().CommitRetaining();
}

void TmodProcesControl::RestartProces(int SubjectID, int ProcesID, TDateTime StartDate, const std::string& Code,
                                      bool DoCommit) {
    LogDebugFmt("TmodProcesControl.RestartProces(SubjectID: %d; ProcesID: %d; StartDate: %s; Code: %s; DoCommit: %s)",
                {SubjectID, ProcesID, FormatDateTime("d-m-yyyy", StartDate), Code, BoolToTrueFalse(DoCommit)});
    if (Code.empty()) {
        // Without a code this is a restart through ResetProces that ignores locking and keeps the
        // data.
        ResetProces(SubjectID, ProcesID, true, false, true, false, DoCommit);
        return;
    }
    int edge = -1;
    {
        auto q = Db().OpenQueryFmt("select edgeid from edge where code = '%s'", {SQLQuote(Code)});
        // Zero edges or several edges with this code raise before anything is deleted.
        if (q->RecordCount() != 1) throw Exception(Format("internal database error; code %s not unique", Code));
        edge = q->Fields(0).AsInteger();
    }
    Db().ExecuteSQLStatementFmt("delete from state where procesnr = %d", {ProcesID});
    // The single new state starts at StartDate and is marked 'ok' for both its condition and its
    // last result.
    Db().ExecuteSQLStatementFmt(
        "insert into state (stateid, edgenr, deadline, set_ts, entity, procesnr, edgecondition, lastresult) values "
        "(%s, %d, %s, %s, %d, %d, 'ok', 'ok')",
        {GeneratorSQL("GEN_STATEID", 1, dtOracle), edge, DateTimeToSQL(dtOracle, StartDate),
         DateTimeToSQL(dtOracle, Now()), SubjectID, ProcesID});
    TmodDataParent& parent = DataParent();
    // The logged action names the current user.
    parent.SaveActionIntoHistory(ProcesID, Now(), "Proces is herstart (" + parent.GetCurrentGebruikerNaam() + ")", "");
}

namespace {
// The setting with the weeks until the next inspection, by business form
// (+ 10 with a current permit); empty: the 52 weeks stand.
const char* ControleInstelling(int key) {
    // Form 2 with a current permit gives 12, 'thv_slijterij'; form 4 gives 'thg_alcoholvrij' with
    // or without a permit (4 or 14); form 5 gives '' and keeps the 52 weeks.
    switch (key) {
        case 1: return "thg_commercieel";
        case 2: return "thg_slijterij";
        case 3: return "thg_paracommercieel";
        case 4:
        case 14: return "thg_alcoholvrij";
        case 11: return "thv_commercieel";
        case 12: return "thv_slijterij";
        case 13: return "thv_paracommercieel";
        default: return "";
    }
}
}  // namespace

void TmodProcesControl::ZetNieuweControleDatum(int SubjectID, int GebiedID, int ProduktTypeNr) {
    const int bedrijfID = DataParent().GetBedrijfIDFromSubjectID(SubjectID);
    // No company behind the subject: nothing is written.
    if (bedrijfID < 0) return;
    const std::string now = DateTimeToSQL(dtOracle, Now());
    // Counts the permits of this product type that are current now: extension date before now or
    // empty, and validity after now or empty.
    const int vergunningen = Db().CountRecordFmt(
        "select count(vergunningid) from vergunning where subjectnr = %d and produkttypenr = %d and "
        "(VERLENINGDATUM<%s or VERLENINGDATUM is null) and (GELDIGHEIDSDATUM>%s or GELDIGHEIDSDATUM is null)",
        {SubjectID, ProduktTypeNr, now, now});
    int vorm = 0;
    bool geenHercontrole = false;
    {
        auto q = Db().OpenQueryFmt("SELECT ONDERNEMINGSVORMNR, HERCONTROLE FROM BEDRIJF WHERE BEDRIJFID=%d", {bedrijfID});
        if (!q->Eof()) {
            vorm = q->Fields(0).AsInteger();
            // HERCONTROLE = 1 marks a company without re-inspection.
            geenHercontrole = q->Fields(1).AsInteger() == 1;
        }
    }
    // 3650 days ahead unless a positive number of weeks is found.
    TDateTime datum = Now() + 3650;
    if (!geenHercontrole) {
        std::string weken = "52";
        const std::string instelling = ControleInstelling(vorm + (vergunningen > 0 ? 10 : 0));
        if (!instelling.empty()) weken = modKormIniFile->InstellingByName(instelling, GebiedID);
        const int aantal = StrToIntOrMinusOne(weken);
        // '26' weeks gives Now + 182 days; a setting of 0 or below keeps the 3650-day date.
        if (aantal > 0) datum = Now() + 7.0 * aantal;
    }
    // Written without commit; the caller's transaction carries the update.
    Db().ExecuteSQLStatementFmt("update bedrijf set hercontroledd = %s where bedrijfid = %d",
                                {DateTimeToSQL(dtOracle, datum), bedrijfID});
}
