/*
 * Sends person questions and subscription notices to the DariDuz broker over SOAP. Both public
 * methods go through CallBroker. It checks the area's switch, builds the namespace and the SOAP
 * action from one broker host, and hands the call to TCallQVSoapService, where any broker fault
 * becomes an exception.
 */
#include "dmStUFbgVSKoppeling.h"

#include "dmKORMIniFile.h"
#include "uCallQVSoapService.h"
#include "uLog.h"

std::unique_ptr<TmodStUFbgVSKoppeling> modStUFbgVSKoppeling;

void TmodStUFbgVSKoppeling::CallBroker(int GebiedID, const char* MessageName, const char* ActionPath,
                                       const std::string& PersonXML, const std::string* Action,
                                       const std::string& Settings, std::string& Reply, std::string& Success) {
    // The check is an exact match, so "Ja", "yes" or an unset value all raise.
    if (modKormIniFile->InstellingByName("gba_use_callgbaservice", GebiedID) != "ja")
        throw Exception("De StUFbgVSClient wordt niet meer ondersteund. Gebruik de DariDuzService.");
    GlobalLog->AddLog(ltDebug, "Gebruik DariDuzService.");
    const std::string host = BrokerNamespaceHost(GebiedID);
    TCallQVSoapService service;
    service.MessageName = MessageName;
    // BrokerNamespaceHost drops trailing slashes, so a host setting of "h/" still gives
    // "h/SOAP/DariDuz/DariDuz" without a double slash. The SOAP action below shares that host.
    service.MessageNameSpace = host + "/SOAP/DariDuz/DariDuz";
    service.ServerAddress = modKormIniFile->InstellingByName("gba_callgbaservice_address", GebiedID);
    service.SoapAction = host + ActionPath;
    // A null Action picks the overload that sends no action element.
    if (Action)
        service.CallService(PersonXML, *Action, Settings, Reply, Success);
    else
        service.CallService(PersonXML, Settings, Reply, Success);
}

void TmodStUFbgVSKoppeling::GetPersonInformation(int GebiedID, std::string& PersonXML, const std::string& Settings,
                                                 std::string& Success) {
    std::string reply;
    CallBroker(GebiedID, "GetInformationMessage", "/SOAP/DariDuz/GetInformation", PersonXML, nullptr, Settings,
               reply, Success);
    // This runs only after a normal return, so if the broker call raises, PersonXML still holds
    // the question.
    PersonXML = reply;
}

std::string TmodStUFbgVSKoppeling::UpdatePersonRegistration(int GebiedID, const std::string& PersonXML,
                                                            const std::string& Settings, const std::string& Action) {
    std::string reply, success;
    CallBroker(GebiedID, "UpdateRegistrationMessage", "/SOAP/DariDuz/UpdateRegistration", PersonXML, &Action,
               Settings, reply, success);
    return success;
}
