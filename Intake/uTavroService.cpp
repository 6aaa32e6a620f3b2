/*
 * Receives SOAP messages for two kinds of intake and passes stored ones to the request classes.
 * InitialProcessMessage parses the body, checks the action against the installation's list,
 * answers identify-requests directly, and otherwise stores the message through IntakeStores; if
 * the database refuses it, a fallback file holds it. FinalProcessMessage later re-parses a stored
 * message and hands it to a request object built by a registered factory. Factories and the
 * self-test are hooks kept under one mutex as shared pointers, so they can be replaced from any
 * thread while a copy is in use. Failures become SOAP fault text through GenerateFault.
 */
#include "uTavroService.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "Utf8.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibFiles.h"
#include "qvlibWindows.h"
#include "qvversion.h"
#include "qvxmllib.h"
#include "uIntakeNamespaces.h"
#include "uKormDatabase.h"
#include "uKormXmlLib.h"
#include "uLog.h"

// ---------------------------------------------------------------- hooks

namespace {

// Each hook is read as a shared_ptr copy and called outside the lock, so replacing it during a
// call keeps the old function alive until that call returns.
struct THooks {
    std::mutex Lock;
    std::shared_ptr<const TSelfTestProc> SelfTest;
    std::shared_ptr<const TVoskFoRequestFactory> VoskFactory;
    std::shared_ptr<const TZsDmsRequestFactory> ZsDmsFactory;
};

// Never freed: the core's globals clear their hooks as they go, which at an
// exit() may be after this unit's statics are gone.
THooks& Hooks() {
    static THooks* const hooks = new THooks;
    return *hooks;
}

template <typename T>
std::shared_ptr<const T> ReadHook(const std::shared_ptr<const T>& hook) {
    // The copy is taken under the lock; the caller holds its own reference afterwards.
    std::lock_guard lock(Hooks().Lock);
    return hook;
}

template <typename T>
void WriteHook(std::shared_ptr<const T>& hook, T value) {
    // An empty function stores nullptr, so a null pointer means no hook. The allocation happens
    // before the lock is taken.
    auto p = value ? std::make_shared<const T>(std::move(value)) : nullptr;
    std::lock_guard lock(Hooks().Lock);
    hook = std::move(p);
}

// identify-request appears in both lists, since both service kinds answer it.
const char* const cFrontOfficeActions[] = {"horecaAanvraagRequest", "identify-request",
                                           "horecaAanAfmeldenBeheerdersRequest",
                                           "evenementAanvraagRequest"};
const char* const cZsDmsActions[] = {"identify-request",
                                     "zakLk01",
                                     "genereerZaakIdentificatie_Di02",
                                     "edcLk01",
                                     "genereerDocumentIdentificatie_Di02",
                                     "edcLv01"};

// The longest part of a fallback file's name taken from the message, in
// bytes, so the name stays within what a file system accepts.
constexpr size_t cMaxKeyBytes = 120;

// Advances one whole UTF-8 character at a time, so a multi-byte character is never split. Example:
// 119 ASCII bytes followed by a 2-byte character: next becomes 121 > 120, and the cut ends at 119
// bytes.
std::string KeyForFileName(const std::string& Key) {
    std::string cut;
    size_t i = 0;
    while (i < Key.size()) {
        size_t next = i;
        utf8::Next(Key, next);
        if (next > cMaxKeyBytes) break;
        i = next;
    }
    cut = Key.substr(0, i);
    return ReplaceInvalidFileChars(cut);
}

void WriteAll(const std::string& FileName, const std::string& Data) {
    // Without O_CREAT the file must already exist; SaveFallbackFile claims it first.
    const int fd = ::open(FileName.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw EInOutError(Format("Cannot open %s: %s", FileName, std::strerror(errno)));
    size_t done = 0;
    // write may write fewer bytes than asked, so the loop continues from done; EINTR retries the
    // same range.
    while (done < Data.size()) {
        const ssize_t n = ::write(fd, Data.data() + done, Data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved before close, which could change it.
            const int err = errno;
            ::close(fd);
            throw EInOutError(Format("Cannot write %s: %s", FileName, std::strerror(err)));
        }
        done += static_cast<size_t>(n);
    }
    // The file may be the only copy of the message: on disk before it counts.
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw EInOutError(Format("Cannot write %s: %s", FileName, std::strerror(err)));
    }
    // close can report a deferred write error, so its failure also counts as a failed save.
    if (::close(fd) != 0)
        throw EInOutError(Format("Cannot write %s: %s", FileName, std::strerror(errno)));
}

}  // namespace

