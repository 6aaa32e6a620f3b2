// Company synchronisation: a location dossier written into the subject and
// its company, column by column.
#include <map>
#include <set>

#include "dmData.h"
#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "dmSquitXOClientKoppeling.h"
#include "dmSquitXOClientKoppelingInternal.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uDataNotifier.h"
#include "uSquitXOForms.h"
#include "uKormUtil.h"

using namespace sxo;

namespace {

// Squit XO number (or, for a row without one, minus its position) to id.
using TIdMap = std::map<int, int>;

// Adds like the dictionary it stands for: a key that is there already raises.
void AddUnique(TIdMap& Map, int Key, int Value) {
    if (!Map.emplace(Key, Value).second)
        throw EListError(Format("Duplicates not allowed (sxoNr %d)", Key));
}

// The value of a dossier element as the column writer takes it.
void SchrijfBedrijf(int BedrijfID, const char* Kolom, int Soort, const std::string& Waarde, int Breedte = 0) {
    UpdateTableField("BEDRIJF", Kolom, Soort, BedrijfID, "BEDRIJFID", Waarde, Breedte);
}

// One address of the company: street, number, letter, postcode (also split
// into digits and letters) and place, from the address element At.
void SchrijfAdres(int BedrijfID, const std::string& Prefix, const TXmlNode& At, const char* StraatPad) {
    auto K = [&Prefix](const char* Kolom) { return Prefix + Kolom; };
    const std::string Postcode = NodeText(At, ".//postcode");
    // Split once its blanks are gone, so "1234 AB" gives 1234 and AB.
    const std::string Compact = StringReplace(Postcode, " ", "");
    UpdateTableField("BEDRIJF", K("STRAATNAAM"), ckText, BedrijfID, "BEDRIJFID", NodeText(At, StraatPad));
    UpdateTableField("BEDRIJF", K("STRAATNUMMER"), ckInteger, BedrijfID, "BEDRIJFID",
                     IntToStr(StrToIntOrZero(NodeText(At, ".//huisnummer"))));
    UpdateTableField("BEDRIJF", K("STRAATLETTER"), ckText, BedrijfID, "BEDRIJFID",
                     NodeText(At, ".//huisnummertoevoeging") + NodeText(At, ".//huisletter"));
    UpdateTableField("BEDRIJF", K("POSTCODE"), ckText, BedrijfID, "BEDRIJFID", Postcode);
    UpdateTableField("BEDRIJF", K("POSTCODECIJFER"), ckText, BedrijfID, "BEDRIJFID", Compact.substr(0, 4));
    UpdateTableField("BEDRIJF", K("POSTCODELETTER"), ckText, BedrijfID, "BEDRIJFID",
                     Compact.size() > 4 ? Compact.substr(4, 2) : std::string());
    UpdateTableField("BEDRIJF", K("PLAATS"), ckText, BedrijfID, "BEDRIJFID", NodeText(At, ".//plaatsnaam"));
}

TIdMap GetAllIDs(int BedrijfID, const char* Tabelnaam) {
    LogDebugFmt("TmodSquitXOClientKoppeling.GetAllIDs(BedrijfID: %d; Tabelnaam: %s): TDictionary<Integer, Integer>",
                {BedrijfID, Tabelnaam});
    TIdMap Result;
    auto q = MainDb().OpenQueryFmt("select %s, sxonr from %s where bedrijfnr = %d",
                               {std::string(Tabelnaam) + "id", Tabelnaam, BedrijfID});
    for (int Positie = 0; !q->Eof(); q->Next(), ++Positie) {
        const int Id = q->Fields(0).AsInteger();
        const int SxoNr = q->Fields(1).IsNull() ? -Positie : q->Fields(1).AsInteger();
        LogDebugFmt("Trying Result.Add(sxoNr: %d, id: %d)", {SxoNr, Id});
        AddUnique(Result, SxoNr, Id);
    }
    return Result;
}

void UpdateLokaliteit(const TXmlNode& Node, int BedrijfID, int Nummer, TIdMap& NieuweLokaliteiten) {
    LogDebugFmt("TmodSquitXOClientKoppeling.UpdateLokaliteit(node: IXMLDOMNode; bedrijfid: %d; Nummer: %d; "
                "NieuweLokaliteiten: TDictionary<Integer, Integer>)",
                {BedrijfID, Nummer});
    GlobalLog->AddLog(ltDebug, std::vector<std::string>{"Node:", Node.Xml()});
    const int Hoogte = RoundHalfEven(StrToFloatLenient(NodeText(Node, "hoogte")) * 100);
    const int Oppervlakte = ClampToInt(StrToIntOrZero(NodeText(Node, "oppervlakte")) * 100.0);
    const std::string Beschrijving = NodeText(Node, "beschrijving");
    const int SxoNr = StrToIntOrZero(NodeText(Node, "id"));
    int Id = MainDb().GetIntegerFmt("select lokaliteitid from lokaliteit where bedrijfnr = %d and sxonr = %d",
                                {BedrijfID, SxoNr});
    if (Id == -1) {
        Id = MainDb().GetAnyID("GEN_LOKALITEITID");
        MainDb().ExecuteSQLStatementFmt(
            "insert into lokaliteit(lokaliteitid, bedrijfnr, nummer, oppervlakte, hoogte, beschrijving, sxonr) values "
            "( %d, %d, %d, %d, %d, '%s', %d)",
            {Id, BedrijfID, Nummer, Oppervlakte, Hoogte, SQLQuote(Beschrijving), SxoNr});
    } else {
        MainDb().ExecuteSQLStatementFmt(
            "update lokaliteit set oppervlakte = %d, hoogte = %d, beschrijving='%s', nummer = %d where "
            "lokaliteitid = %d",
            {Oppervlakte, Hoogte, SQLQuote(Beschrijving), Nummer, Id});
    }
    LogDebugFmt("Trying NieuweLokaliteiten.Add(sxoNr: %d, lokaliteitid: %d)", {SxoNr, Id});
    AddUnique(NieuweLokaliteiten, SxoNr, Id);
}

void DeleteVerdwenenRegels(const TIdMap& Eerder, const TIdMap& Nieuw, const char* Tabelnaam) {
    for (const auto& [SxoNr, Id] : Eerder)
        if (!Nieuw.count(SxoNr)) MainDb().ExecuteSQLStatementFmt("delete from %s where %sid = %d", {Tabelnaam, Tabelnaam, Id});
}

void UpdateLokaliteiten(int BedrijfID, const TXmlNode& Lokaliteiten) {
    LogDebugFmt("TmodSquitXOClientKoppeling.UpdateLokaliteiten(const bedrijfid: %d; Lokaliteiten: IXMLDOMNode)",
                {BedrijfID});
    if (Lokaliteiten) GlobalLog->AddLog(ltDebug, std::vector<std::string>{"Lokaliteiten:", Lokaliteiten.Xml()});
    const TIdMap Eerder = GetAllIDs(BedrijfID, "lokaliteit");
    TIdMap Nieuw;
    int Nummer = 0;
    if (Lokaliteiten)
        for (const TXmlNode& Kind : Lokaliteiten.ChildElements()) UpdateLokaliteit(Kind, BedrijfID, ++Nummer, Nieuw);
    DeleteVerdwenenRegels(Eerder, Nieuw, "lokaliteit");
}

// Updates the lowest earlier terrace of the same size that no dossier
// terrace took yet (and takes it out of Vrij), or adds one. Each earlier
// terrace is taken at most once, so two terraces of one size keep two rows.
void UpdateTerras(const TXmlNode& Node, int BedrijfID, int Nummer, std::set<int>& Vrij) {
    const int Breedte = RoundHalfEven(StrToFloatLenient(NodeText(Node, "breedte")) * 100);
    const int Lengte = RoundHalfEven(StrToFloatLenient(NodeText(Node, "lengte")) * 100);
    const int Oppervlakte = RoundHalfEven(StrToFloatLenient(NodeText(Node, "oppervlakte")) * 100);
    const std::string Beschrijving = NodeText(Node, "beschrijving");
    const std::string Ligging = NodeText(Node, "ligging");
    int TerrasID = -1;
    {
        auto q = MainDb().OpenQueryFmt(
            "select terrasid, nummer from terras where bedrijfnr = %d and breedte = %d and lengte = %d",
            {BedrijfID, Breedte, Lengte});
        // Lowest key, so every backend agrees.
        for (; !q->Eof(); q->Next()) {
            const int Id = q->Fields(0).AsInteger();
            if (Vrij.count(Id) && (TerrasID == -1 || Id < TerrasID)) TerrasID = Id;
        }
    }
    if (TerrasID != -1) {
        Vrij.erase(TerrasID);
        MainDb().ExecuteSQLStatementFmt(
            "update terras set lengte = %d, breedte = %d, oppervlakte = %d, beschrijving = '%s', ligging = '%s' "
            "where terrasid = %d",
            {Lengte, Breedte, Oppervlakte, SQLQuote(Beschrijving), SQLQuote(Ligging), TerrasID});
        return;
    }
    MainDb().ExecuteSQLStatementFmt(
        "insert into terras(terrasid, bedrijfnr, nummer, lengte, breedte, oppervlakte, beschrijving, ligging) "
        "values  ( %s, %d, %d, %d, %d, %d, '%s', '%s')",
        {GeneratorSQL("GEN_TERRASID", 1, dtOracle), BedrijfID, Nummer, Lengte, Breedte, Oppervlakte,
         SQLQuote(Beschrijving), SQLQuote(Ligging)});
}

void UpdateTerrassen(int BedrijfID, const TXmlNode& Terrassen) {
    if (!Terrassen) return;
    // The terraces stored before this run that no dossier terrace took yet.
    std::set<int> Vrij;
    {
        auto q = MainDb().OpenQueryFmt("select terrasid, nummer from %s where bedrijfnr = %d", {"terras", BedrijfID});
        for (; !q->Eof(); q->Next()) Vrij.insert(q->Fields(0).AsInteger());
    }
    int Nummer = 0;
    for (const TXmlNode& Kind : Terrassen.ChildElements()) UpdateTerras(Kind, BedrijfID, ++Nummer, Vrij);
    // Earlier terraces the dossier no longer holds go, with their opening
    // times; by key, so a terrace just added under an earlier number stays.
    for (int Id : Vrij) {
        MainDb().ExecuteSQLStatementFmt("delete from terrasoptijden where terrasnr = %d", {Id});
        MainDb().ExecuteSQLStatementFmt("delete from terras where terrasid = %d", {Id});
    }
}

void UpdateSpeelautomaten(int BedrijfID, const TXmlNode& Horeca) {
    MainDb().ExecuteSQLStatementFmt("delete from speelauto where bedrijfnr = %d", {BedrijfID});
    const struct {
        const char* Pad;
        const char* SQL;
    } Soorten[] = {
        {".//behendigheidsautomaten",
         "insert into speelauto(speelautoid, bedrijfnr, speelautotypenr) values (%s, %d, 2)"},
        {".//kansspelautomaten", "insert into speelauto(speelautoid, bedrijfnr, speelautotypenr) values (%s, %d, 1)"},
    };
    for (const auto& Soort : Soorten) {
        const int Aantal = StrToIntOrZero(NodeText(Horeca, Soort.Pad));
        for (int i = 0; i < Aantal; ++i)
            MainDb().ExecuteSQLStatementFmt(Soort.SQL, {GeneratorSQL("GEN_SPEELAUTOID", 1, dtOracle), BedrijfID});
    }
}

// Writes the column of SUBJECT when the path finds an element.
void UpdateSubjectVeld(int SubjectID, const char* Kolom, int Breedte, int Soort, const TXmlDocument& Doc,
                       const char* Pad) {
    const TXmlNode Node = Doc.SelectSingleNode(Pad);
    if (Node) UpdateTableField("SUBJECT", Kolom, Soort, SubjectID, "SUBJECTID", Node.Text(), Breedte);
}

void UpdateSubjectFromLocatieDossier(int SubjectID, const TXmlDocument& Doc, bool IsNew) {
    auto Tekst = [&Doc](const char* Pad) { return NodeText(Doc.Node(), Pad); };
    auto Schrijf = [SubjectID](const char* Kolom, int Soort, const std::string& Waarde) {
        UpdateTableField("SUBJECT", Kolom, Soort, SubjectID, "SUBJECTID", Waarde);
    };
    UpdateSubjectVeld(SubjectID, "NAAM", 80, ckText, Doc, "//locatieDossier/naam");
    if (IsNew) UpdateSubjectVeld(SubjectID, "ORG_NAAM", 80, ckText, Doc, "//locatieDossier/naam");
    const std::string Toevoeging =
        Trim(Tekst("//locatieDossier/adres/huisletter") + " " + Tekst("//locatieDossier/adres/huisnummertoevoeging"));
    Schrijf("STRAAT", ckText,
            StreetLine(Tekst("//locatieDossier/adres/straat"),
                       StrToIntOrMinusOne(Tekst("//locatieDossier/adres/huisnummer")), Toevoeging, false));
    const std::string Ondernemingsvorm = Tekst("//locatieDossier/horeca/bedrijftype/ondernemingsvorm");
    Schrijf("SUBJECTTYPE", ckText, Ondernemingsvorm);
    Schrijf("PLAATS", ckText, Tekst("//locatieDossier/adres/plaatsnaam"));
    Schrijf("SUBJECTTYPENR", ckInteger, IntToStr(modDataParent->GetIDOndernemingsvorm(Ondernemingsvorm)));
    const std::string Soort = Tekst("//locatieDossier/horeca/bedrijftype/soort");
    Schrijf("SUBJECTSOORT", ckText, Soort);
    if (IsNew) Schrijf("ORG_SUBJECTSOORT", ckText, Soort);
    const std::string SoortNr = IntToStr(modData->GetSubjectSoortNr(Soort));
    Schrijf("SUBJECTSOORTNR", ckInteger, SoortNr);
    if (IsNew) Schrijf("ORG_SUBJECTSOORTNR", ckInteger, SoortNr);
    UpdateSubjectVeld(SubjectID, "TELEFOONNUMMER", 14, ckText, Doc,
                      "//locatieDossier/subject/betrokkene/rechtspersoon/telefoonnummer");
    if (IsNew)
        UpdateSubjectVeld(SubjectID, "ORG_TELEFOON", 14, ckText, Doc,
                          "//locatieDossier/subject/betrokkene/rechtspersoon/telefoonnummer");
    // The dossier key reaches the statement only as a whole number.
    if (const TXmlNode Id = Doc.SelectSingleNode("//locatieDossier/id")) {
        int Sleutel = 0;
        if (!ParseWholeNumber(Id.Text(), Sleutel)) throw Exception("Geen locatiedossier id, kan niet verder.");
        Schrijf("SXOLOCDSLEUTEL", ckInteger, IntToStr(Sleutel));
    }
}

// Each part is read from the element its step tests for, never from the
// first match in the whole dossier.
void UpdateBedrijfFromLocatieDossier(int SubjectID, const TXmlDocument& Doc) {
    const int BedrijfID = modDataParent->GetBedrijfIDFromSubjectID(SubjectID);
    SchrijfBedrijf(BedrijfID, "NAAM", ckText, NodeText(Doc.Node(), "//locatieDossier/naam"));
    if (const TXmlNode Rp = Doc.SelectSingleNode("//locatieDossier/subject/betrokkene/rechtspersoon")) {
        SchrijfBedrijf(BedrijfID, "HANDELSNAAM", ckText, NodeText(Rp, ".//naamRechtspersoon"));
        SchrijfBedrijf(BedrijfID, "KVKNUMMER", ckText, NodeText(Rp, ".//handelsRegisternummer"));
        SchrijfBedrijf(BedrijfID, "TELEFOONNUMMER", ckText, NodeText(Rp, ".//telefoonnummer"));
        SchrijfBedrijf(BedrijfID, "FAXNUMMER", ckText, NodeText(Rp, ".//faxnummer"));
        if (const TXmlNode Post = Rp.SelectSingleNode(".//correspondentieadres"))
            SchrijfAdres(BedrijfID, "POST_", Post, ".//straatnaam");
    }
    if (const TXmlNode Adres = Doc.SelectSingleNode("//locatieDossier/adres"))
        SchrijfAdres(BedrijfID, "", Adres, ".//straat");
    if (const TXmlNode Horeca = Doc.SelectSingleNode("//locatieDossier/horeca")) {
        SchrijfBedrijf(BedrijfID, "BESCHRIJVING", ckText, NodeText(Horeca, ".//omschrijving"), 255);
        if (const TXmlNode Type = Horeca.SelectSingleNode(".//bedrijftype")) {
            SchrijfBedrijf(BedrijfID, "ONDERNEMINGSTYPENR", ckInteger,
                           IntToStr(modData->GetOndernemingsType(NodeText(Type, "ondernemingstype"))));
            SchrijfBedrijf(BedrijfID, "ONDERNEMINGSVORMNR", ckInteger,
                           IntToStr(modDataParent->GetIDOndernemingsvorm(NodeText(Type, "ondernemingsvorm"))));
            SchrijfBedrijf(BedrijfID, "RECHTSVORMNR", ckInteger,
                           IntToStr(modDataParent->GetRechtsvorm(NodeText(Type, "rechtsvorm"))));
        }
        UpdateSpeelautomaten(BedrijfID, Horeca);
        UpdateLokaliteiten(BedrijfID, Horeca.SelectSingleNode(".//lokaliteiten"));
        UpdateTerrassen(BedrijfID, Horeca.SelectSingleNode(".//terrassen"));
    }
}

}  // namespace

