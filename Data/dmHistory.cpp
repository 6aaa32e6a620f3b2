// Company history: taking, restoring and deleting snapshots.
//
// The column copies are data: per table a list of {column, kind}, read from
// the source row by the same name and written into the target row. Snapshot
// and restore share the lists where the columns agree.
#include "dmHistory.h"

#include <algorithm>
#include <map>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "QVIntlist.h"
#include "Utf8.h"
#include "dmDataParent.h"
#include "dmDataParentInternal.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"
#include "uSavePointGuard.h"

using namespace dmdata;

// Copies a company and its dependent rows into the GES_ snapshot tables, writes a snapshot back
// over the live rows, and deletes snapshots. Each public method runs its Do* counterpart inside
// AllOrNothing, and the Do* methods call each other without a guard of their own, so a whole chain
// shares one savepoint; the DoCommit variants then call CommitRetaining. Snapshot and restore walk
// the same tables in numbered steps and copy columns through the THistColumn lists and
// HistoryValueSQL. Ids of lookup tables are stored as descriptions and looked up again on restore.
// HUIDIG=1 on GES_BEDRIJF marks the current snapshot: SaveToHistoryForAanvraag sets it,
// SaveToHistoryForReal and RestoreHistory clear it.
std::unique_ptr<TmodHistory> modHistory;

// ------------------------------------------------------------------ values

std::string HistoryValueSQL(const TDbValue& Value, THistKind Kind) {
    // Turns a stored value into an SQL literal for its column kind. n and n0 give integers, and a
    // null or unusable value becomes NULL or 0. f gives a float, with "0" as the fallback. t gives
    // a quoted text, and d and tm give a date or a time, with NULL for a missing one.
    switch (Kind) {
        case THistKind::n:
        case THistKind::n0: {
            const std::string none = Kind == THistKind::n ? "NULL" : "0";
            switch (Value.Kind()) {
                case TDbValue::vkInteger: return IntToStr(Value.AsInt64());
                case TDbValue::vkFloat: return FloatToSQL(Value.AsFloat());
                case TDbValue::vkText: {
                    // Stored text reaches SQL only as a number.
                    int64_t v = 0;
                    // Example: " 12 " gives 12; "12a" gives NULL for n and 0 for n0.
                    return TryStrToInt64(Trim(Value.AsString()), v) ? IntToStr(v) : none;
                }
                default: return none;
            }
        }
        case THistKind::f: {
            if (Value.Kind() == TDbValue::vkInteger || Value.Kind() == TDbValue::vkFloat)
                return FloatToSQL(Value.AsFloat());
            double v = 0;
            // A decimal comma is accepted: "2,5" becomes 2.5. Any other text, or a null, gives
            // "0".
            if (Value.Kind() == TDbValue::vkText &&
                TryStrToFloat(StringReplace(Trim(Value.AsString()), ",", "."), v, '.'))
                return FloatToSQL(v);
            return "0";
        }
        case THistKind::t: return "'" + SQLQuote(Value.AsString()) + "'";
        case THistKind::d:
        case THistKind::tm: {
            TDateTime v = 0;
            try {
                v = Value.IsNull() ? 0 : Value.AsDateTime();
            } catch (const std::exception&) {
                v = 0;  // a text that is no date
            }
            // TDateTime 0 is day zero, so a null, an unreadable text, or any value at or before it
            // is written as NULL.
            if (v <= 0) return "NULL";
            return Kind == THistKind::d ? DateTimeToSQL(dtOracle, v) : TimeToSQL(dtOracle, v);
        }
    }
    // Reached only for a THistKind value outside the listed cases.
    return "NULL";
}

