// The envelope of the maker's broker services: one body element, named per
// service, carrying the caller's settings and message in base64 and an
// optional action; the answer's ResponseMessage carries the reply and an
// error text in base64. A reported error is raised.
#pragma once

#include <string>

#include "uQVSoapClient.h"

// The host of the URIs of the maker's broker services (message namespaces
// and SOAP actions, e.g. host + "/SOAP/DariDuz/DariDuz"): per-area setting
// broker_namespace_host, else korm_ns::MakerHost; no "/" at its end.
std::string BrokerNamespaceHost(int Gebied);

class TCallQVSoapService : public TQVSoapClient {
public:
    TCallQVSoapService() = default;
    ~TCallQVSoapService() override = default;

    std::string MessageName;       // local name of the body element (required)
    std::string MessageNameSpace;  // its default namespace URI (required)

    // Sends one request and returns the decoded answer in Reply. Success is
    // always empty on return: a broker error raises instead.
    void CallService(const std::string& Request, const std::string& Settings, std::string& Reply,
                     std::string& Success);
    void CallService(const std::string& Request, const std::string& Action, const std::string& Settings,
                     std::string& Reply, std::string& Success);

    // The request text as it is sent (before the transport's line ends).
    std::string BuildBrokerRequest(const std::string& Request, const std::string& Action,
                                   const std::string& Settings) const;

private:
    void CheckMessageName() const;
    void ExtractInfo(const std::string& Answer, std::string& Reply, std::string& Success) const;
};
