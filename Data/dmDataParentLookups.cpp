// Lookup tables: descriptions and ids, country and place codes, residence titles.
#include <algorithm>
#include <utility>

#include "Utf8.h"
#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"

using namespace dmdata;

namespace {

// A description-to-id lookup that never raises: the lowest id of the rows,
// read as text and converted; Default when there is none or anything fails.
int IDFromDescription(TKormDatabase& db, const char* sql, const std::string& description, int Default) {
    // Opening the query and converting the lowest id both sit inside the try, so a database error
    // and an unconvertible value both end in Default. For example, GetIDOndernemingsvorm with a
    // description that has no row returns 6.
    try {
        // The description is lower-cased here and the column by LOWER in the statement, so the
        // match ignores case on both sides; SQLQuote is applied before the text goes between the
        // quotes of '%s'.
        auto q = db.OpenQueryFmt(sql, {SQLQuote(AnsiLowerCase(description))});
        return MinFirstColumnFromText(*q, Default);
    } catch (const std::exception&) {
        return Default;
    }
}

// The lower-cased BESCHRIJVING of the row with this id; Default when none.
std::string LowerDescription(TKormDatabase& db, const char* sql, int id, const char* Default) {
    // There is no try here, unlike IDFromDescription, so a failing statement propagates to the
    // caller instead of turning into Default.
    auto q = db.OpenQueryFmt(sql, {id});
    // Eof right after opening means the id has no row, and the caller's Default (for example
    // "onbekend") is returned as given, not lower-cased.
    if (q->Eof()) return Default;
    // The column is read by name, so every statement passed in must return a BESCHRIJVING column,
    // either by naming it or through SELECT *.
    return AnsiLowerCase(q->FieldByName("BESCHRIJVING").AsString());
}

// (id, description) of every row, by id: for lists whose statement has no ORDER BY.
std::vector<std::pair<int, std::string>> RowsByID(TDataSet& q, const char* idField, const char* textField) {
    // Rows are collected first and sorted afterwards, because the callers' statements have no
    // ORDER BY and the database may return them in any order.
    std::vector<std::pair<int, std::string>> rows;
    // Reading starts from First, so the dataset is read from its first row even if it was moved
    // before.
    for (q.First(); !q.Eof(); q.Next())
        rows.emplace_back(q.FieldByName(idField).AsInteger(), q.FieldByName(textField).AsString());
    // A stable sort keeps rows with the same id in the order they were read, and ids ascend: ids
    // read as 5, 2, 5 come out as 2, 5, 5.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return rows;
}

// A name to its code; "0000" when there is none. Several codes for one name:
// the smallest, alike on every backend.
std::string CodeFromName(TKormDatabase& db, const char* sql, const std::string& name) {
    // The name is quoted but not lower-cased, so the match depends on the stored spelling and the
    // database's comparison rules.
    auto q = db.OpenQueryFmt(sql, {SQLQuote(name)});
    const std::string code = MinFirstColumnText(*q);
    // An empty text covers both no row and a stored empty code, and both give "0000".
    return code.empty() ? "0000" : code;
}

// A code (padded on the left with "0" to four characters) to its name; the
// given text when the table lacks it.
std::string NameFromCode(TKormDatabase& db, const char* sql, const char* nameField, const char* logText,
                         const std::string& ANumber) {
    // Starting from the given text means an unknown code is returned unchanged, and so is an empty
    // one.
    std::string result = ANumber;
    // An empty code skips the query but is still logged below.
    if (!ANumber.empty()) {
        // The length counts characters, not bytes, so the padding is right for multi-byte text.
        const size_t length = utf8::Length(ANumber);
        // For example, "36" has length 2 and becomes "0036". "12345" is longer than four and is
        // searched as it is.
        const std::string code = length < 4 ? std::string(4 - length, '0') + ANumber : ANumber;
        auto q = db.OpenQueryFmt(sql, {SQLQuote(code)});
        // Only the first row is read, and nameField must be one of the columns the statement
        // returns.
        if (!q->Eof()) result = q->FieldByName(nameField).AsString();
    }
    // Every call is logged, including empty input and codes that were not found, with the given
    // code and the text returned.
    GlobalLog->AddLog(ltStandard, logText + ANumber + " wordt " + result);
    return result;
}

}  // namespace

// ------------------------------------------------------------------ description to id