namespace {

using K = THistKind;

// Name is both the field read from the source row and the column written in the target, so one
// list serves a table pair only where both tables use the same name.
struct THistColumn {
    const char* Name;
    THistKind Kind;
};
using TColumns = std::span<const THistColumn>;

// ---- the copied columns per table, in the order the statements name them

// Company into its snapshot (the descriptions and fixed values come first).
const THistColumn BedrijfColumns[] = {
    {"NAAM", K::t}, {"HANDELSNAAM", K::t}, {"STRAATNAAM", K::t}, {"STRAATNUMMER", K::n},
    {"STRAATLETTER", K::t}, {"STRAAT", K::t}, {"POSTCODECIJFER", K::t}, {"POSTCODELETTER", K::t},
    {"POSTCODE", K::t}, {"PLAATS", K::t}, {"POST_STRAATNAAM", K::t}, {"POST_STRAATNUMMER", K::n},
    {"POST_STRAATLETTER", K::t}, {"POST_STRAAT", K::t}, {"POST_POSTCODECIJFER", K::t},
    {"POST_POSTCODELETTER", K::t}, {"POST_POSTCODE", K::t}, {"POST_PLAATS", K::t}, {"POSTBUSNUMMER", K::t},
    {"POSTB_POSTCODECIJFER", K::t}, {"POSTB_POSTCODELETTER", K::t}, {"POSTB_POSTCODE", K::t},
    {"POSTB_PLAATS", K::t}, {"TELEFOONNUMMER", K::t}, {"MOBIELNUMMER", K::t}, {"FAXNUMMER", K::t},
    {"EMAILADRES", K::t}, {"BESCHRIJVING", K::t}, {"WEBPAGINA", K::t}, {"KVKNUMMER", K::t},
    {"KVKINSCHRIJFDATUM", K::d}, {"KVKGECHECKED", K::d}, {"KADASTER", K::t}, {"HEEFTVERGUNNING", K::n},
    {"DATUMPLAFONDONTHEFFING", K::d}, {"BESTREGAKKOORD", K::n}, {"DOELSTELLING", K::t},
    {"AANVRAAGNAAM", K::t}, {"CHECKBIBOB", K::d}, {"ISMONUMENT", K::n}, {"PREF_ADRES", K::n},
    {"TOEZICHTSNIVEAU", K::n}, {"VESTIGINGSNUMMER", K::t}};

// The snapshot back into the company (the visiting address is not written
// back; the three descriptions become ids between KADASTER and HEEFTVERGUNNING).
const THistColumn BedrijfRestoreColumns1[] = {
    {"NAAM", K::t}, {"HANDELSNAAM", K::t}, {"POST_STRAATNAAM", K::t}, {"POST_STRAATNUMMER", K::n0},
    {"POST_STRAATLETTER", K::t}, {"POST_STRAAT", K::t}, {"POST_POSTCODECIJFER", K::t},
    {"POST_POSTCODELETTER", K::t}, {"POST_POSTCODE", K::t}, {"POST_PLAATS", K::t}, {"POSTBUSNUMMER", K::t},
    {"POSTB_POSTCODECIJFER", K::t}, {"POSTB_POSTCODELETTER", K::t}, {"POSTB_POSTCODE", K::t},
    {"POSTB_PLAATS", K::t}, {"TELEFOONNUMMER", K::t}, {"MOBIELNUMMER", K::t}, {"FAXNUMMER", K::t},
    {"EMAILADRES", K::t}, {"BESCHRIJVING", K::t}, {"WEBPAGINA", K::t}, {"KVKNUMMER", K::t},
    {"KVKINSCHRIJFDATUM", K::d}, {"KVKGECHECKED", K::d}, {"KADASTER", K::t}};
// n0 here writes 0 instead of NULL into the company's number and flag columns when the snapshot
// holds none.
const THistColumn BedrijfRestoreColumns2[] = {
    {"HEEFTVERGUNNING", K::n0}, {"DATUMPLAFONDONTHEFFING", K::d}, {"BESTREGAKKOORD", K::n0},
    {"DOELSTELLING", K::t}, {"AANVRAAGNAAM", K::t}, {"CHECKBIBOB", K::d}, {"ISMONUMENT", K::n0},
    {"PREF_ADRES", K::n0}, {"TOEZICHTSNIVEAU", K::n0}, {"VESTIGINGSNUMMER", K::t}};

// Used unchanged for both snapshot and restore.
const THistColumn TerrasColumns[] = {
    {"NUMMER", K::n}, {"BESCHRIJVING", K::t}, {"LIGGING", K::t}, {"LENGTE", K::f}, {"BREEDTE", K::f},
    {"OPPERVLAKTE", K::f}, {"OPENVAN", K::d}, {"OPENTOT", K::d}, {"PARASOLS", K::n},
    {"TERRASSCHOTTEN", K::n}, {"INPANDIGTERRAS", K::n}, {"EILANDTERRAS", K::n}, {"DRIJVENDTERRAS", K::n},
    {"LUIFELS", K::n}, {"WINTERTERRAS", K::n}, {"OPENBAAR", K::n}, {"VERGVERLEEND", K::n}, {"REDEN", K::t},
    {"OVERIG", K::t}, {"EIGENTERREIN", K::n}, {"VERANDERING", K::t}, {"AFMETING", K::t}, {"SXONR", K::n}};

// Shared by GES_TEROPTIJDEN and TERRASOPTIJDEN; VAN and TOT go through TimeToSQL.
const THistColumn TerrasOpTijdenColumns[] = {{"DAG", K::n},  {"VAN1", K::tm}, {"TOT1", K::tm},
                                             {"VAN2", K::tm}, {"TOT2", K::tm}, {"CHECKED", K::n}};

// Shared by GES_LOK and LOKALITEIT.
const THistColumn LokaliteitColumns[] = {
    {"NUMMER", K::n}, {"OPPERVLAKTE", K::n}, {"HOOGTE", K::n}, {"BESCHRIJVING", K::t},
    {"VERANDERING", K::t}, {"ART46", K::n}, {"AFWIJKENHOOGTE", K::n}, {"AFWIJKENOPPERVLAKTE", K::n},
    {"CONTROLEDATUM", K::d}, {"SXONR", K::n}, {"TOELICHTINGHOOGTE", K::t}, {"TOELICHTINGOPPERVLAKTE", K::t}};

const THistColumn BedrijfOpTijdenColumns[] = {{"DAG", K::n},  {"VAN1", K::tm}, {"TOT1", K::tm},
                                              {"VAN2", K::tm}, {"TOT2", K::tm}, {"KOOPZONDAG", K::n}};

// VANVOOR and TOTNA are kept as texts and written back as numbers.
const THistColumn SchenktijdenColumns[] = {{"DAG", K::n},           {"VAN", K::tm},    {"TOT", K::tm},
                                           {"RONDACTIVITEIT", K::n}, {"VANVOOR", K::t}, {"TOTNA", K::t}};
// On restore, n parses the stored text: "15" becomes 15, and a text that is not a whole number
// becomes NULL.
const THistColumn SchenktijdenRestoreColumns[] = {{"DAG", K::n},           {"VAN", K::tm},    {"TOT", K::tm},
                                                  {"RONDACTIVITEIT", K::n}, {"VANVOOR", K::n}, {"TOTNA", K::n}};

// TYPEONTHEFFINGNR is not in the list: it is stored as a description and looked up again on
// restore.
const THistColumn OntheffingColumns[] = {
    {"ZAAKNR", K::n}, {"BESCHRIJVING", K::t}, {"DOCUMENTNUMMER", K::t}, {"KOPPELREG", K::t}, {"PAD", K::t},
    {"EXTERNID", K::t}, {"DATUMVERLENING", K::d}, {"GELDIGHEIDSDATUMEINDE", K::d}, {"LOCATIE", K::t}};

// On restore PROCESNR and STAPNR are added to these columns.
const THistColumn DocumentColumns[] = {
    {"PRODUKTTYPENR", K::n}, {"BESCHRIJVING", K::t}, {"ZAAKNR", K::n}, {"DOCUMENTNUMMER", K::t}, {"PAD", K::t},
    {"NAAM", K::t}, {"DATUM", K::d}, {"MD5CHECKSUM", K::t}, {"EXTERNID", K::t}};

// The type and the operator are written separately, as texts in the snapshot and as numbers in the
// live table.
const THistColumn SpeelautoColumns[] = {
    {"SERIENUMMER", K::t}, {"KLEUR", K::t}, {"REGNUMMEREXPVERGUNNING", K::t}, {"DATUMEXPVERGUNNING", K::d}};

// INSTANTIENR is kept in the snapshot but not written back.
const THistColumn VergunningColumns[] = {
    {"VERLENINGDATUM", K::d}, {"AANVRAAGDATUM", K::d}, {"GELDIGHEIDSDATUM", K::d}, {"OPSCHORTING", K::n},
    {"EXTERNID", K::t}, {"PAD", K::t}, {"ZAAKNR", K::n}, {"DOCUMENTNUMMER", K::t}, {"REDENAANVRAAG", K::t},
    {"WIJZIGINGSDATUM", K::d}};
// Appended after VergunningColumns only when saving, so the restore never sets INSTANTIENR.
const THistColumn VergunningSnapshotOnly[] = {{"INSTANTIENR", K::n}};

// VERG_ZAAKNR is copied as it stands, so a restored annex links to its permit by case number, not
// by key.
const THistColumn AanhangselColumns[] = {
    {"ZAAKNR", K::n}, {"VERG_ZAAKNR", K::n}, {"VERLENINGDATUM", K::d}, {"PAD", K::t},
    {"EXTERNID", K::t}, {"DOCUMENTNUMMER", K::t}, {"VOLGNUMMER", K::n}};

// ---- statements built from the lists

// Column names and their values, in the same order.
class TColumnValues {
public:
    // Columns and values sit in two parallel vectors; the order of the calls is the order of the
    // columns in the statement.
    TColumnValues& Add(std::string Column, std::string ValueSQL) {
        FColumns.push_back(std::move(Column));
        FValues.push_back(std::move(ValueSQL));
        return *this;
    }
    // Reads each listed name from the current row and appends it with its literal. Returns *this
    // so the calls chain after Add.
    TColumnValues& Copy(TDataSet& Row, TColumns Columns) {
        for (const THistColumn& c : Columns) Add(c.Name, HistoryValueSQL(Row.FieldByName(c.Name).Value(), c.Kind));
        return *this;
    }
    // Example: Add("A", "1").Add("B", "'x'") gives "INSERT INTO T (A, B) VALUES (1, 'x')".
    std::string InsertSQL(const std::string& Table) const {
        return Format("INSERT INTO %s (%s) VALUES (%s)", Table, JoinStrings(FColumns, ", "),
                      JoinStrings(FValues, ", "));
    }
    // " A = 1, B = 'x'" (each pair begins with a blank).
    std::string SetSQL() const {
        std::string r;
        // The leading blank lets callers write "UPDATE BEDRIJF SET" + SetSQL() directly; with no
        // columns the result is "".
        for (size_t i = 0; i < FColumns.size(); ++i) r += (i ? ", " : " ") + FColumns[i] + " = " + FValues[i];
        return r;
    }

private:
    std::vector<std::string> FColumns;
    std::vector<std::string> FValues;
};

// An SQL expression that takes the generator's next value inside the INSERT itself; used where the
// caller never needs the new key. GetAnyID is used where it does.
std::string NextValue(const char* Generator) { return GeneratorSQL(Generator, 1, dtOracle); }
std::string Quoted(const std::string& Text) { return "'" + SQLQuote(Text) + "'"; }

// Every row of Select into Table: its key from Generator's next value, the
// fixed column (a link to the parent row; none when nullptr) and the copied
// columns.
void CopyRows(TKormDatabase& Db, const std::string& Select, const char* Table, const char* Key, const char* Generator,
              const char* FixedColumn, int FixedValue, TColumns Columns) {
    // One INSERT per row, each with a fresh key; no rows in Select means nothing is written.
    auto q = Db.OpenQuery(Select);
    for (; !q->Eof(); q->Next()) {
        TColumnValues v;
        v.Add(Key, NextValue(Generator));
        if (FixedColumn) v.Add(FixedColumn, IntToStr(FixedValue));
        v.Copy(*q, Columns);
        Db.ExecuteSQLStatement(v.InsertSQL(Table));
    }
}

// The first row of a statement without ORDER BY: the lowest key.
int LowestKey(TKormDatabase& Db, const std::string& Select) {
    // Callers treat -1 as "no such row".
    auto q = Db.OpenQuery(Select);
    return MinFirstColumn(*q, -1);
}

// Fails through KormAssert when the parent module has not been created.
TmodDataParent& DataParent() {
    KormAssert(modDataParent != nullptr, "modDataParent bestaat niet.");
    return *modDataParent;
}

// All or nothing in the caller's transaction (see the header).
template <class TWork>
auto AllOrNothing(TKormDatabase& Db, TWork&& Work) {
    // The guard exists before Work runs and is released only after it returns, so an exception
    // leaves the guard unreleased. if constexpr lets one template serve both void work and work
    // that returns a value.
    TSavePointGuard guard(Db);
    if constexpr (std::is_void_v<std::invoke_result_t<TWork>>) {
        Work();
        guard.Release();
    } else {
        auto result = Work();
        guard.Release();
        return result;
    }
}

// HUIDIG=1 marks the snapshot an application works against; LowestKey picks one if several are
// marked.
std::string CurrentSnapshotSQL(int BedrijfID) {
    return Format("select ges_bedrijfid from ges_bedrijf where bedrijfnr = %d and huidig=1", BedrijfID);
}

}  // namespace

