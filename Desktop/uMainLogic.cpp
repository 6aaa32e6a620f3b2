/*
 * The desktop core forwards each call to the modMain and modSOAPServer modules, and TMainLogic
 * orders the calls: initialise before the first start, stop before finalise on close, and buttons
 * derived from whether the listener is active.
 */
#include "uMainLogic.h"

#include <exception>

#include "SysUtils.h"
#include "dmMain.h"
#include "dmSoapServer.h"

void TKormDesktopCore::Initialize() {
    KormAssert(modMain != nullptr, "modMain not created.");
    modMain->Initialize();
}

void TKormDesktopCore::Finalize() {
    // Finalize and StopServer do nothing when their module is absent, so closing still works when
    // startup never created it.
    if (modMain) modMain->Finalize();
}

void TKormDesktopCore::StartServer() {
    KormAssert(modSOAPServer != nullptr, "modSOAPServer not created.");
    modSOAPServer->StartServer();
}

void TKormDesktopCore::StopServer() {
    if (modSOAPServer) modSOAPServer->StopServer();
}

// No SOAP module counts as not active.
bool TKormDesktopCore::Active() const { return modSOAPServer && modSOAPServer->Active(); }

void TMainLogic::StartListener() {
    if (!FInitialized) {
        FCore.Initialize();
        FInitialized = true;
    }
    FCore.StartServer();
}

void TMainLogic::StopListener() { FCore.StopServer(); }

void TMainLogic::Close() {
    std::exception_ptr StopError;
    try {
        StopListener();
    } catch (...) {
        StopError = std::current_exception();
    }
    FCore.Finalize();
    if (StopError) std::rethrow_exception(StopError);
}

TMainButtons TMainLogic::Buttons() const {
    const bool Active = FCore.Active();
    // Exactly one of the two is enabled; an active listener gives {false, true}.
    return {!Active, Active};
}
