// Product types, edge codes and the session state of the three data modules.
#include <gtest/gtest.h>

#include "SysUtils.h"
#include "dmData.h"
#include "uProduktType.h"

namespace {

// One edge code with the product type number and type code expected for it.
struct EdgeCase {
    const char* EdgeCode;
    int Nr;
    const char* TypeCode;
};

class EdgeCodeTest : public ::testing::TestWithParam<EdgeCase> {};

// Both overloads are checked; typeCode starts as "stale" to prove it is overwritten.
TEST_P(EdgeCodeTest, GivesProduktTypeAndTypeCode) {
    const EdgeCase& c = GetParam();
    std::string typeCode = "stale";
    EXPECT_EQ(GetProduktTypeNrByEdgeCode(c.EdgeCode, typeCode), c.Nr) << c.EdgeCode;
    EXPECT_EQ(typeCode, c.TypeCode) << c.EdgeCode;
    EXPECT_EQ(GetProduktTypeNrByEdgeCode(c.EdgeCode), c.Nr);
}

// The rows show that "edge_" is stripped and the type code runs up to the next underscore. After
// "edge_apv_", 20 is returned whatever code follows. Distinct codes can share a number: dh1 and
// sxo1 both give 1.
INSTANTIATE_TEST_SUITE_P(
    Table, EdgeCodeTest,
    ::testing::Values(EdgeCase{"edge_dh15_0a", 9, "dh15"}, EdgeCase{"edge_dh1_0a", 1, "dh1"},
                      EdgeCase{"edge_bb1_0a", 17, "bb1"}, EdgeCase{"edge_apv_kap1_0", 20, "kap1"},
                      EdgeCase{"edge_apv_ex1_0", 20, "ex1"},  // apv wins over every prefix
                      EdgeCase{"edge_aw1_0", 5, "aw1"}, EdgeCase{"edge_bz5_1", 28, "bz5"},
                      EdgeCase{"edge_cv1_0", 32, "cv1"}, EdgeCase{"edge_es1_0", 25, "es1"},
                      EdgeCase{"edge_ev1_0", 22, "ev1"}, EdgeCase{"edge_ex1_0", 3, "ex1"},
                      EdgeCase{"edge_gs1_0", 30, "gs1"}, EdgeCase{"edge_hh1_0", 19, "hh1"},
                      EdgeCase{"edge_os1_0", 27, "os1"}, EdgeCase{"edge_ov1_0", 29, "ov1"},
                      EdgeCase{"edge_si1_0", 24, "si1"}, EdgeCase{"edge_sxo1_0", 1, "sxo1"},
                      EdgeCase{"edge_vov1_0", 31, "vov1"}, EdgeCase{"edge_vt1_0", 4, "vt1"},
                      EdgeCase{"edge_vv1_0", 23, "vv1"},
                      EdgeCase{"dh1_0a", 1, "dh1"}));  // without "edge_" the code is taken as it is

// "edge_" and then "apv_" are stripped, and isApv records the second one. The result is the text
// up to the next underscore, or empty when there is none. isApv starts true, so the false checks
// show that it is reset.
TEST(EdgeCode, ProcesTypeCodeRules) {
    bool isApv = true;
    EXPECT_EQ(GetProcesTypeCode("edge_bb1_0a", isApv), "bb1");
    EXPECT_FALSE(isApv);
    EXPECT_EQ(GetProcesTypeCode("edge_apv_kap_1", isApv), "kap");
    EXPECT_TRUE(isApv);
    // The start tests are case-sensitive: nothing is stripped.
    EXPECT_EQ(GetProcesTypeCode("EDGE_dh1_0a", isApv), "EDGE");
    EXPECT_FALSE(isApv);
    EXPECT_EQ(GetProcesTypeCode("edge_Apv_kap_1", isApv), "Apv");
    EXPECT_FALSE(isApv);
    EXPECT_EQ(GetProcesTypeCode("nounderscore", isApv), "");
}

// Codes that map to no product type raise EAssertionFailed whose message contains the code and the
// unit name.
TEST(EdgeCode, NoMatchRaisesTheAssertion) {
    for (const char* code : {"EDGE_dh1_0a", "nounderscore", "edge_zz1_0", "edge_Apv_kap_1", ""}) {
        try {
            GetProduktTypeNrByEdgeCode(code);
            FAIL() << "no assertion for " << code;
        } catch (const EAssertionFailed& e) {
            EXPECT_NE(e.Message().find(std::string("Geen produkttypenr gevonden bij edgecode ") + code + "."),
                      std::string::npos)
                << e.Message();
            EXPECT_NE(e.Message().find("uProduktType"), std::string::npos) << e.Message();
        }
    }
}

// The set covers ordinals 0 to 39, five bytes. 40 and -1 are not stored, and no bit above 39 is
// ever set.
TEST(ProduktTypeSet, FortyBitsAndOrdinals) {
    EXPECT_EQ(cpBezwaarEnBeroep, 33);
    EXPECT_EQ(cpAPV, 20);
    EXPECT_EQ(cpDrankHoreca, 1);
    TCurrentProduktTypes s{cpDrankHoreca, cpEvenementen, 39, 40, -1};
    EXPECT_TRUE(s.Contains(1));
    EXPECT_TRUE(s.Contains(22));
    EXPECT_TRUE(s.Contains(39));
    EXPECT_FALSE(s.Contains(40));  // outside the five bytes
    EXPECT_EQ(s.Bits() >> 40, 0u);
    s.Exclude(39);
    EXPECT_FALSE(s.Contains(39));
}

struct FilterCase {
    TCurrentProduktTypes Types;
    int FastFilter;
    const char* Expected;
};

// A positive fast filter replaces the whole set with "= n". A zero or negative one falls back to
// the set, listed in ascending order. An empty set without a fast filter gives "= -1". The same
// module is reused, so each row sets both values.
TEST(SessionState, SQLStringProduktType) {
    const FilterCase cases[] = {
        {{1, 22}, 0, " produkttypenr in (1,22)"},
        {{}, 0, " produkttypenr = -1"},
        {{1, 22}, 9, " produkttypenr = 9"},
        {{}, 9, " produkttypenr = 9"},
        {{22, 0, 39, 5}, 0, " produkttypenr in (0,5,22,39)"},
        {{3}, -4, " produkttypenr in (3)"},
    };
    TmodDataParent m;
    EXPECT_EQ(m.SQLStringProduktType(), " produkttypenr = -1");  // the start value
    for (const auto& c : cases) {
        m.SetCurrentProduktType(c.Types);
        m.SetFastFilter(c.FastFilter);
        EXPECT_EQ(m.SQLStringProduktType(), c.Expected);
    }
}

// Session fields live per object: setting them on one module leaves the others at their start
// values.
TEST(SessionState, EachModuleKeepsItsOwnCopy) {
    TmodInstance instance;
    TmodDataParent parent;
    TmodData data;
    EXPECT_EQ(parent.Gebruikernummer(), 0);
    EXPECT_EQ(data.LastSelectedDirectory(), "");
    EXPECT_FALSE(data.DebugMode());
    parent.SetGebruikernummer(42);
    parent.SetSpecInkijk("x");
    parent.SetAfdelingNR(3);
    EXPECT_EQ(parent.Gebruikernummer(), 42);
    EXPECT_EQ(data.Gebruikernummer(), 0);
    EXPECT_EQ(instance.Gebruikernummer(), 0);
    EXPECT_EQ(data.SpecInkijk(), "");
    EXPECT_EQ(data.AfdelingNR(), 0);
    // Each object carries its own version block reader.
    EXPECT_NE(&parent.QVVersionInfo(), &data.QVVersionInfo());
}

}  // namespace
