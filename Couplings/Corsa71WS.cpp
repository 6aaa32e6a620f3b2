/*
 * Builds each Corsa service call as a SOAP envelope in a DOM, posts it through one TQVSoapClient
 * and reads the answer back into the coupling's types. Every proxy method makes a TRequest and
 * appends its parameters with the TRequest::Add overloads in the order the operation takes them.
 * It then hands the request to Call, which sets the SOAP action, sends it, turns HTTP errors and
 * SOAP faults into ECorsaFault and returns the <Op>Response element. The Child helpers read
 * results from that element by local name, so the service's prefixes do not matter. The response
 * lives in FAnswer and is replaced by the next call, so each method reads all it needs before it
 * calls again.
 */
#include "Corsa71WS.h"

#include "Utf8.h"
#include "qvlib.h"
#include "qvxmllib.h"
#include "uBase64.h"
#include "uKormXmlLib.h"
#include "uNamespaces.h"
#include "uQVSoapClient.h"
#include "uXmlDom.h"

namespace {

// Each single-valued enumeration answers its one name whatever value is passed, so a value added
// to one of these enums would still be sent under this name.
const char* EnumName(QueryRubricType) { return "qrtRelatedDbField"; }
const char* EnumName(QueryCondition) { return "qcAnd"; }
const char* EnumName(QueryOperator) { return "qoEqual"; }
const char* EnumName(DSFileType) { return "ftNative"; }
const char* EnumName(ModObjectRelation_Action) { return "MORA_Create"; }
// Each of the three values maps to its identical name; any other value cast into the enum gets the
// empty string.
const char* EnumName(DSAction Value) {
    switch (Value) {
        case acPDF: return "acPDF";
        case acOCR: return "acOCR";
        case acFTI: return "acFTI";
    }
    return "";
}

// How much of an answer that cannot be read goes into the error text.
constexpr size_t cQuotedAnswer = 500;

// The xsd:boolean words; ChildBool accepts these and also "1" on the way back.
const char* BoolText(bool Value) { return Value ? "true" : "false"; }

// Control characters that XML 1.0 does not allow are left out, so the
// request stays well-formed whatever a setting or a file name holds.
std::string XmlChars(const std::string& Text) {
    std::string out;
    out.reserve(Text.size());
    for (char c : Text) {
        const auto u = static_cast<unsigned char>(c);
        // The comparison is on the unsigned byte, so bytes 0x80 and above pass unchanged and UTF-8
        // sequences survive; only 0x00 to 0x1F other than tab, newline and carriage return are
        // dropped, e.g. "a\x01b" becomes "ab".
        if (u >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += c;
    }
    return out;
}

// One request: the envelope with the operation's element in the body; the
// DOM escapes every value.
class TRequest {
public:
    // Members are built in declaration order, Op before FDoc, and this body runs after both, so Op
    // can safely take a node of FDoc here.
    TRequest(const std::string& Namespace, const char* Operation) {
        TXmlNode env = FDoc.AppendElement("soap:Envelope");
        env.SetAttribute("xmlns:soap", korm_ns::SoapEnvelope);
        env.SetAttribute("xmlns:xsi", korm_ns::XmlSchemaInstance);
        env.SetAttribute("xmlns:xsd", korm_ns::XmlSchema);
        // The operation element gets a default xmlns below, so it and every parameter appended
        // later fall in the service namespace without a prefix.
        Op = env.AppendElement("soap:Body").AppendElement(Operation);
        Op.SetAttribute("xmlns", XmlChars(Namespace));
    }
    // Returns the new element so that callers can nest further parameters under it.
    static TXmlNode Add(TXmlNode Parent, const char* Name, const std::string& Value) {
        TXmlNode node = Parent.AppendElement(Name);
        node.SetText(XmlChars(Value));
        return node;
    }
    // Booleans and integers go through the string overload, so they get the same XmlChars
    // filtering.
    static void Add(TXmlNode Parent, const char* Name, bool Value) { Add(Parent, Name, std::string(BoolText(Value))); }
    static void Add(TXmlNode Parent, const char* Name, int Value) { Add(Parent, Name, IntToStr(Value)); }
    // An empty vector still yields an empty element, so the parameter is always present; each item
    // becomes <NameValue> with Name taken from Name_.
    static void Add(TXmlNode Parent, const char* Name, const ArrayOfNameValue& Values) {
        TXmlNode array = Parent.AppendElement(Name);
        for (const NameValue& v : Values) {
            TXmlNode item = array.AppendElement("NameValue");
            Add(item, "Name", v.Name_);
            Add(item, "Value", v.Value);
        }
    }
    // Written in the same order that ReadVersionInfo reads the fields back.
    static void Add(TXmlNode Parent, const char* Name, const DSVersionInfo& V) {
        TXmlNode info = Parent.AppendElement(Name);
        Add(info, "ObjectType", V.ObjectType);
        Add(info, "ObjectID", V.ObjectID);
        Add(info, "ObjectKind", V.ObjectKind);
        Add(info, "DeviceID", V.DeviceID);
        Add(info, "Version", V.Version);
        Add(info, "VersionDate", V.VersionDate);
        Add(info, "VersionTime", V.VersionTime);
        Add(info, "Author", V.Author);
        Add(info, "FileExtension", V.FileExtension);
        Add(info, "FileSize", V.FileSize);
        Add(info, "VersionDescription", V.VersionDescription);
        Add(info, "DocumentName", V.DocumentName);
        Add(info, "FTI", V.FTI);
        Add(info, "PDF", V.PDF);
        Add(info, "OCR", V.OCR);
    }
    // The declaration is added as text in front of the serialised document.
    std::string Text() const { return "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + FDoc.Xml(); }

    // Public so that each proxy method appends its parameters straight to the operation element.
    TXmlNode Op;

private:
    TXmlDocument FDoc;
};

// The first child element with that local name; a null node when none.
TXmlNode Child(const TXmlNode& Parent, const std::string& Name) {
    for (const TXmlNode& c : Parent.ChildElements())
        if (c.LocalName() == Name) return c;
    return {};
}

std::string ChildText(const TXmlNode& Parent, const std::string& Name) { return XmlNodeText(Child(Parent, Name)); }

// The text is trimmed, then only "true" or "1" count; "True", "false", "yes" or a missing element
// all give false.
bool ChildBool(const TXmlNode& Parent, const std::string& Name) {
    const std::string text = Trim(ChildText(Parent, Name));
    return text == "true" || text == "1";
}

int ChildInt(const TXmlNode& Parent, const std::string& Name) { return StrToIntOrZero(Trim(ChildText(Parent, Name))); }

// A value the service sends as text or as markup (a data set's schema and
// diffgram): the markup of its child elements, else its text.
std::string ChildMarkupOrText(const TXmlNode& Parent, const std::string& Name) {
    // A null node yields no elements and falls through to XmlNodeText on it.
    const TXmlNode node = Child(Parent, Name);
    const std::vector<TXmlNode> elements = node ? node.ChildElements() : std::vector<TXmlNode>{};
    if (elements.empty()) return XmlNodeText(node);
    std::string markup;
    // Each child element's markup is appended in order; text lying between the elements is
    // dropped.
    for (const TXmlNode& e : elements) markup += e.Xml();
    return markup;
}

// With no VersionInfo in the answer V keeps the values the caller sent; otherwise every field is
// overwritten from the child of the same name.
void ReadVersionInfo(const TXmlNode& Response, DSVersionInfo& V) {
    const TXmlNode info = Child(Response, "VersionInfo");
    if (!info) return;
    V.ObjectType = ChildText(info, "ObjectType");
    V.ObjectID = ChildText(info, "ObjectID");
    V.ObjectKind = ChildText(info, "ObjectKind");
    V.DeviceID = ChildText(info, "DeviceID");
    V.Version = ChildInt(info, "Version");
    V.VersionDate = ChildText(info, "VersionDate");
    V.VersionTime = ChildText(info, "VersionTime");
    V.Author = ChildText(info, "Author");
    V.FileExtension = ChildText(info, "FileExtension");
    V.FileSize = ChildInt(info, "FileSize");
    V.VersionDescription = ChildText(info, "VersionDescription");
    V.DocumentName = ChildText(info, "DocumentName");
    V.FTI = ChildBool(info, "FTI");
    V.PDF = ChildBool(info, "PDF");
    V.OCR = ChildBool(info, "OCR");
}

// Each call overwrites FClient.SoapAction and FAnswer, so calls on one proxy must not overlap.
class TCorsa71WSProxy : public CORSA71WSSoap {
public:
    // An empty address or namespace falls back to the header's defaults.
    TCorsa71WSProxy(const std::string& Addr, const std::string& Namespace)
        : FNamespace(Namespace.empty() ? cCorsaNamespace : Namespace) {
        FClient.ServerAddress = Addr.empty() ? cCorsaDefaultURL : Addr;
    }

    // A service call like the others, so it can raise ECorsaFault; its text is masked as well.
    std::string LastErrorMessage() override {
        TRequest r(FNamespace, "LastErrorMessage");
        return Masked(ChildText(Call(r, "LastErrorMessage"), "LastErrorMessageResult"));
    }

    bool Connect(const std::string& ApplicationID, const std::string& ConnectionID, const std::string& UserName,
                 const std::string& Password, bool EncodedPass) override {
        // Stored before the request is sent, so a fault raised by this very call already has the
        // password masked.
        FPassword = Password;
        TRequest r(FNamespace, "Connect");
        TRequest::Add(r.Op, "ApplicationID", ApplicationID);
        TRequest::Add(r.Op, "ConnectionID", ConnectionID);
        TRequest::Add(r.Op, "UserName", UserName);
        TRequest::Add(r.Op, "Password", Password);
        TRequest::Add(r.Op, "EncodedPass", EncodedPass);
        // A refused login comes back as false here; only faults and HTTP errors raise.
        return ChildBool(Call(r, "Connect"), "ConnectResult");
    }

    bool Disconnect() override {
        TRequest r(FNamespace, "Disconnect");
        return ChildBool(Call(r, "Disconnect"), "DisconnectResult");
    }

    void CreateMetaDocument(const std::string& ObjectID, const std::string& ObjectKind,
                            const ArrayOfNameValue& FieldValues, const ArrayOfNameValue& ReferenceValues,
                            const std::string& DuplicateID, const std::string& DSPTemplateID,
                            bool& CreateMetaDocumentResult, std::string& NewObjectID) override {
        TRequest r(FNamespace, "CreateMetaDocument");
        TRequest::Add(r.Op, "ObjectID", ObjectID);
        TRequest::Add(r.Op, "ObjectKind", ObjectKind);
        TRequest::Add(r.Op, "FieldValues", FieldValues);
        TRequest::Add(r.Op, "ReferenceValues", ReferenceValues);
        TRequest::Add(r.Op, "DuplicateID", DuplicateID);
        TRequest::Add(r.Op, "DSPTemplateID", DSPTemplateID);
        // Both out parameters are overwritten from the one answer, whatever they held before.
        const TXmlNode response = Call(r, "CreateMetaDocument");
        CreateMetaDocumentResult = ChildBool(response, "CreateMetaDocumentResult");
        NewObjectID = ChildText(response, "NewObjectID");
    }

    void CreateMetaFolder(const std::string& ObjectID, const std::string& ObjectKind,
                          const ArrayOfNameValue& FieldValues, const ArrayOfNameValue& ReferenceValues,
                          bool& CreateMetaFolderResult, std::string& NewObjectID) override {
        TRequest r(FNamespace, "CreateMetaFolder");
        TRequest::Add(r.Op, "ObjectID", ObjectID);
        TRequest::Add(r.Op, "ObjectKind", ObjectKind);
        TRequest::Add(r.Op, "FieldValues", FieldValues);
        TRequest::Add(r.Op, "ReferenceValues", ReferenceValues);
        const TXmlNode response = Call(r, "CreateMetaFolder");
        CreateMetaFolderResult = ChildBool(response, "CreateMetaFolderResult");
        NewObjectID = ChildText(response, "NewObjectID");
    }

    QueryExecuteResult QueryExecute(const std::string& ObjectType, const std::vector<QueryItem>& QueryItems,
                                    bool SkipEmptyConditions, bool SearchByQueryOrder, bool SearchSubFolders,
                                    bool SearchRelated, bool SearchRecursive, bool ReturnIDsOnly, int MaxResult,
                                    const std::vector<TypeValue>& ResultItems) override {
        TRequest r(FNamespace, "QueryExecute");
        TRequest::Add(r.Op, "ObjectType", ObjectType);
        TXmlNode items = r.Op.AppendElement("QueryItems");
        for (const QueryItem& q : QueryItems) {
            TXmlNode item = items.AppendElement("QueryItem");
            TRequest::Add(item, "RubricType", std::string(EnumName(q.RubricType)));
            TRequest::Add(item, "RubricID", q.RubricID);
            TRequest::Add(item, "Condition", std::string(EnumName(q.Condition)));
            TRequest::Add(item, "Operator", std::string(EnumName(q.Operator)));
            TRequest::Add(item, "Value", q.Value);
        }
        TRequest::Add(r.Op, "SkipEmptyConditions", SkipEmptyConditions);
        TRequest::Add(r.Op, "SearchByQueryOrder", SearchByQueryOrder);
        TRequest::Add(r.Op, "SearchSubFolders", SearchSubFolders);
        TRequest::Add(r.Op, "SearchRelated", SearchRelated);
        TRequest::Add(r.Op, "SearchRecursive", SearchRecursive);
        TRequest::Add(r.Op, "ReturnIDsOnly", ReturnIDsOnly);
        TRequest::Add(r.Op, "MaxResult", MaxResult);
        TXmlNode results = r.Op.AppendElement("ResultItems");
        for (const TypeValue& t : ResultItems) {
            TXmlNode item = results.AppendElement("TypeValue");
            TRequest::Add(item, "Type", t.Type_);
            TRequest::Add(item, "Value", t.Value);
        }
        // The schema and diffgram are children of QueryExecuteResult, unlike the other operations
        // whose out values sit beside the result element.
        const TXmlNode result = Child(Call(r, "QueryExecute"), "QueryExecuteResult");
        return {ChildMarkupOrText(result, "schema"), ChildMarkupOrText(result, "diffgram")};
    }

    bool ModObjectRelation(ModObjectRelation_Action Action, const std::string& ObjectType_1,
                           const std::string& ObjectID_1, const std::string& ObjectType_2,
                           const std::string& ObjectID_2, const std::string& RelationTypeID) override {
        TRequest r(FNamespace, "ModObjectRelation");
        TRequest::Add(r.Op, "Action", std::string(EnumName(Action)));
        TRequest::Add(r.Op, "ObjectType_1", ObjectType_1);
        TRequest::Add(r.Op, "ObjectID_1", ObjectID_1);
        TRequest::Add(r.Op, "ObjectType_2", ObjectType_2);
        TRequest::Add(r.Op, "ObjectID_2", ObjectID_2);
        TRequest::Add(r.Op, "RelationTypeID", RelationTypeID);
        return ChildBool(Call(r, "ModObjectRelation"), "ModObjectRelationResult");
    }

    void CreateFileVersion(const std::string& ObjectType, const std::string& ObjectID, const TByteDynArray& FileBytes,
                           DSFileType FileType, int FileVersion, const std::string& FileExtension,
                           const std::string& DocumentName, const std::string& VersionDescription,
                           const std::vector<DSAction>& Action, bool& CreateFileVersionResult,
                           DSVersionInfo& VersionInfo) override {
        TRequest r(FNamespace, "CreateFileVersion");
        TRequest::Add(r.Op, "ObjectType", ObjectType);
        TRequest::Add(r.Op, "ObjectID", ObjectID);
        // The whole file is held raw and again base64-encoded, a third larger, inside the request
        // text.
        TRequest::Add(r.Op, "FileBytes", EncodeBase64(FileBytes));
        TRequest::Add(r.Op, "FileType", std::string(EnumName(FileType)));
        TRequest::Add(r.Op, "FileVersion", FileVersion);
        TRequest::Add(r.Op, "FileExtension", FileExtension);
        TRequest::Add(r.Op, "DocumentName", DocumentName);
        TRequest::Add(r.Op, "VersionDescription", VersionDescription);
        // Each action becomes a <DSAction> child; an empty vector leaves an empty <Action/>.
        TXmlNode actions = r.Op.AppendElement("Action");
        for (DSAction a : Action) TRequest::Add(actions, "DSAction", std::string(EnumName(a)));
        TRequest::Add(r.Op, "VersionInfo", VersionInfo);
        const TXmlNode response = Call(r, "CreateFileVersion");
        CreateFileVersionResult = ChildBool(response, "CreateFileVersionResult");
        ReadVersionInfo(response, VersionInfo);
    }

    void GetFileVersion(const std::string& ObjectType, const std::string& ObjectID, DSFileType FileType,
                        int FileVersion, bool& GetFileVersionResult, TByteDynArray& FileBytes,
                        DSVersionInfo& VersionInfo) override {
        TRequest r(FNamespace, "GetFileVersion");
        TRequest::Add(r.Op, "ObjectType", ObjectType);
        TRequest::Add(r.Op, "ObjectID", ObjectID);
        TRequest::Add(r.Op, "FileType", std::string(EnumName(FileType)));
        TRequest::Add(r.Op, "FileVersion", FileVersion);
        TRequest::Add(r.Op, "VersionInfo", VersionInfo);
        const TXmlNode response = Call(r, "GetFileVersion");
        GetFileVersionResult = ChildBool(response, "GetFileVersionResult");
        // Read from the same response node as the result before anything else can replace FAnswer.
        FileBytes = DecodeBase64(ChildText(response, "FileBytes"));
        ReadVersionInfo(response, VersionInfo);
    }

private:
    // Sends the request and answers the <Op>Response element, which stays
    // valid until the next call.
    TXmlNode Call(const TRequest& Request, const std::string& Operation) {
        FClient.SoapAction = FNamespace + "/" + Operation;
        int code = 0;
        std::string error;
        const std::string answer = FClient.SendRequest(Request.Text(), code, error);
        if (code > 0) {
            // A SOAP fault arrives with an HTTP error status, so its faultstring is looked for in
            // the error body first; without one the code and the start of the body are reported.
            std::string fault = GetNodeText(error, "faultstring");
            if (fault.empty()) fault = Format("HTTP error %d: %s", code, Quoted(error));
            throw ECorsaFault(Masked(fault));
        }
        // Reloading FAnswer ends the validity of the node returned by the previous call.
        if (!FAnswer.LoadXml(answer))
            throw ECorsaFault(Masked(Format("Antwoord van Corsa op %s is geen XML: %s", Operation, Quoted(answer))));
        // A Fault anywhere in the answer wins, even next to a response element.
        const TXmlNode fault = FAnswer.SelectSingleNode("//*[local-name()='Fault']");
        if (fault) throw ECorsaFault(Masked(ChildText(fault, "faultstring")));
        // Operation is a literal from the proxy methods; the match is by local name, so any prefix
        // the service uses is accepted.
        const TXmlNode response = FAnswer.SelectSingleNode("//*[local-name()='" + Operation + "Response']");
        if (!response)
            throw ECorsaFault(Masked(Format("Antwoord van Corsa op %s bevat geen %sResponse: %s", Operation,
                                            Operation, Quoted(answer))));
        return response;
    }

    static std::string Quoted(const std::string& Answer) {
        // Cuts the text to cQuotedAnswer with utf8::Substr, then passes it through RedactSecrets;
        // callers also run the result through Masked.
        return RedactSecrets(utf8::Substr(Answer, 0, cQuotedAnswer));
    }

    // The password never leaves the proxy in a text, also not when the
    // service repeats it.
    std::string Masked(const std::string& Text) const {
        // Every occurrence is replaced, e.g. password "abc" turns "user abc rejected" into "user
        // ******** rejected"; with no password stored the text is returned unchanged.
        return FPassword.empty() ? Text : StrReplaceAll(Text, FPassword, "********");
    }

    TQVSoapClient FClient;
    std::string FNamespace;
    std::string FPassword;
    // Owns the response element that Call returns until the next Call loads a new answer.
    TXmlDocument FAnswer;
};

}  // namespace

// No request is sent until the first method is called on the returned proxy.
std::unique_ptr<CORSA71WSSoap> GetCORSA71WSSoap(const std::string& Addr, const std::string& Namespace) {
    return std::make_unique<TCorsa71WSProxy>(Addr, Namespace);
}
