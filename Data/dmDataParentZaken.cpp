// Process and case lookups.
#include <algorithm>
#include <tuple>

#include "QVIntlist.h"
#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"

using namespace dmdata;

namespace {

// The processes of a subject of one product type, in process order.
std::vector<int> ProcessIDsOfType(TKormDatabase& db, int SubjectNR, int ProduktTypeNr) {
    std::vector<int> ids;
    // Ordered by PROCESID, so index 0 is always the lowest process id of that type;
    // GetProcessesWithDescriptions and GetProcesListForSubject rely on this when they skip or set
    // apart the first entry.
    auto q = db.OpenQueryFmt("SELECT PROCESID FROM PROCES WHERE SUBJECTNR = %d AND PRODUKTTYPENR = %d order by procesid",
                             {SubjectNR, ProduktTypeNr});
    for (; !q->Eof(); q->Next()) ids.push_back(q->Fields(0).AsInteger());
    return ids;
}

// One running case as handed to both GetLopendeZaken overloads: the case id, and the display line
// built from its registration number and product type name.
struct TLopendeZaak {
    int ZaakID;
    std::string Regel;  // "registration number (product type)"
};

// The running cases of both GetLopendeZaken forms, by case id (the statement
// has no ORDER BY).
std::vector<TLopendeZaak> LopendeZaken(TKormDatabase& db, TmodDataParent& module, int SubjectID) {
    LogDebugFmt("TmodDataParent.GetLopendeZaken(SubjectID: %d)", {SubjectID});
    std::vector<std::tuple<int, int, std::string>> rows;
    {
        // Selects the subject's processes that have at least one state whose edge is not a start
        // edge (STARTSTEPNR null or 0), joined to their case through ZAAKNR = ZAAKID; each row
        // carries the case id, the case's product type and its registration number.
        auto q = db.OpenQueryFmt(
            "select zaaknr, zaak.PRODUKTTYPENR, registratienummer from proces, zaak where proces.subjectnr = %d "
            "and procesid in "
            "( select procesnr from state where not edgenr in ( select edgeid from edge where (startstepnr is "
            "null or startstepnr = 0) ) ) "
            "and zaaknr = zaakid",
            {SubjectID});
        LogDebugFmt("Recordcount: %d", {q->RecordCount()});
        // Rows are copied out first so the query is closed before GetProduktType is called per row
        // below.
        for (; !q->Eof(); q->Next())
            rows.emplace_back(q->Fields(0).AsInteger(), q->Fields(1).AsInteger(), q->Fields(2).AsString());
    }
    // Sorting on case id gives the same order on every backend; stable_sort keeps fetch order
    // among rows with an equal case id.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::vector<TLopendeZaak> result;
    for (const auto& [zaak, produktType, registratienummer] : rows) {
        // For example, registration number "A17" with a product type whose name is "X" gives the
        // line "A17 (X)".
        result.push_back({zaak, Format("%s (%s)", registratienummer, module.GetProduktType(produktType))});
        LogDebugFmt(" - %d; %s", {zaak, result.back().Regel});
    }
    return result;
}

}  // namespace

// ------------------------------------------------------------------ processes

