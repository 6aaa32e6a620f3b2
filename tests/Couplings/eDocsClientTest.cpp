// The eDocs client against a fake eDocs service: the registration as an MTOM
// message, its content check and retries, versions inline and as XOP
// attachments, the type check of a saved file, cases, a case's documents,
// new versions, and what may and may not reach the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "CouplingsTest.h"
#include "FakeEDocs.h"
#include "dmDataParent.h"
#include "qvlibFiles.h"
#include "ueDocsClient.h"
#include "ueDocsNoContentException.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The password holds both '&' and '<', so the registration test can check that it is XML-escaped
// exactly once and that it never reaches the log in any form.
constexpr const char* cWachtwoord = "ge&heim<1";

// The messages of an exception and of every inner one, outer first.
std::vector<std::string> Meldingen(std::exception_ptr E) {
    // Collects one message per link of the chain: an Exception gives its Message and hands on its
    // InnerException, while a plain std::exception ends the chain. For example, an Exception
    // wrapping a std::runtime_error yields two entries, outer first.
    std::vector<std::string> r;
    // The loop stops once E is null, so an exception without an inner one contributes exactly one
    // message.
    while (E) {
        try {
            std::rethrow_exception(E);
        } catch (const Exception& e) {
            r.push_back(e.Message());
            E = e.InnerException();
        } catch (const std::exception& e) {
            r.push_back(e.what());
            E = nullptr;
        }
    }
    return r;
}

// Runs the callable and returns the message chain of whatever it throws. An empty vector means it
// returned normally, which lets the case tables compare expected failures with a plain ==.
template <typename F>
std::vector<std::string> Fouten(F&& Doe) {
    try {
        Doe();
    } catch (...) {
        return Meldingen(std::current_exception());
    }
    return {};
}

