#include "dmMain.h"

#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>

#include "MainThread.h"
#include "dmData.h"
#include "dmDataParent.h"
#include "dmInstance.h"
#include "dmKORMIniFile.h"
#include "dmSoapServer.h"
#include "dmStUFbgKoppeling.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "qvlibFiles.h"
#include "qvlibWindows.h"
#include "qvversion.h"
#include "uHealthStatus.h"
#include "uHeapGuard.h"
#include "uNamespaces.h"
#include "uKormUtil.h"
#include "uParkeerExternRequest.h"
#include "uTavroService.h"
#include "uZsDmsLib.h"

std::unique_ptr<TmodMain> modMain;

namespace {

constexpr int cTimerInterval = 1000;
// How far a stored updatedd may drift from the value the fill read (it went
// through a text and a floating day number): two milliseconds.
constexpr double cStampSlack = 2.0 / 86400000.0;
const char* const cQueueDateFormat = "dd-mm-yyyy hh:nn:ss,zzz";

// The row still holds the updatedd the fill read (0: NULL).
std::string UpdatedDDIs(TDateTime Seen) {
    if (Seen <= 0) return "updatedd is null";
    return Format("updatedd >= %s and updatedd <= %s",
                  TimestampToSQL(dtOracle, Seen - cStampSlack), TimestampToSQL(dtOracle, Seen + cStampSlack));
}

// Sets the row's state in Db's open transaction, but only while the row
// still holds what was seen; true when it did (exactly one row changed). A
// competing claim waits for the row and then finds it changed.
bool ClaimRow(TKormDatabase& Db, int FoBerichtID, int Value, TDateTime Now, int SeenVerwerkt,
              TDateTime SeenUpdatedDD) {
    return Db.ExecuteSQLStatementFmt(
               "update fobericht set verwerkt = %d, updatedd = %s where foberichtid = %d and verwerkt = %d and %s",
               {Value, TimestampToSQL(Db.DatabaseType(), Now), FoBerichtID, SeenVerwerkt,
                UpdatedDDIs(SeenUpdatedDD)}) == 1;
}

// The row's case key, whole.
std::string ReadKey(TKormDatabase& Db, int FoBerichtID) {
    return Db.GetTextFmt("select externezaaksleutel from fobericht where foberichtid = %d", {FoBerichtID});
}

std::string DescribeRow(int FoBerichtID, const std::string& Key, const TRowSeen& Seen) {
    return Format("foberichtid %d; externezaaksleutel %s; serviceID %s; toegevoegddd %s; verwerkt: %d; updatedd: %s",
                  FoBerichtID, Key, Seen.ServiceID, FormatDateTime(cQueueDateFormat, Seen.ToegevoegdDD), Seen.Verwerkt,
                  FormatDateTime(cQueueDateFormat, Seen.UpdatedDD));
}

std::string CutOffMessage(const std::string& Key, const TRowSeen& Seen, const std::string& Desc) {
    return Format("Verwerking bericht %s is %d maal mislukt. Aanvraag wordt geparkeerd (%s).", Key, -Seen.Verwerkt,
                  Desc);
}

void SetDone(TKormDatabase& Db, int FoBerichtID, TDateTime Now) {
    Db.ExecuteSQLStatementFmt("update fobericht set verwerkt = %d, updatedd = %s where foberichtid = %d",
                              {1, TimestampToSQL(Db.DatabaseType(), Now), FoBerichtID});
}

// The start line of the listener's memory: its budget and where that came
// from, and where request bodies wait. A budget set above what the process
// may use, or bodies that wait in memory, are warned of.
std::string ListenerMemoryLine(size_t Budget, bool BudgetSet, const TMemoryLimit& Limit, const std::string& Folder,
                               bool FolderSet) {
    const auto mb = [](size_t Bytes) { return std::to_string(Bytes >> 20) + " MB"; };
    const std::string mayUse =
        Limit.Bytes == SIZE_MAX ? "" : mb(Limit.Bytes) + " the process may use (" + Limit.From + ")";
    std::string line = "Listener memory budget " + mb(Budget) + ": ";
    if (BudgetSet)
        line += "listener_memory_mb" + (Budget > Limit.Bytes ? ", WARNING: more than the " + mayUse : "");
    else if (Limit.Bytes == SIZE_MAX)
        line += "the most, what the process may use is not known";
    else if (Budget < Limit.Bytes / 2)
        line += "the most, less than half of the " + mayUse;
    else
        line += "half of the " + mayUse;
    line += "; request bodies past " + std::to_string(TBodySpool::cInMemory >> 10) + " KB wait in " + Folder +
            (FolderSet ? " (listener_body_folder)" : "");
    if (IsMemoryFileSystem(Folder)) line += ", WARNING: a memory file system, the bodies take the service's memory";
    return line;
}

}  // namespace

std::string ExeBaseName() { return std::filesystem::path(ProgramPath()).stem().string(); }

// ---------------------------------------------------------------- plain rules

bool MayTakeMessage(bool IsOnlyService, const std::string& MyID, const std::string& RowServiceID,
                    int Verwerkt, TDateTime ToegevoegdDD, TDateTime Now) {
    const bool Mine = RowServiceID == MyID;
    const double Age = Now - ToegevoegdDD;
    if (IsOnlyService) return Verwerkt == 0 || (Verwerkt < 0 && Mine && Age > cRetryOwnAfter);
    return (Verwerkt < 0 && Mine && Age > cRetryOwnAfter) ||
           (Verwerkt == 0 && Mine && Age < cOwnNewBefore) ||
           (Verwerkt == 0 && !Mine && Age > cOtherNewAfter) ||
           (Verwerkt == 0 && Age > cAnyNewAfter);
}

