// The readers of the tag translation that hold the most rules: the company
// and the person of a subject, the process, the fees and the extra
// information.
#include <algorithm>
#include <vector>

#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "Utf8.h"
#include "qvlib.h"
#include "uKormDatabase.h"
#include "uTekstTranslatorInternal.h"

namespace tekst {

namespace {

// ---------------------------------------------------------------- company and person

// "Postbus " before a post-box number of digits only.
std::string PostbusTekst(TDataSet& Row) {
    // IsDigitsStr decides whether the prefix is added, so "123" gives "Postbus 123" while "123a"
    // is returned unchanged.
    const std::string v = Row.FieldByName("POSTBUSNUMMER").AsString();
    return IsDigitsStr(v) ? "Postbus " + v : v;
}

// Both statements select the same three columns, so the reads below go by column name and do not
// depend on the order the columns are listed in.
std::string StraatTekst(const TTagContext& C, bool Bedrijf) {
    auto q = Bedrijf ? MainDb().OpenQueryFmt("SELECT straat, straatnummer, straatnaam FROM BEDRIJF WHERE BEDRIJFID=%d",
                                         {C.BedrijfID})
                     : MainDb().OpenQueryFmt(
                           "SELECT straatnaam, straatnummer, straat FROM SUBPERSOON WHERE SUBPERSOONID=%d",
                           {C.SubPersoonID});
    // A non-zero STRAATNUMMER selects the STRAAT column; zero, which includes a NULL read as an
    // integer, selects STRAATNAAM.
    return q->FieldByName("STRAATNUMMER").AsInteger() != 0 ? q->FieldByName("STRAAT").AsString()
                                                           : q->FieldByName("STRAATNAAM").AsString();
}

// "X" and the house-number letter without a leading "-"; '' without a letter.
std::string KixLetter(const std::string& Letter) {
    // Trimming comes before the empty check, so a letter of only blanks also gives ''; only one
    // leading "-" is removed, e.g. " -a " gives "Xa".
    std::string l = Trim(Letter);
    if (l.empty()) return {};
    if (l[0] == '-') l.erase(0, 1);
    return "X" + l;
}

// The postal code is upper-cased and joined to the house number and letter of the preferred
// address. PREF_ADRES 0 uses the street address and 1 the postal address; any other value uses the
// post box. Example for 0: postcode "1234ab", number "12", letter "-a" gives "1234AB12Xa".
std::string KixCode(TDataSet& Row) {
    auto text = [&](const char* name) { return Row.FieldByName(name).AsString(); };
    switch (Row.FieldByName("PREF_ADRES").AsInteger()) {
        case 0: return AnsiUpperCase(text("POSTCODE")) + text("STRAATNUMMER") + KixLetter(text("STRAATLETTER"));
        case 1:
            return AnsiUpperCase(text("POST_POSTCODE")) + text("POST_STRAATNUMMER") +
                   KixLetter(text("POST_STRAATLETTER"));
        default: {
            // For the post box only the digits of its number are kept, so "Pb 45-b" followed by
            // code "1000aa" gives "1000AA45".
            std::string digits;
            for (char ch : text("POSTBUSNUMMER"))
                if (ch >= '0' && ch <= '9') digits += ch;
            return AnsiUpperCase(text("POSTB_POSTCODE")) + digits;
        }
    }
}

// The value of exactly one row of a one-column statement; Found tells.
std::string SingleValue(TOpenQuery Q, bool& Found) {
    // Zero rows and several rows both count as not found and give ''.
    Found = Q->RecordCount() == 1;
    return Found ? Q->Fields(0).AsString() : std::string();
}

// A field that is no column: the subject's extra field of that name.
void ExtraField(TTagContext& C, bool Bedrijf) {
    // Companies match the extra field name upper-cased and persons match it lower-cased, and the
    // SQL statements compare it in the same case.
    const std::string naam = SQLQuote(Bedrijf ? AnsiUpperCase(C.Field) : AnsiLowerCase(C.Field));
    bool found = false;
    // Only Found is used from this first statement: when an extra field of that name exists, the
    // error text is cleared, so a subject without a value for it gets '' in the letter.
    SingleValue(Bedrijf ? MainDb().OpenQueryFmt("SELECT SH_SUBJECTID FROM SH_SUBJECT WHERE UPPER(NAAM)='%s'", {naam})
                        : MainDb().OpenQueryFmt("SELECT SH_SUBJECTID FROM SH_SUBJECT WHERE LOWER(NAAM)='%s'", {naam}),
                found);
    if (found) C.Value.clear();
    // The value is taken only when exactly one SHV_SUBJECT row answers; otherwise C.Value keeps
    // what the previous step left.
    const std::string waarde = SingleValue(
        Bedrijf ? MainDb().OpenQueryFmt("SELECT WAARDE FROM SHV_SUBJECT WHERE SUBJECTNR = %d AND SH_SUBJECTNR IN (SELECT "
                                    "SH_SUBJECTID FROM SH_SUBJECT WHERE UPPER(NAAM)='%s')",
                                    {C.SubjectID, naam})
                : MainDb().OpenQueryFmt("SELECT WAARDE FROM SHV_SUBJECT WHERE SUBJECTNR = %d AND SH_SUBJECTNR IN (SELECT "
                                    "SH_SUBJECTID FROM SH_SUBJECT WHERE LOWER(NAAM)='%s')",
                                    {C.SubjectID, naam}),
        found);
    if (found) C.Value = waarde;
}

// The description of a lookup number, when the column holds one.
std::string Beschrijving(TDataSet& Row, const char* Column, std::string (TmodDataParent::*Lookup)(int),
                         const std::string& Otherwise) {
    // An empty or non-numeric column fails TryStrToInt and gives Otherwise, so the lookup in the
    // data module runs only with a parsed number.
    int id = 0;
    if (!TryStrToInt(Row.FieldByName(Column).AsString(), id)) return Otherwise;
    return (DataParent().*Lookup)(id);
}

void ReadSubject(TTagContext& C, bool Bedrijf) {
    // The error text is set first and stays unless a branch below replaces it, e.g. " (
    // bedrijf.xyz )" after the fixed message.
    C.Value = cOnjuisteWaarde + std::string(Bedrijf ? " ( bedrijf." : " ( subpersoon.") + C.Field + " )";
    std::string& f = C.Field;
    // These renames run before any branch is chosen. For a company, "handelsnaam" reads the naam
    // column and "rechtspersoon" reads the handelsnaam column; "bijzonderheden" becomes the notes
    // named "bijzonderheden".
    if (f == "bijzonderheden") f = "aantekening.bijzonderheden";
    if (Bedrijf) {
        if (f == "handelsnaam")
            f = "naam";
        else if (f == "rechtspersoon")
            f = "handelsnaam";
    }
    auto row = Bedrijf ? MainDb().OpenQueryFmt("SELECT * FROM BEDRIJF WHERE BEDRIJFID=%d", {C.BedrijfID})
                       : MainDb().OpenQueryFmt("SELECT * FROM SUBPERSOON WHERE SUBPERSOONID=%d", {C.SubPersoonID});
    TDataSet& r = *row;
    auto field = [&](const std::string& name) { return FieldRule(r, name, C.GebiedID); };
    // The same PREF_ADRES choice as KixCode: 0 street, 1 postal, any other value post box.
    auto byPref = [&](const char* street, const char* post, const char* postbus) {
        switch (r.FieldByName("PREF_ADRES").AsInteger()) {
            case 0: return field(street);
            case 1: return field(post);
            default: return field(postbus);
        }
    };

    if (Bedrijf && f == "ondernemingsvorm") {
        C.Value = Beschrijving(r, "ONDERNEMINGSVORMNR", &TmodDataParent::GetOndernemingsVormBeschrijving, "bedrijf");
        // The stored descriptions are written without the diaeresis; these two replacements
        // restore it in the letter.
        C.Value = StrReplaceAll(C.Value, "paracommerciele instelling", "paracommerciële instelling");
        C.Value = StrReplaceAll(C.Value, "commerciele horecaonderneming", "commerciële horecaonderneming");
    } else if (Bedrijf && f == "rechtsvorm") {
        C.Value = Beschrijving(r, "RECHTSVORMNR", &TmodDataParent::GetRechtsvormBeschrijving, "onbekend");
    } else if (Bedrijf && f == "ondernemingstype") {
        C.Value = Beschrijving(r, "ONDERNEMINGSTYPENR", &TmodDataParent::GetOndernemingsTypeBeschrijving, "onbekend");
    } else if (f == "naam" || f == "contactpersoon") {
        if (Bedrijf) {
            C.Value = field(f);
        } else {
            // For a person, naam and contactpersoon both come from the subject's SUBJECT row, not
            // from the SUBPERSOON row.
            auto q = MainDb().OpenQueryFmt("SELECT NAAM FROM SUBJECT WHERE SUBJECTID=%d", {C.SubjectID});
            C.Value = FieldRule(*q, "naam", C.GebiedID);
        }
    } else if (f == "stadsdeel") {
        C.Value = DataParent().GetStadsdeelFromSubject(C.SubjectID);
    } else if (f == "soort") {
        auto q = MainDb().OpenQueryFmt("SELECT SUBJECTSOORT FROM SUBJECT WHERE SUBJECTID=%d", {C.SubjectID});
        C.Value = FieldRule(*q, "subjectsoort", C.GebiedID);
    } else if (Bedrijf && f == "postbusnummer") {
        C.Value = PostbusTekst(r);
    } else if (f == "straat") {
        C.Value = StraatTekst(C, Bedrijf);
    } else if (f == "fav_straat") {
        // For the street the three address kinds use different rules: the street uses StraatTekst,
        // the postal address uses the plain post_straat column, and the post box gets the "Postbus
        // " prefix.
        switch (r.FieldByName("PREF_ADRES").AsInteger()) {
            case 0: C.Value = StraatTekst(C, Bedrijf); break;
            case 1: C.Value = field("post_straat"); break;
            default: C.Value = PostbusTekst(r); break;
        }
    } else if (f == "fav_postcode") {
        C.Value = byPref("postcode", "post_postcode", "postb_postcode");
    } else if (f == "fav_plaats") {
        C.Value = byPref("plaats", "post_plaats", "postb_plaats");
        // Only a company's place name is upper-cased; a person's keeps its stored case.
        if (Bedrijf) C.Value = AnsiUpperCase(C.Value);
    } else if (f == "kix") {
        C.Value = KixCode(r);
    } else if (f == "kvknummer") {
        // A person has no chamber of commerce number, so the tag gives '' instead of the error
        // text.
        C.Value = Bedrijf ? field(f) : std::string();
    } else if (StartsText("aantekening", f)) {
        // "aantekening.x" joins the subject's notes named x; with no point the name is empty.
        C.Value = Aantekeningen(C.SubjectID, SplitAtPoint(f).second);
    } else if (StartsText("procesaantekening", f)) {
        // Process notes are stored under the name with the process id appended, e.g.
        // "procesaantekening.besluit" with ProcesID 7 reads the notes named "besluit_7".
        C.Value = Aantekeningen(C.SubjectID, Format("%s_%d", SplitAtPoint(f).second, C.ProcesID));
    } else if (IsSecretSettingName(f)) {
        C.Value.clear();
    } else if (r.FindField(f)) {
        C.Value = field(f);
    } else {
        C.Value = field(f);  // "niet gevonden", unless an extra field answers
        row.Close();
        ExtraField(C, Bedrijf);
    }
}

// ---------------------------------------------------------------- fees

int LegesProduktType(const std::string& Naam) {
    // These are linear lookups by exact lower-case name. Two names map to 27, and a name not in
    // the table gives 0, which finds no tariff rows.
    static const std::pair<const char*, int> types[] = {
        {"drankhoreca", 1},        {"gebruiks", 2},          {"exploitatie", 3},       {"terras", 4},
        {"aanwezigheidskans", 5},  {"bouw", 6},              {"reclame", 7},           {"gedoog", 8},
        {"tapontheffing", 9},      {"melding", 12},          {"mileuverg", 13},        {"verlof", 14},
        {"convenant", 15},         {"ontinrichting", 16},    {"bibob", 17},            {"logiesvergunning", 18},
        {"handhaving", 19},        {"apv", 20},              {"evenementen", 22},      {"voorlopig", 23},
        {"sexinrichting", 24},     {"escort", 25},           {"speelautomatenhal", 26}, {"sluitingstijdenont", 27},
        {"nachtontheffing", 27},   {"overig", 29},           {"growshop", 30},         {"voetbal", 31},
        {"coffeeshop", 32},        {"bezwaarenberoep", 33}};
    if (Naam == "huidig") return CurrentProduktType();
    for (const auto& [naam, nr] : types)
        if (Naam == naam) return nr;
    return 0;
}

int LegesSoort(const std::string& Rest) {
    // "huidig" gives -2, which LegesHuidig treats as "any kind" and LegesTarief clamps to 0.
    // Another number is taken as it stands, and text that is not a number gives 1.
    if (Rest == "nieuw") return 0;
    if (Rest == "wijziglok") return 1;
    if (Rest == "wijzigleiding") return 2;
    if (Rest == "geweigerd") return 3;
    if (Rest == "huidig") return -2;
    int n = 0;
    return TryStrToInt(Rest, n) ? n : 1;
}

// Amounts are stored in cents: 12345 gives 123.45 and 500 gives "  5.00", padded to six
// characters, with the decimal separator Format uses.
std::string Bedrag(double Cents) { return Format("%6.2f", Cents / 100); }

// The tariff of the subject's area.
std::string LegesTarief(const TTagContext& C, int ProduktType, int Soort) {
    // A subject with no area, or an area of zero or less, uses area 1.
    int gebied = MainDb().GetIntegerFmt("SELECT GEBIEDNR FROM SUBJECT WHERE SUBJECTID = %d", {C.SubjectID}, 1);
    if (gebied <= 0) gebied = 1;
    auto q = MainDb().OpenQueryFmt(
        "SELECT WAARDE FROM LEGESW WHERE PRODUKTTYPENR=%d AND SOORTLEGES=%d AND GEBIEDNR = %d ORDER BY VANAF",
        {ProduktType, std::max(Soort, 0), gebied});
    if (q->IsEmpty()) return "leges niet gevonden in database";
    // Rows are ordered by VANAF, so the last row is the tariff with the latest start.
    q->Last();
    return Bedrag(q->Fields(0).AsFloat());
}

// The fees of the current case, else of the subject for the session's product type.
std::string LegesHuidig(const TTagContext& C, int Soort, const std::string& Rest) {
    std::string value = "0";
    // ProcesZaak returns -1 when the process has no case, and no fee row has that case number, so
    // the fallback below is used.
    auto q = MainDb().OpenQueryFmt("SELECT * FROM LEGES WHERE ZAAKNR=%d", {ProcesZaak(C.SubjectID, C.ProcesID)});
    if (q->IsEmpty()) {
        q.Close();
        // A negative Soort, from "huidig", drops the kind filter; the last row by PERIODESTART is
        // the most recent period.
        q = Soort < 0 ? MainDb().OpenQueryFmt("SELECT * FROM LEGES WHERE SUBJECTNR=%d AND PRODUKTTYPENR=%d ORDER BY "
                                          "PERIODESTART",
                                          {C.SubjectID, CurrentProduktType()})
                      : MainDb().OpenQueryFmt("SELECT * FROM LEGES WHERE SUBJECTNR=%d AND PRODUKTTYPENR=%d AND SOORTLEGES "
                                          "= %d ORDER BY PERIODESTART",
                                          {C.SubjectID, CurrentProduktType(), Soort});
        q->Last();
    } else {
        // The case statement has no order, so the row with the largest key stands for the case's
        // latest fee.
        LastByKey(*q);
    }
    if (q->IsEmpty()) return value;
    // Rest doubles as a column name: "huidig.betaald" reads the betaald column, while a rest that
    // is not a column, such as "nieuw", reads the amount.
    const std::string column = q->FindField(Rest) ? Rest : "waarde";
    if (column == "waarde") return Bedrag(q->FieldByName(column).AsFloat());
    if (column == "betaald") return q->FieldByName(column).AsInteger() == 1 ? "ja" : "nee";
    if (column == "betaalwijze") {
        static const char* wijzen[] = {"Betaalwijze onbekend", "Pin", "Chip", "Bank of giro"};
        const int w = q->FieldByName(column).AsInteger();
        // Values outside 0..3 give "0", the starting value.
        return w >= 0 && w <= 3 ? wijzen[w] : value;
    }
    return FieldRule(*q, column, C.GebiedID);
}

// ---------------------------------------------------------------- extra information

// A chapter name as the tags write it: lower case, "_" for a blank.
std::string Hoofdstuk(const std::string& Field) { return StrReplaceAll(AnsiLowerCase(Field), "_", " "); }

// One item of an information chapter: its id, its name and the subject's text for it.
struct TInfoRegel {
    int InfoID;
    std::string Naam;
    std::string Tekst;
};

// The rows of a statement over INFO (and SUBJECTINFO), by item id: the
// statements have no order.
std::vector<TInfoRegel> InfoRegels(TOpenQuery Q) {
    std::vector<TInfoRegel> regels;
    for (Q->First(); !Q->Eof(); Q->Next()) {
        // A statement that has no INFOTEXT column gives '' as the text instead of failing on the
        // lookup.
        const TField* tekst = Q->FindField("INFOTEXT");
        regels.push_back({Q->FieldByName("INFOID").AsInteger(), Q->FieldByName("NAME").AsString(),
                          tekst ? tekst->AsString() : std::string()});
    }
    // The sort is stable, so rows with the same item id keep the order the database returned.
    std::stable_sort(regels.begin(), regels.end(),
                     [](const TInfoRegel& a, const TInfoRegel& b) { return a.InfoID < b.InfoID; });
    return regels;
}

std::vector<TInfoRegel> SubjectInfo(const TTagContext& C, const std::string& Hoofdstuk) {
    // The chapter is matched by lower-case name in any area, so items of all chapters with that
    // name are included.
    return InfoRegels(MainDb().OpenQueryFmt("select * from info, subjectinfo where subjectnr = %d and infochapternr in "
                                        "(select infochapterid from infochapter where lower(chapter) = '%s') and "
                                        "infonr = infoid",
                                        {C.SubjectID, SQLQuote(Hoofdstuk)}));
}

}  // namespace

void ReadBedrijf(TTagContext& C) { ReadSubject(C, true); }

void ReadSubPersoon(TTagContext& C) { ReadSubject(C, false); }

std::string Aantekeningen(int SubjectID, const std::string& Naam) {
    // Name matching ignores case on both sides; no notes gives ''.
    auto q = MainDb().OpenQueryFmt("select * from aantekening where subjectnr=%d AND Lower(NAAM)='%s'",
                               {SubjectID, SQLQuote(AnsiLowerCase(Naam))});
    std::vector<std::pair<int, std::string>> notes;
    for (q->First(); !q->Eof(); q->Next())
        notes.emplace_back(q->Fields(0).AsInteger(), q->FieldByName("AANTEKENING").AsString());
    // The first column orders the notes because the statement has no ORDER BY.
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string value;
    for (size_t i = 0; i < notes.size(); ++i) value += (i ? "\n" : "") + notes[i].second;
    return value;
}

int ProcesZaak(int SubjectID, int ProcesID) {
    {
        // An open case is one without a decision date. This statement is used only when exactly
        // one is open; none or several open cases fall through to the last case applied for.
        auto q = MainDb().OpenQueryFmt(
            "select zaakid from zaak where subjectnr = %d and procesnr = %d and besluitdd is null", {SubjectID, ProcesID});
        if (q->RecordCount() == 1) return q->Fields(0).AsInteger();
    }
    // Ordered by application date, the last row is the latest request. Example: cases 4 (applied
    // in March) and 9 (applied in May), both decided, give 9.
    auto q = MainDb().OpenQueryFmt("select zaakid, aanvraagdd from zaak where subjectnr = %d and procesnr = %d order by "
                               "aanvraagdd",
                               {SubjectID, ProcesID});
    if (q->IsEmpty()) return -1;
    q->Last();
    return q->Fields(0).AsInteger();
}

void ReadProces(TTagContext& C) {
    const std::string& f = C.Field;
    if (f == "produkttype") {
        auto q = MainDb().OpenQueryFmt("select beschrijving from produkttype where produkttypeid = %d",
                                   {CurrentProduktType()});
        // The statement reads the first column of the current row with no empty check on the
        // result.
        C.Value = q->Fields(0).AsString();
    } else if (f == "registratienummer") {
        C.Value = DataParent().GetRegistratieNummer(ProcesZaak(C.SubjectID, C.ProcesID));
    } else if (f == "artikelnummer") {
        // The session's product type picks the per-area setting that holds the article number;
        // with a type not listed, Value is left as it was.
        static const std::pair<int, const char*> settings[] = {
            {1, "artikelnummer"},     {3, "artikelnummer_ex"},      {5, "artikelnummer_aw"},
            {9, "artikelnummer_a35"}, {20, "artikelnummer_apv"},    {22, "artikelnummer_evn"},
            {23, "artikelnummer_vv"}, {24, "artikelnummer_si"},     {25, "artikelnummer_escort"},
            {26, "artikelnummer_speelhal"}, {27, "artikelnummer_os"}, {30, "artikelnummer_gs"},
            {32, "artikelnummer_cv"}};
        for (const auto& [type, name] : settings)
            if (type == CurrentProduktType()) C.Value = Setting(name, C.GebiedID);
    } else {
        auto q = MainDb().OpenQueryFmt("select * from proces where procesid = %d", {C.ProcesID});
        // A missing or NULL documentvlgnr gives "0" instead of ''.
        C.Value = FieldRule(*q, f, C.GebiedID, f == "documentvlgnr" ? "0" : "");
    }
}

void ReadLeges(TTagContext& C) {
    // Example: "drankhoreca.nieuw" reads the area tariff for product type 1 and kind 0, and
    // "huidig.betaald" reads the paid flag of the current fee.
    const auto [type, rest] = SplitAtPoint(C.Field);
    const int soort = LegesSoort(rest);
    C.Value = type == "huidig" ? LegesHuidig(C, soort, rest) : LegesTarief(C, LegesProduktType(type), soort);
}

std::string EvenementCategorie(TDataSet& Event) {
    std::string value = "[Categorie niet gevonden]";
    const std::string type = Event.FieldByName("EVENEMENTTYPENR").AsString();
    // The chapter must exist exactly once; otherwise the bracketed "not found" text is returned.
    auto chapter = MainDb().OpenQuery("Select InfoChapterID from InfoChapter Where Chapter = 'Evenementen - type'");
    if (chapter->RecordCount() != 1) return value;
    auto q = MainDb().OpenQueryFmt("Select Name, Category from Info Where InfoChapterNr = %d",
                               {chapter->Fields(0).AsInteger()});
    // The type number is compared as text with a one-character piece of the lower-cased category,
    // so only single-character type numbers can match; the first matching row in database order
    // wins.
    for (q->First(); !q->Eof(); q->Next())
        if (utf8::Substr(AnsiLowerCase(q->FieldByName("CATEGORY").AsString()), 1, 1) == type)
            return q->FieldByName("NAME").AsString();
    return value;
}

void ReadExtraInfo(TTagContext& C) {
    C.Value.clear();
    // Each item becomes one line with the RTF paragraph mark; the text after the comma is added
    // only when the subject entered one.
    for (const TInfoRegel& r : SubjectInfo(C, Hoofdstuk(C.Field)))
        C.Value += "- " + r.Naam + (r.Tekst.empty() ? "" : ", " + r.Tekst) + "\\par ";
}

void ReadExtraInfoVerstrekken(TTagContext& C) {
    C.Value.clear();
    // The same lines as ReadExtraInfo, worded as "Het verstrekken van" and using "namelijk" before
    // the text.
    for (const TInfoRegel& r : SubjectInfo(C, Hoofdstuk(C.Field)))
        C.Value += "Het verstrekken van " + r.Naam + (r.Tekst.empty() ? "" : ", namelijk " + r.Tekst) + "\\par ";
}

void ReadExtraInfoExact(TTagContext& C) {
    // The field must hold "chapter#name", e.g. "vergunning#soort_drank" gives chapter "vergunning"
    // and name "soort drank".
    const size_t hash = C.Field.find('#');
    if (hash == std::string::npos) {
        C.Value = "<geen hoofdstuk of naam in tag>";
        return;
    }
    const std::string hoofdstuk = Hoofdstuk(C.Field.substr(0, hash));
    const std::string naam = Hoofdstuk(C.Field.substr(hash + 1));
    auto q = MainDb().OpenQueryFmt("select * from info, subjectinfo where subjectnr = %d and infochapternr in (select "
                               "infochapterid from infochapter where lower(chapter) = '%s') and infonr = infoid and "
                               "lower(name) = '%s'",
                               {C.SubjectID, SQLQuote(hoofdstuk), SQLQuote(naam)});
    const std::vector<TInfoRegel> regels = InfoRegels(std::move(q));
    // Several answers give the text of the one with the smallest item id.
    C.Value = regels.empty() ? Format("<combinatie (hoofdstuk %s; naam %s) niet gevonden>", hoofdstuk, naam)
                             : regels.front().Tekst;
}

void ReadExtraInfoJaNee(TTagContext& C) {
    C.Value.clear();
    int chapter = -1;
    {
        // Unlike the other readers, this one matches only the chapter in the subject's own area.
        // With several matches the smallest id is used; none leaves -1, which lists no items and
        // so gives ''.
        auto q = MainDb().OpenQueryFmt("select infochapterid from infochapter where lower(chapter) = '%s' and gebiednr = %d",
                                   {SQLQuote(Hoofdstuk(C.Field)), DataParent().GetGebiedID(C.SubjectID)});
        if (!q->IsEmpty()) {
            FirstByKey(*q);
            chapter = q->Fields(0).AsInteger();
        }
    }
    const std::vector<TInfoRegel> items = InfoRegels(MainDb().OpenQueryFmt("select * from info where infochapternr = %d", {chapter}));
    const std::vector<TInfoRegel> antwoorden = InfoRegels(MainDb().OpenQueryFmt(
        "select * from info, subjectinfo where subjectnr = %d and infochapternr = %d and infonr = infoid",
        {C.SubjectID, chapter}));
    // Every item of the chapter is listed, whether or not the subject answered it. An item with no
    // answer gets "nee", an answer without text gets "ja", and an answer with text gets "ja"
    // followed by that text.
    for (const TInfoRegel& item : items) {
        const auto a = std::find_if(antwoorden.begin(), antwoorden.end(),
                                    [&](const TInfoRegel& r) { return r.InfoID == item.InfoID; });
        if (a == antwoorden.end())
            C.Value += item.Naam + "\\tab nee \\par ";
        else if (a->Tekst.empty())
            C.Value += item.Naam + "\\tab ja \\par ";
        else
            C.Value += item.Naam + "\\tab ja namelijk" + a->Tekst + "\\par ";
    }
}

void ReadExtraGInfoVerstrekken(TTagContext& C) {
    C.Value.clear();
    int snapshot = -1;
    {
        // Only the company's snapshot marked huidig is read; a company without one gives ''. If
        // several are marked, the smallest id is used.
        auto q = MainDb().OpenQueryFmt("select ges_bedrijfid from ges_bedrijf where bedrijfnr=%d and huidig = 1",
                                   {C.BedrijfID});
        if (q->IsEmpty()) return;
        FirstByKey(*q);
        snapshot = q->Fields(0).AsInteger();
    }
    auto q = MainDb().OpenQueryFmt("select * from ges_info where ges_bedrijfnr = %d and lower(hoofdstuk)='%s'",
                               {snapshot, SQLQuote(Hoofdstuk(C.Field))});
    // The snapshot keeps an item as its name and text in ONDERDEEL.
    const char* column = q->FindField("NAME") ? "NAME" : "ONDERDEEL";
    // The chapter is matched by lower-case name within the snapshot, and rows come in database
    // order.
    for (q->First(); !q->Eof(); q->Next())
        C.Value += "Het verstrekken van " + q->FieldByName(column).AsString() + "\\par ";
}

}  // namespace tekst