TmodHistory::TmodHistory() = default;
TmodHistory::~TmodHistory() = default;

// Every statement of this module goes through MainDatabase, which must be set before any method
// runs.
TKormDatabase& TmodHistory::Db() {
    KormAssert(MainDatabase != nullptr, "MainDatabase bestaat niet.");
    return *MainDatabase;
}

// ================================================================== snapshots

int TmodHistory::SaveToHistory(int SubjectID, int ProduktTypeNr) {
    // Returns the new GES_BEDRIJF key, or -1 when no snapshot was taken.
    return AllOrNothing(Db(), [&] { return DoSaveToHistory(SubjectID, ProduktTypeNr); });
}

// Writes the snapshot in numbered steps. gesID stays -1 when the subject has no company or its
// BEDRIJF row is missing, and then no other table is touched. Step 9 deletes the live documents,
// so after this call they exist only in the snapshot.
int TmodHistory::DoSaveToHistory(int SubjectID, int ProduktTypeNr) {
    LogDebugFmt("TmodHistory.SaveToHistory(SubjectID: %d; ProduktTypeNr: %d): Integer", {SubjectID, ProduktTypeNr});
    TmodDataParent& parent = DataParent();
    TKormDatabase& db = Db();
    const int bedrijfID = parent.GetBedrijfIDFromSubjectID(SubjectID);
    int gesID = -1;
    if (bedrijfID > 0) {
        // 1. the company
        {
            auto q = db.OpenQueryFmt("SELECT * FROM BEDRIJF WHERE BEDRIJFID=%d", {bedrijfID});
            if (!q->Eof()) {
                // Fetched before the insert because every child row below links to it.
                gesID = db.GetAnyID("GEN_GESBEDRIJFID");
                TColumnValues v;
                // The three lookup ids are stored as descriptions; RestoreSnapshot maps them back
                // with GetIDOndernemingsvorm, GetIDOndernemingstype and GetIDRechtsvorm.
                v.Add("GES_BEDRIJFID", IntToStr(gesID))
                    .Add("BEDRIJFNR", IntToStr(bedrijfID))
                    .Add("SNAPSHOTDD", DateTimeToSQL(dtOracle, Now()))
                    .Add("ONDERNEMINGSVORM",
                         Quoted(parent.GetOndernemingsVormBeschrijving(FieldAsInteger(*q, "ONDERNEMINGSVORMNR", 0))))
                    .Add("ONDERNEMINGSTYPE",
                         Quoted(parent.GetOndernemingsTypeBeschrijving(FieldAsInteger(*q, "ONDERNEMINGSTYPENR", 0))))
                    .Add("RECHTSVORM",
                         Quoted(parent.GetRechtsvormBeschrijving(FieldAsInteger(*q, "RECHTSVORMNR", 0))))
                    .Copy(*q, BedrijfColumns);
                db.ExecuteSQLStatement(v.InsertSQL("GES_BEDRIJF"));
            }
        }
        if (gesID != -1) {
            // 2. terraces, each with its opening hours
            {
                auto q = db.OpenQueryFmt("SELECT * FROM TERRAS WHERE BEDRIJFNR = %d ORDER BY NUMMER", {bedrijfID});
                for (; !q->Eof(); q->Next()) {
                    // Fetched first because the terrace's opening hours link to it.
                    const int terrasID = db.GetAnyID("GEN_GESTERRASID");
                    TColumnValues v;
                    v.Add("GES_TERRASID", IntToStr(terrasID)).Add("GES_BEDRIJFNR", IntToStr(gesID)).Copy(*q, TerrasColumns);
                    db.ExecuteSQLStatement(v.InsertSQL("GES_TERRAS"));
                    // The hours are read by the live TERRASID and written under the snapshot's
                    // terrasID.
                    CopyRows(db, Format("SELECT * FROM TERRASOPTIJDEN WHERE TERRASNR = %d", q->FieldByName("TERRASID").AsInteger()),
                             "GES_TEROPTIJDEN", "GES_TEROPTIJDENID", "GEN_GTERRASOPTIJDENID", "GES_TERRASNR", terrasID,
                             TerrasOpTijdenColumns);
                }
            }
            // 3.-5. premises, opening hours, serving hours
            CopyRows(db, Format("SELECT * FROM LOKALITEIT WHERE BEDRIJFNR = %d ORDER BY NUMMER", bedrijfID), "GES_LOK",
                     "GES_LOKID", "GEN_GESLOKALITEITID", "GES_BEDRIJFNR", gesID, LokaliteitColumns);
            CopyRows(db, Format("SELECT * FROM BEDRIJFOPTIJDEN WHERE BEDRIJFNR = %d", bedrijfID), "GES_BEDOPTIJDEN",
                     "GES_BEDOPTIJDENID", "GEN_GESBEDOPTIJDID", "GES_BEDRIJFNR", gesID, BedrijfOpTijdenColumns);
            CopyRows(db, Format("SELECT * FROM SCHENKTIJDEN WHERE BEDRIJFNR = %d", bedrijfID), "GES_SCHENKTIJDEN",
                     "GES_SCHENKTIJDENID", "GEN_GESSCHENKTIJDENID", "GES_BEDRIJFNR", gesID, SchenktijdenColumns);
            // 6. the persons' roles
            DoSaveToHistoryPersoon(SubjectID, gesID, -1);
            // 7. exemptions, with the description of their kind
            {
                auto q = db.OpenQueryFmt("SELECT * FROM ONTHEFFING WHERE SUBJECTNR=%d", {SubjectID});
                std::map<int, std::string> soorten;
                // The type list is loaded only when at least one exemption exists.
                if (!q->Eof()) {
                    TDataList list;
                    parent.GetOntheffingTypeList(list);
                    for (const auto& item : list) {
                        // Entries look like "4=artikel 35". The text before '=' must parse as an
                        // integer, otherwise the entry is skipped; the text after it is the
                        // description.
                        const size_t eq = item.Text.find('=');
                        int id = 0;
                        if (eq != std::string::npos && TryStrToInt(item.Text.substr(0, eq), id))
                            soorten.emplace(id, item.Text.substr(eq + 1));
                    }
                }
                for (; !q->Eof(); q->Next()) {
                    const TField& soort = q->FieldByName("TYPEONTHEFFINGNR");
                    // A kind whose row is gone (or has no description) is
                    // written as a missing kind: the restore refuses an empty one.
                    std::string beschrijving = "ontheffing";
                    // A null kind keeps the default description.
                    if (!soort.IsNull()) {
                        auto it = soorten.find(soort.AsInteger());
                        if (it != soorten.end() && !it->second.empty()) beschrijving = it->second;
                    }
                    TColumnValues v;
                    v.Add("GES_ONTHEFFINGID", NextValue("GEN_GESONTHEFFINGID"))
                        .Add("GES_BEDRIJFNR", IntToStr(gesID))
                        .Add("TYPEONTHEFFING", Quoted(beschrijving))
                        .Copy(*q, OntheffingColumns);
                    db.ExecuteSQLStatement(v.InsertSQL("GES_ONTHEFFING"));
                }
            }
            // 8. extra information; 9. the documents move into the snapshot
            SaveExtraInfo(SubjectID, gesID);
            // The documents are copied and then deleted from DOCUMENT; ProduktTypeNr limits which
            // ones.
            SaveDocuments(SubjectID, ProduktTypeNr, gesID);
            // 10. gaming machines; the operators are read once
            {
                auto q = db.OpenQueryFmt("SELECT * FROM SPEELAUTO WHERE BEDRIJFNR = %d", {bedrijfID});
                std::map<int, std::string> exploitanten;
                // The operators are loaded only when there are machines, then looked up by id for
                // each machine.
                if (!q->Eof()) {
                    auto e = db.OpenQuery("SELECT * FROM EXPLOITANT");
                    for (; !e->Eof(); e->Next())
                        exploitanten.emplace(e->FieldByName("EXPLOITANTID").AsInteger(),
                                             e->FieldByName("NAAM").AsString());
                }
                for (; !q->Eof(); q->Next()) {
                    const TField& nr = q->FieldByName("EXPLOITANTNR");
                    // A null or unknown operator gives an empty name, which the restore finds no
                    // operator for.
                    auto it = nr.IsNull() ? exploitanten.end() : exploitanten.find(nr.AsInteger());
                    TColumnValues v;
                    v.Add("GES_SPEELAUTOID", NextValue("GEN_GESSPEELAUTOID"))
                        .Add("GES_BEDRIJFNR", IntToStr(gesID))
                        .Add("SPEELAUTOTYPE", FieldAsInteger(*q, "SPEELAUTOTYPENR", 0) == 1 ? "'kansspeelautomaat'"
                                                                                          : "'behendigheidsautomaat'")
                        .Add("EXPLOITANT", Quoted(it == exploitanten.end() ? "" : it->second))
                        .Copy(*q, SpeelautoColumns);
                    db.ExecuteSQLStatement(v.InsertSQL("GES_SPEELAUTO"));
                }
            }
            // 11. permits, each with its annexes
            {
                auto q = db.OpenQueryFmt("SELECT * FROM VERGUNNING WHERE SUBJECTNR = %d ORDER BY VERLENINGDATUM",
                                         {SubjectID});
                for (; !q->Eof(); q->Next()) {
                    const int type = FieldAsInteger(*q, "PRODUKTTYPENR", 0);
                    const int module = FieldAsInteger(*q, "APVMODULENR", 0);
                    std::string produktType;
                    // The description comes from the APV module name, from one of two fixed names
                    // chosen by module (1 gives Ochtendontheffing, anything else Nachtontheffing),
                    // or from the product type name. The restore reads it back with
                    // GetProduktTypeID.
                    if (type == cpAPV)
                        produktType = parent.GetAPVModuleNaam(module);
                    else if (type == 27)
                        produktType = module == 1 ? "Ochtendontheffing" : "Nachtontheffing";
                    else
                        produktType = parent.GetProduktType(type);
                    const int vergunningID = db.GetAnyID("GEN_GESVERGUNNINGID");
                    TColumnValues v;
                    v.Add("GES_VERGUNNINGID", IntToStr(vergunningID))
                        .Add("GES_BEDRIJFNR", IntToStr(gesID))
                        .Copy(*q, VergunningColumns)
                        .Copy(*q, VergunningSnapshotOnly)
                        .Add("PRODUKTTYPE", Quoted(produktType));
                    db.ExecuteSQLStatement(v.InsertSQL("GES_VERGUNNING"));
                    // Annexes are found through the permit's ZAAKNR (0 when null) and linked to
                    // the snapshot permit's key.
                    CopyRows(db, Format("SELECT * FROM AANHANGSEL WHERE VERG_ZAAKNR = %d", FieldAsInteger(*q, "ZAAKNR", 0)),
                             "GES_AANHANGSEL", "GES_AANHANGSELID", "GEN_GAANHANGSELID", "GES_VERGUNNINGNR", vergunningID,
                             AanhangselColumns);
                }
            }
        }
    }
    LogDebugFmt("TmodHistory.SaveToHistory(SubjectID: %d; ProduktTypeNr: %d): %d", {SubjectID, ProduktTypeNr, gesID});
    return gesID;
}

