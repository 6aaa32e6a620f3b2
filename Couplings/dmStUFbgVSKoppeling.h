// The broker route of the person registry: person questions and
// subscription notices handed to the maker's broker service for person data
// (DariDuz) in the broker envelope. The broker speaks to the registry; this
// module passes the person text and the settings text and takes back the
// answer.
//
// Per-area settings: gba_use_callgbaservice (must be "ja"),
// gba_callgbaservice_address (the broker's address) and
// broker_namespace_host (the host of the broker's URIs, when it differs
// from the maker's).
#pragma once

#include <memory>
#include <string>

class TmodStUFbgVSKoppeling {
public:
    // PersonXML holds the question (MaakPersoonVerzoek) and, on return, the
    // broker's reply in its place, also when that is empty. Success is always
    // '' on return: a broker or transport error raises.
    void GetPersonInformation(int GebiedID, std::string& PersonXML, const std::string& Settings,
                              std::string& Success);
    // Sends a subscription notice (Action "Add" or "Remove"); returns the
    // error text, '' on return for the same reason. The reply is not used.
    std::string UpdatePersonRegistration(int GebiedID, const std::string& PersonXML, const std::string& Settings,
                                         const std::string& Action);

private:
    void CallBroker(int GebiedID, const char* MessageName, const char* ActionPath, const std::string& PersonXML,
                    const std::string* Action, const std::string& Settings, std::string& Reply,
                    std::string& Success);
};

extern std::unique_ptr<TmodStUFbgVSKoppeling> modStUFbgVSKoppeling;
