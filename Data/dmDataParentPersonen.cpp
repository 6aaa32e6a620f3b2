// Persons and roles.
#include <algorithm>

#include "QVIntlist.h"
#include "Utf8.h"
#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"

using namespace dmdata;

void TmodDataParent::AddRolPersoon(int RolNr, int PersoonID, int ProduktTypeNR, int SubjectID, TDateTime StartDd) {
    // The column order differs from the parameter order: PersoonID fills persoonnr and RolNr fills
    // rolnr. StartDd is formatted for Oracle by DateTimeToSQLOrNull.
    Db().ExecuteSQLStatementFmt(
        "insert into rolpersoon (persoonnr, rolnr, produkttypenr, subjectnr, startdd) values (%d, %d, %d, %d, %s)",
        {PersoonID, RolNr, ProduktTypeNR, SubjectID, DateTimeToSQLOrNull(dtOracle, StartDd)});
}

int TmodDataParent::GetAanvrager(int ZaakID) {
    // Product type and subject are read in two queries, so a case that does not exist leaves both
    // at -1 and the role search below finds nothing.
    const int produktType = Db().GetIntegerFmt("select produkttypenr from zaak where zaakid = %d", {ZaakID}, -1);
    const int subject = Db().GetIntegerFmt("select subjectnr from zaak where zaakid = %d", {ZaakID}, -1);
    // Only role number 0 is searched, within the case's subject and product type.
    auto q = Db().OpenQueryFmt("select persoonnr from rolpersoon where subjectnr = %d and produkttypenr = %d and rolnr = 0",
                               {subject, produktType});
    return MinFirstColumn(*q, -1);  // lowest person id when a subject has several applicants
}

void TmodDataParent::GetBetrokkenen(int SubjectID, TDataList& AList) {
    // AList is not cleared, so the people are appended to whatever it already holds.
    TIntegerList personen;
    // distinct gives each person once, however many roles they have for this subject.
    Db().GetIntegerListFmt("select distinct persoonnr from rolpersoon where subjectnr = %d", {SubjectID}, personen);
    // No ORDER BY: listed by person id, alike on every backend.
    std::vector<int> ids(personen.begin(), personen.end());
    std::sort(ids.begin(), ids.end());
    // Names are built without birth details, and a person id without a Persoon row gets an empty
    // name.
    for (const int id : ids) AList.AddWithID(GetPersoonNaam(id, "", false), id);
}

std::string TmodDataParent::GetPersoonNaam(int PersoonID, const std::string& Default, bool InclusiefGeboorteInfo) {
    // Default is returned only when the person row is missing; otherwise a name is always built.
    auto q = Db().OpenQueryFmt("Select * from Persoon where persoonid = %d", {PersoonID});
    if (q->Eof()) return Default;
    const auto field = [&](const char* name) { return q->FieldByName(name).AsString(); };
    // The birth date is formatted before the branch, even when InclusiefGeboorteInfo is false and
    // it is not used.
    const std::string geboortedatum = FormatDateTime("d mmm yyyy", q->FieldByName("GEBOORTEDATUM").AsDateTime());
    std::string result;
    // A row with ISRECHTSPERSOON 1 is named by NAAM, falling back to ACHTERNAAM, and its birth
    // fields are shown as founding date and seat.
    if (q->FieldByName("ISRECHTSPERSOON").AsInteger() == 1) {
        result = field("NAAM");
        if (result.empty()) result = field("ACHTERNAAM");
        if (InclusiefGeboorteInfo)
            result += Format(", opgericht %s, gevestigd te %s", geboortedatum, field("GEBOORTEPLAATS"));
    } else {
        // Trim removes the blank left by an empty TUSSENVOEGSEL. For example, "van" and "Dijk"
        // with first name "Jan" give "van Dijk, Jan", and without a TUSSENVOEGSEL "Dijk, Jan".
        result = Trim(field("TUSSENVOEGSEL") + " " + field("ACHTERNAAM"));
        if (const std::string voornaam = field("VOORNAAM"); !voornaam.empty()) result += ", " + voornaam;
        if (InclusiefGeboorteInfo)
            result += Format(", geboren %s te %s", geboortedatum, field("GEBOORTEPLAATS"));
    }
    return result;
}