// Fills GES_INFO from two sources: the subject's extra information and its visible APV values, the
// latter under the chapter "APV informatie".
void TmodHistory::SaveExtraInfo(int SubjectID, int Ges_BedrijfID) {
    TKormDatabase& db = Db();
    const auto insert = [&](const std::string& hoofdstuk, const std::string& naam, const std::string& tekst) {
        const std::string trimmed = Trim(tekst);
        // Example: name "Terras" with text " 40 m2 " gives "Terras, 40 m2"; an empty or blank text
        // gives just "Terras". RestoreExtraInfo splits this again at the first comma.
        const std::string onderdeel = trimmed.empty() ? naam : naam + ", " + trimmed;
        db.ExecuteSQLStatementFmt("INSERT INTO GES_INFO (GES_BEDRIJFNR, HOOFDSTUK, ONDERDEEL) VALUES (%d, '%s',  '%s')",
                                  {Ges_BedrijfID, SQLQuote(hoofdstuk), SQLQuote(onderdeel, 255)});
    };
    {
        auto q = db.OpenQueryFmt(
            "select * from subjectinfo, infochapter, info where subjectnr = %d and subjectinfo.infonr = info.infoid "
            "and info.infochapternr = infochapter.infochapterid",
            {SubjectID});
        for (; !q->Eof(); q->Next())
            insert(q->FieldByName("CHAPTER").AsString(), q->FieldByName("NAME").AsString(),
                   q->FieldByName("INFOTEXT").AsString());
    }
    auto q = db.OpenQueryFmt(
        "SELECT * FROM SHV_subject, sh_subject where shv_subject.subjectnr = %d and shv_subject.sh_subjectnr = "
        "sh_subject.sh_subjectid",
        {SubjectID});
    // Only rows with ZICHTBAAR = 1 are kept; a null counts as 0.
    for (; !q->Eof(); q->Next())
        if (FieldAsInteger(*q, "ZICHTBAAR", 0) == 1)
            insert("APV informatie", q->FieldByName("NAAM").AsString(), q->FieldByName("WAARDE").AsString());
}

