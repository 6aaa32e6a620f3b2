// TZsDmsRequest over tables of messages built for the case: which case
// types a message requests, when it is minimally filled, the parties'
// identifications and roles, main cases, changes and their reasons,
// handling times, minimal messages, locks, the local document, the retry,
// the bounds on counts and the event data. The tables run on SQLite; the few where the
// backend matters (blobs, quoted identifications) on both.
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <vector>

#include "LogCapture.h"
#include "ZsDmsRequestTest.h"
#include "qvxmllib.h"

namespace {

using ExtraLijst = std::vector<std::pair<std::string, std::string>>;

// Wraps each name and value pair as one escaped ZKN:extraElement, in list order. An empty list
// still yields an empty extraElementen wrapper. TBericht treats that differently from a nullopt
// Extra, which writes no wrapper at all.
std::string Extras(const ExtraLijst& Extra) {
    std::string r = "<ZKN:extraElementen>";
    for (const auto& [naam, waarde] : Extra)
        r += "<ZKN:extraElement naam=\"" + XmlEscape(naam) + "\">" + XmlEscape(waarde) + "</ZKN:extraElement>";
    return r + "</ZKN:extraElementen>";
}

// The inside of a heeftBetrekkingOp: the establishment's address.
std::string Adres(const std::string& Postcode, int Huisnummer, const std::string& Huisletter = "") {
    // Huisletter defaults to empty, which still writes an empty huisletter element. The tests pass
    // "a" with cPostcode10 and cHuisnummer10 to reach subject 10's address; without the letter the
    // address belongs to no seeded subject.
    return Format("<ZKN:gerelateerde><ZKN:adres><BG:postcode>%s</BG:postcode><BG:huisnummer>%d</BG:huisnummer>"
                  "<BG:huisletter>%s</BG:huisletter></ZKN:adres></ZKN:gerelateerde>",
                  Postcode, Huisnummer, Huisletter);
}

// A non-natural person: inn.nnpId and ann.identificatie left out when null.
std::string Nnp(const char* NnpId, const char* AnnId, const std::string& Naam) {
    // A null pointer drops the element, while an empty string writes an empty one.
    // EmptyNnpIdGetsAFreshIdentifier depends on both forms: its {"", nullptr} case sends an empty
    // inn.nnpId and no ann.identificatie.
    std::string r = "<ZKN:gerelateerde><ZKN:nietNatuurlijkPersoon>";
    if (NnpId) r += "<BG:inn.nnpId>" + XmlEscape(NnpId) + "</BG:inn.nnpId>";
    if (AnnId) r += "<BG:ann.identificatie>" + XmlEscape(AnnId) + "</BG:ann.identificatie>";
    return r + "<BG:statutaireNaam>" + XmlEscape(Naam) + "</BG:statutaireNaam></ZKN:nietNatuurlijkPersoon></ZKN:gerelateerde>";
}

// Gender and birth date are fixed. An empty Bsn still writes an empty inp.bsn element, which the
// "party without identification" case uses to get its reason.
std::string Persoon(const std::string& Bsn, const std::string& Naam) {
    return "<ZKN:gerelateerde><ZKN:natuurlijkPersoon><BG:inp.bsn>" + XmlEscape(Bsn) + "</BG:inp.bsn><BG:geslachtsnaam>" +
           XmlEscape(Naam) +
           "</BG:geslachtsnaam><BG:geslachtsaanduiding>M</BG:geslachtsaanduiding><BG:geboortedatum>19700101"
           "</BG:geboortedatum></ZKN:natuurlijkPersoon></ZKN:gerelateerde>";
}

// A zakLk01 as a case system sends it; by default a new company at an
// address of its own requesting a drinks and hospitality permit.
struct TBericht {
    // Serves both as the message's ZKN:identificatie and as the external key that Produkttypes,
    // Zaken and the tests' queries look up in zaak.externezaaksleutel.
    std::string Key;
    // The code inside isVan. The tests never change it; per
    // RequestedCaseTypesAreTakenBetweenBarsLeftToRight, DH-OD stands for product type 1.
    std::string IsVan = "DH-OD";
    // The object's extra elements; nullopt: no extraElementen at all.
    std::optional<ExtraLijst> Extra = ExtraLijst{{"aangevraagdeZaaktypes", "|DH-OD|"}};
    // The inside of each heeftBetrekkingOp.
    std::vector<std::string> Betrekking;
    // The inside of heeftAlsInitiator; empty: none.
    std::string Initiator = Persoon("111222333", "Visser");
    // Other parties: the gerelateerde and the code.
    std::vector<std::pair<std::string, std::string>> Overig;

    // A new company: its address, and itself with KvK number Kvk.
    TBericht(std::string AKey, const std::string& Postcode, int Huisnummer, const std::string& Kvk,
             const ExtraLijst& Bedrijf = {})
        : Key(std::move(AKey)) {
        // Order matters. Tests replace Betrekking[0] to move the message to another address and
        // Betrekking[1] to change the company, so the address must come first.
        Betrekking.push_back(Adres(Postcode, Huisnummer));
        // The company's inn.nnpId is "1" followed by Kvk and its ann.identificatie is Kvk itself;
        // for Kvk "12345678" that gives nnpId "112345678". With an empty Kvk, the nnpId is just
        // "1". The company's extras follow its gerelateerde inside the same heeftBetrekkingOp, and
        // are added only when there are any.
        Betrekking.push_back(Nnp(("1" + Kvk).c_str(), Kvk.c_str(), "Bedrijf " + Kvk) + (Bedrijf.empty() ? "" : Extras(Bedrijf)));
    }
    // Replaces the whole extra list, also after a reset to nullopt, so any earlier extras are
    // lost. Callers that add their own extras must therefore call this first, as
    // GamingHallTakesItsOwnPresenceEdge does before its emplace_back.
    TBericht& Zaaktypes(const std::string& Waarde) {
        // The value goes in unchanged; the tests write the bars themselves, e.g.
        // "|ZT-TWEE||DH-OD|".
        Extra = ExtraLijst{{"aangevraagdeZaaktypes", Waarde}};
        // Returning *this allows chaining, though the tests call it as a statement.
        return *this;
    }

    // Fixed dates: start 20240513 and registration 20240514. HandlingTimeSetsTheEndDeadline
    // expects EncodeDate(2024, 5, 13) as the application date.
    // WithoutAStartDateTheCaseKeepsTheDateItWasReceived replaces exactly the literal startdatum
    // element, so the two must stay in step.
    std::string Xml() const {
        std::string r =
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:StUF=\"http://www.egem.nl/StUF/StUF0301\" xmlns:ZKN=\"http://www.egem.nl/StUF/sector/zkn/0310\" "
            "xmlns:BG=\"http://www.egem.nl/StUF/sector/bg/0310\"><soapenv:Body><ZKN:zakLk01>"
            "<ZKN:object StUF:entiteittype=\"ZAK\"><ZKN:identificatie>" +
            XmlEscape(Key) +
            "</ZKN:identificatie><ZKN:startdatum>20240513</ZKN:startdatum>"
            "<ZKN:registratiedatum>20240514</ZKN:registratiedatum><ZKN:isVan><ZKN:gerelateerde><ZKN:code>" +
            XmlEscape(IsVan) + "</ZKN:code></ZKN:gerelateerde></ZKN:isVan>";
        // The inner strings go in as given, unescaped, because they are already XML built by
        // Adres, Nnp, Persoon or a test.
        for (const std::string& b : Betrekking) r += "<ZKN:heeftBetrekkingOp>" + b + "</ZKN:heeftBetrekkingOp>";
        // An empty Initiator leaves out heeftAlsInitiator entirely; this is how the "no initiator"
        // reading failure is made.
        if (!Initiator.empty()) r += "<ZKN:heeftAlsInitiator>" + Initiator + "</ZKN:heeftAlsInitiator>";
        // Each other party gets its code after the gerelateerde. An empty code still writes an
        // empty ZKN:code, which yields the "other party without code" reason.
        for (const auto& [partij, code] : Overig)
            r += "<ZKN:heeftAlsOverigBetrokkene>" + partij + "<ZKN:code>" + code +
                 "</ZKN:code></ZKN:heeftAlsOverigBetrokkene>";
        // nullopt writes nothing here, as in the test where the supplier decides how full the
        // message is; an empty list writes an empty wrapper.
        if (Extra) r += Extras(*Extra);
        return r + "</ZKN:object></ZKN:zakLk01></soapenv:Body></soapenv:Envelope>";
    }
};

// Subject 10 of the seed, a company with a running drinks and hospitality
// process (30) and case 40 under the outside key ZK-2024-0040.
constexpr const char* cPostcode10 = "1234 AB";
// Used together with cPostcode10 and huisletter "a" in Adres whenever a message must be about
// subject 10.
constexpr int cHuisnummer10 = 12;

// Shared setup for both suites: handling-time settings, outside edges and case types, and query
// helpers keyed on the external case key.
class ZsDmsCases : public ZsDmsRequestFixture {
protected:
    void SetUp() override {
        // The base fixture goes first, because it provides FDb and decides whether the backend is
        // skipped.
        ZsDmsRequestFixture::SetUp();
        // A skipped backend has no database to fill, so nothing below may run then.
        if (IsSkipped()) return;
        // The value "8" is read as weeks. In HandlingTimeSetsTheEndDeadline, "8" gives 56 days
        // while "-10" gives 10 days.
        for (const char* naam : {"max_behandeltijd_ex", "max_behandeltijd_aw", "max_behandeltijd_melding_evn"})
            FDb.SetInstelling(naam, "8");
        // Edges of the outside case types below; type codes decide the
        // product type and whether a type is a change.
        const std::pair<const char*, int> edges[] = {{"ex1_1", 3},     {"aw1_1a-1b", 5}, {"aw2_1a-1b", 5},
                                                     {"dh13_1", 1},    {"ex2_1", 3},     {"bz5_1", 28}};
        // Edge ids run from 1000 to 1005 in array order; each edge's code also serves as its
        // dlmessage.
        int id = 1000;
        // Every edge runs from step 1 to step 2 with copyproc 0; only the code and the product
        // type differ between them.
        for (const auto& [code, type] : edges)
            FDb.Db().ExecuteSQLStatementFmt("insert into edge (edgeid, startstepnr, endstepnr, procestypenr, code, "
                                            "dlmessage, copyproc) values (%d, 1, 2, %d, '%s', '%s', 0)",
                                            {id++, type, code, code});
        // Maps outside case types to edge codes. ZT-TWEE and ZT-WIJZ each appear twice, so one
        // outside type stands for two products: 3 and 5 for ZT-TWEE, 1 and 3 for ZT-WIJZ. ZT-EV
        // names edge_ev1_1, for which no edge row is inserted here.
        const std::pair<const char*, const char*> zaaktypes[] = {
            {"ZT-EX", "ex1_1"},     {"ZT-AW", "aw1_1a-1b"}, {"ZT-EV", "edge_ev1_1"}, {"ZT-DH13", "dh13_1"},
            {"ZT-EX2", "ex2_1"},    {"ZT-BZ5", "bz5_1"},    {"ZT-TWEE", "ex1_1"},    {"ZT-TWEE", "aw1_1a-1b"},
            {"ZT-WIJZ", "dh13_1"},  {"ZT-WIJZ", "ex2_1"},
        };
        // The counter is reset for the separate zaaktype table, which gets ids 1000 to 1009.
        id = 1000;
        for (const auto& [zaaktype, edge] : zaaktypes)
            FDb.Db().ExecuteSQLStatementFmt("insert into zaaktype (zaaktypeid, zaaktype, beschrijving, edgecode, "
                                            "second_edge) values (%d, '%s', '%s', '%s', '%s')",
                                            {id++, zaaktype, zaaktype, edge, edge});
        // Commits the settings and rows while keeping the transaction open, before any test
        // processes a message.
        FDb.Db().CommitRetaining();
    }

