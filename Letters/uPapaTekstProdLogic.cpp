/*
 * Produces a letter from a template. It picks the source and target files and opens the template
 * as a Word package or as plain text; older formats are converted by an external program into
 * temporary work folders. All edits then go through the flat text of TLetterDocument. Run sets the
 * order: StartWordDocument opens the template and applies <usedot>. ReplaceMarkupAndTags then
 * removes invalid <if:> blocks, inserts header, footer and import files, expands <loop:> blocks
 * from the print XML, and fills the remaining <tag> placeholders. FinishWordDocument saves and
 * optionally prints. Each edit uses positions found in freshly read text, because every change
 * shifts later positions. The older method instead writes a .prn job file for an external program.
 */
#include "uPapaTekstProdLogic.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "dmInstance.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibFiles.h"
#include "qvlibWindows.h"
#include "uDataNotifier.h"
#include "uDocxDocument.h"
#include "uKormDatabase.h"
#include "uLog.h"
#include "uPadvertaling.h"

namespace fs = std::filesystem;

namespace {

// The file part of a name written with "\" or "/".
std::string FilePart(const std::string& Name) {
    const size_t slash = Name.find_last_of("/\\");
    return slash == std::string::npos ? Name : Name.substr(slash + 1);
}

// The extension with its dot, lower-cased. For example, "Brief.DOCX" gives ".docx"; a name without
// an extension gives "".
std::string LowerExt(const std::string& Name) { return LowerCase(fs::path(FilePart(Name)).extension().string()); }

bool Exists(const std::string& Path) {
    std::error_code ec;
    // File system errors count as "absent" instead of throwing.
    return fs::exists(Path, ec);
}

bool IsOlderFormat(const std::string& Path) {
    const std::string ext = LowerExt(Path);
    return ext == ".rtf" || ext == ".doc" || ext == ".dot";
}

// The package that stands for a file of an older format: same name, .docx or .dotx.
std::string PackageBeside(const std::string& Path) {
    const std::string ext = LowerExt(Path);
    const std::string base = Path.substr(0, Path.size() - ext.size());
    // A .dot prefers .dotx and then .docx; .doc and .rtf prefer .docx and then .dotx. The base is
    // the path minus the extension's length, so "x/brief.dot" is tried as "x/brief.dotx".
    for (const char* alt : {ext == ".dot" ? ".dotx" : ".docx", ext == ".dot" ? ".docx" : ".dotx"})
        if (Exists(base + alt)) return base + alt;
    return {};
}

// The file, or the package that stands for it.
bool TemplateExists(const std::string& Path) {
    return Exists(Path) || (IsOlderFormat(Path) && !PackageBeside(Path).empty());
}

// Empty when no ini module is loaded, so callers treat the key as not configured.
std::string ConfigKey(const char* Name) { return modKormIniFile ? Trim(modKormIniFile->IniByName(Name)) : std::string(); }

std::string Setting(const char* Name, int GebiedID) {
    return modKormIniFile ? modKormIniFile->InstellingByName(Name, GebiedID) : std::string();
}

struct TCommand {
    std::string Program;
    std::vector<std::string> Arguments;
};

// A program and its arguments from a configuration key, run without a shell.
// Fields are placeholders filled in every argument; the first is the file,
// added as the last argument when no argument names it.
TCommand ParseCommand(const std::string& Text, const std::vector<std::pair<std::string, std::string>>& Fields) {
    TCommand cmd;
    std::vector<std::string> parts = SplitCommandLine(Text);
    if (parts.empty()) return cmd;
    cmd.Program = parts.front();
    cmd.Arguments.assign(parts.begin() + 1, parts.end());
    bool namesFile = false;
    // Every field is replaced in every argument, but only a match of the first field counts as
    // naming the file. For example, fields {bestand}=/a/b.doc and {map}=/tmp/x turn "conv --out
    // {map}" into arguments "--out", "/tmp/x", "/a/b.doc".
    for (std::string& arg : cmd.Arguments)
        for (const auto& [field, value] : Fields) {
            if (arg.find(field) == std::string::npos) continue;
            namesFile = namesFile || field == Fields.front().first;
            arg = StrReplaceAll(arg, field, value);
        }
    if (!namesFile && !Fields.empty()) cmd.Arguments.push_back(Fields.front().second);
    return cmd;
}

std::string CommandText(const TCommand& Cmd) {
    std::string text = Cmd.Program;
    // The quoting only serves the log text; the program itself is started from Program and
    // Arguments.
    for (const std::string& a : Cmd.Arguments) text += " \"" + a + "\"";
    return text;
}

bool IsWordChar(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as word characters, so every byte of a multi-byte UTF-8 letter
    // belongs to the word.
    return std::isalnum(u) || u >= 0x80 || c == '_';
}

bool HasChildElements(const TXmlNode& Node) { return Node && !Node.ChildElements().empty(); }

// The tags of a text: "<" remembers its place, a blank forgets it, ">" ends a tag.
struct TFoundTag {
    size_t Pos;
    size_t Len;
    std::string Name;
};
// For example, "a <b c> <naam>" yields only "naam", with Pos at its "<", because the blank after
// "<b" forgets that start. A second "<" restarts a tag, so "<<x>" gives Name "x" starting at the
// later "<".
std::vector<TFoundTag> FindTags(const std::string& Text, size_t From = 0) {
    std::vector<TFoundTag> tags;
    size_t start = std::string::npos;
    for (size_t i = From; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '<') {
            start = i;
        } else if (c == ' ') {
            start = std::string::npos;
        } else if (c == '>' && start != std::string::npos) {
            tags.push_back({start, i - start + 1, Text.substr(start + 1, i - start - 1)});
            start = std::string::npos;
        }
    }
    return tags;
}