// Copies the subject's documents into the snapshot, limited to ProduktTypeNr when it is above 0,
// and then deletes the copied rows.
void TmodHistory::SaveDocuments(int SubjectID, int ProduktTypeNr, int Ges_BedrijfID) {
    TKormDatabase& db = Db();
    std::vector<int> moved;
    {
        auto q = ProduktTypeNr > 0
                     ? db.OpenQueryFmt("SELECT * FROM DOCUMENT WHERE SUBJECTNR = %d AND PRODUKTTYPENR = %d",
                                       {SubjectID, ProduktTypeNr})
                     : db.OpenQueryFmt("SELECT * FROM DOCUMENT WHERE SUBJECTNR = %d", {SubjectID});
        // The ids are gathered while reading; the deletes run only after the query's scope has
        // ended.
        for (; !q->Eof(); q->Next()) {
            TColumnValues v;
            v.Add("GES_DOCUMENTID", NextValue("GEN_GESDOCUMENTID"))
                .Add("GES_BEDRIJFNR", IntToStr(Ges_BedrijfID))
                .Copy(*q, DocumentColumns);
            db.ExecuteSQLStatement(v.InsertSQL("GES_DOCUMENT"));
            moved.push_back(q->FieldByName("DOCUMENTID").AsInteger());
        }
    }
    for (const int id : moved) db.ExecuteSQLStatementFmt("DELETE FROM DOCUMENT WHERE DOCUMENTID = %d", {id});
}

void TmodHistory::SaveToHistoryPersoon(int SubjectID, int Ges_BedrijfID, int PersoonID) {
    AllOrNothing(Db(), [&] { DoSaveToHistoryPersoon(SubjectID, Ges_BedrijfID, PersoonID); });
}

// Has two modes. With a snapshot key the roles go under ges_bedrijfnr, with no end date. With -1
// they are filed as ended roles: bedrijfnr and subpersoonnr come from the subject, and einddd is
// now. PersoonID -1 takes every person of the subject.
void TmodHistory::DoSaveToHistoryPersoon(int SubjectID, int Ges_BedrijfID, int PersoonID) {
    TKormDatabase& db = Db();
    const bool snapshot = Ges_BedrijfID != -1;
    std::string bedrijfNr = "null", subPersoonNr = "null";
    if (!snapshot) {
        const int bedrijfID = DataParent().GetBedrijfIDFromSubjectID(SubjectID);
        const int subPersoonID = DataParent().GetSubPersoonIDFromSubjectID(SubjectID);
        // -1 from the lookups stays "null" in the insert.
        if (bedrijfID != -1) bedrijfNr = IntToStr(bedrijfID);
        if (subPersoonID != -1) subPersoonNr = IntToStr(subPersoonID);
    }
    const std::string persoon = PersoonID != -1 ? Format(" and persoonnr = %d", PersoonID) : std::string();
    auto q = db.OpenQueryFmt("select * from rolpersoon where subjectnr = %d%s", {SubjectID, persoon});
    for (; !q->Eof(); q->Next()) {
        const int rolNr = FieldAsInteger(*q, "ROLNR", 0);
        const int persoonNr = FieldAsInteger(*q, "PERSOONNR", 0);
        // Roles with a negative number are skipped, and so are roles whose person row no longer
        // exists.
        if (rolNr < 0) continue;
        if (db.CountRecordFmt("select count(persoonid) from persoon where persoonid = %d", {persoonNr}) <= 0) continue;
        // STARTDD goes through HistoryValueSQL as a date, so a null or invalid start date becomes
        // NULL.
        db.ExecuteSQLStatementFmt(
            "insert into ges_rolpersoon (persoonnr, rolnr, produkttypenr, bedrijfnr, ges_bedrijfnr, subpersoonnr, "
            "startdd, einddd) values (%d,        %d,    %d,            %s,        %s,            %s,           %s,      %s)",
            {persoonNr, rolNr, FieldAsInteger(*q, "PRODUKTTYPENR", 0), bedrijfNr,
             snapshot ? IntToStr(Ges_BedrijfID) : std::string("null"), subPersoonNr,
             HistoryValueSQL(q->FieldByName("STARTDD").Value(), THistKind::d),
             snapshot ? std::string("null") : DateTimeToSQL(dtOracle, Now())});
    }
}

// A snapshot that becomes the current one, with the subject marked as in application.
void TmodHistory::SaveToHistoryForAanvraag(int SubjectID, int ProduktTypeNr, bool DoCommit) {
    LogDebugFmt("TmodHistory.SaveToHistoryForAanvraag(SubjectID: %d; ProduktTypeNr: %d; DoCommit: %s)",
                {SubjectID, ProduktTypeNr, BoolToTrueFalse(DoCommit)});
    AllOrNothing(Db(), [&] { DoSaveToHistoryForAanvraag(SubjectID, ProduktTypeNr); });
    if (DoCommit) Db().CommitRetaining();
}

// The subject is marked even when no snapshot could be taken and gesID is -1.
void TmodHistory::DoSaveToHistoryForAanvraag(int SubjectID, int ProduktTypeNr) {
    const int gesID = DoSaveToHistory(SubjectID, ProduktTypeNr);
    Db().ExecuteSQLStatementFmt("update subject set isinaanvraag = 1 where subjectid = %d", {SubjectID});
    Db().ExecuteSQLStatementFmt("update ges_bedrijf set huidig = 1 where ges_bedrijfid = %d", {gesID});
}

void TmodHistory::SaveDocumentsToHistoryForAanvraag(int SubjectID, int ProduktTypeNr, bool DoCommit) {
    LogDebugFmt("TmodHistory.SaveDocumentsToHistoryForAanvraag(SubjectID: %d; ProduktTypeNr: %d)",
                {SubjectID, ProduktTypeNr});
    AllOrNothing(Db(), [&] { DoSaveDocumentsToHistoryForAanvraag(SubjectID, ProduktTypeNr); });
    if (DoCommit) Db().CommitRetaining();
}

// Adds the documents to the current snapshot; nothing happens without a company or a current
// snapshot.
void TmodHistory::DoSaveDocumentsToHistoryForAanvraag(int SubjectID, int ProduktTypeNr) {
    const int bedrijfID = DataParent().GetBedrijfIDFromSubjectID(SubjectID);
    if (bedrijfID <= 0) return;
    const int gesID =
        LowestKey(Db(), Format("select ges_bedrijfid from ges_bedrijf where bedrijfnr=%d and huidig = 1", bedrijfID));
    if (gesID > 0) SaveDocuments(SubjectID, ProduktTypeNr, gesID);
}

// IsInAanvraag is set to false before the guard and becomes true only after a full snapshot was
// taken. That happens when the parent's IsInAanvraag returns -1; otherwise only the documents are
// added, and only when the subject has fewer than 3 processes.
void TmodHistory::MakeTempHistory(int SubjectID, int ProduktTypeNr, bool& IsInAanvraag, bool DoCommit) {
    IsInAanvraag = false;
    AllOrNothing(Db(), [&] {
        TmodDataParent& parent = DataParent();
        if (parent.IsInAanvraag(SubjectID, false) == -1) {
            DoSaveToHistoryForAanvraag(SubjectID, ProduktTypeNr);
            IsInAanvraag = true;
        } else {
            TIntegerList processen;
            parent.GetProcesses(SubjectID, ProduktTypeNr, processen);
            if (processen.Count() < 3) DoSaveDocumentsToHistoryForAanvraag(SubjectID, ProduktTypeNr);
        }
    });
    if (DoCommit) Db().CommitRetaining();
}

