// The base of letter production without its window: a template's markup
// (conditional blocks, table markers, header, footer and import files,
// repeated blocks, a Word template to build on) applied and every tag
// replaced by its value, the letter written once at the end; the job file of
// the older production method; the print information and the list of
// combined documents. The package is edited directly (TDocxDocument), a .txt
// template as plain text.
//
// A descendant supplies what the letter needs of the rest of the system:
// which conditions hold, the value of a tag, the process control's signals,
// and the production of a document itself.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "uLetterDocument.h"
#include "uXmlDom.h"

// The status window of a run; the desktop shows it, this base shows nothing.
class IPapaTekstProdHost {
public:
    virtual ~IPapaTekstProdHost() = default;
    // A run starts: the file names without folders, both bars back to 0.
    virtual void ShowRun(const std::string& /*BronNaam*/, const std::string& /*DoelNaam*/) {}
    virtual void SetStatus(const std::string& /*Text*/) {}
    // The overall bar (9 steps) and the tag bar (7 steps).
    virtual void StepOverall() {}
    virtual void StepTag() {}
    virtual void FillTagBar() {}
    // The letter is written; the desktop opens it.
    virtual void ShowLetter(const std::string& /*FileName*/) {}
};

// A word of the template as the markup counts words: "<", ">" and ":" are
// words of their own, so is each paragraph mark; blanks end a word and
// belong to it. Text is the word without its blanks.
struct TTemplateWord {
    size_t Pos;
    size_t Len;
    std::string Text;
};
std::vector<TTemplateWord> TemplateWords(const std::string& Text);

class TPapaTekstProdLogic {
public:
    // The repeat-until loops over the template stop with an error after this many rounds.
    static constexpr int MaxRounds = 1000;

    TPapaTekstProdLogic();  // FormCreate
    virtual ~TPapaTekstProdLogic();
    TPapaTekstProdLogic(const TPapaTekstProdLogic&) = delete;
    TPapaTekstProdLogic& operator=(const TPapaTekstProdLogic&) = delete;

    // nullptr: a host that shows nothing. The host must outlive the runs.
    void SetHost(IPapaTekstProdHost* Host);

    TXmlNode LinkDoc() const { return FLinkDoc; }
    void SetLinkDoc(TXmlNode v) { FLinkDoc = v; }
    bool DocPrint() const { return FDocPrint; }
    void SetDocPrint(bool v) { FDocPrint = v; }
    int HuidigGebied() const { return FHuidigGebied; }
    void SetHuidigGebied(int v) { FHuidigGebied = v; }
    const std::string& BronDocument() const { return FBronDocument; }
    void SetBronDocument(const std::string& v) { FBronDocument = v; }
    const std::string& DoelDocument() const { return FDoelDocument; }
    void SetDoelDocument(const std::string& v) { FDoelDocument = v; }
    int BedrijfID() const { return FBedrijfID; }
    void SetBedrijfID(int v) { FBedrijfID = v; }
    int GebruikerID() const { return FGebruikerID; }
    void SetGebruikerID(int v) { FGebruikerID = v; }
    int SubPersoonID() const { return FSubPersoonID; }
    void SetSubPersoonID(int v) { FSubPersoonID = v; }
    int ProcesID() const { return FProcesID; }
    void SetProcesID(int v) { FProcesID = v; }
    const std::string& StartedMRUFilename() const { return FStartedMRUFilename; }
    void SetStartedMRUFilename(const std::string& v) { FStartedMRUFilename = v; }
    int SubjectID() const { return FSubjectID; }
    void SetSubjectID(int v) { FSubjectID = v; }
    const std::string& BronDirectory() const { return FBronDirectory; }
    void SetBronDirectory(const std::string& v) { FBronDirectory = v; }
    const std::string& DoelDirectory() const { return FDoelDirectory; }
    void SetDoelDirectory(const std::string& v) { FDoelDirectory = v; }
    // The print information: the element "prints", null until AddXMLInfo.
    TXmlNode XMLInfo() const { return FXMLInfo; }
    // The print information becomes the element "prints" of Document, which
    // is taken over (null when it has none).
    void SetXMLInfo(TXmlDocumentPtr Document);
    void ClearXMLInfo();