TServiceType ServiceTypeFromSettings(const std::string& FrontOfficeKoppeling,
                                     const std::string& ZsDmsServiceAan) {
    TServiceType Result = stNone;
    if (FrontOfficeKoppeling == "ja") Result = stVoskFOService;
    if (ZsDmsServiceAan == "ja") {
        if (Result == stVoskFOService)
            throw Exception(
                "Instellingen front_office_koppeling en zsdms_service_aan mogen niet beide op \"Ja\" staan.");
        Result = stZsDmsService;
    }
    if (Result == stNone)
        throw Exception(
            "Eén van de instellingen front_office_koppeling of zsdms_service_aan moet op \"Ja\" staan.");
    return Result;
}

std::string WrapInSoapEnv(const std::string& Body) {
    const std::string_view head = "\"><SOAP-ENV:Header/><SOAP-ENV:Body>", tail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    std::string r = "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"";
    // Its own size: a long message is not grown into twice its size.
    r.reserve(r.size() + std::strlen(korm_ns::SoapEnvelope) + head.size() + Body.size() + tail.size());
    r.append(korm_ns::SoapEnvelope).append(head).append(Body).append(tail);
    return r;
}

std::string LowerCaseAnswerPrefixes(const std::string& Answer) {
    static const std::pair<const char*, const char*> cReplacements[] = {
        {"ZKN:", "zkn:"}, {"StUF:", "stuf:"}, {"SOAP-ENV:", "soapenv:"},
        {"ZKN=", "zkn="}, {"StUF=", "stuf="}, {"SOAP-ENV=", "soapenv="}};
    std::string S = Answer;
    for (const auto& [From, To] : cReplacements) S = StringReplace(S, From, To, true);
    return S;
}

// ---------------------------------------------------------------- TmodMain

TmodMain::TmodMain() : tmrProcessRequest(std::make_unique<QTimer>()) {
    tmrProcessRequest->setInterval(cTimerInterval);
    QObject::connect(tmrProcessRequest.get(), &QTimer::timeout, [this] {
        // Nothing may leave a Qt slot.
        try {
            tmrProcessRequestTimer();
        } catch (...) {
            GlobalLog->AddLog(ltError, "TmodMain.tmrProcessRequestTimer: " + ExceptionMessage(std::current_exception()));
        }
    });
}

TmodMain::~TmodMain() {
    try {
        Finalize();
    } catch (...) {
    }
}

TLog& TmodMain::QLog() const { return FLogQH ? *FLogQH : *GlobalLog; }

size_t TmodMain::QueueLength() const {
    std::lock_guard<std::mutex> Guard(FStateLock);
    return FQueue.size();
}

bool TmodMain::TimerRunning() const {
    std::lock_guard<std::mutex> Guard(FStateLock);
    return FTimerEnabled;
}

std::unique_ptr<TBusyStamp> TmodMain::BusyStamp() const {
    std::lock_guard<std::mutex> Guard(FStateLock);
    return TBusyStamp::Copy(FBusyStamp.get());
}

std::unique_ptr<TBusyStamp> TmodMain::PrevBusyStamp() const {
    std::lock_guard<std::mutex> Guard(FStateLock);
    return TBusyStamp::Copy(FPrevBusyStamp.get());
}

// What the self-test reads changes in one step with the timer's flag: Along
// runs under the same lock. Off: the flag (and Along) first, then the timer
// stops; on: the timer runs first, then the flag. So a message taken is in
// processing before the timer is off, and until it is on again.
void TmodMain::SetTimerEnabled(bool Value, const std::function<void()>& Along) {
    const auto Flag = [&] {
        std::lock_guard<std::mutex> Guard(FStateLock);
        FTimerEnabled = Value;
        if (Along) Along();
    };
    if (!Value) Flag();
    const auto Apply = [this, Value] {
        if (Value)
            tmrProcessRequest->start();
        else
            tmrProcessRequest->stop();
    };
    if (mainthread::IsMainThread())
        Apply();
    else
        mainthread::Synchronize(Apply);
    if (Value) Flag();
}

void TmodMain::SetUpForTest(TServiceType ServiceType, const std::string& MyID, int GebiedID,
                            bool IsOnlyService, std::unique_ptr<TKormDatabase> MainServiceDb,
                            std::unique_ptr<TLog> LogQH) {
    std::lock_guard<std::mutex> Guard(FStateLock);
    FServiceType = ServiceType;
    FMyID = MyID;
    FGebiedID = GebiedID;
    FIsOnlyService = IsOnlyService;
    FMainServiceDb = std::move(MainServiceDb);
    FLogQH = std::move(LogQH);
    FStopping = false;
    FServiceStartTime = Clock();
}

// ---------------------------------------------------------------- start-up

void TmodMain::Initialize() {
    {
        std::lock_guard<std::mutex> Guard(FStateLock);
        FServiceStartTime = Clock();
        FQueue.clear();
        FStopping = false;
    }
    FParkRetryAt.clear();
    GlobalLog->SetLogTypes({ltError});
    LoadIniFile();
    FMainServiceDb = modKormIniFile->CreateDb("FMainServiceDb", nullptr);
    InitGebied();
    InitServiceType();
    InitLogging();
    InitServiceID();
    if (modStUFbgKoppeling) modStUFbgKoppeling->SetServiceMode(true);
    ConnectMainDatabase();
    InitGebruiker();
    InitSoapServer();
    FillQueueFromDb(*FMainServiceDb);
    SetTavroSelfTest([this](std::string& D, std::string& R, std::string& Det, bool& P) { SelfTest(D, R, Det, P); });
    SetTimerEnabled(true);
}

void TmodMain::LoadIniFile() { modKormIniFile->LoadIni(ConfigFileName(ExeBaseName() + ".ini")); }

void TmodMain::InitGebied() {
    const std::string Gebied = modKormIniFile->IniByName("gebied");
    KormAssertAt(!Gebied.empty(), "Geen gebied opgegeven in ini-file.", "dmMain", 631);
    FGebiedID = FMainServiceDb->GetIntegerFmt("select gebiedid from gebied where lower(beschrijving) = '%s'",
                                              {SQLQuote(AnsiLowerCase(Gebied))}, -1);
    KormAssertAt(FGebiedID > 0, "Gebied \"" + Gebied + "\" is onbekend.", "dmMain", 633);
    GlobalLog->AddLogFmt(ltDebug, "Gebied %s: ID %d", {Gebied, FGebiedID});
}