void TmodHistory::SaveToHistoryForReal(int SubjectID, bool DoCommit) {
    AllOrNothing(Db(), [&] { DoSaveToHistoryForReal(SubjectID); });
    if (DoCommit) Db().CommitRetaining();
}

// Ends the application: every snapshot of the company stops being current but stays as history.
// The subject's current name, phone, contact and kind become its org_ values.
void TmodHistory::DoSaveToHistoryForReal(int SubjectID) {
    LogDebugFmt("TmodHistory.SaveToHistoryForReal(SubjectID: %d)", {SubjectID});
    const int bedrijfID = DataParent().GetBedrijfIDFromSubjectID(SubjectID);
    if (bedrijfID >= 0)
        Db().ExecuteSQLStatementFmt("update ges_bedrijf set huidig = 0 where bedrijfnr = %d", {bedrijfID});
    Db().ExecuteSQLStatementFmt(
        "update subject set org_naam = naam, org_telefoon=telefoonnummer, org_contactpersoon = contactpersoon, "
        "org_subjectsoortnr=subjectsoortnr,  org_subjectsoort=subjectsoort, isinaanvraag = 0 where subjectid=%d",
        {SubjectID});
}

// Counts each person once, however many roles they hold in the snapshot; roles 0 and 1 are not
// counted.
int TmodHistory::GetTotalWerknemers(int Ges_BedrijfID) {
    return Db().CountRecordFmt(
        "SELECT COUNT(DISTINCT(PERSOONID)) FROM PERSOON WHERE PERSOONID IN (SELECT PERSOONNR FROM GES_ROLPERSOON "
        "WHERE GES_BEDRIJFNR = %d AND ROLNR<>0 AND ROLNR<>1)",
        {Ges_BedrijfID});
}

// ================================================================== restoring

void TmodHistory::RestoreSnapshot(int Ges_BedrijfID, int SubjectID, int BedrijfID) {
    // Overwrites the live company, subject (S) and company (B) rows with snapshot G. Most tables
    // are deleted first and then refilled, but documents are only added. It has no guard of its
    // own, so callers run it inside one.
    TmodDataParent& parent = DataParent();
    TKormDatabase& db = Db();
    const int G = Ges_BedrijfID, S = SubjectID, B = BedrijfID;
    // 1. the company and its subject
    {
        auto q = db.OpenQueryFmt("SELECT * FROM GES_BEDRIJF WHERE GES_BEDRIJFID=%d", {G});
        if (!q->Eof()) {
            TColumnValues v;
            // The lookup descriptions are turned back into ids between the two column lists, so
            // the SET columns keep that order.
            v.Copy(*q, BedrijfRestoreColumns1)
                .Add("ONDERNEMINGSVORMNR", IntToStr(parent.GetIDOndernemingsvorm(FieldAsString(*q, "ONDERNEMINGSVORM"))))
                .Add("ONDERNEMINGSTYPENR", IntToStr(parent.GetIDOndernemingstype(FieldAsString(*q, "ONDERNEMINGSTYPE"))))
                .Add("RECHTSVORMNR", IntToStr(parent.GetIDRechtsvorm(FieldAsString(*q, "RECHTSVORM"))))
                .Copy(*q, BedrijfRestoreColumns2);
            db.ExecuteSQLStatement("UPDATE BEDRIJF SET" + v.SetSQL() + " WHERE BEDRIJFID = " + IntToStr(B));
            // The subject's contact person is taken from the snapshot's AANVRAAGNAAM.
            db.ExecuteSQLStatementFmt(
                "update subject set naam = '%s', plaats='%s', telefoonnummer = '%s', contactpersoon = '%s' where "
                "subjectid=%d",
                {SQLQuote(FieldAsString(*q, "NAAM")), SQLQuote(FieldAsString(*q, "PLAATS")),
                 SQLQuote(FieldAsString(*q, "TELEFOONNUMMER")), SQLQuote(FieldAsString(*q, "AANVRAAGNAAM")), S});
        }
    }
    // 2. terraces, each with its opening hours
    db.ExecuteSQLStatementFmt(
        "DELETE FROM TERRASOPTIJDEN WHERE TERRASNR IN (SELECT TERRASID FROM TERRAS WHERE BEDRIJFNR = %d)", {B});
    // The opening hours are deleted first because their subquery finds the terraces through
    // TERRAS; once the terraces are gone it would match nothing.
    db.ExecuteSQLStatementFmt("delete from terras where bedrijfnr = %d", {B});
    {
        auto q = db.OpenQueryFmt("SELECT * FROM GES_TERRAS WHERE GES_BEDRIJFNR = %d ORDER BY NUMMER", {G});
        for (; !q->Eof(); q->Next()) {
            const int terrasID = db.GetAnyID("GEN_TERRASID");
            TColumnValues v;
            v.Add("TERRASID", IntToStr(terrasID)).Add("BEDRIJFNR", IntToStr(B)).Copy(*q, TerrasColumns);
            db.ExecuteSQLStatement(v.InsertSQL("TERRAS"));
            db.ExecuteSQLStatementFmt("delete from TERRASOPTIJDEN where TERRASNR = %d", {terrasID});
            // The hours are read under the snapshot terrace's key and written under the newly
            // fetched terrasID.
            CopyRows(db, Format("SELECT * FROM GES_TEROPTIJDEN WHERE GES_TERRASNR = %d", q->FieldByName("GES_TERRASID").AsInteger()),
                     "TERRASOPTIJDEN", "TERRASOPTIJDENID", "GEN_TERRASOPTIJDENID", "TERRASNR", terrasID,
                     TerrasOpTijdenColumns);
        }
    }
    // 3. premises; 4. opening hours
    db.ExecuteSQLStatementFmt("delete from lokaliteit where bedrijfnr = %d", {B});
    CopyRows(db, Format("SELECT * FROM GES_LOK WHERE GES_BEDRIJFNR = %d ORDER BY NUMMER", G), "LOKALITEIT",
             "LOKALITEITID", "GEN_LOKALITEITID", "BEDRIJFNR", B, LokaliteitColumns);
    db.ExecuteSQLStatementFmt("delete from BEDRIJFOPTIJDEN where bedrijfnr = %d", {B});
    CopyRows(db, Format("SELECT * FROM GES_BEDOPTIJDEN WHERE GES_BEDRIJFNR = %d", G), "BEDRIJFOPTIJDEN",
             "BEDRIJFOPTIJDENID", "GEN_BEDRIJFOPTIJDENID", "BEDRIJFNR", B, BedrijfOpTijdenColumns);
    // 5. persons: the current roles end, the snapshot's roles come back
    parent.HidePersonen(S);
    {
        // Each snapshot role comes back through AddRolPersoon for subject S, with its stored start
        // date.
        auto q = db.OpenQueryFmt("select * from ges_rolpersoon where ges_bedrijfnr = %d", {G});
        for (; !q->Eof(); q->Next())
            parent.AddRolPersoon(FieldAsInteger(*q, "ROLNR", 0), FieldAsInteger(*q, "PERSOONNR", 0),
                                 FieldAsInteger(*q, "PRODUKTTYPENR", 0), S, FieldAsDateTime(*q, "STARTDD"));
    }
    // 6. exemptions (a missing kind is added)
    db.ExecuteSQLStatementFmt("delete from ontheffing where subjectnr = %d", {S});
    {
        auto q = db.OpenQueryFmt("SELECT * FROM GES_ONTHEFFING WHERE GES_BEDRIJFNR=%d", {G});
        for (; !q->Eof(); q->Next()) {
            TColumnValues v;
            // The key of the kind is looked up from its description; the save never stores an
            // empty description.
            v.Add("ONTHEFFINGID", NextValue("GEN_ONTHEFFINGID"))
                .Add("SubjectNR", IntToStr(S))
                .Add("TYPEONTHEFFINGNR", IntToStr(parent.GetOntheffingFromBeschrijving(FieldAsString(*q, "TYPEONTHEFFING"))))
                .Copy(*q, OntheffingColumns);
            db.ExecuteSQLStatement(v.InsertSQL("ONTHEFFING"));
        }
    }
    // 7. documents (added; nothing is deleted first)
    {
        auto q = db.OpenQueryFmt("SELECT * FROM GES_DOCUMENT WHERE GES_BEDRIJFNR=%d", {G});
        for (; !q->Eof(); q->Next()) {
            // A document is attached to the subject's process for its type, or for type 1 when its
            // type is 0 or less; STAPNR is always 1.
            const int type = FieldAsInteger(*q, "PRODUKTTYPENR", 0);
            TColumnValues v;
            v.Add("DOCUMENTID", NextValue("GEN_DOCUMENTID"))
                .Add("SUBJECTNR", IntToStr(S))
                .Add("PROCESNR", IntToStr(parent.GetProcesID(S, type > 0 ? type : 1, 0, false)))
                .Add("STAPNR", "1")
                .Copy(*q, DocumentColumns);
            db.ExecuteSQLStatement(v.InsertSQL("DOCUMENT"));
        }
    }
    // 8. extra information
    RestoreExtraInfo(G, S);
    // 9. gaming machines, the operator found by its exact name
    db.ExecuteSQLStatementFmt("delete from speelauto where bedrijfnr = %d", {B});
    {
        auto q = db.OpenQueryFmt("SELECT * FROM GES_SPEELAUTO WHERE GES_BEDRIJFNR = %d", {G});
        std::map<std::string, int> exploitanten;
        if (!q->Eof()) {
            auto e = db.OpenQuery("SELECT EXPLOITANTID, NAAM FROM EXPLOITANT");
            for (; !e->Eof(); e->Next()) {
                const int id = e->Fields(0).AsInteger();
                auto [it, added] = exploitanten.emplace(e->Fields(1).AsString(), id);
                if (!added) it->second = std::min(it->second, id);  // no ORDER BY: the lowest id
            }
        }
        for (; !q->Eof(); q->Next()) {
            TColumnValues v;
            v.Add("SPEELAUTOID", NextValue("GEN_SPEELAUTOID"))
                .Add("BEDRIJFNR", IntToStr(B))
                .Add("SPEELAUTOTYPENR", FieldAsString(*q, "SPEELAUTOTYPE") == "kansspeelautomaat" ? "1" : "2");
            if (auto it = exploitanten.find(FieldAsString(*q, "EXPLOITANT")); it != exploitanten.end())
                v.Add("EXPLOITANTNR", IntToStr(it->second));
            v.Copy(*q, SpeelautoColumns);
            db.ExecuteSQLStatement(v.InsertSQL("SPEELAUTO"));
        }
    }
    // 10. serving hours
    db.ExecuteSQLStatementFmt("delete from SCHENKTIJDEN where bedrijfnr = %d", {B});
    // VANVOOR and TOTNA are parsed back from text into numbers here.
    CopyRows(db, Format("SELECT * FROM GES_SCHENKTIJDEN WHERE GES_BEDRIJFNR = %d", G), "SCHENKTIJDEN",
             "SCHENKTIJDENID", "GEN_SCHENKTIJDENID", "BEDRIJFNR", B, SchenktijdenRestoreColumns);
    // 11. permits, each after its annexes
    db.ExecuteSQLStatementFmt("delete from vergunning where subjectnr = %d", {S});
    {
        auto q = db.OpenQueryFmt("SELECT * FROM GES_VERGUNNING WHERE GES_BEDRIJFNR = %d ORDER BY VERLENINGDATUM", {G});
        for (; !q->Eof(); q->Next()) {
            // Each permit first clears the live annexes of its case number, so a case number
            // shared by two permits loses the annexes copied for the first.
            db.ExecuteSQLStatementFmt("delete from aanhangsel where VERG_ZAAKNR = %d", {FieldAsInteger(*q, "ZAAKNR", 0)});
            // With no fixed column, an annex links only through its copied VERG_ZAAKNR.
            CopyRows(db, Format("SELECT * FROM GES_AANHANGSEL WHERE GES_VERGUNNINGNR = %d",
                                q->FieldByName("GES_VERGUNNINGID").AsInteger()),
                     "AANHANGSEL", "AANHANGSELID", "GEN_AANHANGSELID", nullptr, 0, AanhangselColumns);
            TColumnValues v;
            // PRODUKTTYPENR is looked up from the stored description; INSTANTIENR is not written
            // back.
            v.Add("VERGUNNINGID", NextValue("GEN_VERGUNNINGID"))
                .Add("SubjectNR", IntToStr(S))
                .Copy(*q, VergunningColumns)
                .Add("PRODUKTTYPENR", IntToStr(parent.GetProduktTypeID(FieldAsString(*q, "PRODUKTTYPE"))));
            db.ExecuteSQLStatement(v.InsertSQL("VERGUNNING"));
        }
    }
}

