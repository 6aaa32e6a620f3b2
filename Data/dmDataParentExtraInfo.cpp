// Extra information, notes, shadow fields and fees.
#include <cstdlib>

#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uSavePointGuard.h"

using namespace dmdata;

namespace {

// Passed as the width to SQLQuote for the text stored in SUBJECTINFO.INFOTEXT by SetExtraInfo.
constexpr int InfoTextWidth = 255;

// The shadow tables of the schema; the name reaches SQL as an identifier.
const std::string& CheckShadow(const std::string& Shadow) {
    // The comparison is in upper case, so "persoon" and "Persoon" both pass, but the caller's
    // spelling is returned unchanged and that spelling is what ends up in the table names.
    const std::string upper = UpperCase(Shadow);
    if (upper != "SUBJECT" && upper != "PERSOON" && upper != "LOKALITEIT")
        throw EArgumentException("Onbekende schaduwtabel: " + Shadow);
    return Shadow;
}

}  // namespace

// ------------------------------------------------------------------ extra information

int TmodDataParent::GetEIChapterID(const std::string& Chapter, int Gebied, bool InsertIfNecessary) {
    // Stays -1 when no chapter of that name exists in the area and InsertIfNecessary is false.
    int result = -1;
    {
        auto q = Db().OpenQueryFmt("select * from infochapter where gebiednr = %d and lower(chapter)='%s'",
                                   {Gebied, SQLQuote(AnsiLowerCase(Chapter))});
        result = MinFirstColumn(*q, -1);  // INFOCHAPTERID; lowest key of equal names
    }
    // A new chapter is made only after the lookup found none, so a second call with the same name
    // in any letter case finds the existing chapter.
    if (result == -1 && InsertIfNecessary) result = InsertExtraInfoChapter(Chapter, Gebied);
    return result;
}

int TmodDataParent::GetEIInfoID(int ChapterID, const std::string& InfoName, bool WithText, bool InsertIfNecessary) {
    int result = -1;
    {
        auto q = Db().OpenQueryFmt("select * from info where infochapternr = %d and lower(name)='%s'",
                                   {ChapterID, SQLQuote(AnsiLowerCase(InfoName))});
        result = MinFirstColumn(*q, -1);  // INFOID
    }
    // Without InsertIfNecessary the result stays -1 when the chapter holds no info of that name.
    if (result == -1 && InsertIfNecessary) result = InsertExtraInfoName(InfoName, ChapterID, WithText);
    return result;
}

int TmodDataParent::GetEIInfoID(const std::string& Chapter, const std::string& InfoName, int Gebied, bool WithText,
                                bool InsertIfNecessary) {
    // A chapter that is not found and not inserted gives -1, so the info lookup then searches
    // infochapternr = -1 and finds nothing unless inserting.
    const int chapterID = Parent().GetEIChapterID(Chapter, Gebied, InsertIfNecessary);
    return Parent().GetEIInfoID(chapterID, InfoName, WithText, InsertIfNecessary);
}

int TmodDataParent::InsertExtraInfoChapter(const std::string& ChapterName, int Gebied) {
    // The highest number is read over the chapters of every area, so a new chapter comes after all
    // of them: a maximum of 7 gives the new chapter 8.
    const int volgnummer = Db().GetInteger("select max(volgnummer) from infochapter", -1);
    const int id = Db().GetAnyID("GEN_INFOCHAPTERID");
    Db().ExecuteSQLStatementFmt(
        "INSERT INTO INFOCHAPTER(INFOCHAPTERID, CHAPTER, GEBIEDNR, VOLGNUMMER) VALUES (%d, '%s', %d, %d)",
        {id, SQLQuote(ChapterName), Gebied, volgnummer + 1});
    return id;
}

int TmodDataParent::InsertExtraInfoName(const std::string& InfoName, int ChapterID, bool WithText) {
    const int id = Db().GetAnyID("GEN_INFOID");
    // As with chapters, the sequence number spans all info rows of all chapters, not just those of
    // ChapterID.
    const int volgnummer = Db().GetInteger("select max(volgnummer) from info", -1);
    Db().ExecuteSQLStatementFmt(
        "insert into info (infoid, infochapternr, name, withtext, volgnummer) values (%d, %d, '%s', %d, %d)",
        {id, ChapterID, SQLQuote(InfoName), BoolToInt(WithText), volgnummer + 1});
    return id;
}