    // The product types of the cases made under the key, ascending.
    std::vector<int> Produkttypes(const std::string& Key) {
        // Ascending product types, as the order by gives them. Tests compare this list whole, so a
        // missing or extra case shows up.
        std::vector<int> r;
        auto q = FDb.Db().OpenQueryFmt(
            "select produkttypenr from zaak where externezaaksleutel = '%s' order by produkttypenr", {SQLQuote(Key)});
        // Reads the integer from the first column of each row until the query is exhausted.
        for (; !q->Eof(); q->Next()) r.push_back(q->Fields(0).AsInteger());
        return r;
    }
    // Zero when processing parked the message or made no case under that key.
    int Zaken(const std::string& Key) {
        return Count(Format("select count(*) from zaak where externezaaksleutel = '%s'", SQLQuote(Key)));
    }
    // Gives subject Subject a permit of product type Produkttype, with an id drawn from
    // GEN_VERGUNNINGID.
    void Vergunning(int Subject, int Produkttype) {
        FDb.Db().ExecuteSQLStatementFmt(
            "insert into vergunning (vergunningid, subjectnr, produkttypenr) values (%d, %d, %d)",
            {FDb.Db().GetAnyID("GEN_VERGUNNINGID"), Subject, Produkttype});
        // Committed at once, so the next message sees the permit.
        FDb.Db().CommitRetaining();
    }
};

// Per the instantiations at the end, this suite runs on SQLite alone.
class ZsDmsRequestCasesTest : public ZsDmsCases {};
// This suite runs on SQLite and PostgreSQL, for behaviour that may differ per backend.
class ZsDmsRequestBackendTest : public ZsDmsCases {};

// ---------------------------------------------------------------- reading

TEST_P(ZsDmsRequestCasesTest, RequestedCaseTypesAreTakenBetweenBarsLeftToRight) {
    // DH-OD stands for product type 1, ZT-EX for 3, ZT-AW for 5.
    struct Case {
        // Written into aangevraagdeZaaktypes as is.
        const char* zaaktypes;
        // The expected result of Produkttypes, in ascending order.
        std::vector<int> produkttypes;
    } cases[] = {
        {"|DH-OD||ZT-EX|", {1, 3}},
        {"|DH-OD|ZT-EX|ZT-AW|", {1, 5}},  // the bar after DH-OD is used up
        {"|ZT-AW|", {5}},
    };
    // n keeps each case's key, house number and KvK number apart, so each message makes a new
    // company. For n = 2: key ZK-BAR-2, address 9000 AA 2, KvK 90000002.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zaaktypes);
        ++n;
        // "%04d" pads n, so n = 1 gives KvK 90000001.
        TBericht bericht(Format("ZK-BAR-%d", n), "9000 AA", n, Format("9000%04d", n));
        bericht.Zaaktypes(c.zaaktypes);
        ASSERT_TRUE(Verwerk(bericht.Key, bericht.Xml())) << Redenen();
        // In the first case "||" gives each type its own pair of bars, so both DH-OD and ZT-EX
        // count.
        EXPECT_EQ(Produkttypes(bericht.Key), c.produkttypes);
    }
}

// A text between bars far longer than a matcher that recurses per
// character survives: one case type asked for, unknown, so the message is
// parked; the next is processed as usual.
TEST_P(ZsDmsRequestCasesTest, AHundredThousandLettersBetweenBarsAreOneCaseType) {
    // A single case type of 100,000 letters with no bar inside it.
    const std::string lang(100000, 'z');
    TBericht bericht("ZK-BAR-LANG", "9000 AA", 10, "90000010");
    bericht.Zaaktypes("|" + lang + "|");
    // The name matches no zaaktype row, so the message is parked rather than processed.
    EXPECT_FALSE(Verwerk(bericht.Key, bericht.Xml()));
    // The reason as kept: cut to its column.
    const std::string reden = "Fout in VerwerkHorecaAanvraag: Geen model gevonden bij extern zaaktype " + lang;
    // Only the first 1000 characters of the reason are kept, followed by the newline.
    EXPECT_EQ(Redenen(), reden.substr(0, 1000) + "\n");
    // A parked message leaves no case under its key.
    EXPECT_EQ(Zaken(bericht.Key), 0);

    // A normal message right after shows that the long one left nothing behind that blocks
    // processing.
    TBericht volgend("ZK-BAR-NA", "9000 AA", 11, "90000011");
    // The failure output is cut to 200 characters in case a long reason is still present.
    ASSERT_TRUE(Verwerk(volgend.Key, volgend.Xml())) << Redenen().substr(0, 200);
    EXPECT_EQ(Produkttypes(volgend.Key), std::vector<int>{1});
}

// Without an extraElementen block, the supplier setting alone decides whether the message is full
// or minimal.
TEST_P(ZsDmsRequestCasesTest, WithoutObjectExtrasTheSupplierDecidesHowFullTheMessageIs) {
    // Orlenvale and Exxellence send a minimal message without extras (it
    // re-keys a case, so a new company is not found); other suppliers a full
    // one whose own case type is requested.
    struct Case {
        // Written to zsdms_externe_leverancier before each message.
        const char* leverancier;
        // True when the supplier's messages count as full and make a case of product type 1.
        bool vol;
    } cases[] = {{"Orlenvale", false}, {"Exxellence", false}, {"Decos", true}, {"PerfectView", true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leverancier);
        ++n;
        // Set anew for each case, because the setting persists between iterations.
        FDb.SetInstelling("zsdms_externe_leverancier", c.leverancier);
        // Clears earlier reasons, so that Redenen shows only this message's.
        FDb.Exec("delete from fofoutreden");
        TBericht bericht(Format("ZK-LEV-%d", n), "9100 AA", n, Format("9100%04d", n));
        // Removes extraElementen entirely, not just the requested types.
        bericht.Extra.reset();
        // A full message is processed; a minimal one from a new company finds no subject and is
        // parked.
        EXPECT_EQ(Verwerk(bericht.Key, bericht.Xml()), c.vol) << Redenen();
        if (c.vol) {
            EXPECT_EQ(Produkttypes(bericht.Key), std::vector<int>{1});
        } else {
            EXPECT_EQ(Zaken(bericht.Key), 0);
            EXPECT_EQ(Redenen(), "Fout in VerwerkHorecaAanvraag: Minimaal bericht, maar geen bestaand subject "
                                 "gevonden. (uZsDmsRequest, line 880)\n");
        }
    }
    // With object extras but no requested case types, every supplier's
    // message is minimal: it gives the case it belongs to its new key.
    FDb.SetInstelling("zsdms_externe_leverancier", "Decos");
    // Subject 10's address, with the letter "a", lets the minimal message find the subject.
    TBericht minimaal("ZK-LEV-MIN", cPostcode10, cHuisnummer10, "12345678");
    // Only the address is left; the default company element is dropped.
    minimaal.Betrekking = {Adres(cPostcode10, cHuisnummer10, "a")};
    // hoortBij names case 40's key and no types are requested, which is what makes the message
    // minimal.
    minimaal.Extra = ExtraLijst{{"hoortBij", "ZK-2024-0040"}};
    ASSERT_TRUE(Verwerk(minimaal.Key, minimaal.Xml())) << Redenen();
    // Case 40 itself now carries the new key, rather than a new case being made.
    EXPECT_EQ(Count("select count(*) from zaak where zaakid = 40 and externezaaksleutel = 'ZK-LEV-MIN'"), 1);
    // Exactly one case holds the key, so no second case was created.
    EXPECT_EQ(Zaken("ZK-LEV-MIN"), 1);
}