int TmodDataParent::GetProcesID(int SubjectID, int ProduktTypeNR, int GroepNR, bool FailIfNoExist) {
    std::vector<int> ids;
    {
        // Processes in the requested group, lowest id first, so ids.front() is the lowest matching
        // process.
        auto q = Db().OpenQueryFmt(
            "SELECT PROCESID FROM PROCES WHERE SUBJECTNR = %d AND PRODUKTTYPENR = %d AND GROEPNR = %d ORDER BY PROCESID",
            {SubjectID, ProduktTypeNR, GroepNR});
        for (; !q->Eof(); q->Next()) ids.push_back(q->Fields(0).AsInteger());
    }
    int result = -1;
    // A group match always wins. With no match and FailIfNoExist set, the result stays -1. With no
    // match and FailIfNoExist clear, it falls back to the lowest process of the product type in
    // any group, then to the lowest process of the subject; e.g. group 3 empty and type processes
    // 40 and 12 give 12.
    if (!ids.empty() || FailIfNoExist) {
        if (!ids.empty()) result = ids.front();
    } else {
        // Fallbacks without ORDER BY: the lowest process id, alike on every backend.
        {
            auto q = Db().OpenQueryFmt("SELECT PROCESID FROM PROCES WHERE SUBJECTNR = %d AND PRODUKTTYPENR = %d",
                                       {SubjectID, ProduktTypeNR});
            // MinFirstColumn yields -1 when the query has no rows, which is what triggers the
            // subject-wide fallback below.
            result = MinFirstColumn(*q, -1);
        }
        if (result == -1) {
            auto q = Db().OpenQueryFmt("SELECT PROCESID FROM PROCES WHERE SUBJECTNR = %d", {SubjectID});
            result = MinFirstColumn(*q, -1);
        }
    }
    // Only the group query fills ids, so this check never runs for the fallback results; two or
    // more processes in one group are checked against the workflow's start edge.
    if (ids.size() > 1) {
        // Several processes in one group only for workflows that allow copies.
        int edge = -1;
        {
            // The state of the second process (the first copy) decides; with several states the
            // lowest edge number is used, and -1 when it has none.
            auto q = Db().OpenQueryFmt("select edgenr from state where procesnr = %d", {ids[1]});
            edge = MinFirstColumn(*q, -1);
        }
        const int startEdge = GetStartEdgeID(edge);
        // When no start edge is found (-1) the duplicates are accepted. When it is found and its
        // copyproc is not 1 (a missing row counts as 0), the error is logged and thrown, so the
        // caller gets no id.
        if (startEdge != -1 &&
            Db().GetIntegerFmt("select copyproc from edge where edgeid = %d", {startEdge}, 0) != 1) {
            const std::string subjectNaam =
                Db().GetTextFmt("SELECT NAAM FROM SUBJECT WHERE SUBJECTID = %d", {SubjectID});
            const std::string msg = Format("Meerdere processen gevonden voor %s bij subject %s, terwijl copyproc <> 1.",
                                           GetProduktType(ProduktTypeNR), subjectNaam);
            GlobalLog->AddLog(ltError, msg);
            throw Exception(msg);
        }
    }
    return result;
}

// The base process is the group 0 process of the same subject and product type. It throws when
// ProcesID does not exist, and GetProcesID may also throw on disallowed duplicates.
int TmodDataParent::GetBaseProcesID(int ProcesID) {
    int produktType = 0;
    int subject = 0;
    {
        auto q = Db().OpenQueryFmt("SELECT PRODUKTTYPENR, SUBJECTNR FROM PROCES WHERE PROCESID=%d", {ProcesID});
        if (q->Eof()) throw Exception(Format("Proces %d niet gevonden.", ProcesID));
        produktType = q->Fields(0).AsInteger();
        subject = q->Fields(1).AsInteger();
    }
    // FailIfNoExist is true, so a missing group 0 process gives -1 instead of some other process
    // of the subject.
    return GetProcesID(subject, produktType, 0, true);
}

int TmodDataParent::GetAnyProcesID(int SubjectID) {
    std::vector<int> ids;
    {
        // Ordered only by product type, so within one type the row order depends on the backend.
        auto q = Db().OpenQueryFmt("SELECT PROCESID FROM PROCES WHERE SUBJECTNR = %d ORDER BY PRODUKTTYPENR",
                                   {SubjectID});
        for (; !q->Eof(); q->Next()) ids.push_back(q->Fields(0).AsInteger());
    }
    // No process gives -1; a single process is returned as is, without looking up its type.
    if (ids.size() < 2) return ids.empty() ? -1 : ids.front();
    // Processes of the lowest product type come first in backend order: the
    // lowest process id among them.
    const int firstType = GetProduktTypeNrFromProcesID(ids.front());
    int result = ids.front();
    for (size_t i = 1; i < ids.size() && GetProduktTypeNrFromProcesID(ids[i]) == firstType; ++i)
        result = std::min(result, ids[i]);
    return result;
}

