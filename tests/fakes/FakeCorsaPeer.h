// A fake Corsa 7.1 document service on 127.0.0.1: the nine operations the
// coupling calls, SOAP 1.1 document/literal, with folders and documents
// kept in memory.
//
//     TFakeCorsaPeer corsa(cCorsaNamespace);
//     ... setting corsa_url = corsa.Url() ...
//     std::string id = corsa.AddDocument(corsa.FolderID("KORMZAAK1017"), "brief.rtf", "{\\rtf1}");
//     corsa.SetDocumentName("../../x.rtf");   // what GetFileVersion names it
//     EXPECT_EQ(corsa.LastCall("Connect").Params.at("Password"), "geheim");
//
// Connect sets a session cookie; every call but Connect and
// LastErrorMessage needs a session that Connect logged in (else a SOAP
// fault). A request whose body element is not in the namespace, or whose
// SOAPAction is not namespace + "/" + operation, gets the fault an .asmx
// service gives. Folder ids are whole numbers, one per name (a folder's id
// as the name gives that folder); document ids are new numbers. All
// members are thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FakeHttpPeer.h"

// One call as the fake understood it.
struct TFakeCorsaCall {
    std::string Operation;
    std::string SoapAction;
    std::string Cookie;
    // The text of each parameter element (an array: its items' text run together).
    std::map<std::string, std::string> Params;
    std::vector<std::pair<std::string, std::string>> FieldValues;  // CreateMetaDocument/Folder
    std::vector<std::string> Actions;                              // CreateFileVersion
    TFakeRequest Request;
};

struct TFakeCorsaDocument {
    std::string ObjectKind;
    std::vector<std::pair<std::string, std::string>> FieldValues;
    bool HasVersion = false;
    std::string Bytes;
    std::string DocumentName;
    std::string FileExtension;
    std::string FolderID;      // by ModObjectRelation
    std::string RelationType;  // "<ObjectType_1>|<ObjectType_2>|<RelationTypeID>"
};

class TFakeCorsaPeer {
public:
    static constexpr const char* Path = "/wsCorsa7/Corsa71ws.asmx";

    explicit TFakeCorsaPeer(std::string Namespace);
    ~TFakeCorsaPeer();

    std::string Url() const { return FPeer.Url(Path); }

    // ---- switches
    void SetConnectResult(bool Value);
    // CreateMetaDocument answers an empty NewObjectID.
    void SetEmptyNewObjectID(bool Value);
    // GetFileVersion answers no bytes.
    void SetZeroBytes(bool Value);
    // GetFileVersion answers this DocumentName instead of the stored one.
    void SetDocumentName(std::optional<std::string> Value);
    // CreateMetaFolder answers this id for every name instead of a number.
    void SetFolderID(std::optional<std::string> Value);
    // The operation answers a SOAP fault with this text ('' ends it).
    void SetFault(const std::string& Operation, const std::string& Text);
    // What LastErrorMessage answers.
    void SetLastError(const std::string& Value);

    // ---- the stored world
    // The folder id of a name (made when new).
    std::string FolderID(const std::string& Name);
    // A document with a version in the folder; its id.
    std::string AddDocument(const std::string& FolderID, const std::string& DocumentName, const std::string& Bytes);
    std::optional<TFakeCorsaDocument> Document(const std::string& ID) const;
    int FolderCount() const;

    // ---- what was sent
    std::vector<TFakeCorsaCall> Calls() const;
    // The operations in the order called.
    std::vector<std::string> Operations() const;
    // The last call of an operation; the test fails (an exception) when none.
    TFakeCorsaCall LastCall(const std::string& Operation) const;

private:
    TFakeAnswer Answer(const TFakeRequest& Request);

    TFakeHttpPeer FPeer;
    std::string FNamespace;
    mutable std::mutex FLock;
    std::vector<TFakeCorsaCall> FCalls;
    std::map<std::string, bool> FSessions;  // cookie value -> logged in
    std::map<std::string, std::string> FFolders;  // name -> id
    std::map<std::string, TFakeCorsaDocument> FDocuments;
    int FNextFolder = 5001;
    int FNextDocument = 7001;
    int FNextSession = 1;
    bool FConnectResult = true;
    bool FEmptyNewObjectID = false;
    bool FZeroBytes = false;
    std::optional<std::string> FDocumentName;
    std::optional<std::string> FFolderID;
    std::map<std::string, std::string> FFaults;
    std::string FLastError;
};
