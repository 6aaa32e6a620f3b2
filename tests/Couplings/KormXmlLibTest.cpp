// Reading by local name and the StUF date helpers.
#include <gtest/gtest.h>

#include <filesystem>

#include "SysUtils.h"
#include "TestSupport.h"
#include "uKormXmlLib.h"
#include "uStUFbgLib.h"

using testsupport::Fixture;

namespace {

// Namespace passed to GetNodeAttribute for StUF attributes such as entiteittype.
constexpr const char* kStUF = "http://www.egem.nl/StUF/StUF0301";

// Loads both fixture documents once per test and restores the saved format settings afterwards.
class KormXmlLib : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied before any test can call GetNodeDate, so TearDown can restore the value.
        FSaved = *FormatSettings();
        FZak.LoadXmlChecked(Fixture("soap_zaklk01.xml"));
        FTwo.LoadXmlChecked(Fixture("soap_two_prefixes.xml"));
    }
    // GetNodeDate switches the process-wide date format; keep it from
    // leaking into other tests.
    void TearDown() override { SetFormatSettings(FSaved); }

    TFormatSettings FSaved;
    TXmlDocument FZak;
    TXmlDocument FTwo;
};

}  // namespace

// The plain form looks up an element by local name only and returns the first match in document
// order.
TEST_F(KormXmlLib, FirstInDocumentOrderWhateverThePrefix) {
    EXPECT_EQ(GetNodeText(FTwo, "resultaat"), "eerste");
    EXPECT_EQ(GetNodeText(FZak, "omschrijving"), "Exploitatievergunning <De Gouden Leeuw>");
    // A missing element gives an empty string, not an exception.
    EXPECT_EQ(GetNodeText(FZak, "nietAanwezig"), "");
    // The text of an element is the text of all its descendants.
    EXPECT_EQ(GetNodeText(FZak, "zender"), "GemeenteZSDMS");
}

// The two-name form only matches a direct child of the first element; GetDescendantNodeText
// matches at any depth.
TEST_F(KormXmlLib, ChildOnlyDirectDescendantAtAnyDepth) {
    EXPECT_EQ(GetNodeText(FZak, "stuurgegevens", "berichtcode"), "Lk01");
    EXPECT_EQ(GetNodeText(FZak, "stuurgegevens", "organisatie"), "");  // a grandchild
    EXPECT_EQ(GetDescendantNodeText(FZak, "stuurgegevens", "organisatie"), "Gemeente");
    EXPECT_EQ(GetDescendantNodeText(FZak, "heeftAlsInitiator", "geslachtsnaam"), "Jansen");
    EXPECT_EQ(GetNodeText(FZak, "heeftBetrekkingOp", "identificatie"), "");
    // The first identificatie below object in document order is the case's own.
    EXPECT_EQ(GetDescendantNodeText(FZak, "object", "identificatie"), "0363ZAAK000000001");
}