void TmodMain::InitServiceType() {
    FServiceType = ServiceTypeFromSettings(
        modKormIniFile->InstellingByName(*FMainServiceDb, "front_office_koppeling", FGebiedID),
        modKormIniFile->InstellingByName(*FMainServiceDb, "zsdms_service_aan", FGebiedID));
}

void TmodMain::InitLogging() {
    const bool FrontOffice = FServiceType == stVoskFOService;
    std::string Folder = modKormIniFile->InstellingByName(
        *FMainServiceDb, FrontOffice ? "tavroservice_temp" : "zsdms_service_temp", FGebiedID);
    Folder = IncludeTrailingPathDelimiter(Folder);
    const std::string Base = ExeBaseName() + modKormIniFile->IniByName("logsuffix");
    const int Expiry = StrToIntOrZero(
        modKormIniFile->InstellingByName(*FMainServiceDb, "log_verwijderen_na", FGebiedID));

    TLog& L = *GlobalLog;
    L.SetLogDate(true);
    L.SetPath(Folder);
    L.SetLogName(Base + ".log");
    L.SetLogToFile(true);
    L.SetLogIdentifier(true);
    L.SetIdentifyWithThreadID(true);
    L.SetExpirationFilesDays(Expiry);
    CheckLogFile(Folder, Base + ".log");
    if (modKormIniFile->IniByName("dolog") == "true")
        L.SetLogTypes({ltStandard, ltError, ltDebug, ltEngine, ltImportant});
    else
        L.SetLogTypes({ltError, ltImportant});
    L.AddLog(ltStandard, "Logging aan");
    L.AddLog(ltStandard, "Versie TavroService: " + TQVVersionInfo().FileVersion());
    L.AddLog(ltStandard, "Service type:");
    L.AddLogFmt(ltStandard, " - None:  %s", {BoolToTrueFalse(FServiceType == stNone)});
    L.AddLogFmt(ltStandard, " - Vosk:  %s", {BoolToTrueFalse(FServiceType == stVoskFOService)});
    L.AddLogFmt(ltStandard, " - ZsDms: %s", {BoolToTrueFalse(FServiceType == stZsDmsService)});

    auto Q = std::make_unique<TLog>(true, true);
    Q->SetOnError([](void* Sender, const std::string& Text) {
        if (modSOAPServer) modSOAPServer->DoOnErrorLog(Sender, Text);
    });
    Q->SetOnErrorsDropped([](void* Sender, int Count) {
        if (modSOAPServer) modSOAPServer->DoOnErrorLinesDropped(Sender, Count);
    });
    Q->SetLogDate(true);
    Q->SetPath(Folder);
    Q->SetLogName(Base + "_QH.log");
    Q->SetLogToFile(true);
    Q->SetLogIdentifier(true);
    Q->SetIdentifyWithThreadID(true);
    Q->SetExpirationFilesDays(Expiry);
    if (modKormIniFile->IniByName("LogQueueHandling") == "true")
        Q->SetLogTypes({ltStandard, ltError, ltDebug, ltImportant});
    else
        Q->SetLogTypes({ltError, ltImportant});
    Q->AddLog(ltImportant, "LogQueueHandling aan");
    FLogQH = std::move(Q);
}

void TmodMain::InitServiceID() {
    FMyID = modKormIniFile->IniByName("serviceid");
    if (FMyID.empty()) {
        FMyID = NewGUIDString();
        modKormIniFile->AddIni("serviceid", FMyID);
        modKormIniFile->SaveIniFile();
    }
    GlobalLog->AddLogFmt(ltDebug, "Service ID: %s", {FMyID});
    FIsOnlyService = LowerCase(modKormIniFile->IniByName("SingleServiceSetup")) == "ja";
}

void TmodMain::ConnectMainDatabase() {
    GlobalLog->AddLog(ltDebug, "Connecting to kormDatabase.");
    try {
        modKormIniFile->SetDatabaseProperties(MainDatabase, nullptr);
        MainDatabase->Connect();
    } catch (const std::exception& E) {
        GlobalLog->AddLog(ltError, ExceptionMessage(E));
    }
}

void TmodMain::InitGebruiker() {
    std::string Gebruiker;
    const int ID = modDataParent->GetGebruikerExterneBron(Gebruiker);
    if (modInstance) modInstance->SetGebruikernummer(ID);
    if (modDataParent) modDataParent->SetGebruikernummer(ID);
    if (modData) modData->SetGebruikernummer(ID);
}

