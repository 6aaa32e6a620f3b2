/*
 * Resolves a template tag of the form "object.field" to text: TranslateTag prepares a context,
 * Dispatch maps subject objects to bedrijf or subpersoon and either builds an XML placeholder or
 * calls the reader registered for the object, and the value is finally normalised as a postcode or
 * a two-decimal amount. Readers query the database for the subject, company, process or user in
 * the context and fill C.Value; many also rewrite C.Field, and the rewritten field decides that
 * final formatting. The Corsa document id source is shared process-wide under a lock. Any failed
 * or unknown tag leaves an error text built from cOnjuisteWaarde.
 */
#include "uTekstTranslator.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "Utf8.h"
#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uKormDatabase.h"
#include "uKormUtil.h"
#include "uTekstTranslatorInternal.h"

namespace {

// Guards the shared source so setting and reading can happen on different threads.
std::mutex gCorsaLock;
std::shared_ptr<ICorsaDocIdSource> gCorsaSource;

}  // namespace

void SetCorsaDocIdSource(std::shared_ptr<ICorsaDocIdSource> Source) {
    std::lock_guard lock(gCorsaLock);
    gCorsaSource = std::move(Source);
}

std::shared_ptr<ICorsaDocIdSource> CorsaDocIdSource() {
    std::lock_guard lock(gCorsaLock);
    // A copy of the pointer is returned, so the source stays alive for the caller even if it is
    // replaced meanwhile.
    return gCorsaSource;
}