// Appends to List without clearing it, unlike the subject-wide overload, so entries already in
// List are kept.
void TmodDataParent::GetProcesses(int SubjectNR, int ProduktTypeNr, TIntegerList& List) {
    LogDebugFmt("TmodDataParent.GetProcesses(SubjectNR: %d; ProduktTypeNr: %d; List: TIntegerlist)",
                {SubjectNR, ProduktTypeNr});
    for (int id : ProcessIDsOfType(Db(), SubjectNR, ProduktTypeNr)) {
        List.Add(id);
        LogDebugFmt("  - %d", {id});
    }
}

void TmodDataParent::GetProcesses(int SubjectNR, TIntegerList& List) {
    // Cleared first, so List holds only this subject's processes.
    List.Clear();
    std::vector<int> ids;
    {
        auto q = Db().OpenQueryFmt("SELECT PROCESID FROM PROCES WHERE SUBJECTNR=%d", {SubjectNR});
        for (; !q->Eof(); q->Next()) ids.push_back(q->Fields(0).AsInteger());
    }
    // Ascending on every backend: subject locks take the processes in this order.
    std::sort(ids.begin(), ids.end());
    for (int id : ids) List.Add(id);
}

void TmodDataParent::GetProcessesWithDescriptions(int SubjectNR, int ProduktTypeNr, TDataList& List,
                                                  bool RunningOnly) {
    LogDebugFmt("TmodDataParent.GetProcessesWithDescriptions(SubjectNR: %d; ProduktTypeNr: %d; List: TStrings)",
                {SubjectNR, ProduktTypeNr});
    // List is cleared first, so it holds only this call's processes.
    List.Clear();
    const std::vector<int> ids = ProcessIDsOfType(Db(), SubjectNR, ProduktTypeNr);
    // With RunningOnly the lowest process id of the type is skipped and only the later ones are
    // listed; ids [5, 8, 11] give 8 and 11, and a type with a single process gives an empty list.
    for (size_t i = RunningOnly ? 1 : 0; i < ids.size(); ++i) {
        // The description falls back to the registration number, so an entry has empty text only
        // when the process's case yields no text at all.
        const std::string text = GetProcesBeschrijving(ids[i], true);
        List.AddWithID(text, ids[i]);
        LogDebugFmt("  - %d (%s)", {ids[i], text});
    }
}

void TmodDataParent::GetProcesListForSubject(TDataList& List, int SubjectID) {
    LogDebugFmt("GetProcesListForSubject(List: TStrings; SubjectID: %d);", {SubjectID});
    List.Clear();
    TDataList types;
    // The product types of the subject drive the list; each type gives one or more entries whose
    // key value pairs the process id with the product type.
    GetProduktTypeListForSubject(types, SubjectID, false);
    LogDebug("Processen:");
    const auto add = [&List](int procesID, int produktType, const std::string& text) {
        List.AddWithKeyValue(text, std::make_unique<TKeyValue>(procesID, produktType));
        LogDebugFmt(" - %d: %s", {procesID, text});
    };
    for (const auto& type : types) {
        // A type entry without an ID is looked up as product type -1.
        const int produktType = type.ID.value_or(-1);
        const std::vector<int> ids = ProcessIDsOfType(Db(), SubjectID, produktType);
        if (ids.empty()) {
            // With no process of this type, GetProcesID falls back to another process of the
            // subject or -1, so the type is still listed under that id.
            add(GetProcesID(SubjectID, produktType, 0, false), produktType, type.Text);
        } else if (ids.size() == 1) {
            add(ids.front(), produktType, type.Text);
        } else {
            // The first is the base process; the copies are listed by description.
            for (size_t i = 1; i < ids.size(); ++i)
                add(ids[i], produktType, Format("%s (%s)", type.Text, GetProcesBeschrijving(ids[i], true)));
        }
    }
}