void TmodMain::InitSoapServer() {
    modSOAPServer->SetSoapVersion(soapversion1_1);
    modSOAPServer->SetOnRequest([this](const std::string& Document, const std::string& Action,
                                       const std::string* Request, TStrings& Answer, const std::string& SoapMsg) {
        static const std::string NoRequest;
        // Both sides are references: the message is not copied.
        DoSoapRequest(Document, Action, Request ? *Request : NoRequest, Answer, SoapMsg);
    });
    // The plain health page is NOK as well while the database is down.
    modSOAPServer->SetHealthCheck(
        [this]() -> std::string { return DatabaseConnected() ? std::string() : "Database is not connected."; });
    InitKeepAlive();
    // What requests in progress may hold in memory together: as set (MB),
    // else a share of what the process may use; and where bodies wait.
    const TMemoryLimit Limit = ProcessMemoryLimit();
    const int Mb = StrToIntOrMinusOne(modKormIniFile->IniByName("listener_memory_mb"));
    const size_t Budget = Mb > 0 ? static_cast<size_t>(Mb) << 20 : DefaultMemoryBudget(Limit.Bytes);
    modSOAPServer->SetMemoryBudget(Budget);
    const std::string BodyFolder = modKormIniFile->IniByName("listener_body_folder");
    if (!BodyFolder.empty()) modSOAPServer->SetBodyFolder(BodyFolder);
    GlobalLog->AddLog(ltImportant, ListenerMemoryLine(Budget, Mb > 0, Limit, modSOAPServer->BodyFolder(),
                                                      !BodyFolder.empty()));
    // How long a request may take to arrive, and how many connections are taken at once.
    TRequestTimeouts Timeouts = modSOAPServer->RequestTimeouts();
    const auto Seconds = [](const char* Name, std::chrono::milliseconds& Value) {
        if (const int S = StrToIntOrMinusOne(modKormIniFile->IniByName(Name)); S >= 0) Value = std::chrono::seconds(S);
    };
    Seconds("listener_head_timeout", Timeouts.Head);
    Seconds("listener_head_timeout_max", Timeouts.HeadMost);
    Seconds("listener_body_timeout", Timeouts.BodyGrace);
    if (const int Rate = StrToIntOrMinusOne(modKormIniFile->IniByName("listener_min_rate")); Rate >= 0)
        Timeouts.MinRate = static_cast<size_t>(Rate);
    modSOAPServer->SetRequestTimeouts(Timeouts);
    if (const int N = StrToIntOrMinusOne(modKormIniFile->IniByName("listener_connections")); N > 0)
        modSOAPServer->SetMaxConnections(static_cast<size_t>(N));
    // PostgreSQL sessions that the stores take at once; made as they are needed, then kept.
    const int Sessions = StrToIntOrMinusOne(modKormIniFile->IniByName("db_intake_sessions"));
    IntakeStores().SetMaxSessions(Sessions > 0 ? static_cast<size_t>(Sessions) : TGroupCommit::cDefaultMaxSessions);
    // Made now: a lack of threads later must never turn a store into a fallback file.
    IntakeStores().Start();
    InitPort();
    InitServiceAddress();
    modSOAPServer->AddService(FServiceAddress, modSOAPServer->WsdlFileName(FServiceAddress));
    GlobalLog->AddLogFmt(ltDebug, "Listening at http://%s:%d/%s",
                         {GetComputerNameStr(), modSOAPServer->SOAPServerPort(), FServiceAddress});
}

void TmodMain::InitKeepAlive() {
    bool KeepAlive = false;
    if (FServiceType == stZsDmsService) KeepAlive = GetLeverancierZsDms(*FMainServiceDb, FGebiedID) != lvDecos;
    modSOAPServer->SetKeepAlive(KeepAlive);
}

void TmodMain::InitPort() {
    std::string Poort = modKormIniFile->IniByName("poort");
    if (Poort.empty())
        Poort = modKormIniFile->InstellingByName(
            *FMainServiceDb, FServiceType == stVoskFOService ? "tavroservice_poort" : "zsdms_service_poort",
            FGebiedID);
    // The listener takes the port as a 16-bit value: no port at all (-1)
    // becomes 65535.
    modSOAPServer->SetSOAPServerPort(StrToIntOrMinusOne(Poort) & 0xFFFF);
}

void TmodMain::InitServiceAddress() {
    FServiceAddress = modKormIniFile->InstellingByName(
        *FMainServiceDb, FServiceType == stVoskFOService ? "tavroservice_adres" : "zsdms_service_adres",
        FGebiedID);
}

// ---------------------------------------------------------------- requests (HTTP threads)

void TmodMain::DoSoapRequest(const std::string& Document, const std::string& Action, const std::string& Request,
                             std::vector<std::string>& Answer, const std::string& SoapMsg) {
    GlobalLog->AddLogFmt(ltStandard, "document: %s; action: %s", {Document, Action});
    if (Document == "healthstatus")
        GetStatusPage(Answer);
    else
        HandleSoapRequest(Document, Request, Answer, SoapMsg);
    std::vector<std::string> Lines{"Answer: "};
    for (const std::string& Line : Answer) Lines.push_back(BoundedText(Line));
    GlobalLog->AddLog(ltStandard, Lines);
}

void TmodMain::HandleSoapRequest(const std::string& Document, const std::string& Request,
                                 std::vector<std::string>& Answer, const std::string& SoapMsg) {
    GlobalLog->AddLog(ltDebug, std::vector<std::string>{"Soap message: ", BoundedText(SoapMsg)});
    std::string Result;
    try {
        if (Document != FServiceAddress) {
            const std::string Msg = "document \"" + Document + "\" unknown";
            GlobalLog->AddLog(ltError, Msg);
            throw Exception(Msg);
        }
        Result = InitialProcessRequest(Request);
    } catch (const EStoresBusy&) {
        throw;  // answered as a busy server: nothing was stored, the client tries again
    } catch (...) {
        Result = TTavroService::GenerateFault(std::current_exception(), FServiceType);
    }
    Answer.assign(1, LowerCaseAnswerPrefixes(WrapInSoapEnv(Result)));
}

std::string TmodMain::InitialProcessRequest(const std::string& Request) {
    TTavroService Service(FServiceType, FMyID, FGebiedID);
    int FoBerichtID = -1;
    std::string Key;
    return Service.InitialProcessMessage(Request, FoBerichtID, Key);
}

// ---------------------------------------------------------------- the queue (main thread)

void TmodMain::FillQueueFromDb(TKormDatabase& ADatabase) {
    // Only an empty queue is filled: it holds a page of rows at the most.
    while (QueueLength() == 0) {
        if (!FFillPass) {
            const int Last = ADatabase.GetInteger("select max(foberichtid) from fobericht", INT_MIN);
            if (Last == INT_MIN) {
                FParkRetryAt.clear();  // no rows: no back-offs
                return;
            }
            FFillPass = TFillPass{Clock(), INT_MIN, Last, {}};
        }
        if (!FillPage(ADatabase)) {
            // The pass has ended: back-offs of rows that are gone (parked or
            // done elsewhere) are dropped.
            std::erase_if(FParkRetryAt, [&](const auto& R) { return !FFillPass->ParkRetrySeen.contains(R.first); });
            FFillPass.reset();
            return;
        }
    }
}

