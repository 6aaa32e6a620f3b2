/*
 * Serves a fake SOAP document service through a FakeHttpPeer. The handler registered on Path
 * parses each request's envelope, records it as a call, and checks the namespace, the SOAPAction,
 * any configured fault and the session cookie; it then answers the operation from in-memory
 * folders and documents. The setters change how later answers look, and the query methods hand out
 * copies of the recorded calls and stored documents. One mutex guards the stored state, and the
 * handler takes it once parsing is done. Each answer is built as an XML document and wrapped in a
 * SOAP 1.1 envelope.
 */
#include "FakeCorsaPeer.h"

#include <stdexcept>

#include "SysUtils.h"
#include "uBase64.h"
#include "uXmlDom.h"

namespace {

constexpr const char* cSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* cCookieName = "ASP.NET_SessionId";

// Returns the first child element whose local name matches, whatever its namespace prefix, or a
// null node when there is none.
TXmlNode Child(const TXmlNode& Parent, const std::string& Name) {
    for (const TXmlNode& c : Parent.ChildElements())
        if (c.LocalName() == Name) return c;
    return {};
}

std::string ChildText(const TXmlNode& Parent, const std::string& Name) {
    const TXmlNode c = Child(Parent, Name);
    return c ? c.Text() : std::string();
}

// The session cookie's value among the request's cookies; '' when none.
std::string SessionCookie(const TFakeRequest& Request) {
    const std::string cookies = Request.Header("Cookie");
    const std::string key = std::string(cCookieName) + "=";
    const size_t at = cookies.find(key);
    if (at == std::string::npos) return {};
    const size_t start = at + key.size();
    // When no ';' follows the value, find gives npos, and npos minus start exceeds the remaining
    // length, so substr takes the rest of the header.
    return cookies.substr(start, cookies.find(';', start) - start);
}

std::string Envelope(const std::string& Body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"" + std::string(cSoapNs) +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>" +
           Body + "</soap:Body></soap:Envelope>";
}

TFakeAnswer Fault(const std::string& Text) {
    TXmlDocument doc;
    // The element declares the soap prefix itself because its document is serialized alone before
    // it is pasted into the envelope text.
    TXmlNode fault = doc.AppendElement("soap:Fault");
    fault.SetAttribute("xmlns:soap", cSoapNs);
    fault.AppendElement("faultcode").SetText("soap:Server");
    fault.AppendElement("faultstring").SetText(Text);
    fault.AppendElement("detail");
    // Faults go out with HTTP status 500.
    return TFakeAnswer::Xml(Envelope(doc.Xml()), 500);
}

// The answer element <Op>Response with <Op>Result and further elements.
class TResponse {
public:
    TResponse(const std::string& Namespace, const std::string& Operation) : FOperation(Operation) {
        FRoot = FDoc.AppendElement(Operation + "Response");
        FRoot.SetAttribute("xmlns", Namespace);
    }
    TXmlNode Add(const std::string& Name, const std::string& Value) {
        TXmlNode n = FRoot.AppendElement(Name);
        n.SetText(Value);
        return n;
    }
    TXmlNode Result(const std::string& Value) { return Add(FOperation + "Result", Value); }
    TXmlNode Root() const { return FRoot; }
    TFakeAnswer Answer(TFakeHeaders Extra = {}) const {
        TFakeAnswer a = TFakeAnswer::Xml(Envelope(FDoc.Xml()));
        // Extra headers are appended after those of the XML answer; this is how Connect adds its
        // Set-Cookie.
        a.Headers.insert(a.Headers.end(), Extra.begin(), Extra.end());
        return a;
    }

private:
    std::string FOperation;
    TXmlDocument FDoc;
    TXmlNode FRoot;
};

const char* Bool(bool Value) { return Value ? "true" : "false"; }

}  // namespace

TFakeCorsaPeer::TFakeCorsaPeer(std::string Namespace) : FNamespace(std::move(Namespace)) {
    FPeer.SetHandler(Path, [this](const TFakeRequest& r) { return Answer(r); });
}

TFakeCorsaPeer::~TFakeCorsaPeer() = default;

void TFakeCorsaPeer::SetConnectResult(bool Value) {
    std::lock_guard lock(FLock);
    FConnectResult = Value;
}