void TmodDataParent::SetExtraInfo(int SubjectID, int InfoID, const std::string& InfoText, bool HasValue) {
    // Quoted once, before the branch, so the update and the insert store the same text.
    const std::string text = SQLQuote(InfoText, InfoTextWidth);
    if (!HasValue) {
        Db().ExecuteSQLStatementFmt("delete from subjectinfo where subjectnr = %d and infonr = %d",
                                    {SubjectID, InfoID});
        return;
    }
    // An upsert by counting first: an existing row for this subject and info gets the new text,
    // otherwise a row is added. With HasValue false the row is removed instead, whatever the text.
    if (Db().CountRecordFmt("select count(subjectnr) from subjectinfo where subjectnr = %d and infonr = %d",
                            {SubjectID, InfoID}) > 0)
        Db().ExecuteSQLStatementFmt("update subjectinfo set infotext = '%s' where subjectnr=%d and infonr=%d",
                                    {text, SubjectID, InfoID});
    else
        Db().ExecuteSQLStatementFmt("insert into subjectinfo(subjectnr, infonr, infotext) values(%d, %d, '%s')",
                                    {SubjectID, InfoID, text});
}

void TmodDataParent::SetExtraInfo(int SubjectID, const std::string& ChapterName, const std::string& InfoName,
                                  bool HasValue) {
    // A flag-style entry: the info is created without text if needed, and only its presence is
    // stored, with an empty text.
    const int infoID = GetEIInfoID(ChapterName, InfoName, GetGebiedID(SubjectID), false, true);
    SetExtraInfo(SubjectID, infoID, "", HasValue);
}

void TmodDataParent::SetExtraInfo(int SubjectID, const std::string& ChapterName, const std::string& InfoName,
                                  const std::string& InfoText) {
    // A text entry: an empty InfoText counts as no value and removes the row, so an empty string
    // never gets stored.
    const int infoID = GetEIInfoID(ChapterName, InfoName, GetGebiedID(SubjectID), true, true);
    Parent().SetExtraInfo(SubjectID, infoID, InfoText, !InfoText.empty());
}

// ------------------------------------------------------------------ notes

std::string TmodDataParent::GetAantekening(int SubjectID, const std::string& Naam) {
    // The name is matched in lower case on both sides, so "Bijzonderheden" and "bijzonderheden"
    // are one note.
    auto q = Db().OpenQueryFmt("select * from aantekening where subjectnr=%d AND lower(NAAM)='%s'",
                               {SubjectID, SQLQuote(AnsiLowerCase(Naam))});
    // No ORDER BY: the note with the lowest key, the same on every backend.
    int lowest = 0;
    std::string result;
    bool found = false;
    for (; !q->Eof(); q->Next()) {
        const int id = q->FieldByName("AANTEKENINGID").AsInteger();
        // Keeps the text of the row with the smallest AANTEKENINGID; an empty string is returned
        // when no row matches.
        if (found && id >= lowest) continue;
        found = true;
        lowest = id;
        result = q->FieldByName("AANTEKENING").AsString();
    }
    return result;
}

void TmodDataParent::InsertAantekening(int SubjectID, TDateTime Datum, const std::string& Eigenaar,
                                       const std::string& Naam, const std::string& Aantekening) {
    // The key comes from the generator inside the statement itself, and the note text goes in
    // through the :aantekening parameter rather than being spliced into the SQL.
    Db().UpdateBlob(FormatV("insert into aantekening (aantekeningid, subjectnr, datum, eigenaar, naam, aantekening) "
                            "values (%s, %d, %s, '%s', '%s', :aantekening)",
                            {GeneratorSQL("GEN_AANTEKENINGID", 1, dtOracle), SubjectID,
                             DateTimeToSQL(dtOracle, Datum), SQLQuote(Eigenaar), SQLQuote(Naam)}),
                    "aantekening", Aantekening);
}

