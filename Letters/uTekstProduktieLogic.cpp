/*
 * Turns a template into a letter for the current subject and process, either by the older method
 * (RunOlderMethod after a commit) or by the newer one, which runs the production, registers the
 * letter in DOCUMENT and links it to the record that the print information names. GenerateDocument
 * first stores the subject's area in FHuidigGebied, which Setting, IsValidCondition and DoelGebied
 * read, so it must run before them. The newer path can repeat the run once per record of a print
 * graph by swapping one record at a time into the XML. RegisterDocument runs before LinkDocument
 * because it fills FZaakNr, which the permit, annex and exemption links require. Dialogs and
 * captions go through the host, or through a silent one when none is set.
 */
#include "uTekstProduktieLogic.h"

#include <filesystem>

#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "dmProcesControl.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibFiles.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uLog.h"
#include "uTekstTranslator.h"

namespace fs = std::filesystem;

namespace {

TmodDataParent& DataParent() {
    // Fails loudly when the module is absent, so callers never dereference a null module.
    KormAssert(modDataParent != nullptr, "TfrmTekstProduktie: modDataParent bestaat niet");
    return *modDataParent;
}

// Everything after the last slash or backslash; with no separator npos + 1 wraps to 0 and the
// whole name is kept, e.g. "a/b\c.doc" gives "c.doc".
std::string FilePart(const std::string& Name) { return Name.substr(Name.find_last_of("/\\") + 1); }

// The file name without folder and extension.
std::string BaseName(const std::string& Name) {
    std::string base = FilePart(Name);
    // Only the last dot is cut, and a dot at position 0 is kept, so "brief.v2.doc" gives
    // "brief.v2" and ".doc" stays ".doc".
    if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
    return base;
}

// The first column of the last row of a statement with one number; -1 without rows.
int LastID(const char* SQL, int Number) {
    // The row is the last in the statement's own ORDER BY, so the statement decides what counts as
    // latest.
    auto q = MainDb().OpenQueryFmt(SQL, {Number});
    if (q->IsEmpty()) return -1;
    q->Last();
    return q->Fields(0).AsInteger();
}

// The text of a child element, '' when there is none.
std::string ChildText(const TXmlNode& Node, const char* Name) {
    // Only the first child with that name is read.
    const pugi::xml_node child = Node.Native().child(Name);
    return child ? TXmlNode(child).Text() : std::string();
}

}  // namespace

TTekstProduktieLogic::TTekstProduktieLogic() = default;

void TTekstProduktieLogic::SetHost(ITekstProduktieHost* Host) {
    // The typed pointer is kept for this form's dialogs; the base gets the same host for its
    // status window.
    FHost = Host;
    TPapaTekstProdLogic::SetHost(Host);
}

ITekstProduktieHost& TTekstProduktieLogic::Host() {
    // A function-local default whose dialogs answer as cancelled (false, -1), so callers never
    // test for a missing host.
    static ITekstProduktieHost silent;
    return FHost ? *FHost : silent;
}

std::string TTekstProduktieLogic::Setting(const char* Name) const {
    // Reads in the subject's area, which is 0 until GenerateDocument sets it; without the ini
    // module every setting reads as empty.
    return modKormIniFile ? modKormIniFile->InstellingByName(Name, FHuidigGebied) : std::string();
}

std::string TTekstProduktieLogic::TranslateTemplateTag(const std::string& Tag) {
    std::string value;
    ::TranslateTag(SubPersoonID(), BedrijfID(), SubjectID(), ProcesID(), HuidigGebied(), Tag, nullptr, false, value);
    return value;
}

std::vector<std::string> TTekstProduktieLogic::InternalSignals() {
    return modProcesControl ? modProcesControl->InteralSignals() : std::vector<std::string>();
}

bool TTekstProduktieLogic::IsValidCondition(const std::string& Name) {
    KormAssert(modProcesControl != nullptr, "TfrmTekstProduktie: modProcesControl bestaat niet");
    // True when either the process knows the signal or the name is a setting condition in the
    // subject's area.
    return modProcesControl->IsValidSignal(ProcesID(), Name) || modProcesControl->IsValidSetting(Name, FHuidigGebied);
}