// Replaces the subject's extra information with that of the snapshot, through SetExtraInfo.
void TmodHistory::RestoreExtraInfo(int Ges_BedrijfID, int SubjectID) {
    TKormDatabase& db = Db();
    db.ExecuteSQLStatementFmt("delete from subjectinfo where subjectnr = %d", {SubjectID});
    struct TInfo {
        std::string Hoofdstuk, Onderdeel;
    };
    std::vector<TInfo> rows;
    {
        auto q = db.OpenQueryFmt("select * from ges_info where ges_bedrijfnr = %d", {Ges_BedrijfID});
        for (; !q->Eof(); q->Next())
            rows.push_back({FieldAsString(*q, "HOOFDSTUK"), FieldAsString(*q, "ONDERDEEL")});
    }  // closed: SetExtraInfo opens queries of its own
    TmodDataParent& parent = DataParent();
    for (const TInfo& row : rows) {
        // "name, text": the name up to the first comma; the text after the
        // comma and the one character (the blank) after it.
        std::string naam = row.Onderdeel, tekst;
        if (const size_t komma = row.Onderdeel.find(','); komma != std::string::npos) {
            naam = row.Onderdeel.substr(0, komma);
            // Example: "Terras, 40 m2" gives name "Terras" and text "40 m2"; "Terras," and
            // "Terras" give an empty text and take the SetExtraInfo call with true.
            size_t i = komma + 1;
            if (i < row.Onderdeel.size()) utf8::Next(row.Onderdeel, i);
            tekst = row.Onderdeel.substr(std::min(i, row.Onderdeel.size()));
        }
        LogDebug("chapter: \"" + row.Hoofdstuk + "\"");
        LogDebug("onderdeel: \"" + row.Onderdeel + "\"");
        LogDebug("infoName: \"" + naam + "\"");
        LogDebug("infotext: \"" + tekst + "\"");
        // The APV rows came from the APV tables, not from subjectinfo, so they are not written
        // back here.
        if (row.Hoofdstuk == "APV informatie") continue;
        // SetExtraInfo quotes the text itself: passed as it stands.
        if (!tekst.empty())
            parent.SetExtraInfo(SubjectID, row.Hoofdstuk, naam, tekst);
        else
            parent.SetExtraInfo(SubjectID, row.Hoofdstuk, naam, true);
    }
}