std::string TmodDataParent::GetProcesBeschrijving(int ProcesID, bool UseRegistratienummer) {
    // Text is searched in this order: the case's user description, the process's step description
    // when its request date is filled, and the registration number when UseRegistratienummer is
    // set; otherwise the result is empty.
    const int zaakID = GetZaakID(ProcesID);
    std::string result = Db().GetTextFmt("select userdescription from zaak where zaakid=%d", {zaakID});
    if (result.empty()) {
        auto q = Db().OpenQueryFmt("select aanvraagdatum, stapbeschrijving from proces where procesid = %d",
                                   {ProcesID});
        // A step description is ignored while AANVRAAGDATUM is null, even if it holds text.
        if (!q->Eof() && !q->FieldByName("AANVRAAGDATUM").IsNull())
            result = q->FieldByName("STAPBESCHRIJVING").AsString();
    }
    if (result.empty() && UseRegistratienummer) result = GetRegistratieNummer(zaakID);
    return result;
}

bool TmodDataParent::SubjectHeeftProces(int SubjectID, int ProdukttypeNr, int& ProcesID) {
    LogDebugFmt("TmodDataParent.SubjectHeeftProces(SubjectID: %d; ProdukttypeNr: %d; out ProcesID)",
                {SubjectID, ProdukttypeNr});
    // Returns true with the lowest matching process id in ProcesID, or false with ProcesID set to
    // -1.
    auto q = Db().OpenQueryFmt("select procesid from proces where subjectnr = %d and produkttypenr = %d",
                               {SubjectID, ProdukttypeNr});
    // No ORDER BY: the lowest process id, the same on every backend.
    ProcesID = MinFirstColumn(*q, -1);
    const bool result = ProcesID != -1;
    LogDebugFmt("TmodDataParent.SubjectHeeftProces(SubjectID: %d; ProdukttypeNr: %d; out ProcesID: %d): %s",
                {SubjectID, ProdukttypeNr, ProcesID, BoolToTrueFalse(result)});
    return result;
}

bool TmodDataParent::SubjectHeeftVergunning(int SubjectID, int Produkttypenr) {
    LogDebugFmt("TmodDataParent.SubjectHeeftVergunnig(SubjectID: %d; Produkttypenr: %d)", {SubjectID, Produkttypenr});
    bool result = false;
    // Product types below 1 return false without a query. Otherwise a permit counts when its
    // validity date is null or later than the current time, which is formatted into the SQL text
    // by DateTimeToSQL.
    if (Produkttypenr >= 1)
        result = Db().CountRecordFmt("SELECT COUNT(VERGUNNINGID) FROM VERGUNNING WHERE SUBJECTNR = %d AND "
                                     "PRODUKTTYPENR=%d AND ( GELDIGHEIDSDATUM IS NULL OR GELDIGHEIDSDATUM>%s)",
                                     {SubjectID, Produkttypenr, DateTimeToSQL(dtOracle, Now())}) > 0;
    LogDebugFmt("TmodDataParent.SubjectHeeftVergunnig(SubjectID: %d; Produkttypenr: %d): %s",
                {SubjectID, Produkttypenr, BoolToTrueFalse(result)});
    return result;
}

int TmodDataParent::GetProduktTypeNrFromProcesID(int ProcesID) {
    auto q = Db().OpenQueryFmt("SELECT PRODUKTTYPENR FROM PROCES WHERE PROCESID = %d", {ProcesID});
    // Zero or several rows both throw, so callers get a type only for a process id that occurs
    // exactly once.
    if (q->RecordCount() != 1) throw Exception("Cannot find (one single) proces...");
    return q->Fields(0).AsInteger();
}

int TmodDataParent::GetGebruikerID(int ProcesID) {
    // -1 is returned when the process row is missing.
    return Db().GetIntegerFmt("SELECT GEBRUIKERNR FROM PROCES WHERE PROCESID=%d", {ProcesID}, -1);
}

std::string TmodDataParent::GetBehandelendAmbtenaar(int SubjectID, int ProdukttypeNr) {
    // Because GetProcesID runs without FailIfNoExist, a subject without a process of this type may
    // report the user of another process of that subject.
    return GetGebruikerNaam(GetGebruikerID(GetProcesID(SubjectID, ProdukttypeNr, 0, false)));
}

