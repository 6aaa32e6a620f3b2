// The plain rules of the intake core: which service takes a stored message,
// which service type two settings give, and the prefixes of an answer.
#include <gtest/gtest.h>

#include "dmMain.h"

namespace {

constexpr double cMinute = 1.0 / 1440.0;
const TDateTime cNow = 46000.5;

struct TTakeCase {
    const char* Name;
    bool OnlyService;
    const char* RowService;
    int Verwerkt;
    double AgeMinutes;
    bool Expected;
};

class CoreTakeRule : public testing::TestWithParam<TTakeCase> {};

TEST_P(CoreTakeRule, DecidesByOwnerStateAndAge) {
    const TTakeCase& c = GetParam();
    EXPECT_EQ(MayTakeMessage(c.OnlyService, "A", c.RowService, c.Verwerkt, cNow - c.AgeMinutes * cMinute, cNow),
              c.Expected);
}

// Two services A and B on one database; the row was stored by the service named.
INSTANTIATE_TEST_SUITE_P(
    Table, CoreTakeRule,
    testing::Values(
        TTakeCase{"OwnNewAt10MinTakenByOwner", false, "A", 0, 10, true},
        TTakeCase{"OtherNewAt10MinLeftAlone", false, "B", 0, 10, false},
        TTakeCase{"OwnNewAt70MinLeftToOthers", false, "A", 0, 70, false},
        TTakeCase{"OtherNewAt70MinTaken", false, "B", 0, 70, true},
        TTakeCase{"OwnNewAt125MinTaken", false, "A", 0, 125, true},
        TTakeCase{"OtherNewAt125MinTaken", false, "B", 0, 125, true},
        TTakeCase{"OwnInterruptedAt10MinWaits", false, "A", -1, 10, false},
        TTakeCase{"OwnInterruptedAt25MinRetried", false, "A", -2, 25, true},
        TTakeCase{"OtherInterruptedNeverTaken", false, "B", -1, 500, false},
        TTakeCase{"SingleServiceTakesOtherNewAtOnce", true, "B", 0, 1, true},
        TTakeCase{"SingleServiceOwnInterruptedWaits", true, "A", -1, 10, false},
        TTakeCase{"SingleServiceOwnInterruptedRetried", true, "A", -1, 25, true},
        TTakeCase{"SingleServiceOtherInterruptedNever", true, "B", -3, 500, false}),
    [](const testing::TestParamInfo<TTakeCase>& i) { return std::string(i.param.Name); });

// Ages exactly on a threshold count as neither older nor younger (stored at
// day 0, so the age is the threshold itself, without rounding).
TEST(CoreTakeRuleBoundary, ComparisonsAreStrict) {
    EXPECT_FALSE(MayTakeMessage(false, "A", "A", -1, 0, cRetryOwnAfter));
    EXPECT_FALSE(MayTakeMessage(false, "A", "A", 0, 0, cOwnNewBefore));
    EXPECT_FALSE(MayTakeMessage(false, "A", "B", 0, 0, cOtherNewAfter));
    EXPECT_FALSE(MayTakeMessage(true, "A", "A", -2, 0, cRetryOwnAfter));
    // An own new message exactly at the "any" threshold is past the own
    // window and not yet past the "any" one.
    EXPECT_FALSE(MayTakeMessage(false, "A", "A", 0, 0, cAnyNewAfter));
    EXPECT_TRUE(MayTakeMessage(false, "A", "A", 0, 0, cAnyNewAfter + 1e-9));
    EXPECT_TRUE(MayTakeMessage(false, "A", "A", 0, 0, cOwnNewBefore - 1e-9));
}

TEST(CoreServiceType, SettingsGiveExactlyOneType) {
    EXPECT_EQ(ServiceTypeFromSettings("ja", "nee"), stVoskFOService);
    EXPECT_EQ(ServiceTypeFromSettings("", "ja"), stZsDmsService);
    try {
        ServiceTypeFromSettings("ja", "ja");
        FAIL() << "both on must fail";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(),
                  "Instellingen front_office_koppeling en zsdms_service_aan mogen niet beide op \"Ja\" staan.");
    }
    for (const auto& [fo, zs] : {std::pair{"nee", "nee"}, {"Ja", ""}, {"", "JA"}, {"ja ", ""}}) {
        try {
            ServiceTypeFromSettings(fo, zs);
            FAIL() << "neither on must fail: " << fo << "/" << zs;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                      "Eén van de instellingen front_office_koppeling of zsdms_service_aan moet op \"Ja\" staan.");
        }
    }
    // "Ja" is not "ja": with a real "ja" beside it this is not "both".
    EXPECT_EQ(ServiceTypeFromSettings("Ja", "ja"), stZsDmsService);
}

TEST(CoreAnswer, PrefixesAreLowerCasedEverywhere) {
    const std::string in = WrapInSoapEnv(
        "<ZKN:Bv03 xmlns:ZKN=\"z\" xmlns:StUF=\"s\"><StUF:stuurgegevens/>"
        "<x>text with Stuf: and zkn= and soap-env: inside</x></ZKN:Bv03>");
    const std::string out = LowerCaseAnswerPrefixes(in);
    EXPECT_EQ(out,
              "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\"><soapenv:Header/>"
              "<soapenv:Body><zkn:Bv03 xmlns:zkn=\"z\" xmlns:stuf=\"s\"><stuf:stuurgegevens/>"
              "<x>text with stuf: and zkn= and soapenv: inside</x></zkn:Bv03></soapenv:Body></soapenv:Envelope>");
}

}  // namespace
