// Subject lists of the desktop product: the SQL of each list, with the
// intermediate id sets in the session's temporary tables GTT_NR1..3.
#include "dmData.h"
#include "dmDataParentInternal.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"

using namespace dmdata;

namespace {

// Builds the SQL text behind the subject lists and leaves the id sets that text reads back in the
// session tables gtt_nr1, gtt_nr2 and gtt_nr3. FillAfdelingProcessen turns the department's
// workflow roles into process ids in gtt_nr1. The list builders call it, then gather subject ids
// into gtt_nr2 or gtt_nr3 and return a select of these columns from SUBJECT, limited to the ids in
// one of those tables. The returned string only yields the intended rows while those table rows
// still exist, so it must run in the same session after the builder. The user settings Evenementen
// and DrankEnHoreca choose which product types ActivateExterneBron keeps.
const char* const SubjectLijstVelden =
    "SUBJECTID, NAAM, STRAAT, TELEFOONNUMMER, CONTACTPERSOON, MELDING, EIGENAAR, PLAATS, DELETED, EIGENAAR, "
    "DDDEADLINESTEP, DDDEADLINEEND, GEBIEDNR, STADSDEELNR, MISCDD, ORG_NAAM, ORG_TELEFOON, ORG_CONTACTPERSOON, "
    "ORG_SUBJECTSOORT, SUBJECTSOORT, SUBJECTTYPENR, ISINAANVRAAG";

// Product types of the event work area.
constexpr int EvenementTypes[] = {cpTapOntheffing, cpEvenementen, cpOverigeVergunningen};

// True only with Evenementen on and DrankEnHoreca off; with both flags on, or both off, no event
// filter applies.
bool AlleenEvenementen() {
    const TUserSetting& s = modKormIniFile->UserSetting();
    return s.Evenementen && !s.DrankEnHoreca;
}

// The mirror of AlleenEvenementen, so at most one of the two is true at a time.
bool AlleenDrankEnHoreca() {
    const TUserSetting& s = modKormIniFile->UserSetting();
    return s.DrankEnHoreca && !s.Evenementen;
}

}  // namespace

// Leaves in gtt_nr1 the processes whose state lies on an edge that one of the department's roles
// may take, not counting start edges; gtt_nr2 is left empty. The steps reuse gtt_nr1 first for
// role numbers, then for start edges, then for the result.
void TmodData::FillAfdelingProcessen() {
    Db().ExecuteSQLStatementFmt("insert into gtt_nr1 (nr) select wfrolenr from wfroleinstantie where instantienr = %d",
                                {AfdelingNR()});
    Db().ExecuteSQLStatement(
        "insert into gtt_nr2 (nr) select edgenr from edgewfrole where wfrolenr in (select nr from gtt_nr1)");
    // The role numbers have been used up; the table is emptied so it can hold the start edges.
    Db().ExecuteSQLStatement("delete from gtt_nr1");
    Db().ExecuteSQLStatement(
        "insert into gtt_nr1 (nr) select edgeid from edge where (startstepnr is null or startstepnr = 0)");
    // An edge without a start step (null or 0) is not counted as work of the department.
    Db().ExecuteSQLStatement("delete from gtt_nr2 where nr in (select nr from gtt_nr1)");
    Db().ExecuteSQLStatement("delete from gtt_nr1");
    Db().ExecuteSQLStatement(
        "insert into gtt_nr1 (nr) select procesnr from state where edgenr in (select nr from gtt_nr2)");
    // Emptied so callers can fill gtt_nr2 with subject ids of their own.
    Db().ExecuteSQLStatement("delete from gtt_nr2");
}

// Only builds the SQL; nothing is run. Status is a statelist number, and a process counts when its
// state lies on an edge of that list. Example: Status 5 for user 12 adds "AND
// PROCES.GEBRUIKERNR=12 AND (PROCES.PROCESID IN (... statelistnr = 5)))".
std::string TmodData::ActivateBedrijfStatusList(int Status) {
    LogDebug("TmodData.ActivateBedrijfStatusList(" + IntToStr(Status) + ");");
    std::string result =
        FilterInStatusBak()
            ? Format("SELECT DISTINCT SUBJECT.* FROM SUBJECT,PROCES WHERE SUBJECT.SUBJECTID=PROCES.SUBJECTNR AND %s",
                     Parent().SQLStringProduktType())
            : std::string("SELECT DISTINCT SUBJECT.* FROM SUBJECT,PROCES WHERE SUBJECT.SUBJECTID=PROCES.SUBJECTNR");
    // The trailing blank lets the next "AND" join without a gap of its own.
    result += " AND SUBJECT.DELETED<>1 ";
    if (Gebruikernummer() == 0 || ShowAllBedrijven())
        result += Format(
            "AND (PROCES.PROCESID IN (select procesnr from state where edgenr in (select edgenr from edgestatelist "
            "where statelistnr = %d)))",
            Status);
    else
        result += Format(
            "AND PROCES.GEBRUIKERNR=%d AND (PROCES.PROCESID IN (select procesnr from state where edgenr in (select "
            "edgenr from edgestatelist where statelistnr = %d)))",
            Gebruikernummer(), Status);
    return result;
}