    // Produces the letter BronDocument -> DoelDocument (each replaced when
    // given). A failure of the markup still saves what was made; a failed
    // save fails the run.
    void Run(const std::string& Source = {}, const std::string& Target = {});
    // Chooses BronDocument in BronDirectory (.docx before .rtf, .doc, .txt)
    // and a new DoelDocument in DoelDirectory, claimed at once.
    void DetermineDocuments(const std::string& TemplateName);

    virtual void FinishWordDocument();
    virtual bool StartWordDocument();
    virtual void ProcessConditions();
    virtual bool IsValidCondition(const std::string& Name) = 0;
    virtual void ProcessHeaderFooter();
    // Writes the job file of the document-production program; returns its name.
    virtual std::string WritePrnFile(const std::string& Template, int Number);
    virtual void GenerateDocument(const std::string& Document) = 0;

    void AddXMLInfo(const TXmlNode& ANode, const std::string& GraphName);
    virtual bool HasDocUpdate();
    void AddDocMultiple(const std::string& CombinedFileName);
    std::string HasDocMultiple(const std::string& FileName) const;

    // BESCHRIJVING of the template's row in DOCUMENTBESCHRIJVING; '' unless
    // exactly one row.
    static std::string DocumentBeschrijving(const std::string& Template);

    // The older production method. Whether it runs for this value of
    // "gebruik_nieuwe_produktiemethode": not for "nee", and not while the
    // configuration key kormdruk_programma is empty (a line says so).
    bool UseOlderMethod(const std::string& NieuweProduktieMethode);
    // Writes the job file and runs kormdruk_programma with it and the
    // switches, waiting until it ends. Returns the job file.
    std::string RunOlderMethod(const std::string& Template, int Number, bool DoSave);

protected:
    // The value of a tag (the text between "<" and ">") for this letter.
    virtual std::string TranslateTemplateTag(const std::string& Tag) = 0;
    // The process control's signals of this session, for the job file.
    virtual std::vector<std::string> InternalSignals() = 0;
    // The class named in markup errors.
    virtual std::string FormClassName() const { return "TfrmPapaTekstProd"; }
    // The folder where HasDocUpdate looks for "docupdate".
    virtual std::string ProgramFolder() const;
    // The area whose document root letters and job files must lie under.
    virtual int DoelGebied() const { return FHuidigGebied; }

    IPapaTekstProdHost& Host();
    void SetStatus(const std::string& Text);

    // The combined-documents list, name=value.
    std::vector<std::pair<std::string, std::string>> FDocMultiple;

private:
    void ReplaceMarkupAndTags();
    bool ExpandLoop();
    void ReplaceTags(TLetterStory Story);
    void DeleteBlockTable(const std::string& Block);
    void RemoveTableMarkers();
    void SaveTarget();
    void PrintLetter(const std::string& FileName);
    // Finds Find (ASCII letter case ignored) from From in the main text;
    // npos when absent.
    size_t FindText(const std::string& Find, size_t From, bool WholeWord);
    // Replaces the first occurrence; false when there is none.
    bool ReplaceText(const std::string& Find, const std::string& With, bool WholeWord);
    // A tag's value as the document takes it: line ends and "\tab"/"\par ".
    void PutValue(TLetterStory Story, size_t Pos, size_t Len, const std::string& Value);
    // A template file that can be opened: the .docx/.dotx of an older
    // format's name when it exists, else one made by sjabloon_converter.
    std::string UsableTemplate(const std::string& Path);
    std::unique_ptr<TLetterDocument> OpenTemplate(const std::string& Path);
    void RemoveWorkFolders();
    [[noreturn]] void RoundsExceeded(const std::string& What) const;

    IPapaTekstProdHost* FHost = nullptr;
    TXmlNode FLinkDoc;
    bool FDocPrint = false;
    int FHuidigGebied = 0;
    std::string FBronDocument;
    std::string FDoelDocument;
    int FBedrijfID = 0;
    int FGebruikerID = 0;
    int FSubPersoonID = 0;
    int FProcesID = 0;
    std::string FStartedMRUFilename;
    int FSubjectID = 0;
    TXmlNode FXMLInfo;
    std::unique_ptr<TXmlDocument> FXMLInfoDoc;
    std::string FBronDirectory;
    std::string FDoelDirectory;

    // The letter being made (Word's document object).
    std::unique_ptr<TLetterDocument> FDocument;
    bool FSaved = false;
    // Output folders of the converter, removed after the run.
    std::vector<std::string> FWorkFolders;
};
