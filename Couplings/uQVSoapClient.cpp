#include "uQVSoapClient.h"

#include <curl/curl.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "Utf8.h"
#include "dmKORMIniFile.h"
#include "qvlib.h"
#include "qvlibWindows.h"
#include "qvxmllib.h"
#include "uKormXmlLib.h"
#include "uLog.h"
#include "uQVSoapClientInternal.h"

namespace {

constexpr int cMaxTries = 3;
constexpr auto cRetryWait = std::chrono::milliseconds(250);
constexpr const char* cMasked = "********";
constexpr const char* cCrLf = "\r\n";

bool Logs(TLogType Type) { return GlobalLog->LogTypes().Contains(Type); }

void LogDebug(std::string_view Message, const std::vector<TVarRec>& Args = {}) {
    if (Logs(ltDebug)) GlobalLog->AddLogFmt(ltDebug, Message, Args);
}

// ---------------------------------------------------------------- redaction

bool IsNameChar(char C) {
    return !(C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '/' || C == '>' || C == '\0');
}

// Position of the ">" that ends the tag starting at From, skipping quoted
// attribute values; npos when a "<" or the end of the text comes first (no
// tag then).
size_t TagEnd(std::string_view Text, size_t From) {
    char quote = 0;
    for (size_t i = From; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '<') return std::string_view::npos;
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

bool IsNameStart(char C) {
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || static_cast<unsigned char>(C) >= 0x80;
}

std::string MaskSecretElements(std::string_view Text) {
    std::string out;
    size_t copied = 0;
    size_t i = 0;
    while ((i = Text.find('<', i)) != std::string_view::npos) {
        if (i + 1 >= Text.size() || !IsNameStart(Text[i + 1])) {
            ++i;
            continue;
        }
        size_t nameEnd = i + 1;
        while (nameEnd < Text.size() && IsNameChar(Text[nameEnd])) ++nameEnd;
        const std::string_view name = Text.substr(i + 1, nameEnd - i - 1);
        const size_t colon = name.find(':');
        const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
        const size_t tagEnd = TagEnd(Text, nameEnd);
        if (tagEnd == std::string_view::npos) {
            ++i;
            continue;
        }
        if (!IsSecretSettingName(std::string(local)) || Text[tagEnd - 1] == '/') {
            i = tagEnd + 1;
            continue;
        }
        // The content up to the element's own closing tag (or the end of a
        // cut-off text) is masked.
        const size_t contentStart = tagEnd + 1;
        const std::string closing = "</" + std::string(name);
        size_t close = contentStart;
        while ((close = Text.find(closing, close)) != std::string_view::npos) {
            const size_t after = close + closing.size();
            if (after >= Text.size() || !IsNameChar(Text[after])) break;
            close = after;
        }
        const size_t contentEnd = close == std::string_view::npos ? Text.size() : close;
        if (contentEnd > contentStart) {
            out.append(Text.substr(copied, contentStart - copied));
            out += cMasked;
            copied = contentEnd;
        }
        i = contentEnd;
    }
    out.append(Text.substr(copied));
    return out;
}

// The password of a URL's user part ("scheme://user:password@host"). A scan,
// not a regular expression: logged answers can be megabytes.
std::string MaskUrlPasswords(std::string_view Text) {
    std::string out;
    size_t copied = 0;
    size_t at = 0;
    while ((at = Text.find("://", at)) != std::string_view::npos) {
        const size_t start = at + 3;
        const size_t end = std::min(Text.find_first_of("/?#<>\"' \t\r\n", start), Text.size());
        const std::string_view authority = Text.substr(start, end - start);
        const size_t user = authority.rfind('@');
        const size_t colon = user == std::string_view::npos ? user : authority.substr(0, user).find(':');
        if (colon != std::string_view::npos) {
            out.append(Text.substr(copied, start + colon + 1 - copied));
            out += cMasked;
            copied = start + user;
        }
        at = end;
    }
    out.append(Text.substr(copied));
    return out;
}

// ---------------------------------------------------------------- texts and files

// Split at CR LF, CR or LF; every line written with CR LF, the last one too.
std::string WithCrLfLines(std::string_view Text) {
    std::string out;
    out.reserve(Text.size() + Text.size() / 32 + 2);
    size_t i = 0;
    while (i < Text.size()) {
        size_t j = Text.find_first_of("\r\n", i);
        if (j == std::string_view::npos) {
            out.append(Text.substr(i));
            out += cCrLf;
            break;
        }
        out.append(Text.substr(i, j - i));
        out += cCrLf;
        if (Text[j] == '\r' && j + 1 < Text.size() && Text[j + 1] == '\n') ++j;
        i = j + 1;
    }
    return out;
}

struct TFileCloser {
    void operator()(std::FILE* F) const { std::fclose(F); }
};

// Appends the whole file and then Closing to Body in one allocation (the
// body of a large upload is held once); raises EInOutError before anything
// is sent. Returns the file's size.
size_t AppendFile(std::string& Body, const std::string& FileName, const std::string& Closing) {
    std::unique_ptr<std::FILE, TFileCloser> f(std::fopen(FileName.c_str(), "rb"));
    auto fail = [&] {
        throw EInOutError(Format("Cannot open file \"%s\". %s", FileName, std::strerror(errno)));
    };
    if (!f) fail();
    if (std::fseek(f.get(), 0, SEEK_END) != 0) fail();
    const long size = std::ftell(f.get());
    if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) fail();
    const size_t at = Body.size();
    Body.reserve(at + static_cast<size_t>(size) + Closing.size());
    Body.resize(at + static_cast<size_t>(size));
    const size_t read = std::fread(Body.data() + at, 1, static_cast<size_t>(size), f.get());
    if (read != static_cast<size_t>(size) || std::ferror(f.get())) fail();
    Body += Closing;
    return static_cast<size_t>(size);
}

// "256 MB", or the bytes when not whole megabytes.
std::string SizeText(size_t Bytes) {
    return Bytes % (1 << 20) == 0 ? Format("%d MB", Bytes >> 20) : Format("%d bytes", Bytes);
}

// ---------------------------------------------------------------- one HTTP exchange

void GlobalCurlInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlSlistFree {
    void operator()(curl_slist* L) const { curl_slist_free_all(L); }
};
struct TCurlFree {
    void operator()(CURL* H) const { curl_easy_cleanup(H); }
};

struct TExchange {
    // No byte moved in either direction for this long: given up on.
    std::chrono::steady_clock::duration ReadTimeout;
    std::chrono::steady_clock::time_point LastMoved = std::chrono::steady_clock::now();
    curl_off_t Moved = 0;
    bool TimedOut = false;
    // An answer's bytes past this are not read: a peer that never ends one
    // must not take the process's memory.
    size_t MaxBody = 0;
    bool TooLarge = false;
    bool OutOfMemory = false;

