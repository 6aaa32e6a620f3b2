/*
 * Registers one handler under the base path and keeps everything in a TState shared with it by
 * shared_ptr, guarded by its mutex. A SOAPAction containing zaakdetail is a detail question,
 * answered from the known cases. Any other action is taken as a registration, recorded in Zaken
 * and made known. AddZaak, Zaken and Vragen read or change the same state under the lock.
 */
#include "FakeZakenmagazijnIntake.h"

#include <algorithm>
#include <mutex>

#include "qvxmllib.h"
#include "uXmlDom.h"

struct TFakeIntakeZakenmagazijn::TState {
    mutable std::mutex Lock;
    // Holds the identifiers the detail question accepts: those from AddZaak and those registered.
    // Duplicates are allowed.
    std::vector<std::string> Bekend;
    std::vector<TZaak> Zaken;
    int Vragen = 0;
};

namespace {

std::string Tekst(const TXmlDocument& Doc, const char* Naam) {
    const TXmlNode node = Doc.SelectSingleNode(std::string("//*[local-name()='") + Naam + "']");
    return node ? node.Text() : std::string();
}

std::string Envelope(const std::string& Body) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + Body +
           "</s:Body></s:Envelope>";
}

}  // namespace

TFakeIntakeZakenmagazijn::TFakeIntakeZakenmagazijn(TFakeHttpPeer& Peer, std::string Basis)
    : FPeer(Peer), FBasis(std::move(Basis)), FState(std::make_shared<TState>()) {
    FPeer.SetHandler(FBasis + "/ZakenmagazijnService", [state = FState](const TFakeRequest& r) {
        TXmlDocument doc;
        // An unparsable body gets an empty 400 answer and is neither counted nor kept.
        if (!doc.LoadXml(r.Body)) return TFakeAnswer::Xml("", 400);
        std::lock_guard<std::mutex> lock(state->Lock);
        const std::string actie = r.Header("SOAPAction");
        if (actie.find("zaakdetail") != std::string::npos) {
            // Counted before the lookup, so questions about unknown cases count too.
            ++state->Vragen;
            const std::string id = Tekst(doc, "Identificatie");
            if (std::find(state->Bekend.begin(), state->Bekend.end(), id) == state->Bekend.end())
                return TFakeAnswer::Xml(
                    Envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>Zaak met identificatie " +
                             XmlEscape(id) + " niet gevonden</faultstring></s:Fault>"),
                    500);
            return TFakeAnswer::Xml(Envelope(
                "<ZaakDetailResponse xmlns=\"http://www.webplus.nl/webplus/statuswfm_v2\"><Zaak><Zaakidentificatie>" +
                XmlEscape(id) + "</Zaakidentificatie></Zaak><Oge_id>0</Oge_id></ZaakDetailResponse>"));
        }
        // Braced initialisation fills TZaak in declaration order, so Verzoekidentificatie becomes
        // Identificatie and Einddatumgepland becomes EinddatumGepland. A missing element leaves
        // its field empty.
        TZaak zaak{Tekst(doc, "Verzoekidentificatie"), Tekst(doc, "Bin"),          Tekst(doc, "Bsn"),
                   Tekst(doc, "VerzoekOmschrijving"),  Tekst(doc, "Zaaktypecode"), Tekst(doc, "Einddatumgepland")};
        // The same identifier registered twice is stored twice.
        state->Bekend.push_back(zaak.Identificatie);
        state->Zaken.push_back(std::move(zaak));
        return TFakeAnswer::Xml(Envelope(
            "<MultipleResponse xmlns=\"http://www.webplus.nl/webplus/statuswfm_v2\"><Operatiestatus>operatie "
            "succesvol</Operatiestatus></MultipleResponse>"));
    });
}

void TFakeIntakeZakenmagazijn::AddZaak(const std::string& Identificatie) {
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Bekend.push_back(Identificatie);
}

std::vector<TFakeIntakeZakenmagazijn::TZaak> TFakeIntakeZakenmagazijn::Zaken() const {
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Zaken;
}

int TFakeIntakeZakenmagazijn::Vragen() const {
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Vragen;
}
