// Feeds arbitrary stored message bodies through their processing: a body
// holding a zakLk01 element through the case-creation request, any other
// through the front-office request as a hospitality application, an event
// application or a change of managers; on an in-memory SQLite database with
// the shared seed, eDocs, the case store, the person broker and the ZS-DMS
// answered at once by fake peers in this process. Every run must end
// processed (no parking) or parked with at least one reason; nothing may
// escape but a std::exception the service would log (none is expected).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "FakeEDocs.h"
#include "FakePersonRegistry.h"
#include "FakeZakenmagazijnIntake.h"
#include "FakeZsDms.h"
#include "dmData.h"
#include "dmHistory.h"
#include "dmKORMIniFile.h"
#include "dmProcesControl.h"
#include "dmStUFbgKoppeling.h"
#include "qvdblib.h"
#include "uKormDatabase.h"
#include "uKormSchema.h"
#include "uLog.h"
#include "uVoskFoRequest.h"
#include "uZsDmsRequest.h"
#include "uXmlDom.h"

namespace {

std::string ReadText(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The outside services, answering at once.
struct TPeers {
    TFakeHttpPeer Peer;
    TFakeEDocs EDocs{Peer};
    TFakeIntakeZakenmagazijn Zm{Peer};
    TFakeBroker Broker{Peer};
    TFakeZsDms ZsDms{Peer};

    TPeers() {
        TFakeEDocs::TDocument bijlage;
        bijlage.Id = "EDOCS-884211";
        bijlage.ContentType = "application/pdf";
        bijlage.Bestandsnaam = "situatie.pdf";
        bijlage.Versies = {"%PDF-1.4"};
        EDocs.AddDocument(bijlage);
        Broker.SetPersoon("111222333", "<person><uitgbav>false</uitgbav><sofinummer>111222333</sofinummer>"
                                       "<geslachtsnaam>Vos</geslachtsnaam><straatnaam>'s-Gravenweg</straatnaam>"
                                       "</person>");
    }
};

struct TOmgeving {
    std::unique_ptr<TmodKormIniFile> Ini = std::make_unique<TmodKormIniFile>();
    std::unique_ptr<TKormDatabase> Db;
    std::unique_ptr<TPeers> Peers;
    std::string Temp;
    int Runs = 0;
    int FoBericht = 0;

    TOmgeving() {
        char tmpl[] = "/tmp/korm-fuzz-voskfo-XXXXXX";
        Temp = mkdtemp(tmpl);
        modKormIniFile = Ini.get();
        modDataParent = std::make_unique<TmodDataParent>();
        modData = std::make_unique<TmodData>();
        modHistory = std::make_unique<TmodHistory>();
        modProcesControl = std::make_unique<TmodProcesControl>();
        modStUFbgKoppeling = std::make_unique<TmodStUFbgKoppeling>();
        modDataParent->SetGebruikernummer(1);
        modData->SetGebruikernummer(1);
        NieuweDatabase();
    }

    // A fresh database and fresh peers (they keep every request and
    // document) now and then keep memory flat over a long run.
    void NieuweDatabase() {
        MainDatabase = nullptr;
        Peers.reset();
        Peers = std::make_unique<TPeers>();
        Db = std::make_unique<TKormDatabase>();
        Db->DatabaseName = "FUZZ";
        Db->Backend = TDbBackendParams::Sqlite(":memory:");
        Db->Connect();
        CreateKormSchema(*Db, LoadKormSchemaFile(std::string(KORM_SOURCE_DIR) + "/Schema/korm_schema.sql"));
        RunSQLScript(*Db, ReadText(std::string(KORM_SOURCE_DIR) + "/Schema/test_seed.sql"));
        // The case type of the zakLk01 event seed (the tests add it per test), unless the seed has it.
        if (Db->CountRecord("select count(*) from zaaktype where zaaktype = 'EV-VG'") == 0)
            Db->ExecuteSQLStatement(
                "insert into zaaktype (zaaktypeid, zaaktype, beschrijving, edgecode, second_edge) values ((select "
                "max(zaaktypeid) + 1 from zaaktype), 'EV-VG', 'Evenementenvergunning', 'edge_ev1_0', 'edge_ev1_1')");
        int id = 9000;
        const auto zet = [&](const std::string& naam, const std::string& waarde) {
            Db->ExecuteSQLStatementFmt("insert into instelling (instellingid, naam) values (%d, '%s')",
                                       {++id, SQLQuote(naam)});
            Db->ExecuteSQLStatementFmt("insert into gebiedinst (gebiednr, instellingnr, waarde) values (1, %d, '%s')",
                                       {id, SQLQuote(waarde)});
        };
        for (const auto& [naam, waarde] : Peers->ZsDms.Instellingen()) zet(naam, waarde);
        for (const auto& [naam, waarde] : std::vector<std::pair<std::string, std::string>>{
                 {"tavroservice_temp", Temp},
                 {"edocs_server_adres", Peers->EDocs.Url()},
                 {"zakenmagazijn_server_adres_base", Peers->Zm.BaseUrl()},
                 {"gba_use_callgbaservice", "ja"},
                 {"gba_callgbaservice_address", Peers->Broker.Url()},
                 {"zsdms_externe_service_aan", "ja"},
                 {"zsdms_externe_vertrouwelijkaanduiding", "ZAAKVERTROUWELIJK"},
                 {"zsdms_service_temp", Temp},
                 {"verlenging_behandeltijd", "2"},
                 {"verlenging_behandeltijdparacom", "6"}})
            zet(naam, waarde);
        Db->CommitRetaining();
        MainDatabase = Db.get();
    }
};

TOmgeving* gOmgeving = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GlobalLog->SetLogTypes(TLogTypes{});
    GlobalLog->SetLogToFile(false);
    gOmgeving = new TOmgeving();  // lives for the whole run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TOmgeving& o = *gOmgeving;
    if (++o.Runs % 2000 == 0) o.NieuweDatabase();
    const std::string bericht(reinterpret_cast<const char*>(data), size);
    TXmlDocument doc;
    if (!doc.LoadXml(bericht)) return 0;  // the intake refuses what is no XML
    const int nr = ++o.FoBericht;
    const bool zakLk01 = static_cast<bool>(doc.SelectSingleNode("//*[local-name()='zakLk01']"));
    if (zakLk01) {
        // The intake stores a zakLk01 with its key.
        const TXmlNode sleutel = doc.SelectSingleNode("//*[local-name()='object']/*[local-name()='identificatie']");
        o.Db->ExecuteSQLStatementFmt(
            "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid) values (%d, '%s', 0, 'A')",
            {nr, SQLQuote(sleutel ? sleutel.Text() : std::string(), 40)});
        o.Db->CommitRetaining();
    }
    bool ok = false;
    try {
        if (zakLk01) {
            TZsDmsRequest request(1);
            request.SetFoBerichtID(nr);
            ok = request.VerwerkAanvraag(doc, bericht, Now());
        } else {
            TVoskFoRequest request;
            request.SetFoBerichtID(nr);
            switch (size % 3) {
                case 0: ok = request.VerwerkHorecaAanvraag(doc, bericht, Now()); break;
                case 1: ok = request.VerwerkEvenementAanvraag(doc, bericht, Now()); break;
                default: ok = request.VerwerkWijzigingLeidinggevenden(doc, bericht, Now()); break;
            }
        }
    } catch (const std::exception&) {
        // A database failure while parking: the core tries the message again.
        std::abort();
    }
    o.Db->CommitRetaining();
    const int geparkeerd = o.Db->CountRecordFmt("select count(*) from fofoutbericht where foberichtnr = %d", {nr});
    const int redenen = o.Db->CountRecordFmt(
        "select count(*) from fofoutreden r, fofoutbericht b where r.fofoutberichtnr = b.fofoutberichtid and "
        "b.foberichtnr = %d",
        {nr});
    if (ok ? geparkeerd != 0 : (geparkeerd != 1 || redenen < 1)) std::abort();
    return 0;
}
