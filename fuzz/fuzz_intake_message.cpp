// Feeds arbitrary bodies to the message intake: reading the operation, the
// StUF header check of every ZS-DMS operation, identify-request, and the
// faults made of what they raise. A body is first made what the listener
// hands on (UTF-8, its declaration naming it, line ends CR LF), so that
// arbitrary bytes reach the intake as a client's would. Every answer and
// fault must be well-formed XML, whatever the body held.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Utf8.h"
#include "dmKORMIniFile.h"
#include "dmSoapServer.h"
#include "uKormDatabase.h"
#include "uKormSchema.h"
#include "uLog.h"
#include "uTavroService.h"
#include "uXmlDom.h"
#include "uZsDmsIntake.h"

namespace {

std::unique_ptr<TmodKormIniFile> gIni;
std::unique_ptr<TTavroService> gService;

void CheckWellFormed(const std::string& text) {
    if (text.empty()) return;
    TXmlDocument doc;
    if (!doc.LoadXml(text)) std::abort();
}

void SetUpDatabase() {
    char templ[] = "/tmp/korm-fuzz-XXXXXX";
    const std::string dir = mkdtemp(templ);
    std::ofstream(dir + "/korm.ini") << "databasetype=sqlite\nfilename=" << dir << "/korm.db\n";
    gIni = std::make_unique<TmodKormIniFile>();
    modKormIniFile = gIni.get();
    modKormIniFile->LoadIni(dir + "/korm.ini");
    auto db = modKormIniFile->CreateDb("FuzzSetUp", nullptr);
    db->Backend.Create = true;  // only a creating connection makes the file
    db->Connect();
    CreateKormSchema(*db, LoadKormSchemaFile(std::string(KORM_SOURCE_DIR) + "/Schema/korm_schema.sql"));
    const char* const settings[][2] = {
        {"zsdms_ontvanger_organisatie", "0014"}, {"zsdms_ontvanger_applicatie", "KORM"},
        {"zsdms_ontvanger_administratie", "VERGUNNINGEN"}, {"zsdms_zender_organisatie", "0014"},
        {"zsdms_zender_applicatie", "ZSDMS"}, {"zsdms_zender_administratie", "ZAKEN"}};
    int id = 0;
    for (const auto& s : settings) {
        ++id;
        db->ExecuteSQLStatementFmt("insert into instelling (instellingid, naam) values (%d, '%s')", {id, s[0]});
        db->ExecuteSQLStatementFmt("insert into gebiedinst (gebiednr, instellingnr, waarde) values (1, %d, '%s')",
                                   {id, s[1]});
    }
    db->CommitRetaining();
    db->DisConnect();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    GlobalLog->SetLogTypes(TLogTypes{});
    GlobalLog->SetLogToFile(false);
    SetUpDatabase();
    gService = std::make_unique<TTavroService>(stZsDmsService, "fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    std::string unknown;
    if (utf8::DecodeXmlText(body, "", std::string::npos, unknown) != utf8::TDecodeResult::Ok) return 0;
    NormalizeLineEnds(body);
    try {
        std::string action;
        TXmlDocumentPtr doc = gService->ExtractAction(body, action);
        // Every header check, not only the one the body names.
        const char* const operations[] = {"zakLk01", "edcLk01", "edcLv01", "genereerZaakIdentificatie_Di02",
                                          "genereerDocumentIdentificatie_Di02"};
        for (const char* op : operations) {
            try {
                CheckWellFormed(gService->CheckStuurgegevens(*doc, op));
            } catch (const std::exception& e) {
                CheckWellFormed(TTavroService::GenerateFault(e, stZsDmsService));
            }
        }
        if (action == "identify-request") {
            int id = 0;
            std::string key;
            CheckWellFormed(gService->InitialProcessMessage(body, id, key));
        }
    } catch (const std::exception& e) {
        CheckWellFormed(TTavroService::GenerateFault(e, stZsDmsService));
        CheckWellFormed(TTavroService::GenerateFault(e, stVoskFOService));
    }
    return 0;
}
