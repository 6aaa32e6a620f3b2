// Registry notices: the rows of StUFbgKennisgeving applied to the persons,
// subpersons, companies and subjects of the Korm schema, each affected
// subject marked in StUFbgWijziging, and the users' acceptance of those
// marks.
#include <algorithm>
#include <functional>
#include <vector>

#include "Utf8.h"
#include "dmDataParent.h"
#include "dmStUFbgKoppeling.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uKormUtil.h"
#include "uLog.h"
#include "uPersoonXml.h"
#include "uSavePointGuard.h"

namespace {

// A NULL state counts as 0 (new) in every selection.
constexpr const char* cOnverwerkt =
    "Select * From StUFbgKennisgeving Where (KennisgevingVerwerkt Is Null Or KennisgevingVerwerkt != 1) "
    "Order By StUFbgKennisgevingID";
// Only states other than 1 are read, failed ones included, so VerwerkWijzigingen can choose
// whether to try them again.
constexpr const char* cWijzigingen =
    "Select * From StUFbgKennisgeving Where (KennisgevingVerwerkt Is Null Or KennisgevingVerwerkt != 1) "
    "And DatumOverlijden Is Null Order By StUFbgKennisgevingID";
// Only new deaths (NULL or 0) are read, so a death notice that ended in state 5 or 7 is not taken
// up again by this selection.
constexpr const char* cOverlijdens =
    "Select * From StUFbgKennisgeving Where (KennisgevingVerwerkt Is Null Or KennisgevingVerwerkt = 0) "
    "And DatumOverlijden Is Not Null Order By StUFbgKennisgevingID";

constexpr const char* cWijzigingenMislukt =
    "Het is niet gelukt om de kennisgevingen die van het GBA zijn binnengekomen te verwerken. De volgende fout is "
    "veroorzaakt:";
constexpr const char* cOverlijdensMislukt =
    "Het is niet gelukt om overlijdensberichten die van het GBA zijn binnengekomen te verwerken. De volgende fout is "
    "veroorzaakt:";

// A person's address has no separate postcode digit and letter columns; the last %s names the
// table, so the key column is "<table>Id".
constexpr const char* cAdresPersoon =
    "Update %s Set Straatnaam = '%s', Straatnummer = '%s', Straatletter = '%s', Straat = '%s', Postcode = '%s', "
    "Plaats='%s' Where %sId = %d";
// A subperson's own address ("<s>" removed) and a company's or subperson's
// postal address ("<s>" = "Post_").
constexpr const char* cAdresVorm =
    "Update %s Set <s>Straatnaam = '%s', <s>Straatnummer = '%s', <s>Straatletter = '%s', <s>Straat = '%s', "
    "<s>Postcode = '%s', <s>Postcodecijfer = '%s', <s>Postcodeletter= '%s',  <s>Plaats='%s' Where %sId = %d";

// Copied when the new value differs from the "_org" one; width 0 = no cut.
constexpr int cDatum = -1;
// Veld is the notice column, and also the base of its "_org" counterpart. Kolom is the column
// written. Breedte is the cut width, or cDatum for a date.
struct TKopieVeld {
    const char* Veld;
    const char* Kolom;
    int Breedte;
};
// Every name matches its column except LandEmigratie, which is written to Land.
constexpr TKopieVeld cKopieLijst[] = {
    {"Telefoonnummer", "Telefoonnummer", 15},
    {"Faxnummer", "Faxnummer", 15},
    {"Emailadres", "Emailadres", 40},
    {"DatumVertrekUitNederland", "DatumVertrekUitNederland", cDatum},
    {"LandEmigratie", "Land", 50},
    {"IndicatieGeheim", "IndicatieGeheim", 0},
    {"AanduidingNaamgebruik", "AanduidingNaamgebruik", 0},
    {"AdresInOnderzoek", "AdresInOnderzoek", 0},
    {"DatumOverlijden", "DatumOverlijden", cDatum},
    {"IndicatieCuratelestelling", "IndicatieCuratelestelling", 0},
    {"Verblijfstitel", "Verblijfstitel", 0},
    {"GeslachtsnaamPartner", "GeslachtsnaamPartner", 50},
    {"VrvgslGeslachtsnaamPartner", "VrvgslGeslachtsnaamPartner", 20},
};

void LogDebug(const std::string& Text) { GlobalLog->AddLog(ltDebug, Text); }

// Asserts rather than returning null, so each notice that needs the data module fails with a
// message when it is missing.
TmodDataParent& Data() {
    KormAssert(modDataParent != nullptr, "modDataParent bestaat niet.");
    return *modDataParent;
}

std::string Tekst(TDataSet& K, const char* Veld) { return K.FieldByName(Veld).AsString(); }
int Getal(TDataSet& K, const char* Veld) { return K.FieldByName(Veld).AsInteger(); }  // NULL = 0
bool Vlag(TDataSet& K, const char* Veld) { return Getal(K, Veld) == 1; }
// The date as an Oracle-style SQL literal, or the NULL literal, ready to put into a statement
// without quotes.
std::string DatumLiteral(TDataSet& K, const char* Veld) {
    return DateTimeToSQLOrNull(dtOracle, K.FieldByName(Veld).AsDateTime());
}

// The rows copied out of the query pool: working a row opens queries of
// its own, and the pool holds six.
std::unique_ptr<TDataSet> Ophalen(const std::string& Sql, const std::vector<TVarRec>& Args = {}) {
    // The open query lives only inside this function, so it goes back to the pool before the
    // caller works the copied rows.
    auto q = MainDb().OpenQueryFmt(Sql, Args);
    std::vector<TFieldType> types;
    for (int i = 0; i < q->FieldCount(); ++i) types.push_back(q->Fields(i).DataType());
    std::vector<std::vector<TDbValue>> rows;
    for (; !q->Eof(); q->Next()) {
        std::vector<TDbValue>& row = rows.emplace_back();
        for (int i = 0; i < q->FieldCount(); ++i) row.push_back(q->ValueAt(i));
    }
    auto rijen = std::make_unique<TDataSet>();
    rijen->SetSQL(q->SQL());
    rijen->SetData(q->FieldNames(), std::move(types), std::move(rows));
    return rijen;
}

// The column "Subjectid" of a subject query, ascending.
std::vector<int> SubjectIds(TOpenQuery Q) {
    // Sorted, so the subjects of a notice are always marked in the same order, whatever order the
    // query gave.
    std::vector<int> ids;
    for (; !Q->Eof(); Q->Next()) ids.push_back(Q->FieldByName("Subjectid").AsInteger());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// State 0 and unknown states give an empty text, so their log line ends after the closing
// parenthesis.
const char* StaatTekst(int Staat) {
    switch (Staat) {
        case 1: return "is verwerkt.";
        case 2: return "matcht niet met 1 persoon in StUFbgPersoon.";
        case 3: return "heeft een niet ondersteunde mutatiesoort.";
        case 4: return "bevat geen SleutelKORM of geen SleutelGBA.";
        case 5: return "BSN matcht meerdere (sub)personen.";
        case 6: return "is incompatible met match in StUFbgPersoon.";
        case 7: return "persoon niet gevonden als persoon of subpersoon.";
        default: return "";
    }
}

std::string KennisgevingRegel(TDataSet& K) {
    return Format("Bericht met referentienummer %s (Id: %d; SleutelGBA: %s; SleutelKORM: %s; Mutatiesoort: %s; "
                  "TijdstipBericht: %s) ",
                  Tekst(K, "referentienummer"), Getal(K, "StUFbgKennisgevingID"), Tekst(K, "sleutelverzendend"),
                  Tekst(K, "sleutelontvangend"), Tekst(K, "mutatiesoort"), Tekst(K, "tijdstipbericht")) +
           StaatTekst(Getal(K, "KennisgevingVerwerkt"));
}

// LogType sets only the log level. The dialog is always an error dialog, in the service as well.
void Meld(const char* Dialoog, const char* LogKop, const std::string& Melding, TLogType LogType) {
    GlobalLog->AddLog(LogType, LogKop + Melding);
    DataMessage(mtError, std::string(Dialoog) + "\r\n" + Melding);
}

// One notice under a savepoint of its own, its new state written with it.
// One that raises is rolled back to the savepoint: its state stays, so the
// next run tries it again, and the notices after it still run.
void VerwerkApart(TDataSet& K, const char* Dialoog, const char* LogKop, const std::function<int()>& Verwerk) {
    // The id is read before the savepoint, so it is still available for the message after a
    // rollback.
    const int id = Getal(K, "StUFbgKennisgevingID");
    TSavePointGuard guard(MainDb());
    try {
        const int staat = Verwerk();
        // The new state is written under the same savepoint as the notice's changes, so both
        // persist or neither does.
        MainDb().ExecuteSQLStatementFmt("Update StUFbgKennisgeving Set KennisgevingVerwerkt = %d Where "
                                    "StUFbgKennisgevingID = %d",
                                    {staat, id});
        guard.Release();
    } catch (...) {
        // The message is taken before the rollback, which could otherwise replace the exception
        // being handled.
        const std::string fout = ExceptionMessage(std::current_exception());
        guard.Rollback();
        Meld(Dialoog, LogKop,
             Format("Bericht met referentienummer %s (Id: %d): %s", Tekst(K, "referentienummer"), id, fout), ltError);
    }
}

// The notice's new address, ready for the address statements.
struct TAdres {
    std::string Straatnaam, Straatnummer, Straatletter, Straat, Postcode, Postcodecijfer, Postcodeletter, Plaats;
};

TAdres NieuwAdres(TDataSet& K) {
    // Street name cut to 50 and letter to 15 characters before quoting. The street line below is
    // built from these cut texts.
    const std::string straatnaam = utf8::Truncate(Tekst(K, "straatnaam"), 50);
    const std::string nummer = Tekst(K, "straatnummer");
    const std::string letter = utf8::Truncate(Tekst(K, "straatletter"), 15);
    const std::string postcode = Tekst(K, "postcode");
    // Postcode "1234AB" splits into digits "1234" and letter "AB". A non-numeric house number
    // counts as 0 in the street line.
    return {SQLQuote(straatnaam),
            SQLQuote(nummer),
            SQLQuote(letter),
            StreetLine(straatnaam, StrToIntOrZero(nummer), letter, true),
            SQLQuote(postcode),
            SQLQuote(utf8::Substr(postcode, 0, 4)),
            SQLQuote(utf8::Substr(postcode, 4, 2)),
            SQLQuote(Tekst(K, "woonplaats"), 50)};
}

void SchrijfAdres(const char* Voorvoegsel, const std::string& Tabel, int Id, const TAdres& A) {
    // An empty Voorvoegsel writes a subperson's own address columns; "Post_" writes the postal
    // ones of the same table.
    MainDb().ExecuteSQLStatementFmt(StrReplaceAll(cAdresVorm, "<s>", Voorvoegsel),
                                {Tabel, A.Straatnaam, A.Straatnummer, A.Straatletter, A.Straat, A.Postcode,
                                 A.Postcodecijfer, A.Postcodeletter, A.Plaats, Tabel, Id});
}

}  // namespace

// ------------------------------------------------------------------ the run

void TmodStUFbgKoppeling::DoStUFbgUpdate(bool RegardlessOfPriorChecks, bool RetryFailed) {
    // Read once, so the daily check and the stamp use the same moment.
    const TDateTime nu = Clock();
    if (!RegardlessOfPriorChecks) {
        bool gedraaid = false;
        TDateTime laatste = 0;
        {
            auto q = MainDb().OpenQuery("SELECT LASTUPDATE FROM STUFBGUPDATE");
            KormAssertAt(q->RecordCount() == 1,
                         "RecordCount for StUFbgUpdate does not equal 1, but " + IntToStr(q->RecordCount()) + ".",
                         "dmStUFbgKoppeling", 1183);
            // A NULL LastUpdate means no run has been stamped yet, so the run goes ahead.
            gedraaid = !q->Fields(0).IsNull();
            laatste = q->Fields(0).AsDateTime();
        }
        // Compared as dates: short date texts follow the format settings.
        if (gedraaid && DateOf(laatste) == DateOf(nu)) return;
    }
    // Stamped before the notices are worked, in the transaction that the change step commits or
    // rolls back.
    MainDb().ExecuteSQLStatementFmt("Update StUFbgUpdate Set LastUpdate = %s",
                                {DateTimeToSQLOrNullBefore1905(dtOracle, nu)});
    VerwerkWijzigingen(RetryFailed);
    VerwerkOverlijdens();
    VerwerkAbonnementenUpdates();
}

void TmodStUFbgKoppeling::VerwerkWijzigingen(bool RetryFailed) {
    try {
        auto rijen = Ophalen(cWijzigingen);
        for (; !rijen->Eof(); rijen->Next()) {
            TDataSet& k = *rijen;
            const int staat = Getal(k, "KennisgevingVerwerkt");
            // State 0 (NULL counts as 0) is always worked. States above 1 are worked only with
            // RetryFailed. For example, state 5 without RetryFailed is only logged.
            if (staat != 0 && !(RetryFailed && staat > 1)) {
                LogDebug(KennisgevingRegel(k));
                continue;
            }
            VerwerkApart(k, cWijzigingenMislukt, "Exception bij kennisgevingen: ", [&] {
                const std::string soort = Tekst(k, "mutatiesoort");
                // Any other mutatiesoort, empty included, gets state 3 without any change.
                if (soort == "W" || soort == "C" || soort == "WC") return ProcessWijzigingOfCorrectie(k);
                if (soort == "T") return ProcessToevoeging(k);
                return 3;
            });
        }
        // One commit for all change notices: those that raised were already rolled back to their
        // own savepoints.
        MainDb().CommitRetaining();
    } catch (...) {
        // Reached only for failures outside a single notice, such as the fetch. Everything since
        // the last commit is undone, the run stamp included.
        MainDb().RollbackRetaining();
        Meld(cWijzigingenMislukt, "Exception bij kennisgevingen: ", ExceptionMessage(std::current_exception()),
             ltDebug);
    }
}

void TmodStUFbgKoppeling::VerwerkOverlijdens() {
    try {
        auto rijen = Ophalen(cOverlijdens);
        for (; !rijen->Eof(); rijen->Next())
            VerwerkApart(*rijen, cOverlijdensMislukt, "Exception bij overlijdensbericht: ",
                         [&] { return VerwerkOverlijden(*rijen); });
        // Deaths are committed separately, so a failed death step cannot undo the committed change
        // notices.
        MainDb().CommitRetaining();
    } catch (...) {
        // No rollback: the next commit keeps what the step wrote.
        Meld(cOverlijdensMislukt, "Exception bij overlijdensbericht: ", ExceptionMessage(std::current_exception()),
             ltDebug);
    }
}

void TmodStUFbgKoppeling::LogOnverwerkteKennisgevingen() {
    auto q = MainDb().OpenQuery(cOnverwerkt);
    if (q->Eof()) return;
    GlobalLog->AddLogFmt(ltDebug, "StUFbgKoppeling: %d onverwerkte kennisgevingen.", {q->RecordCount()});
    for (; !q->Eof(); q->Next()) LogDebug(KennisgevingRegel(*q));
}

// ------------------------------------------------------------------ one notice

void TmodStUFbgKoppeling::LeesSleutels(TDataSet& K, std::string& SleutelGBA, std::string& SleutelKORM) {
    // sleutelverzendend holds the registry's key and sleutelontvangend holds ours.
    SleutelGBA = Tekst(K, "sleutelverzendend");
    SleutelKORM = Tekst(K, "sleutelontvangend");
    if (!SleutelKORM.empty()) return;
    LogDebug("Gebruik BSN als SleutelKORM.");
    // An absent BSN stays absent: padded it would be the key "000000000".
    const std::string bsn = Tekst(K, "bsnummer");
    if (!bsn.empty()) SleutelKORM = SleutelVanBSN(bsn);
}

int TmodStUFbgKoppeling::ProcessToevoeging(TDataSet& K) {
    LogDebug("ProcessToevoeging");
    std::string sleutelGBA, sleutelKORM;
    LeesSleutels(K, sleutelGBA, sleutelKORM);
    // Both keys are needed to match the subscription row; without one, the notice gets state 4 and
    // no change.
    if (sleutelGBA.empty() || sleutelKORM.empty()) return 4;

    int rijen = 0;
    std::string rijGBA;
    bool uitGbaV = false;
    {
        auto q = MainDb().OpenQueryFmt("Select * From StUFbgPersoon Where SleutelKORM = '%s'", {SQLQuote(sleutelKORM)});
        rijen = q->RecordCount();
        rijGBA = q->FieldByName("SleutelGBA").AsString();
        uitGbaV = q->FieldByName("UitGbaV").AsInteger() == 1;
    }
    const std::string referentie = Tekst(K, "referentienummer");
    // The row is written as O1 G0, so VerwerkAbonnement sends a Remove for it rather than an Add.
    if (rijen == 0) {
        // The registry follows someone we do not: the next subscription run
        // cancels it.
        const TField& gebied = K.FieldByName("gebiednr");
        MainDb().ExecuteSQLStatementFmt("Insert into StUFbgPersoon (SleutelKORM, SleutelGBA, Gesynchroniseerd, "
                                    "AbonnementOpzeggen, GebiedNr) values ('%s', '%s', 0, 1, %d)",
                                    {SQLQuote(sleutelKORM), SQLQuote(sleutelGBA), gebied.IsNull() ? 1 : gebied.AsInteger()});
        return 1;
    }
    // Several rows for one key leave every row as it is; the notice gets state 5 and a dialog.
    if (rijen > 1) {
        const std::string melding = Format("Toevoegingsbericht met referentienummer %s (SleutelGBA: %s; SleutelKORM: "
                                           "%s) matcht met %d personen. Waarschuw Orlenvale.",
                                           referentie, sleutelGBA, sleutelKORM, rijen);
        LogDebug(melding);
        DataMessage(mtError, melding);
        return 5;
    }
    // Confirms when the registry key matches, or when a GBA-V row still has "NB". The registry's
    // key replaces the placeholder.
    if ((uitGbaV && rijGBA == "NB") || rijGBA == sleutelGBA) {
        MainDb().ExecuteSQLStatementFmt(
            "Update StUFbgPersoon Set AbonnementBevestigd = 1, SleutelGBA = '%s' where SleutelKORM = '%s'",
            {SQLQuote(sleutelGBA), SQLQuote(sleutelKORM)});
        return 1;
    }
    const std::string melding =
        Format("Toevoegingsbericht met referentienummer %s (SleutelGBA: %s; SleutelKORM: %s) incompatible met "
               "StUFbgPersoon (SleutelGBA: %s; SleutelKORM: %s; UitGbaV: %s). Waarschuw Orlenvale.",
               referentie, sleutelGBA, sleutelKORM, rijGBA, sleutelKORM, BoolToTrueFalse(uitGbaV));
    LogDebug(melding);
    DataMessage(mtError, melding);
    return 6;
}

int TmodStUFbgKoppeling::ProcessWijzigingOfCorrectie(TDataSet& K) {
    LogDebug("ProcessWijzigingOfCorrectie");
    // Every field of the notice is logged, to trace what the registry sent.
    for (int i = 0; i < K.FieldCount(); ++i)
        GlobalLog->AddLogFmt(ltDebug, "Field %s: %s", {K.Fields(i).FieldName(), K.Fields(i).AsString()});
    std::string sleutelGBA, sleutelKORM;
    LeesSleutels(K, sleutelGBA, sleutelKORM);
    if (sleutelGBA.empty() || sleutelKORM.empty()) return 4;

    // Each table: the id of its one match, -1 for none, minus the count for several.
    auto werkBij = [&](const char* Tabel) {
        const int id = Data().GetIdFromBSN(sleutelKORM, Tabel);
        if (id >= 0) {
            LogDebug("Ja.");
            UpdatePersoonUitKennisgeving(Tabel, id, K);
        } else {
            LogDebug("Nee.");
        }
        return id;
    };
    LogDebug("Subpersoon?");
    // Subpersons first: several matches stop here with state 5 before any Persoon is touched.
    const int subpersoon = werkBij("SubPersoon");
    if (subpersoon < -1) return 5;
    LogDebug("Persoon?");
    const int persoon = werkBij("Persoon");
    // A subperson already updated above stays updated although the notice ends with state 5.
    if (persoon < -1) return 5;
    // Done when either table had one match; no match in both gives 7.
    return subpersoon >= 0 || persoon >= 0 ? 1 : 7;
}

void TmodStUFbgKoppeling::UpdatePersoonUitKennisgeving(const std::string& Tabel, int Id, TDataSet& K) {
    const bool persoon = Tabel == "Persoon";
    // The birth date is written only when the notice carries one, so an empty field never clears
    // the stored date.
    if (!K.FieldByName("Geboortedatum").IsNull())
        MainDb().ExecuteSQLStatementFmt("Update %s Set %s = %s Where %sId = %d",
                                    {Tabel, "Geboortedatum", DatumLiteral(K, "Geboortedatum"), Tabel, Id});
    const std::pair<const char*, const char*> teksten[] = {{"Geslacht", "Geslacht"},
                                                           {"BsNummer", persoon ? "SofiNummer" : "BsNummer"}};
    for (const auto& [veld, kolom] : teksten)
        if (!K.FieldByName(veld).IsNull())
            MainDb().ExecuteSQLStatementFmt("Update %s Set %s = '%s' Where %sId = %d",
                                        {Tabel, kolom, SQLQuote(Tekst(K, veld)), Tabel, Id});

    // Both key columns filled: the notice flags what it changes. A key taken
    // from the BSN means an older form of notice, which flags nothing.
    const bool beideSleutels = !Tekst(K, "sleutelverzendend").empty() && !Tekst(K, "sleutelontvangend").empty();
    LogDebug(beideSleutels ? "Doe groepen" : "Geen groepen");
    if (!beideSleutels || Vlag(K, "AdrGroep1")) VulAdrGroep1(Tabel, Id, K);
    if (!beideSleutels || Vlag(K, "PrsGroep1")) VulPrsGroep1(Tabel, Id, K);
    if (!beideSleutels || Vlag(K, "PrsGroep3")) VulPrsGroep3(Tabel, Id, K);

    // Each field is written only when it differs from its "_org" value. For example, a phone
    // number equal to its old value is skipped, and a cleared e-mail address is written as empty.
    for (const TKopieVeld& v : cKopieLijst) {
        const std::string org = std::string(v.Veld) + "_org";
        if (v.Breedte == cDatum) {
            const std::string nieuw = DatumLiteral(K, v.Veld);
            // Dates are compared as their SQL literals.
            if (nieuw != DatumLiteral(K, org.c_str()))
                MainDb().ExecuteSQLStatementFmt("Update %s Set %s = %s Where %sId = %d", {Tabel, v.Kolom, nieuw, Tabel, Id});
        } else {
            const std::string nieuw = Tekst(K, v.Veld);
            if (nieuw != Tekst(K, org.c_str()))
                MainDb().ExecuteSQLStatementFmt("Update %s Set %s = '%s' Where %sId = %d",
                                            {Tabel, v.Kolom, SQLQuote(nieuw, v.Breedte), Tabel, Id});
        }
    }

    const int kennisgeving = Getal(K, "StUFbgKennisgevingID");
    // A person can belong to several subjects, each of which gets its own mark.
    const std::vector<int> subjecten = persoon ? SubjectIds(Data().GetSubjectenBijPersoon(Id))
                                               : SubjectIds(Data().GetSubjectBijSubPersoon(Id));
    for (const int subject : subjecten) {
        RegistreerWijziging(subject, kennisgeving, false);
        // Postal addresses follow only when the notice flags the address group, even if the
        // address was written above because the keys were incomplete.
        if (persoon && Vlag(K, "AdrGroep1")) VolgPostadres(subject, K);
    }
}

void TmodStUFbgKoppeling::VulAdrGroep1(const std::string& Tabel, int Id, TDataSet& K) {
    LogDebug("VulAdrGroep1 (3)");
    const TAdres a = NieuwAdres(K);
    if (Tabel == "Persoon") {
        MainDb().ExecuteSQLStatementFmt(cAdresPersoon, {Tabel, a.Straatnaam, a.Straatnummer, a.Straatletter, a.Straat,
                                                    a.Postcode, a.Plaats, Tabel, Id});
    } else {
        // A subperson's own address also goes to the subject's Straat, found through the
        // subperson.
        SchrijfAdres("", Tabel, Id, a);
        MainDb().ExecuteSQLStatementFmt("Update Subject Set Straat = '%s' Where SubjectId = %d",
                                    {a.Straat, Data().GetSubjectIDFromSubPersoonID(Id)});
    }
    LogDebug("VulAdrGroep1 (4)");
}

void TmodStUFbgKoppeling::VulPrsGroep1(const std::string& Tabel, int Id, TDataSet& K) {
    // Names are cut to 10, 50, 20 and 50 characters by the quoting.
    MainDb().ExecuteSQLStatementFmt(
        "Update %s Set Voorletters = '%s', Voornaam = '%s', Tussenvoegsel = '%s', Achternaam = '%s' Where %sId = %d",
        {Tabel, SQLQuote(Tekst(K, "voorletters"), 10), SQLQuote(Tekst(K, "voornaam"), 50),
         SQLQuote(Tekst(K, "tussenvoegsel"), 20), SQLQuote(Tekst(K, "achternaam"), 50), Tabel, Id});
}

void TmodStUFbgKoppeling::VulPrsGroep3(const std::string& Tabel, int Id, TDataSet& K) {
    MainDb().ExecuteSQLStatementFmt("Update %s Set Geboorteplaats = '%s', Geboorteland = '%s' Where %sId = %d",
                                {Tabel, SQLQuote(Tekst(K, "geboorteplaats"), 50),
                                 SQLQuote(Tekst(K, "geboorteland"), 50), Tabel, Id});
}

void TmodStUFbgKoppeling::VolgPostadres(int SubjectId, TDataSet& K) {
    // Only the first of the two tables that has rows for the subject is examined; the return below
    // ends the loop there.
    for (const std::string tabel : {"Bedrijf", "SubPersoon"}) {
        int id = -1;
        std::string postcode, nummer, letter;
        {
            auto q = MainDb().OpenQueryFmt("Select * From %s Where SubjectNr = %d", {tabel, SubjectId});
            if (q->Eof()) continue;
            // No ORDER BY: the row with the lowest key (the first column).
            for (; !q->Eof(); q->Next()) {
                const int rij = q->Fields(0).AsInteger();
                // Keeps the lowest id seen: ids 7, 3, 5 give 3.
                if (id >= 0 && rij >= id) continue;
                id = rij;
                postcode = q->FieldByName("Post_postcode").AsString();
                nummer = q->FieldByName("Post_straatnummer").AsString();
                letter = q->FieldByName("Post_straatletter").AsString();
            }
        }
        // Compared one by one: joined, "12" + "a" would equal "1" + "2a".
        if (postcode == Tekst(K, "postcode_org") && nummer == Tekst(K, "straatnummer_org") &&
            letter == Tekst(K, "straatletter_org")) {
            SchrijfAdres("Post_", tabel, id, NieuwAdres(K));
            MainDb().ExecuteSQLStatementFmt(
                "Update StUFbgWijziging Set Adreswijziging = 1 Where SubjectNr = %d And StUFbgKennisgevingNr = %d",
                {SubjectId, Getal(K, "StUFbgKennisgevingID")});
        }
        return;
    }
}

void TmodStUFbgKoppeling::RegistreerWijziging(int SubjectId, int KennisgevingId, bool Overleden) {
    GlobalLog->AddLogFmt(ltDebug, "WijzigingBestaat(SubjectID: %d; StUFbgKennisgevingsID: %d)",
                         {SubjectId, KennisgevingId});
    bool bestaat = false;
    {
        auto q = MainDb().OpenQueryFmt("Select * From StUFbgWijziging Where SubjectNr = %d And StUFbgKennisgevingNr = %d",
                                   {SubjectId, KennisgevingId});
        bestaat = !q->Eof();
    }
    GlobalLog->AddLogFmt(ltDebug, "WijzigingBestaat(SubjectID: %d; StUFbgKennisgevingsID: %d) returns %s",
                         {SubjectId, KennisgevingId, BoolToTrueFalse(bestaat)});
    // One mark per subject and notice; a repeat leaves the subject's message unchanged as well.
    if (bestaat) return;
    // The message names a death or a change; the one written last for the subject replaces the
    // text.
    Data().UpdateSubjectMelding(SubjectId,
                                Overleden ? "Let op! GBA meldt overlijden betrokkene." : "Let op! Gewijzigd vanuit GBA.");
    MainDb().ExecuteSQLStatementFmt("Insert Into StUFbgWijziging (SubjectNr, StUFbgKennisgevingNr) Values (%d, %d)",
                                {SubjectId, KennisgevingId});
    if (Overleden)
        MainDb().ExecuteSQLStatementFmt(
            "Update StUFbgWijziging Set Overleden = 1 Where SubjectNr = %d And StUFbgKennisgevingNr = %d",
            {SubjectId, KennisgevingId});
}

int TmodStUFbgKoppeling::VerwerkOverlijden(TDataSet& K) {
    const std::string sleutel = Tekst(K, "sleutelontvangend");
    const int persoon = Data().GetIdFromBSN(sleutel, "Persoon");
    const int subpersoon = Data().GetIdFromBSN(sleutel, "SubPersoon");
    // The selection of death notices requires a date, so this needs no NULL form.
    const std::string datum = DateTimeToSQL(dtOracle, K.FieldByName("datumoverlijden").AsDateTime());
    // The key can match both a person and a subperson; each gets the date.
    if (persoon >= 0)
        MainDb().ExecuteSQLStatementFmt("update persoon set datumoverlijden = %s where persoonid = %d", {datum, persoon});
    if (subpersoon >= 0)
        MainDb().ExecuteSQLStatementFmt("update subpersoon set datumoverlijden = %s where subpersoonid = %d",
                                    {datum, subpersoon});
    const int kennisgeving = Getal(K, "StUFbgKennisgevingID");
    if (persoon >= 0)
        for (const int subject : SubjectIds(Data().GetSubjectenBijPersoon(persoon)))
            RegistreerWijziging(subject, kennisgeving, true);
    if (subpersoon >= 0)
        for (const int subject : SubjectIds(Data().GetSubjectBijSubPersoon(subpersoon)))
            RegistreerWijziging(subject, kennisgeving, true);
    // The subscription is marked for cancellation even when nobody was found, as long as exactly
    // one row has the key.
    PersoonAbonnementOpzeggen(sleutel);
    // Done only when someone got the date; otherwise it stays visible.
    if (persoon >= 0 || subpersoon >= 0) return 1;
    // Several matches in either table give 5; otherwise 7. Both stay selectable as not done.
    return persoon < -1 || subpersoon < -1 ? 5 : 7;
}

// ------------------------------------------------------------------ acceptance

std::unique_ptr<TDataSet> TmodStUFbgKoppeling::GetOverledenen() {
    // Deaths not yet accepted by a user, fetched into a copy.
    return Ophalen("Select * From StUFbgWijziging Where Overleden = 1 And Geaccordeerd Is Null");
}

// Fetches all open death rows just to see whether there is at least one.
bool TmodStUFbgKoppeling::NieuweOverledenenGemeld() { return !GetOverledenen()->IsEmpty(); }

std::unique_ptr<TDataSet> TmodStUFbgKoppeling::GetWijzigingenSubject(int SubjectId) {
    return Ophalen("Select * From StUFbgWijziging Where SubjectNr = %d And Geaccordeerd Is Null", {SubjectId});
}

bool TmodStUFbgKoppeling::SubjectGewijzigd(int SubjectId) { return !GetWijzigingenSubject(SubjectId)->IsEmpty(); }

void TmodStUFbgKoppeling::SetKennisgevingOverlijdenAkkoord(int KennisgevingNr, int GebruikerId) {
    // Accepts the rows of every subject of the notice, but leaves the subjects' messages as they
    // are.
    MainDb().ExecuteSQLStatementFmt(
        "Update StUFbgWijziging Set Geaccordeerd = %s, GebruikerNr = %d Where StUFbgKennisgevingNr = %d",
        {DateTimeToSQL(dtOracle, Clock()), GebruikerId, KennisgevingNr});
}

void TmodStUFbgKoppeling::SetWijzigingenSubjectAkkoord(int SubjectId, int GebruikerId) {
    // No Geaccordeerd filter: each row of the subject, including ones already accepted, gets this
    // time and user.
    MainDb().ExecuteSQLStatementFmt("Update StUFbgWijziging Set Geaccordeerd = %s, GebruikerNr = %d Where SubjectNr = %d",
                                {DateTimeToSQL(dtOracle, Clock()), GebruikerId, SubjectId});
    // An empty text clears the subject's warning message.
    Data().UpdateSubjectMelding(SubjectId, "");
}