// The loop block at the first "<loop:" of the lower-case text: up to the
// first ">" after the first "</loop:". False when there is none.
bool FindLoopBlock(const std::string& Lower, size_t& Start, size_t& End) {
    // End is one past the ">" that follows the first "</loop:" after Start, so the first close tag
    // ends the block whatever its name.
    Start = Lower.find("<loop:");
    if (Start == std::string::npos) return false;
    const size_t close = Lower.find("</loop:", Start);
    End = close == std::string::npos ? std::string::npos : Lower.find('>', close);
    if (End == std::string::npos)
        throw Exception("Het einde van de loop '" + Lower.substr(Start, Lower.find('>', Start) - Start + 1) +
                        "' is niet gevonden");
    ++End;
    return true;
}

}  // namespace

// Splits text into words. Each paragraph or line mark is a word of its own, with "\r\n" counting
// as one. "<", ">" and ":" are single-character words, and any other run ends at one of those, at
// a blank or at a mark. Trailing blanks are counted in Len but not in Text, and leading blanks
// form a word with empty Text. For example, "<import: x>\r" gives "<", "import", ":" (Len 2), "x",
// ">", "\r".
std::vector<TTemplateWord> TemplateWords(const std::string& Text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; };
    auto mark = [](char c) { return c == '\r' || c == '\n'; };
    auto single = [](char c) { return c == '<' || c == '>' || c == ':'; };
    std::vector<TTemplateWord> words;
    const size_t n = Text.size();
    for (size_t i = 0; i < n;) {
        const size_t start = i;
        if (mark(Text[i])) {
            i += Text[i] == '\r' && i + 1 < n && Text[i + 1] == '\n' ? 2 : 1;
            words.push_back({start, i - start, Text.substr(start, i - start)});
            continue;
        }
        if (!blank(Text[i])) {
            if (single(Text[i]))
                ++i;
            else
                while (i < n && !blank(Text[i]) && !mark(Text[i]) && !single(Text[i])) ++i;
        }
        const size_t end = i;
        while (i < n && blank(Text[i])) ++i;
        words.push_back({start, i - start, Text.substr(start, end - start)});
    }
    return words;
}

TPapaTekstProdLogic::TPapaTekstProdLogic() = default;

// Work folders made by the converter are removed even when the object is destroyed without a Run.
TPapaTekstProdLogic::~TPapaTekstProdLogic() { RemoveWorkFolders(); }

void TPapaTekstProdLogic::SetHost(IPapaTekstProdHost* Host) { FHost = Host; }

IPapaTekstProdHost& TPapaTekstProdLogic::Host() {
    // Without a host, calls go to one shared default instance, so the logic runs with no null
    // checks.
    static IPapaTekstProdHost silent;
    return FHost ? *FHost : silent;
}

void TPapaTekstProdLogic::SetStatus(const std::string& Text) { Host().SetStatus(Text); }

void TPapaTekstProdLogic::SetXMLInfo(TXmlDocumentPtr Document) {
    FXMLInfoDoc = std::move(Document);
    // Only a document with a prints element is kept. Otherwise both members end up empty, so a set
    // FXMLInfo implies a set FXMLInfoDoc.
    FXMLInfo = FXMLInfoDoc ? FXMLInfoDoc->SelectSingleNode("//prints") : TXmlNode();
    if (!FXMLInfo) FXMLInfoDoc.reset();
}

void TPapaTekstProdLogic::ClearXMLInfo() {
    FXMLInfo = {};
    FXMLInfoDoc.reset();
}

void TPapaTekstProdLogic::RoundsExceeded(const std::string& What) const {
    // Always throws. Rounds loops call it to stop once MaxRounds rounds have each found more work.
    throw Exception(Format("Verwerken van %s in '%s' gestopt na %d rondes", What, FBronDocument, MaxRounds));
}

std::string TPapaTekstProdLogic::ProgramFolder() const { return fs::path(ProgramPath()).parent_path().string(); }

// ---------------------------------------------------------------- documents

void TPapaTekstProdLogic::DetermineDocuments(const std::string& TemplateName) {
    const std::string folder = IncludeTrailingPathDelimiter(VertaalPad(FBronDirectory));
    std::string base = FilePart(TemplateName);
    // Erases the first occurrence of each extension, .docx before .doc so no "x" is left behind.
    // For example, "Brief.docx" gives "Brief".
    for (const char* ext : {".docx", ".doc", ".rtf", ".txt"})
        if (const size_t p = base.find(ext); p != std::string::npos) base.erase(p, std::strlen(ext));
    // A converted folder keeps its older files beside the packages: the package wins.
    FBronDocument = folder + base + ".txt";
    for (const char* ext : {".docx", ".rtf", ".doc"})
        if (Exists(folder + base + ext)) {
            FBronDocument = folder + base + ext;
            break;
        }
    const bool found = Exists(FBronDocument);
    // A text template gives a text letter; every other source gives a Word package.
    const std::string letterExt = LowerExt(FBronDocument) == ".txt" ? ".txt" : ".docx";
    const std::string doel = IncludeTrailingPathDelimiter(VertaalPad(FDoelDirectory));
    if (found) {
        // Letters are written only under the area's document root.
        CheckDoelbestandenMap(DoelGebied(), doel + base);
        fs::create_directories(doel);
    }
    // The name is built from the base and today's date, made unique against letters with any of
    // the listed extensions, and then given letterExt.
    FDoelDocument = MakeUniqueFileName(doel + base + "_" + FormatDateTime("yyyymmdd", Date()),
                                       {".doc", ".docx", ".msg", ".pdf", ".rtf", ".txt"}, false, found, letterExt) +
                    letterExt;
    GlobalLog->AddLog(ltDebug, "Figured out brondoc: " + FBronDocument);
    GlobalLog->AddLog(ltDebug, "Figured out doeldoc: " + FDoelDocument);
    // FDoelDocument is set and logged before this throw, so both names are still available
    // afterwards.
    if (!found) throw Exception("Kan brondocument '" + FBronDocument + "' niet vinden!");
}

