/*
 * Registers two handlers on the given peer. One hands out new case numbers from a counter; the
 * other answers the case detail and multiplerequest SOAP actions from fixtures, with their
 * placeholders filled in. The public fields are its state: tests set Zaken, Fout, FaultStatus and
 * WeigerStatus and read Statussen. Both handlers capture this, so the object must outlive the
 * requests on that peer.
 */
#include "FakeZakenmagazijn.h"

#include "SysUtils.h"
#include "TestSupport.h"
#include "uXmlDom.h"

namespace {

// Replaces each {Field} placeholder in the fixture text with Value.
std::string Fill(std::string Text, const std::string& Field, const std::string& Value) {
    return StringReplace(Text, "{" + Field + "}", Value);
}

// The text of the first element of that local name below Node ('' when none).
std::string Tekst(const TXmlNode& Node, const std::string& Naam) {
    const TXmlNode n = Node.SelectSingleNode(".//*[local-name()='" + Naam + "']");
    return n ? n.Text() : std::string();
}

}  // namespace

TFakeZakenmagazijn::TFakeZakenmagazijn(TFakeHttpPeer& Peer, const std::string& Manager, const std::string& Nummer) {
    Peer.SetHandler(Manager, [this](const TFakeRequest& r) { return Manage(r); });
    Peer.SetHandler(Nummer, [this](const TFakeRequest& r) {
        TXmlDocument doc;
        doc.LoadXmlChecked(r.Body);
        // The counter starts at 6 and is raised before use. For zaaktype KORMxyz in 2024 the first
        // number is KOR.2024.0007, and the next is KOR.2024.0008.
        const std::string nummer =
            Format("%s.%s.%.4d", Tekst(doc.Node(), "zaaktype").substr(0, 3), Tekst(doc.Node(), "jaartal"), ++FLastNumber);
        return TFakeAnswer::Xml(Fill(testsupport::Fixture("zakenmagazijn/nieuwzaaknummer.xml"), "zaaknummer", nummer));
    });
}

TFakeAnswer TFakeZakenmagazijn::Manage(const TFakeRequest& r) {
    TXmlDocument doc;
    doc.LoadXmlChecked(r.Body);
    const std::string action = r.Header("SOAPAction");
    // The action is compared with its quotes included; any other action gets an empty 400 answer.
    if (action == "\"zaakdetail\"") {
        const std::string nummer = Tekst(doc.Node(), "Identificatie");
        // A set Fout is answered before the case is looked up, so it hides known cases too.
        if (!Fout.empty())
            return TFakeAnswer::Xml(Fill(testsupport::Fixture("zakenmagazijn/fault.xml"), "faultstring", Fout),
                                    FaultStatus);
        if (!Zaken.count(nummer))
            return TFakeAnswer::Xml(Fill(testsupport::Fixture("zakenmagazijn/fault.xml"), "faultstring",
                                         "Zaak met identificatie " + nummer + " niet gevonden"),
                                    FaultStatus);
        return TFakeAnswer::Xml(Fill(testsupport::Fixture("zakenmagazijn/zaakdetail.xml"), "zaaknummer", nummer));
    }
    if (action == "\"multiplerequest\"") {
        const TXmlNode zaak = doc.Node().SelectSingleNode(".//*[local-name()='Zaak']");
        const std::string nieuw = zaak ? Tekst(zaak, "Zaakidentificatie") : std::string();
        if (!nieuw.empty()) Zaken.insert(nieuw);
        const TXmlNode status = doc.Node().SelectSingleNode(".//*[local-name()='Status']");
        if (status) {
            // A status update is kept before WeigerStatus is checked, so refused updates are
            // recorded as well.
            Statussen.emplace_back(Tekst(status, "Zaakidentificatie"), Tekst(status, "Statuscode"));
            if (WeigerStatus) return TFakeAnswer::Xml(testsupport::Fixture("zakenmagazijn/operatiestatus_fout.xml"));
        }
        return TFakeAnswer::Xml(testsupport::Fixture("zakenmagazijn/operatiestatus_ok.xml"));
    }
    return TFakeAnswer::Xml("", 400);
}
