// The Corsa 7.1 document service as the coupling calls it: the nine
// operations it uses, the types they exchange and the proxy that speaks
// SOAP 1.1 document/literal to the service over TQVSoapClient.
//
// On the wire: the body element is the operation's name in the service's
// namespace, its children the parameters in order (Name_ and Type_ written
// as "Name" and "Type", enumerations by name, Booleans "true"/"false", bytes
// in base64, an array as its parameter element holding one element per
// item); the SOAP action is the namespace, "/" and the operation. The answer
// <Op>Response holds <Op>Result and the out parameters as siblings.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "SysUtils.h"

// The namespace of the Corsa service when the installation names none
// (setting corsa_namespace). It also forms the SOAP actions.
inline constexpr const char* cCorsaNamespace = "http://tempuri.org";
// Where the proxy posts when it is given no address.
inline constexpr const char* cCorsaDefaultURL = "http://localhost/wsCorsa7/Corsa71ws.asmx";

// A SOAP fault or an HTTP error of the service, with the fault's text.
KORM_DECLARE_EXCEPTION(ECorsaFault, Exception)

// Bytes travel as a string of any bytes.
using TByteDynArray = std::string;

struct NameValue {
    std::string Name_;  // element "Name"
    std::string Value;
};
using ArrayOfNameValue = std::vector<NameValue>;

// The enumerations hold the values the coupling sends.
enum QueryRubricType { qrtRelatedDbField };
enum QueryCondition { qcAnd };
enum QueryOperator { qoEqual };
enum DSFileType { ftNative };
enum ModObjectRelation_Action { MORA_Create };
enum DSAction { acPDF, acOCR, acFTI };

struct QueryItem {
    QueryRubricType RubricType = qrtRelatedDbField;
    std::string RubricID;
    QueryCondition Condition = qcAnd;
    QueryOperator Operator = qoEqual;
    std::string Value;
};

struct QueryExecuteResult {
    std::string schema;
    std::string diffgram;
};

struct DSVersionInfo {
    std::string ObjectType;
    std::string ObjectID;
    std::string ObjectKind;
    std::string DeviceID;
    int Version = 0;
    std::string VersionDate;
    std::string VersionTime;
    std::string Author;
    std::string FileExtension;
    int FileSize = 0;
    std::string VersionDescription;
    std::string DocumentName;
    bool FTI = false;
    bool PDF = false;
    bool OCR = false;
};

struct TypeValue {
    std::string Type_;  // element "Type"
    std::string Value;
};

class CORSA71WSSoap {
public:
    virtual ~CORSA71WSSoap() = default;

    virtual std::string LastErrorMessage() = 0;
    virtual bool Connect(const std::string& ApplicationID, const std::string& ConnectionID,
                         const std::string& UserName, const std::string& Password, bool EncodedPass) = 0;
    virtual bool Disconnect() = 0;
    virtual void CreateMetaDocument(const std::string& ObjectID, const std::string& ObjectKind,
                                    const ArrayOfNameValue& FieldValues, const ArrayOfNameValue& ReferenceValues,
                                    const std::string& DuplicateID, const std::string& DSPTemplateID,
                                    bool& CreateMetaDocumentResult, std::string& NewObjectID) = 0;
    virtual void CreateMetaFolder(const std::string& ObjectID, const std::string& ObjectKind,
                                  const ArrayOfNameValue& FieldValues, const ArrayOfNameValue& ReferenceValues,
                                  bool& CreateMetaFolderResult, std::string& NewObjectID) = 0;
    virtual QueryExecuteResult QueryExecute(const std::string& ObjectType, const std::vector<QueryItem>& QueryItems,
                                            bool SkipEmptyConditions, bool SearchByQueryOrder, bool SearchSubFolders,
                                            bool SearchRelated, bool SearchRecursive, bool ReturnIDsOnly,
                                            int MaxResult, const std::vector<TypeValue>& ResultItems) = 0;
    virtual bool ModObjectRelation(ModObjectRelation_Action Action, const std::string& ObjectType_1,
                                   const std::string& ObjectID_1, const std::string& ObjectType_2,
                                   const std::string& ObjectID_2, const std::string& RelationTypeID) = 0;
    // VersionInfo is sent as given and read back from the answer.
    virtual void CreateFileVersion(const std::string& ObjectType, const std::string& ObjectID,
                                   const TByteDynArray& FileBytes, DSFileType FileType, int FileVersion,
                                   const std::string& FileExtension, const std::string& DocumentName,
                                   const std::string& VersionDescription, const std::vector<DSAction>& Action,
                                   bool& CreateFileVersionResult, DSVersionInfo& VersionInfo) = 0;
    virtual void GetFileVersion(const std::string& ObjectType, const std::string& ObjectID, DSFileType FileType,
                                int FileVersion, bool& GetFileVersionResult, TByteDynArray& FileBytes,
                                DSVersionInfo& VersionInfo) = 0;
};

// A proxy posting to Addr (empty: cCorsaDefaultURL) in the namespace given
// (empty: cCorsaNamespace). It holds one HTTP client for its whole life, so
// the session cookie that Connect sets goes with every later call. Service
// faults and HTTP errors raise ECorsaFault; the password given to Connect is
// masked in every text the proxy raises or answers.
std::unique_ptr<CORSA71WSSoap> GetCORSA71WSSoap(const std::string& Addr = {}, const std::string& Namespace = {});