bool TTekstProduktieLogic::HasDocUpdate() {
    if (TPapaTekstProdLogic::HasDocUpdate()) return true;
    std::error_code ec;
    // A missing or unreadable folder sets ec and makes is_empty return false, so it counts as no
    // update.
    return !fs::is_empty(fs::path(ProgramFolder()) / "docreplace4", ec) && !ec;
}

void TTekstProduktieLogic::ClearMultipleDoc() { FDocMultiple.clear(); }

// ---------------------------------------------------------------- producing

void TTekstProduktieLogic::GenerateDocument(const std::string& Document) {
    Host().SetCaption("Tekstproduktie");
    // The area must be known before the folder settings below are read, because Setting reads in
    // that area.
    FHuidigGebied = DataParent().GetGebiedID(SubjectID());
    SetBronDirectory(IncludeTrailingPathDelimiter(Setting("Bronbestanden")));
    SetDoelDirectory(IncludeTrailingPathDelimiter(Setting("Doelbestanden")));
    // The setting's text is handed to UseOlderMethod, which picks the method.
    if (UseOlderMethod(Setting("gebruik_nieuwe_produktiemethode")))
        GenerateOlder(Document);
    else
        GenerateNewer(Document);
}

void TTekstProduktieLogic::GenerateOlder(const std::string& Document) {
    const bool heeftProces = ProcesID() != -1;
    const std::string vraag = Setting("vraag_documentnummer_per_brief");
    // Only "ja" asks for a number per letter; a cancelled dialog stores 0. Any value other than
    // "ja" or "nee" does neither the dialog nor the raise below.
    if (heeftProces && vraag == "ja") {
        int nummer = 0;
        if (!Host().VraagDocumentnummer(nummer)) nummer = 0;
        MainDb().ExecuteSQLStatementFmt("UPDATE PROCES SET DOCUMENTVLGNR=%d WHERE PROCESID=%d", {nummer, ProcesID()});
    }
    // Commits pending changes, including the number just written, before the run starts.
    MainDb().CommitRetaining();
    RunOlderMethod(Document, DataParent().Gebruikernummer(), FDoSave);
    // With "nee" the process counter is raised after the run.
    if (heeftProces && vraag == "nee") DataParent().UpdateDocumentVolgnummer(ProcesID(), true);
}

void TTekstProduktieLogic::GenerateNewer(const std::string& Document) {
    try {
        GlobalLog->AddLog(ltStandard, "start generating document (" + Document + ")");
        const std::string jobFile = WritePrnFile(Document, DataParent().Gebruikernummer());
        // Without a user, the dialog picks one; the silent host answers -1.
        if (GebruikerID() == 0) SetGebruikerID(Host().SelecteerGebruiker());
        // Replaces the target folder read from the settings in GenerateDocument with the subject's
        // own folder.
        SetDoelDirectory(DataParent().GetSubjectPath(SubjectID()));
        DetermineDocuments(Document);
        // A non-empty graph name from the template's file name means one letter per record of that
        // graph.
        if (const std::string graph = HasDocMultiple(FilePart(Document)); !graph.empty())
            ProduceOnePerRecord(Document, graph);
        else
            RunAndRegister(Document);
        std::error_code ec;
        // The job file is removed only when everything above succeeded.
        fs::remove(jobFile, ec);
    } catch (const std::exception& e) {
        // The box shows the message on a line of its own.
        DataMessage(mtError, std::string(FoutTekst) + "\n" + ExceptionMessage(e), mbOK);
    }
    Host().CloseForm();
}

void TTekstProduktieLogic::RunAndRegister(const std::string& Document) {
    Run();
    // With DoSave off, the letter is produced but leaves no DOCUMENT row and no links.
    if (!FDoSave) return;
    RegisterDocument(Document);
    LinkDocument(Document);
}