    CURLcode Code = CURLE_OK;
    std::string Error;  // curl's text when Code is not CURLE_OK
    // The whole request (headers and body) was handed to the connection: the
    // peer may have it, whatever happened afterwards.
    bool Sent = false;
    long Status = 0;
    std::string StatusLine;
    std::string ContentType;
    std::string Body;
};

size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
    auto* x = static_cast<TExchange*>(User);
    const size_t n = Size * Count;
    std::string& body = x->Body;
    if (n > x->MaxBody - body.size()) {
        x->TooLarge = true;
        return 0;  // curl ends the transfer with a write error
    }
    try {
        // Doubling, and straight to the bound once past half of it: the last
        // copy is of half the bound at most, and pages not yet written take
        // no memory.
        if (body.size() + n > body.capacity()) {
            size_t room = std::max(body.capacity() * 2, body.size() + n);
            if (room > x->MaxBody / 2) room = x->MaxBody;
            body.reserve(room);
        }
        body.append(Data, n);
    } catch (const std::bad_alloc&) {
        x->OutOfMemory = true;  // no exception may pass through curl
        return 0;
    }
    return n;
}

size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
    const std::string_view line(Data, Size * Count);
    // The last status line is that of the final answer.
    if (line.rfind("HTTP/", 0) == 0) static_cast<TExchange*>(User)->StatusLine = Trim(line);
    return Size * Count;
}