// The next page of the pass; false when it was the last.
bool TmodMain::FillPage(TKormDatabase& ADatabase) {
    struct TRow {
        std::string Key;  // cut as the log cuts it: only log lines quote it
        int ID;
        TRowSeen Seen;
    };
    std::vector<TRow> Rows;
    Rows.reserve(cFillPageRows);
    {
        // No bodies: ProcessItem reads each one when its turn comes.
        auto Q = ADatabase.OpenQueryFmt(
            "select * from (select foberichtid, substr(externezaaksleutel, 1, %d) as externezaaksleutel, serviceid, "
            "toegevoegddd, verwerkt, updatedd from fobericht where verwerkt <= %d and foberichtid > %d and "
            "foberichtid <= %d order by foberichtid) where rownum <= %d",
            {static_cast<int>(cLogLineCut) + 1, 0, FFillPass->After, FFillPass->Last, cFillPageRows});
        for (; !Q->Eof(); Q->Next()) {
            TField& Updated = Q->FieldByName("updatedd");
            Rows.push_back({CutLogLine(Q->FieldByName("externezaaksleutel").AsString()),
                            Q->FieldByName("foberichtid").AsInteger(),
                            {Q->FieldByName("serviceid").AsString(), Q->FieldByName("verwerkt").AsInteger(),
                             Q->FieldByName("toegevoegddd").AsDateTime(),
                             Updated.IsNull() ? 0.0 : Updated.AsDateTime()}});
        }
    }
    const TDateTime Now = FFillPass->Now;
    for (const TRow& R : Rows) {
        FFillPass->After = R.ID;
        const std::string Desc = DescribeRow(R.ID, R.Key, R.Seen);
        if (R.Seen.Verwerkt < -3) {
            // Another service's row changed within the retry age may be in
            // progress there; a row whose parking failed waits as long.
            const bool Recent = R.Seen.UpdatedDD > 0 && Now - R.Seen.UpdatedDD <= cRetryOwnAfter;
            const auto Retry = FParkRetryAt.find(R.ID);
            if ((Recent && R.Seen.ServiceID != FMyID) || (Retry != FParkRetryAt.end() && Now < Retry->second)) {
                QLog().AddLogFmt(ltImportant, "Not adding to queue: %s", {Desc});
            } else {
                // The parking stores the key whole; the log quotes it cut.
                const std::string Key = ReadKey(ADatabase, R.ID);
                QLog().AddLog(ltError, CutOffMessage(R.Key, R.Seen, Desc));
                ParkCutOffRow(R.ID, Key, R.Seen, CutOffMessage(Key, R.Seen, DescribeRow(R.ID, Key, R.Seen)));
            }
        } else if (::MayTakeMessage(FIsOnlyService, FMyID, R.Seen.ServiceID, R.Seen.Verwerkt, R.Seen.ToegevoegdDD,
                                    Now)) {
            QLog().AddLogFmt(ltImportant, "Adding to queue: %s", {Desc});
            AddToQueue(R.Key, R.ID, R.Seen);
        } else {
            QLog().AddLogFmt(ltImportant, "Not adding to queue: %s", {Desc});
        }
        if (FParkRetryAt.contains(R.ID)) FFillPass->ParkRetrySeen.insert(R.ID);
    }
    return Rows.size() == static_cast<size_t>(cFillPageRows);
}

// Claim, parking and done go into the global database object's transaction
// and commit as one, so a row is parked once and never left half parked.
void TmodMain::ParkCutOffRow(int FoBerichtID, const std::string& Key, const TRowSeen& Seen,
                             const std::string& Msg) {
    bool Parked = false;
    try {
        KormAssert(MainDatabase != nullptr, "No global database object.");
        TKormDatabase& Db = *MainDatabase;
        if (!ClaimRow(Db, FoBerichtID, 1, Clock(), Seen.Verwerkt, Seen.UpdatedDD)) {
            // Taken by another service meanwhile.
            Db.RollbackRetaining();
            FParkRetryAt.erase(FoBerichtID);
            return;
        }
        // A failed parking has logged its own lines.
        if (ParkeerExternRequest(Key, "", FoBerichtID, cPrkException, Msg, Seen.ToegevoegdDD)) {
            Db.CommitRetaining();
            Parked = true;
        }
    } catch (...) {
        QLog().AddLog(ltError, "Parkeren FoBericht mislukt: " + ExceptionMessage(std::current_exception()));
    }
    if (Parked) {
        FParkRetryAt.erase(FoBerichtID);
        return;
    }
    RollbackMainDatabase();
    FParkRetryAt[FoBerichtID] = Clock() + cRetryOwnAfter;
    QLog().AddLogFmt(ltError, "FoBericht met ID %d is niet geparkeerd; wordt later opnieuw geprobeerd.", {FoBerichtID});
}

void TmodMain::RollbackMainDatabase() {
    try {
        if (MainDatabase && MainDatabase->Connected()) MainDatabase->RollbackRetaining();
    } catch (...) {
        QLog().AddLog(ltError, "Rollback mislukt: " + ExceptionMessage(std::current_exception()));
    }
}

void TmodMain::AddToQueue(const std::string& ExterneZaakSleutel, int FoBerichtID, const TRowSeen& Seen) {
    // The queue holds no key: the lines quote it cut.
    const std::string Key = CutLogLine(ExterneZaakSleutel);
    QLog().AddLogFmt(ltDebug, "TmodMain.AddToQueue -- FoBerichtID: %d; ExterneZaakSleutel: %s.", {FoBerichtID, Key});
    auto Item = std::make_unique<TRequestSoap>();
    Item->FoBerichtID = FoBerichtID;
    Item->Seen = Seen;
    {
        std::lock_guard<std::mutex> Guard(FStateLock);
        FQueue.push_back(std::move(Item));
    }
    QLog().AddLogFmt(ltDebug, "Added message to queue -- FoBerichtID: %d; ExterneZaakSleutel: %s.", {FoBerichtID, Key});
}