void TTekstProduktieLogic::ProduceOnePerRecord(const std::string& Document, const std::string& Graph) {
    Host().ProcessMessages();
    // Each record claims a letter name of its own: the one claimed for the
    // template goes again.
    std::error_code ec;
    // An empty file already claimed for the target is deleted so that each record claims a new
    // name.
    if (fs::is_regular_file(DoelDocument(), ec) && fs::file_size(DoelDocument(), ec) == 0) fs::remove(DoelDocument(), ec);
    if (!XMLInfo()) return;
    TXmlNode graph = XMLInfo().SelectSingleNode("//prints/" + Graph);
    if (!graph) return;
    // A detached copy holds the records; the graph gets one at a time.
    TXmlDocument copyDoc;
    // The copy is parsed from the graph's XML, so changing one leaves the other untouched.
    copyDoc.LoadXmlChecked(graph.Xml());
    TXmlNode copy = copyDoc.SelectSingleNode("//" + Graph);
    // The count is taken before the loop empties the graph.
    const int n = static_cast<int>(graph.ChildNodes().size());
    // Each round empties the graph, moves the copy's first record into it, produces the letter and
    // moves the record back to the end of the copy. With records A, B, C the copy reads B, C, A
    // after the first round and A, B, C again after the third.
    for (int c = 1; c <= n; ++c) {
        for (const TXmlNode& child : graph.ChildNodes()) graph.RemoveChild(child);
        const TXmlNode first = copy.FirstChild();
        graph.AppendCopy(first);
        copy.RemoveChild(first);
        DetermineDocuments(Document);
        const std::string status = Format("Starten tekstproduktie (%d van %d)", c, n);
        SetStatus(status);
        Host().SetCaption(status);
        RunAndRegister(Document);
        const TXmlNode record = graph.FirstChild();
        copy.AppendCopy(record);
        graph.RemoveChild(record);
        Host().StepOverall();
        // The user confirms after every fifth letter (5, 10, ...) before production continues.
        if (c % 5 == 0)
            DataMessage(mtConfirmation, "Druk op OK om verder te gaan met het produceren van de resterende teksten",
                        mbOK);
    }
    // The graph gets all its records back, in their first order.
    for (const TXmlNode& record : copy.ChildNodes()) graph.AppendCopy(record);
}

// ---------------------------------------------------------------- registering

void TTekstProduktieLogic::RegisterDocument(const std::string& Template) {
    int volgnummer = 0;
    // Every registered letter has step number 1.
    const int stapnummer = 1;
    // Reset on each call, so a process without exactly one PROCES row, or no process at all,
    // leaves both at -1.
    FProdukttypenr = -1;
    FZaakNr = -1;
    std::string beschrijving;
    std::string documentnummer;
    GlobalLog->AddLog(ltDebug, "executing query");
    const bool heeftProces = ProcesID() != -1;
    // The counter and the case are read whenever there is a process (without
    // a recent file the letter would be numbered 0 and the counter reset).
    if (heeftProces) {
        auto q = MainDb().OpenQueryFmt("SELECT DOCUMENTVLGNR, ZAAKNR, PRODUKTTYPENR FROM PROCES WHERE PROCESID = %d",
                                   {ProcesID()});
        // Only an exact single match is read; otherwise the counter stays 0.
        if (q->RecordCount() == 1) {
            volgnummer = q->FieldByName("DOCUMENTVLGNR").AsInteger();
            FZaakNr = q->FieldByName("ZAAKNR").AsInteger();
            FProdukttypenr = q->FieldByName("PRODUKTTYPENR").AsInteger();
        }
    }
    // Only when a recently used file started the run is the template's description used; otherwise
    // the description is dated today.
    if (!StartedMRUFilename().empty())
        beschrijving = DocumentBeschrijving(Template);
    else
        beschrijving = "Status van " + FormatDateTime("dd mmmm yyyy", Date());
    // e.g. a counter of 7 is turned into this product type's document number in the subject's
    // area.
    if (heeftProces) documentnummer = DataParent().GetDocumentvolgnummer(FProdukttypenr, volgnummer, FHuidigGebied);
    const int proces = DataParent().GetAnyProcesID(SubjectID());
    // The row is inserted only when the subject has some process; PAD holds the target's file name
    // and NAAM the template without folder or extension.
    if (proces >= 0)
        MainDb().ExecuteSQLStatementFmt(
            "INSERT INTO DOCUMENT (DOCUMENTID, STAPNR, PROCESNR, SUBJECTNR, DOCUMENTNUMMER, BESCHRIJVING, ZAAKNR, PAD, "
            "NAAM, DATUM, PRODUKTTYPENR) VALUES "
            "(" + GeneratorSQL("GEN_DOCUMENTID", 1, dtOracle) + ", %d, %d, %d, '%s', '%s', %d, '%s', '%s', %s, NULL)",
            {stapnummer, proces, SubjectID(), SQLQuote(documentnummer, 100), SQLQuote(beschrijving, 4000), FZaakNr,
             SQLQuote(FilePart(DoelDocument()), 1000), SQLQuote(BaseName(Template), 255),
             DateTimeToSQL(dtOracle, Now())});
    // The counter is raised whenever there is a process, also when no row was inserted, e.g. from
    // 7 to 8.
    if (heeftProces)
        MainDb().ExecuteSQLStatementFmt("UPDATE PROCES SET DOCUMENTVLGNR=%d WHERE PROCESID=%d", {volgnummer + 1, ProcesID()});
}