// 000000 and 0 0 count as empty ids, as do an absent or empty element. Then ann.identificatie is
// used when present; here it appears only where inn.nnpId is absent, so neither case gets a fresh
// one. With both given, inn.nnpId wins, e.g. 5550001 over 9200006.
TEST_P(ZsDmsRequestCasesTest, EmptyNnpIdGetsAFreshIdentifier) {
    // The form of a fresh identifier: 32 lowercase hexadecimal characters.
    const std::regex vers("[0-9a-f]{32}");
    struct Case {
        const char* nnpId;  // nullptr: element absent
        const char* annId;
        const char* verwacht;  // nullptr: a fresh identifier
    } cases[] = {
        {"000000", "9200001", nullptr}, {"0 0", "9200002", nullptr}, {nullptr, nullptr, nullptr},
        {"", nullptr, nullptr},         {nullptr, "9200005", "9200005"}, {"5550001", "9200006", "5550001"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        ++n;
        // An empty KvK is passed because Betrekking[1] is replaced on the next line anyway.
        TBericht bericht(Format("ZK-NNP-%d", n), "9200 AA", n, "");
        bericht.Betrekking[1] = Nnp(c.nnpId, c.annId, "Bedrijf");
        // Created before Verwerk, so that it catches the log lines written during processing.
        LogCapture log;
        ASSERT_TRUE(Verwerk(bericht.Key, bericht.Xml())) << Redenen();
        std::vector<std::string> ids;
        // Each relation that is handled is logged with this prefix, followed by the identification
        // used.
        const std::string prefix = "TZsDmsRequest.VerwerkRelatie: ";
        for (const std::string& regel : log.Lines)
            if (const size_t p = regel.find(prefix); p != std::string::npos) ids.push_back(regel.substr(p + prefix.size()));
        // Exactly two relations: first the company, then the initiator.
        ASSERT_EQ(ids.size(), 2u);  // the company, then the initiator
        if (c.verwacht)
            EXPECT_EQ(ids[0], c.verwacht);
        else
            EXPECT_TRUE(std::regex_match(ids[0], vers)) << ids[0];
        // The initiator is always identified by the BSN from TBericht's default Initiator.
        EXPECT_EQ(ids[1], "111222333");
    }
}

// Each case changes one part of a default message; every one must park it with its reason and
// create no subject.
TEST_P(ZsDmsRequestCasesTest, ReadingFailuresParkTheMessage) {
    struct Case {
        const char* naam;
        std::function<void(TBericht&)> maak;
        const char* reden;
    } cases[] = {
        {"natural person as what the case is about",
         [](TBericht& b) { b.Betrekking.push_back(Persoon("123456782", "Jansen")); },
         "Aanvraag kan geen betrekking hebben op natuurlijk persoon."},
        {"no initiator", [](TBericht& b) { b.Initiator.clear(); },
         "Bericht bevat geen initiator. (uZsDmsRequest, line 1325)"},
        {"other party without code", [](TBericht& b) { b.Overig.emplace_back(Persoon("444555666", "Bos"), ""); },
         "Geen code gevonden bij overig betrokkene. (uZsDmsRequest, line 1140)"},
        {"party without identification", [](TBericht& b) { b.Overig.emplace_back(Persoon("", "Bos"), "DH-LG"); },
         "Gerelateerde heeft geen identificatie, of is van een onbekend type. (uZsDmsRequest, line 1123)"},
        {"unknown case type", [](TBericht& b) { b.Zaaktypes("|ZT-ONBEKEND|"); },
         "Geen model gevonden bij extern zaaktype ZT-ONBEKEND. Controleer de inrichting van zaaksysteem en KORM."},
        {"manager struck off as entrepreneur",
         [](TBericht& b) {
             // The person is given the code DH-OD together with dhlg.actie schrappen; the reason
             // says an entrepreneur may not be struck off as manager.
             b.Overig.emplace_back(Persoon("444555666", "Bos") + Extras({{"dhlg.actie", "schrappen"}}), "DH-OD");
         },
         "Ondernemer wordt als leidinggevende geschrapt. Dat mag niet. (uZsDmsRequest, line 1226)"},
    };
    // Counted once beforehand; no failing case may add a subject.
    const int subjecten = Count("select count(*) from subject");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naam);
        ++n;
        // Clears earlier reasons, so that Redenen shows only this message's.
        FDb.Exec("delete from fofoutreden");
        // Each case gets its own key, house number and KvK number.
        TBericht bericht(Format("ZK-LEES-%d", n), "9300 AA", n, Format("9300%04d", n));
        // Applies the case's change to the default message before it is built.
        c.maak(bericht);
        // Each reading failure parks the message.
        EXPECT_FALSE(Verwerk(bericht.Key, bericht.Xml()));
        EXPECT_EQ(Redenen(), std::string("Fout in VerwerkHorecaAanvraag: ") + c.reden + "\n");
        // The count taken before the loop must still hold.
        EXPECT_EQ(Count("select count(*) from subject"), subjecten);
    }
}

// ---------------------------------------------------------------- processes and cases

TEST_P(ZsDmsRequestCasesTest, ProductsOfOneOutsideCaseTypeShareAMainCase) {
    // ZT-TWEE stands for product types 3 and 5; DH-OD for 1 alone.
    TBericht bericht("ZK-HOOFD", "9400 AA", 1, "94000001");
    // The two bars between the types keep them apart, so both ZT-TWEE and DH-OD are read.
    bericht.Zaaktypes("|ZT-TWEE||DH-OD|");
    ASSERT_TRUE(Verwerk(bericht.Key, bericht.Xml())) << Redenen();
    // The case of that product type under key ZK-HOOFD; -1 is passed as the value when there is
    // none.
    const auto zaak = [&](int Produkttype) {
        return FDb.Db().GetIntegerFmt("select zaakid from zaak where externezaaksleutel = 'ZK-HOOFD' and "
                                      "produkttypenr = %d",
                                      {Produkttype}, -1);
    };
    // A case's hoofdzaaknr; -1 is passed as the value when the case is missing.
    const auto hoofdzaak = [&](int Zaak) {
        return FDb.Db().GetIntegerFmt("select hoofdzaaknr from zaak where zaakid = %d", {Zaak}, -1);
    };
    // The case of product type 3, the first product of ZT-TWEE, becomes the main case of that
    // outside type.
    const int eerste = zaak(3);
    ASSERT_GT(eerste, 0);
    EXPECT_EQ(hoofdzaak(eerste), eerste);  // the first case points to itself
    // The second product of the same outside type points to the first.
    EXPECT_EQ(hoofdzaak(zaak(5)), eerste);
    // DH-OD stands for one product only, so its case gets no main case.
    EXPECT_EQ(Count(Format("select count(*) from zaak where zaakid = %d and hoofdzaaknr is null", zaak(1))), 1);
}

// Only the exact value Speelautomatenhal picks edge aw2_1a-1b. A lowercase spelling, another value
// or no value at all keeps aw1_1a-1b, so the comparison is case-sensitive.
TEST_P(ZsDmsRequestCasesTest, GamingHallTakesItsOwnPresenceEdge) {
    struct Case {
        std::optional<std::string> typeInrichting;
        const char* edge;
    } cases[] = {
        {std::nullopt, "aw1_1a-1b"},
        {"Speelautomatenhal", "aw2_1a-1b"},
        {"speelautomatenhal", "aw1_1a-1b"},
        {"Café", "aw1_1a-1b"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // An absent value is shown as "(absent)" in the trace.
        SCOPED_TRACE(c.typeInrichting.value_or("(absent)"));
        ++n;
        TBericht bericht(Format("ZK-AW-%d", n), "9500 AA", n, Format("9500%04d", n));
        bericht.Zaaktypes("|ZT-AW|");
        // Extra holds a value here because Zaaktypes was called first; the element is appended
        // after aangevraagdeZaaktypes.
        if (c.typeInrichting) bericht.Extra->emplace_back("aw.typeInrichting", *c.typeInrichting);
        ASSERT_TRUE(Verwerk(bericht.Key, bericht.Xml())) << Redenen();
        // The edge code comes from the state of the case's process, which shows which edge the
        // process started on.
        EXPECT_EQ(Tekst(Format("select e.code from zaak z, state s, edge e where z.externezaaksleutel = '%s' and "
                               "s.procesnr = z.procesnr and e.edgeid = s.edgenr",
                               bericht.Key)),
                  c.edge);
    }
}

// Each requested change that subject 10 cannot have parks the message with the reasons listed,
// makes no case and makes no subject.
TEST_P(ZsDmsRequestCasesTest, ChangesTheSubjectCannotHaveAreParkedWithoutACase) {
    // Subject 10 has a running process of product type 1 (Drank en Horeca)
    // and none of 3 (Exploitatievergunning) or 28 (Bijzonderheid).
    struct Case {
        // Cases: ZT-WIJZ stands for dh13 and ex2, and neither has both a process and a permit, so
        // one combined reason is given. ZT-DH13 with a permit meets subject 10's running type-1
        // process and is refused as a second application. An unknown address with a change cannot
        // make a subject.
        const char* zaaktypes;
        // Whether the loop inserts a type-1 permit for subject 10 before the message.
        bool vergunning;  // subject 10 holds a valid permit of type 1
        // When true, the address is replaced by subject 10's; otherwise the message keeps its own
        // new address.
        bool bekend;      // the address is subject 10's
        // Every reason, in order, each followed by a newline.
        std::string redenen;
    } cases[] = {
        {"|ZT-DH13|", false, true, "Wijziging Drank en Horeca aangevraagd, maar heeft geen geldige vergunning.\n"},
        {"|ZT-EX2|", false, true,
         "Wijziging Exploitatievergunning aangevraagd, maar heeft geen proces.\n"
         "Wijziging Exploitatievergunning aangevraagd, maar heeft geen geldige vergunning.\n"},
        // The permit of type 1 counts for type code bz5.
        {"|ZT-BZ5|", true, true, "Wijziging Bijzonderheid aangevraagd, maar heeft geen proces.\n"},
        {"|ZT-BZ5|", false, true,
         "Wijziging Bijzonderheid aangevraagd, maar heeft geen proces.\n"
         "Wijziging Bijzonderheid aangevraagd, maar heeft geen geldige vergunning.\n"},
        {"|ZT-WIJZ|", false, true,
         "Wijziging aangevraagd (extern zaaktype ZT-WIJZ), maar geen bijbehorend product heeft proces en geldige "
         "vergunning.\n"},
        {"|ZT-DH13|", true, true, "Heeft al een lopende aanvraag 'Drank en Horeca'.\n"},
        {"|ZT-DH13|", false, false,
         "Fout in VerwerkHorecaAanvraag: Mag geen subject maken, maar geen bestaand subject gevonden. "
         "(uZsDmsRequest, line 881)\n"},
    };
    // The subject count must not change in any case, including the last, whose address is unknown.
    const int subjecten = Count("select count(*) from subject");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Format("%s %s", c.zaaktypes, c.vergunning ? "permit" : "no permit"));
        ++n;
        FDb.Exec("delete from fofoutreden");
        // Permits from the previous case are removed so each case starts without any.
        FDb.Exec("delete from vergunning");
        // Committed before the optional new permit and the message.
        FDb.Db().CommitRetaining();
        if (c.vergunning) Vergunning(10, 1);
        TBericht bericht(Format("ZK-WIJZ-%d", n), "9600 AA", n, Format("9600%04d", n));
        // Only subject 10's address remains; the company element is dropped.
        if (c.bekend) bericht.Betrekking = {Adres(cPostcode10, cHuisnummer10, "a")};
        bericht.Zaaktypes(c.zaaktypes);
        // Every case is parked.
        EXPECT_FALSE(Verwerk(bericht.Key, bericht.Xml()));
        EXPECT_EQ(Redenen(), c.redenen);
        EXPECT_EQ(Zaken(bericht.Key), 0);
        EXPECT_EQ(Count("select count(*) from subject"), subjecten);
    }
}

