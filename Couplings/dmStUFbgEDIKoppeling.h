// The outside person library: one person by BSN from a shared library that
// exports the entry point of uStuffbgLibrary.h. The library is loaded once,
// at the first call, from the absolute path in configuration key
// stuffbg_library (default libstuffbg.so in the program's folder), never
// from the library search path, and stays loaded until the program ends.
//
// Per-area settings: gba_servernaam, gba_serverpoort, gemeentepostcode,
// gba_sending_application, gba_sending_user, log_directory.
#pragma once

#include <memory>
#include <string>

#include "uStuffbgLibrary.h"

// Configuration key of the library's path.
inline constexpr const char* KeyStuffbgLibrary = "stuffbg_library";

class TmodStUFbgEDIKoppeling {
public:
    TmodStUFbgEDIKoppeling() = default;
    ~TmodStUFbgEDIKoppeling();
    TmodStUFbgEDIKoppeling(const TmodStUFbgEDIKoppeling&) = delete;
    TmodStUFbgEDIKoppeling& operator=(const TmodStUFbgEDIKoppeling&) = delete;

    // True with the library's answer in Persoon. An error text of the
    // library is shown (error message of the data notifier) and gives False.
    // A missing or unloadable library, or one without the entry point,
    // raises. The BSN is sent as given, not padded.
    bool GetPersoon(int GebiedID, const std::string& BSNummer, std::string& Persoon);

    // The library's path: stuffbg_library, else the program's folder +
    // "libstuffbg.so".
    static std::string BibliotheekPad();

private:
    TGetPersonInformation LaadBibliotheek();

    void* FLibHandle = nullptr;
};

extern std::unique_ptr<TmodStUFbgEDIKoppeling> modStUFbgEDIKoppeling;