bool TmodMain::MayTakeMessage(const std::string& RowServiceID, int Verwerkt, TDateTime ToegevoegdDD) const {
    return ::MayTakeMessage(FIsOnlyService, FMyID, RowServiceID, Verwerkt, ToegevoegdDD, Clock());
}

void TmodMain::SetVerwerkt(int FoBerichtID, int Value) {
    TKormDatabase& Db = *FMainServiceDb;
    if (Value == -1)
        Value = Db.GetIntegerFmt("select verwerkt from fobericht where foberichtid = %d", {FoBerichtID}, -1) - 1;
    Db.ExecuteSQLStatementFmt("update fobericht set verwerkt = %d, updatedd = %s where foberichtid = %d",
                              {Value, TimestampToSQL(Db.DatabaseType(), Clock()), FoBerichtID});
    Db.CommitRetaining();
}

bool TmodMain::ClaimAttempt(int FoBerichtID, int SeenVerwerkt, TDateTime SeenUpdatedDD) {
    return ClaimAttempt(FoBerichtID, SeenVerwerkt, SeenUpdatedDD, Clock());
}

bool TmodMain::ClaimAttempt(int FoBerichtID, int SeenVerwerkt, TDateTime SeenUpdatedDD, TDateTime At) {
    TKormDatabase& Db = *FMainServiceDb;
    try {
        if (!ClaimRow(Db, FoBerichtID, SeenVerwerkt - 1, At, SeenVerwerkt, SeenUpdatedDD)) {
            Db.RollbackRetaining();
            return false;
        }
        Db.CommitRetaining();
        return true;
    } catch (...) {
        try {
            Db.RollbackRetaining();
        } catch (...) {
        }
        throw;
    }
}

std::unique_ptr<TKormDatabase> TmodMain::CreateQueueDb() { return modKormIniFile->CreateDb("QueueDb", FLogQH.get()); }

// The long-lived connections, each made anew here when the server has ended
// it: before the tick's work, never in the middle of it.
bool TmodMain::CheckConnections() {
    return (!FMainServiceDb || FMainServiceDb->CheckConnection()) && (!MainDatabase || MainDatabase->CheckConnection());
}

bool TmodMain::ResetLostAttempts() {
    if (FLostAttempts.empty()) return true;
    // The subject locks that the attempt committed carry its tokens: freed
    // first, or its redo would find its subject locked (for a day) by itself.
    try {
        if (modData) modData->UnLockAll();
    } catch (...) {
        RollbackMainDatabase();
        return false;
    }
    for (auto It = FLostAttempts.begin(); It != FLostAttempts.end(); It = FLostAttempts.erase(It)) {
        // Only while the row still holds what the claim wrote: the done
        // mark of a commit whose answer was lost stays.
        try {
            const bool Reset =
                ClaimRow(*FMainServiceDb, It->first, 0, Clock(), It->second.Verwerkt, It->second.ClaimedAt);
            FMainServiceDb->CommitRetaining();
            if (Reset)
                QLog().AddLogFmt(ltImportant, "FoBericht met ID %d: verbinding met de database verloren tijdens de "
                                              "verwerking; verwerkt weer 0.", {It->first});
        } catch (...) {
            try {
                FMainServiceDb->RollbackRetaining();
            } catch (...) {
            }
            return false;
        }
    }
    return true;
}

void TmodMain::tmrProcessRequestTimer() {
    {
        std::lock_guard<std::mutex> Guard(FStateLock);
        if (FStopping || FProcessing) return;
        FProcessing = true;
    }
    std::unique_ptr<TRequestSoap> Item;
    // While a connection cannot be made anew, the tick does nothing (it is
    // tried again at the next one); rows whose attempt lost its session go
    // back to 0 before the fill.
    if (CheckConnections() && ResetLostAttempts()) {
        try {
            std::unique_ptr<TKormDatabase> QueueDb = CreateQueueDb();
            if (QueueLength() == 0) FillQueueFromDb(*QueueDb);
            std::lock_guard<std::mutex> Guard(FStateLock);
            if (!FQueue.empty()) {
                QLog().AddLogFmt(ltDebug, "Queue: %d", {static_cast<int>(FQueue.size())});
                Item = std::move(FQueue.front());
                FQueue.pop_front();
            }
        } catch (...) {
            QLog().AddLog(ltError, "TmodMain.tmrProcessRequestTimer: " + ExceptionMessage(std::current_exception()));
        }
    }
    if (Item) {
        QLog().AddLog(ltDebug, "found a message");
        try {
            SetTimerEnabled(false, [&] {
                FBusyStamp = std::make_unique<TBusyStamp>();
                FBusyStamp->StartTime = Clock();
                FBusyStamp->FoBerichtID = Item->FoBerichtID;
            });
            ProcessItem(*Item);
        } catch (...) {
            QLog().AddLogFmt(ltError, "Verwerken FoBericht met ID %d mislukt: %s",
                             {Item->FoBerichtID, ExceptionMessage(std::current_exception())});
            // Half work of the attempt must not ride along with the next commit.
            RollbackMainDatabase();
        }
    }
    EndProcessing();
}