void TmodHistory::RestoreHistory(int SubjectID, bool DoCommit) {
    AllOrNothing(Db(), [&] { DoRestoreHistory(SubjectID); });
    if (DoCommit) Db().CommitRetaining();
}

// Puts back the current snapshot, deletes it, and clears HUIDIG on the other snapshots of the
// company. The subject's org_ values are put back in any case, after RestoreSnapshot, so they
// override the name, phone and contact it wrote.
void TmodHistory::DoRestoreHistory(int SubjectID) {
    TKormDatabase& db = Db();
    const int bedrijfID = DataParent().GetBedrijfIDFromSubjectID(SubjectID);
    if (bedrijfID >= 0) {
        const int gesID = LowestKey(db, CurrentSnapshotSQL(bedrijfID));
        if (gesID != -1) {
            RestoreSnapshot(gesID, SubjectID, bedrijfID);
            DoDeleteGesBedrijf(gesID);
            db.ExecuteSQLStatementFmt("update ges_bedrijf set huidig = 0 where bedrijfnr = %d", {bedrijfID});
        }
    }
    db.ExecuteSQLStatementFmt(
        "update subject set naam = org_naam, telefoonnummer = org_telefoon, contactpersoon = org_contactpersoon, "
        "subjectsoortnr = org_subjectsoortnr, subjectsoort = org_subjectsoort, isinaanvraag = 0 where subjectid=%d",
        {SubjectID});
}

// The order matters. The old org_ values are read first, because DoSaveToHistoryForReal overwrites
// them. DoSaveToHistory then records the present state in a new snapshot, which is not marked
// current. RestoreSnapshot applies the snapshot found at the start. Finally the old org_ values go
// into both the live and the org_ columns. Without a current snapshot nothing changes.
void TmodHistory::RestoreAndRememberHistory(int SubjectID, int ProduktTypeNr) {
    LogDebugFmt("TmodHistory.RestoreAndRememberHistory(SubjectID: %d; ProduktTypeNr: %d)", {SubjectID, ProduktTypeNr});
    AllOrNothing(Db(), [&] {
        TKormDatabase& db = Db();
        const int bedrijfID = DataParent().GetBedrijfIDFromSubjectID(SubjectID);
        const int gesID = LowestKey(db, CurrentSnapshotSQL(bedrijfID));
        if (gesID == -1) return;
        std::string naam, telefoon, contactpersoon, soort;
        int soortNr = 0;
        {
            auto q = db.OpenQueryFmt(
                "select org_naam, org_telefoon, org_contactpersoon, org_subjectsoort, org_subjectsoortnr from subject "
                "where subjectid = %d",
                {SubjectID});
            if (!q->Eof()) {
                // The positions follow the order of the select list.
                naam = q->Fields(0).AsString();
                telefoon = q->Fields(1).AsString();
                contactpersoon = q->Fields(2).AsString();
                soort = q->Fields(3).AsString();
                soortNr = q->Fields(4).AsInteger();
            }
        }
        // Not committed here: a failure below must leave the application as it was.
        DoSaveToHistoryForReal(SubjectID);
        DoSaveToHistory(SubjectID, ProduktTypeNr);
        RestoreSnapshot(gesID, SubjectID, bedrijfID);
        db.ExecuteSQLStatementFmt(
            std::string("update subject set naam = '%s', org_naam = '%s', telefoonnummer = '%s', org_telefoon = '%s', ") +
                "contactpersoon = '%s', org_contactpersoon = '%s', subjectsoortnr = %d, org_subjectsoortnr = %d, " +
                "subjectsoort = '%s', org_subjectsoort = '%s' where subjectid = %d",
            {SQLQuote(naam), SQLQuote(naam), SQLQuote(telefoon), SQLQuote(telefoon), SQLQuote(contactpersoon),
             SQLQuote(contactpersoon), soortNr, soortNr, SQLQuote(soort), SQLQuote(soort), SubjectID});
    });
}

// ================================================================== deleting

void TmodHistory::DeleteGesBedrijf(int Ges_BedrijfID) {
    AllOrNothing(Db(), [&] { DoDeleteGesBedrijf(Ges_BedrijfID); });
}

// Children go before their parents: annexes through their permits, terrace hours through their
// terraces, and GES_BEDRIJF last.
void TmodHistory::DoDeleteGesBedrijf(int Ges_BedrijfID) {
    TKormDatabase& db = Db();
    const int G = Ges_BedrijfID;
    db.ExecuteSQLStatementFmt(
        "DELETE FROM GES_AANHANGSEL WHERE GES_VERGUNNINGNR IN (SELECT GES_VERGUNNINGID FROM GES_VERGUNNING WHERE "
        "GES_BEDRIJFNR = %d)",
        {G});
    for (const char* sql : {"DELETE FROM GES_VERGUNNING WHERE GES_BEDRIJFNR=%d", "DELETE FROM GES_SPEELAUTO WHERE GES_BEDRIJFNR=%d",
                            "DELETE FROM GES_ONTHEFFING WHERE GES_BEDRIJFNR=%d", "DELETE FROM GES_PERSOON WHERE GES_BEDRIJFNR=%d",
                            "DELETE FROM GES_TEROPTIJDEN WHERE GES_TERRASNR IN (SELECT GES_TERRASID FROM GES_TERRAS WHERE "
                            "GES_BEDRIJFNR = %d)",
                            "DELETE FROM GES_TERRAS WHERE GES_BEDRIJFNR = %d", "DELETE FROM GES_BEDOPTIJDEN WHERE GES_BEDRIJFNR=%d",
                            "DELETE FROM GES_SCHENKTIJDEN WHERE GES_BEDRIJFNR=%d", "DELETE FROM GES_LOK WHERE GES_BEDRIJFNR=%d",
                            "DELETE FROM GES_LODWANGSOM WHERE GES_BEDRIJFNR=%d", "DELETE FROM GES_INFO WHERE GES_BEDRIJFNR=%d",
                            // Only the snapshot's roles: ended roles (bedrijfnr set) stay as role history.
                            "DELETE FROM GES_ROLPERSOON WHERE GES_BEDRIJFNR = %d",
                            "DELETE FROM GES_DOCUMENT WHERE GES_BEDRIJFNR=%d", "DELETE FROM GES_BEDRIJF WHERE GES_BEDRIJFID=%d"})
        db.ExecuteSQLStatementFmt(sql, {G});
}

void TmodHistory::DeleteFromHistory(int BedrijfID, bool DoCommit) {
    AllOrNothing(Db(), [&] {
        TIntegerList ids;
        // Each id that GetIntegerList returns for the company's snapshots is deleted in turn.
        Db().GetIntegerList("SELECT * FROM GES_BEDRIJF WHERE BEDRIJFNR=" + IntToStr(BedrijfID), ids);
        for (int i = 0; i < ids.Count(); ++i) DoDeleteGesBedrijf(ids[i]);
    });
    if (DoCommit) Db().CommitRetaining();
}

// Deletes the persons who belong to no subject and have no role in either the live roles or the
// snapshots.
void TmodHistory::CleanPersonenTabel() {
    // NOT IN with a NULL persoonnr deleted nothing, and persons with live roles
    // were deleted: the rule ForgetPersonen uses instead.
    Db().ExecuteSQLStatement(
        "delete from persoon where subjectnr is null and not exists (select 1 from ges_rolpersoon g where "
        "g.persoonnr = persoon.persoonid) and not exists (select 1 from rolpersoon r where r.persoonnr = "
        "persoon.persoonid)");
    // Commits in every case, unlike the methods that take DoCommit.
    Db().CommitRetaining();
}