// curl's own low-speed check averages over several seconds; this one
// counts from the last byte that moved.
int OnProgress(void* User, curl_off_t DlTotal, curl_off_t DlNow, curl_off_t UlTotal, curl_off_t UlNow) {
    (void)DlTotal;
    (void)UlTotal;
    auto* x = static_cast<TExchange*>(User);
    const auto now = std::chrono::steady_clock::now();
    if (DlNow + UlNow != x->Moved) {
        x->Moved = DlNow + UlNow;
        x->LastMoved = now;
    } else if (now - x->LastMoved >= x->ReadTimeout) {
        x->TimedOut = true;
        return 1;
    }
    return 0;
}

struct TPostSettings {
    std::string CAFile;
    long ConnectTimeoutSec;
    long ReadTimeoutSec;
    size_t MaxAnswerBytes;
    CURLSH* Cookies;  // the object's own cookie store
};

// One POST on a connection of its own, closed afterwards.
TExchange Post(const std::string& Url, const std::string& Body, curl_slist* Headers, const TPostSettings& Settings) {
    TExchange x;
    x.ReadTimeout = std::chrono::seconds(Settings.ReadTimeoutSec);
    x.MaxBody = Settings.MaxAnswerBytes;
    std::unique_ptr<CURL, TCurlFree> h(curl_easy_init());
    if (!h) {
        x.Code = CURLE_FAILED_INIT;
        x.Error = "curl_easy_init failed";
        return x;
    }
    char error[CURL_ERROR_SIZE] = {0};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_PROXY, "");  // as the platform's client: no proxy from the environment
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, Body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, Headers);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, Settings.ConnectTimeoutSec);
    // A peer that moves no byte for the read time-out is given up on; a slow
    // but moving upload is not cut.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!Settings.CAFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, Settings.CAFile.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &x);
    // Cookies the peer set on an earlier send of this object go back to it.
    curl_easy_setopt(c, CURLOPT_SHARE, Settings.Cookies);
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    x.Code = curl_easy_perform(c);
    // Body bytes count as uploaded once written to the connection; the
    // request size counts the header bytes written.
    curl_off_t uploaded = 0;
    long requestSize = 0;
    curl_easy_getinfo(c, CURLINFO_SIZE_UPLOAD_T, &uploaded);
    curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &requestSize);
    x.Sent = requestSize > 0 && uploaded >= static_cast<curl_off_t>(Body.size());
    if (x.Code != CURLE_OK) {
        x.Error = x.TimedOut   ? Format("Read timed out: no data for %d seconds.", Settings.ReadTimeoutSec)
                  : x.TooLarge ? Format("The answer is too large: over %s.", SizeText(Settings.MaxAnswerBytes))
                  : x.OutOfMemory ? std::string("Out of memory reading the answer.")
                  : error[0]   ? error
                             : curl_easy_strerror(x.Code);
        return x;
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &x.Status);
    const char* type = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
    if (type) x.ContentType = type;
    return x;
}

int ConfigSeconds(const char* Key, int Default) {
    if (!modKormIniFile) return Default;
    const int value = StrToIntOrMinusOne(modKormIniFile->IniByName(Key));
    return value > 0 ? value : Default;
}

}  // namespace