// The end deadline is the application date plus a number of days. "-10" counts as 10 days and "8"
// as eight weeks. A drinks permit adds two weeks, or six for a paracommercial business; its change
// dh13 adds four. E.g. 8 weeks plus 6 weeks is 98 days.
TEST_P(ZsDmsRequestCasesTest, HandlingTimeSetsTheEndDeadline) {
    // Subject 10's processes stop running and it gets a permit of type 1,
    // so it may have its drinks permit changed (type code dh13).
    FDb.Exec("delete from state where procesnr in (30, 31)");
    FDb.Db().CommitRetaining();
    // A valid type-1 permit is what a dh13 change requires.
    Vergunning(10, 1);
    struct Case {
        const char* naam;
        const char* zaaktypes;
        // Written to max_behandeltijd_ex before each case.
        const char* maxEx;         // max_behandeltijd_ex
        // When given, it is sent as the company's extra element bedrijfstype.
        const char* bedrijfstype;  // nullptr: not sent
        // When true, the address is replaced by subject 10's while the company element stays.
        bool subject10;
        // The expected difference in days between the end deadline and the application date.
        int dagen;
    } cases[] = {
        {"-10: days", "|ZT-EX|", "-10", nullptr, false, 10},
        {"8: weeks", "|ZT-EX|", "8", nullptr, false, 56},
        {"drinks, commercial: 8 + 2 weeks", "|DH-OD|", "8", "Commerciële horecaonderneming", false, 70},
        {"drinks, no business type: 8 + 2 weeks", "|DH-OD|", "8", nullptr, false, 70},
        {"drinks, paracommercial: 8 + 6 weeks", "|DH-OD|", "8", "Paracommerciële instelling", false, 98},
        {"drinks, paracommercial dh13: 8 + 4 weeks", "|ZT-DH13|", "8", "Paracommerciële instelling", true, 84},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naam);
        ++n;
        // Each case sets the setting again, so "-10" does not carry over to later cases.
        FDb.SetInstelling("max_behandeltijd_ex", c.maxEx);
        ExtraLijst bedrijf;
        if (c.bedrijfstype) bedrijf.emplace_back("bedrijfstype", c.bedrijfstype);
        // The business type, when given, goes into the company's extras in Betrekking[1].
        TBericht bericht(Format("ZK-TIJD-%d", n), "9700 AA", n, Format("9700%04d", n), bedrijf);
        // Only the address is replaced, so the message still carries the company and its
        // bedrijfstype.
        if (c.subject10) bericht.Betrekking[0] = Adres(cPostcode10, cHuisnummer10, "a");
        bericht.Zaaktypes(c.zaaktypes);
        ASSERT_TRUE(Verwerk(bericht.Key, bericht.Xml())) << Redenen();
        // Reads the application date, start deadline and end deadline of the process behind the
        // case with this key.
        auto q = FDb.Db().OpenQueryFmt("select p.aanvraagdatum, p.starttermijn, p.eindtermijn from zaak z, proces p "
                                       "where z.externezaaksleutel = '%s' and p.procesid = z.procesnr",
                                       {bericht.Key});
        ASSERT_FALSE(q->Eof());
        // The start date from TBericht::Xml, 20240513.
        const TDateTime aanvraag = EncodeDate(2024, 5, 13);
        EXPECT_EQ(q->Fields(0).AsDateTime(), aanvraag);
        EXPECT_EQ(q->Fields(1).AsDateTime(), aanvraag);
        // TDateTime counts in days, so adding c.dagen moves the date by that many days.
        EXPECT_EQ(q->Fields(2).AsDateTime(), aanvraag + c.dagen);
    }
}

// Each case sets other parties or company extras. It either expects a reason or runs a check on
// the subject that the new case belongs to.
TEST_P(ZsDmsRequestCasesTest, PartiesGetTheirRolesOrAreStruckOff) {
    // Two persons with one BSN; person 20 of the seed has a role on subject 10.
    FDb.Exec("INSERT INTO PERSOON (PERSOONID, SOFINUMMER, ACHTERNAAM, ISRECHTSPERSOON) VALUES (1000, '777666555', "
             "'Dubbel', 0)");
    FDb.Exec("INSERT INTO PERSOON (PERSOONID, SOFINUMMER, ACHTERNAAM, ISRECHTSPERSOON) VALUES (1001, '777666555', "
             "'Dubbel', 0)");
    // Committed so that processing can find both persons.
    FDb.Db().CommitRetaining();
    // An operator company with a visiting address. The check expects the postcode "3511 AA" to be
    // stored without its space, and street and house number to be joined as "Stationsweg 3".
    const std::string exploitant =
        "<ZKN:gerelateerde><ZKN:nietNatuurlijkPersoon><BG:inn.nnpId>880001</BG:inn.nnpId>"
        "<BG:ann.identificatie>EXP-1</BG:ann.identificatie><BG:statutaireNaam>Automaten BV</BG:statutaireNaam>"
        "<BG:bezoekadres><BG:aoa.postcode>3511 AA</BG:aoa.postcode><BG:wpl.woonplaatsNaam>Utrecht"
        "</BG:wpl.woonplaatsNaam><BG:gor.openbareRuimteNaam>Stationsweg</BG:gor.openbareRuimteNaam>"
        "<BG:aoa.huisnummer>3</BG:aoa.huisnummer></BG:bezoekadres></ZKN:nietNatuurlijkPersoon></ZKN:gerelateerde>";
    // A person carrying dhlg.actie schrappen, i.e. a party to be struck off.
    const auto geschrapt = [](const std::string& Bsn) {
        return Persoon(Bsn, "Weg") + Extras({{"dhlg.actie", "schrappen"}});
    };
    struct Case {
        const char* naam;
        std::vector<std::pair<std::string, std::string>> overig;
        // When true, the message uses subject 10's address and requests ZT-EX.
        bool subject10;       // the message is about subject 10 (and requests ZT-EX)
        ExtraLijst bedrijf;   // the company's extras
        const char* reden;    // nullptr: processed
        // Receives the subject of the case made under the message's key.
        std::function<void(int Subject)> controle;
    } cases[] = {
        {"a company operating gaming machines",
         {{exploitant, "AW-EX"}},
         false,
         {{"aw.aantalAutomaten", "2"}},
         nullptr,
         [&](int Subject) {
             // The operator is stored as an exploitant, with its address in the combined form; -1
             // means no matching row.
             const int id = FDb.Db().GetIntegerFmt(
                 "select exploitantid from exploitant where exploitatienummer = 'EXP-1' and naam = 'Automaten BV' and "
                 "straat = 'Stationsweg 3' and postcode = '3511AA' and plaats = 'Utrecht'",
                 {}, -1);
             ASSERT_GT(id, 0);
             // aw.aantalAutomaten "2" gives two machines of the message's company, both linked to
             // this operator.
             EXPECT_EQ(Count(Format("select count(*) from speelauto a, bedrijf b where a.bedrijfnr = b.bedrijfid and "
                                    "b.subjectnr = %d and a.exploitantnr = %d",
                                    Subject, id)),
                       2);
             // The operator company does not also become a person.
             EXPECT_EQ(Count("select count(*) from persoon where naam = 'Automaten BV'"), 0);
         }},
        {"an operator with another role",
         {{Persoon("666555444", "Speler"), "AW-EX"}, {Persoon("666555444", "Speler"), "DH-LG"}},
         false,
         {},
         "Exploitant speelautomaten heeft andere rol dan 100. (uZsDmsRequest, line 346)",
         {}},
        {"a manager struck off who is not a person here",
         {{geschrapt("999888777"), "DH-LG"}},
         false,
         {},
         nullptr,
         [&](int Subject) {
             // Striking off someone unknown creates no person for them, while the initiator still
             // gets role 0 on the new subject.
             EXPECT_EQ(Count("select count(*) from persoon where sofinummer = '999888777'"), 0);
             EXPECT_EQ(Count(Format("select count(*) from rolpersoon r, persoon p where r.persoonnr = p.persoonid and "
                                    "p.sofinummer = '111222333' and r.subjectnr = %d and r.rolnr = 0",
                                    Subject)),
                       1);
         }},
        {"a manager struck off who is a person of the subject",
         {{geschrapt("012345672"), "DH-LG"}},
         true,
         {},
         nullptr,
         [&](int Subject) {
             // The message's address leads to subject 10.
             EXPECT_EQ(Subject, 10);
             // Going by this check, the struck-off BSN belongs to seeded person 20, whose role on
             // subject 10 is removed.
             EXPECT_EQ(Count("select count(*) from rolpersoon where persoonnr = 20 and subjectnr = 10"), 0);
         }},
        {"a BSN twice in the database",
         {{Persoon("777666555", "Dubbel"), "DH-LG"}},
         false,
         {},
         "Persoon met BSN 777666555 komt 2 keer voor in de database. Voeg deze entries samen en probeer het nog een "
         "keer.",
         {}},
        {"a one-man business",
         {},
         false,
         {{"rechtsvorm", "eenmanszaak"}, {"dh.naamHorecabedrijf", "Eigen Zaak"}},
         nullptr,
         [&](int Subject) {
             // For a one-man business, subject and company are named "Extern subject" followed by
             // the subject id, not after dh.naamHorecabedrijf.
             const std::string naam = Format("Extern subject %d", Subject);
             EXPECT_EQ(Count(Format("select count(*) from subject where subjectid = %d and naam = '%s'", Subject, naam)),
                       1);
             EXPECT_EQ(Count(Format("select count(*) from bedrijf where subjectnr = %d and naam = '%s'", Subject, naam)),
                       1);
         }},
    };
    // n keeps keys, house numbers and KvK numbers apart between cases.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naam);
        ++n;
        FDb.Exec("delete from fofoutreden");
        // The case's company extras, such as rechtsvorm, go into the default company element.
        TBericht bericht(Format("ZK-ROL-%d", n), "9820 AA", n, Format("9820%04d", n), c.bedrijf);
        // Replaces the other parties wholesale with the case's list.
        bericht.Overig = c.overig;
        if (c.subject10) {
            // Only the address is swapped; the company element at index 1 stays.
            bericht.Betrekking[0] = Adres(cPostcode10, cHuisnummer10, "a");
            bericht.Zaaktypes("|ZT-EX|");
        }
        // A null reden means the message must be processed.
        EXPECT_EQ(Verwerk(bericht.Key, bericht.Xml()), c.reden == nullptr) << Redenen();
        if (c.reden) {
            EXPECT_EQ(Redenen(), std::string("Fout in VerwerkHorecaAanvraag: ") + c.reden + "\n");
            EXPECT_EQ(Zaken(bericht.Key), 0);
        } else {
            // -1 is passed when no case exists; the check functions then fail on it.
            c.controle(FDb.Db().GetIntegerFmt("select subjectnr from zaak where externezaaksleutel = '%s'",
                                              {bericht.Key}, -1));
        }
    }
}

