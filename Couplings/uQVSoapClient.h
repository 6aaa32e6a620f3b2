// The one SOAP-over-HTTP(S) client of the system. Every outgoing coupling
// hands it a finished message text and a SOAP action and gets the answer:
// it sets the headers the SOAP version asks for, writes the text as UTF-8
// with CR LF line ends, can append one file raw behind the text for an MTOM
// request, verifies the peer for "https://" addresses and tries a send up to
// three times. A try is made again when its request did not go out whole
// (no connection, refused, a TLS failure, cut off while sending) or when the
// peer answers with a status other than 400, 404 or 500; a request that went
// out whole may have been acted on, so a time-out or a break after that
// goes to the caller at once instead of sending a write twice. It neither
// builds nor reads envelopes. Like the platform's
// HTTP client, an object keeps the cookies its peer sets and sends them back
// on its later sends (a peer's session); nothing is shared between objects.
//
// Configuration-file keys (read when an object is made): soap_cafile (PEM
// file of the CAs to trust; empty: the system's store), soap_connect_timeout
// (seconds, 30) and soap_read_timeout (seconds without a byte moving, 120).
// An answer is read up to a bound, past which the try fails: a peer that
// never ends its answer must not take the process's memory.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "SysUtils.h"

// Content-ID of the root part of every MTOM request, without the angle
// brackets: our Content-Type names it as the start part, and the caller's
// root part carries it.
inline constexpr const char* cMtomRootContentID = "rootpart@qvsoftware.nl";

// A network, time-out or TLS failure: one after the whole request was sent,
// or one that lasted through every try. Also an answer too large, as bytes
// or as text.
KORM_DECLARE_EXCEPTION(ESoapTransportError, Exception)

// The most bytes an answer may have; as much as its text may have.
inline constexpr size_t cMaxAnswerBytes = size_t{256} << 20;

// Tells from the content of an error answer whether it is a fault the caller
// expects and answers itself (a "not found"): that status is logged at debug
// level, not as an error.
using TExpectedFault = std::function<bool(const std::string& ErrorContent)>;
// The expected fault whose faultstring is exactly Text.
TExpectedFault FaultStringIs(std::string Text);

// The text as it may be logged: the content of every element whose local
// name holds "wachtwoord", "password" or "paswoord" (any case) and the
// password of every URL's user part are masked. Every line the couplings
// log with a message, an answer or an address in it passes through here.
std::string RedactSecrets(std::string_view Text);

class TQVSoapClient {
public:
    TQVSoapClient();
    // The same, after checking that TLS is available (there is no library
    // folder to set here: the path is only logged).
    explicit TQVSoapClient(const std::string& OpenSSLLibraryPath);
    virtual ~TQVSoapClient();
    TQVSoapClient(const TQVSoapClient&) = delete;
    TQVSoapClient& operator=(const TQVSoapClient&) = delete;

    std::string ServerAddress;  // the full URL posted to
    std::string SoapAction;     // required for every send
    std::string MIMEBoundary;   // set: an MTOM request with this boundary
    std::string FileName;       // the file appended to an MTOM request
    // "soap 1.2" (exactly) means SOAP 1.2; anything else SOAP 1.1.
    std::string SoapVersion = "soap 1.1";
    // From the configuration file; tests set them directly.
    std::string CAFile;
    int ConnectTimeoutSec = 30;
    int ReadTimeoutSec = 120;
    size_t MaxAnswerBytes = cMaxAnswerBytes;
    // The error answer the caller expects; empty: every error status is an
    // error.
    TExpectedFault ExpectedFault;

    // Sends Request and returns the answer text (UTF-8). ErrorCode is 0 after
    // a successful exchange, else the HTTP status, with the content of the
    // error answer in ErrorMessage. Network failures raise ESoapTransportError:
    // at once when the request went out whole, else after the last try.
    std::string SendRequest(const std::string& Request, int& ErrorCode, std::string& ErrorMessage);
    // The same with the answer as bytes; ResponseStream holds a value only
    // when an answer arrived.
    void SendRequest(const std::string& Request, std::optional<std::string>& ResponseStream, int& ErrorCode,
                     std::string& ErrorMessage);

    // Checks SoapMessage for well-formedness, sends it and raises the error
    // content as the message of an Exception for an HTTP error status.
    static std::string SimplySendRequest(const std::string& ServerAddress, const std::string& SoapAction,
                                         const std::string& SoapMessage, const TExpectedFault& ExpectedFault = {});
    // The same without the check, the answer as bytes.
    static void SimplySendRequest(const std::string& ServerAddress, const std::string& SoapAction,
                                  const std::string& SoapMessage, std::optional<std::string>& ResponseStream);
    // SoapMessage is the MIME text up to the attachment's content (root part
    // with cMtomRootContentID, then the attachment part's boundary line and
    // headers and its blank line); the file's bytes and the closing delimiter
    // follow. Raises "Error %d: %s" for an HTTP error status.
    static std::string SimplySendMtomRequest(const std::string& ServerAddress, const std::string& SoapAction,
                                             const std::string& SoapMessage, const std::string& MIMEBoundary,
                                             const std::string& FileName);

    // Raises "Could not load Open SSL libraries" when no TLS library is there.
    static void CheckOpenSSLLoaded();
    // The TLS host (up to the first "/" or ":") and destination (host and
    // port, up to the first "/") of an "https://" address.
    static void TlsHostAndDestination(const std::string& Address, std::string& Host, std::string& Destination);

private:
    std::string SendRequest(const std::string& Request, bool ReturnStream, std::optional<std::string>& ResponseStream,
                            int& ErrorCode, std::string& ErrorMessage);
    static std::string SimplySendRequest(const std::string& ServerAddress, const std::string& SoapAction,
                                         const std::string& SoapMessage, bool ReturnStream,
                                         std::optional<std::string>& ResponseStream,
                                         const TExpectedFault& ExpectedFault);
    void CheckSendProperties();

    struct TCookieStore;
    std::unique_ptr<TCookieStore> FCookies;
};
