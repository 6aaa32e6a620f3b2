// The coupling with Corsa, the outside document system. A case (ZAAK) or a
// subject has a folder in Corsa whose object id is kept in
// ZAAK.SXOZAAKSLEUTEL (a whole number) or SUBJECT.EXTERNID. The module
// stores a local file as a new Corsa document in that folder, lists the
// folder's documents, fetches a document into a local file (recorded as a
// DOCUMENT row of the subject, or refreshing the checksum of a row) and asks
// Corsa for a new document id (the letters' "corsanummer").
//
// Per-area settings, read for HuidigGebied when an operation starts:
// corsa_url (empty: the service on localhost), corsa_connection, corsa_user,
// corsa_password, corsa_foldertype, corsa_docobjecttype,
// corsa_folderobjecttype, corsa_doctype, corsa_folderrubricid,
// corsa_folderdocrelation, and corsa_namespace (the service's namespace,
// when it is not cCorsaNamespace).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Corsa71WS.h"

// The metadata of a document to be stored: "name=value" lines, rebuilt
// when a property changed. Until a setter ran the list is empty.
class TDocumentMetadata {
public:
    TDocumentMetadata() = default;
    virtual ~TDocumentMetadata() = default;

    const std::string& KormOnderwerp() const { return FKormOnderwerp; }
    void SetKormOnderwerp(const std::string& Value) { Set(FKormOnderwerp, Value); }
    const std::string& KormInhoud() const { return FKormInhoud; }
    void SetKormInhoud(const std::string& Value) { Set(FKormInhoud, Value); }
    const std::string& KormDatum() const { return FKormDatum; }
    void SetKormDatum(const std::string& Value) { Set(FKormDatum, Value); }
    const std::string& KormUser() const { return FKormUser; }
    void SetKormUser(const std::string& Value) { Set(FKormUser, Value); }
    const std::string& KormKenmerk() const { return FKormKenmerk; }
    void SetKormKenmerk(const std::string& Value) { Set(FKormKenmerk, Value); }
    const std::string& KormRelatie() const { return FKormRelatie; }
    void SetKormRelatie(const std::string& Value) { Set(FKormRelatie, Value); }

    // The lines; the list stays owned by this object.
    const std::vector<std::string>& text();

private:
    void Set(std::string& Field, const std::string& Value) {
        Field = Value;
        Fchanged = true;
    }

    std::string FKormOnderwerp;
    std::string FKormInhoud;
    std::string FKormDatum;
    std::string FKormUser;
    std::string FKormKenmerk;
    std::string FKormRelatie;
    std::vector<std::string> Ftext;
    bool Fchanged = false;
};

// The settings of one connection and the service calls. Each public
// operation connects and disconnects on its own; one proxy (with its
// session cookie) serves from the connect to the disconnect.
class TcorsaKoppeling {
public:
    TcorsaKoppeling();
    ~TcorsaKoppeling();
    TcorsaKoppeling(const TcorsaKoppeling&) = delete;
    TcorsaKoppeling& operator=(const TcorsaKoppeling&) = delete;

    const std::string& Connection() const { return FConnection; }
    void SetConnection(const std::string& Value) { FConnection = Value; }
    const std::string& Password() const { return FPassword; }
    void SetPassword(const std::string& Value) { FPassword = Value; }
    const std::string& URL() const { return FURL; }
    void SetURL(const std::string& Value) { FURL = Value; }
    const std::string& User() const { return FUser; }
    void SetUser(const std::string& Value) { FUser = Value; }
    // The service's last error text, or one of the coupling's own.
    const std::string& ErrorMessage() const { return FErrorMessage; }
    void SetErrorMessage(const std::string& Value) { FErrorMessage = Value; }
    const std::string& DocObjectType() const { return FDocObjectType; }
    void SetDocObjectType(const std::string& Value) { FDocObjectType = Value; }
    const std::string& FolderType() const { return FDossierType; }
    void SetFolderType(const std::string& Value) { FDossierType = Value; }
    const std::string& FolderObjectType() const { return FFolderObjectType; }
    void SetFolderObjectType(const std::string& Value) { FFolderObjectType = Value; }
    const std::string& FolderDocRelationTypecode() const { return FFolderDocRelationTypecode; }
    void SetFolderDocRelationTypecode(const std::string& Value) { FFolderDocRelationTypecode = Value; }
    const std::string& FolderRubricId() const { return FFolderRubricId; }
    void SetFolderRubricId(const std::string& Value) { FFolderRubricId = Value; }
    const std::string& DocType() const { return FDocType; }
    void SetDocType(const std::string& Value) { FDocType = Value; }
    // The service's namespace; empty: cCorsaNamespace.
    const std::string& Namespace() const { return FNamespace; }
    void SetNamespace(const std::string& Value) { FNamespace = Value; }