// ---------------------------------------------------------------- the subject

TEST_P(ZsDmsRequestCasesTest, MinimalMessagesThatCannotReKeyAreParked) {
    // Subject 1000, another company, at 5555 XX 5.
    FDb.Exec("INSERT INTO SUBJECT (SUBJECTID, GEBIEDNR, NAAM, DELETED) VALUES (1000, 1, 'Ander café', 0)");
    FDb.Exec("INSERT INTO BEDRIJF (BEDRIJFID, SUBJECTNR, NAAM, POSTCODE, STRAATNUMMER) VALUES (1000, 1000, "
             "'Ander café', '5555XX', 5)");
    // Committed so that processing sees subject 1000.
    FDb.Db().CommitRetaining();
    // Cases: the first finds subject 1000 by address but hoortBij names case 40 of subject 10. The
    // second finds no subject. The third finds subject 10 but has only other extras, so it belongs
    // to no case.
    struct Case {
        const char* postcode;
        int huisnummer;
        const char* huisletter;
        ExtraLijst extra;
        const char* reden;
    } cases[] = {
        {"5555 XX", 5, "", {{"hoortBij", "ZK-2024-0040"}},
         "Gevonden zaak (ID 40, bij subject met ID 10) hoort niet bij gevonden subject (id 1000). "
         "(uZsDmsRequest, line 754)"},
        {"9800 AA", 1, "", {{"hoortBij", "ZK-2024-0040"}},
         "Minimaal bericht, maar geen bestaand subject gevonden. (uZsDmsRequest, line 880)"},
        {cPostcode10, cHuisnummer10, "a", {{"dh.redenAanvraag", "Overname"}},
         "Zaak is minimaal gevuld, maar hoort bij geen andere zaak. (uZsDmsRequest, line 1439)"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reden);
        ++n;
        FDb.Exec("delete from fofoutreden");
        // An empty KvK is passed; Betrekking is replaced on the next line anyway.
        TBericht bericht(Format("ZK-MINF-%d", n), c.postcode, c.huisnummer, "");
        bericht.Betrekking = {Adres(c.postcode, c.huisnummer, c.huisletter)};
        // No aangevraagdeZaaktypes, so each message is minimal.
        bericht.Extra = c.extra;
        EXPECT_FALSE(Verwerk(bericht.Key, bericht.Xml()));
        EXPECT_EQ(Redenen(), std::string("Fout in VerwerkHorecaAanvraag: ") + c.reden + "\n");
        // Case 40 keeps its own key in every case, so no case was re-keyed.
        EXPECT_EQ(Count("select count(*) from zaak where zaakid = 40 and externezaaksleutel = 'ZK-2024-0040'"), 1);
    }
}

// A lock on subject 10's process 30 parks a minimal re-keying message. The reason names the user
// who holds the lock; user 1 gives a different text that points to another service.
TEST_P(ZsDmsRequestCasesTest, SubjectLockedByAnotherUserParksTheMessage) {
    struct Case {
        int gebruiker;
        const char* reden;
    } cases[] = {
        {3, "Het subject Café De Hoek is in gebruik door Piet Behandelaar."},
        {1,
         "De aanvraag wordt waarschijnlijk door een andere TavroService verwerkt (het subject Café De Hoek is in "
         "gebruik door Front Office)."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gebruiker);
        ++n;
        FDb.Exec("delete from fofoutreden");
        // The token stands for the user in locked_by: 7003 for user 3 and 7001 for user 1.
        const int token = 7000 + c.gebruiker;
        // The lock is set with the current time as locked_time and committed before the message.
        FDb.Db().ExecuteSQLStatementFmt("update proces set locked_by = %d, locked_time = %s where procesid = 30",
                                        {token, DateTimeToSQL(dtOracle, Now())});
        FDb.Db().CommitRetaining();
        TBericht bericht(Format("ZK-LOCK-%d", n), cPostcode10, cHuisnummer10, "");
        bericht.Betrekking = {Adres(cPostcode10, cHuisnummer10, "a")};
        bericht.Extra = ExtraLijst{{"hoortBij", "ZK-2024-0040"}};
        // The minimal message finds subject 10 through its address and case 40 through hoortBij,
        // then meets the lock.
        EXPECT_FALSE(Verwerk(bericht.Key, bericht.Xml()));
        EXPECT_EQ(Redenen(), std::string("Fout in VerwerkHorecaAanvraag: ") + c.reden + "\n");
        // The other user's lock stays; the case keeps its key.
        EXPECT_EQ(Count(Format("select count(*) from proces where procesid = 30 and locked_by = %d", token)), 1);
        EXPECT_EQ(Count("select count(*) from zaak where zaakid = 40 and externezaaksleutel = 'ZK-2024-0040'"), 1);
    }
}

// ---------------------------------------------------------------- the received message

