// The intake core that both programs start: reads the configuration,
// decides which intake this installation runs, sets up the logs, the
// connections and the listener, answers every SOAP request, and takes the
// stored messages of the queue table one at a time on the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SysUtils.h"
#include "uKormDatabase.h"
#include "uLog.h"
#include "uTavroService.h"

class QTimer;

// A queue row as the fill read it. The claim only wins while the row still
// holds Verwerkt and UpdatedDD, so a row another service took meanwhile is
// skipped.
struct TRowSeen {
    std::string ServiceID;
    int Verwerkt = 0;
    TDateTime ToegevoegdDD = 0;
    TDateTime UpdatedDD = 0;  // 0: NULL
};

// A stored message taken into the in-memory queue. The queue holds the row
// id and what the take rule and the claim read, nothing that has no bound:
// the case key (no length limit on SQLite) and the body are read when the
// message is processed.
struct TRequestSoap {
    int FoBerichtID = -1;
    std::string ExterneZaakSleutel;  // once read
    std::string Request;  // the stored body (column bericht), once read
    std::string SOAPMsg;  // the body wrapped in an envelope, once read
    TRowSeen Seen;
};

// The rows a fill reads from the queue table at a time, and so the most the
// queue holds.
constexpr int cFillPageRows = 500;

// The message being processed, or the last one that was.
struct TBusyStamp {
    TDateTime EndTime = 0;
    int FoBerichtID = -1;
    TDateTime StartTime = 0;
    std::string Zaaksleutel;
    static std::unique_ptr<TBusyStamp> Copy(const TBusyStamp* Stamp) {
        return Stamp ? std::make_unique<TBusyStamp>(*Stamp) : nullptr;
    }
};

// Ages (days) of the take rule. Several services share one database; these
// decide who goes first. Comparisons are strict.
constexpr double cRetryOwnAfter = 0.014;  // own interrupted messages: after 20.16 minutes
constexpr double cOwnNewBefore = 0.042;   // own new messages: within 60.48 minutes
constexpr double cOtherNewAfter = 0.045;  // another service's new message: after 64.8 minutes
constexpr double cAnyNewAfter = 0.083;    // any new message: after 119.52 minutes

// The take rule: may the service MyID take a row with Verwerkt, stored by
// RowServiceID at ToegevoegdDD, at the moment Now?
bool MayTakeMessage(bool IsOnlyService, const std::string& MyID, const std::string& RowServiceID,
                    int Verwerkt, TDateTime ToegevoegdDD, TDateTime Now);

// The service type that the two area settings give; raises when both or
// neither is exactly "ja".
TServiceType ServiceTypeFromSettings(const std::string& FrontOfficeKoppeling,
                                     const std::string& ZsDmsServiceAan);

// "<SOAP-ENV:Envelope ...><SOAP-ENV:Header/><SOAP-ENV:Body>" + Body + closing tags.
std::string WrapInSoapEnv(const std::string& Body);
// The executable's name without folder and extension; the configuration
// file and the logs are named after it.
std::string ExeBaseName();
// The answer's prefixes as the peers expect them (zkn, stuf, soapenv).
std::string LowerCaseAnswerPrefixes(const std::string& Answer);

class TmodMain {
public:
    TmodMain();
    ~TmodMain();
    TmodMain(const TmodMain&) = delete;
    TmodMain& operator=(const TmodMain&) = delete;

    void Initialize();
    // Stops taking messages, waits for the one in processing, then frees the
    // queue, the stamps and the connections. Safe to call more than once.
    void Finalize();
    void SelfTest(std::string& CheckDescription, std::string& CheckResult, std::string& CheckDetails,
                  bool& CheckPassed);
    void tmrProcessRequestTimer();

    // The listener's request handler (HTTP threads).
    void DoSoapRequest(const std::string& Document, const std::string& Action, const std::string& Request,
                       std::vector<std::string>& Answer, const std::string& SoapMsg);
    void HandleSoapRequest(const std::string& Document, const std::string& Request,
                           std::vector<std::string>& Answer, const std::string& SoapMsg);
    void GetStatusPage(std::vector<std::string>& Answer);

    // Steps of the unit (public so that the host and the tests can drive them).
    void FillQueueFromDb(TKormDatabase& ADatabase);
    void AddToQueue(const std::string& ExterneZaakSleutel, int FoBerichtID, const TRowSeen& Seen = {});
    bool MayTakeMessage(const std::string& RowServiceID, int Verwerkt, TDateTime ToegevoegdDD) const;
    void SetVerwerkt(int FoBerichtID, int Value);
    // Marks the start of an attempt: lowers verwerkt by one, but only when
    // the row still holds SeenVerwerkt and SeenUpdatedDD (0: NULL). False
    // when another service got there first.
    bool ClaimAttempt(int FoBerichtID, int SeenVerwerkt, TDateTime SeenUpdatedDD);
    // The same, stamping the row's updatedd with At.
    bool ClaimAttempt(int FoBerichtID, int SeenVerwerkt, TDateTime SeenUpdatedDD, TDateTime At);
    void LoadIniFile();
    void InitGebied();
    void InitServiceType();
    void InitLogging();
    void InitServiceID();
    void ConnectMainDatabase();
    void InitGebruiker();
    void InitSoapServer();
    void InitKeepAlive();
    void InitPort();
    void InitServiceAddress();

