// The transport to Squit XO: every question or update is a small XML message
// with a settings header, both sent through the maker's CallSxo broker
// service. Also sends single documents.
//
// Per-area settings: squit_callsxoservice_address (the broker's address),
// broker_namespace_host (the host of the broker's URIs, when it is not the
// maker's), squit_use_callsxoservice ("ja": documents travel as base64, otherwise as
// their path), gemeentepostcode (the start of every reference).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "SysUtils.h"

// The kind of Squit XO service a message is meant for.
enum TSxoServiceType {
    sxoBeantwoordVraag,
    sxoOntvangAsynchroon,
    sxoLocatieDossier,
    sxoDocument,
    sxoReferentieTabel,
    sxoBevindingen,
    sxoBeoordelingen
};

// The status filter of a location-dossier list.
enum TSxoLocDStatus { sxoLocDStatusA, sxoLocDStatusV };

class TmodSquitXOCustomClientKoppeling {
public:
    TmodSquitXOCustomClientKoppeling() = default;
    virtual ~TmodSquitXOCustomClientKoppeling() = default;

    // True inside a web server without a user: no dialog, no waiting window.
    bool DraaitInWebserver() const { return FDraaitInWebserver; }
    void SetDraaitInWebserver(bool Value) { FDraaitInWebserver = Value; }

    // "Now" of the reference numbers; tests set it.
    std::function<TDateTime()> Clock = [] { return ::Now(); };

    // Sends Request with Settings through the broker: True with Squit XO's
    // answer in Reply, or False with an error text. A broker or transport
    // error raises.
    bool CallClient(int GebiedID, const std::string& Settings, const std::string& Request, std::string& Reply,
                    std::string& Error);
    // The same with IOXML as request in and answer out.
    bool CallClient(int GebiedID, std::string& IOXML, const std::string& Settings);
    // The same; the answer is dropped.
    bool CallClient(int GebiedID, const std::string& Settings, const std::string& Request, std::string& Error);

    // The settings header of the area; ServiceType and User do not change it.
    std::string GetSettings(int GebiedID, TSxoServiceType ServiceType, const std::string& User = "");

    // Sends one file: its bytes in base64 when squit_use_callsxoservice is
    // "ja", else its path.
    bool PutDocument(int GebiedID, const std::string& Document, const std::string& Gebruikercode,
                     const std::string& Kenmerk, const std::string& Omschrijving, const std::string& SXOZaakNummer);

    // The broker's names: the broker host of the area (setting
    // broker_namespace_host, else the maker's) and the service's paths.
    static std::string CallSxoNamespace(int GebiedID);
    static std::string CallSxoSoapAction(int GebiedID);

private:
    // Sends one request and returns the broker's reply; Error holds what the
    // broker reported (the broker envelope raises on an error instead).
    std::string CallSXOService(int GebiedID, const std::string& Request, const std::string& Settings,
                               std::string& Error);

    bool FDraaitInWebserver = false;
};

extern std::unique_ptr<TmodSquitXOCustomClientKoppeling> modSquitXOCustomClientKoppeling;

// DraaitInWebserver of the global transport; False while there is none.
bool SquitXODraaitInWebserver();