int TmodDataParent::GetRechtsvorm(const std::string& Beschrijving) {
    // This is the same statement as GetIDRechtsvorm, but without IDFromDescription's catch:
    // database and conversion errors reach the caller, and only an empty result gives 1.
    auto q = Db().OpenQueryFmt("SELECT RECHTSVORMID FROM RECHTSVORM WHERE LOWER(BESCHRIJVING) = '%s'",
                               {SQLQuote(AnsiLowerCase(Beschrijving))});
    return MinFirstColumn(*q, 1);  // lowest key of equal descriptions
}

// This never raises: any failure or missing description gives 1.
int TmodDataParent::GetIDRechtsvorm(const std::string& Rechtsvorm) {
    return IDFromDescription(Db(), "SELECT RECHTSVORMID FROM RECHTSVORM WHERE LOWER(BESCHRIJVING) = '%s'",
                             Rechtsvorm, 1);
}

// An unknown description or any failure gives 6.
int TmodDataParent::GetIDOndernemingsvorm(const std::string& Ondernemingsvorm) {
    return IDFromDescription(Db(),
                             "SELECT ONDERNEMINGSVORMID FROM ONDERNEMINGSVORM WHERE LOWER(BESCHRIJVING) = '%s'",
                             Ondernemingsvorm, 6);
}

// An unknown description or any failure gives 4.
int TmodDataParent::GetIDOndernemingstype(const std::string& Ondernemingstype) {
    return IDFromDescription(Db(),
                             "SELECT ONDERNEMINGSTYPEID FROM ONDERNEMINGSTYPE WHERE LOWER(BESCHRIJVING) = '%s'",
                             Ondernemingstype, 4);
}

// An unknown description or any failure gives -1, which callers can tell apart from any real id.
int TmodDataParent::GetIDSubjectType(const std::string& SubjectType) {
    return IDFromDescription(Db(), "SELECT SUBJECTTYPEID FROM SUBJECTTYPE WHERE LOWER(BESCHRIJVING) = '%s'",
                             SubjectType, -1);
}

int TmodDataParent::GetSubpersoonsoortID(const std::string& Subpersoonsoort) {
    // The argument is lower-cased here and again by lower() in the statement, and the column by
    // lower(), so the match ignores case.
    auto q = Db().OpenQueryFmt(
        "select subpersoonsoortid from subpersoonsoort where lower(beschrijving) = lower('%s')",
        {SQLQuote(AnsiLowerCase(Subpersoonsoort))});
    // The lowest matching id is returned, or -1 when there is none; errors are not caught.
    return MinFirstColumn(*q, -1);
}

// This finds a relief type by its description or creates it. An empty description fails the
// assertion before any query runs.
int TmodDataParent::GetOntheffingFromBeschrijving(const std::string& Ontheffing) {
    KormAssertAt(!Ontheffing.empty(), "ontheffingtype is leeg", "dmDataParent", __LINE__);
    // The lookup is a lambda so the same case-insensitive search can run with the full text and
    // with the text cut to 50 characters.
    const auto find = [this](const std::string& beschrijving) {
        auto q = Db().OpenQueryFmt("select typeontheffingid from typeontheffing where lower(beschrijving) = '%s'",
                                   {SQLQuote(AnsiLowerCase(beschrijving))});
        return MinFirstColumn(*q, -1);
    };
    int result = find(Ontheffing);
    // A longer description is stored cut to 50 characters: look that up too,
    // or every call would add another row.
    if (result == -1 && utf8::Length(Ontheffing) > 50) result = find(utf8::Truncate(Ontheffing, 50));
    // This is reached only when neither the full nor the cut text matched, so each new description
    // adds one row.
    if (result == -1) {
        // The id is taken from the generator before the insert, so the value returned is the key
        // of the row just written.
        result = Db().GetAnyID("GEN_TYPEONTHEFFINGID");
        // The description is written cut to 50 characters, which is why a 60-character description
        // is found on the next call only by the 50-character lookup above. produkttypenr is always
        // written as 20.
        Db().ExecuteSQLStatementFmt(
            "insert into typeontheffing(typeontheffingid, beschrijving, produkttypenr) values (%d, '%s', 20)",
            {result, SQLQuote(Ontheffing, 50)});
    }
    return result;
}

// ------------------------------------------------------------------ id to description

std::string TmodDataParent::GetRechtsvormBeschrijving(int ARechtsVormID) {
    // SELECT * is enough here because LowerDescription reads BESCHRIJVING by name.
    return LowerDescription(Db(), "SELECT * FROM RECHTSVORM WHERE RECHTSVORMID = %d", ARechtsVormID, "onbekend");
}