void TFakeCorsaPeer::SetEmptyNewObjectID(bool Value) {
    std::lock_guard lock(FLock);
    FEmptyNewObjectID = Value;
}

void TFakeCorsaPeer::SetZeroBytes(bool Value) {
    std::lock_guard lock(FLock);
    FZeroBytes = Value;
}

void TFakeCorsaPeer::SetDocumentName(std::optional<std::string> Value) {
    std::lock_guard lock(FLock);
    FDocumentName = std::move(Value);
}

void TFakeCorsaPeer::SetFolderID(std::optional<std::string> Value) {
    std::lock_guard lock(FLock);
    FFolderID = std::move(Value);
}

void TFakeCorsaPeer::SetFault(const std::string& Operation, const std::string& Text) {
    std::lock_guard lock(FLock);
    if (Text.empty())
        FFaults.erase(Operation);
    else
        FFaults[Operation] = Text;
}

void TFakeCorsaPeer::SetLastError(const std::string& Value) {
    std::lock_guard lock(FLock);
    FLastError = Value;
}

std::string TFakeCorsaPeer::FolderID(const std::string& Name) {
    std::lock_guard lock(FLock);
    auto [it, made] = FFolders.try_emplace(Name);
    // A name seen before keeps its id; a new name takes the next number, starting at 5001.
    if (made) it->second = IntToStr(FNextFolder++);
    return it->second;
}

std::string TFakeCorsaPeer::AddDocument(const std::string& FolderID, const std::string& DocumentName,
                                        const std::string& Bytes) {
    std::lock_guard lock(FLock);
    // Document ids come from the same counter that CreateMetaDocument uses, so documents added
    // here and documents created by the client never share an id; the first is 7001.
    const std::string id = IntToStr(FNextDocument++);
    TFakeCorsaDocument& d = FDocuments[id];
    d.HasVersion = true;
    d.Bytes = Bytes;
    d.DocumentName = DocumentName;
    d.FileExtension = "rtf";
    d.FolderID = FolderID;
    return id;
}

std::optional<TFakeCorsaDocument> TFakeCorsaPeer::Document(const std::string& ID) const {
    std::lock_guard lock(FLock);
    auto it = FDocuments.find(ID);
    if (it == FDocuments.end()) return std::nullopt;
    return it->second;
}

int TFakeCorsaPeer::FolderCount() const {
    std::lock_guard lock(FLock);
    return static_cast<int>(FFolders.size());
}

std::vector<TFakeCorsaCall> TFakeCorsaPeer::Calls() const {
    std::lock_guard lock(FLock);
    return FCalls;
}

std::vector<std::string> TFakeCorsaPeer::Operations() const {
    std::lock_guard lock(FLock);
    std::vector<std::string> ops;
    for (const TFakeCorsaCall& c : FCalls) ops.push_back(c.Operation);
    return ops;
}

TFakeCorsaCall TFakeCorsaPeer::LastCall(const std::string& Operation) const {
    std::lock_guard lock(FLock);
    // The search runs from the end, so the most recent call of the operation is returned.
    for (auto it = FCalls.rbegin(); it != FCalls.rend(); ++it)
        if (it->Operation == Operation) return *it;
    throw std::runtime_error("the fake Corsa peer had no call of " + Operation);
}