// ------------------------------------------------------------------ cases

int TmodDataParent::GetZaakID(int ProcesID) {
    // The case number is read as text and converted with StrToIntOrMinusOne; callers such as
    // GetProcesBeschrijving then query the case with that id.
    const int result =
        StrToIntOrMinusOne(Db().GetTextFmt("select zaaknr from proces where procesid = %d", {ProcesID}));
    LogDebugFmt("Result GetZaakID(%d): %d", {ProcesID, result});
    return result;
}

int TmodDataParent::GetZaakID(const std::string& RegistratieNummer) {
    // The registration number is passed through SQLQuote before it is placed between the quotes;
    // the match is exact, unlike the UPPER comparison in GetSXOZaakNummerFromRegistratienummer.
    auto q = Db().OpenQueryFmt("SELECT ZAAKID FROM ZAAK WHERE REGISTRATIENUMMER = '%s'", {SQLQuote(RegistratieNummer)});
    return MinFirstColumn(*q, -1);  // lowest case id when a number occurs twice
}

int TmodDataParent::GetZaakID(const std::string& RegistratieNummer, int ProduktTypeNR) {
    // Same lookup narrowed to one product type; returns -1 when nothing matches.
    auto q = Db().OpenQueryFmt("SELECT ZAAKID FROM ZAAK WHERE REGISTRATIENUMMER = '%s' AND PRODUKTTYPENR = %d",
                               {SQLQuote(RegistratieNummer), ProduktTypeNR});
    return MinFirstColumn(*q, -1);
}

int TmodDataParent::GetZaakIDByExterneZaaksleutel(const std::string& ExterneZaaksleutel) {
    auto q = Db().OpenQueryFmt("select zaakid from zaak where externezaaksleutel = '%s'",
                               {SQLQuote(ExterneZaaksleutel)});
    return MinFirstColumn(*q, -1);  // a part case may share its main case's key
}

int TmodDataParent::GetZaakIDBySxoZaaksleutel(int SxoZaaksleutel) {
    auto q = Db().OpenQueryFmt("select zaakid from zaak where SXOZAAKSLEUTEL = %d", {SxoZaaksleutel});
    // Exactly one case must carry the key; 0 or 2 matches throw with that count in the message.
    const int count = q->RecordCount();
    if (count != 1)
        throw Exception(Format("Aantal zaken bij SXO zaaksleutel %d niet gelijk aan 1: %d zaken gevonden.",
                               SxoZaaksleutel, count));
    const int result = q->Fields(0).AsInteger();
    LogDebugFmt("Result GetZaakIDBySxoZaaksleutel(%d): %d", {SxoZaaksleutel, result});
    return result;
}

std::string TmodDataParent::GetExternZaakIDByZaakID(int ZaakID) {
    LogDebugFmt("TmodDataParent.GetExternZaakIDByZaakID(ZaakID: %d)", {ZaakID});
    int hoofdzaak = 0;
    // For a part case the external key is read from its main case, the same redirection
    // MarkeerExterneZaak uses.
    const int zaak = ZaakHeeftHoofdzaak(ZaakID, hoofdzaak) ? hoofdzaak : ZaakID;
    LogDebugFmt("hoofdzaaknr: %d", {zaak});
    const std::string result = Db().GetTextFmt("SELECT externezaaksleutel FROM ZAAK WHERE ZAAKID = %d", {zaak});
    LogDebugFmt("TmodDataParent.GetExternZaakIDByZaakID(ZaakID: %d): %s", {ZaakID, result});
    return result;
}