    // The Corsa object id of the folder named FolderID.
    std::string newfolderID(const std::string& FolderID);
    // The object id of a new meta document ('' when not connected).
    std::string GetNewDocID(const std::string& CorsaDocId);
    // Stores the file as a new document (proposed id CorsaDocId) in the
    // folder; answers the new document's id.
    std::string InsertDoc(const std::string& KormDocFileNameAndPath, const std::string& CorsaDocFilename,
                          const std::string& CorsadocFileExt, const std::string& CorsaFolderId,
                          const std::string& CorsaDocId, TDocumentMetadata& metadata);
    // Fetches the document into folder KormDocPath under KormDocFilename, or
    // (when that is empty) under the base name Corsa gives, which is handed
    // back. False, with no file written, when nothing usable came back or
    // the file could not be written.
    bool GetDoc(const std::string& CorsaDocId, const std::string& KormDocPath, std::string& KormDocFilename);
    // The diffgram of the folder's documents.
    std::string Getlist(const std::string& FolderID);

private:
    bool ConnectService();
    // ConnectService; when it fails, ErrorMessage says so.
    bool Connected();
    void DisconnectService();
    // Runs Call and disconnects afterwards, also when it raises.
    template <typename TCall>
    auto Disconnecting(TCall Call) -> decltype(Call());

    std::string FConnection;
    std::string FPassword;
    std::string FURL;
    std::string FUser;
    bool FConnected = false;
    std::unique_ptr<CORSA71WSSoap> FCorsaService;
    std::string FErrorMessage;
    std::string FDocObjectType;
    std::string FDossierType;
    std::string FFolderObjectType;
    std::string FFolderDocRelationTypecode;
    std::string FFolderRubricId;
    std::string FDocType;
    std::string FNamespace;
};

// Made by its user for one task. Every public operation makes a fresh
// coupling object for the area HuidigGebied (0 unless set) and frees it when
// it ends. An operation that takes the ids looks their folder up again, so a
// module used for a second subject or case never stores into or lists the
// first one's folder; writing SubjectID or ZaakID forgets the folder too.
class TmodCorsaKoppeling {
public:
    TmodCorsaKoppeling();   // DataModuleCreate
    ~TmodCorsaKoppeling();  // DataModuleDestroy
    TmodCorsaKoppeling(const TmodCorsaKoppeling&) = delete;
    TmodCorsaKoppeling& operator=(const TmodCorsaKoppeling&) = delete;

    int SubjectID() const { return FSubjectID; }
    void SetSubjectID(int Value);
    int ZaakID() const { return FZaakID; }
    void SetZaakID(int Value);
    int HuidigGebied() const { return FHuidigGebied; }
    void SetHuidigGebied(int Value) { FHuidigGebied = Value; }
    TcorsaKoppeling* CorsaKoppeling() const { return FCorsaKoppeling.get(); }

    // Into the subject's folder, or the case's; the new document's id.
    std::string AddToCorsa(int SubjectID, const std::string& FileName, const std::string& ExternID,
                           TDocumentMetadata& metadata);
    std::string AddToCorsa(int SubjectID, int ZaakID, const std::string& FileName, const std::string& ExternID,
                           TDocumentMetadata& metadata);
    // Appends the ids of the folder's documents.
    void GetFileList(int SubjectID, std::vector<std::string>& ListOfExternIDs);
    void GetFileList(int SubjectID, int ZaakID, std::vector<std::string>& ListOfExternIDs);
    // Fetches the document into FileName and, when that worked, stores the
    // file's checksum in the DOCUMENT row (not committed).
    bool GetFile(int DocID, const std::string& ExternID, const std::string& FileName);
    std::string GetNewDocID(const std::string& CorsaDocId);
    // Fetches the document into the subject's folder and records it as a
    // DOCUMENT row (not committed); false, with no row, when the fetch failed.
    bool GetNewFile(int SubjectID, const std::string& ExternID);
    bool GetNewFile(int SubjectID, int ZaakID, const std::string& ExternID);

private:
    void MaakKoppeling(int Gebied);
    void VrijgevenKoppeling();
    void CheckDossierNameZaak();
    void CheckDossierNameSubject();
    // The steps the two checks share: the case's folder, or the subject's.
    void CheckDossierName(bool Zaak);
    void FillFileList(std::vector<std::string>& List);
    bool HaalDocumentOp(const std::string& ExternID);
    // MaakKoppeling, Call, and VrijgevenKoppeling also when Call raises.
    template <typename TCall>
    auto WithKoppeling(TCall Call) -> decltype(Call());

    int FSubjectID = -1;
    int FZaakID = 0;
    std::string FCorsaDossierName;
    std::unique_ptr<TcorsaKoppeling> FCorsaKoppeling;
    int FHuidigGebied = 0;
};