// Collects in gtt_nr2 the subjects of the external-source user's processes that fall in the
// department's processes, then returns the subject select. In event-only mode the subjects must
// also lie in one of the department's districts.
std::string TmodData::ActivateExterneBron() {
    LogDebug("TmodData.ActivateExterneBron");
    std::string typeFilter = " ";
    std::string stadsdeelFilter = " ";
    if (AlleenEvenementen()) {
        // The current user's department; -1 when the user row is not found.
        const int afdeling =
            Db().GetIntegerFmt("select instantienr from gebruiker where gebruikerid = %d", {Gebruikernummer()}, -1);
        Db().ExecuteSQLStatementFmt("insert into gtt_nr3 (nr) select stadsdeelnr from instantiesd where instantienr = %d",
                                    {afdeling});
        // The result reads " and ((stadsdeelnr in (select nr from gtt_nr3)) or (stadsdeelnr is
        // null) or (stadsdeelnr = 0)) ", so a subject without a district always passes.
        stadsdeelFilter = Format(" and (%s(stadsdeelnr is null) or (stadsdeelnr = 0)) ",
                                 "(stadsdeelnr in (select nr from gtt_nr3)) or ");
        typeFilter = Format(" and produkttypenr in (%d, %d, %d) ", EvenementTypes[0], EvenementTypes[1],
                            EvenementTypes[2]);
    }
    // Drink-and-catering-only mode keeps every product type except the three event types.
    if (AlleenDrankEnHoreca())
        typeFilter = Format(" and produkttypenr not in (%d, %d, %d) ", EvenementTypes[0], EvenementTypes[1],
                            EvenementTypes[2]);
    // Must run before the insert below, which reads the process ids from gtt_nr1.
    FillAfdelingProcessen();
    std::string gebruiker;
    const int externeBron = GetGebruikerExterneBron(gebruiker);
    // Both filters start and end with a blank, e.g. "where proces.gebruikernr = 7 and
    // produkttypenr in (...) and (procesid in ...)"; left as " " they give "= 7 and (...)".
    Db().ExecuteSQLStatementFmt("insert into gtt_nr2 (nr) select subjectnr from proces where %s%sand (%s)",
                                {Format("proces.gebruikernr = %d", externeBron), typeFilter,
                                 "procesid in (select nr from gtt_nr1)"});
    return Format("select %s from subject where deleted <> 1%sand %s", SubjectLijstVelden, stadsdeelFilter,
                  "subjectid in (select nr from gtt_nr2)");
}

namespace {
// The user condition of the lists: none for user 0 or with ShowAllBedrijven.
std::string GebruikerFilter(const TmodInstance& m) {
    // An empty string leaves the statement it is appended to unchanged.
    if (m.Gebruikernummer() == 0 || m.ShowAllBedrijven()) return "";
    return Format(" and proces.gebruikernr = %d", m.Gebruikernummer());
}
}  // namespace

// The subjects where the user is an internal party, joined with the subjects of the department's
// processes in the current product types, for that user unless all companies are shown.
std::string TmodData::ActivateLopendeZakenLijst() {
    LogDebug("modData.ActivateLopendeZakenLijst");
    // Filled before FillAfdelingProcessen, which only touches gtt_nr1 and gtt_nr2.
    Db().ExecuteSQLStatementFmt("insert into gtt_nr3 (nr) select subjectnr from internebetrokkene where gebruikernr = %d",
                                {Gebruikernummer()});
    FillAfdelingProcessen();
    Db().ExecuteSQLStatementFmt("insert into gtt_nr3 (nr) select distinct subjectnr from proces where %s%s%s",
                                {Parent().SQLStringProduktType(), GebruikerFilter(*this),
                                 " and procesid in (select nr from gtt_nr1)"});
    // A subject found by both inserts into gtt_nr3 ends up in gtt_nr2 only once.
    Db().ExecuteSQLStatement("insert into gtt_nr2 (nr) select distinct nr from gtt_nr3");
    return Format("select %s from subject where deleted <> 1 and subjectid in (select nr from gtt_nr2)",
                  SubjectLijstVelden);
}