int TmodDataParent::GetLopendZaakID(int ProcesID) {
    LogDebugFmt("TmodDataParent.GetLopendZaakID(ProcesID: %d): Integer", {ProcesID});
    int result = -1;
    {
        // First through the process's own case: a hit counts only when exactly one undecided case
        // (BESLUITDD null) is found.
        auto q = Db().OpenQueryFmt(
            "SELECT ZAAKID FROM ZAAK, PROCES WHERE ZAAK.ZAAKID = PROCES.ZAAKNR AND PROCESID = %d AND BESLUITDD IS NULL",
            {ProcesID});
        if (q->RecordCount() == 1) result = q->Fields(0).AsInteger();
    }
    // Otherwise cases whose PROCESNR points back at this process and that are still undecided; -1
    // when none.
    if (result == -1) {
        auto q = Db().OpenQueryFmt("SELECT ZAAKID, PROCESNR FROM ZAAK WHERE PROCESNR = %d AND BESLUITDD IS NULL",
                                   {ProcesID});
        result = MinFirstColumn(*q, -1);  // no ORDER BY: the lowest running case
    }
    LogDebugFmt("TmodDataParent.GetLopendZaakID(ProcesID: %d): %d", {ProcesID, result});
    return result;
}

void TmodDataParent::GetLopendeZaken(int SubjectID, TIntegerList& AList) {
    AList.Clear();
    // Both overloads share LopendeZaken, so the id list and the text list come in the same case id
    // order.
    for (const auto& z : LopendeZaken(Db(), *this, SubjectID)) AList.Add(z.ZaakID);
}

void TmodDataParent::GetLopendeZaken(int SubjectID, TDataList& AList) {
    AList.Clear();
    for (const auto& z : LopendeZaken(Db(), *this, SubjectID)) AList.AddWithID(z.Regel, z.ZaakID);
}

void TmodDataParent::GetZaken(int SubjectID, TDataList& AList, int ProdukttypeNr) {
    AList.Clear();
    LogDebugFmt("TmodDataParent.GetZaken(SubjectID: %d)", {SubjectID});
    // A type above 0 filters the cases; 0 or any negative value lists all types, but only exactly
    // -1 also appends the type name to each line.
    const std::string produktTypeCondition = ProdukttypeNr > 0 ? Format("and produkttypenr = %d", ProdukttypeNr) : "";
    auto q = Db().OpenQueryFmt("select zaakid, registratienummer, aanvraagdd, besluitdd, produkttypenr from zaak "
                               "where subjectnr = %d %s order by aanvraagdd, besluitdd",
                               {SubjectID, produktTypeCondition});
    LogDebugFmt("Recordcount: %d", {q->RecordCount()});
    for (; !q->Eof(); q->Next()) {
        std::string line = q->FieldByName("REGISTRATIENUMMER").AsString();
        if (ProdukttypeNr == -1)
            line = Format("%s (%s)", line, GetProduktType(q->FieldByName("PRODUKTTYPENR").AsInteger()));
        // For example, with -1 a line reads "A17 (X) - aanvraagdatum d-m-yyyy", followed by the
        // decision part below.
        line = Format("%s - aanvraagdatum %s", line, FormatDateTime("d-m-yyyy", q->FieldByName("AANVRAAGDD").AsDateTime()));
        const TDateTime besluit = q->FieldByName("BESLUITDD").AsDateTime();
        // Only a decision date above 0 is printed as "besluitdatum"; otherwise the line ends with
        // "lopende zaak".
        line = besluit > 0 ? Format("%s; besluitdatum %s", line, FormatDateTime("d-m-yyyy", besluit))
                           : Format("%s; lopende zaak", line);
        const int zaakID = q->FieldByName("ZAAKID").AsInteger();
        AList.AddWithID(line, zaakID);
        LogDebugFmt(" - %d - %s", {zaakID, line});
    }
}

