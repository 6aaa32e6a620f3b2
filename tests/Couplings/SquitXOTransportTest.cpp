// The Squit XO transport against the fake CallSxo broker: the settings
// header, the broker's names, single documents and document fragments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SquitXOTest.h"
#include "uBase64.h"
#include "uLog.h"
#include "uXmlDom.h"

using testing::HasSubstr;

namespace {

// SQLite fixture with a temporary directory for the documents the transport must read.
class SquitXOTransportTest : public SquitXOTest {
protected:
    // Writes Content to Name inside the temporary directory and returns the full path that is
    // passed to the transport.
    std::string File(const std::string& Name, const std::string& Content) {
        const std::string Path = FDir.Str() + "/" + Name;
        testsupport::WriteFile(Path, Content);
        return Path;
    }
    testsupport::TempDir FDir;
};

// The text of an element of a received message.
std::string Element(const std::string& Message, const std::string& Path) {
    TXmlDocument Doc;
    Doc.LoadXmlChecked(Message);
    const TXmlNode Node = Doc.SelectSingleNode(Path);
    return Node ? Node.Text() : "<none>";
}

}  // namespace

TEST_F(SquitXOTransportTest, SettingsHeader) {
    FDb.SetInstelling("gemeentepostcode", "5211 AB");
    // 12 March 2026 09:05:07.123: day before month in the reference.
    Transport().Clock = [] { return EncodeDateTime(2026, 3, 12, 9, 5, 7, 123); };
    struct Case {
        bool Webserver;
        bool Debug;
        const char* Applicatie;
        const char* DoLog;
    } Cases[] = {{false, true, "KORM", "true"}, {true, false, "KormSxoServer", "false"}};
    int Volgnummer = -1;
    for (const auto& C : Cases) {
        // Web-server mode decides the sending application, and whether all log types are on
        // decides dolog.
        Transport().SetDraaitInWebserver(C.Webserver);
        GlobalLog->SetLogTypes(C.Debug ? TLogTypes::All() : TLogTypes{ltError, ltStandard});
        const std::string Settings = Transport().GetSettings(1, sxoBeoordelingen, "piet");
        const std::string Referentie = Element(Settings, "/settings/refnumber");
        EXPECT_EQ(Settings, "<settings><sendingapplication>" + std::string(C.Applicatie) +
                                "</sendingapplication><dolog>" + C.DoLog + "</dolog><refnumber>" + Referentie +
                                "</refnumber></settings>");
        // 6 + 16 + 10 characters: postcode, time, sequence value.
        ASSERT_EQ(Referentie.size(), 6u + 16u + 10u);
        // The first 22 characters trace as the postcode '5211AB' without its space, then year
        // 2026, day 12, month 03, 09, 05, 07, and '12', the first two digits of 123 milliseconds.
        EXPECT_EQ(Referentie.substr(0, 22), "5211AB2026120309050712");
        // Ten digits of the sequence, one further at every header.
        const int Nummer = StrToInt(Referentie.substr(22));
        if (Volgnummer != -1) {
            EXPECT_EQ(Nummer, Volgnummer + 1);
        }
        Volgnummer = Nummer;
    }
    // Restores all log types so that later tests are not affected.
    GlobalLog->SetLogTypes(TLogTypes::All());
}

TEST_F(SquitXOTransportTest, CallGoesThroughTheCallSxoBroker) {
    std::string Reply, Error;
    // The call goes to the fake broker, which the fixture set as area 1's address.
    ASSERT_TRUE(Transport().CallClient(1, "<settings/>", "<getReferentieTabellen/>", Reply, Error));
    EXPECT_EQ(Error, "");
    const auto Call = FSxo.Last("getReferentieTabellen");
    // The SOAPAction value is itself wrapped in double quotes.
    EXPECT_EQ(Call.SoapAction, "\"http://www.qvsoftware.nl/SOAP/CallSxo/Call\"");
    EXPECT_EQ(Call.BodyElement, "CallMessage");
    EXPECT_EQ(Call.BodyNamespace, "http://www.qvsoftware.nl/SOAP/CallSxo/CallSxo");
    EXPECT_EQ(Call.Settings, "<settings/>");
    // The area may name another host for the broker's names.
    FDb.SetInstelling("broker_namespace_host", "https://broker.example.nl/");
    // With broker_namespace_host set, both the SOAPAction and the body namespace use that host.
    ASSERT_TRUE(Transport().CallClient(1, "<settings/>", "<getReferentieTabellen/>", Reply, Error));
    EXPECT_EQ(FSxo.Last("getReferentieTabellen").SoapAction, "\"https://broker.example.nl/SOAP/CallSxo/Call\"");
    EXPECT_EQ(FSxo.Last("getReferentieTabellen").BodyNamespace, "https://broker.example.nl/SOAP/CallSxo/CallSxo");

    // A broker error raises through the coupling, shown nowhere.
    FSxo.SetError("getReferentieTabellen", "Squit XO is niet bereikbaar");
    std::string IO = "<getReferentieTabellen/>";
    try {
        // This overload raises the broker's error text as the exception message, and nothing
        // reaches the notifier.
        Transport().CallClient(1, IO, "<settings/>");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Squit XO is niet bereikbaar");
    }
    EXPECT_TRUE(Notifier().Texts.empty());
}

