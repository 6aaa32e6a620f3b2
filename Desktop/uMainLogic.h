// What the main window of the desktop program decides, without the window:
// when the core is initialised, when the listener starts and stops, and
// which of start and stop can be used. The form only shows the outcome.
#pragma once

#include <functional>

// The pieces of the intake core the window drives.
class IDesktopCore {
public:
    virtual ~IDesktopCore() = default;
    virtual void Initialize() = 0;   // the core (configuration, database, queue timer)
    virtual void Finalize() = 0;
    virtual void StartServer() = 0;  // the listener
    virtual void StopServer() = 0;
    virtual bool Active() const = 0;
};

// The program's own core: modMain and modSOAPServer.
class TKormDesktopCore : public IDesktopCore {
public:
    void Initialize() override;
    void Finalize() override;
    void StartServer() override;
    void StopServer() override;
    bool Active() const override;
};

struct TMainButtons {
    bool StartEnabled = true;  // cmdStart and mnuStart
    bool StopEnabled = true;   // cmdStop and mnuStop
    bool operator==(const TMainButtons&) const = default;
};

class TMainLogic {
public:
    explicit TMainLogic(IDesktopCore& Core) : FCore(Core) {}

    // The delayed start and every "start": initialises the core first when
    // that has not succeeded yet, then starts the listener. A failed
    // initialisation is raised and tried again at the next start, so no
    // listener ever runs on a core that did not initialise.
    void StartListener();
    void StopListener();
    // Closing the window: stops the listener and finalises the core (also
    // when stopping raised; that exception is raised afterwards).
    void Close();

    bool Initialized() const { return FInitialized; }
    // What UpdateButtons shows: start while the listener is not active,
    // stop while it is.
    TMainButtons Buttons() const;

private:
    IDesktopCore& FCore;
    bool FInitialized = false;
};