TFakeAnswer TFakeCorsaPeer::Answer(const TFakeRequest& Request) {
    TXmlDocument doc;
    // A body that does not parse gets a fault before anything is recorded.
    if (!doc.LoadXml(Request.Body)) return Fault("Request is not well-formed XML.");
    const TXmlNode body = doc.SelectSingleNode("/*[local-name()='Envelope']/*[local-name()='Body']");
    // The operation is the first child element of Body; a missing or empty Body leaves a null
    // node.
    const TXmlNode op = body ? body.ChildElements().empty() ? TXmlNode() : body.ChildElements().front() : TXmlNode();
    if (!op) return Fault("Request has no body element.");

    TFakeCorsaCall call;
    call.Operation = op.LocalName();
    call.SoapAction = Request.Header("SOAPAction");
    call.Cookie = SessionCookie(Request);
    call.Request = Request;
    // When a parameter name repeats, the text of its last element wins.
    for (const TXmlNode& p : op.ChildElements()) call.Params[p.LocalName()] = p.Text();
    if (const TXmlNode fields = Child(op, "FieldValues"))
        for (const TXmlNode& nv : fields.ChildElements())
            call.FieldValues.emplace_back(ChildText(nv, "Name"), ChildText(nv, "Value"));
    if (const TXmlNode actions = Child(op, "Action"); actions && call.Operation == "CreateFileVersion")
        for (const TXmlNode& a : actions.ChildElements()) call.Actions.push_back(a.Text());

    // The lock is taken only after parsing, which touches no shared state; each call is recorded
    // before any check, so rejected calls also show in Calls.
    std::lock_guard lock(FLock);
    FCalls.push_back(call);
    const std::string& name = call.Operation;
    // Both the namespace of the body element and the quoted SOAPAction must match; with namespace
    // urn:x and operation Connect, the header must be "urn:x/Connect" with its quotes.
    if (op.NamespaceURI() != FNamespace || call.SoapAction != "\"" + FNamespace + "/" + name + "\"")
        return Fault("Server did not recognize the value of HTTP Header SOAPAction: " + call.SoapAction + ".");
    // A configured fault is answered before the session check, so it also applies to a client that
    // never connected.
    if (auto f = FFaults.find(name); f != FFaults.end()) return Fault(f->second);
    const auto& P = call.Params;
    auto param = [&](const char* Name) {
        auto it = P.find(Name);
        return it == P.end() ? std::string() : it->second;
    };
    TResponse r(FNamespace, name);

    if (name == "Connect") {
        std::string cookie = call.Cookie;
        TFakeHeaders headers;
        // A missing or unknown cookie gets a new session s1, s2, ... announced by Set-Cookie; a
        // known cookie is reused, and only its logged-in flag is set again.
        if (!FSessions.count(cookie)) {
            cookie = "s" + IntToStr(FNextSession++);
            headers.emplace_back("Set-Cookie", std::string(cCookieName) + "=" + cookie + "; path=/; HttpOnly");
        }
        // Under SetConnectResult(false) the session exists but is not logged in, so every later
        // call except LastErrorMessage faults.
        FSessions[cookie] = FConnectResult;
        r.Result(Bool(FConnectResult));
        return r.Answer(headers);
    }
    auto session = FSessions.find(call.Cookie);
    // An unknown cookie faults for every operation, LastErrorMessage included; a known but
    // logged-out session may call only LastErrorMessage.
    if (session == FSessions.end() || (!session->second && name != "LastErrorMessage"))
        return Fault("Not connected: call Connect first.");
    if (name == "LastErrorMessage") {
        r.Result(FLastError);
    } else if (name == "Disconnect") {
        // The session stays known after Disconnect, so LastErrorMessage still works with its
        // cookie.
        session->second = false;
        r.Result("true");
    } else if (name == "CreateMetaFolder") {
        // A name that is a folder's id names that folder.
        std::string id = param("ObjectID");
        bool known = false;
        // If folder "ZAAK" has id 5001, an ObjectID of 5001 answers 5001 instead of making a new
        // folder named 5001.
        for (const auto& f : FFolders) known = known || f.second == id;
        if (!known) {
            auto [it, made] = FFolders.try_emplace(id);
            if (made) it->second = IntToStr(FNextFolder++);
            id = it->second;
        }
        r.Result("true");
        // SetFolderID changes only the id in the answer; the folder is still stored under its own
        // number.
        r.Add("NewObjectID", FFolderID ? *FFolderID : id);
    } else if (name == "CreateMetaDocument") {
        std::string id;
        // Under SetEmptyNewObjectID no document is stored, no number is used, and Result is false.
        if (!FEmptyNewObjectID) {
            id = IntToStr(FNextDocument++);
            // Positional initialization sets ObjectKind and FieldValues, sets HasVersion to false
            // and leaves the other fields empty.
            FDocuments[id] = TFakeCorsaDocument{param("ObjectKind"), call.FieldValues, false, {}, {}, {}, {}, {}};
        }
        r.Result(Bool(!id.empty()));
        r.Add("NewObjectID", id);
    } else if (name == "CreateFileVersion") {
        auto d = FDocuments.find(param("ObjectID"));
        if (d != FDocuments.end()) {
            d->second.HasVersion = true;
            // FileBytes arrives as base64 and is stored decoded; a later version replaces the
            // earlier bytes.
            d->second.Bytes = DecodeBase64(param("FileBytes"));
            d->second.DocumentName = param("DocumentName");
            d->second.FileExtension = param("FileExtension");
        }
        r.Result(Bool(d != FDocuments.end()));
        // VersionInfo is answered even when the document is unknown, and its version is always 1.
        TXmlNode info = r.Add("VersionInfo", "");
        info.AppendElement("ObjectID").SetText(param("ObjectID"));
        info.AppendElement("Version").SetText("1");
    } else if (name == "ModObjectRelation") {
        auto d = FDocuments.find(param("ObjectID_1"));
        if (d != FDocuments.end()) {
            // The second object of the relation becomes the document's folder, and QueryExecute
            // selects rows by that folder.
            d->second.FolderID = param("ObjectID_2");
            d->second.RelationType = param("ObjectType_1") + "|" + param("ObjectType_2") + "|" + param("RelationTypeID");
        }
        r.Result(Bool(d != FDocuments.end()));
    } else if (name == "GetFileVersion") {
        auto d = FDocuments.find(param("ObjectID"));
        // A document made by CreateMetaDocument counts as found only after CreateFileVersion has
        // given it a version.
        const bool found = d != FDocuments.end() && d->second.HasVersion;
        r.Result(Bool(found));
        // Under SetZeroBytes, FileBytes is empty while FileSize below still reports the stored
        // length.
        r.Add("FileBytes", found && !FZeroBytes ? EncodeBase64(d->second.Bytes) : std::string());
        TXmlNode info = r.Add("VersionInfo", "");
        if (found) {
            info.AppendElement("ObjectID").SetText(d->first);
            info.AppendElement("FileExtension").SetText(d->second.FileExtension);
            info.AppendElement("FileSize").SetText(IntToStr(static_cast<int64_t>(d->second.Bytes.size())));
            info.AppendElement("DocumentName").SetText(FDocumentName ? *FDocumentName : d->second.DocumentName);
        }
    } else if (name == "QueryExecute") {
        // A data set as an .asmx service returns it: schema and diffgram,
        // one row per document of the folder, its id as the first column.
        const TXmlNode item = Child(Child(op, "QueryItems"), "QueryItem");
        // Without a QueryItem the folder is empty, so only documents without a folder match.
        const std::string folder = item ? ChildText(item, "Value") : std::string();
        TXmlNode result = r.Add("QueryExecuteResult", "");
        TXmlNode schema = result.AppendElement("xs:schema");
        schema.SetAttribute("xmlns:xs", "http://www.w3.org/2001/XMLSchema");
        schema.SetAttribute("id", "NewDataSet");
        TXmlNode diffgram = result.AppendElement("diffgr:diffgram");
        diffgram.SetAttribute("xmlns:msdata", "urn:schemas-microsoft-com:xml-msdata");
        diffgram.SetAttribute("xmlns:diffgr", "urn:schemas-microsoft-com:xml-diffgram-v1");
        TXmlNode set;
        int row = 0;
        // Rows follow the map's string order of ids, which equals numeric order only while the ids
        // have the same number of digits.
        for (const auto& [id, d] : FDocuments) {
            if (d.FolderID != folder) continue;
            // NewDataSet is added with the first matching row, so a query with no matches answers
            // a diffgram with no data set inside.
            if (!set) {
                set = diffgram.AppendElement("NewDataSet");
                set.SetAttribute("xmlns", "");
            }
            TXmlNode table = set.AppendElement("Table");
            // The first row gets diffgr:id Table1 and msdata:rowOrder 0, the next Table2 and 1.
            table.SetAttribute("diffgr:id", "Table" + IntToStr(row + 1));
            table.SetAttribute("msdata:rowOrder", IntToStr(row++));
            table.AppendElement("OBJECT_ID").SetText(id);
        }
    } else {
        // An operation that passed the namespace and SOAPAction checks but is not handled here
        // gets a fault; it has already been recorded.
        return Fault("Unknown operation " + name + ".");
    }
    return r.Answer();
}