    // State, read under the core's lock.
    size_t QueueLength() const;
    bool TimerRunning() const;
    std::unique_ptr<TBusyStamp> BusyStamp() const;
    std::unique_ptr<TBusyStamp> PrevBusyStamp() const;
    TServiceType ServiceType() const { return FServiceType; }
    const std::string& MyID() const { return FMyID; }
    int GebiedID() const { return FGebiedID; }
    const std::string& ServiceAddress() const { return FServiceAddress; }
    bool IsOnlyService() const { return FIsOnlyService; }
    TLog* LogQH() const { return FLogQH.get(); }
    TKormDatabase* MainServiceDb() const { return FMainServiceDb.get(); }
    // What the health pages show as "Database is not connected.".
    bool DatabaseConnected() const;

    // For the tests: the clock and the request class at the end of the road.
    std::function<TDateTime()> Clock = [] { return ::Now(); };
    std::function<bool(int FoBerichtID, const std::string& Request, const std::string& SOAPMsg)>
        OnFinalProcess;
    // For the tests: the pieces that Initialize would set.
    void SetUpForTest(TServiceType ServiceType, const std::string& MyID, int GebiedID,
                      bool IsOnlyService, std::unique_ptr<TKormDatabase> MainServiceDb,
                      std::unique_ptr<TLog> LogQH);

private:
    void SetTimerEnabled(bool Value, const std::function<void()>& Along = {});
    void ProcessItem(TRequestSoap& Item);
    bool RunAttempt(TRequestSoap& Item);
    bool CheckConnections();
    bool ResetLostAttempts();
    bool ReadBody(TRequestSoap& Item);
    std::string InitialProcessRequest(const std::string& Request);
    bool FinalProcessRequest(const TRequestSoap& Item);
    void EndProcessing();
    bool FillPage(TKormDatabase& ADatabase);
    void ParkCutOffRow(int FoBerichtID, const std::string& Key, const TRowSeen& Seen, const std::string& Msg);
    void RollbackMainDatabase();
    std::unique_ptr<TKormDatabase> CreateQueueDb();
    TLog& QLog() const;

    std::unique_ptr<TBusyStamp> FBusyStamp;
    std::unique_ptr<TBusyStamp> FPrevBusyStamp;
    std::string FServiceAddress;
    int FGebiedID = -1;
    bool FIsOnlyService = false;
    std::unique_ptr<TLog> FLogQH;
    std::unique_ptr<TKormDatabase> FMainServiceDb;
    std::string FMyID;
    std::deque<std::unique_ptr<TRequestSoap>> FQueue;
    TServiceType FServiceType = stNone;
    TDateTime FServiceStartTime = 0;

    std::unique_ptr<QTimer> tmrProcessRequest;
    // Guards the queue, the stamps and the timer state (the self-test reads
    // them from HTTP threads) and the stop hand-shake below.
    mutable std::mutex FStateLock;
    std::condition_variable FIdle;
    bool FTimerEnabled = false;
    bool FProcessing = false;
    bool FStopping = false;
    bool FFinalizePending = false;
    // One self-test at a time (HTTP threads).
    std::mutex FSelfTestLock;
    // Rows whose parking failed, with the moment it may be tried again (main
    // thread only), so a database that is down is not hammered every second.
    std::map<int, TDateTime> FParkRetryAt;
    // Rows whose attempt lost its database session, with the verwerkt and
    // updatedd its claim wrote (main thread only): they go back to 0 before
    // the next fill, so the message is redone at once.
    struct TLostAttempt {
        int Verwerkt;
        TDateTime ClaimedAt;
    };
    std::map<int, TLostAttempt> FLostAttempts;
    // The fills' pass over the queue table (main thread only): the rows
    // stored up to its start, a page at a time in the order of their ids,
    // judged as of that start as one read of the whole table judged them.
    // The first fill after its end begins the next.
    struct TFillPass {
        TDateTime Now = 0;
        int After = 0;  // the last id read
        int Last = 0;   // the highest id at the start
        std::set<int> ParkRetrySeen;  // rows with a parking back-off that it read
    };
    std::optional<TFillPass> FFillPass;
};

extern std::unique_ptr<TmodMain> modMain;