// Built on first call (C++ makes that initialisation thread-safe); the lambda makes each session
// by name from the configuration object.
TGroupCommit& IntakeStores() {
    // The sessions are made through the configuration, and made anew when
    // it is loaded again.
    static TGroupCommit stores(
        [](const std::string& name) -> std::unique_ptr<TOraBaseDatabase> {
            return modKormIniFile->CreateDb(name, nullptr);
        },
        64, &TmodKormIniFile::Generation);
    return stores;
}

void SetTavroSelfTest(TSelfTestProc Proc) { WriteHook(Hooks().SelfTest, std::move(Proc)); }
void SetVoskFoRequestFactory(TVoskFoRequestFactory Factory) { WriteHook(Hooks().VoskFactory, std::move(Factory)); }
void SetZsDmsRequestFactory(TZsDmsRequestFactory Factory) { WriteHook(Hooks().ZsDmsFactory, std::move(Factory)); }

std::string SaveFallbackFile(const std::string& Folder, const std::string& Prefix,
                             const std::string& Key, const std::string& Request) {
    // An empty Folder means the current directory. The millisecond timestamp keeps names of
    // successive messages apart.
    const std::string name =
        Format("%s%s%s-%s.xml", IncludeTrailingPathDelimiter(Folder.empty() ? "./" : Folder), Prefix,
               KeyForFileName(Key), FormatDateTime("yyyymmdd-hhnnss-zzz", Now()));
    // Claimed exclusively: two messages in the same millisecond get two files.
    const std::string fileName = UniqueFileName(name, true);
    try {
        WriteAll(fileName, Request);
    } catch (...) {
        // An empty or partial file would pass for a saved message.
        ::unlink(fileName.c_str());
        // The caller sees the original failure after the file has been removed.
        throw;
    }
    return fileName;
}

// ---------------------------------------------------------------- TTavroService

TTavroService::TTavroService(TServiceType ServiceType, const std::string& ServiceID, int GebiedID)
    : FGebiedID(GebiedID), FServiceID(ServiceID), FServiceType(ServiceType) {}

// Every type other than stVoskFOService, stNone included, is checked against the ZS-DMS list.
bool TTavroService::IsAllowedAction(TServiceType ServiceType, const std::string& Action) {
    if (ServiceType == stVoskFOService) {
        for (const char* a : cFrontOfficeActions)
            if (Action == a) return true;
        return false;
    }
    for (const char* a : cZsDmsActions)
        if (Action == a) return true;
    return false;
}

TXmlDocumentPtr TTavroService::ExtractAction(const std::string& Request, std::string& Action) {
    GlobalLog->AddLog(ltDebug, "TTavroService.ExtractAction: ");
    auto doc = std::make_unique<TXmlDocument>();
    // Unparsable input raises, with the parser's line, position and reason.
    if (!doc->LoadXml(Request)) {
        const TXmlParseError& e = doc->ParseError();
        // The fault and the log quote a bounded start of what was received.
        throw Exception(Format("Error parsing XML. Line: %d, pos: %d, reason: %s, doc: %s", e.Line, e.Pos,
                               e.Reason, BoundedText(Request)));
    }
    // Only an element names an action (a leading comment or PI does not).
    const TXmlNode first = doc->Node().FirstChild();
    // An empty action matches neither list, so InitialProcessMessage rejects it as unknown.
    Action = first && first.IsElement() ? first.LocalName() : std::string();
    GlobalLog->AddLogFmt(ltDebug, "TTavroService.ExtractAction: %s", {Action});
    return doc;
}

