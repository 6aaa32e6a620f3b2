// Letter production as the tests drive it: values, conditions and signals
// from tables, a host that records the status window, on a fresh SQLite
// database for the settings.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Data/SessionTestDb.h"
#include "LetterTestSupport.h"
#include "TestSupport.h"
#include "uDataNotifier.h"
#include "uPapaTekstProdLogic.h"

namespace lettertest {

// Production whose inputs come from fields. Values maps tags to text, Valid holds the conditions
// that are true, Signals is returned as the internal signals, and AfterStart runs once Word has
// started.
class TTestProduction : public TPapaTekstProdLogic {
public:
    std::map<std::string, std::string> Values;
    std::set<std::string> Valid;
    std::vector<std::string> Signals;
    std::string ProgramFolderForTest;
    std::function<void()> AfterStart;

    bool IsValidCondition(const std::string& Name) override { return Valid.count(Name) > 0; }
    void GenerateDocument(const std::string& Document) override {
        // The documents are determined first and the run follows in the same call, so the letter
        // exists when GenerateDocument returns.
        DetermineDocuments(Document);
        Run();
    }
    bool StartWordDocument() override {
        // The base result is passed on unchanged, and the hook runs whether or not the start
        // succeeded.
        const bool started = TPapaTekstProdLogic::StartWordDocument();
        if (AfterStart) AfterStart();
        return started;
    }

protected:
    // As the tag translation answers markup and tags it does not know.
    std::string TranslateTemplateTag(const std::string& Tag) override {
        // The markup prefixes are matched without regard to case, so "IF:terras" and "/Is:x" both
        // give an empty string. Values, by contrast, are looked up with the tag exactly as
        // written.
        for (const char* markup : {"if:", "/if:", "is:", "/is:"})
            if (LowerCase(Tag).rfind(markup, 0) == 0) return "";
        const auto it = Values.find(Tag);
        // A tag with no value answers the error text instead of throwing, so a test can find that
        // text in the letter.
        return it != Values.end() ? it->second : "onjuiste waarde gevonden in tag!";
    }
    std::vector<std::string> InternalSignals() override { return Signals; }
    std::string ProgramFolder() const override { return ProgramFolderForTest; }
};

// Records each run as "Bron -> Doel" and each status text, and counts the overall and per-tag
// progress steps. FillTagBar does nothing.
class TRecordingHost : public IPapaTekstProdHost {
public:
    void ShowRun(const std::string& Bron, const std::string& Doel) override { Runs.push_back(Bron + " -> " + Doel); }
    void SetStatus(const std::string& Text) override { Statuses.push_back(Text); }
    void StepOverall() override { ++Overall; }
    void StepTag() override { ++Tags; }
    void FillTagBar() override {}
    void ShowLetter(const std::string& FileName) override { Shown.push_back(FileName); }
    std::vector<std::string> Runs;
    std::vector<std::string> Statuses;
    std::vector<std::string> Shown;
    int Overall = 0;
    int Tags = 0;
};

class TRecordingNotifier : public IDataNotifier {
public:
    // Records the message and answers with the default result, so no dialog waits for a user.
    TModalResult Notify(TMsgDlgType, const std::string& Text, TMsgDlgButtons, TModalResult Default) override {
        Texts.push_back(Text);
        return Default;
    }
    std::vector<std::string> Texts;
};

// The letters' settings in the database: area 1, folders under a temp root.
class LetterFixture {
public:
    // Returns false when the backend cannot be opened, before any setting or folder is made. The
    // three settings get ids 1000, 1001 and 1002 in list order.
    bool Open(TestBackend Backend) {
        if (!FDb.Open(Backend, "letters")) return false;
        int id = 1000;
        for (const char* name : {"doelbestanden", "overschrijf_usedot", "gebruik_van_docx_extensie"}) {
            // A row the shared seed has for the setting makes way for the fixture's own.
            FDb.Exec(std::string("DELETE FROM GEBIEDINST WHERE INSTELLINGNR IN (SELECT INSTELLINGID FROM INSTELLING "
                                 "WHERE NAAM = '") + name + "')");
            FDb.Exec(std::string("DELETE FROM INSTELLING WHERE NAAM = '") + name + "'");
            FDb.Exec("INSERT INTO INSTELLING (INSTELLINGID, NAAM, PAPAID, TYPEWAARDE) VALUES (" + std::to_string(id) +
                     ", '" + name + "', 1, 'tekst')");
            FIds[name] = id++;
        }
        // Only the target folder gets a value here; the other two settings stay empty until a test
        // calls Setting.
        Setting("doelbestanden", Root());
        std::filesystem::create_directories(Templates());
        std::filesystem::create_directories(Root());
        Prod.SetHost(&Host);
        Prod.SetHuidigGebied(1);
        Prod.SetBronDirectory(Templates());
        Prod.SetDoelDirectory(Letters());
        Prod.ProgramFolderForTest = FDir.Str();
        return true;
    }
    void Setting(const std::string& Name, const std::string& Value) {
        // Each call inserts a new row, and FIds.at throws for a name outside the three settings
        // made in Open.
        FDb.Exec("INSERT INTO GEBIEDINST (GEBIEDNR, INSTELLINGNR, WAARDE) VALUES (1, " + std::to_string(FIds.at(Name)) +
                 ", '" + Value + "')");
    }
    std::string Root() const { return FDir.Folder() + "documenten"; }
    std::string Templates() const { return FDir.Folder() + "sjablonen/"; }
    // The folder that SetDoelDirectory receives, under the document root.
    std::string Letters() const { return Root() + "/pp1/p5/"; }
    std::string Dir() const { return FDir.Folder(); }
    void Template(const std::string& Name, const TPackage& Package) { WritePackage(Templates() + Name, Package); }
    // An executable shell script in the test folder.
    std::string Script(const std::string& Name, const std::string& Body) {
        const std::string path = FDir.Folder() + Name;
        testsupport::WriteFile(path, "#!/bin/sh\n" + Body);
        // Gives the owner read, write and execute and nobody else, so the script can be run as a
        // program.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    // Produces the letter of a template and checks it is a sound package.
    TShown Produce(const std::string& Name) {
        // The letter is checked and read from the production's own target path, so the test does
        // not rebuild the file name.
        Prod.GenerateDocument(Name);
        ExpectValidPackage(Prod.DoelDocument());
        return Show(Prod.DoelDocument());
    }

    SessionTestDb FDb;
    TTestProduction Prod;
    TRecordingHost Host;

private:
    testsupport::TempDir FDir;
    std::map<std::string, int> FIds;
};

}  // namespace lettertest