std::string TmodDataParent::GetZaakBeschrijving(int ZaakID, bool UseRegistratienummer) {
    // Fallback chain: user description, then for product type 22 the name from the hoofdevent row
    // of this case, then the reason for the request, then the registration number when asked.
    std::string result, registratienummer, redenaanvraag;
    int produktType = 0;
    {
        auto q = Db().OpenQueryFmt(
            "select userdescription, produkttypenr, registratienummer, redenaanvraag from zaak where zaakid = %d",
            {ZaakID});
        // A missing case leaves every field empty and the type 0, so the result is empty.
        if (!q->Eof()) {
            result = q->FieldByName("USERDESCRIPTION").AsString();
            produktType = q->FieldByName("PRODUKTTYPENR").AsInteger();
            registratienummer = q->FieldByName("REGISTRATIENUMMER").AsString();
            redenaanvraag = q->FieldByName("REDENAANVRAAG").AsString();
        }
    }
    if (result.empty() && produktType == 22)
        result = Db().GetTextFmt("select naam from hoofdevent where zaaknr=%d", {ZaakID});
    if (result.empty()) result = redenaanvraag;
    if (result.empty() && UseRegistratienummer) result = registratienummer;
    return result;
}

std::string TmodDataParent::GetRegistratieNummer(int ZaakID) {
    return Db().GetTextFmt("SELECT REGISTRATIENUMMER FROM ZAAK WHERE ZAAKID = %d", {ZaakID});
}

std::string TmodDataParent::GetRegistratieNummer(int SubjectID, int ProduktTypeNR) {
    auto q = Db().OpenQueryFmt("select registratienummer from zaak where subjectnr = %d and produkttypenr = %d",
                               {SubjectID, ProduktTypeNR});
    // No key selected and no ORDER BY: the smallest number, alike on every backend.
    return MinFirstColumnText(*q);
}

std::string TmodDataParent::GetRegistratieNummerFromProces(int ProcesID) {
    return Db().GetTextFmt(
        "SELECT REGISTRATIENUMMER FROM ZAAK WHERE ZAAKID IN (SELECT ZAAKNR FROM PROCES WHERE PROCESID = %d)",
        {ProcesID});
}

int TmodDataParent::GetSubjectIDByZaakID(int ZaakID) {
    // -1 when the case row is missing.
    const int result = Db().GetIntegerFmt("select subjectnr from zaak where zaakid = %d", {ZaakID}, -1);
    LogDebugFmt("Result GetSubjectIDByZaakID(%d): %d", {ZaakID, result});
    return result;
}

bool TmodDataParent::ZaakHeeftHoofdzaak(int ZaakID, int& HoofdzaakNR) {
    // A missing case or an empty main case number reads as 0, and only a positive number counts as
    // a main case.
    HoofdzaakNR = Db().GetIntegerFmt("SELECT HOOFDZAAKNR FROM ZAAK WHERE ZAAKID = %d", {ZaakID}, 0);
    return HoofdzaakNR > 0;
}

void TmodDataParent::MarkeerExterneZaak(int ZaakID) {
    int hoofdzaak = 0;
    // The flag is set to 0 on the main case when there is one, otherwise on the case itself.
    const int zaak = ZaakHeeftHoofdzaak(ZaakID, hoofdzaak) ? hoofdzaak : ZaakID;
    Db().ExecuteSQLStatementFmt("update zaak set externezaakgesloten = 0 where zaakid = %d", {zaak});
}

std::string TmodDataParent::GetSXOZaakNummerFromZaak(int ZaakID) {
    const std::string result = Db().GetTextFmt("select SXOZAAKSLEUTEL from ZAAK where zaakid = %d", {ZaakID});
    LogDebugFmt("Result GetSXOZaakNummerFromZaak(%d): %s", {ZaakID, result});
    return result;
}

std::string TmodDataParent::GetSXOZaakNummerFromProces(int ProcesID) {
    // A process without a case passes -1 on to GetSXOZaakNummerFromZaak.
    const std::string result = GetSXOZaakNummerFromZaak(GetZaakID(ProcesID));
    LogDebugFmt("Result GetSXOZaakNummerFromProces(%d): %s", {ProcesID, result});
    return result;
}