void TmodMain::ProcessItem(TRequestSoap& Item) {
    Item.ExterneZaakSleutel = ReadKey(*FMainServiceDb, Item.FoBerichtID);
    QLog().AddLogFmt(ltDebug, "Verwerk FoBericht met ID %d; ExterneZaakSleutel: %s.",
                     {Item.FoBerichtID, CutLogLine(Item.ExterneZaakSleutel)});
    {
        // The stamp is there since the message was taken; now with its key.
        std::lock_guard<std::mutex> Guard(FStateLock);
        if (FBusyStamp) FBusyStamp->Zaaksleutel = Item.ExterneZaakSleutel;
    }
    FMainServiceDb->Refresh();
    const int Verwerkt =
        FMainServiceDb->GetIntegerFmt("select verwerkt from fobericht where foberichtid = %d", {Item.FoBerichtID}, -1);
    if (Verwerkt > 0) {
        QLog().AddLogFmt(ltDebug, "FoBericht met ID %d is blijkbaar al verwerkt.", {Item.FoBerichtID});
        return;
    }
    // The take rule again on the fresh value, and the claim only while the
    // row still holds what the fill saw: a row another service took
    // meanwhile (or is processing now) is left alone.
    const auto Skipped = [&] {
        QLog().AddLogFmt(ltDebug, "FoBericht met ID %d is intussen gewijzigd (verwerkt: %d); overgeslagen.",
                         {Item.FoBerichtID, Verwerkt});
    };
    if (!MayTakeMessage(Item.Seen.ServiceID, Verwerkt, Item.Seen.ToegevoegdDD)) {
        Skipped();
        return;
    }
    // An attempt that lost a database session (its claim's commit
    // included) ends as one that raised does: what it wrote is gone with
    // the session and the row goes back to 0, to be redone whole at the
    // next fill; it is no cut-off attempt.
    const uint64_t LostBefore = TOraBaseDatabase::LostSessionFailures();
    const TDateTime ClaimedAt = Clock();
    const auto IfLost = [&] {
        if (TOraBaseDatabase::LostSessionFailures() == LostBefore) return;
        FLostAttempts[Item.FoBerichtID] = {Item.Seen.Verwerkt - 1, ClaimedAt};
        ResetLostAttempts();
    };
    bool Done = false;
    try {
        if (!ClaimAttempt(Item.FoBerichtID, Item.Seen.Verwerkt, Item.Seen.UpdatedDD, ClaimedAt) || !ReadBody(Item)) {
            Skipped();
            return;
        }
        Done = RunAttempt(Item);
    } catch (...) {
        IfLost();
        throw;
    }
    if (!Done) IfLost();
}

namespace {
// What the processing of a message may hold beside what the budget admitted
// for the message itself.
constexpr size_t cProcessingRoom = size_t{32} << 20;
// The copies of the message that its registration holds at once.
constexpr size_t cRegistrationCopies = 4;
}  // namespace

// The claimed message processed; true when it is done and committed.
bool TmodMain::RunAttempt(TRequestSoap& Item) {
    // The subject keys the attempt claimed stay claimed up to its commit or
    // rollback, so another instance finds what it made.
    struct TReleaseKeys {
        ~TReleaseKeys() {
            if (MainDatabase) MainDatabase->ReleaseKeys();
        }
    } ReleaseKeys;
    // Processing parses the message as its intake did, and besides sends it
    // whole to be registered (read, wrapped, encoded and sent): it takes its
    // turn in the listener's memory budget for that (and is not refused at
    // a stop).
    // What it really holds, the message read included, is held to that
    // claim (with what others claimed meanwhile, as their memory is counted
    // with it) and a room of its own for what it holds beside the message
    // (settings, rows, peers' answers): past it the message is parked, its
    // work undone, rather than the process ended.
    TMemoryBudget::TClaim Memory;
    std::optional<THeapGuard> Guard;
    if (modSOAPServer) {
        TMemoryBudget& Budget = modSOAPServer->Budget();
        const size_t Before = Budget.State().Used;
        const size_t Cost = EstimateRequestCost(Item.Request) + cRegistrationCopies * Item.Request.size();
        Memory = Budget.Admit(std::min(Cost, Budget.Capacity()), false);
        const size_t Read = Item.Request.capacity() + Item.SOAPMsg.capacity();
        Guard.emplace([&Budget, &Memory, Before, Read] {
            const size_t Used = Budget.State().Used;
            const size_t Claimed = std::max(Memory.Bytes(), Used > Before ? Used - Before : 0);
            return (Claimed > Read ? Claimed - Read : 0) + cProcessingRoom;
        });
    }
    if (!FinalProcessRequest(Item)) {
        // The attempt counts like a cut-off one: the lowered value stays, so
        // the message is retried later and parked after four attempts.
        RollbackMainDatabase();
        return false;
    }
    // The work, any parking and the mark commit together: never done without
    // the work, never the work without done.
    try {
        KormAssert(MainDatabase != nullptr, "No global database object.");
        SetDone(*MainDatabase, Item.FoBerichtID, Clock());
        MainDatabase->CommitRetaining();
        return true;
    } catch (...) {
        QLog().AddLogFmt(ltError, "Commit na verwerken FoBericht met ID %d mislukt: %s",
                         {Item.FoBerichtID, ExceptionMessage(std::current_exception())});
        RollbackMainDatabase();
        return false;
    }
}

// The body of the claimed row; false when the row is gone meanwhile. The
// read is committed at once: the core's connection holds no transaction
// (nor a lock on the table) while the message is processed.
bool TmodMain::ReadBody(TRequestSoap& Item) {
    bool Found = false;
    {
        auto Q =
            FMainServiceDb->OpenQueryFmt("select bericht from fobericht where foberichtid = %d", {Item.FoBerichtID});
        Found = !Q->Eof();
        if (Found) Item.Request = Q->FieldByName("bericht").AsString();
    }
    FMainServiceDb->CommitRetaining();
    if (Found) Item.SOAPMsg = WrapInSoapEnv(Item.Request);
    return Found;
}

bool TmodMain::FinalProcessRequest(const TRequestSoap& Item) {
    if (OnFinalProcess) return OnFinalProcess(Item.FoBerichtID, Item.Request, Item.SOAPMsg);
    TTavroService Service(FServiceType, FMyID, FGebiedID);
    return Service.FinalProcessMessage(Item.FoBerichtID, Item.Request, Item.SOAPMsg);
}

void TmodMain::EndProcessing() {
    const auto Ended = [this] {
        if (!FBusyStamp) return;
        FBusyStamp->EndTime = Clock();
        FPrevBusyStamp = std::move(FBusyStamp);
    };
    bool Restart = false;
    {
        std::lock_guard<std::mutex> Guard(FStateLock);
        Restart = !FStopping && !FTimerEnabled;
        if (!Restart) Ended();
    }
    // The timer goes on again on every path, unless a stop came in; the
    // message has ended once it runs.
    if (Restart) SetTimerEnabled(true, Ended);
    bool FinishStop = false;
    {
        std::lock_guard<std::mutex> Guard(FStateLock);
        FProcessing = false;
        FinishStop = FFinalizePending;
    }
    FIdle.notify_all();
    if (FinishStop) Finalize();
}