std::string qvsoap::AnswerText(std::string Bytes, std::string_view ContentType, size_t MaxSize) {
    const std::string charset = utf8::CharsetOf(ContentType);
    if (utf8::IsUtf8Charset(charset) || Bytes.empty()) return Bytes;
    if (utf8::ConvertToUtf8(Bytes, charset, MaxSize) == utf8::TDecodeResult::TooLarge)
        throw ESoapTransportError(Format("The answer is too large as UTF-8 text: over %s.", SizeText(MaxSize)));
    return Bytes;
}

struct TQVSoapClient::TCookieStore {
    CURLSH* Share = nullptr;
    TCookieStore() {
        GlobalCurlInit();
        Share = curl_share_init();
        if (Share && curl_share_setopt(Share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) == CURLSHE_OK) return;
        curl_share_cleanup(Share);
        throw Exception("Out of memory making the cookie store");
    }
    ~TCookieStore() { curl_share_cleanup(Share); }
};

std::string RedactSecrets(std::string_view Text) { return MaskUrlPasswords(MaskSecretElements(Text)); }

TExpectedFault FaultStringIs(std::string Text) {
    return [Text = std::move(Text)](const std::string& ErrorContent) {
        return GetNodeText(ErrorContent, "faultstring") == Text;
    };
}

// ---------------------------------------------------------------- TQVSoapClient

TQVSoapClient::TQVSoapClient() : FCookies(std::make_unique<TCookieStore>()) {
    if (modKormIniFile) CAFile = modKormIniFile->IniByName("soap_cafile");
    ConnectTimeoutSec = ConfigSeconds("soap_connect_timeout", ConnectTimeoutSec);
    ReadTimeoutSec = ConfigSeconds("soap_read_timeout", ReadTimeoutSec);
}

TQVSoapClient::TQVSoapClient(const std::string& OpenSSLLibraryPath) : TQVSoapClient() {
    LogDebug("OpenSSL library path (not used: the system's library is linked): %s", {OpenSSLLibraryPath});
    CheckOpenSSLLoaded();
}

TQVSoapClient::~TQVSoapClient() = default;

void TQVSoapClient::CheckOpenSSLLoaded() {
    GlobalCurlInit();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    const char* version = info ? info->ssl_version : nullptr;
    if (!version || !*version) throw Exception("Could not load Open SSL libraries");
    LogDebug("Forcing OpenSSL version: %s", {version});
}

void TQVSoapClient::TlsHostAndDestination(const std::string& Address, std::string& Host,
                                          std::string& Destination) {
    const std::string rest = Address.substr(std::min(Address.size(), std::strlen("https://")));
    Destination = rest.substr(0, rest.find('/'));
    Host = rest.substr(0, rest.find_first_of("/:"));
}

void TQVSoapClient::CheckSendProperties() {
    KormAssertAt(!ServerAddress.empty(), "ServerAddress not set.", "uQVSoapClient", 90);
    LogDebug("Sending to ServerAddress: %s", {RedactSecrets(ServerAddress)});
    KormAssertAt(!SoapAction.empty(), "SoapAction not set.", "uQVSoapClient", 92);
    LogDebug("SoapAction: %s", {SoapAction});
    if (MIMEBoundary.empty())
        LogDebug("MIMEBoundary is empty.");
    else
        LogDebug("MIMEBoundary: %s", {MIMEBoundary});
}

std::string TQVSoapClient::SendRequest(const std::string& Request, int& ErrorCode, std::string& ErrorMessage) {
    LogDebug("TQVSoapClient.SendRequest(Request, ErrorCode, ErrorMessage): String");
    std::optional<std::string> none;
    return SendRequest(Request, false, none, ErrorCode, ErrorMessage);
}

void TQVSoapClient::SendRequest(const std::string& Request, std::optional<std::string>& ResponseStream,
                                int& ErrorCode, std::string& ErrorMessage) {
    LogDebug("TQVSoapClient.SendRequest(Request, ResponseStream, ErrorCode, ErrorMessage): String");
    SendRequest(Request, true, ResponseStream, ErrorCode, ErrorMessage);
}

