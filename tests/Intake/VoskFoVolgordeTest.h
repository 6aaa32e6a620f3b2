// What the three front-office sequences leave in the database, read back for
// the tests: extra information, shadow-field datasets, opening hours, roles.
// Used in process and by the end-to-end tests on both backends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SysUtils.h"
#include "TestSupport.h"
#include "uKormDatabase.h"
#include "uXmlDom.h"

namespace voskfovolgorde {

// A fixture of tests/fixtures/voskfo with replacements (each must be there).
inline std::string Bericht(const std::string& Naam, const std::vector<std::pair<std::string, std::string>>& Vervang = {}) {
    std::string s = testsupport::Fixture("voskfo/" + Naam);
    for (const auto& [van, naar] : Vervang) {
        EXPECT_NE(s.find(van), std::string::npos) << van;
        s = StringReplace(s, van, naar);
    }
    return s;
}

class TUitkomst {
public:
    explicit TUitkomst(TKormDatabase& Db) : FDb(Db) {}

    int Count(const std::string& Sql) { return FDb.CountRecord(Sql); }
    int Int(const std::string& Sql) { return FDb.GetInteger(Sql); }
    std::string Text(const std::string& Sql) { return FDb.GetText(Sql); }

    // The first column of every row, as text, in the statement's order.
    std::vector<std::string> Kolom(const std::string& Sql) {
        std::vector<std::string> result;
        for (auto q = FDb.OpenQuery(Sql); !q->Eof(); q->Next()) result.push_back(q->Fields(0).AsString());
        return result;
    }

    // The subject's extra-information row of that item: -1 when the item
    // does not exist at all, 0 when it exists without a row, 1 with one.
    int Info(int Subject, const std::string& Chapter, const std::string& Item) {
        const int info = Int(Format("select coalesce(min(i.infoid), -1) from info i join infochapter c on "
                                    "c.infochapterid = i.infochapternr where lower(c.chapter) = lower('%s') and i.name = '%s'",
                                    SQLQuote(Chapter), SQLQuote(Item)));
        if (info < 0) return -1;
        return Count(Format("select count(*) from subjectinfo where subjectnr = %d and infonr = %d", Subject, info));
    }
    std::string InfoTekst(int Subject, const std::string& Chapter, const std::string& Item) {
        return Text(Format("select si.infotext from subjectinfo si join info i on i.infoid = si.infonr join "
                           "infochapter c on c.infochapterid = i.infochapternr where si.subjectnr = %d and "
                           "lower(c.chapter) = lower('%s') and i.name = '%s'",
                           Subject, SQLQuote(Chapter), SQLQuote(Item)));
    }

    std::string Schaduw(int Subject, const std::string& Veld) {
        return Text(Format("select v.waarde from shv_subject v join sh_subject s on s.sh_subjectid = "
                           "v.sh_subjectnr where v.subjectnr = %d and s.naam = '%s'",
                           Subject, SQLQuote(Veld)));
    }

    // "dag van-tot" per row of the company's opening hours.
    std::vector<std::string> Openingstijden(int Bedrijf) {
        std::vector<std::string> result;
        for (auto q = FDb.OpenQuery(Format("select dag, van1, tot1 from bedrijfoptijden where bedrijfnr = %d order "
                                           "by dag",
                                           Bedrijf));
             !q->Eof(); q->Next())
            result.push_back(Format("%d %s-%s", q->Fields(0).AsInteger(),
                                    FormatDateTime("h:nn", q->Fields(1).AsDateTime()),
                                    FormatDateTime("h:nn", q->Fields(2).AsDateTime())));
        return result;
    }

    // "role/product type" of the person's roles on the subject, ordered.
    std::vector<std::string> Rollen(int Subject, int Persoon) {
        return Kolom(Format("select rolnr || '/' || produkttypenr from rolpersoon where subjectnr = %d and "
                            "persoonnr = %d order by produkttypenr, rolnr",
                            Subject, Persoon));
    }

    // The iteration numbers of the dataset's graphs of that name; the text
    // must be well-formed XML.
    std::vector<std::string> Iteraties(const std::string& Dataset, const std::string& Graph) {
        std::vector<std::string> result;
        TXmlDocument doc;
        EXPECT_TRUE(doc.LoadXml(Dataset)) << Dataset;
        for (const TXmlNode& g : doc.SelectNodes("//graph[@name='" + Graph + "']"))
            result.push_back(g.Attribute("iteration"));
        return result;
    }

private:
    TKormDatabase& FDb;
};

}  // namespace voskfovolgorde