// The text overloads parse their input themselves. Plain text, an unclosed document and a document
// with an entity declaration all give an empty string instead of throwing.
TEST_F(KormXmlLib, TextOverloadsLoadTheirOwnDocument) {
    const std::string text = Fixture("soap_zaklk01.xml");
    EXPECT_EQ(GetNodeText(text, "referentienummer"), "REF-0001");
    EXPECT_EQ(GetNodeText(text, "zender", "applicatie"), "ZSDMS");
    EXPECT_EQ(GetNodeText("no xml at all", "referentienummer"), "");
    EXPECT_EQ(GetNodeText("<a><b>", "a", "b"), "");
    EXPECT_EQ(GetNodeText("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "a"), "");
}

TEST_F(KormXmlLib, Queries) {
    EXPECT_EQ(GetNodeTextQry(FZak, "//*[local-name()='tijdstipBericht']"), "2024031514050912");
    std::string text = "stale";
    // The bool overload reports whether a node was found and always overwrites the output; a miss
    // sets it to "", replacing "stale".
    EXPECT_TRUE(GetNodeTextQry(FZak, "//*[local-name()='mutatiesoort']", text));
    EXPECT_EQ(text, "T");
    EXPECT_FALSE(GetNodeTextQry(FZak, "//*[local-name()='geen']", text));
    EXPECT_EQ(text, "");
    // An empty element is found, with an empty text.
    EXPECT_TRUE(GetNodeTextQry(FZak, "//*[local-name()='geboortedatum']", text));
    // A local name with an apostrophe makes an invalid query.
    EXPECT_THROW(GetNodeText(FZak, "it's"), EXmlError);
}

// The copy keeps the element's prefix and namespace. An attribute is found only under its exact
// namespace; a wrong or empty namespace gives "".
TEST_F(KormXmlLib, NodeAsDocCarriesNamespaces) {
    TXmlDocumentPtr object = GetNodeAsDoc(FZak, "object");
    ASSERT_TRUE(object);
    const TXmlNode root = object->DocumentElement();
    EXPECT_EQ(root.NodeName(), "ZKN:object");
    EXPECT_EQ(root.NamespaceURI(), "http://www.egem.nl/StUF/sector/zkn/0310");
    EXPECT_EQ(GetNodeAttribute(*object, "object", "entiteittype", kStUF), "ZAK");
    EXPECT_EQ(GetNodeAttribute(*object, "natuurlijkPersoon", "entiteittype", kStUF), "NPS");
    EXPECT_EQ(GetNodeAttribute(*object, "geboortedatum", "nil", "http://www.w3.org/2001/XMLSchema-instance"),
              "true");
    EXPECT_EQ(GetNodeAttribute(*object, "object", "entiteittype", "urn:other"), "");
    EXPECT_EQ(GetNodeAttribute(*object, "object", "entiteittype", ""), "");
    EXPECT_EQ(GetNodeAttribute(*object, "afwezig", "entiteittype", kStUF), "");

    // The copy reloads on its own from its text: every prefix is declared.
    TXmlDocument again;
    EXPECT_NO_THROW(again.LoadXmlChecked(object->Xml()));
    EXPECT_EQ(again.SelectSingleNode("//*[local-name()='inp.bsn']").NamespaceURI(),
              "http://www.egem.nl/StUF/sector/bg/0310");

    // An absent element or a null node gives a null pointer; a node can also be passed directly.
    EXPECT_FALSE(GetNodeAsDoc(FZak, "afwezig"));
    EXPECT_FALSE(GetNodeAsDoc(TXmlNode()));
    EXPECT_EQ(GetNodeAsDoc(FZak.SelectSingleNode("//*[local-name()='zender']"))->Text(), "GemeenteZSDMS");
}

// The nested form takes the second name below the first; GetSubNodeAsDoc accepts only a direct
// child; GetNodeAsDocQry selects by XPath.
TEST_F(KormXmlLib, NestedAndSubNodeAsDoc) {
    TXmlDocumentPtr initiator = GetNodeAsDoc(FZak, "heeftAlsInitiator", "natuurlijkPersoon");
    ASSERT_TRUE(initiator);
    EXPECT_EQ(GetNodeText(*initiator, "inp.bsn"), "123456782");
    EXPECT_FALSE(GetNodeAsDoc(FZak, "heeftAlsInitiator", "afwezig"));
    EXPECT_FALSE(GetNodeAsDoc(FZak, "afwezig", "natuurlijkPersoon"));

    TXmlDocumentPtr sub = GetSubNodeAsDoc(FZak, "zakLk01", "parameters");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->DocumentElement().LocalName(), "parameters");
    EXPECT_FALSE(GetSubNodeAsDoc(FZak, "zakLk01", "mutatiesoort"));  // not a direct child

    TXmlDocumentPtr byQuery = GetNodeAsDocQry(FZak, "//*[local-name()='ontvanger']");
    ASSERT_TRUE(byQuery);
    EXPECT_EQ(GetNodeText(*byQuery, "applicatie"), "KORM");
}

// Only the registratiedatum text in the fixture converts to a date here; both a missing node and
// the startdatum text give 0.
TEST_F(KormXmlLib, NodeDate) {
    EXPECT_EQ(GetNodeDate(FZak, "registratiedatum"), EncodeDate(2024, 3, 15));
    EXPECT_EQ(GetNodeDate(FZak, "startdatum"), 0);  // a StUF date text is no day number
    EXPECT_EQ(GetNodeDate(FZak, "afwezig"), 0);
}

// The node's base64 text is decoded and read as UTF-8.
TEST_F(KormXmlLib, Base64) {
    EXPECT_EQ(GetNodeTextBase64(FTwo.SelectSingleNode("//*[local-name()='inhoud']")), "hallo \xe2\x82\xac");
    // Bytes that are no UTF-8 are read with replacement characters.
    TXmlDocument doc;
    doc.LoadXmlChecked("<inhoud>/w==</inhoud>");
    // This is the UTF-8 form of the single replacement character U+FFFD.
    EXPECT_EQ(GetNodeTextBase64(doc.DocumentElement()), "\xef\xbf\xbd");
}

// Saving replaces the whole file, so longer old content disappears; empty input leaves an empty
// file. A missing directory throws EInOutError.
TEST_F(KormXmlLib, SaveBase64ToFile) {
    testsupport::TempDir dir;
    const std::string file = dir.Str() + "/out.bin";
    testsupport::WriteFile(file, "old content that is longer");
    EXPECT_TRUE(SaveBase64ToFile("aGFsbG8=", file));
    EXPECT_EQ(testsupport::ReadFile(file), "hallo");
    EXPECT_TRUE(SaveBase64ToFile("", file));
    EXPECT_EQ(testsupport::ReadFile(file), "");
    EXPECT_TRUE(SaveBase64ToFile(FTwo.SelectSingleNode("//*[local-name()='inhoud']"), file));
    EXPECT_EQ(testsupport::ReadFile(file), "hallo \xe2\x82\xac");
    EXPECT_THROW(SaveBase64ToFile("aGFsbG8=", dir.Str() + "/missing/out.bin"), EInOutError);
}

// The timestamp is yyyymmddhhnnss followed by hundredths: 765 ms gives "76" and 5 ms gives "00".
// Without the time, only yyyymmdd remains.
TEST(StUFbgLib, Tijdstip) {
    const TDateTime t = EncodeDateTime(2010, 12, 31, 23, 59, 58, 765);
    EXPECT_EQ(StUFTijdstip(t, true), "2010123123595876");
    EXPECT_EQ(StUFTijdstip(t, false), "20101231");
    EXPECT_EQ(StUFTijdstip(EncodeDateTime(2024, 3, 5, 7, 8, 9, 5), true), "2024030507080900");
}

// Empty text gives 0. Malformed text throws with one of two messages, and an impossible date such
// as 30 February or month 13 throws EConvertError; 29 February 2024 is accepted.
TEST(StUFbgLib, DatumToDate) {
    EXPECT_EQ(StUFDatumToDate(""), 0);
    EXPECT_EQ(StUFDatumToDate("20240315"), EncodeDate(2024, 3, 15));
    EXPECT_EQ(StUFDatumToDate("20240229"), EncodeDate(2024, 2, 29));
    struct Case {
        const char* text;
        const char* message;
    } errors[] = {
        {"2024031", "Tijdstip in ongeldig formaat."},
        {"202403150", "Tijdstip in ongeldig formaat."},
        {"-", "Tijdstip in ongeldig formaat."},
        {"2024O315", "Tijdstip is geen nummer."},
        {"2024-03-15", "Tijdstip is geen nummer."},
        {" 20240315", "Tijdstip is geen nummer."},
    };
    // ADD_FAILURE flags any text that does not throw; the base Exception is caught so the message
    // can be compared.
    for (const Case& c : errors) {
        try {
            StUFDatumToDate(c.text);
            ADD_FAILURE() << c.text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), c.message) << c.text;
        }
    }
    EXPECT_THROW(StUFDatumToDate("20230230"), EConvertError);
    EXPECT_THROW(StUFDatumToDate("20241301"), EConvertError);
}

// Valid text fills year, month and day; seven characters throw.
TEST(StUFbgLib, SplitDatum) {
    int y = 0, m = 0, d = 0;
    SplitStUFDatum("19991231", y, m, d);
    EXPECT_EQ(y, 1999);
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 31);
    EXPECT_THROW(SplitStUFDatum("1999123", y, m, d), Exception);
}