std::string TTavroService::InitialProcessMessage(const std::string& Request, int& FoBerichtID,
                                                 std::string& ExterneZaakSleutel) {
    GlobalLog->AddLog(ltDebug, std::vector<std::string>{"TTavroService.InitialProcessMessage: ", BoundedText(Request)});
    // Reset first, so any exception leaves -1 and an empty key for the caller.
    FoBerichtID = -1;
    ExterneZaakSleutel.clear();
    std::string action;
    TXmlDocumentPtr doc = ExtractAction(Request, action);
    if (!IsAllowedAction(FServiceType, action)) throw Exception("Unknown request type: " + BoundedText(action));
    // Answered for both service kinds without storing anything.
    if (action == "identify-request") return VerwerkIdentifyRequest(*doc);
    if (FServiceType == stVoskFOService)
        return InitialProcessVoskMessage(Request, action, *doc, FoBerichtID, ExterneZaakSleutel);
    if (FServiceType == stZsDmsService)
        return InitialProcessZsDmsMessage(Request, action, *doc, FoBerichtID, ExterneZaakSleutel);
    // Reached only for stNone with an allowed action other than identify-request: the answer is
    // empty.
    return {};
}

std::string TTavroService::InitialProcessVoskMessage(const std::string& Request, const std::string& Action,
                                                     const TXmlDocument& Doc, int& FoBerichtID,
                                                     std::string& ExterneZaakSleutel) {
    GlobalLog->AddLog(ltDebug, "TTavroService.InitialProcessVoskMessage: ");
    // The case key comes from the message's zaakid text before storing, so it is recorded with the
    // row or in the file name.
    ExterneZaakSleutel = GetNodeText(Doc, "zaakid");
    // Stored before the answer is built: -1 means the message went to a fallback file.
    FoBerichtID = SaveZaakRequest(Request, ExterneZaakSleutel);
    std::string response;
    if (Action == "horecaAanvraagRequest")
        response = "horecaAanvraagResponse";
    else if (Action == "horecaAanAfmeldenBeheerdersRequest")
        response = "horecaAanAfmeldenBeheerdersResponse";
    else if (Action == "evenementAanvraagRequest")
        response = "evenementAanvraagResponse";
    std::string answer;
    // An empty element in the front-office namespace, for example horecaAanvraagResponse.
    if (!response.empty()) answer = Format("<%s xmlns=\"%s\"/>", response, intake_ns::FrontOffice);
    GlobalLog->AddLogFmt(ltDebug, "TTavroService.InitialProcessVoskMessage - out FoBerichtID: %d; ExterneZaakSleutel: %s",
                         {FoBerichtID, ExterneZaakSleutel});
    return answer;
}

int TTavroService::SaveZaakRequest(const std::string& Request, const std::string& Key) {
    GlobalLog->AddLogFmt(ltDebug, "TTavroService.SaveZaakRequest %s.", {Key});
    // EStoresBusy passes through, so the client gets a fault and sends again. Any other error
    // saves the message to a file and answers -1, so it is not lost. If the file save throws too,
    // that exception propagates.
    try {
        return SaveZaakRequestToDb(Request, Key);
    } catch (const EStoresBusy&) {
        throw;  // the database did not refuse it: the client tries again
    } catch (const std::exception& e) {
        const std::string fileName = SaveZaakRequestToFile(Request, Key);
        GlobalLog->AddLogFmt(ltError, "Error saving file to Db, saved to file (%s) instead. Original error: %s",
                             {fileName, ExceptionMessage(e)});
        return -1;
    }
}

int TTavroService::SaveZaakRequestToDb(const std::string& Request, const std::string& Key) {
    GlobalLog->AddLogFmt(ltDebug, "TTavroService.SaveZaakRequestToDb %s.", {Key});
    int id = -1;
    // Both statements run on one session inside Run under the label "SaveRequestDb"; id is set
    // inside the lambda. The row starts with verwerkt 0. The message text goes in as a bound blob
    // parameter, not formatted into the SQL.
    IntakeStores().Run("SaveRequestDb", [&](TOraBaseDatabase& db) {
        id = db.GetAnyID("gen_foberichtid");
        db.ExecuteSQLStatementFmt(
            "insert into fobericht (foberichtid, externezaaksleutel, verwerkt, serviceid, toegevoegddd) "
            "values (%d, '%s', 0, '%s', %s)",
            {id, SQLQuote(Key), SQLQuote(FServiceID), TimestampToSQL(db.DatabaseType(), Now())});
        db.UpdateBlob(Format("update fobericht set bericht = :request where foberichtid=%d", id), "request",
                      Request);
    });
    return id;
}