int TmodDataParent::GetPersoonByNaam(const std::string& Voornaam, const std::string& Achternaam,
                                     const std::string& Geboorteplaats, TDateTime Geboortedatum) {
    LogDebug("GetPersoonByNaam");
    // An empty text is NULL in the database and a missing date is written
    // NULL: "= NULL" is never true, so those compare with "is null".
    const std::string voornaam =
        Voornaam.empty() ? std::string("voornaam is null") : Format("voornaam = '%s'", SQLQuote(Voornaam));
    // A date of zero or less counts as missing.
    const std::string geboortedatum = Geboortedatum <= 0
                                          ? std::string("geboortedatum is null")
                                          : "geboortedatum = " + DateTimeToSQL(dtOracle, Geboortedatum);
    const std::string geboorteplaats = Geboorteplaats.empty()
                                           ? std::string("geboorteplaats is null")
                                           : Format("geboorteplaats = '%s'", SQLQuote(Geboorteplaats));
    // order by persoonid puts the lowest id first when several people match, and -1 is the default
    // when none do.
    const int result = Db().GetIntegerFmt(
        "select persoonid from persoon where %s and achternaam = '%s' and %s and %s order by persoonid",
        {voornaam, SQLQuote(Achternaam), geboortedatum, geboorteplaats}, -1);
    LogDebugFmt("GetPersoonByNaam returns %d", {result});
    return result;
}

namespace {
// The value of a one-column statement when it gives exactly one row.
std::string SingleRowText(TKormDatabase& Db, const std::string& SQL) {
    // Zero rows and several rows both give an empty text, so an ambiguous id never yields a
    // number.
    auto q = Db.OpenQuery(SQL);
    return q->RecordCount() == 1 ? q->Fields(0).AsString() : std::string();
}
}  // namespace

std::string TmodDataParent::GetBsnByPersoonID(int PersoonID) {
    return SingleRowText(Db(), Format("Select Sofinummer From Persoon Where PersoonID = %d", PersoonID));
}

std::string TmodDataParent::GetBsnBySubPersoonID(int SubPersoonID) {
    return SingleRowText(Db(), Format("Select BSNummer From SubPersoon Where SubPersoonID = %d", SubPersoonID));
}

void TmodDataParent::GetIdsFromBSN(const std::string& BSNummer, const std::string& Tabel, TIntegerList& AList) {
    // Tabel becomes the table name and, followed by "Id", the key column, so only these two names
    // are accepted.
    CheckNameInList(Tabel, {"Persoon", "SubPersoon"}, "GetIdsFromBSN: onbekende tabel: ");
    AList.Clear();
    // A leading zero may have been lost on the way: search both forms.
    std::vector<std::string> values;
    // The length is in characters. Eight characters searches "12345678" and "012345678"; nine with
    // a leading zero searches "12345678" and "012345678"; any other length is searched only as
    // given.
    const size_t length = utf8::Length(BSNummer);
    if (length == 8)
        values = {BSNummer, "0" + BSNummer};
    else if (length == 9 && BSNummer.starts_with('0'))
        values = {BSNummer.substr(1), BSNummer};
    else
        values = {BSNummer};
    // Each value is quoted and wrapped in single quotes to form the items of the IN list.
    for (std::string& v : values) v = "'" + SQLQuote(v) + "'";
    const std::string idColumn = Tabel + "Id";
    // The BSN sits in SofiNummer in Persoon and in BSNummer in SubPersoon.
    const char* sql = Tabel == "Persoon" ? "Select %s From %s Where SofiNummer in (%s)"
                                         : "Select %s From %s Where BSNummer   in (%s)";
    std::vector<int> ids;
    {
        // The query lives in its own block, so it is closed before AList is filled.
        auto q = Db().OpenQueryFmt(sql, {idColumn, Tabel, JoinStrings(values, ", ")});
        LogDebug("Recordcount: " + IntToStr(q->RecordCount()));
        for (; !q->Eof(); q->Next()) ids.push_back(q->Fields(0).AsInteger());
    }
    // No ORDER BY: ids ascending, alike on every backend.
    std::sort(ids.begin(), ids.end());
    // AList was cleared above, so it ends up with only these ids, in ascending order.
    for (const int id : ids) AList.Add(id);
}

int TmodDataParent::GetIdFromBSN(const std::string& BSNummer, const std::string& Tabel) {
    LogDebugFmt("GetIdFromBSN('%s', '%s')", {BSNummer, Tabel});
    TIntegerList ids;
    GetIdsFromBSN(BSNummer, Tabel, ids);
    // -1 means none, a positive id means exactly one, and minus the count means several: three
    // matches return -3.
    int result = -1;
    if (ids.Count() == 1)
        result = ids[0];
    else if (ids.Count() > 1)
        result = -ids.Count();
    LogDebug("Result: " + IntToStr(result));
    LogDebugFmt("GetIdFromBSN('%s', '%s') returns %d", {BSNummer, Tabel, result});
    return result;
}

int TmodDataParent::GetSubjectIDByBsn(const std::string& BSNummer, int& SubPersoonID) {
    // When no sub-person has this BSN, both the result and SubPersoonID stay -1. The BSN is
    // matched exactly, without GetIdsFromBSN's leading-zero variants.
    int result = -1;
    {
        auto q = Db().OpenQueryFmt("select SubPersoonID, subjectnr from subpersoon where bsnummer = '%s'",
                                   {SQLQuote(BSNummer)});
        // No ORDER BY: the sub-person with the lowest id and its subject.
        SubPersoonID = MinFirstColumnWithSecond(*q, -1, result);
    }
    LogDebugFmt("Result GetSubjectIDByBsn(BSNummer: %s; out SubPersoonID: %d): %d", {BSNummer, SubPersoonID, result});
    return result;
}