TEST_P(ZsDmsRequestCasesTest, WithoutAnOutsideSystemTheMessageBecomesALocalDocument) {
    // Temporary directories for stored documents and for logs; both must end up empty of any stray
    // output.
    testsupport::TempDir documenten, logmap;
    // The document path gets a trailing slash; the expected path below adds the subject id and the
    // file name.
    FDb.SetInstelling("doelbestanden", documenten.Str() + "/");
    FDb.SetInstelling("log_directory", logmap.Str() + "/");
    // Cases: with the outside service off, the message is saved as a local document when the
    // request runs as a service under the first supplier, or not as a service under the second.
    // Otherwise it is registered outside. In the file name each '/' and ':' of the key becomes
    // '#', e.g. "ZK/2024:1" gives aanvraagZK#2024#1.xml.
    struct Case {
        const char* leverancier;
        const char* externAan;
        bool service;
        const char* key;
        const char* bestand;  // nullptr: registered outside
    } cases[] = {
        {"Decos", "nee", true, "ZK/2024:1", "aanvraagZK#2024#1.xml"},
        {"Orlenvale", "nee", false, "ZK-LOK-2", "aanvraagZK-LOK-2.xml"},
        {"Orlenvale", "nee", true, "ZK-LOK-3", nullptr},
        {"Decos", "ja", true, "ZK-LOK-4", nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ++n;
        FDb.SetInstelling("zsdms_externe_leverancier", c.leverancier);
        FDb.SetInstelling("zsdms_externe_service_aan", c.externAan);
        // The count of documents registered outside before this message, to see whether one is
        // added.
        const size_t documentenVoor = FZsDms.Documenten().size();
        TBericht bericht(c.key, "9900 AA", n, Format("9900%04d", n));
        const std::string soap = bericht.Xml();
        // A custom processing step sets whether the request runs as a service before the
        // application is processed with the current time.
        ASSERT_TRUE(Verwerk(c.key, soap, [&](TZsDmsRequest& Request, TXmlDocument& Doc, const std::string& Soap) {
            Request.SetIsService(c.service);
            return Request.VerwerkAanvraag(Doc, Soap, Now());
        })) << Redenen();
        // The subject of the new case; the local file is stored under this subject's own
        // directory.
        const int subject = FDb.Db().GetIntegerFmt("select subjectnr from zaak where externezaaksleutel = '%s'",
                                                   {SQLQuote(c.key)}, -1);
        const std::string omschrijving = "Creëer-zaakbericht afkomstig uit zaaksysteem";
        if (c.bestand) {
            EXPECT_EQ(FZsDms.Documenten().size(), documentenVoor);
            // Built the same way as the path stored in the document row: document directory,
            // subject id, file name.
            const std::string pad = documenten.Str() + Format("/%d/", subject) + c.bestand;
            EXPECT_EQ(Count(Format("select count(*) from document where subjectnr = %d and naam = '%s' and "
                                   "beschrijving = '%s' and pad = '%s'",
                                   subject, c.bestand, omschrijving, SQLQuote(pad))),
                      1);
            // The file holds the SOAP text exactly as it was sent.
            EXPECT_EQ(testsupport::ReadFile(pad), soap);
        } else {
            // Registered outside instead: one more registration, under the case's key, and no
            // local document row.
            ASSERT_EQ(FZsDms.Documenten().size(), documentenVoor + 1);
            EXPECT_EQ(FZsDms.Documenten().back().ZaakIdentificatie, c.key);
            EXPECT_EQ(Count(Format("select count(*) from document where subjectnr = %d", subject)), 0);
        }
        // Neither the working directory nor the log directory keeps any file afterwards.
        EXPECT_TRUE(std::filesystem::is_empty(FTemp.Str()));
        EXPECT_TRUE(std::filesystem::is_empty(logmap.Str()));
    }
}

// A retry processes the message again with an outside document number, but never calls the outside
// system or writes files. Other party code DH-LG lets the retry through, while code XY parks it
// again.
TEST_P(ZsDmsRequestCasesTest, RetryNeverSavesOrRegistersTheMessage) {
    struct Case {
        const char* code;  // of the other party
        bool klaar;
    } cases[] = {{"DH-LG", true}, {"XY", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The code is part of the key, so the two cases use different keys.
        const std::string key = Format("ZK-RETRY-%s", c.code);
        EXPECT_EQ(Verwerk(key, ZsDmsFixture(key, c.code),
                          [](TZsDmsRequest& Request, TXmlDocument& Doc, const std::string&) {
                              // DOC-77 is the outside document number already known to the retry.
                              return Request.VerwerkAanvraagRetry(Doc, Now(), "DOC-77");
                          }),
                  c.klaar)
            << Redenen();
        // No call at all reaches the outside document service.
        EXPECT_THAT(FZsDms.Calls(), ::testing::IsEmpty());
        EXPECT_TRUE(std::filesystem::is_empty(FTemp.Str()));
        // One case only when the retry was processed.
        EXPECT_EQ(Zaken(key), c.klaar ? 1 : 0);
        // A parked retry keeps the outside document it had.
        EXPECT_EQ(Count(Format("select count(*) from fofoutbericht where externezaaksleutel = '%s' and "
                               "soapexterndocnr = 'DOC-77'",
                               key)),
                  c.klaar ? 0 : 1);
    }
}

// ---------------------------------------------------------------- bounds

// An event message of a natural person; Dagen are the extra elements of
// the event's days.
TBericht Evenement(const std::string& Key, const std::string& Bsn, const ExtraLijst& Dagen) {
    // An empty KvK is passed because Betrekking is replaced below with the address alone.
    TBericht bericht(Key, "1011 AA", 1, "");
    // Fixed event extras: name, location and category "2", which the hoofdevent check reads back
    // as event type 2.
    ExtraLijst extra = {{"ev.naam", "Buurtfeest"}, {"ev.locatie", "Plein 1"}, {"ev.categorie", "2"}};
    // The day elements follow the fixed ones.
    extra.insert(extra.end(), Dagen.begin(), Dagen.end());
    // The event extras attach to the address, and the message carries no company element.
    bericht.Betrekking = {Adres("1011 AA", 1) + Extras(extra)};
    // Each event test passes its own BSN, so every message has a different natural person.
    bericht.Initiator = Persoon(Bsn, "Smit");
    // ZT-EV maps to edge_ev1_1 in the setup.
    bericht.Zaaktypes("|ZT-EV|");
    return bericht;
}

// The limit is 1000 elements of each kind: heeftBetrekkingOp, other parties, all gerelateerde
// together, and event days. One more parks the message, with the element name in the reason.
TEST_P(ZsDmsRequestCasesTest, CountsAreBounded) {
    // Builds Aantal room elements, named "Zaal 0" upwards.
    const auto lokaliteiten = [](int Aantal) {
        std::vector<std::string> r;
        for (int i = 0; i < Aantal; ++i)
            r.push_back("<ZKN:gerelateerde><ZKN:inrichtingselement><ZKN:type>lokaliteit</ZKN:type><ZKN:naam>Zaal " +
                        IntToStr(i) + "</ZKN:naam></ZKN:inrichtingselement></ZKN:gerelateerde>");
        return r;
    };
    // Aantal managers with consecutive BSNs starting at 500000000 plus Van; the tests only use Van
    // 0.
    const auto personen = [](int Aantal, int Van) {
        std::vector<std::pair<std::string, std::string>> r;
        for (int i = 0; i < Aantal; ++i) r.emplace_back(Persoon(IntToStr(500000000 + Van + i), "Lid"), "DH-LG");
        return r;
    };
    struct Case {
        const char* naam;
        std::function<TBericht(const std::string& Key)> maak;
        const char* reden;  // nullptr: processed
    } cases[] = {
        {"1,000 heeftBetrekkingOp",
         [&](const std::string& Key) {
             // The 998 rooms plus the address and the company make exactly 1000 heeftBetrekkingOp.
             TBericht b(Key, "9910 AA", 1, "99100001");
             // Two fewer than the limit, to leave room for the address and the company.
             auto extra = lokaliteiten(998);
             b.Betrekking.insert(b.Betrekking.end(), extra.begin(), extra.end());
             return b;
         },
         nullptr},
        {"1,001 heeftBetrekkingOp",
         [&](const std::string& Key) {
             // The 999 rooms plus the address and the company make 1001 heeftBetrekkingOp, one
             // above the limit.
             TBericht b(Key, "9910 AA", 2, "99100002");
             auto extra = lokaliteiten(999);
             b.Betrekking.insert(b.Betrekking.end(), extra.begin(), extra.end());
             return b;
         },
         "Bericht bevat meer dan 1000 elementen heeftBetrekkingOp."},
        {"1,001 other parties",
         [&](const std::string& Key) {
             TBericht b(Key, "9910 AA", 3, "99100003");
             // The other parties alone exceed their own limit by one.
             b.Overig = personen(1001, 0);
             return b;
         },
         "Bericht bevat meer dan 1000 elementen heeftAlsOverigBetrokkene."},
        {"1,001 parties in all",
         [&](const std::string& Key) {
             TBericht b(Key, "9910 AA", 4, "99100004");
             // Each kind stays within its own bound (999 other parties), yet the other parties
             // together with the company and the initiator make 1001 parties.
             b.Overig = personen(999, 0);  // with the company and the initiator
             return b;
         },
         "Bericht bevat meer dan 1000 elementen gerelateerde."},
        {"1,001 event days",
         [&](const std::string& Key) {
             ExtraLijst dagen;
             // Days from 2 January 2024 onward, one per index. The 1001st is the first one above
             // the limit, and its element name appears in the reason.
             for (int i = 1; i <= 1001; ++i)
                 dagen.emplace_back(Format("ev.periode.%d.datum", i),
                                    FormatDateTime("yyyymmdd", EncodeDate(2024, 1, 1) + i));
             return Evenement(Key, "333000001", dagen);
         },
         "Bericht bevat meer dan 1000 elementen ev.periode.1001.datum."},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naam);
        ++n;
        FDb.Exec("delete from fofoutreden");
        // The key has the form ZK-MAX-n, so each case gets its own.
        const TBericht bericht = c.maak(Format("ZK-MAX-%d", n));
        EXPECT_EQ(Verwerk(bericht.Key, bericht.Xml()), c.reden == nullptr) << Redenen();
        // Parked cases are compared on their reason.
        if (c.reden)
            EXPECT_EQ(Redenen(), std::string("Fout in VerwerkHorecaAanvraag: ") + c.reden + "\n");
        else
            EXPECT_EQ(Count("select count(*) from lokaliteit l, bedrijf b where l.bedrijfnr = b.bedrijfid and "
                            "b.kvknummer = '99100001'"),
                      998);
    }
}

// ---------------------------------------------------------------- on both backends

TEST_P(ZsDmsRequestBackendTest, EventMessageRecordsTheEventDays) {
    // The stored period runs from the first to the last of all days, counting build-up and
    // take-down days. An empty day list is refused, as is a span of more than five years between
    // the first and last day. A single day in 2039 is still accepted.
    struct Case {
        const char* naam;
        ExtraLijst dagen;
        const char* periode;  // nullptr: parked with reden
        const char* reden;
        // The expected number of graphs in the data and bouwdata blobs.
        int data, bouwdata;  // graphs
    } cases[] = {
        {"two days, a build-up and a take-down day",
         {{"ev.periode.1.datum", "20240706"},
          {"ev.periode.1.van", "10:00"},
          {"ev.periode.1.tot", "23:00"},
          {"ev.periode.2.datum", "20240707"},
          {"ev.opbouw.1.datum", "20240705"},
          {"ev.afbouw.1.datum", "20240708"}},
         "05-07-2024 t/m 08-07-2024",
         nullptr,
         2,
         2},
        // More than ten years ahead is still a day.
        {"one day in fifteen years", {{"ev.periode.1.datum", "20391231"}}, "31-12-2039", nullptr, 1, 0},
        {"no days", {}, nullptr, "Geen datums evenement ontvangen. (uZsDmsRequest, line 429)", 0, 0},
        {"a period of more than five years",
         {{"ev.periode.1.datum", "20240601"}, {"ev.periode.2.datum", "20300601"}},
         nullptr,
         "Periode van het evenement (01-06-2024 t/m 01-06-2030) is langer dan vijf jaar.",
         0,
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.naam);
        ++n;
        FDb.Exec("delete from fofoutreden");
        // For n = 1 the initiator's BSN is 333000101.
        const TBericht bericht = Evenement(Format("ZK-EV-%d", n), Format("33300010%d", n), c.dagen);
        // A case is processed exactly when a period is expected.
        EXPECT_EQ(Verwerk(bericht.Key, bericht.Xml()), c.periode != nullptr) << Redenen();
        if (!c.periode) {
            EXPECT_EQ(Redenen(), std::string("Fout in VerwerkHorecaAanvraag: ") + c.reden + "\n");
            EXPECT_EQ(Zaken(bericht.Key), 0);
            // A parked message has no event rows to check.
            continue;
        }
        const int zaak = FDb.Db().GetIntegerFmt("select zaakid from zaak where externezaaksleutel = '%s'",
                                                {bericht.Key}, -1);
        const int subject = FDb.Db().GetIntegerFmt("select subjectnr from zaak where zaakid = %d", {zaak}, -1);
        // The initiator, a natural person, becomes a subpersoon of the subject with the sent BSN.
        EXPECT_EQ(Count(Format("select count(*) from subpersoon where subjectnr = %d and bsnummer = '%s'", subject,
                               Format("33300010%d", n))),
                  1);
        // The process gets one signal with code 'persoon'.
        EXPECT_EQ(Count(Format("select count(*) from signal s, zaak z where z.zaakid = %d and s.procesnr = z.procesnr "
                               "and s.code = 'persoon'",
                               zaak)),
                  1);
        // The process's step description is the event name from ev.naam.
        EXPECT_EQ(Count(Format("select count(*) from proces p, zaak z where z.zaakid = %d and p.procesid = z.procesnr "
                               "and p.stapbeschrijving = 'Buurtfeest'",
                               zaak)),
                  1);
        // The event's main row holds the name, the period text, the location, the type, the
        // subject and the two XML blobs.
        auto q = FDb.Db().OpenQueryFmt("select naam, beschrijvingperiode, beschrijvinglocatie, evenementtypenr, "
                                       "subjectnr, data, bouwdata from hoofdevent where zaaknr = %d",
                                       {zaak});
        ASSERT_FALSE(q->Eof());
        EXPECT_EQ(q->Fields(0).AsString(), "Buurtfeest");
        EXPECT_EQ(q->Fields(1).AsString(), c.periode);
        EXPECT_EQ(q->Fields(2).AsString(), "Plein 1");
        // The event type is 2, from ev.categorie "2".
        EXPECT_EQ(q->Fields(3).AsInteger(), 2);
        EXPECT_EQ(q->Fields(4).AsInteger(), subject);
        // Each blob: one graph per day, iterations from 0; build-up days
        // before take-down days.
        const auto graphs = [](const std::string& Blob, const char* Naam) {
            TXmlDocument doc;
            // The blob must parse as XML, or the test stops.
            doc.LoadXmlChecked(Blob);
            std::vector<std::string> r;
            for (const TXmlNode& g : doc.SelectNodes("/dataset/graph")) {
                EXPECT_EQ(g.Attribute("name"), Naam);
                // Only build-up and take-down graphs carry a 'bouw' value, so only their entries
                // get it.
                const TXmlNode bouw = g.SelectSingleNode("node/data[@name='bouw']");
                r.push_back(g.Attribute("iteration") + (bouw ? " " + bouw.Text() : std::string()) + " " +
                            g.SelectSingleNode("node/data[@name='datum']").Text());
            }
            return r;
        };
        const auto data = graphs(q->Fields(5).AsString(), "io_data");
        const auto bouwdata = graphs(q->Fields(6).AsString(), "io_bouwdata");
        EXPECT_EQ(static_cast<int>(data.size()), c.data);
        EXPECT_EQ(static_cast<int>(bouwdata.size()), c.bouwdata);
        // Only the first case has build-up data, so its contents are checked in full: days as
        // dd-mm-yyyy, the build-up day "op" before the take-down day "af".
        if (c.bouwdata == 2) {
            EXPECT_EQ(data, (std::vector<std::string>{"0 06-07-2024", "1 07-07-2024"}));
            EXPECT_EQ(bouwdata, (std::vector<std::string>{"0 op 05-07-2024", "1 af 08-07-2024"}));
            // Opening and closing time come from ev.periode.1.van and ev.periode.1.tot.
            EXPECT_NE(q->Fields(5).AsString().find("<data name=\"opening\">10:00</data><data name=\"sluiting\">"
                                                   "23:00</data>"),
                      std::string::npos);
        }
    }
}

TEST_P(ZsDmsRequestBackendTest, IdentificationsHoldingAQuoteAreStoredAsSent) {
    // A first message makes the subject, the company and the initiator; a
    // second one, without an address, finds the subject by the KvK number
    // and the initiator by the BSN.
    TBericht eerste("ZK'Q-1", "9950 AA", 1, "");
    // Both ids of the company hold a quote.
    eerste.Betrekking[1] = Nnp("55'01", "99'50", "Quote B.V.");
    // The initiator's BSN and surname both hold a quote.
    eerste.Initiator = Persoon("111'999", "O'Neill");
    ASSERT_TRUE(Verwerk(eerste.Key, eerste.Xml())) << Redenen();
    // The quote is doubled in the SQL literal; the stored KvK number is 99'50, taken from
    // ann.identificatie.
    const int subject = FDb.Db().GetIntegerFmt("select subjectnr from bedrijf where kvknummer = '99''50'", {}, -1);
    ASSERT_GT(subject, 0);
    // Both the external key and the registration number are stored with the quote.
    EXPECT_EQ(Count(Format("select count(*) from zaak where subjectnr = %d and externezaaksleutel = 'ZK''Q-1' and "
                           "registratienummer = 'ZK''Q-1'",
                           subject)),
              1);
    EXPECT_EQ(Count("select count(*) from persoon where sofinummer = '111''999' and achternaam = 'O''Neill'"), 1);

    const int subjecten = Count("select count(*) from subject");
    // An empty postcode and house number 0 are passed, and the address is then removed altogether.
    TBericht tweede("ZK'Q-2", "", 0, "");
    // The same company as in the first message; it is the only thing that can lead to the subject.
    tweede.Betrekking = {Nnp("55'01", "99'50", "Quote B.V.")};
    tweede.Initiator = eerste.Initiator;
    // ZT-EX is requested, because a second DH-OD application for the same subject would meet the
    // case the first message made.
    tweede.Zaaktypes("|ZT-EX|");
    ASSERT_TRUE(Verwerk(tweede.Key, tweede.Xml())) << Redenen();
    // No new subject: the first one was found by its KvK number.
    EXPECT_EQ(Count("select count(*) from subject"), subjecten);
    EXPECT_EQ(Count(Format("select count(*) from zaak where subjectnr = %d and externezaaksleutel = 'ZK''Q-2'",
                           subject)),
              1);
    // The initiator was found by its BSN rather than stored a second time.
    EXPECT_EQ(Count("select count(*) from persoon where sofinummer = '111''999'"), 1);
}

TEST_P(ZsDmsRequestBackendTest, WithoutAStartDateTheCaseKeepsTheDateItWasReceived) {
    // Passed to VerwerkAanvraag as the date of receipt.
    const TDateTime ontvangen = EncodeDate(2025, 2, 3);
    const struct {
        const char* naam;
        // Replaces the literal startdatum element from TBericht::Xml. The empty string removes it.
        const char* startdatum;  // replaces the message's start date element
        const char* datum;       // of the case and process
    } cases[] = {
        {"a start date", "<ZKN:startdatum>20240513</ZKN:startdatum>", "2024-05-13"},
        {"no element", "", "2025-02-03"},
        {"an empty element", "<ZKN:startdatum></ZKN:startdatum>", "2025-02-03"},
        {"no value", "<ZKN:startdatum xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\" "
                     "StUF:noValue=\"geenWaarde\"/>",
         "2025-02-03"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.naam);
        ++n;
        TBericht bericht(Format("ZK-START-%d", n), "9840 AA", n, Format("9840%04d", n));
        // Replaces exactly the element that TBericht::Xml writes.
        const std::string xml =
            StringReplace(bericht.Xml(), "<ZKN:startdatum>20240513</ZKN:startdatum>", c.startdatum);
        // A custom processing step passes the fixed receipt date instead of Now().
        ASSERT_TRUE(Verwerk(bericht.Key, xml, [&](TZsDmsRequest& r, TXmlDocument& doc, const std::string& soap) {
            return r.VerwerkAanvraag(doc, soap, ontvangen);
        })) << Redenen();
        auto q = FDb.Db().OpenQueryFmt(
            "select z.aanvraagdd, p.aanvraagdatum, p.starttermijn, p.eindtermijn from zaak z, proces p "
            "where z.externezaaksleutel = '%s' and p.procesid = z.procesnr",
            {bericht.Key});
        ASSERT_FALSE(q->Eof());
        // Formats a column as yyyy-mm-dd.
        const auto dag = [&](int i) { return FormatDateTime("yyyy-mm-dd", q->Fields(i).AsDateTime()); };
        EXPECT_EQ(dag(0), c.datum);
        EXPECT_EQ(dag(1), c.datum);
        EXPECT_EQ(dag(2), c.datum);
        // Eight weeks of handling time and two of extension.
        EXPECT_EQ(q->Fields(3).AsDateTime() - q->Fields(1).AsDateTime(), 70);
    }
}

// The area is stored in hundredths in an integer column. 21474836 gives 2147483600, which fits;
// 21474837 gives 2147483700, above 2147483647. -21474837 gives -2147483700, below -2147483648.
TEST_P(ZsDmsRequestBackendTest, AnAreaTooLargeForHundredthsParksTheMessage) {
    const struct {
        const char* oppervlakte;
        const char* reden;  // nullptr: processed
    } cases[] = {
        {"21474836", nullptr},
        {"21474837", "Waarde '21474837' van oppervlakte is te groot."},
        {"-21474837", "Waarde '-21474837' van oppervlakte is te groot."},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oppervlakte);
        ++n;
        FDb.Exec("delete from fofoutreden");
        // The terrace count from before the message; it must not change when the message is
        // parked.
        const int terrassen = Count("select count(*) from terras");
        TBericht bericht(Format("ZK-OPP-%d", n), "9850 AA", n, Format("9850%04d", n));
        // A terrace element whose area comes from its extra oppervlakte.
        bericht.Betrekking.push_back(
            "<ZKN:gerelateerde><ZKN:inrichtingselement><ZKN:type>terras</ZKN:type><ZKN:naam>Plein</ZKN:naam>"
            "</ZKN:inrichtingselement></ZKN:gerelateerde>" +
            Extras({{"oppervlakte", c.oppervlakte}}));
        EXPECT_EQ(Verwerk(bericht.Key, bericht.Xml()), c.reden == nullptr) << Redenen();
        if (c.reden) {
            EXPECT_EQ(Redenen(), std::string("Fout in VerwerkHorecaAanvraag: ") + c.reden + "\n");
            EXPECT_EQ(Count("select count(*) from terras"), terrassen);
        } else {
            // The accepted area is stored times one hundred.
            EXPECT_EQ(Count("select count(*) from terras where beschrijving = 'Plein' and oppervlakte = 2147483600"),
                      1);
        }
    }
}