TEST_F(SquitXOTransportTest, PutDocumentSendsFileOrPath) {
    // The content is eleven bytes, including a NUL and 0xff, so its length is given explicitly.
    // The file name contains a space and an ampersand.
    const std::string Path = File("brief & bijlage.pdf", std::string("%PDF-1.4\n\0\xff", 11));
    for (const char* Gebruik : {"ja", "nee"}) {
        FDb.SetInstelling("squit_use_callsxoservice", Gebruik);
        ASSERT_TRUE(Transport().PutDocument(1, Path, "piet", "K-1", "Besluit <concept>", "SXO-2026-0001"));
        const std::string Message = FSxo.Last("putDocument").Message;
        const std::string Document = Element(Message, "/putDocument/document");
        // When the CallSxo service is used, the file content is sent base64-encoded; otherwise
        // only the path is sent.
        if (std::string(Gebruik) == "ja")
            EXPECT_EQ(DecodeBase64(Document), std::string("%PDF-1.4\n\0\xff", 11));
        else
            EXPECT_EQ(Document, Path);
        EXPECT_EQ(Element(Message, "/putDocument/bestandsnaam"), Path);
        // Angle brackets in the description come back unchanged after XML parsing.
        EXPECT_EQ(Element(Message, "/putDocument/omschrijving"), "Besluit <concept>");
        EXPECT_EQ(Element(Message, "/putDocument/gebruikerNaam"), "piet");
        EXPECT_EQ(Element(Message, "/putDocument/zaaknummer"), "SXO-2026-0001");
    }
    try {
        // A missing file raises EAssertionFailed that names the path, before any call is made.
        Transport().PutDocument(1, FDir.Str() + "/weg.pdf", "piet", "", "", "");
        FAIL() << "no exception";
    } catch (const EAssertionFailed& e) {
        EXPECT_THAT(e.Message(), HasSubstr("\"" + FDir.Str() + "/weg.pdf\", bestaat niet."));
        EXPECT_THAT(e.Message(), HasSubstr("(dmSquitXOCustomClientKoppeling, line 153)"));
    }
    // Only the two calls from the loop were made; the missing file sent none.
    EXPECT_EQ(FSxo.Count("putDocument"), 2);
}

TEST_F(SquitXOTransportTest, FragmentsAreSentInOrder) {
    std::vector<std::unique_ptr<TSxoDocument>> Fragmenten;
    Fragmenten.push_back(std::make_unique<TSxoDocument>(File("een.rtf", "{\\rtf1 Bakker & Zn\r\n<b>}\n"), "piet",
                                                        "K-1", "", "SXO-1", "aanhef", 1));
    Fragmenten.push_back(
        std::make_unique<TSxoDocument>(File("twee.rtf", "{\\rtf1 slot}"), "piet", "K-1", "", "SXO-1", "slot", 2));
    // Only the first fragment gets a user code.
    Fragmenten[0]->SetSxoGebruikercode("PB01");
    // Each fragment is sent as its own call, in vector order.
    EXPECT_TRUE(Koppeling().PutFragmenten(Fragmenten));
    const auto Calls = FSxo.Calls();
    ASSERT_EQ(Calls.size(), 2u);
    EXPECT_EQ(Element(Calls[0].Message, "//fragmentnaam"), "aanhef");
    EXPECT_EQ(Element(Calls[1].Message, "//fragmentnaam"), "slot");
    // Lines joined with CR LF after each one, escaped once.
    EXPECT_EQ(Element(Calls[0].Message, "//data"), "{\\rtf1 Bakker & Zn\n<b>}\n");
    // The raw message escapes each special character once, as '&amp;', '&lt;' and '&gt;', and each
    // line break appears as '&#xa;'. The first line's CR is not in the data.
    EXPECT_THAT(Calls[0].Message, HasSubstr("<data>{\\rtf1 Bakker &amp; Zn&#xa;&lt;b&gt;}&#xa;</data>"));
    EXPECT_EQ(Element(Calls[0].Message, "//volgnummer"), "1");
    EXPECT_EQ(Element(Calls[0].Message, "//bronsysteem"), "Orlenvale Quillmark");
    EXPECT_EQ(Element(Calls[0].Message, "//gebruikercode"), "PB01");
    EXPECT_EQ(Element(Calls[0].Message, "//zaaknummer"), "SXO-1");

    // The first fragment that raises ends the run.
    FSxo.SetError("putFragment", "fout");
    EXPECT_THROW(Koppeling().PutFragmenten(Fragmenten), Exception);
    // Three calls in all: two from the first run and the one that fails, so the second fragment is
    // not sent again.
    EXPECT_EQ(FSxo.Count("putFragment"), 3);
}

TEST_F(SquitXOTransportTest, FragmentFilesAreChecked) {
    const std::string Hoofdletters = File("brief.RTF", "{\\rtf1}");
    try {
        // The extension check is case-sensitive, so '.RTF' counts as unknown.
        Koppeling().PutFragment(TSxoDocument(Hoofdletters, "", "", "", "", "f", 1));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Document heeft een onbekende extensie: .RTF.");
    }
    // A missing fragment file raises EAssertionFailed.
    EXPECT_THROW(Koppeling().PutFragment(TSxoDocument(FDir.Str() + "/weg.rtf", "", "", "", "", "f", 1)),
                 EAssertionFailed);
    try {
        // LoadRtfFragment reports a missing file with its own message, which names the path.
        TmodSquitXOClientKoppeling::LoadRtfFragment(FDir.Str() + "/weg.rtf");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Kan document '" + FDir.Str() + "/weg.rtf' niet vinden");
    }
    // None of these checks reached the broker.
    EXPECT_TRUE(FSxo.Calls().empty());
}