// ---------------------------------------------------------------- shutdown

void TmodMain::Finalize() {
    {
        std::unique_lock<std::mutex> Lock(FStateLock);
        FStopping = true;
        if (FProcessing) {
            if (mainthread::IsMainThread()) {
                // Called from inside the processing (a nested event loop):
                // the end of the processing finishes the stop.
                FFinalizePending = true;
                return;
            }
            // A stop from another thread waits for the message in processing.
            FIdle.wait(Lock, [this] { return !FProcessing; });
        }
        FFinalizePending = false;
    }
    SetTavroSelfTest({});
    if (!mainthread::IsMainThread() && !mainthread::ApplicationRunning()) {
        std::lock_guard<std::mutex> Guard(FStateLock);
        FTimerEnabled = false;
    } else {
        SetTimerEnabled(false);
    }
    {
        std::lock_guard<std::mutex> Guard(FStateLock);
        FQueue.clear();
        FFillPass.reset();
        FBusyStamp.reset();
        FPrevBusyStamp.reset();
    }
    try {
        if (MainDatabase && MainDatabase->Connected()) MainDatabase->DisConnect();
    } catch (const std::exception& E) {
        GlobalLog->AddLog(ltError, ExceptionMessage(E));
    }
    if (FMainServiceDb) {
        try {
            if (FMainServiceDb->Connected()) FMainServiceDb->DisConnect();
        } catch (const std::exception& E) {
            GlobalLog->AddLog(ltError, ExceptionMessage(E));
        }
        FMainServiceDb.reset();
    }
    // The intake's sessions go with the core's own: the listener has stopped.
    IntakeStores().Close();
    FLogQH.reset();
}

// ---------------------------------------------------------------- health

void TmodMain::SelfTest(std::string& CheckDescription, std::string& CheckResult, std::string& CheckDetails,
                        bool& CheckPassed) {
    try {
        // One self-test at a time: health pages come on many threads at
        // once, and the core's connection has six queries for all its users.
        std::lock_guard<std::mutex> OneAtATime(FSelfTestLock);
        TSelfTestFigures F;
        {
            // One read of what changes together (SetTimerEnabled): never
            // the timer's state of one moment with the stamp of another.
            std::lock_guard<std::mutex> Guard(FStateLock);
            F.QueueLength = static_cast<int>(FQueue.size());
            F.TimerRunning = FTimerEnabled;
            F.BusyStamp = TBusyStamp::Copy(FBusyStamp.get());
            F.PrevBusyStamp = TBusyStamp::Copy(FPrevBusyStamp.get());
        }
        F.Now = Clock();
        F.Oldest = F.Now;
        KormAssert(FMainServiceDb != nullptr, "TmodMain is not initialised.");
        // Counted by the database: a page asks for one row, whatever the
        // backlog. A row of this service's without its date counts from day
        // 0, as a row read whole did.
        const std::string Mine = SQLQuote(FMyID);
        auto Q = FMainServiceDb->OpenQueryFmt(
            "select count(case when serviceid = '%s' and verwerkt = 0 then 1 end) as onverwerkt, "
            "count(case when serviceid = '%s' and verwerkt <> 0 then 1 end) as bezig, "
            "count(case when serviceid = '%s' then null else 1 end) as nietvanmij, "
            "min(case when serviceid = '%s' and verwerkt = 0 then toegevoegddd end) as oudste, "
            "count(case when serviceid = '%s' and verwerkt = 0 and toegevoegddd is null then 1 end) as zonderdatum "
            "from fobericht where verwerkt <= %d",
            {Mine, Mine, Mine, Mine, Mine, 0});
        F.Unprocessed = Q->FieldByName("onverwerkt").AsInteger();
        F.Processing = Q->FieldByName("bezig").AsInteger();
        F.NotMine = Q->FieldByName("nietvanmij").AsInteger();
        if (TField& Oldest = Q->FieldByName("oudste"); !Oldest.IsNull())
            F.Oldest = std::min(F.Oldest, Oldest.AsDateTime());
        if (Q->FieldByName("zonderdatum").AsInteger() > 0) F.Oldest = std::min(F.Oldest, 0.0);
        Q.Close();
        const TSelfTestResult R = JudgeSelfTest(F);
        CheckDescription = R.CheckDescription;
        CheckResult = R.CheckResult;
        CheckDetails = R.CheckDetails;
        CheckPassed = R.CheckPassed;
    } catch (const Exception& E) {
        CheckDescription = "TmodMain.SelfTest";
        CheckResult = E.Message();
        CheckDetails = E.StackTrace();
        CheckPassed = false;
    } catch (const std::exception& E) {
        CheckDescription = "TmodMain.SelfTest";
        CheckResult = E.what();
        CheckDetails.clear();
        CheckPassed = false;
    }
}

// The global database object and the core's own connection; the tick
// notices first when the server has ended the latter's session.
bool TmodMain::DatabaseConnected() const {
    return MainDatabase && MainDatabase->Connected() && FMainServiceDb && FMainServiceDb->Connected();
}

void TmodMain::GetStatusPage(std::vector<std::string>& Answer) {
    TStatusPageInput In;
    SelfTest(In.SelfTest.CheckDescription, In.SelfTest.CheckResult, In.SelfTest.CheckDetails,
             In.SelfTest.CheckPassed);
    In.Requests = modSOAPServer->Requests();
    try {
        In.MemoryBytes = GetProcessMemoryUsage();
    } catch (...) {
        In.MemoryBytes = 0;
    }
    In.ErrorLines = modSOAPServer->TakeErrorLines();
    In.DatabaseConnected = DatabaseConnected();
    Answer = BuildStatusPage(In);
}