void sxo::UpdateTableField(const std::string& Table, const std::string& Column, int Kind, int KeyValue,
                           const std::string& KeyColumn, const std::string& Value, int Width) {
    CheckSQLIdentifier(Table);
    CheckSQLIdentifier(Column);
    CheckSQLIdentifier(KeyColumn);
    const std::string Key = IntToStr(KeyValue);
    std::string SQL;
    switch (Kind) {
        case ckText:
            SQL = Format("UPDATE %s SET %s = '%s' WHERE %s = %s", Table, Column, SQLQuote(Value, Width), KeyColumn, Key);
            break;
        case ckInteger:
            SQL = Value.empty() ? Format("UPDATE %s SET %s = null WHERE %s = %s", Table, Column, KeyColumn, Key)
                                : Format("UPDATE %s SET %s = %d WHERE %s = %s", Table, Column, StrToIntOrZero(Value),
                                         KeyColumn, Key);
            break;
        case ckDate:
            SQL = Value.empty() ? Format("UPDATE %s SET %s = null WHERE %s = %s", Table, Column, KeyColumn, Key)
                                : Format("UPDATE %s SET %s = %s WHERE %s = %s", Table, Column,
                                         DateTimeToSQL(dtOracle, StrToIntOrMinusOne(Value)), KeyColumn, Key);
            break;
        default:
            return;
    }
    try {
        MainDb().ExecuteSQLStatement(SQL);
    } catch (...) {
        DataMessage(mtError, "SQL FAILED:\r\n" + SQL);
        throw;
    }
}