// ---------------------------------------------------------------- linking

void TTekstProduktieLogic::LinkDocument(const std::string& Template) {
    GlobalLog->AddLog(ltDebug, "Checking links to tables");
    const std::string naam = BaseName(Template);
    // Each sibling from LinkDoc on is checked; one without a tdocument or tdocumenten child is
    // skipped.
    for (TXmlNode link = LinkDoc(); link; link = link.NextSibling()) {
        GlobalLog->AddLog(ltDebug, "Checking vergunning linked");
        TXmlNode beschrijving(link.Native().child("tdocument"));
        if (!beschrijving) beschrijving = TXmlNode(link.Native().child("tdocumenten"));
        if (!beschrijving) continue;
        const std::string soort = ChildText(beschrijving, "islinked");
        // The first matching word wins in this order, so "vergunning aanhangsel" links only the
        // permit.
        if (soort.find("vergunning") != std::string::npos)
            LinkVergunning(beschrijving, naam);
        else if (soort.find("aanhangsel") != std::string::npos)
            LinkAanhangsel(beschrijving, naam);
        else if (soort.find("bibob") != std::string::npos)
            LinkBibob();
        else if (soort.find("handhaving") != std::string::npos)
            LinkHandhaving(beschrijving, naam);
        else if (soort.find("ontheffing") != std::string::npos)
            LinkOntheffing(beschrijving, naam);
    }
}

void TTekstProduktieLogic::LinkVergunning(const TXmlNode& Beschrijving, const std::string& Naam) {
    GlobalLog->AddLog(ltDebug, "Verwijzing Naar Vergunning maken");
    GlobalLog->AddLog(ltDebug, "documentnaam:" + Naam);
    // The case check comes before the name check, so any permit link without a case aborts with an
    // exception, which GenerateNewer shows.
    if (FZaakNr <= 0) throw Exception("VerwijzingNaarVergunning: geen zaaknummer gevonden!");
    if (!SameText(Naam, ChildText(Beschrijving, "documentname"))) return;
    const int id =
        LastID("SELECT VERGUNNINGID FROM VERGUNNING WHERE ZAAKNR = %d ORDER BY VERLENINGDATUM, VERGUNNINGID", FZaakNr);
    // No permit for the case leaves everything unchanged.
    if (id == -1) return;
    MainDb().ExecuteSQLStatementFmt("UPDATE VERGUNNING SET PAD='%s' WHERE VERGUNNINGID=%d",
                                {SQLQuote(FilePart(DoelDocument()), 1000), id});
}