std::string TQVSoapClient::SendRequest(const std::string& Request, bool ReturnStream,
                                       std::optional<std::string>& ResponseStream, int& ErrorCode,
                                       std::string& ErrorMessage) {
    ErrorCode = 0;
    ErrorMessage.clear();
    ResponseStream.reset();
    std::string answer;
    const std::string sendId = NewGUIDString();
    LogDebug("Final TQVSoapClient.SendRequest - %s.", {sendId});
    LogDebug("ReturnStream: %s.", {BoolToTrueFalse(ReturnStream)});
    CheckSendProperties();

    // Headers: no Accept and no Expect (curl adds both on its own).
    std::vector<std::string> headerLines;
    if (SoapVersion == "soap 1.2") {
        headerLines.push_back("Content-Type: application/soap+xml; charset=UTF-8; action=\"" + SoapAction + "\"");
    } else {
        headerLines.push_back(MIMEBoundary.empty()
                                  ? std::string("Content-Type: text/xml; charset=UTF-8")
                                  : Format("Content-Type: Multipart/Related; boundary=\"%s\"; "
                                           "type=\"application/xop+xml\"; start=\"<%s>\"; start-info=\"text/xml\"",
                                           MIMEBoundary, cMtomRootContentID));
        headerLines.push_back("SOAPAction: \"" + SoapAction + "\"");
    }
    headerLines.insert(headerLines.end(), {"Cache-Control: no-cache", "Accept:", "Expect:"});
    std::unique_ptr<curl_slist, TCurlSlistFree> headers;
    for (const std::string& line : headerLines) {
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (!list) throw Exception("Out of memory building the request headers");
        (void)headers.release();  // the same list, one item longer
        headers.reset(list);
    }

    if (StartsText("https://", ServerAddress)) {
        LogDebug("connecting IO handler");
        CheckOpenSSLLoaded();
        std::string host, destination;
        TlsHostAndDestination(ServerAddress, host, destination);
        LogDebug("setting host");
        LogDebug("setting destination %s ", {RedactSecrets(destination)});
    }

    // The body: the text, then for MTOM the file and the closing delimiter.
    std::string body = WithCrLfLines(Request);
    if (Logs(ltDebug))
        GlobalLog->AddLogText(ltDebug, FormatV("Message to send%s - %s:%s%s",
                                               {MIMEBoundary.empty() ? "" : " (without attachment)", sendId,
                                                cCrLf, RedactSecrets(BoundedText(body))}));
    if (!MIMEBoundary.empty()) {
        const size_t size = AppendFile(body, FileName, "\r\n--" + MIMEBoundary + "--\r\n");
        LogDebug("Attached file \"%s\". Not logging contents. Size: %d.", {FileName, static_cast<long long>(size)});
    }

    const TPostSettings settings{CAFile, ConnectTimeoutSec, ReadTimeoutSec, MaxAnswerBytes, FCookies->Share};
    for (int attempt = 1; attempt <= cMaxTries; ++attempt) {
        LogDebug("Sending request (%d) - %s", {attempt, sendId});
        TExchange x = Post(ServerAddress, body, headers.get(), settings);
        if (x.Code != CURLE_OK) {
            GlobalLog->AddLog(ltError, "Exception: " + RedactSecrets(x.Error));
            if (x.Sent) {
                // The peer may have acted on it: sending it again could make
                // a write twice.
                LogDebug("The request was sent whole; it is not sent again - %s", {sendId});
                throw ESoapTransportError(RedactSecrets(x.Error));
            }
            std::this_thread::sleep_for(cRetryWait);
            if (attempt == cMaxTries) throw ESoapTransportError(RedactSecrets(x.Error));
            continue;
        }
        if (x.Status >= 200 && x.Status < 300) {
            ErrorCode = 0;
            ErrorMessage.clear();
            if (ReturnStream) {
                LogDebug("Received stream of size %d. Not logging content.", {static_cast<long long>(x.Body.size())});
                ResponseStream = std::move(x.Body);
            } else {
                answer = qvsoap::AnswerText(std::move(x.Body), x.ContentType);
                if (Logs(ltDebug))
                    GlobalLog->AddLogText(ltDebug, FormatV("Answer - %s:%s%s", {sendId, cCrLf, RedactSecrets(BoundedText(answer))}));
            }
            return answer;
        }
        ErrorCode = static_cast<int>(x.Status);
        ErrorMessage = qvsoap::AnswerText(std::move(x.Body), x.ContentType);
        // A fault the caller expects and answers itself is no error.
        const TLogType type = ExpectedFault && ExpectedFault(ErrorMessage) ? ltDebug : ltError;
        if (Logs(type))
            GlobalLog->AddLogText(type, FormatV("HTTP error %d: %s%s%s",
                                                {ErrorCode, x.StatusLine, cCrLf, RedactSecrets(BoundedText(ErrorMessage))}));
        if (ErrorCode == 400 || ErrorCode == 404 || ErrorCode == 500) break;
        std::this_thread::sleep_for(cRetryWait);
    }
    return answer;
}