int TmodDataParent::GetSubpersoonIDByBsn(const std::string& BSNummer) {
    int result = -1;
    {
        auto q = Db().OpenQueryFmt("select subpersoonid from subpersoon where bsnummer = '%s'", {SQLQuote(BSNummer)});
        // The BSN is matched exactly, without leading-zero variants.
        result = MinFirstColumn(*q, -1);  // lowest id of a BSN stored twice
    }
    LogDebugFmt("Result GetSubpersoonIDByBsn(%s): %d", {BSNummer, result});
    return result;
}

TOpenQuery TmodDataParent::GetSubjectenBijPersoon(int PersoonID) {
    // The caller receives the open query. Only subjects that have a Proces row for their subject
    // number are returned, with DISTINCT collapsing repeats.
    return Db().OpenQueryFmt(
        "SELECT DISTINCT Subject.Naam as Subjectnaam, Subject.Straat, Subject.Subjectid FROM  Gebruiker, Rolpersoon, "
        "Proces, Subject WHERE Rolpersoon.Persoonnr = %d AND   Rolpersoon.Subjectnr = Proces.Subjectnr AND   "
        "Subject.Subjectid = Rolpersoon.Subjectnr",
        {PersoonID});
}

bool TmodDataParent::HeeftPersoonRol(int PersoonID, int SubjectID, int RolNR) {
    // The product type comes from Parent().CurrentProduktTypeID(), so the answer depends on the
    // parent's current product type and not only on the arguments.
    return Db().CountRecordFmt(
               "SELECT COUNT(ROLNR) FROM ROLPERSOON WHERE PERSOONNR = %d AND PRODUKTTYPENR = %d AND SUBJECTNR = %d "
               "AND ROLNR = %d",
               {PersoonID, Parent().CurrentProduktTypeID(), SubjectID, RolNR}) > 0;
}

// The duplicate's children and shv rows are deleted, its documents and roles are moved to the main
// person, and the Persoon row is deleted last, after nothing here points to it any more. No commit
// is done here.
void TmodDataParent::VeegDubbelPersoon(int HoofdPersoonID, int DubbelPersoonID) {
    Db().ExecuteSQLStatementFmt("delete from kind where persoonnr = %d", {DubbelPersoonID});
    Db().ExecuteSQLStatementFmt("delete from shv_persoon where persoonnr = %d", {DubbelPersoonID});
    Db().ExecuteSQLStatementFmt("update documentp set persoonnr = %d where persoonnr = %d",
                                {HoofdPersoonID, DubbelPersoonID});
    Db().ExecuteSQLStatementFmt("update rolpersoon set persoonnr = %d where persoonnr = %d",
                                {HoofdPersoonID, DubbelPersoonID});
    Db().ExecuteSQLStatementFmt("update ges_rolpersoon set persoonnr = %d where persoonnr = %d",
                                {HoofdPersoonID, DubbelPersoonID});
    Db().ExecuteSQLStatementFmt("delete from persoon where persoonid = %d", {DubbelPersoonID});
}

bool TmodDataParent::PersoonHeeftBibobIndicatie(int PersoonID) {
    LogDebugFmt("TmodDataParent.PersoonHeeftBibobIndicatie(const PersoonID: %d)", {PersoonID});
    const bool result =
        Db().CountRecordFmt("select count(bibobpersid) from bibobpers where persoonnr=%d and bibobindicatie > 0",
                            {PersoonID}) > 0;
    LogDebugFmt("TmodDataParent.PersoonHeeftBibobIndicatie(const PersoonID: %d): %s",
                {PersoonID, BoolToTrueFalse(result)});
    return result;
}

bool TmodDataParent::IsInterneBetrokkene(int GebruikerID, int SubjectID) {
    return Db().CountRecordFmt("select count(gebruikernr) from internebetrokkene where gebruikernr=%d and subjectnr=%d",
                               {GebruikerID, SubjectID}) > 0;
}

void TmodDataParent::UpdateInterneBetrokkene(bool WordtInterneBetrokkene, int GebruikerID, int SubjectID) {
    // Removing is unconditional. Adding first checks for an existing row, so repeated calls with
    // true leave a single row.
    if (!WordtInterneBetrokkene)
        Db().ExecuteSQLStatementFmt("delete from internebetrokkene where subjectnr = %d and gebruikernr = %d",
                                    {SubjectID, GebruikerID});
    else if (!IsInterneBetrokkene(GebruikerID, SubjectID))
        Db().ExecuteSQLStatementFmt("insert into internebetrokkene (subjectnr, gebruikernr) values (%d, %d)",
                                    {SubjectID, GebruikerID});
}