namespace tekst {

// ---------------------------------------------------------------- shared

TmodDataParent& DataParent() {
    // Fails loudly when the module is absent instead of dereferencing null.
    KormAssert(modDataParent != nullptr, "TranslateTag: modDataParent bestaat niet");
    return *modDataParent;
}

int CurrentProduktType() { return DataParent().ProductTypeNR(); }

std::string Setting(const std::string& Name, int GebiedID) {
    // Empty text without the ini module.
    return modKormIniFile ? modKormIniFile->InstellingByName(Name, GebiedID) : std::string();
}

std::string FormatDatum(TDateTime Value, int GebiedID) {
    std::string format = Setting("datumformaat", GebiedID);
    // An empty setting falls back to a day, month-name and year format.
    if (format.empty()) format = "d mmmm yyyy";
    return FormatDateTime(format, Value);
}

std::string FieldRule(TDataSet& Row, const std::string& Field, int GebiedID, const std::string& Default) {
    // The messages below become the letter text, so a bad tag shows up in the letter itself.
    if (Field.empty()) return "veldnaam in tag is leeg";
    // A password never reaches a letter.
    if (IsSecretSettingName(Field)) return {};
    const TField* f = Row.FindField(Field);
    if (!f) return "veldnaam in tag (" + Field + ") niet gevonden";
    // Null gives the caller's default text.
    if (f->IsNull()) return Default;
    std::string value;
    if (f->DataType() == ftDateTime) {
        const TDateTime d = f->AsDateTime();
        // A date of 1 or less counts as no date and gives the default.
        if (d <= 1) return Default;
        value = FormatDatum(d, GebiedID);
    } else {
        value = f->AsString();
    }
    // For the two note fields each "\n\r" pair becomes ", ", so a multi-line note reads as one
    // line.
    if (Field == "opmerkinggebruiker" || Field == "opmerkingaanvrager") value = StrReplaceAll(value, "\n\r", ", ");
    return value;
}

std::pair<std::string, std::string> SplitAtPoint(const std::string& S) {
    // Splits at the first point only: "a.b.c" gives "a" and "b.c"; without a point the second part
    // is empty.
    const size_t p = S.find('.');
    if (p == std::string::npos) return {S, {}};
    return {S.substr(0, p), S.substr(p + 1)};
}

namespace {

// Moves to the row whose first column is the smallest (Smallest) or largest.
void MoveByKey(TDataSet& Q, bool Smallest) {
    // bestRow 0 marks that no row has been seen; on an empty set the cursor ends at First, which
    // is already Eof.
    int best = 0;
    int bestRow = 0;
    for (Q.First(); !Q.Eof(); Q.Next()) {
        const int v = Q.Fields(0).AsInteger();
        // Strict comparison keeps the first of equal keys.
        if (bestRow == 0 || (Smallest ? v < best : v > best)) {
            best = v;
            bestRow = Q.RecNo();
        }
    }
    // Rewinds and steps forward until the remembered record number is reached.
    Q.First();
    while (!Q.Eof() && Q.RecNo() < bestRow) Q.Next();
}

}  // namespace

void FirstByKey(TDataSet& Q) { MoveByKey(Q, true); }

void LastByKey(TDataSet& Q) { MoveByKey(Q, false); }

namespace {

// ---------------------------------------------------------------- helpers of the readers

// "x.N": the row after skipping N from the first; past the end the last.
std::string RowField(TDataSet& Q, TTagContext& C) {
    // The suffix is removed from C.Field, so later formatting sees the bare field name.
    const auto [field, n] = SplitAtPoint(C.Field);
    C.Field = field;
    Q.First();
    // "naam.2" lands on the third row; a negative number is clamped to 0, and stepping stops at
    // the last row.
    for (int i = std::max(0, StrToIntOrMinusOne(n)); i > 0 && Q.RecNo() < Q.RecordCount(); --i) Q.Next();
    return field;
}

// "x.N": field x for product type N; without N, or N < 1, the session's.
int SuffixProduktType(TTagContext& C) {
    const auto [field, n] = SplitAtPoint(C.Field);
    C.Field = field;
    const int type = StrToIntOrMinusOne(n);
    // e.g. "datum.3" reads product type 3 and "datum" the session's product type.
    return type < 1 ? CurrentProduktType() : type;
}

std::string Count(const std::string& SQL, int ID) {
    auto q = MainDb().OpenQueryFmt(SQL, {ID});
    // The first column of the first row, as text.
    return IntToStr(q->Fields(0).AsInteger());
}

// ---------------------------------------------------------------- readers

void ReadFestiviteit(TTagContext& C) {
    // Preset so that a company without day rules keeps an error text naming the field.
    C.Value = std::string(cOnjuisteWaarde) + " ( festiviteit." + C.Field + " )";
    auto q = MainDb().OpenQueryFmt("select * from dagenregeling where bedrijfnr = %d order by dagenregelingid",
                               {C.BedrijfID});
    if (q->IsEmpty()) return;
    // The highest dagenregelingid is the rule used.
    q->Last();
    if (C.Field == "einddag")
        C.Value = FormatDatum(q->FieldByName("DAG").AsFloat() + q->FieldByName("LENGTE").AsFloat(), C.GebiedID);
    else
        C.Value = FieldRule(*q, C.Field, C.GebiedID);
}

void ReadGebruiker(TTagContext& C) {
    // Always the logged-in user, not the user chosen for the letter.
    auto q = MainDb().OpenQueryFmt("SELECT * FROM GEBRUIKER WHERE GEBRUIKERID=%d", {DataParent().Gebruikernummer()});
    if (C.Field == "afdeling") {
        const TField& afdeling = q->FieldByName("INSTANTIENR");
        C.Value = afdeling.IsNull() ? std::string() : DataParent().GetAfdelingNaam(afdeling.AsInteger());
        return;
    }
    C.Value = FieldRule(*q, C.Field, C.GebiedID);
    // "V" or an empty value gives "mevrouw"; any other value gives "de heer".
    if (C.Field == "geslacht") C.Value = C.Value == "V" || C.Value.empty() ? "mevrouw" : "de heer";
}

// The first row of the case's record, or of the subject's latest.
TOpenQuery CaseRecord(const TTagContext& C, const char* ByCase, const char* BySubject) {
    const int zaak = ProcesZaak(C.SubjectID, C.ProcesID);
    // Without a case, the subject statement's own order picks the row (callers sort newest first);
    // with a case, the row with the smallest first column.
    if (zaak < 0) {
        auto q = MainDb().OpenQueryFmt(BySubject, {C.SubjectID});
        q->First();
        return q;
    }
    auto q = MainDb().OpenQueryFmt(ByCase, {zaak});
    FirstByKey(*q);
    return q;
}

void ReadControle(TTagContext& C) {
    auto q = CaseRecord(C, "select * from controle where zaaknr = %d",
                        "select * from controle where subjectnr = %d order by controleid desc");
    C.Value = FieldRule(*q, C.Field, C.GebiedID, Format("controle.%s niet gevonden", C.Field));
}

void ReadBezwaarBeroep(TTagContext& C) {
    auto q = CaseRecord(C, "select * from bezwaarberoep where zaaknr = %d",
                        "select * from bezwaarberoep where subjectnr = %d order by bezwaarberoepid desc");
    if (StartsText("tegenzaak", C.Field)) {
        const std::string field = SplitAtPoint(C.Field).second;
        const int tegenzaak = q->FieldByName("TEGENZAAKNR").AsInteger();
        // The first query is closed before the counter-case is opened.
        q.Close();
        auto zaak = MainDb().OpenQueryFmt("select * from zaak where zaakid = %d", {tegenzaak});
        // The field after "tegenzaak." becomes C.Field so formatting later applies to it.
        C.Field = field;
        C.Value = FieldRule(*zaak, field, C.GebiedID, Format("(tegen)zaak.%s niet gevonden", field));
        return;
    }
    C.Value = FieldRule(*q, C.Field, C.GebiedID, Format("bezwaarberoep.%s niet gevonden", C.Field));
}

void ReadInstelling(TTagContext& C) {
    if (IsSecretSettingName(C.Field)) {
        C.Value.clear();
    } else if (C.Field == "max_behandeltijd") {
        // The extension setting plus 8: a setting of 4 gives "12", an empty one "8".
        C.Value = IntToStr(StrToIntOrZero(Setting("verlenging_behandeltijd", C.GebiedID)) + 8);
    } else {
        C.Value = Setting(C.Field, C.GebiedID);
    }
}

void ReadHoofdevenement(TTagContext& C) {
    auto q = CaseRecord(C, "select * from hoofdevent where zaaknr = %d",
                        "select * from hoofdevent where subjectnr = %d order by hoofdeventid");
    if (C.Field == "categorie")
        C.Value = EvenementCategorie(*q);
    else
        C.Value = FieldRule(*q, C.Field, C.GebiedID);
}

void ReadInterproces(TTagContext& C) {
    // Each known field maps to the product type whose registration number it asks for.
    static const std::map<std::string, int> types{{"aw_regnr", 5}, {"dh_regnr", 1}, {"ex_regnr", 3}};
    const auto t = types.find(C.Field);
    if (t == types.end()) {
        C.Value = "produkttype voor " + C.Field + " in tag interproces niet gevonden";
        return;
    }
    // For the session's own product type the number comes straight from the process.
    if (t->second == CurrentProduktType()) {
        C.Value = DataParent().GetRegistratieNummerFromProces(C.ProcesID);
        return;
    }
    bool running = false;
    {
        auto q = MainDb().OpenQueryFmt(
            "select * from edge where procestypenr=%d and edgeid in ( select edgenr from state where entity=%d )",
            {t->second, C.SubjectID});
        // Stops at the first edge of that product type in the subject's states that has a start
        // step.
        for (q->First(); !q->Eof() && !running; q->Next()) running = !q->FieldByName("STARTSTEPNR").IsNull();
    }
    C.Value = running ? DataParent().GetRegistratieNummer(C.SubjectID, t->second) : std::string();
}

// The subject's first permit of the product type, by grant date; false when none.
bool FindVergunning(TTagContext& C, TOpenQuery& Q, int ProduktType) {
    // On success Q is left on the matching row; rows whose type is null never match.
    Q = MainDb().OpenQueryFmt("SELECT * FROM VERGUNNING WHERE SUBJECTNR = %d ORDER BY VERLENINGDATUM", {C.SubjectID});
    for (Q->First(); !Q->Eof(); Q->Next()) {
        const TField& type = Q->FieldByName("PRODUKTTYPENR");
        if (!type.IsNull() && type.AsInteger() == ProduktType) return true;
    }
    return false;
}

void ReadVergunning(TTagContext& C) {
    const int type = SuffixProduktType(C);
    TOpenQuery q;
    if (!FindVergunning(C, q, type))
        C.Value = "vergunning " + DataParent().GetProduktType(type) + " is niet gevonden";
    else if (C.Field == "registratienummer")
        C.Value = DataParent().GetRegistratieNummer(q->FieldByName("ZAAKNR").AsInteger());
    else
        C.Value = FieldRule(*q, C.Field, C.GebiedID);
}

void ReadAanhangsel(TTagContext& C) {
    const int type = SuffixProduktType(C);
    TOpenQuery vergunning;
    if (!FindVergunning(C, vergunning, type)) {
        C.Value = "vergunning " + IntToStr(type) + " is niet gevonden";
        return;
    }
    const int vergZaak = vergunning->FieldByName("ZAAKNR").AsInteger();
    vergunning.Close();
    auto q = MainDb().OpenQueryFmt("SELECT * FROM Aanhangsel WHERE Verg_Zaaknr = %d ORDER BY Volgnummer", {vergZaak});
    // The annex with the highest Volgnummer is read.
    q->Last();
    if (C.Field == "registratienummer") {
        C.Value = DataParent().GetRegistratieNummer(q->FieldByName("ZAAKNR").AsInteger());
    } else if (C.Field == "vergunning") {
        C.Value = DataParent().GetRegistratieNummer(vergZaak);
    } else if (C.Field == "geldigheidsdatum") {
        q.Close();
        // The validity date belongs to the permit, not to the annex.
        auto g = MainDb().OpenQueryFmt("select geldigheidsdatum from vergunning where zaaknr = %d", {vergZaak});
        C.Value = FieldRule(*g, C.Field, C.GebiedID);
    } else {
        C.Value = FieldRule(*q, C.Field, C.GebiedID);
    }
}

void ReadLodwangsom(TTagContext& C) {
    const int type = SuffixProduktType(C);
    auto q = MainDb().OpenQueryFmt(
        "SELECT * FROM LODWANGSOM WHERE SUBJECTNR = %d AND PRODUKTTYPENR=%d ORDER BY LODWANGSOMID", {C.SubjectID, type});
    // The highest id among this subject's rows for that product type is read.
    q->Last();
    C.Value = FieldRule(*q, C.Field, C.GebiedID);
}

void ReadLobestuursdwang(TTagContext& C) {
    auto q = MainDb().OpenQueryFmt("SELECT * FROM LOBESTUURSDWANG WHERE SUBJECTNR = %d ORDER BY LOBESTUURSDWANGID",
                               {C.SubjectID});
    q->Last();
    C.Value = FieldRule(*q, C.Field, C.GebiedID);
}

void ReadRolPersoon(TTagContext& C, int Rol, const char* None) {
    // Only persons linked to the subject in that role; with several, the row with the smallest
    // first column.
    auto q = MainDb().OpenQueryFmt(
        "SELECT * FROM PERSOON WHERE PERSOONID IN (SELECT PERSOONNR FROM ROLPERSOON WHERE SUBJECTNR = %d AND ROLNR=%d)",
        {C.SubjectID, Rol});
    if (q->IsEmpty()) {
        C.Value = None;
        return;
    }
    FirstByKey(*q);
    C.Value = FieldRule(*q, C.Field, C.GebiedID);
}

void ReadContactpersoon(TTagContext& C) { ReadRolPersoon(C, 1, "er is geen contactpersoon"); }

void ReadAanvrager(TTagContext& C) { ReadRolPersoon(C, 0, "er is geen aanvrager"); }

void ReadPersoon(TTagContext& C) {
    if (C.Field == "totaal") {
        // Counts the persons in roles other than 0 and 1.
        C.Value = Count("SELECT COUNT(PERSOONID) FROM PERSOON WHERE PERSOONID IN (SELECT PERSOONNR FROM ROLPERSOON "
                        "WHERE SUBJECTNR = %d AND ROLNR<>0 AND ROLNR<>1)",
                        C.SubjectID);
        return;
    }
    auto q = MainDb().OpenQueryFmt("SELECT * FROM PERSOON WHERE PERSOONID IN (SELECT PERSOONNR FROM ROLPERSOON WHERE "
                               "SUBJECTNR = %d) ORDER BY ACHTERNAAM,VOORNAAM",
                               {C.SubjectID});
    // "aanroep.N" gives the salutation of the Nth person in name order; other genders than "V" or
    // "M" get both forms.
    if (RowField(*q, C) == "aanroep") {
        const std::string geslacht = q->FieldByName("GESLACHT").AsString();
        C.Value = geslacht == "V" ? "mevrouw" : geslacht == "M" ? "de heer" : "heer / mevrouw";
        return;
    }
    C.Value = FieldRule(*q, C.Field, C.GebiedID);
}

// Rooms (lokaliteit) and terraces: "x.N" by number, or the total area.
void ReadRuimte(TTagContext& C, bool Lokaliteit) {
    if (C.Field == "totaal") {
        auto q = Lokaliteit ? MainDb().OpenQueryFmt("select sum(oppervlakte) as totaal from lokaliteit where bedrijfnr = %d",
                                                {C.BedrijfID})
                            : MainDb().OpenQueryFmt("select sum(oppervlakte) as totaal from terras where bedrijfnr = %d",
                                                {C.BedrijfID});
        // The sum is divided by 100, e.g. 2550 gives 25.5; lokaliteit formats it with FloatToSQL,
        // terras with FloatToStr.
        const double totaal = q->Fields(0).AsFloat() / 100;
        C.Value = Lokaliteit ? FloatToSQL(totaal) : FloatToStr(totaal);
        return;
    }
    auto q = Lokaliteit ? MainDb().OpenQueryFmt("SELECT * FROM LOKALITEIT WHERE BEDRIJFNR = %d ORDER BY NUMMER", {C.BedrijfID})
                        : MainDb().OpenQueryFmt("SELECT * FROM TERRAS WHERE BEDRIJFNR = %d ORDER BY NUMMER", {C.BedrijfID});
    const std::string field = RowField(*q, C);
    const TField* f = q->FindField(field);
    // A room's height and area are rounded to whole numbers, e.g. 12.6 gives "13".
    if (Lokaliteit && f && !f->IsNull() && (field == "hoogte" || field == "oppervlakte"))
        C.Value = IntToStr(std::llround(f->AsFloat()));
    else
        C.Value = FieldRule(*q, field, C.GebiedID);
}

void ReadLokaliteit(TTagContext& C) { ReadRuimte(C, true); }

void ReadTerras(TTagContext& C) { ReadRuimte(C, false); }

void ReadPolitieteam(TTagContext& C) {
    auto q = MainDb().OpenQueryFmt("SELECT * FROM INSTANTIE WHERE INSTANTIEID IN (SELECT INSTANTIENR FROM BEDRIJF_INST "
                               "WHERE BEDRIJFNR=%d AND TYPEINST=1)",
                               {C.BedrijfID});
    FirstByKey(*q);
    C.Value = FieldRule(*q, C.Field, C.GebiedID);
}

void ReadAutomaat(TTagContext& C) {
    static const std::map<std::string, int> types{{"aantalkans", 1}, {"aantalbehendigheid", 2}, {"aantalmeerspeler", 3}};
    if (const auto t = types.find(C.Field); t != types.end())
        C.Value = Count(Format("select Count(SPEELAUTOID) FROM SPEELAUTO WHERE BEDRIJFNR = %%d AND SPEELAUTOTYPENR=%d",
                               t->second),
                        C.BedrijfID);
    else if (C.Field == "totaal")
        C.Value = Count("select Count(SPEELAUTOID) FROM SPEELAUTO WHERE BEDRIJFNR = %d", C.BedrijfID);
    else
        C.Value.clear();
}

void ReadAutoexploitant(TTagContext& C) {
    int exploitant = 0;
    {
        auto q = MainDb().OpenQueryFmt("select count(exploitantnr) as geteld, exploitantnr from speelauto where bedrijfnr = "
                                   "%d group by exploitantnr order by geteld",
                                   {C.BedrijfID});
        // A company without machines keeps the error value from Dispatch.
        if (q->IsEmpty()) return;
        // The operator with the most machines; between equals the lowest number.
        int most = -1;
        for (q->First(); !q->Eof(); q->Next()) {
            const int geteld = q->Fields(0).AsInteger();
            const int nr = q->Fields(1).AsInteger();
            // The first row always wins because most starts at -1; later equal counts win only
            // with a lower operator number.
            if (geteld > most || (geteld == most && nr < exploitant)) {
                most = geteld;
                exploitant = nr;
            }
        }
    }
    auto q = MainDb().OpenQueryFmt("select * from exploitant where exploitantid = %d", {exploitant});
    // An operator number without a row gives empty text.
    C.Value = q->IsEmpty() ? std::string() : FieldRule(*q, C.Field, C.GebiedID);
}

void ReadOntheffing(TTagContext& C) {
    const int type = SuffixProduktType(C);
    auto q = MainDb().OpenQueryFmt("SELECT * FROM ONTHEFFING WHERE ZAAKNR in (select zaakid from zaak where SUBJECTNR = %d "
                               "and produkttypenr = %d) ORDER BY ONTHEFFINGID",
                               {C.SubjectID, type});
    if (q->IsEmpty()) {
        C.Value.clear();
        return;
    }
    // The exemption with the highest id among the subject's cases of that product type is read.
    q->Last();
    C.Value = C.Field == "registratienummer" ? DataParent().GetRegistratieNummer(q->FieldByName("ZAAKNR").AsInteger())
                                             : FieldRule(*q, C.Field, C.GebiedID);
}

void ReadPandeigenaar(TTagContext& C) {
    auto q = MainDb().OpenQueryFmt("select * from pandeigenaar where pandeigenaarid in (select pandeigenaarnr from "
                               "bedrijfznpandeigenaar where bedrijfnr = %d)",
                               {C.BedrijfID});
    if (q->IsEmpty()) {
        C.Value.clear();
        return;
    }
    // With several owners, the row with the smallest first column is read.
    FirstByKey(*q);
    C.Value = FieldRule(*q, C.Field, C.GebiedID);
}

void ReadHandhaving(TTagContext& C) {
    const std::vector<std::string> parts = SplitString(C.Field, '.');
    // "field.C.V" matches CONSTNUM C-1 and VOLGNUMMER V-1, e.g. "datum.2.1" matches 1 and 0; a
    // missing part becomes -2.
    const int constnum = parts.size() > 1 ? StrToIntOrMinusOne(parts[1]) - 1 : -2;
    const int volgnummer = parts.size() > 2 ? StrToIntOrMinusOne(parts[2]) - 1 : -2;
    auto q = MainDb().OpenQueryFmt("SELECT * FROM HANDHAVING WHERE BEDRIJFNR = %d ORDER BY DATUM, HANDHAVINGID",
                               {C.BedrijfID});
    for (q->First(); !q->Eof(); q->Next()) {
        const TField& c = q->FieldByName("CONSTNUM");
        const TField& v = q->FieldByName("VOLGNUMMER");
        if (!c.IsNull() && !v.IsNull() && c.AsInteger() == constnum && v.AsInteger() == volgnummer) {
            // The first match in date order is used; no match leaves the error value.
            C.Field = parts[0];
            C.Value = FieldRule(*q, C.Field, C.GebiedID);
            return;
        }
    }
}

void ReadZaak(TTagContext& C) {
    // Any other field keeps the error value.
    if (C.Field == "fozaaknr")
        C.Value = DataParent().GetExternZaakIDByZaakID(DataParent().GetZaakID(C.ProcesID));
}

void ReadOpeningstijden(TTagContext& C) {
    static const std::map<std::string, int> dagen{{"zondag", 1},    {"maandag", 2}, {"dinsdag", 3}, {"woensdag", 4},
                                                  {"donderdag", 5}, {"vrijdag", 6}, {"zaterdag", 7}};
    // e.g. "maandag.van1" asks column VAN1 for day 2.
    const auto [dag, kolom] = SplitAtPoint(C.Field);
    C.Value.clear();
    // The column reaches the statement only from this list.
    const std::string column = UpperCase(kolom);
    if (column != "VAN1" && column != "TOT1" && column != "VAN2" && column != "TOT2") return;
    const auto d = dagen.find(dag);
    auto q = MainDb().OpenQueryFmt("SELECT %s FROM BEDRIJFOPTIJDEN WHERE DAG = %d AND BEDRIJFNR = %d",
                               {column, d == dagen.end() ? 0 : d->second, C.BedrijfID});
    // Only a single matching row gives a time, as hours and two-digit minutes.
    if (q->RecordCount() == 1) C.Value = FormatDateTime("h:nn", q->Fields(0).AsDateTime());
}

void ReadDhs(TTagContext& C) {
    if (C.Field == "datum") {
        C.Value = FormatDatum(Date(), C.GebiedID);
        return;
    }
    // The fields below need a document, so without one they keep the error value.
    if (!C.Doc) return;
    if (C.Field == "corsanummer") {
        const std::shared_ptr<ICorsaDocIdSource> source = CorsaDocIdSource();
        // Each corsanummer tag asks for a new id and stores it in the document; without a source
        // it is empty.
        C.Doc->CorsaNummer = source ? source->NewCorsaDocID() : std::string();
        C.Value = C.Doc->CorsaNummer;
    } else if (C.Field == "onderwerp" || C.Field == "beschrijving") {
        std::string naam = C.Doc->FileName.substr(C.Doc->FileName.find_last_of("/\\") + 1);
        if (const size_t dot = naam.rfind('.'); dot != std::string::npos) naam.erase(dot);
        // The description is looked up by the lower-case base name with ".doc", e.g.
        // "C:\x\Brief.dotx" gives "brief.doc".
        naam = SQLQuote(AnsiLowerCase(naam + ".doc"));
        auto q = C.Field == "onderwerp"
                     ? MainDb().OpenQueryFmt("select naam, onderwerp from documentbeschrijving where naam = '%s'", {naam})
                     : MainDb().OpenQueryFmt("select naam, beschrijving from documentbeschrijving where naam = '%s'", {naam});
        C.Value = q->IsEmpty() ? std::string() : q->Fields(1).AsString();
    }
}

using TReader = void (*)(TTagContext&);

const std::map<std::string, TReader>& Readers() {
    // Keys are lower case because Dispatch lowercases the object before the lookup.
    static const std::map<std::string, TReader> readers{
        {"bedrijf", ReadBedrijf},
        {"subpersoon", ReadSubPersoon},
        {"festiviteit", ReadFestiviteit},
        {"gebruiker", ReadGebruiker},
        {"proces", ReadProces},
        {"controle", ReadControle},
        {"bezwaarberoep", ReadBezwaarBeroep},
        {"instelling", ReadInstelling},
        {"leges", ReadLeges},
        {"hoofdevenement", ReadHoofdevenement},
        {"interproces", ReadInterproces},
        {"vergunning", ReadVergunning},
        {"aanhangsel", ReadAanhangsel},
        {"lodwangsom", ReadLodwangsom},
        {"lobestuursdwang", ReadLobestuursdwang},
        {"contactpersoon", ReadContactpersoon},
        {"aanvrager", ReadAanvrager},
        {"persoon", ReadPersoon},
        {"lokaliteit", ReadLokaliteit},
        {"terras", ReadTerras},
        {"politieteam", ReadPolitieteam},
        {"automaat", ReadAutomaat},
        {"autoexploitant", ReadAutoexploitant},
        {"ontheffing", ReadOntheffing},
        {"pandeigenaar", ReadPandeigenaar},
        {"handhaving", ReadHandhaving},
        {"zaak", ReadZaak},
        {"openingstijden", ReadOpeningstijden},
        {"extrainfo", ReadExtraInfo},
        {"extrainfojanee", ReadExtraInfoJaNee},
        {"extrainfoexact", ReadExtraInfoExact},
        {"extrainfoverstrekken", ReadExtraInfoVerstrekken},
        {"extraginfoverstrekken", ReadExtraGInfoVerstrekken},
        {"dhs", ReadDhs},
    };
    return readers;
}

// ---------------------------------------------------------------- placeholders

// The objects whose tags become placeholders with UseXml, with the object
// name the placeholder uses. The subject's tags are read by bedrijf or
// subpersoon.
bool PlaceholderObject(const std::string& Object, std::string& Name) {
    // These objects become placeholders named after themselves; dhs, instelling and proces become
    // placeholders without an object name; all others are read directly even with UseXml.
    static const std::string named[] = {"bedrijf",        "subpersoon",  "gebruiker",     "vergunning",
                                        "aanhangsel",     "automaat",    "openingstijden", "festiviteit",
                                        "hoofdevenement", "leges"};
    if (std::find(std::begin(named), std::end(named), Object) != std::end(named)) {
        Name = Object;
        return true;
    }
    Name.clear();
    return Object == "dhs" || Object == "instelling" || Object == "proces";
}

void Placeholder(TTagContext& C, const std::string& Object) {
    static const std::string procesVelden[] = {"constatering1", "constatering2",      "temptext",
                                               "opmerking",     "opmerkingaanvrager", "opmerkinggebruiker"};
    const bool subject = Object == "bedrijf" || Object == "subpersoon";
    std::string field = C.Field;
    // The field as read: none, unless the process or the notes were read.
    C.Field.clear();
    // Subject notes are read directly, with the part after the point passed on.
    if (subject && StartsText("aantekening", field)) {
        C.Value = Aantekeningen(C.SubjectID, SplitAtPoint(field).second);
        return;
    }
    // These process fields are read even when placeholders are asked for.
    if (std::find(std::begin(procesVelden), std::end(procesVelden), field) != std::end(procesVelden)) {
        C.Field = field;
        ReadProces(C);
        return;
    }
    if (field.find('.') != std::string::npos)
        field = Object == "openingstijden" ? StrReplaceAll(field, ".", "_") : SplitAtPoint(field).first;
    std::string name;
    if (!Object.empty()) {
        if (subject)
            name = field == "aanvraagnaam" || field == "contactpersoon" ? "aanvragerGeformatteerd" : "subject_" + field;
        else
            name = Object + "_" + field;
    } else {
        static const std::string aanhef[] = {"aanvraagnaam", "contactpersoon", "politienaam", "curatelenaam",
                                             "rechtbanknaam"};
        // Without an object name the salutation fields share "[_aanhef]"; other fields use their
        // own name, e.g. "[_datum]".
        name = std::find(std::begin(aanhef), std::end(aanhef), field) != std::end(aanhef) ? "aanhef" : field;
    }
    C.Value = "[_" + name + "]";
}

void Dispatch(TTagContext& C, const std::string& Tag, bool UseXml) {
    if (C.Object == "subject")
        C.Object = C.SubPersoonID > 0 ? "subpersoon" : "bedrijf";
    else if (C.Object == "bedrijf" && C.SubPersoonID > 0)
        C.Object = "subpersoon";
    // Preset so that an unknown object, or a reader that leaves the value alone, shows the
    // lower-cased tag with the error text.
    C.Value = std::string(cOnjuisteWaarde) + " (" + AnsiLowerCase(Tag) + ")";
    std::string placeholder;
    if (UseXml && PlaceholderObject(C.Object, placeholder)) {
        Placeholder(C, placeholder);
    } else if (const auto reader = Readers().find(C.Object); reader != Readers().end()) {
        reader->second(C);
    }
    // A tag written with a capital asks for a value with one (a to z only).
    const std::string first = utf8::Substr(Tag, 0, 1);
    // Only the value's first byte is changed.
    if (!C.Value.empty() && first == utf8::ToUpper(first)) C.Value[0] = UpCaseChar(C.Value[0]);
}

bool IsTimeField(const std::string& Field) {
    // Values of these fields keep their points and are not read as amounts.
    return Field.find("tijd") != std::string::npos || Field == "van" || Field == "tot" || Field == "tm" ||
           Field == "opening" || Field == "sluiting";
}

}  // namespace

}  // namespace tekst