std::string TmodDataParent::GetOndernemingsVormBeschrijving(int AOndernemingsVormID) {
    // A missing id gives "overig", while the other id-to-description lookups here give "onbekend".
    return LowerDescription(Db(), "SELECT BESCHRIJVING FROM ONDERNEMINGSVORM WHERE ONDERNEMINGSVORMID = %d",
                            AOndernemingsVormID, "overig");
}

// The parameter is compared against ONDERNEMINGSTYPEID, not ONDERNEMINGSVORMID.
std::string TmodDataParent::GetOndernemingsTypeBeschrijving(int AOndernemingsVormID) {
    return LowerDescription(Db(), "SELECT BESCHRIJVING FROM ONDERNEMINGSTYPE WHERE ONDERNEMINGSTYPEID = %d",
                            AOndernemingsVormID, "onbekend");
}

// This reads the same column as GetBeslissing, but lower-cased and with "onbekend" for a missing
// id.
std::string TmodDataParent::GetMaatregelBeschrijving(int MaatregelID) {
    return LowerDescription(Db(), "SELECT BESCHRIJVING FROM MAATREGEL WHERE MAATREGELID = %d", MaatregelID,
                            "onbekend");
}

std::string TmodDataParent::GetSubjecttype(int SubjecttypeID) {
    // The result is returned as stored, not lower-cased, and what is returned for a missing id is
    // whatever GetTextFmt gives.
    const std::string result =
        Db().GetTextFmt("select beschrijving from subjecttype where subjecttypeid = %d", {SubjecttypeID});
    LogDebugFmt("TmodDataParent.GetSubjecttype(SubjecttypeID: %d): %s", {SubjecttypeID, result});
    return result;
}

std::string TmodDataParent::GetSubpersoonsoort(int SubpersoonsoortID) {
    return Db().GetTextFmt("select beschrijving from subpersoonsoort where subpersoonsoortid = %d",
                           {SubpersoonsoortID});
}

std::string TmodDataParent::GetSubpersoonsoortFromSubp(int SubpersoonID) {
    // The subquery goes from sub-person to type, so an unknown sub-person id and a sub-person
    // without a matching type give the same result as no row.
    return Db().GetTextFmt("select beschrijving from subpersoonsoort where subpersoonsoortid in (select "
                           "subpersoonsoortnr from subpersoon where subpersoonid = %d)",
                           {SubpersoonID});
}

std::string TmodDataParent::GetZaakInitiator(int ID) {
    return Db().GetTextFmt("SELECT beschrijving FROM zaakinitiator WHERE zaakinitiatorid=%d", {ID});
}

std::string TmodDataParent::GetAanleiding(int AanleidingNr) {
    return Db().GetTextFmt("select beschrijving from overtredingtype where overtredingtypeid = %d", {AanleidingNr});
}

std::string TmodDataParent::GetOvertredingtypeveld(int OvertredingtypeID, const std::string& Veld) {
    // The column name reaches the statement as it is: only a column the table has.
    CheckSQLIdentifier(Veld);
    // all_tab_columns is Oracle's column dictionary, which holds unquoted names in upper case;
    // this is why Veld is upper-cased before the comparison.
    if (Db().CountRecordFmt("select count(*) from all_tab_columns where table_name = 'OVERTREDINGTYPE' and "
                            "column_name = '%s'",
                            {SQLQuote(UpperCase(Veld))}) == 0)
        throw EArgumentException(Format("GetOvertredingtypeveld: onbekend veld: %s", Veld));
    return Db().GetTextFmt("SELECT %s FROM OVERTREDINGTYPE WHERE OVERTREDINGTYPEID = %d", {Veld, OvertredingtypeID});
}

std::string TmodDataParent::GetDossiersoort(int DossiersoortNr) {
    return Db().GetTextFmt("select naam from overtredinggroep where overtredinggroepid = %d", {DossiersoortNr});
}

std::string TmodDataParent::GetBeslissing(int BeslissingNr) {
    return Db().GetTextFmt("select beschrijving from maatregel where maatregelid = %d", {BeslissingNr});
}

std::string TmodDataParent::GetBeroepType(int BeroeptypeNr) {
    return Db().GetTextFmt("select beschrijving from bezwaarberoeptype where bezwaarberoeptypeid = %d",
                           {BeroeptypeNr});
}

