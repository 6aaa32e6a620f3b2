// The letter production the rest of the system calls, without its window:
// a template for the current subject and process becomes a letter (newer
// method) or a job for the document-production program (older method); a
// letter made is registered in DOCUMENT, the process's document counter is
// raised, and the letter is linked to the permit, annex, exemption, Bibob or
// enforcement record the print information names.
#pragma once

#include <string>
#include <vector>

#include "uPapaTekstProdLogic.h"

// The window of the production and its dialogs; the desktop shows them.
// This base shows nothing and answers as a dialog closed without a choice.
// (The status window's part is a virtual base: the desktop's window
// implements it once for both forms.)
class ITekstProduktieHost : public virtual IPapaTekstProdHost {
public:
    virtual void SetCaption(const std::string& /*Caption*/) {}
    // The document-number dialog, modal: true with the number after OK.
    virtual bool VraagDocumentnummer(int& /*Nummer*/) { return false; }
    // The user dialog, modal: the user chosen, -1 when none.
    virtual int SelecteerGebruiker() { return -1; }
    // Handles the window messages waiting.
    virtual void ProcessMessages() {}
    virtual void CloseForm() {}
};

class TTekstProduktieLogic : public TPapaTekstProdLogic {
public:
    TTekstProduktieLogic();  // FormCreate: DoSave on

    // nullptr: a host that shows nothing. The host must outlive the runs.
    void SetHost(ITekstProduktieHost* Host);

    // Register the letter after producing it.
    bool DoSave() const { return FDoSave; }
    void SetDoSave(bool v) { FDoSave = v; }
    // Product type and case of the process, read while registering; -1 when not read.
    int Produkttypenr() const { return FProdukttypenr; }
    int ZaakNr() const { return FZaakNr; }
    // As the form declares them: both read as empty, writing has no effect.
    std::string BronDocument() const { return {}; }
    std::string CorsaVolgNummer() const { return {}; }
    void SetCorsaVolgNummer(const std::string&) {}

    // The process has the signal, or it is a setting condition that holds
    // for the subject's area.
    bool IsValidCondition(const std::string& Name) override;
    // Produces one letter. The newer method shows its errors and raises
    // none; errors of the older method reach the caller.
    void GenerateDocument(const std::string& Document) override;
    // Also when "docreplace4" beside the program holds anything.
    bool HasDocUpdate() override;
    void ClearMultipleDoc();

    static constexpr const char* FoutTekst = "genereren document niet gelukt, de foutmelding is : ";

protected:
    std::string TranslateTemplateTag(const std::string& Tag) override;
    std::vector<std::string> InternalSignals() override;
    std::string FormClassName() const override { return "TfrmTekstProduktie"; }
    // The folders come from the subject's area.
    int DoelGebied() const override { return FHuidigGebied; }

private:
    ITekstProduktieHost& Host();
    void GenerateOlder(const std::string& Document);
    void GenerateNewer(const std::string& Document);
    // Run, then register and link when DoSave.
    void RunAndRegister(const std::string& Document);
    void ProduceOnePerRecord(const std::string& Document, const std::string& Graph);
    void RegisterDocument(const std::string& Template);
    void LinkDocument(const std::string& Template);
    void LinkVergunning(const TXmlNode& Beschrijving, const std::string& Naam);
    void LinkAanhangsel(const TXmlNode& Beschrijving, const std::string& Naam);
    void LinkBibob();
    void LinkHandhaving(const TXmlNode& Beschrijving, const std::string& Naam);
    void LinkOntheffing(const TXmlNode& Beschrijving, const std::string& Naam);
    std::string Setting(const char* Name) const;

    ITekstProduktieHost* FHost = nullptr;
    bool FDoSave = true;
    int FProdukttypenr = -1;
    int FZaakNr = -1;
    // The subject's area, for this form's own settings and conditions (the
    // inherited HuidigGebied is the area of the markup and the tags).
    int FHuidigGebied = 0;
};