// gtt_nr1 holds the subjects with a process of the current product types, and gtt_nr2 those with a
// permit still valid now. gtt_nr3 gets their intersection when HeeftVergunning is true, and
// otherwise the subjects of gtt_nr1 that are missing from gtt_nr2.
std::string TmodData::ActivateSubjectLijst(bool HeeftVergunning) {
    LogDebug("TmodData.ActivateSubjectLijst(" + BoolToTrueFalse(HeeftVergunning) + ");");
    TmodDataParent& parent = Parent();
    const std::string produktTypen = parent.SQLStringProduktType();
    // Taken once, so the permit and exemption checks compare against the same moment.
    const std::string nu = DateTimeToSQL(dtOracle, Now());
    Db().ExecuteSQLStatementFmt("insert into gtt_nr1 (nr) select distinct subjectnr from proces where %s%s",
                                {produktTypen, GebruikerFilter(*this)});
    Db().ExecuteSQLStatementFmt(
        "insert into gtt_nr2 (nr) select distinct subjectnr from vergunning where %s and (geldigheidsdatum is null "
        "or geldigheidsdatum > %s)",
        {produktTypen, nu});
    // With the tap exemption in play, a current "artikel 35" exemption counts as a permit too.
    if (parent.FastFilter() == cpTapOntheffing || parent.CurrentProduktType().Contains(cpTapOntheffing))
        Db().ExecuteSQLStatementFmt(
            "insert into gtt_nr2 (nr) select distinct subjectnr from ontheffing where typeontheffingnr = %d and "
            "(geldigheidsdatumeinde is null or geldigheidsdatumeinde > %s)",
            {GetOntheffingFromBeschrijving("artikel 35"), nu});
    if (HeeftVergunning)
        Db().ExecuteSQLStatement("insert into gtt_nr3 (nr) select nr from gtt_nr1 where nr in (select nr from gtt_nr2)");
    else  // one NULL in a NOT IN list would leave no row at all
        Db().ExecuteSQLStatement(
            "insert into gtt_nr3 (nr) select nr from gtt_nr1 where nr not in (select nr from gtt_nr2 where nr is not "
            "null)");
    return Format("select %s from subject where deleted <> 1 and (%s)", SubjectLijstVelden,
                  "subjectid in (select nr from gtt_nr3)");
}

// -1 leaves SoortConstatering or ConstateringVolgNummer out of the condition; GebiedNR is always
// used. Example: (-1, 3, 2) gives "VOLGNUMMER=3 AND GEBIEDNR = 2 ORDER BY CONSTNUM".
TOpenQuery TmodData::ActivateHandHavingDef(int SoortConstatering, int ConstateringVolgNummer, int GebiedNR) {
    if (SoortConstatering == -1) {
        if (ConstateringVolgNummer != -1)
            return Db().OpenQueryFmt("SELECT * FROM HANDHDEF WHERE VOLGNUMMER=%d AND GEBIEDNR = %d ORDER BY CONSTNUM",
                                     {ConstateringVolgNummer, GebiedNR});
        return Db().OpenQueryFmt("SELECT * FROM HANDHDEF WHERE GEBIEDNR = %d", {GebiedNR});
    }
    if (ConstateringVolgNummer != -1)
        return Db().OpenQueryFmt(
            "SELECT * FROM HANDHDEF WHERE CONSTNUM=%d AND VOLGNUMMER=%d AND GEBIEDNR = %d ORDER BY CONSTNUM, VOLGNUMMER",
            {SoortConstatering, ConstateringVolgNummer, GebiedNR});
    return Db().OpenQueryFmt("SELECT * FROM HANDHDEF WHERE CONSTNUM=%d AND GEBIEDNR = %d ORDER BY VOLGNUMMER",
                             {SoortConstatering, GebiedNR});
}

// A condition ending in "and", meant to go in front of the rest of a where clause; the empty
// string outside event-only mode adds nothing.
std::string TmodData::EvenementenExtraInfoSql() {
    if (!AlleenEvenementen()) return "";
    // Exactly as the extra-info list has always received it: "%%" doubled and
    // no blank before the second "or".
    return std::string("(lower(chapter) like 'evenementen - %%' or ") + "lower(chapter) = 'overige vergunningen'or " +
           "lower(chapter) = 'artikel 35') and";
}