void TmodDataParent::UpdateAantekening(int SubjectID, const std::string& Naam, const std::string& Aantekening) {
    int id = 0;
    std::string eigenaar;
    {
        auto q = Db().OpenQueryFmt(
            "SELECT AANTEKENINGID, EIGENAAR FROM AANTEKENING WHERE LOWER(NAAM)='%s' and SUBJECTNR=%d",
            {SQLQuote(AnsiLowerCase(Naam)), SubjectID});
        // No note of that name means nothing is changed and nothing is inserted.
        if (q->Eof()) return;
        // No ORDER BY: the note with the lowest key.
        id = MinFirstColumn(*q, -1);
        // A second pass over the same rows picks the owner of the row MinFirstColumn chose, so
        // owner and key come from one note.
        for (q->First(); !q->Eof(); q->Next())
            if (q->Fields(0).AsInteger() == id) eigenaar = q->Fields(1).AsString();
    }
    // The note is replaced by delete and insert under the same key, keeping the owner but stamping
    // the current time as its date.
    Db().ExecuteSQLStatementFmt("DELETE FROM AANTEKENING WHERE AANTEKENINGID = %d", {id});
    const std::string sql =
        FormatV("insert into aantekening (aantekeningid, subjectnr, datum, eigenaar, naam, aantekening) "
                "values (%d, %d, %s, '%s', '%s', :aantekening)",
                {id, SubjectID, DateTimeToSQL(dtOracle, Now()), SQLQuote(eigenaar), SQLQuote(Naam)});
    // BoundedText keeps the log line bounded while the note text itself stays out of the SQL as a
    // blob parameter.
    GlobalLog->AddLog(ltStandard, "Update bijzonderheden in aantekeningtabel : Query : " + BoundedText(sql));
    Db().UpdateBlob(sql, "aantekening", Aantekening);
}

std::string TmodDataParent::GetBijzonderheden(int SubjectID) {
    std::string result = GetAantekening(SubjectID, "bijzonderheden");
    // Falls back to the text kept on the company rows when there is no note or it is empty.
    if (result.empty())
        result = Db().GetTextFmt("select bijzonderheden from bedrijf where subjectnr = %d order by bedrijfid",
                                 {SubjectID});
    return result;
}

void TmodDataParent::SaveBijzonderheden(int SubjectID, const std::string& Bijzonderheden) {
    // Surrounding whitespace is dropped first, so input of only spaces is treated as empty and
    // deletes the note.
    const std::string text = Trim(Bijzonderheden);
    GlobalLog->AddLog(ltStandard, "Saving bijzonderheden after makeup ('" + SQLQuote(text) + "')");
    // The caller's transaction stays open and whole: only this work is undone
    // on a failure, and the failure goes on to the caller.
    TSavePointGuard guard(Db());
    try {
        // The name in any case, as the update and the reads find it: an older
        // note "Bijzonderheden" is this note, not a reason to add a second.
        const int count = Db().CountRecordFmt(
            "SELECT COUNT(AANTEKENINGID) FROM AANTEKENING WHERE SUBJECTNR=%d AND LOWER(NAAM)='bijzonderheden'",
            {SubjectID});
        if (!text.empty()) {
            if (count == 0)
                InsertAantekening(SubjectID, Now(), GetCurrentGebruikerNaam(), "bijzonderheden", text);
            else
                UpdateAantekening(SubjectID, "bijzonderheden", text);
        } else if (count > 0) {
            // Removes every note of that name for the subject in any letter case, not just the
            // lowest-keyed one.
            Db().ExecuteSQLStatement("DELETE FROM AANTEKENING WHERE LOWER(NAAM)='bijzonderheden' AND SUBJECTNR=" +
                                     IntToStr(SubjectID));
        }
        // Success keeps the work inside the caller's transaction; no commit happens here.
        guard.Release();
    } catch (...) {
        // Undoes only the inserts, updates or deletes made after the guard was created, shows the
        // message and rethrows the same exception.
        guard.Rollback();
        DataMessage(mtError,
                    "De aanpassingen in het bijzonderhedenveld zijn niet opgeslagen, een andere gebruiker heeft dit "
                    "veld aangepast terwijl u dit bedrijf had geopend");
        throw;
    }
}

// ------------------------------------------------------------------ shadow fields