std::string TTavroService::SaveZaakRequestToFile(const std::string& Request, const std::string& Key) {
    GlobalLog->AddLogFmt(ltDebug, "TTavroService.SaveZaakRequestToFile %s.", {Key});
    return SaveFallbackFile(GlobalLog->Path(), "aanvraag-", Key, Request);
}

std::string TTavroService::MaakCheck(const std::string& Description, const std::string& Result, bool Passed,
                                     const std::string& Details) {
    // Every text is XML-escaped; passed becomes "true" or "false".
    return Format("<check passed=\"%s\"><description>%s</description><result>%s</result>"
                  "<details>%s</details></check>",
                  Passed ? "true" : "false", XmlEscape(Description), XmlEscape(Result), XmlEscape(Details));
}

std::string TTavroService::IdentifyChecks(const TXmlDocument& Doc) {
    // Set once the self-test is known to be asked for: earlier exceptions propagate and become a
    // fault, while later ones become a failed check.
    bool selfTestAsked = false;
    try {
        const TXmlNode node = Doc.SelectSingleNode("//*[local-name()='identify-request']");
        // Without selftest="true" no check is made, and the response carries <checks />.
        if (!node || !node.HasAttribute("selftest") || node.Attribute("selftest") != "true") return {};
        selfTestAsked = true;
        const auto selfTest = ReadHook(Hooks().SelfTest);
        if (!selfTest) throw Exception("Self-test not available.");
        std::string description, result, details;
        bool passed = false;
        (*selfTest)(description, result, details, passed);
        return MaakCheck(description, result, passed, details);
    } catch (const std::exception& e) {
        if (!selfTestAsked) throw;
        // The stack trace is available only on the library's Exception type; other exceptions give
        // empty details.
        const auto* ke = dynamic_cast<const Exception*>(&e);
        return MaakCheck("TavroService: Verwerk IdentifyRequest", ExceptionMessage(e), false,
                         ke ? ke->StackTrace() : std::string());
    }
}

std::string TTavroService::VerwerkIdentifyRequest(const TXmlDocument& Doc) {
    std::string checks;
    try {
        checks = IdentifyChecks(Doc);
    } catch (const std::exception& e) {
        // A parse or lookup failure is answered with a fault text instead of an exception.
        return GenerateFault(e, FServiceType);
    }
    checks = checks.empty() ? "<checks />" : "<checks>" + checks + "</checks>";
    GlobalLog->AddLog(ltDebug, "TTavroService.VerwerkIdentifyRequest: ");
    return Format("<identify-response xmlns=\"%s\"><application>Tavro Service</application>"
                  "<version>%s</version>%s</identify-response>",
                  intake_ns::Identify, XmlEscape(TQVVersionInfo().FileVersion()), checks);
}

// Front-office installations get a Dutch fault with a foutMessage detail; every other type gets an
// English one with a faultDetails detail.
std::string TTavroService::GenerateFault(const std::exception& E, TServiceType ServiceType) {
    const std::string details = XmlEscape(GetExceptionDetails(E, false));
    if (ServiceType == stVoskFOService)
        return Format(
            "<s:Fault xmlns:s=\"%s\"><faultcode>s:Client</faultcode>"
            "<faultstring xml:lang=\"nl-NL\">Fout bij verwerken binnengekomen bericht.</faultstring>"
            "<detail><foutMessage xmlns=\"%s\" xmlns:xsi=\"%s\" xmlns:xsd=\"%s\">"
            "<foutCode>OVERIGE FOUT</foutCode><foutDetail>Originele foutmelding:\r\n%s\r\n</foutDetail>"
            "</foutMessage></detail></s:Fault>",
            korm_ns::SoapEnvelope, intake_ns::FrontOffice, korm_ns::XmlSchemaInstance, korm_ns::XmlSchema,
            details);
    return Format(
        "<s:Fault xmlns:s=\"%s\"><faultcode>s:Client</faultcode>"
        "<faultstring>Error processing message.</faultstring>"
        "<detail><qvf:faultDetails xmlns:qvf=\"%s\"><faultCode>qvf:General</faultCode>"
        "<faultDetail>Original error:\r\n%s\r\n</faultDetail></qvf:faultDetails></detail></s:Fault>",
        korm_ns::SoapEnvelope, korm_ns::FaultDetails, details);
}

