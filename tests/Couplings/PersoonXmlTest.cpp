// The person record's helpers: the not-found test, the person key and the
// person question.
#include <gtest/gtest.h>

#include "uPersoonXml.h"
#include "uXmlDom.h"
#include "qvxmllib.h"

TEST(PersoonXml, NotFoundAndRecord) {
    struct Case {
        const char* tekst;
        bool record, geenPersoon;
    };
    const Case cases[] = {
        {"<person/>", true, true},
        {"<person />", true, true},
        {"<person></person>", true, true},
        {"<?xml version=\"1.0\"?>\n<person>\n  </person>", true, true},
        {"<person><uitgbav>false</uitgbav></person>", true, false},
        {"<person><sofinummer/></person>", true, false},
        {"<Person/>", false, false},
        {"<persoon/>", false, false},
        {"", false, false},
        {"niet gevonden", false, false},
        {"<person>", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPersoonRecord(c.tekst), c.record) << c.tekst;
        EXPECT_EQ(IsGeenPersoon(c.tekst), c.geenPersoon) << c.tekst;
    }
}

TEST(PersoonXml, PersonKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"12345678", "012345678"}, {"123456782", "123456782"}, {"1234567890", "1234567890"},
        {"", "000000000"},         {"1", "000000001"},         {"ééé", "000000ééé"},
    };
    for (const auto& [bsn, sleutel] : cases) EXPECT_EQ(SleutelVanBSN(bsn), sleutel) << bsn;
}

TEST(PersoonXml, PersonQuestion) {
    EXPECT_EQ(MaakPersoonVerzoek("012345678", "012345678", ""),
              "<person><geboortedatum></geboortedatum><geboorteland></geboorteland><geboorteplaats></geboorteplaats>"
              "<geslacht></geslacht><geslachtsnaam></geslachtsnaam><sofinummer>012345678</sofinummer>"
              "<telefoonnummer></telefoonnummer><voornamen></voornamen><tussenvoegsel></tussenvoegsel>"
              "<huisletter></huisletter><huisnummer></huisnummer><straatnaam></straatnaam><postcode></postcode>"
              "<woonplaatsnaam></woonplaatsnaam><indicatiegeheim></indicatiegeheim>"
              "<datumvertrekuitnederland></datumvertrekuitnederland><sleutelVerzendend>012345678</sleutelVerzendend>"
              "<sleutelOntvangend></sleutelOntvangend></person>");
    // Keys from incoming messages and registry answers cannot break the text.
    const std::string verzoek = MaakPersoonVerzoek("01<2>&'", "01<2>&'", "a\"b");
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml(verzoek));
    EXPECT_EQ(doc.SelectSingleNode("/person/sofinummer").Text(), "01<2>&'");
    EXPECT_EQ(doc.SelectSingleNode("/person/sleutelOntvangend").Text(), "a\"b");
}

TEST(PersoonXml, DayNumbersReadBack) {
    // What the writers put in, XmlNodeAsDate reads as the same date.
    TXmlDocument doc;
    ASSERT_TRUE(doc.LoadXml("<person><geboortedatum>29221</geboortedatum><datumOverlijden>0</datumOverlijden>"
                            "<datumvertrekuitnederland/></person>"));
    EXPECT_EQ(XmlNodeAsDate(doc.SelectSingleNode("//geboortedatum")), EncodeDate(1980, 1, 1));
    EXPECT_EQ(XmlNodeAsDate(doc.SelectSingleNode("//datumOverlijden")), 0);
    EXPECT_EQ(XmlNodeAsDate(doc.SelectSingleNode("//datumvertrekuitnederland")), 0);
}