int TmodDataParent::GetShadowFieldID(const std::string& Shadow, const std::string& FieldName) {
    // Validated before the name is spliced into three identifiers; with "Persoon" and field "Naam"
    // the query reads SH_PersoonID from SH_Persoon.
    CheckShadow(Shadow);
    const std::string sql = FormatV("SELECT SH_%sID FROM SH_%s WHERE LOWER(NAAM)='%s'",
                                    {Shadow, Shadow, SQLQuote(AnsiLowerCase(FieldName))});
    auto q = Db().OpenQuery(sql);
    int count = 0;
    int result = -1;
    for (; !q->Eof(); q->Next()) {
        ++count;
        result = q->Fields(0).AsInteger();
    }
    // Both no match and an ambiguous name are errors here, and the message carries the full SQL
    // and the row count.
    if (count != 1) throw Exception(Format("\"%s\" returns %d values (should be 1).", sql, count));
    return result;
}

std::string TmodDataParent::GetShadowValue(const std::string& Shadow, const std::string& FieldName, int ID) {
    CheckShadow(Shadow);
    int fieldID = -1;
    try {
        fieldID = GetShadowFieldID(Shadow, FieldName);
    } catch (const std::exception&) {
        // An unknown or ambiguous field name yields an empty value instead of an error, unlike
        // UpdateShadowField.
        return {};
    }
    const std::string sql = FormatV("select waarde from shv_%s where sh_%snr = %d and %snr = %d",
                                    {Shadow, Shadow, fieldID, Shadow, ID});
    auto q = Db().OpenQuery(sql);
    int count = 0;
    std::string result;
    for (; !q->Eof(); q->Next()) {
        ++count;
        result = q->Fields(0).AsString();
    }
    // No row gives an empty string; two or more rows for one field and record are an error.
    if (count > 1) throw Exception(Format("\"%s\" returns %d values (should be 1 or 0).", sql, count));
    return result;
}

void TmodDataParent::UpdateShadowField(const std::string& Shadow, const std::string& FieldName,
                                       const std::string& Value, int RelevantID) {
    // Field lookup comes first, so an unknown or ambiguous field raises an exception before any
    // row is deleted, and the shadow name has been checked by then.
    const int fieldID = GetShadowFieldID(Shadow, FieldName);
    // Delete then insert replaces the value, leaving exactly one row per field and record
    // afterwards.
    Db().ExecuteSQLStatementFmt("DELETE FROM SHV_%s WHERE SH_%sNR = %d AND %sNR  = %d",
                                {Shadow, Shadow, fieldID, Shadow, RelevantID});
    Db().UpdateBlob(FormatV("INSERT INTO SHV_%s (SH_%sNR, %sNR, WAARDE) VALUES (%d, %d, :waarde)",
                            {Shadow, Shadow, Shadow, fieldID, RelevantID}),
                    "waarde", Value);
}

// ------------------------------------------------------------------ fees

std::string TmodDataParent::GetLegesWaarde(int ProduktType, int LegesSoort, int GebiedNR, TDateTime Vanaf) {
    // LegesSoort 4 adds no SOORTLEGES condition, so fees of every kind match; the text ends in a
    // space so it joins the next AND.
    const std::string soort = LegesSoort == 4 ? std::string() : Format("AND SOORTLEGES=%d ", LegesSoort);
    auto q = Db().OpenQueryFmt(
        "SELECT VANAF, WAARDE FROM LEGESW WHERE PRODUKTTYPENR=%d %sAND VANAF>=%s AND GEBIEDNR = %d ORDER BY VANAF",
        {ProduktType, soort, DateTimeToSQL(dtOracle, Vanaf), GebiedNR});
    // Only the first row counts, the one with the earliest VANAF on or after the given date; no
    // row gives "0".
    if (q->Eof()) return "0";
    // Cents as whole numbers: no rounding of a binary fraction.
    const long long cents = q->FieldByName("WAARDE").IsNull() ? 0 : q->FieldByName("WAARDE").AsInteger();
    const unsigned long long magnitude = static_cast<unsigned long long>(std::llabs(cents));
    const int fraction = static_cast<int>(magnitude % 100);
    std::string text = (cents < 0 ? "-" : "") + IntToStr(static_cast<int64_t>(magnitude / 100)) +
                       FormatSettings()->DecimalSeparator + (fraction < 10 ? "0" : "") + IntToStr(fraction);
    // Padded on the left with spaces to 8 characters: "-12,05" becomes two spaces followed by the
    // value; longer text is left as is.
    if (text.size() < 8) text.insert(0, 8 - text.size(), ' ');
    return text;
}