void TmodSquitXOClientKoppeling::UpdateSubjectBedrijf(int SubjectID, const std::string& LocDXML, bool IsNew) {
    LogDebug("update bedrijf");
    TXmlDocument Doc;
    // An answer that is no dossier would blank every column it always writes.
    Doc.LoadXmlChecked(LocDXML);
    UpdateSubjectFromLocatieDossier(SubjectID, Doc, IsNew);
    UpdateBedrijfFromLocatieDossier(SubjectID, Doc);
    MainDb().CommitRetaining();
}

int TmodSquitXOClientKoppeling::UpdateSquitSubjectFromKORM(int SubjectID) {
    TSquitXOWaitingCloser Closer;
    SquitXOWaitingShow("Subject KORM aan Squit XO locatiedossier koppelen...");
    LogDebug("UpdateSquitSubjectFromKORM");
    const int GebiedID = modDataParent->GetGebiedID(SubjectID);
    const int Sleutel = modData->GetSxoLocdSleutelBySubjectID(SubjectID);
    if (Sleutel <= 0) throw Exception("Subject niet aan SXO gekoppeld.");
    if (modData->CountRunningProces(SubjectID) == 0 &&
        !modKormIniFile->InstellingIsJa("squit_korm_leidend_vanuit_korm", GebiedID)) {
        LogDebug("getting xml");
        std::string LocDXML;
        GetLocatieDossier(GebiedID, Sleutel, LocDXML);
        LogDebugFmt("updating %d", {SubjectID});
        UpdateSubjectBedrijf(SubjectID, LocDXML, false);
    }
    return Sleutel;
}