void TTekstProduktieLogic::LinkAanhangsel(const TXmlNode& Beschrijving, const std::string& Naam) {
    GlobalLog->AddLog(ltDebug, "Verwijzing Naar Aanhangsel maken");
    // An explicit annex number wins; a case is needed only without it.
    int id = StrToIntOrMinusOne(ChildText(Beschrijving, "aanhangselnr"));
    if (id == -1) {
        if (FZaakNr <= 0) throw Exception("VerwijzingNaarAanhangsel: geen zaaknr gevonden!");
        auto q = MainDb().OpenQueryFmt("SELECT AanhangselId FROM Aanhangsel WHERE ZAAKNR = %d", {FZaakNr});
        if (!q->IsEmpty()) {
            // No order given: the last is the newest key.
            int newest = q->Fields(0).AsInteger();
            // The highest key among the case's annexes is taken, whatever order the rows come in.
            for (q->First(); !q->Eof(); q->Next()) newest = std::max(newest, q->Fields(0).AsInteger());
            id = newest;
        }
    }
    // Nothing is written without an annex or when the letter is not the one the description names.
    if (id == -1 || !SameText(Naam, ChildText(Beschrijving, "documentname"))) return;
    MainDb().ExecuteSQLStatementFmt("UPDATE Aanhangsel SET PAD='%s' WHERE AanhangselId=%d",
                                {SQLQuote(FilePart(DoelDocument()), 1000), id});
}

void TTekstProduktieLogic::LinkBibob() {
    GlobalLog->AddLog(ltDebug, "Verwijzing Naar BIBOB maken");
    // No name check here: any letter with a bibob link updates the company's latest Bibob row,
    // with the full target path.
    const int id = LastID("SELECT * FROM BIBOB WHERE BEDRIJFNR = %d ORDER BY DATUM", BedrijfID());  // BIBOBID first
    if (id == -1) return;
    MainDb().ExecuteSQLStatementFmt("UPDATE BIBOB SET DOCUMENT='%s' WHERE BIBOBID=%d", {SQLQuote(DoelDocument(), 1000), id});
}

void TTekstProduktieLogic::LinkHandhaving(const TXmlNode& Beschrijving, const std::string& Naam) {
    GlobalLog->AddLog(ltDebug, "Verwijzing Naar Handhaving maken");
    // Unlike the other links, the described name is stripped of folder and extension before
    // comparing.
    if (!SameText(Naam, BaseName(ChildText(Beschrijving, "documentname")))) return;
    const int definitie = StrToIntOrMinusOne(ChildText(Beschrijving, "id"));
    int id = -1;
    {
        auto q = MainDb().OpenQueryFmt("SELECT * FROM HANDHAVING WHERE BEDRIJFNR = %d ORDER BY DATUM, HANDHAVINGID",
                                   {BedrijfID()});
        // Walks back from the latest row and stops at the first whose definition matches the
        // description's id.
        for (q->Last(); !q->Bof() && id == -1; q->Prior())
            if (q->FieldByName("HANDHDEF").AsInteger() == definitie) id = q->FieldByName("HANDHAVINGID").AsInteger();
    }
    // Enforcement rows get the full target path, not just the file name.
    if (id != -1)
        MainDb().ExecuteSQLStatementFmt("UPDATE HANDHAVING SET DOCUMENT='%s' WHERE HANDHAVINGID=%d",
                                    {SQLQuote(DoelDocument(), 1000), id});
}

void TTekstProduktieLogic::LinkOntheffing(const TXmlNode& Beschrijving, const std::string& Naam) {
    GlobalLog->AddLog(ltDebug, "Verwijzing Naar Ontheffing maken");
    // As with permits, a missing case throws before the name is checked.
    if (FZaakNr <= 0) throw Exception("VerwijzingNaarOntheffing: een zaaknummer is verplicht!");
    if (!SameText(Naam, ChildText(Beschrijving, "documentname"))) return;
    const int id = LastID(
        "SELECT ONTHEFFINGID FROM ONTHEFFING WHERE ZAAKNR = %d ORDER BY DATUMVERLENING, ONTHEFFINGID", FZaakNr);
    if (id == -1) return;
    // The latest exemption of the case by grant date, then id, gets the full target path.
    MainDb().ExecuteSQLStatementFmt("UPDATE ONTHEFFING SET PAD='%s' WHERE ONTHEFFINGID=%d",
                                {SQLQuote(DoelDocument(), 1000), id});
}