int TmodDataParent::GetRechtsvormNR(int BedrijfID) {
    // A company that does not exist gives 0.
    return Db().GetIntegerFmt("SELECT RECHTSVORMNR FROM BEDRIJF WHERE BEDRIJFID=%d", {BedrijfID}, 0);
}

// ------------------------------------------------------------------ lists

void TmodDataParent::GetSubjectSoortList(TDataList& AList) {
    // The list is cleared first, so repeated calls replace its contents instead of appending.
    AList.Clear();
    auto q = Db().OpenQuery(
        "SELECT subjectsoortid, beschrijving as beschrijving FROM SUBJECTSOORT ORDER BY BESCHRIJVING");
    // Fields are read by position: column 1 is the text, column 0 the id.
    for (; !q->Eof(); q->Next()) AList.AddWithID(q->Fields(1).AsString(), q->Fields(0).AsInteger());
}

void TmodDataParent::GetSubpersoonsoortList(TDataList& AList, bool AddEmptyFirst) {
    AList.Clear();
    // The empty entry with id -1 goes first, before the rows sorted by description.
    if (AddEmptyFirst) AList.AddWithID("", -1);
    auto q = Db().OpenQuery("select subpersoonsoortid, beschrijving from subpersoonsoort order by beschrijving");
    for (; !q->Eof(); q->Next()) AList.AddWithID(q->Fields(1).AsString(), q->Fields(0).AsInteger());
}

void TmodDataParent::GetZaakInitiatorList(TDataList& AList) {
    AList.Clear();
    auto q = Db().OpenQuery("select zaakinitiatorid, beschrijving from zaakinitiator");
    // The statement has no ORDER BY, so RowsByID puts the entries in ascending id order.
    for (const auto& [id, text] : RowsByID(*q, "ZAAKINITIATORID", "BESCHRIJVING")) AList.AddWithID(text, id);
}

void TmodDataParent::GetOntheffingTypeList(TDataList& List) {
    List.Clear();
    // SELECT * works because RowsByID reads TYPEONTHEFFINGID and BESCHRIJVING by name.
    auto q = Db().OpenQuery("SELECT * FROM TYPEONTHEFFING");
    for (const auto& [id, text] : RowsByID(*q, "TYPEONTHEFFINGID", "BESCHRIJVING"))
        List.Add(IntToStr(id) + "=" + text);
}

// ------------------------------------------------------------------ countries and places

std::string TmodDataParent::CodeerLand(const std::string& Land) {
    // An unknown country gives "0000", and several codes for one name give the smallest.
    const std::string result = CodeFromName(Db(), "select landcode from vert_land where land = '%s'", Land);
    LogDebugFmt("CodeerLand(Land: %s): %s", {Land, result});
    return result;
}

std::string TmodDataParent::CodeerPlaats(const std::string& Plaatsnaam) {
    // An unknown place gives "0000".
    const std::string result =
        CodeFromName(Db(), "select plaatscode from vert_plaats where plaats = '%s'", Plaatsnaam);
    LogDebugFmt("CodeerPlaats(Plaatsnaam: %s): %s", {Plaatsnaam, result});
    return result;
}

std::string TmodDataParent::VertaalLand(const std::string& ANumber) {
    // A code shorter than four characters is padded on the left, so "5" is looked up as "0005"; an
    // unknown code is returned as given.
    return NameFromCode(Db(), "select * from VERT_LAND where LANDCODE = '%s'", "LAND", "vertaalland : ", ANumber);
}

std::string TmodDataParent::VertaalPlaats(const std::string& ANumber) {
    // The place code is padded the same way as the country code, and the PLAATS column is
    // returned.
    return NameFromCode(Db(), "select * from VERT_PLAATS where PLAATSCODE = '%s'", "PLAATS", "vertaalplaats : ",
                        ANumber);
}

// ------------------------------------------------------------------ residence titles