std::string TmodDataParent::GetSXOZaakNummerFromRegistratienummer(const std::string& Registratienummer) {
    // Matches case-insensitively and takes the lowest ZAAKID when a registration number occurs
    // more than once.
    auto q = Db().OpenQueryFmt(
        "select SXOZAAKSLEUTEL from ZAAK where UPPER(REGISTRATIENUMMER) = UPPER('%s') order by ZAAKID",
        {SQLQuote(Registratienummer)});
    // Both a missing case and a case with an empty key throw, so a returned value is never empty.
    if (q->Eof()) throw Exception(Format("Registratienummer (%s) heeft geen bijbehorende zaak.", Registratienummer));
    const std::string result = q->Fields(0).AsString();
    if (result.empty())
        throw Exception(
            Format("Zaak met registratienummer %s heeft geen bijbehorende SquitXO-zaak.", Registratienummer));
    return result;
}

std::string TmodDataParent::GetVerseonZaakNummerFromZaak(int ZaakID) {
    const std::string result = Db().GetTextFmt("select VERSEONZAAKSLEUTEL from ZAAK where zaakid = %d", {ZaakID});
    LogDebugFmt("Result GetVerseonZaakNummerFromZaak(%d): %s", {ZaakID, result});
    return result;
}

std::string TmodDataParent::GetZaakTypeCode(int ZaakID) {
    return Db().GetTextFmt("select zaaktype from zaak where zaakid = %d", {ZaakID});
}

bool TmodDataParent::ZaaktypeIsGekoppeld(int ZaakID, std::string& Code) {
    LogDebugFmt("TmodDataParent.ZaaktypeIsGekoppeld(ZaakID: %d; out Code): Boolean", {ZaakID});
    Code = GetZaakTypeCode(ZaakID);
    // An empty zaaktype column means no case type is linked to the case.
    const bool result = !Code.empty();
    LogDebugFmt("TmodDataParent.ZaaktypeIsGekoppeld(ZaakID: %d; Code: '%s'): %s",
                {ZaakID, Code, BoolToTrueFalse(result)});
    return result;
}

int TmodDataParent::GetZaakType(const std::string& EdgeCode, std::string& Zaaktype, std::string& Beschrijving) {
    int result = -1;
    // The outputs are cleared first, so on no match or an ambiguous match they are empty rather
    // than keeping the caller's old values.
    Zaaktype.clear();
    Beschrijving.clear();
    {
        // The quoted code is used for both columns, so a case type matches on its primary or its
        // second edge code.
        const std::string code = SQLQuote(EdgeCode);
        auto q = Db().OpenQueryFmt(
            "select zaaktypeid, zaaktype, beschrijving from zaaktype where (edgecode = '%s') or (second_edge = '%s')",
            {code, code});
        // Only a single matching case type is accepted; zero or several leave the result at -1.
        if (q->RecordCount() == 1) {
            result = q->Fields(0).AsInteger();
            Zaaktype = q->Fields(1).AsString();
            Beschrijving = q->Fields(2).AsString();
        }
    }
    LogDebugFmt("Result GetZaakType(%s, %s, %s): %d", {EdgeCode, Zaaktype, Beschrijving, result});
    return result;
}

std::string TmodDataParent::GetZaakTypeBeschrijving(const std::string& Zaaktype) {
    return Db().GetTextFmt("select beschrijving from zaaktype where zaaktype = '%s'", {SQLQuote(Zaaktype)});
}

bool TmodDataParent::HeeftExternZaaksysteem(int Gebied, std::string& ZaakSysteem) {
    // Table order sets priority: the first setting that is yes for the given area decides the
    // system name.
    static const std::pair<const char*, const char*> systemen[] = {{"squit_koppeling_aan", "SXO"},
                                                                   {"verseon_koppeling", "Verseon"},
                                                                   {"zakenmagazijn_koppeling", "Vosk"},
                                                                   {"zsdms_externe_service_aan", "ZsDms"}};
    ZaakSysteem.clear();
    for (const auto& [instelling, systeem] : systemen)
        if (modKormIniFile->InstellingIsJa(instelling, Gebied)) {
            ZaakSysteem = systeem;
            break;
        }
    // True exactly when one of the settings matched, since every system name in the table is
    // non-empty.
    return !ZaakSysteem.empty();
}
