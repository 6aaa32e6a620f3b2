// The messages of the processing benches: the fixtures of the processing
// tests made distinct, and the person records the fake broker answers with.
// Header only, for the benches that link the fakes.
#pragma once

#include <stdexcept>
#include <string>

#include "FakeEDocs.h"
#include "FakePersonRegistry.h"

namespace bench {

// Every Van in S replaced by Naar; raises when the fixture has none.
inline std::string Vervang(std::string s, const std::string& van, const std::string& naar) {
    if (s.find(van) == std::string::npos) throw std::runtime_error("fixture without " + van);
    for (size_t p = 0; (p = s.find(van, p)) != std::string::npos; p += naar.size()) s.replace(p, van.size(), naar);
    return s;
}

inline std::string Persoon(const std::string& bsn, const std::string& achternaam) {
    return "<person><uitgbav>false</uitgbav><sofinummer>" + bsn + "</sofinummer><voornamen>Piet</voornamen>"
           "<geslachtsnaam>" + achternaam + "</geslachtsnaam><straatnaam>Kerkstraat</straatnaam>"
           "<huisnummer>7</huisnummer></person>";
}

// The hospitality application of the fixture voskfo/horecaAanvraag.xml as
// message I of a run: a company, case, applicant and attachment of its own,
// which eDocs and the broker are told of.
inline std::string HorecaBericht(const std::string& horeca, int i, TFakeEDocs& edocs, TFakeBroker& broker) {
    const auto nr = [i](int basis) { return std::to_string(basis + i); };
    const std::string bsn = nr(300000000), zaak = "HOR.24.05." + nr(100000);
    TFakeEDocs::TDocument bijlage;
    bijlage.Id = "EDOCS-B" + std::to_string(i);
    bijlage.Omschrijving = "Situatietekening";
    bijlage.Zaak = zaak;
    bijlage.ContentType = "application/pdf";
    bijlage.Bestandsnaam = "situatie.pdf";
    bijlage.Versies = {"%PDF-1.4"};
    edocs.AddDocument(bijlage);
    broker.SetPersoon(bsn, Persoon(bsn, "Vos"));
    std::string b = Vervang(horeca, "87654321", nr(20000000));
    b = Vervang(b, "HOR.24.05.00017", zaak);
    b = Vervang(b, "<hor:huisnummer>3</hor:huisnummer>", "<hor:huisnummer>" + nr(1000) + "</hor:huisnummer>");
    b = Vervang(b, "111222333", bsn);
    return Vervang(b, "EDOCS-884211", bijlage.Id);
}

}  // namespace bench