// ---------------------------------------------------------------- class functions

std::string TQVSoapClient::SimplySendRequest(const std::string& ServerAddress, const std::string& SoapAction,
                                             const std::string& SoapMessage, const TExpectedFault& ExpectedFault) {
    LogDebug("TQVSoapClient.SimplySendRequest(ServerAddress, SoapAction, SoapMessage): String");
    LoadXmlChecked(SoapMessage);
    std::optional<std::string> none;
    return SimplySendRequest(ServerAddress, SoapAction, SoapMessage, false, none, ExpectedFault);
}

void TQVSoapClient::SimplySendRequest(const std::string& ServerAddress, const std::string& SoapAction,
                                      const std::string& SoapMessage, std::optional<std::string>& ResponseStream) {
    LogDebug("TQVSoapClient.SimplySendRequest(ServerAddress, SoapAction, SoapMessage, ResponseStream)");
    SimplySendRequest(ServerAddress, SoapAction, SoapMessage, true, ResponseStream, {});
}

std::string TQVSoapClient::SimplySendRequest(const std::string& ServerAddress, const std::string& SoapAction,
                                             const std::string& SoapMessage, bool ReturnStream,
                                             std::optional<std::string>& ResponseStream,
                                             const TExpectedFault& ExpectedFault) {
    LogDebug("TQVSoapClient.SimplySendRequest(ServerAddress, SoapAction, SoapMessage, ReturnStream, "
             "ResponseStream): String");
    TQVSoapClient client;
    client.ServerAddress = ServerAddress;
    client.SoapAction = SoapAction;
    client.ExpectedFault = ExpectedFault;
    int errorCode = 0;
    std::string errorMessage;
    std::string answer;
    if (ReturnStream)
        client.SendRequest(SoapMessage, ResponseStream, errorCode, errorMessage);
    else
        answer = client.SendRequest(SoapMessage, errorCode, errorMessage);
    if (errorCode > 0) throw Exception(errorMessage);
    return answer;
}

std::string TQVSoapClient::SimplySendMtomRequest(const std::string& ServerAddress, const std::string& SoapAction,
                                                 const std::string& SoapMessage, const std::string& MIMEBoundary,
                                                 const std::string& FileName) {
    LogDebug("TQVSoapClient.SimplySendMtomRequest(ServerAddress, SoapAction, SoapMessage, MIMEBoundary, "
             "FileName): String");
    TQVSoapClient client;
    client.MIMEBoundary = MIMEBoundary;
    client.FileName = FileName;
    client.ServerAddress = ServerAddress;
    client.SoapAction = SoapAction;
    int errorCode = 0;
    std::string errorMessage;
    std::string answer = client.SendRequest(SoapMessage, errorCode, errorMessage);
    if (errorCode > 0) throw Exception(Format("Error %d: %s", errorCode, errorMessage));
    return answer;
}