TEST_P(ZsDmsRequestBackendTest, ALegalPersonIsStoredOnceUnderItsKvkNumber) {
    // A company with nnpId "1" followed by its KvK number, the KvK number as ann.identificatie,
    // and a place in its visiting address.
    const auto bedrijf = [](const std::string& Kvk, const std::string& Naam, const std::string& Plaats) {
        return "<ZKN:gerelateerde><ZKN:nietNatuurlijkPersoon><BG:inn.nnpId>1" + Kvk +
               "</BG:inn.nnpId><BG:ann.identificatie>" + Kvk + "</BG:ann.identificatie><BG:statutaireNaam>" + Naam +
               "</BG:statutaireNaam><BG:bezoekadres><BG:wpl.woonplaatsNaam>" + Plaats +
               "</BG:wpl.woonplaatsNaam></BG:bezoekadres></ZKN:nietNatuurlijkPersoon></ZKN:gerelateerde>";
    };
    // The message carries only its address, plus the party when one is given; the KvK argument to
    // TBericht is unused because Betrekking is replaced.
    const auto bericht = [&](const std::string& Key, int Huisnummer, const std::string& Partij) {
        TBericht b(Key, "9860 AA", Huisnummer, "");
        b.Betrekking = {Adres("9860 AA", Huisnummer)};
        if (!Partij.empty()) b.Betrekking.push_back(Partij);
        return b;
    };
    // Processes the message and returns the subject of its case, or -1 when there is none.
    const auto verwerk = [&](const TBericht& b) {
        EXPECT_TRUE(Verwerk(b.Key, b.Xml())) << Redenen();
        return FDb.Db().GetIntegerFmt("select subjectnr from zaak where externezaaksleutel = '%s'", {b.Key}, -1);
    };
    // Each legal person named Vos B.V. as "id|place", in id order.
    const auto vos = [&] {
        std::vector<std::string> r;
        auto q = FDb.Db().OpenQuery("select persoonid, plaats from persoon where isrechtspersoon = 1 and "
                                    "naam = 'Vos B.V.' order by persoonid");
        for (; !q->Eof(); q->Next()) r.push_back(q->Fields(0).AsString() + "|" + q->Fields(1).AsString());
        return r;
    };
    // The distinct persons with role 10 on the subject, in id order.
    const auto rechtspersonen = [&](int Subject) {
        std::vector<int> r;
        auto q = FDb.Db().OpenQueryFmt(
            "select distinct persoonnr from rolpersoon where rolnr = 10 and subjectnr = %d order by persoonnr",
            {Subject});
        for (; !q->Eof(); q->Next()) r.push_back(q->Fields(0).AsInteger());
        return r;
    };

    // A holding of another name takes the legal-person role at the address
    // first, before the company itself is known there.
    TBericht holding = bericht("ZK-RP-0", 1, "");
    // The holding is passed as another party with code RP.
    holding.Overig = {{bedrijf("98609999", "Holding B.V.", "Breda"), "RP"}};
    const int subject = verwerk(holding);
    ASSERT_GT(subject, 0);
    // The holding's person id, used to check that the company is stored as a separate row.
    const int h = FDb.Db().GetInteger("select persoonid from persoon where naam = 'Holding B.V.'");

    // The company itself: a legal person of its own, not the holding.
    TBericht eerste = bericht("ZK-RP-1", 1, bedrijf("98600001", "Vos B.V.", "Utrecht"));
    eerste.Zaaktypes("|ZT-EX|");
    // The same address leads to the holding's subject.
    EXPECT_EQ(verwerk(eerste), subject);
    const auto na1 = vos();
    ASSERT_EQ(na1.size(), 1u);
    // The id is the text before the '|'.
    const int v = StrToInt(na1[0].substr(0, na1[0].find('|')));
    EXPECT_EQ(na1[0], IntToStr(v) + "|Utrecht");
    // The holding row keeps its own name.
    EXPECT_EQ(Tekst(Format("select naam from persoon where persoonid = %d", h)), "Holding B.V.");

    // Again: the same row, with its new place, and no other legal person.
    TBericht tweede = bericht("ZK-RP-2", 1, bedrijf("98600001", "Vos B.V.", "Zeist"));
    tweede.Zaaktypes("|ZT-AW|");
    // The same address leads to the same subject again.
    EXPECT_EQ(verwerk(tweede), subject);
    // The same KvK number updates the one row, whose place changes to Zeist.
    EXPECT_EQ(vos(), std::vector<std::string>{IntToStr(v) + "|Zeist"});
    // Both the holding and the company hold role 10 on the subject.
    EXPECT_EQ(rechtspersonen(subject), (std::vector<int>{std::min(h, v), std::max(h, v)}));
    // The company has two role-10 rows on the subject after the two messages that named it.
    EXPECT_EQ(Count(Format("select count(*) from rolpersoon where persoonnr = %d and rolnr = 10 and subjectnr = %d",
                           v, subject)),
              2);

    // Another company of the same name has its own.
    const int ander = verwerk(bericht("ZK-RP-3", 3, bedrijf("98600002", "Vos B.V.", "Zeist")));
    EXPECT_NE(ander, subject);
    const auto beide = vos();
    ASSERT_EQ(beide.size(), 2u);
    // beide is ordered by id, so its second entry is the newer row, belonging to KvK 98600002.
    EXPECT_EQ(rechtspersonen(ander), std::vector<int>{StrToInt(beide[1].substr(0, beide[1].find('|')))});
}