void TranslateTag(int SubPersoonID, int BedrijfID, int SubjectID, int ProcesID, int GebiedID,
                  const std::string& Tag, TDocContext* DocContext, bool UseXml, std::string& Value) {
    using namespace tekst;
    // The error text stays for a tag that is not recognised below.
    Value = cOnjuisteWaarde;
    // Markup tags produce no text.
    for (const char* markup : {"if:", "/if:", "is:", "/is:"})
        if (Tag.rfind(markup, 0) == 0) {
            Value.clear();
            return;
        }
    if (Tag == "lt" || Tag == "gt") {
        Value = Tag == "lt" ? "<" : ">";
        return;
    }
    const size_t point = Tag.find('.');
    if (point == std::string::npos) {
        const std::string lower = LowerCase(Tag);
        // A tag without a point keeps the error text, unless it is if-markup written in upper
        // case.
        if (lower.rfind("if:", 0) == 0 || lower.rfind("/if:", 0) == 0) Value.clear();
        return;
    }
    TTagContext c;
    c.SubPersoonID = SubPersoonID;
    c.BedrijfID = BedrijfID;
    c.SubjectID = SubjectID;
    c.ProcesID = ProcesID;
    c.GebiedID = GebiedID;
    c.Doc = DocContext;
    // Object and field are compared in lower case from here on.
    c.Object = AnsiLowerCase(Tag.substr(0, point));
    c.Field = AnsiLowerCase(Tag.substr(point + 1));
    Dispatch(c, Tag, UseXml);
    Value = std::move(c.Value);
    // The field as the reader left it, so suffixes stripped by a reader, or a placeholder's
    // cleared field, decide the formatting below.
    const std::string& field = c.Field;
    if (field == "postcode" || field == "fav_postcode" || field == "post_postcode" || field == "postb_postcode") {
        std::string cijfers, letters, normalized;
        // Only the normalised form is kept.
        NormalizePostcodeString(Value, cijfers, letters, normalized, true, false);
        Value = normalized;
    }
    // Amounts get two decimals; a text that no reading accepts stays.
    double amount = 0;
    if (Value.find('.') != std::string::npos && IsDecimalStr(Value) && field != "registratienummer" &&
        !IsTimeField(field) && TryStrToFloatLenient(Value, amount))
        Value = Trim(Format("%6.2f", amount));
}