std::string TTavroService::GenerateFault(std::exception_ptr E, TServiceType ServiceType) {
    try {
        // A null pointer is reported as "Unknown error."; the second catch covers thrown values
        // that are not std::exception.
        if (E) std::rethrow_exception(E);
        throw Exception("Unknown error.");
    } catch (const std::exception& e) {
        return GenerateFault(e, ServiceType);
    } catch (...) {
        return GenerateFault(Exception("Unknown error."), ServiceType);
    }
}

// ---------------------------------------------------------------- processing

bool TTavroService::FinalProcessMessage(int FoBerichtID, const std::string& Request, const std::string& SoapMsg) {
    GlobalLog->AddLog(ltDebug, "TTavroService.FinalProcessMessage: ");
    // stNone processes nothing and answers false.
    switch (FServiceType) {
        case stVoskFOService:
            return FinalProcessVoskMessage(FoBerichtID, Request, SoapMsg);
        case stZsDmsService:
            return FinalProcessZsDmsMessage(FoBerichtID, Request, SoapMsg);
        default:
            return false;
    }
}

bool TTavroService::FinalProcessVoskMessage(int FoBerichtID, const std::string& Request,
                                            const std::string& SoapMsg) {
    GlobalLog->AddLog(ltDebug, std::vector<std::string>{"TTavroService.FinalProcessVoskMessage: ", BoundedText(Request)});
    try {
        const auto factory = ReadHook(Hooks().VoskFactory);
        // Without a factory the message is logged and true is returned, so this does not count as
        // a failure.
        if (!factory) {
            GlobalLog->AddLogFmt(ltImportant, "TTavroService.FinalProcessVoskMessage: no request class for message %d.",
                                 {FoBerichtID});
            return true;
        }
        std::unique_ptr<TVoskFoRequestEntry> request = (*factory)();
        request->SetFoBerichtID(FoBerichtID);
        std::string action;
        TXmlDocumentPtr doc = ExtractAction(Request, action);
        // One timestamp serves as the request date for whichever handler runs. The handlers' bool
        // results are ignored; an action matching none of them does nothing and returns true.
        const TDateTime now = Now();
        if (action == "horecaAanvraagRequest")
            request->VerwerkHorecaAanvraag(*doc, SoapMsg, now);
        else if (action == "horecaAanAfmeldenBeheerdersRequest")
            request->VerwerkWijzigingLeidinggevenden(*doc, SoapMsg, now);
        else if (action == "evenementAanvraagRequest")
            request->VerwerkEvenementAanvraag(*doc, SoapMsg, now);
        return true;
    } catch (...) {
        // Whatever the request class throws ends the attempt, never the program.
        GlobalLog->AddLog(ltError, "TTavroService.FinalProcessVoskMessage error: " +
                                       ExceptionMessage(std::current_exception()));
        return false;
    }
}

bool TTavroService::FinalProcessZsDmsMessage(int FoBerichtID, const std::string& Request,
                                             const std::string& SoapMsg) {
    GlobalLog->AddLog(ltDebug, std::vector<std::string>{"TTavroService.FinalProcessZsDmsMessage: ", BoundedText(Request)});
    try {
        const auto factory = ReadHook(Hooks().ZsDmsFactory);
        // The program entries register the request class: without it a
        // message must never be marked done unprocessed.
        KormAssert(factory != nullptr, "Geen verwerking van zakLk01-berichten geregistreerd.");
        // The area ID from the constructor selects what the request class is built for.
        std::unique_ptr<TZsDmsRequestEntry> request = (*factory)(FGebiedID);
        request->SetFoBerichtID(FoBerichtID);
        std::string action;
        TXmlDocumentPtr doc = ExtractAction(Request, action);
        // Only zakLk01 is processed; any other stored action returns true untouched.
        if (action == "zakLk01") request->VerwerkAanvraag(*doc, SoapMsg, Now());
        return true;
    } catch (...) {
        GlobalLog->AddLog(ltError, "TTavroService.FinalProcessZsDmsMessage error: " +
                                       ExceptionMessage(std::current_exception()));
        return false;
    }
}