TEST_P(ZsDmsRequestBackendTest, AnExistingSubjectKeepsItsEarlierValuesAsOriginals) {
    // Earlier values that the message will overwrite.
    FDb.Exec("update subject set telefoonnummer = '020-1111111', contactpersoon = 'mevrouw Oud', "
             "subjectsoortnr = 2, subjectsoort = 'Café' where subjectid = 10");
    FDb.Db().CommitRetaining();
    // A message with a new name, phone number and business type for subject 10.
    TBericht bericht("ZK-ORG-1", cPostcode10, cHuisnummer10, "12345678",
                     {{"dh.naamHorecabedrijf", "De Nieuwe Hoek"},
                      {"telefoonnummerHorecabedrijf", "020-7654321"},
                      {"soortBedrijf", "Hotel"}});
    // The address now leads to subject 10, and the company element with its extras stays.
    bericht.Betrekking[0] = Adres(cPostcode10, cHuisnummer10, "a");
    // ZT-EX is requested so that subject 10's running type-1 process does not stand in the way.
    bericht.Zaaktypes("|ZT-EX|");
    ASSERT_TRUE(Verwerk(bericht.Key, bericht.Xml())) << Redenen();
    // The message leads to subject 10 rather than a new subject.
    EXPECT_EQ(FDb.Db().GetIntegerFmt("select subjectnr from zaak where externezaaksleutel = '%s'", {bericht.Key}, -1),
              10);
    auto q = FDb.Db().OpenQuery("select org_naam, org_telefoon, org_contactpersoon, org_subjectsoortnr, "
                                "org_subjectsoort, naam, telefoonnummer, contactpersoon, subjectsoortnr, subjectsoort "
                                "from subject where subjectid = 10");
    ASSERT_FALSE(q->Eof());
    std::vector<std::string> waarden;
    for (int i = 0; i < q->FieldCount(); ++i) waarden.push_back(q->Fields(i).AsString());
    // The org_ columns keep the values from before, with subject 10's previous name. The current
    // columns take the message's: the contact person "de heer Visser" from the initiator (gender
    // M, surname Visser), and sort 3 with Hotel.
    EXPECT_EQ(waarden, (std::vector<std::string>{"Café De Hoek", "020-1111111", "mevrouw Oud", "2", "Café",
                                                 "De Nieuwe Hoek", "020-7654321", "de heer Visser", "3", "Hotel"}));
}

// The general suite runs on SQLite only.
INSTANTIATE_TEST_SUITE_P(Sqlite, ZsDmsRequestCasesTest, ::testing::Values(TestBackend::Sqlite), TestBackendName);
// The backend suite runs once per backend; TestBackendName names each run after its backend.
INSTANTIATE_TEST_SUITE_P(Backends, ZsDmsRequestBackendTest,
                         ::testing::Values(TestBackend::Sqlite, TestBackend::PostgreSQL), TestBackendName);

}  // namespace