std::string TPapaTekstProdLogic::UsableTemplate(const std::string& Path) {
    // Newer formats pass through. For an older one, a package beside it wins, and only otherwise
    // is the configured converter run into a new temporary folder. That folder is added to
    // FWorkFolders at once, so RemoveWorkFolders deletes it even when the conversion fails.
    if (!IsOlderFormat(Path)) return Path;
    if (std::string package = PackageBeside(Path); !package.empty()) return package;
    if (!Exists(Path)) throw Exception("Kan bestand '" + Path + "' niet vinden!");
    const std::string converter = ConfigKey("sjabloon_converter");
    if (converter.empty())
        throw Exception("Sjabloon '" + Path + "' is geen .docx-bestand en er is geen sjabloon_converter ingesteld");
    std::string folder = (fs::temp_directory_path() / "korm-sjabloon-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so folder then holds the path of
    // the created directory.
    if (!mkdtemp(folder.data())) throw EInOutError("Kan geen map maken voor sjabloon_converter: " + folder);
    FWorkFolders.push_back(folder);
    // {bestand} is the first field, so the source path is added as the last argument when no
    // argument uses it.
    const TCommand cmd = ParseCommand(converter, {{"{bestand}", Path}, {"{map}", folder}});
    GlobalLog->AddLog(ltStandard, "sjabloon_converter: " + CommandText(cmd));
    int exitCode = -1;
    const bool started = ShellExecuteWait(cmd.Program, cmd.Arguments, true, false, true, &exitCode);
    const std::string stem = fs::path(FilePart(Path)).stem().string();
    // Conversion counts only with exit code 0 and a stem.docx or stem.dotx in the folder.
    // Otherwise the message reports exitCode, which stays -1 unless ShellExecuteWait sets it.
    for (const char* ext : {".docx", ".dotx"}) {
        const std::string made = folder + "/" + stem + ext;
        if (started && exitCode == 0 && Exists(made)) return made;
    }
    throw Exception(Format("Sjabloon '%s' kon niet worden omgezet door sjabloon_converter (code %d)", Path, exitCode));
}

std::unique_ptr<TLetterDocument> TPapaTekstProdLogic::OpenTemplate(const std::string& Path) {
    const std::string file = UsableTemplate(Path);
    // Only .txt opens as text. Every other file, converted output included, is loaded as a Word
    // package, and that loader throws when the file is none.
    if (LowerExt(file) == ".txt") {
        auto text = std::make_unique<TTextLetterDocument>();
        text->LoadFromFile(file);
        return text;
    }
    auto docx = std::make_unique<TDocxDocument>();
    docx->LoadFromFile(file);
    return docx;
}

void TPapaTekstProdLogic::RemoveWorkFolders() {
    for (const std::string& f : FWorkFolders) {
        // Errors are ignored, so one undeletable folder neither stops the others from going nor
        // throws out of the destructor.
        std::error_code ec;
        fs::remove_all(f, ec);
    }
    FWorkFolders.clear();
}

// ---------------------------------------------------------------- run

void TPapaTekstProdLogic::Run(const std::string& Source, const std::string& Target) {
    // An empty argument keeps the name already set, for example by DetermineDocuments.
    if (!Source.empty()) FBronDocument = Source;
    if (!Target.empty()) FDoelDocument = Target;
    Host().ShowRun(FilePart(FBronDocument), FilePart(FDoelDocument));
    SetStatus("Start");
    FSaved = false;
    // cleanUp runs once on each path out of Run: right after a failed start, or after
    // FinishWordDocument.
    auto cleanUp = [&] {
        FDocument.reset();
        RemoveWorkFolders();
        // The name claimed for a letter that was never written goes again.
        std::error_code ec;
        if (!FSaved && !FDoelDocument.empty() && fs::is_regular_file(FDoelDocument, ec) &&
            fs::file_size(FDoelDocument, ec) == 0)
            fs::remove(FDoelDocument, ec);
    };
    try {
        if (!StartWordDocument()) throw Exception("StartWordDocument doet het niet");
    } catch (...) {
        cleanUp();
        throw;
    }
    // Both later steps run regardless. FinishWordDocument saves whatever the edits produced even
    // after an edit failed, and the first exception is the one rethrown after clean-up.
    std::exception_ptr failure;
    try {
        ReplaceMarkupAndTags();
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        FinishWordDocument();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    cleanUp();
    if (failure) std::rethrow_exception(failure);
}

bool TPapaTekstProdLogic::StartWordDocument() {
    SetStatus("Connectie maken met Word");
    Host().StepOverall();
    SetStatus("Openen bronbestand (" + FDoelDocument + ")");
    // The target folder is checked against the area root before it is created, so no folder is
    // made outside that root.
    CheckDoelbestandenMap(DoelGebied(), FDoelDocument);
    fs::create_directories(fs::path(FDoelDocument).parent_path());
    Host().StepOverall();
    const std::string file = UsableTemplate(FBronDocument);
    // A template that fails to open is logged and reported as false, which Run turns into an
    // exception. A failing conversion in UsableTemplate throws directly.
    try {
        FDocument = OpenTemplate(file);
    } catch (const std::exception& e) {
        GlobalLog->AddLog(ltError, ExceptionMessage(e));
        return false;
    }
    Host().StepOverall();
    SetStatus("Opslaan doelbestand (" + FDoelDocument + ")");
    SaveTarget();
    Host().StepOverall();
    return true;
}

// Builds the letter on the Word template that <usedot> names.
void TPapaTekstProdLogic::SaveTarget() {
    GlobalLog->AddLog(ltDebug, "Saving file");
    // The tags are found ignoring case and word bounds. 8 and 9 are the lengths of the two tags,
    // so "<usedot>basis.dot</usedot>" gives the name "basis.dot".
    const size_t open = FindText("<usedot>", 0, false);
    const size_t close = open == std::string::npos ? open : FindText("</usedot>", open + 8, false);
    if (close == std::string::npos) return;
    const std::string markup = FDocument->Text().substr(open, close + 9 - open);
    std::string name = markup.substr(8, markup.size() - 17);
    GlobalLog->AddLog(ltDebug, "dot file found (" + name + ")");
    if (const std::string setting = Setting("overschrijf_usedot", FHuidigGebied); !setting.empty()) {
        name = setting;
        GlobalLog->AddLog(ltDebug, "dot file override from setting (" + name + ")");
    }
    if (dynamic_cast<TTextLetterDocument*>(FDocument.get())) {
        // A text letter cannot be built on a Word template.
        GlobalLog->AddLog(ltStandard, "usedot in a text template is ignored (" + name + ")");
        // For a text letter the markup is simply removed, and the text letter stays the document.
        ReplaceText(markup, "", false);
        return;
    }
    std::string file = VertaalPad(name);
    if (fs::path(file).is_relative()) file = IncludeTrailingPathDelimiter(VertaalPad(FBronDirectory)) + file;
    // A missing base template is reported and skipped, and the usedot markup then stays in the
    // letter.
    if (!TemplateExists(file)) {
        DataMessage(mtError, Format("dotfile (%s) not found, ignoring", name), mbOK);
        return;
    }
    GlobalLog->AddLog(ltDebug, "connecting to (" + file + ")");
    std::unique_ptr<TLetterDocument> base = OpenTemplate(file);
    GlobalLog->AddLog(ltDebug, "connected");
    // Only the first word that equals "doemaarhier", ignoring case, receives the letter. Without
    // such a word, the letter's content is not carried into the base.
    for (const TTemplateWord& w : TemplateWords(base->Text()))
        if (LowerCase(w.Text) == "doemaarhier") {
            GlobalLog->AddLog(ltDebug, "found doemaarhier");
            base->InsertDocument(w.Pos, w.Len, *FDocument);
            GlobalLog->AddLog(ltDebug, "file inserted");
            break;
        }
    // From here on the base is the document and the letter opened earlier is released. The
    // leftover placeholder and the usedot markup copied in with the letter are then removed from
    // the merged text.
    FDocument = std::move(base);
    ReplaceText("doemaarhier", "", true);
    // As written in the template, also when the setting named another file.
    ReplaceText(markup, "", true);
    GlobalLog->AddLog(ltDebug, "killed usedots etc.");
}

void TPapaTekstProdLogic::ReplaceMarkupAndTags() {
    SetStatus("Vervangen van teksten");
    Host().StepOverall();
    // Conditions go first, so tags inside removed blocks are not looked up. Loops expand before
    // ReplaceTags, so their placeholders are filled per record rather than through
    // TranslateTemplateTag.
    ProcessConditions();
    SetStatus("Vervangen footer en header");
    ProcessHeaderFooter();
    SetStatus("Zoeken loops");
    Host().StepOverall();
    // ExpandLoop handles one block per call. This throws once MaxRounds calls in a row have each
    // found a block.
    for (int rounds = 1; ExpandLoop(); ++rounds)
        if (rounds >= MaxRounds) RoundsExceeded("loops");
    // The header is filled first. Positions are per story, so filling one story does not move the
    // other's tags.
    if (FDocument->HasHeader()) ReplaceTags(TLetterStory::Header);
    ReplaceTags(TLetterStory::Main);
    Host().StepOverall();
    Host().FillTagBar();
}

void TPapaTekstProdLogic::FinishWordDocument() {
    SetStatus("Resultaat opslaan in doelbestand (" + FDoelDocument + ")");
    // After a failed start there is no document, and nothing is saved.
    if (!FDocument) return;
    CheckDoelbestandenMap(DoelGebied(), FDoelDocument);
    FDocument->SaveToFile(FDoelDocument);
    // FSaved tells cleanUp to keep the target file.
    FSaved = true;
    Host().StepOverall();
    Host().ShowLetter(FDoelDocument);
    if (FDocPrint) PrintLetter(FDoelDocument);
    FDocument.reset();
    SetStatus("Doelbestand (" + FilePart(FDoelDocument) + ") is gegenereerd");
    Host().StepOverall();
}

void TPapaTekstProdLogic::PrintLetter(const std::string& FileName) {
    const std::string command = ConfigKey("brief_afdrukprogramma");
    if (command.empty()) {
        GlobalLog->AddLog(ltError, "brief_afdrukprogramma is niet ingesteld: '" + FileName + "' is niet afgedrukt");
        return;
    }
    // With only {bestand} as field, the letter's path is added last unless an argument names it.
    const TCommand cmd = ParseCommand(command, {{"{bestand}", FileName}});
    int exitCode = -1;
    // A print failure is logged, not thrown, because the letter is already saved.
    if (!ShellExecuteWait(cmd.Program, cmd.Arguments, true, false, true, &exitCode) || exitCode != 0)
        GlobalLog->AddLog(ltError, Format("Afdrukken van '%s' is mislukt: %s (code %d)", FileName, CommandText(cmd), exitCode));
}

// ---------------------------------------------------------------- text

size_t TPapaTekstProdLogic::FindText(const std::string& Find, size_t From, bool WholeWord) {
    // Lower-cased copies are compared, but word bounds are tested on the original text. A bound is
    // required only at an end whose search character is a word character, so "<if:" needs nothing
    // before its "<". For example, finding "naam" as a whole word in "voornaam naam" skips
    // position 4 and returns 9.
    const std::string& text = FDocument->Text();
    const std::string lower = LowerCase(text);
    const std::string find = LowerCase(Find);
    if (find.empty()) return std::string::npos;
    // Overlapping matches are tried, because each search restarts one byte after the previous hit.
    for (size_t p = lower.find(find, From); p != std::string::npos; p = lower.find(find, p + 1)) {
        const size_t end = p + find.size();
        const bool before = !IsWordChar(find.front()) || p == 0 || !IsWordChar(text[p - 1]);
        const bool after = !IsWordChar(find.back()) || end >= text.size() || !IsWordChar(text[end]);
        if (!WholeWord || (before && after)) return p;
    }
    return std::string::npos;
}

bool TPapaTekstProdLogic::ReplaceText(const std::string& Find, const std::string& With, bool WholeWord) {
    const size_t p = FindText(Find, 0, WholeWord);
    if (p == std::string::npos) return false;
    // Only the first match in the main text is replaced; callers loop to replace all of them.
    FDocument->Replace(TLetterStory::Main, p, Find.size(), With);
    return true;
}

void TPapaTekstProdLogic::PutValue(TLetterStory Story, size_t Pos, size_t Len, const std::string& Value) {
    // Values may carry "\tab" and "\par " escapes and any of "\r\n", "\r" or "\n" as line ends.
    // All become the "\t" and "\n" that Replace understands, so "a\par b\r\nc" becomes "a\nb\nc".
    std::string v = StrReplaceAll(StrReplaceAll(Value, "\\tab", "\t"), "\\par ", "\n");
    v = StrSubstituteChar(StrReplaceAll(v, "\r\n", "\n"), U'\r', U'\n');
    FDocument->Replace(Story, Pos, Len, v);
}

void TPapaTekstProdLogic::ReplaceTags(TLetterStory Story) {
    struct TEntry {
        TFoundTag Tag;
        std::string Value;
    };
    std::vector<TEntry> entries;
    // All values are translated before any edit, on the text as found, so a value that contains
    // "<...>" is not scanned for tags again in this call.
    for (TFoundTag& tag : FindTags(FDocument->Text(Story))) {
        std::string value = TranslateTemplateTag(tag.Name);
        entries.push_back({std::move(tag), std::move(value)});
    }
    // In text order; each value moves the later places by its change in length.
    long long shift = 0;
    for (const TEntry& e : entries) {
        const std::string line = "Vervangen van <" + e.Tag.Name + "> naar " + e.Value;
        SetStatus(line);
        GlobalLog->AddLog(ltDebug, line);
        Host().StepTag();
        const size_t before = FDocument->Text(Story).size();
        // For example, take tags at 10 (Len 6) and 30. A 2-byte value for the first gives shift
        // -4, so the second is replaced at 26.
        PutValue(Story, static_cast<size_t>(static_cast<long long>(e.Tag.Pos) + shift), e.Tag.Len, e.Value);
        shift += static_cast<long long>(FDocument->Text(Story).size()) - static_cast<long long>(before);
    }
}

// ---------------------------------------------------------------- conditions

void TPapaTekstProdLogic::ProcessConditions() {
    static const std::string open = "<if:";
    static const std::string close = "</if:";
    // A matcher of "<if:" or "</if:": a mismatch resets it (that character is
    // not tried as a new "<"), a blank abandons the name.
    struct TMatcher {
        explicit TMatcher(const std::string& word) : Word(word) {}
        // Word refers to the static strings above, which outlive every matcher.
        const std::string& Word;
        size_t Matched = 0;
        size_t Start = 0;
        bool InName = false;
        std::string Name;
        // True at the ">" that ends a name.
        bool Feed(char c, size_t i) {
            const char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (InName) {
                if (c == '>') {
                    InName = false;
                    return true;
                }
                if (c == ' ')
                    InName = false;
                else
                    Name += lc;
                return false;
            }
            if (lc != Word[Matched]) {
                Matched = 0;
                return false;
            }
            if (Matched == 0) Start = i;
            if (++Matched == Word.size()) {
                Matched = 0;
                InName = true;
                Name.clear();
            }
            return false;
        }
    };
    // Each round rescans the current text and stops at the first invalid end tag, so at most one
    // block goes per round. Every deletion shifts later positions, which is why the text is read
    // again each time. The loop ends with a round that deletes nothing.
    for (int round = 0;; ++round) {
        if (round >= MaxRounds) RoundsExceeded("voorwaarden");
        const std::string text = FDocument->Text();
        GlobalLog->AddLog(ltDebug, "Huidige wordtext : " + text);
        std::vector<std::pair<std::string, size_t>> starts;
        TMatcher start(open);
        TMatcher end(close);
        bool deleted = false;
        for (size_t i = 0; i < text.size() && !deleted; ++i) {
            if (start.Feed(text[i], i)) {
                // Start tags are kept in text order, duplicates included. The end tag pairs with
                // the first start of the same name seen so far, not with the nearest one.
                starts.emplace_back(start.Name, start.Start);
                GlobalLog->AddLog(ltDebug, Format("Adding start tag : %s=%d", start.Name, static_cast<int>(start.Start + 1)));
            }
            if (!end.Feed(text[i], i)) continue;
            const std::string& name = end.Name;
            GlobalLog->AddLog(ltDebug, Format("Adding end tag : %s=%d", name, static_cast<int>(i + 1)));
            if (IsValidCondition(name)) {
                GlobalLog->AddLog(ltDebug, "'" + name + "' valid");
                continue;
            }
            GlobalLog->AddLog(ltDebug, "'" + name + "' not valid, deleting");
            const auto s = std::find_if(starts.begin(), starts.end(), [&](const auto& e) { return e.first == name; });
            if (s == starts.end())
                throw Exception(Format("Error in %s.%s: %s", FormClassName(), "DeleteInvalidPiece",
                                       "starttag '" + name + "' niet gevonden"));
            SetStatus("Vegen van ongebruikte delen : '" + name + "'");
            // The block runs from the "<" of the start tag through the ">" of the end tag. Its
            // positions index the current document, because nothing has changed yet in this round.
            const std::string block = text.substr(s->second, i + 1 - s->second);
            if (LowerCase(block).find("<is:table>") != std::string::npos) {
                // Only the table goes; the rescan then finds the block again.
                DeleteBlockTable(block);
            } else {
                GlobalLog->AddLog(ltDebug, "Deleting total text '" + block + "'");
                // DeleteRange merges the paragraphs the block crossed.
                FDocument->DeleteRange(s->second, i + 1);
            }
            deleted = true;
        }
        if (!deleted) break;
    }
    RemoveTableMarkers();
}

void TPapaTekstProdLogic::DeleteBlockTable(const std::string& Block) {
    const std::string lower = LowerCase(Block);
    // Adding 10 skips "<is:table>". The text up to "</is:table>", or to the block's end when that
    // tag is missing, must be the table number; for example, "<is:table>3</is:table>" gives 3.
    const size_t p = lower.find("<is:table>") + 10;
    const size_t q = lower.find("</is:table>", p);
    const std::string number = Block.substr(p, q == std::string::npos ? std::string::npos : q - p);
    int n = 0;
    if (!TryStrToInt(number, n))
        throw Exception(Format("Kan in Word-document het cijfer in <if:table>XX</if:table> niet vinden (%s)", number));
    SetStatus(Format("Verwijderen van tabel %d", n));
    FDocument->DeleteTable(n);
    // After table n goes, its marker is removed and markers n+1..20 are renumbered down by one, so
    // they keep naming the same tables.
    ReplaceText(Format("<is:table>%d</is:table>", n), "", true);
    for (int i = n + 1; i <= 20; ++i)
        ReplaceText(Format("<is:table>%d</is:table>", i), Format("<is:table>%d</is:table>", i - 1), true);
}

void TPapaTekstProdLogic::RemoveTableMarkers() {
    // Removes the leftover numbered markers one per round, rescanning after each removal. A marker
    // whose content is not a number is skipped. So is one whose canonical form is not found:
    // "<is:table>03</is:table>" parses as 3, but ReplaceText looks for "<is:table>3</is:table>".
    for (int round = 0;; ++round) {
        if (round >= MaxRounds) RoundsExceeded("tabelmarkeringen");
        const std::string lower = LowerCase(FDocument->Text());
        bool removed = false;
        for (size_t p = lower.find("<is:table>"); p != std::string::npos && !removed;
             p = lower.find("<is:table>", p + 1)) {
            const size_t q = lower.find("</is:table>", p);
            if (q == std::string::npos) break;
            int n = 0;
            if (!TryStrToInt(lower.substr(p + 10, q - p - 10), n)) continue;
            SetStatus(Format("Verwijderen van tekst is:tabel %d", n));
            removed = ReplaceText(Format("<is:table>%d</is:table>", n), "", true);
        }
        if (!removed) break;
    }
}

// ---------------------------------------------------------------- header, footer, import

void TPapaTekstProdLogic::ProcessHeaderFooter() {
    // examine looks at word a (counting from 1) of the current text. When it starts "< header >",
    // "< footer >", "< footer2 >", "< footer3 >" or "< import : name >", the named file replaces
    // the "<" word, and the rest of the tag is removed afterwards. For example, "<header>" loads
    // file "header" and then removes "header>".
    auto examine = [&](int a) {
        const std::vector<TTemplateWord> words = TemplateWords(FDocument->Text());
        const int count = static_cast<int>(words.size());
        auto word = [&](int k) { return LowerCase(words[k - 1].Text); };
        if (a < 1 || a > count || word(a) != "<") return;
        std::string name;
        std::string rest;
        if (a + 2 <= count && word(a + 2) == ">") {
            const std::string w = word(a + 1);
            if (w == "header" || w == "footer" || w == "footer2" || w == "footer3") name = w;
            rest = name + ">";
        }
        if (count >= a + 4 && word(a + 4) == ">" && word(a + 1) == "import" && word(a + 2) == ":") {
            // words[a + 2] is word a + 3, the name after the colon, kept in its original case.
            name = words[a + 2].Text;
            rest = "import:" + name + ">";
        }
        if (name.empty()) return;
        // The file is looked for in the source folder with .docx or .doc, as the setting says. A
        // .doc is also accepted through a package beside it.
        const std::string file = IncludeTrailingPathDelimiter(VertaalPad(FBronDirectory)) + name +
                                 (Setting("gebruik_van_docx_extensie", FHuidigGebied) == "ja" ? ".docx" : ".doc");
        GlobalLog->AddLog(ltDebug, "Inserting '" + file + "'");
        if (!TemplateExists(file))
            throw Exception("Kan bestand '" + file + "' niet vinden!");
        std::unique_ptr<TLetterDocument> other = OpenTemplate(file);
        FDocument->InsertDocument(words[a - 1].Pos, words[a - 1].Len, *other);
        ReplaceText(rest, "", true);
        ReplaceText("<" + rest, "", true);
    };
    // Only the first seven words and the words from count-3 down to count-11 are examined. count
    // is taken once after the first pass, but each examine rereads the text, so a stands for a
    // word of the current text. For example, count 20 examines words 17 down to 9.
    for (int a = 1; a <= 7; ++a) examine(a);
    const int count = static_cast<int>(TemplateWords(FDocument->Text()).size());
    if (count > 11)
        for (int a = count - 3; a >= count - 11; --a) examine(a);
}

// ---------------------------------------------------------------- repeated blocks

bool TPapaTekstProdLogic::ExpandLoop() {
    const std::string text = FDocument->Text();
    const std::string lower = LowerCase(text);
    size_t s = 0;
    size_t e = 0;
    if (!FindLoopBlock(lower, s, e)) {
        GlobalLog->AddLog(ltDebug, "no loop found");
        return false;
    }
    GlobalLog->AddLog(ltDebug, "Loop found");
    const std::string block = lower.substr(s, e - s);
    const size_t gt = block.find('>');
    const std::string name = block.substr(6, gt - 6);
    const std::string startTag = block.substr(0, gt + 1);
    std::vector<std::string> attributes;
    // Each inner tag that mentions "loop" gives the part after its first "/" as attribute, so
    // "<loop:regels/bedrag>" gives "bedrag". Closing tags are skipped.
    for (const TFoundTag& tag : FindTags(block, gt + 1)) {
        if (StartsText("/loop", tag.Name) || tag.Name.find("loop") == std::string::npos) continue;
        const size_t slash = tag.Name.find('/');
        attributes.push_back(slash == std::string::npos ? tag.Name : tag.Name.substr(slash + 1));
        GlobalLog->AddLog(ltDebug, "adding loopattribute '" + attributes.back() + "'");
    }
    SetStatus("Loop gevonden (" + name + ")");
    GlobalLog->AddLog(ltDebug, "Loop tekst : " + block);
    // Word's range never settles on a block that does not begin so: handled,
    // and the caller asks again (up to its bound).
    if (block.compare(0, 8, "<loop://") != 0) return true;

    const std::unique_ptr<TLetterFragment> copy = FDocument->CopyRange(s, e);
    // Dropping the first two characters, "//regels" gives "regels". That is the element under
    // prints whose children are the records, walked from the last one backwards.
    const std::string graph = name.size() > 2 ? name.substr(2) : std::string();
    TXmlNode record;
    if (FXMLInfo && !graph.empty())
        if (const TXmlNode list = FXMLInfoDoc->SelectSingleNode("//prints/" + graph))
            record = TXmlNode(list.Native().last_child());
    // Without print data or records, the whole block goes, tags included.
    if (!HasChildElements(record)) {
        FDocument->DeleteRange(s, e);
    } else {
        // For each record, the current first copy is filled, and when an earlier record exists, an
        // unfilled copy is pasted at s in front of it. For example, with records A and B: B fills
        // the block, a copy is pasted before it, and A fills that copy, so the copies end up in
        // document order.
        for (TXmlNode r = record; r;) {
            if (HasChildElements(r)) {
                // The current (first) copy of the block gets this record's values.
                size_t bs = 0;
                size_t be = 0;
                FindLoopBlock(LowerCase(FDocument->Text()), bs, be);
                for (auto a = attributes.rbegin(); a != attributes.rend(); ++a) {
                    std::string value;
                    // A child element with the attribute's name wins over an XML attribute of the
                    // record.
                    if (const pugi::xml_node child = r.Native().child(a->c_str()))
                        value = TXmlNode(child).Text();
                    else
                        value = r.Attribute(*a);
                    int serial = 0;
                    // An attribute whose name contains "datum" and whose value is an integer is
                    // taken as a date serial and written as dd-mm-yyyy.
                    if (a->find("datum") != std::string::npos && TryStrToInt(value, serial))
                        value = FormatDateTime("dd-mm-yyyy", serial);
                    if (*a == "verandering") value = StrReplaceAll(value, "*", "²");
                    const std::string tag = "<loop:" + graph + "/" + *a + ">";
                    // be follows each change in length, so the search stays within this copy. p
                    // resumes right after the inserted value, so a value that contains the tag is
                    // not replaced again.
                    for (size_t p = FindText(tag, bs, false); p != std::string::npos && p < be;
                         p = FindText(tag, p, false)) {
                        const size_t before = FDocument->Text().size();
                        PutValue(TLetterStory::Main, p, tag.size(), value);
                        const size_t after = FDocument->Text().size();
                        be = be + after - before;
                        p = p + tag.size() + after - before;
                    }
                }
            }
            const TXmlNode previous(r.Native().previous_sibling());
            if (HasChildElements(previous)) FDocument->Paste(s, *copy);
            r = previous;
        }
    }
    while (ReplaceText(startTag, "", true)) {
    }
    while (ReplaceText("</" + startTag.substr(1), "", true)) {
    }
    return true;
}

// ---------------------------------------------------------------- job file

std::string TPapaTekstProdLogic::DocumentBeschrijving(const std::string& Template) {
    // Only a single matching row gives its description; no row or several rows give an empty
    // string.
    auto q = MainDatabase->OpenQueryFmt("SELECT * FROM DOCUMENTBESCHRIJVING WHERE LOWER(NAAM) = '%s'",
                                        {SQLQuote(AnsiLowerCase(Template))});
    return q->RecordCount() == 1 ? q->FieldByName("BESCHRIJVING").AsString() : std::string();
}

std::string TPapaTekstProdLogic::WritePrnFile(const std::string& Template, int Number) {
    GlobalLog->AddLog(ltDebug, "Saving lost file");
    const std::string folder = IncludeTrailingPathDelimiter(VertaalPad(FDoelDirectory));
    // The job file is "<process id> <template file name>.prn" in the target folder, checked
    // against the area root.
    const std::string fileName = folder + IntToStr(FProcesID) + " " + FilePart(Template) + ".prn";
    CheckDoelbestandenMap(DoelGebied(), fileName);
    // The line order: description, an empty line, the subject, company, subperson and process ids,
    // the number, the MRU name and the template. Then come the combined documents as name:value;
    // pairs, the prints XML one line at a time, "signals:" and the signals.
    std::vector<std::string> lines{DocumentBeschrijving(Template), "",
                                   IntToStr(FSubjectID),           IntToStr(FBedrijfID),
                                   IntToStr(FSubPersoonID),        IntToStr(FProcesID),
                                   IntToStr(Number),               FStartedMRUFilename,
                                   Template};
    std::string multiple;
    for (const auto& [name, value] : FDocMultiple) multiple += name + ":" + value + ";";
    lines.push_back(multiple);
    std::string prints = "<prints></prints>";
    if (FXMLInfo) {
        // linkdoc is appended into the stored FXMLInfo itself, so it stays there after this call.
        if (FLinkDoc) FXMLInfo.AppendElement("linkdoc").AppendCopy(FLinkDoc);
        prints = FXMLInfo.Xml();
    } else if (FLinkDoc) {
        prints = "<prints><linkdoc>" + FLinkDoc.Xml() + "</linkdoc></prints>";
    }
    for (const std::string& line : SplitString(StrReplaceAll(prints, "\r\n", "\n"), '\n')) lines.push_back(line);
    lines.push_back("signals:");
    for (const std::string& signal : InternalSignals()) lines.push_back(signal);
    GlobalLog->AddLog(ltDebug, "prn file");
    GlobalLog->AddLog(ltDebug, lines);
    std::string content;
    for (const std::string& line : lines) content += line + "\r\n";
    // Lines end in CRLF, and the file is written as Windows-1252, with characters it cannot hold
    // turned into "?".
    ReplaceFileAtomically(fileName, Utf8ToWindows1252(content));
    GlobalLog->AddLog(ltDebug, "Saved lost file");
    return fileName;
}

bool TPapaTekstProdLogic::UseOlderMethod(const std::string& NieuweProduktieMethode) {
    // Any value but "nee" asks for the older method, which is used only when kormdruk_programma is
    // set.
    if (NieuweProduktieMethode == "nee") return false;
    if (!ConfigKey("kormdruk_programma").empty()) return true;
    GlobalLog->AddLog(ltStandard, "kormdruk_programma is niet ingesteld: de brief wordt met de nieuwe methode gemaakt");
    return false;
}

std::string TPapaTekstProdLogic::RunOlderMethod(const std::string& Template, int Number, bool DoSave) {
    const std::string program = ConfigKey("kormdruk_programma");
    const std::string jobFile = WritePrnFile(Template, Number);
    std::vector<std::string> switches{"/PATCH=NOVELL"};
    if (GlobalLog->LogTypes().Contains(ltStandard)) switches.push_back("/LOG");
    if (modInstance && modInstance->DebugMode()) switches.push_back("/NODELETE");
    if (DoSave) switches.push_back("/SAVE");
    if (FDocPrint) switches.push_back("/PRINT");
    // Built for the log only; the program is started from cmd below.
    std::string line = "RunExternal( " + program + " \"" + jobFile + "\" ";
    for (const std::string& s : switches) line += " " + s;
    GlobalLog->AddLog(ltDebug, line);
    // The key may hold a program with arguments of its own before the job file.
    TCommand cmd = ParseCommand(program, {});
    // Argument order: the key's own arguments, the job file, "/PATCH=NOVELL", and then /LOG,
    // /NODELETE, /SAVE and /PRINT as logging, debug mode, DoSave and FDocPrint ask.
    cmd.Arguments.push_back(jobFile);
    cmd.Arguments.insert(cmd.Arguments.end(), switches.begin(), switches.end());
    int exitCode = -1;
    // Only a failure to start throws; the exit code is just logged.
    if (!ShellExecuteWait(cmd.Program, cmd.Arguments, true, false, false, &exitCode))
        throw Exception("kormdruk_programma '" + program + "' kon niet worden gestart");
    GlobalLog->AddLogFmt(ltDebug, "kormdruk_programma ended with code %d", {exitCode});
    return jobFile;
}

// ---------------------------------------------------------------- print information, combined documents

void TPapaTekstProdLogic::AddXMLInfo(const TXmlNode& ANode, const std::string& GraphName) {
    // make replaces any document with one parsed from xml. On a parse failure both members stay
    // empty, and the callers below then return.
    auto make = [&](const std::string& xml) {
        FXMLInfoDoc = std::make_unique<TXmlDocument>();
        FXMLInfo = FXMLInfoDoc->LoadXml(xml) ? FXMLInfoDoc->SelectSingleNode("//prints") : TXmlNode();
        if (!FXMLInfo) FXMLInfoDoc.reset();
    };
    TXmlNode target = FXMLInfo;
    // With a graph name, ANode's children go under prints/GraphName, which is created when
    // missing; without one they go under prints itself. The skeleton is created even when ANode is
    // empty.
    if (!GraphName.empty()) {
        if (!FXMLInfo) make(Format("<prints><bedrijf></bedrijf><%s></%s></prints>", GraphName, GraphName));
        if (!FXMLInfo || !ANode) return;
        target = FXMLInfoDoc->SelectSingleNode("//prints/" + GraphName);
        if (!target) target = FXMLInfo.AppendElement(GraphName);
    } else {
        if (!FXMLInfo) make("<prints><bedrijf></bedrijf></prints>");
        target = FXMLInfo;
        if (!ANode) return;
    }
    for (const TXmlNode& child : ANode.ChildNodes()) target.AppendCopy(child);
}

bool TPapaTekstProdLogic::HasDocUpdate() {
    std::error_code ec;
    // Any .xml file, in any case, directly inside docupdate beside the program counts. An error
    // from the iterator ends the search.
    for (fs::directory_iterator it(fs::path(ProgramFolder()) / "docupdate", ec), end; !ec && it != end;
         it.increment(ec))
        if (it->is_regular_file(ec) && SameText(it->path().extension().string(), ".xml")) return true;
    return false;
}

// As a string list's Values[name] := value: an empty value removes the entry.
void TPapaTekstProdLogic::AddDocMultiple(const std::string& CombinedFileName) {
    // For example, "brief:b1.docx" sets brief to b1.docx, replacing an entry whose name matches
    // ignoring case, and "brief:" removes that entry. Text without a colon is ignored. Only the
    // first colon splits, so the value may contain more colons.
    const size_t colon = CombinedFileName.find(':');
    if (colon == std::string::npos) return;
    const std::string name = CombinedFileName.substr(0, colon);
    const std::string value = CombinedFileName.substr(colon + 1);
    auto it = std::find_if(FDocMultiple.begin(), FDocMultiple.end(),
                           [&](const auto& e) { return SameText(e.first, name); });
    if (value.empty()) {
        if (it != FDocMultiple.end()) FDocMultiple.erase(it);
    } else if (it != FDocMultiple.end()) {
        it->second = value;
    } else {
        FDocMultiple.emplace_back(name, value);
    }
}

std::string TPapaTekstProdLogic::HasDocMultiple(const std::string& FileName) const {
    // Only the extension is stripped, so the folder stays part of the compared name:
    // "/x/brief.docx" matches the name "/x/brief", ignoring case. Without a match the result is
    // empty.
    const std::string ext = fs::path(FilePart(FileName)).extension().string();
    const std::string name = FileName.substr(0, FileName.size() - ext.size());
    for (const auto& [n, v] : FDocMultiple)
        if (SameText(n, name)) return v;
    return {};
}