std::string TmodDataParent::GetVerblijfstitel(int Nummer) {
    // The numbers are not contiguous: 1 to 8, 44 to 90, 94 to 97, everything above 98 and negative
    // numbers have no entry.
    static const std::pair<int, const char*> titels[] = {
        {0, "Onbekend"},
        {9, "Art. 9 van de Vreemdelingenwet"},
        {10, "Art. 10 van de Vreemdelingenwet"},
        {11, "Vergunning art. 9 Vw, zonder beperking, dan wel gerechtigd krachtens art. 10 Vw"},
        {12, "Vergunning art. 9 Vw, met beperking, die elke vorm arbeid in loondienst toestaat"},
        {13, "Vergunning art. 9 Vw, met beperking, die arbeid in loondienst niet toestaat"},
        {14, "Voorwaardelijke vergunning art. 9a Vw"},
        {15, "Benelux of EG richtl nrs 68/360/EEG, 73/148/EEG 75/34/EEG, verord nr 1251/70/EEG"},
        {16, "EG-richtlijnen nrs. 90/364/EEG, 90/365/EEG en 90/366/EEG"},
        {17, "Verzoek tot toelating als vluchteling, uitzetting blijft achterwege"},
        {18, "Gemeld bij VD, geen verzoek toelating als vluchteling, geen uitzetting"},
        {19, "Vergunning art. 9 Vw, met andere beperking dan hierboven"},
        {20, "Ander verdrag dan hierboven"},
        {21, "Vw 2000 art. 8, onder a, vergunning regulier bepaalde tijd, arbeid vrij"},
        {22, "Vw 2000 art. 8, onder a, vergunning regulier bepaalde tijd, arbeid mits TWV"},
        {23, "Vw 2000 art. 8, onder a, vergunning regulier bepaalde tijd, arbeid specifiek"},
        {24, "Vw 2000 art. 8, onder a, vergunning regulier bepaalde tijd, geen arbeid"},
        {25, "Vw 2000 art. 8, onder b, vergunning regulier onbepaalde tijd, arbeid vrij"},
        {26, "Vw 2000 art. 8, onder c, vergunning asiel bepaalde tijd, arbeid vrij"},
        {27, "Vw 2000 art. 8, onder d, vergunning asiel onbepaalde tijd, arbeid vrij"},
        {28, "Vw 2000 art. 8, onder e, gemeenschapsonderdaan econ. actief, arbeid vrij"},
        {29, "Vw 2000 art. 8, onder e, gemeenschapsonderdaan econ. niet-actief, arbeid vrij"},
        {30, "Vw 2000 art. 8, onder e, toetsing aan het gemeenschapsrecht, arbeid vrij"},
        {31, "Vw 2000 art. 8, onder f en h, in procedure voor vergunning art. 14 Vw 2000"},
        {32, "Vw 2000 art. 8, onder f en h, in procedure voor vergunning art. 28 Vw 2000"},
        {33, "Vw 2000 art. 8, onder g en h, in procedure voortgezet verblijf, tijdige aanvr."},
        {34, "Vw 2000 art. 8, onder g en h, in procedure voortgezet verblijf, ontijdige aanvr."},
        {35, "Vw 2000 art. 8, onder l, Associatiebesluit 1/80 EEG/Turkije, arbeid specifiek"},
        {36, "Vw 2000 art. 8, onder e, gemeenschapsonderdaan econ. actief, arbeid specifiek"},
        {37, "Vw 2000 art. 8, onder e, gemeenschapsonderdaan econ. niet-actief, arbeid spec."},
        {38, "Vw 2000 art. 8, onder e, toetsing aan het gemeenschapsrecht, arbeid specifiek"},
        {39, "Vw 2000 art. 8, onder m, in afwachting indiening asielaanvraag, geen arbeid"},
        {40, "Vw 2000 art. 8, onder e, gemeenschapsonderdaan duurzaam verblijf, arbeid vrij"},
        {41, "Rechtmatig verblijf Vw 2000 art. 8, onder e, is beëindigd"},
        {42, "Rechtmatig verblijf op grond van voorlopige maatregel EHRM, geen arbeid"},
        {43, "Rechtmatig verblijf op aanwijzing Minister van Justitie, geen arbeid"},
        {91, "Vw 2000 art. 115, lid 4, vergunning onbepaalde tijd, arbeid vrij"},
        {92, "Vw 2000 art. 115, lid 6, vergunning asiel bepaalde tijd, arbeid vrij"},
        {93, "Vw 2000 art. 115, lid 2, verg. regulier bepaalde tijd, arbeid nader te bepalen"},
        {98, "geen verblijfstitel (meer)"},
    };
    // A linear scan over a static table; the first entry with the requested number wins.
    for (const auto& [nummer, titel] : titels)
        if (nummer == Nummer) return titel;
    // Any number not in the table raises Exception instead of returning a default text.
    throw Exception(Format("TmodStUFbgKoppeling.GetVerblijfstitel: %d is geen geldig verblijfstitelnummer", Nummer));
}
