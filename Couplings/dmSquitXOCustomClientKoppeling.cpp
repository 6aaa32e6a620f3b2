#include "dmSquitXOCustomClientKoppeling.h"

#include <filesystem>

#include "dmKORMIniFile.h"
#include "qvxmllib.h"
#include "uCallQVSoapService.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"
#include "uKormUtil.h"
#include "uLog.h"
#include "uQVSoapClient.h"

std::unique_ptr<TmodSquitXOCustomClientKoppeling> modSquitXOCustomClientKoppeling;

bool SquitXODraaitInWebserver() {
    return modSquitXOCustomClientKoppeling && modSquitXOCustomClientKoppeling->DraaitInWebserver();
}

namespace {

void LogDebug(const std::vector<std::string>& Lines) { GlobalLog->AddLog(ltDebug, Lines); }

}  // namespace

std::string TmodSquitXOCustomClientKoppeling::CallSxoNamespace(int GebiedID) {
    return BrokerNamespaceHost(GebiedID) + "/SOAP/CallSxo/CallSxo";
}

std::string TmodSquitXOCustomClientKoppeling::CallSxoSoapAction(int GebiedID) {
    return BrokerNamespaceHost(GebiedID) + "/SOAP/CallSxo/Call";
}

bool TmodSquitXOCustomClientKoppeling::CallClient(int GebiedID, const std::string& Settings,
                                                  const std::string& Request, std::string& Reply,
                                                  std::string& Error) {
    Reply.clear();
    Error.clear();
    LogDebug({"Vraag: " + RedactSecrets(Request)});
    LogDebug({"Settings: " + RedactSecrets(Settings)});
    Reply = CallSXOService(GebiedID, Request, Settings, Error);
    if (Error.empty()) {
        LogDebug({"Antwoord:", RedactSecrets(Reply)});
        return true;
    }
    GlobalLog->AddLog(ltError, std::vector<std::string>{"Foutmelding:", Error});
    const std::string Text = Error;
    Error = Format("De koppeling met SquitXO geeft een foutmelding:%s%s", "\r\n", Text);
    if (!FDraaitInWebserver) DataMessage(mtError, Error);
    return false;
}

bool TmodSquitXOCustomClientKoppeling::CallClient(int GebiedID, std::string& IOXML, const std::string& Settings) {
    std::string Reply, Error;
    const bool Result = CallClient(GebiedID, Settings, IOXML, Reply, Error);
    IOXML = Reply;
    return Result;
}

bool TmodSquitXOCustomClientKoppeling::CallClient(int GebiedID, const std::string& Settings,
                                                  const std::string& Request, std::string& Error) {
    std::string Reply;
    return CallClient(GebiedID, Settings, Request, Reply, Error);
}

std::string TmodSquitXOCustomClientKoppeling::CallSXOService(int GebiedID, const std::string& Request,
                                                             const std::string& Settings, std::string& Error) {
    GlobalLog->AddLog(ltDebug, "Gebruik CallSXOService.");
    TCallQVSoapService Service;
    Service.MessageName = "CallMessage";
    Service.MessageNameSpace = CallSxoNamespace(GebiedID);
    Service.SoapAction = CallSxoSoapAction(GebiedID);
    Service.ServerAddress = modKormIniFile->InstellingByName("squit_callsxoservice_address", GebiedID);
    std::string Reply;
    Service.CallService(Request, Settings, Reply, Error);
    return Reply;
}

std::string TmodSquitXOCustomClientKoppeling::GetSettings(int GebiedID, TSxoServiceType /*ServiceType*/,
                                                          const std::string& /*User*/) {
    const std::string Applicatie = FDraaitInWebserver ? "KormSxoServer" : "KORM";
    const std::string DoLog = GlobalLog->LogTypes().Contains(ltDebug) ? "true" : "false";
    const std::string Postcode =
        StringReplace(modKormIniFile->InstellingByName("gemeentepostcode", GebiedID), " ", "");
    // Day before month, as Squit XO has always received it.
    const std::string Tijd = FormatDateTime("yyyyddmmhhnnsszzz", Clock()).substr(0, 16);
    const int Volgnummer = MainDatabase->GetAnyID("Gen_StUFsxoID");
    const std::string Referentie = Postcode + Tijd + Format("%.10d", Volgnummer);
    return "<settings><sendingapplication>" + Applicatie + "</sendingapplication>" + "<dolog>" + DoLog +
           "</dolog>" + "<refnumber>" + XmlEscape(Referentie) + "</refnumber>" + "</settings>";
}

bool TmodSquitXOCustomClientKoppeling::PutDocument(int GebiedID, const std::string& Document,
                                                   const std::string& Gebruikercode, const std::string& Kenmerk,
                                                   const std::string& Omschrijving,
                                                   const std::string& SXOZaakNummer) {
    KormAssertAt(std::filesystem::exists(Document),
                 Format("Het document dat naar Squit XO gestuurd moet worden, \"%s\", bestaat niet.", Document),
                 "dmSquitXOCustomClientKoppeling", 153);
    std::string Inhoud;
    if (modKormIniFile->InstellingIsJa("squit_use_callsxoservice", GebiedID)) {
        GlobalLog->AddLogFmt(ltDebug, "Base64Encoding file %s.", {Document});
        Inhoud = FileToBase64(Document);
    } else {
        Inhoud = XmlEscape(Document);
    }
    const std::string Bericht = "<putDocument><document>" + Inhoud + "</document>" + "<bestandsnaam>" +
                                XmlEscape(Document) + "</bestandsnaam>" + "<kenmerk>" + XmlEscape(Kenmerk) +
                                "</kenmerk>" + "<omschrijving>" + XmlEscape(Omschrijving) + "</omschrijving>" +
                                "<gebruikerNaam>" + XmlEscape(Gebruikercode) + "</gebruikerNaam>" +
                                "<zaaknummer>" + XmlEscape(SXOZaakNummer) + "</zaaknummer>" + "</putDocument>";
    std::string Error;
    return CallClient(GebiedID, GetSettings(GebiedID, sxoDocument), Bericht, Error);
}