// Each test gets the coupling database with the eDocs address, user and password pointing at a
// fake eDocs service, user 3 as the current user, and XDG_DATA_HOME redirected into the test's
// temporary folder, where the client's local copies then appear.
class EDocsTest : public CouplingDbTest {
protected:
    void SetUp() override {
        // The base SetUp runs first because the settings below are written into FDb, which it
        // prepares.
        CouplingDbTest::SetUp();
        FDb.SetInstelling("edocs_server_adres", FEDocs.Url());
        FDb.SetInstelling("edocs_gebruiker", "korm");
        FDb.SetInstelling("edocs_wachtwoord", cWachtwoord);
        modDataParent->SetGebruikernummer(3);  // "Piet Behandelaar"
        // The previous value is kept for TearDown. An unset variable and an empty one are both
        // restored as unset.
        const char* oud = std::getenv("XDG_DATA_HOME");
        if (oud) FOudeDataHome = oud;
        // The last argument 1 overwrites any existing value, so the client sees only the temporary
        // data folder.
        setenv("XDG_DATA_HOME", (FDir.Str() + "/data").c_str(), 1);
        // The data folder is created up front so it exists before the client writes into it.
        fs::create_directories(FDir.Path() / "data");
    }
    void TearDown() override {
        // The environment is restored before the base TearDown so that later tests in the process
        // see the original data folder.
        if (FOudeDataHome.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", FOudeDataHome.c_str(), 1);
        CouplingDbTest::TearDown();
    }

    // RetryWait is zero so the retry cases run without waiting between attempts. The string passed
    // here returns as the registration's Subject.
    TeDocsClient Client() {
        TeDocsClient c(1, "KORM");
        c.RetryWait = std::chrono::milliseconds(0);
        return c;
    }
    // Writes the content into the temporary folder, overwriting any earlier file of that name, and
    // returns the full path for the client to read.
    std::string Bestand(const std::string& Naam, const std::string& Inhoud) {
        const std::string pad = FDir.Str() + "/" + Naam;
        WriteFile(pad, Inhoud);
        return pad;
    }
    // Only builds a path under the "uit" subfolder and creates nothing, so a failed save can be
    // detected by the file's absence.
    std::string Pad(const std::string& Naam) const { return FDir.Str() + "/uit/" + Naam; }
    // Seeds the fake with a document that has one version. The file name is "brief" plus the
    // content type, so ".pdf" gives "brief.pdf". The returned copy lets a test change fields and
    // add the document again.
    TFakeEDocs::TDocument Opgeslagen(const std::string& Id, const std::string& ContentType, const std::string& Inhoud) {
        TFakeEDocs::TDocument d;
        d.Id = Id;
        d.ContentType = ContentType;
        d.Bestandsnaam = "brief" + ContentType;
        d.Versies = {Inhoud};
        FEDocs.AddDocument(d);
        return d;
    }
    bool LogHeeft(const std::string& Tekst) const { return FLog.Has(Tekst); }

    testsupport::TempDir FDir;
    TFakeHttpPeer FPeer;
    // FEDocs takes FPeer by reference; FPeer is declared first and is therefore constructed before
    // FEDocs.
    TFakeEDocs FEDocs{FPeer};
    std::string FOudeDataHome;
};

// Bytes that look like the message around them: line breaks, a boundary-like
// line, NUL and bytes above 0x7F.
const std::string cPdf = std::string("%PDF-1.4\r\n--MIME_b:nep\r\n\0\xff\xfe end", 30);

TEST_F(EDocsTest, RegistersTheFileAsAnMtomMessageWithEveryValueEscapedOnce) {
    // The name holds a space and '&', and cPdf holds a boundary-like line, NUL and high bytes, so
    // the attachment has to travel as raw bytes.
    const std::string pad = Bestand("a & b.pdf", cPdf);
    std::string id;
    TeDocsClient client = Client();
    // The case id holds '<' and '>' and the description holds quotes and '&', so every element of
    // the envelope is exercised for escaping.
    ASSERT_TRUE(client.AddDocument(id, "DHO.2024.1<2>", pad, dtBwAgendapost, "Plan \"x\" & y", rvVertrouwelijk));
    EXPECT_EQ(id, "DOC-1");

    const auto regs = FEDocs.Registraties();
    ASSERT_EQ(regs.size(), 1u);
    const auto& r = regs[0];
    // The boundary carries 32 hexadecimal digits after a fixed prefix, so it differs from message
    // to message.
    EXPECT_TRUE(std::regex_match(r.Boundary, std::regex("MIME_b:[0-9a-f]{32}"))) << r.Boundary;
    EXPECT_TRUE(r.Gesloten);
    EXPECT_EQ(r.RootContentID, "<rootpart@qvsoftware.nl>");
    EXPECT_EQ(r.RootContentType, "application/xop+xml; charset=UTF-8; type=\"text/xml\"");
    EXPECT_EQ(r.AttachmentContentType, "application/octetstream");
    EXPECT_EQ(r.Attachment, cPdf) << "the file's bytes, unchanged";
    EXPECT_TRUE(std::regex_match(r.AttachmentContentID, std::regex("<http://tempuri\\.org/1/[0-9a-f]{32}>")))
        << r.AttachmentContentID;
    // Href is "cid:" followed by the Content-ID without its angle brackets. An Href of "cid:X"
    // must match a Content-ID of "<X>".
    EXPECT_EQ("<" + r.Href.substr(4) + ">", r.AttachmentContentID);
    EXPECT_EQ(r.Href.substr(0, 4), "cid:");
    EXPECT_EQ(r.Bestandnaam, "a & b.pdf");
    EXPECT_EQ(r.ContentType, ".pdf");
    EXPECT_EQ(r.Gebruiker, "korm");
    EXPECT_EQ(r.Wachtwoord, cWachtwoord);
    EXPECT_EQ(r.Subject, "KORM");
    EXPECT_EQ(r.Type, "b&w agendapost");
    EXPECT_EQ(r.Omschrijving, "Plan \"x\" & y");
    EXPECT_EQ(r.Auteur, "Piet Behandelaar");
    EXPECT_EQ(r.Vertrouwelijkheid, "VERTROUWELIJK");
    EXPECT_EQ(r.Zaak, "DHO.2024.1<2>");
    // Escaped once: the entity of "&", never "&amp;amp;".
    EXPECT_NE(r.Envelope.find("<wachtwoord>ge&amp;heim&lt;1</wachtwoord>"), std::string::npos) << r.Envelope;
    // Finding no "&amp;amp;" anywhere proves that no value was escaped a second time.
    EXPECT_EQ(r.Envelope.find("&amp;amp;"), std::string::npos);
    // The SOAPAction header carries the operation URI inside double quotes.
    EXPECT_EQ(FPeer.Requests("/edocs").at(0).Header("SOAPAction"),
              "\"http://www.gemeente.nl/schemas/document-wsdl/1.0/documentRegistreren\"");
    // The content came back: one look at the document and its version.
    EXPECT_EQ(FEDocs.Aantal("documentOpvragen"), 1);
    // One lookup of the document and one of its version confirm that the content came back after a
    // single registration.
    EXPECT_EQ(FEDocs.Aantal("documentVersieOpvragen"), 1);
    // The password reaches no log line, in no form.
    EXPECT_FALSE(LogHeeft("heim")) << "password in the log";
    // The masked element shows that the envelope is still logged, only with the password replaced.
    EXPECT_TRUE(LogHeeft("<wachtwoord>********</wachtwoord>"));
}

TEST_F(EDocsTest, RegistrationOutcomes) {
    // GeenInhoud is the number of registrations the fake answers without content. With 2, the
    // third try returns content; with 3, all three tries are used up.
    struct Geval {
        const char* Naam;
        int GeenInhoud;
        bool ZonderId;
        size_t Registraties;
        std::vector<std::string> Fout;  // messages outer first; empty: success
    };
    const Geval gevallen[] = {
        {"content the third time", 2, false, 3, {}},
        {"never content", 3, false, 3,
         {"Uploaden document {pad} naar eDocs mislukt: 3 maal geprobeerd zonder inhoud terug te ontvangen.",
          "eDocs geef geen documentinhoud terug. Er is dus geen document."}},
        {"no id in the answer", 0, true, 1,
         {"Onverwachte fout in TeDocsClient.SendEDocsRequest.", "Cannot parse response: <s:Envelope"}},
    };
    // Each case gets its own peer and fake, so the registration counts start at zero, and the
    // address setting is pointed at the new fake.
    for (const Geval& g : gevallen) {
        SCOPED_TRACE(g.Naam);
        TFakeHttpPeer peer;
        TFakeEDocs edocs(peer);
        FDb.SetInstelling("edocs_server_adres", edocs.Url());
        edocs.SetGeenInhoud(g.GeenInhoud);
        if (g.ZonderId)
            edocs.SetRegistratieAntwoord(
                TFakeAnswer::Xml(testsupport::Fixture("edocs/documentRegistrerenResponseZonderId.xml")));
        const std::string pad = Bestand("x.pdf", "pdf");
        std::string id;
        bool ok = false;
        TeDocsClient client = Client();
        const auto fout = Fouten([&] { ok = client.AddDocument(id, "DHO.1", pad, dtBijlage, "x", rvIntern); });
        EXPECT_EQ(edocs.Registraties().size(), g.Registraties);
        if (g.Fout.empty()) {
            EXPECT_TRUE(fout.empty()) << fout.at(0);
            EXPECT_TRUE(ok);
            // The fake hands out ids in order, so the third registration, the first whose content
            // came back, is DOC-3.
            EXPECT_EQ(id, "DOC-3") << "the id of the registration whose content came back";
            // Two logged no-content exceptions match the two empty tries before the success.
            EXPECT_EQ(FLog.Count("TeDocsNoContentException raised on attempt"), 2);
        } else {
            ASSERT_EQ(fout.size(), g.Fout.size());
            // "{pad}" in the expected text is replaced by the real path, because the outer message
            // names the uploaded file.
            EXPECT_EQ(fout[0], StrReplaceAll(g.Fout[0], "{pad}", pad));
            // rfind(x, 0) == 0 is a prefix check. The inner message continues with the response
            // text, so only its start is compared.
            EXPECT_EQ(fout[1].rfind(g.Fout[1], 0), 0u) << fout[1];
        }
        // The log is cleared so the counts of the next case start from zero.
        FLog.Clear();
    }
}

TEST_F(EDocsTest, RegisteringACase) {
    TeDocsClient client = Client();
    client.RegistreerZaak("DHO.2024.7");
    // The case type sent along is the part of the number before its first dot: "DHO" for
    // "DHO.2024.7".
    EXPECT_EQ(FEDocs.Zaken(), (std::vector<std::pair<std::string, std::string>>{{"DHO.2024.7", "DHO"}}));
    // eDocs has it already: its fault says so and the call ends normally,
    // after one request and without an error line (the health page stays OK).
    FLog.Clear();
    EXPECT_NO_THROW(client.RegistreerZaak("DHO.2024.7"));
    // The count rises from 1 to 2, so the repeated registration sent exactly one request and was
    // not retried.
    EXPECT_EQ(FEDocs.Aantal("zaakRegistreren"), 2);
    EXPECT_TRUE(LogHeeft("Debug     | eDocs: zaak DHO.2024.7 bestaat al."));
    EXPECT_FALSE(LogHeeft("Error     |"));
    // Any other fault is raised.
    FEDocs.SetZaakFout("ONBEKEND ZAAKTYPE");
    // The fake now answers every case registration with a fault that carries this code.
    const auto fout = Fouten([&] { client.RegistreerZaak("XYZ.2024.8"); });
    ASSERT_FALSE(fout.empty());
    // The fault code from the answer appears in the outermost message.
    EXPECT_NE(fout[0].find("<foutCode>ONBEKEND ZAAKTYPE</foutCode>"), std::string::npos) << fout[0];
    EXPECT_EQ(FEDocs.Aantal("zaakRegistreren"), 3);
    EXPECT_TRUE(LogHeeft("Error     | HTTP error 500"));
    // A number without its code sends nothing.
    const int voor = FPeer.Count("/edocs");
    // A number without a dot-separated code is rejected by the client with no inner exception.
    EXPECT_EQ(Fouten([&] { client.RegistreerZaak("DH-2024"); }),
              std::vector<std::string>{"Zaakidentificatie (DH-2024) heeft onverwacht formaat."});
    // The request count is unchanged, so the format check happens before anything is sent.
    EXPECT_EQ(FPeer.Count("/edocs"), voor);

    // The closing date goes out as year-month-day with zero-padded month and day.
    client.SluitZaak("DHO.2024.7", EncodeDate(2024, 3, 5));
    EXPECT_EQ(FEDocs.GeslotenZaken(), (std::vector<std::pair<std::string, std::string>>{{"DHO.2024.7", "2024-03-05"}}));

    // The area names the service's own schema host.
    FDb.SetInstelling("edocs_schema_host", "https://schemas.gemeente.test");
    // Once the schema host setting is changed, both the SOAPAction and the request namespace are
    // built from it.
    Client().SluitZaak("DHO.2024.7", EncodeDate(2024, 3, 6));
    const TFakeRequest laatste = FPeer.LastRequest("/edocs");
    EXPECT_EQ(laatste.Header("SOAPAction"), "\"https://schemas.gemeente.test/schemas/document-wsdl/1.0/zaakSluiten\"");
    EXPECT_NE(laatste.Body.find("<zaakSluitenRequest xmlns=\"https://schemas.gemeente.test/schemas/documents/1.0/\">"),
              std::string::npos);
}

TEST_F(EDocsTest, SavingTheLatestVersion) {
    // Vorm selects whether the fake sends the content inline or as an XOP attachment. A null
    // Opgeslagen marks a case where the save must fail.
    struct Geval {
        const char* Naam;
        TFakeEDocs::TVorm Vorm;
        const char* ContentType;  // as eDocs holds it
        const char* Pad;          // asked for
        const char* Opgeslagen;   // saved as; nullptr: the assertion fails
    };
    // "application/pdf" and ".pdf" are both accepted for a .pdf path. A ".qvmail" document
    // replaces the requested extension, whatever its case ("d.TXT" gives "d.qvmail"). ".docx"
    // requested as .pdf is a mismatch.
    const Geval gevallen[] = {
        {"inline pdf", TFakeEDocs::vmInline, "application/pdf", "a.pdf", "a.pdf"},
        {"XOP pdf", TFakeEDocs::vmMtom, ".pdf", "b.pdf", "b.pdf"},
        {"mail asked as text", TFakeEDocs::vmInline, ".qvmail", "c.txt", "c.qvmail"},
        {"XOP mail asked as text", TFakeEDocs::vmMtom, ".qvmail", "d.TXT", "d.qvmail"},
        {"word asked as pdf", TFakeEDocs::vmInline, ".docx", "e.pdf", nullptr},
    };
    // Each case gets a fresh id, ED-1 to ED-5, so the documents do not collide in the shared fake.
    int n = 0;
    for (const Geval& g : gevallen) {
        SCOPED_TRACE(g.Naam);
        FEDocs.SetVorm(g.Vorm);
        const std::string id = "ED-" + std::to_string(++n);
        // The id is appended to the content, so reading the file back proves that the right
        // document was saved.
        const std::string inhoud = cPdf + id;
        Opgeslagen(id, g.ContentType, inhoud);
        TeDocsClient client = Client();
        bool ok = false;
        const auto fout = Fouten([&] { ok = client.GetDocument(-1, id, Pad(g.Pad), false, false); });
        if (!g.Opgeslagen) {
            EXPECT_EQ(fout, std::vector<std::string>{
                                "Content type mismatch. Expected: .pdf, received: .docx. (ueDocsClient, line 624)"});
            // A type mismatch leaves no file at the requested path.
            EXPECT_FALSE(fs::exists(Pad(g.Pad)));
            continue;
        }
        EXPECT_TRUE(fout.empty()) << fout.at(0);
        EXPECT_TRUE(ok);
        // The file is read under the name it was expected to be saved as, which may differ from
        // the requested one.
        EXPECT_EQ(ReadFile(Pad(g.Opgeslagen)), inhoud);
    }
}

TEST_F(EDocsTest, TheChecksumOfASavedFileGoesOnItsRow) {
    FDb.Exec("INSERT INTO DOCUMENT (DOCUMENTID, SUBJECTNR, NAAM) VALUES (1000, 10, 'brief.pdf')");
    // The commit makes the new row visible outside the test's transaction; CommitRetaining keeps
    // the transaction open for the later SELECT.
    FDb.Db().CommitRetaining();
    Opgeslagen("ED-1", ".pdf", "inhoud");
    TeDocsClient client = Client();
    // With the last flag set, the MD5 of the saved file is written to row 1000.
    ASSERT_TRUE(client.GetDocument(1000, "ED-1", Pad("brief.pdf"), false, true));
    EXPECT_EQ(FDb.Db().GetText("SELECT MD5CHECKSUM FROM DOCUMENT WHERE DOCUMENTID = 1000"),
              TmodDataParent::GetMD5(Pad("brief.pdf")));
    // This guards against the comparison passing only because both sides are empty.
    EXPECT_FALSE(TmodDataParent::GetMD5(Pad("brief.pdf")).empty());
}

TEST_F(EDocsTest, DocumentInfoFromTheAnswer) {
    TFakeEDocs::TDocument d = Opgeslagen("ED-7", "application/pdf", "x");
    // A path-like name from the answer has to come back as a bare base name.
    d.Bestandsnaam = "../../x";
    d.Type = "b&w agendapost";
    d.Omschrijving = "Plan";
    d.Auteur = "Piet";
    d.Vertrouwelijkheid = "GEHEIM";
    d.Zaak = "DHO.1";
    d.RegistratieDatum = "2024-03-05";
    FEDocs.AddDocument(d);
    TeDocsClient client = Client();
    int versie = 0;
    const auto info = client.GetDocumentInfo("ED-7", versie, true);
    // The version out parameter is set to 1 because the document has one version.
    EXPECT_EQ(versie, 1);
    EXPECT_EQ(info->Identificatie(), "ED-7");
    EXPECT_EQ(info->TypeIdentificatie(), dtBwAgendapost);
    EXPECT_EQ(info->RegistratieDatum(), EncodeDate(2024, 3, 5));
    EXPECT_EQ(info->Omschrijving(), "Plan");
    EXPECT_EQ(info->Auteur(), "Piet");
    EXPECT_EQ(info->Vertrouwelijkheid(), "GEHEIM");
    EXPECT_EQ(info->ZaakIdentificatie(), "DHO.1");
    // The content type "application/pdf" from eDocs is reported as "pdf".
    EXPECT_EQ(info->ContentType(), "pdf");
    // A name from the answer stays a base name.
    EXPECT_EQ(info->Bestandsnaam().find('/'), std::string::npos) << info->Bestandsnaam();
    EXPECT_EQ(fs::path(info->Bestandsnaam()).filename().string(), info->Bestandsnaam());

    TExternDocument bij;
    bij.SetIdentificatie("ED-7");
    // UpdateDocumentInfo looks the document up by the Identificatie already set on bij and fills
    // in the rest.
    client.UpdateDocumentInfo(bij);
    EXPECT_EQ(bij.Bestandsnaam(), info->Bestandsnaam());
    EXPECT_EQ(bij.Omschrijving(), "Plan");

    // An unknown type is a bijlage; an unreadable date 0.
    d.Id = "ED-8";
    // The type lookup is exact, so "Brief" matches no type.
    d.Type = "Brief";
    // A day-first date is not read.
    d.RegistratieDatum = "05-03-2024";
    FEDocs.AddDocument(d);
    const auto onbekend = client.GetDocumentInfo("ED-8", versie, false);
    EXPECT_EQ(onbekend->TypeIdentificatie(), dtBijlage);
    EXPECT_EQ(onbekend->RegistratieDatum(), 0);
    EXPECT_EQ(Fouten([&] { client.GetDocumentInfo("", versie, false); }),
              std::vector<std::string>{
                  "GetDocumentInfo: geen eDocsID om een document mee op te halen (ueDocsClient, line 212)"});
}

TEST_F(EDocsTest, TheDocumentsOfACase) {
    TeDocsClient client = Client();
    // Case 40's key "ZK-2024-0040" has no case type code: no call.
    EXPECT_TRUE(client.GetAllDocuments(40).empty());
    // No request reached the fake.
    EXPECT_EQ(FPeer.Count("/edocs"), 0);

    // Case 41 is given a key with a type code, and the commit makes it visible to the client.
    FDb.Exec("UPDATE ZAAK SET EXTERNEZAAKSLEUTEL = 'DHO.2024.41' WHERE ZAAKID = 41");
    FDb.Db().CommitRetaining();
    // ED-2 belongs to another case, so the result shows both the case filter and the order of the
    // remaining documents.
    for (const char* id : {"ED-1", "ED-2", "ED-3"}) {
        TFakeEDocs::TDocument d;
        d.Id = id;
        d.Zaak = std::string(id) == "ED-2" ? "ANDERE.1" : "DHO.2024.41";
        d.Versies = {"x"};
        FEDocs.AddDocument(d);
    }
    const auto documenten = client.GetAllDocuments(41);
    ASSERT_EQ(documenten.size(), 2u);
    EXPECT_EQ(documenten[0]->Identificatie(), "ED-1");
    EXPECT_EQ(documenten[1]->Identificatie(), "ED-3");
    // The search request asks for at most 10 documents.
    EXPECT_NE(FPeer.LastRequest("/edocs").Body.find("<maximumAantal>10</maximumAantal>"), std::string::npos);
}

TEST_F(EDocsTest, AChangedFileBecomesANewVersion) {
    // The id holds "/../" and the content ends in CRLF, which tests both the cleaning of the id
    // into a file name and a byte-exact comparison.
    Opgeslagen("ED/../1", ".txt", "zelfde\r\n");
    const std::string bestand = Bestand("notitie.txt", "zelfde\r\n");
    TeDocsClient client = Client();
    // The file is byte-equal to the stored version, so no new version is sent.
    client.UpdateDocument(bestand, "ED/../1");
    EXPECT_TRUE(FEDocs.NieuweVersies().empty()) << "unchanged: no version";
    // The copy is named from the cleaned id, inside the application's folder.
    const std::string map = FDir.Str() + "/data/kormedocs/";
    ASSERT_TRUE(fs::is_directory(map));
    // Every entry's parent is the application folder itself, so the "/.." in the id did not lead
    // the copy outside it.
    for (const auto& e : fs::directory_iterator(map)) EXPECT_EQ(e.path().parent_path().string() + "/", map);

    // A changed file, including an '&', has to arrive unescaped as the new version's bytes.
    WriteFile(bestand, "anders & nieuw");
    client.UpdateDocument(bestand, "ED/../1");
    const auto versies = FEDocs.NieuweVersies();
    ASSERT_EQ(versies.size(), 1u);
    // The id goes to eDocs as given; only the local copy's name is cleaned.
    EXPECT_EQ(versies[0].Id, "ED/../1");
    EXPECT_EQ(versies[0].Inhoud, "anders & nieuw");
    EXPECT_EQ(versies[0].Bestandnaam, "notitie.txt");
    EXPECT_EQ(versies[0].ContentType, ".txt");
    // The fake now holds the original version and the new one.
    EXPECT_EQ(FEDocs.Document("ED/../1").Versies.size(), 2u);
    EXPECT_EQ(Fouten([&] { client.UpdateDocument(bestand, ""); }),
              std::vector<std::string>{
                  "UpdateDocument: geen eDocsID om een document mee te updaten (ueDocsClient, line 950)"});
}

// Only the transport tries again, and only what cannot have reached eDocs:
// a registration that went out whole is never made a second time.
TEST_F(EDocsTest, OnlyTheTransportTriesAgain) {
    // Pogingen counts the transport's tries. An empty Fout accepts any innermost message, since
    // every string has "" as a prefix.
    struct Geval {
        const char* Naam;
        TFakeAnswer Antwoord;  // of every request; Hang: never answered
        bool Dicht;            // nothing listens
        int Pogingen;          // tries of the transport
        std::string Fout;      // the innermost message begins so
    };
    // An answered fault and a request that was read whole but never answered each get one try. A
    // refused connection, where nothing reached eDocs, gets three.
    const Geval gevallen[] = {
        {"a fault", {500, {}, "bezet", false}, false, 1, "Error 500: bezet"},
        {"read whole, never answered", TFakeAnswer::Hanging(), false, 1, "Read timed out: no data for 1 seconds."},
        {"refused", {}, true, 3, ""},
    };
    // A read timeout of 1 second keeps the hanging case short.
    SetIni("soap_read_timeout", "1");
    for (const Geval& g : gevallen) {
        SCOPED_TRACE(g.Naam);
        FLog.Clear();
        TFakeHttpPeer peer;
        // TClosedPort gives an address where nothing listens.
        TClosedPort dicht;
        peer.AddAnswer("/weg", g.Antwoord);
        FDb.SetInstelling("edocs_server_adres", g.Dicht ? dicht.Url("/weg") : peer.Url("/weg"));
        std::string id;
        TeDocsClient client = Client();
        const auto fout =
            Fouten([&] { client.AddDocument(id, "DHO.1", Bestand("x.pdf", "pdf"), dtBijlage, "x", rvIntern); });
        ASSERT_EQ(fout.size(), 2u);
        EXPECT_EQ(fout[0], "Onverwachte fout in TeDocsClient.SendEDocsRequest.");
        EXPECT_EQ(fout[1].rfind(g.Fout, 0), 0u) << fout[1];
        // A refused connection never reaches the peer, so its count stays at 0.
        EXPECT_EQ(peer.Count("/weg"), g.Dicht ? 0 : 1);
        // Each try of the transport logs one "Sending request (" line.
        EXPECT_EQ(FLog.Count("Sending request ("), g.Pogingen);
        EXPECT_EQ(FLog.Count("Exception in TeDocsClient.SendEDocsRequest"), 0);
    }
    // A plain send likewise.
    FLog.Clear();
    TFakeHttpPeer peer;
    peer.AddAnswer("/weg", {500, {}, "bezet", false});
    FDb.SetInstelling("edocs_server_adres", peer.Url("/weg"));
    int versie = 0;
    TeDocsClient client = Client();
    // A plain send raises the answer's body bare, with no outer wrapper, after one request and one
    // error line.
    EXPECT_EQ(Fouten([&] { client.GetDocumentInfo("ED-1", versie, false); }), std::vector<std::string>{"bezet"});
    EXPECT_EQ(peer.Count("/weg"), 1);
    EXPECT_EQ(FLog.Count("Error     |"), 1);
}

TEST_F(EDocsTest, UnreadableDocumentAnswersRaise) {
    // Loads a fixture from the edocs folder and replaces its {{Naam}} placeholder with the given
    // value.
    const auto vul = [](const std::string& Fixture, const std::string& Naam, const std::string& Waarde) {
        return StrReplaceAll(testsupport::Fixture("edocs/" + Fixture), "{{" + Naam + "}}", Waarde);
    };
    const std::string document = StrReplaceAll(testsupport::Fixture("edocs/document.xml"), "{{id}}", "ED-1");
    const std::string versie1 = "<documentVersieIdentificatie>1</documentVersieIdentificatie>";
    // Builds a documentOpvragen answer from the given versions block and document block.
    const auto opgevraagd = [&](const std::string& Versies, const std::string& Document) {
        return StrReplaceAll(vul("documentOpvragenResponse.xml", "versies", Versies), "{{document}}", Document);
    };
    struct Geval {
        const char* Naam;
        std::string Opvragen, Versie;  // the two answers
        std::string Fout;              // the message begins so
        // Versievragen is the number of version requests expected, on top of the one lookup.
        int Versievragen;
    };
    const Geval gevallen[] = {
        {"no versions", opgevraagd("", document), "", "Cannot parse response: <s:Envelope", 0},
        {"no document", opgevraagd(versie1, ""), "", "No document details found in: <s:Envelope", 0},
        {"version without documentInhoud", opgevraagd(versie1, document),
         vul("documentVersieOpvragenResponse.xml", "inhoud", ""), "Cannot parse response: <s:Envelope", 1},
    };
    for (const Geval& g : gevallen) {
        SCOPED_TRACE(g.Naam);
        TFakeHttpPeer peer;
        // The answer is chosen by SOAPAction: version requests get Versie and every other request
        // gets Opvragen.
        peer.SetHandler("/edocs", [&](const TFakeRequest& r) {
            const bool versie = r.Header("SOAPAction").find("documentVersieOpvragen") != std::string::npos;
            return TFakeAnswer::Xml(versie ? g.Versie : g.Opvragen);
        });
        FDb.SetInstelling("edocs_server_adres", peer.Url("/edocs"));
        TeDocsClient client = Client();
        const auto fout = Fouten([&] { client.GetDocument(-1, "ED-1", Pad("a.pdf"), false, false); });
        ASSERT_EQ(fout.size(), 1u);
        EXPECT_EQ(fout[0].rfind(g.Fout, 0), 0u) << fout[0];
        // A failed parse leaves no file at the requested path.
        EXPECT_FALSE(fs::exists(Pad("a.pdf")));
        // The version is only requested when the lookup answer could be read, so the count is 1 or
        // 2.
        EXPECT_EQ(peer.Count("/edocs"), 1 + g.Versievragen);
    }
}

TEST(EDocsTexts, LookupsAreExact) {
    TDocumentType type = dtAanbieding;
    EXPECT_TRUE(TeDocsClient::GetDocumenttypeByString("b&w agendapost", type));
    EXPECT_EQ(type, dtBwAgendapost);
    // The lookup is case-sensitive, so different capitals find nothing.
    EXPECT_FALSE(TeDocsClient::GetDocumenttypeByString("B&W agendapost", type));
    TVoskingseVertrouwelijkheid v = rvGeheim;
    EXPECT_TRUE(TeDocsClient::GetVertrouwelijkheidByString("OPENBAAR", v));
    EXPECT_EQ(v, rvOpenbaar);
    EXPECT_FALSE(TeDocsClient::GetVertrouwelijkheidByString("openbaar", v));
    // The result is cut from "<s:Envelope" through "</s:Envelope>" inclusive, and the bytes around
    // it are dropped.
    EXPECT_EQ(TeDocsClient::GetSoapMessageFromMultipart("x<s:Envelope a>b</s:Envelope>y"), "<s:Envelope a>b</s:Envelope>");
    // Without a closing tag, the result is empty.
    EXPECT_EQ(TeDocsClient::GetSoapMessageFromMultipart("<s:Envelope>"), "");
}

}  // namespace
