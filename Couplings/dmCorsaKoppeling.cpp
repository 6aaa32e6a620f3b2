/*
 * Couples the application's subjects, cases and documents to Corsa folders and documents through
 * the CORSA71WSSoap proxy. TmodCorsaKoppeling is the entry point. Most of its public methods set
 * the subject or case id, then run their work inside WithKoppeling, which builds a fresh
 * TcorsaKoppeling from the area's settings and frees it afterwards. Before any Corsa work,
 * CheckDossierName makes sure the subject or case has a Corsa folder id and writes a changed id
 * back into ZAAK or SUBJECT. TcorsaKoppeling opens a new proxy and session for every operation and
 * drops it afterwards, keeping FErrorMessage. Fetched documents are written to disk and recorded
 * in DOCUMENT with their MD5 checksum.
 */
#include "dmCorsaKoppeling.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dmDataParent.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlibFiles.h"
#include "qvxmllib.h"
#include "uKormDatabase.h"
#include "uLog.h"
#include "uPadvertaling.h"
#include "uXmlDom.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* cNotConnected = "corsawebservice not connected";

// Binary mode keeps the bytes exactly as on disk; a missing path or a directory raises
// EInOutError, and so does a read error.
std::string ReadWholeFile(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in || !fs::is_regular_file(FileName))
        throw EInOutError(Format("Cannot open file \"%s\". %s", FileName, std::strerror(errno)));
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw EInOutError(Format("Cannot read file \"%s\".", FileName));
    return bytes;
}

// Creates or overwrites Folder + Name with exactly Bytes. A link in its
// place is not followed, so the file lands in the folder itself; a file
// left half written is removed. False (logged) when it cannot be written.
bool WriteDocument(const std::string& Folder, const std::string& Name, const std::string& Bytes) {
    // Folder is joined without a separator, so it must already end in one; GetDoc passes it
    // through IncludeTrailingPathDelimiter.
    const std::string target = Folder + Name;
    std::error_code ec;
    // A failure here is ignored on purpose; the open below reports the real reason.
    if (!Folder.empty()) fs::create_directories(Folder, ec);
    // An existing read-only file is overwritten as the document's new version.
    if (fs::is_regular_file(fs::symlink_status(target, ec)))
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
    std::string reason;
    // O_NOFOLLOW makes the open fail on a symbolic link at the target, O_TRUNC empties an existing
    // file, and the 0666 mode is reduced by the process umask.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        reason = std::strerror(errno);
    } else {
        size_t done = 0;
        // write may store fewer bytes than asked, so the loop continues from done; a call
        // interrupted by a signal (EINTR) is retried.
        while (done < Bytes.size() && reason.empty()) {
            const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR)
                reason = std::strerror(errno);
        }
        // A failing close counts as a failed write, since buffered data may not have reached the
        // file.
        if (::close(fd) != 0 && reason.empty()) reason = std::strerror(errno);
        // A file that existed before is removed as well, because O_TRUNC has already emptied it.
        if (!reason.empty()) ::unlink(target.c_str());
    }
    if (reason.empty()) return true;
    GlobalLog->AddLogFmt(ltError, "TcorsaKoppeling.GetDoc: kan bestand '%s' niet schrijven: %s", {target, reason});
    return false;
}

// A folder id that goes into an integer column.
bool IsWholeNumber(const std::string& Text) {
    // One leading minus is allowed, then at least one digit and nothing else, and TryStrToInt must
    // accept it too: "-12" passes, while "-", "12a", "+5" and " 5" are refused.
    const size_t digits = !Text.empty() && Text[0] == '-' ? 1 : 0;
    int value = 0;
    return Text.size() > digits && Text.find_first_not_of("0123456789", digits) == std::string::npos &&
           TryStrToInt(Text, value);
}

}  // namespace

// ================================================================ TDocumentMetadata

const std::vector<std::string>& TDocumentMetadata::text() {
    // Ftext is rebuilt only while Fchanged is set and the flag is then cleared, so between changes
    // the same vector is returned. InsertDoc splits each line at its first '='.
    if (Fchanged) {
        Ftext = {"Poststuk.Soort_ext=H",
                 "relatie=" + FKormRelatie,
                 "poststuk.onderwerp=" + FKormOnderwerp,
                 "poststuk.inhoud1=" + FKormInhoud,
                 "poststuk.srt_plts_id=P",
                 "poststuk.v_plaats_id=.ARCHIEF",
                 "poststuk.dat_poststuk=" + FKormDatum,
                 "poststuk.kenmerk=" + FKormKenmerk,
                 "poststuk.pers_id=" + FKormUser};
        Fchanged = false;
    }
    return Ftext;
}

// ================================================================ TcorsaKoppeling

TcorsaKoppeling::TcorsaKoppeling() = default;

// A proxy still held (a call raised before the disconnect) goes without one.
TcorsaKoppeling::~TcorsaKoppeling() = default;

bool TcorsaKoppeling::ConnectService() {
    try {
        // Any proxy still held is replaced here without a Disconnect.
        FCorsaService = GetCORSA71WSSoap(FURL, FNamespace);
        // A refused login gives false without an exception; any exception, also from
        // LastErrorMessage after a good login, gives the fixed message and false.
        FConnected = FCorsaService->Connect("", FConnection, FUser, FPassword, false);
        FErrorMessage = FCorsaService->LastErrorMessage();
    } catch (const std::exception&) {
        FErrorMessage = "Could not connect to corsa";
        FConnected = false;
    }
    return FConnected;
}

// Always opens a new session, whatever FConnected holds; on failure the service's message is
// replaced by cNotConnected.
bool TcorsaKoppeling::Connected() {
    if (ConnectService()) return true;
    FErrorMessage = cNotConnected;
    return false;
}

void TcorsaKoppeling::DisconnectService() {
    if (!FCorsaService) return;
    // Released also when the disconnect raises.
    const std::unique_ptr<CORSA71WSSoap> service = std::move(FCorsaService);
    service->Disconnect();
}

template <typename TCall>
auto TcorsaKoppeling::Disconnecting(TCall Call) -> decltype(Call()) {
    try {
        auto result = Call();
        DisconnectService();
        return result;
    } catch (...) {
        // The failure of the call is the one to report, not a failing
        // disconnect after it.
        try {
            DisconnectService();
        } catch (...) {
        }
        throw;
    }
}

std::string TcorsaKoppeling::newfolderID(const std::string& FolderID) {
    if (!Connected()) return {};
    return Disconnecting([&] {
        bool created = false;
        std::string id;
        // The created flag is not read; an empty id is what CheckDossierName treats as failure.
        FCorsaService->CreateMetaFolder(FolderID, FDossierType, {}, {}, created, id);
        FErrorMessage = FCorsaService->LastErrorMessage();
        return id;
    });
}

std::string TcorsaKoppeling::GetNewDocID(const std::string& CorsaDocId) {
    if (!Connected()) return {};
    return Disconnecting([&] {
        bool created = false;
        std::string id;
        // LastErrorMessage is not asked for here, so FErrorMessage keeps the text from the
        // connect.
        FCorsaService->CreateMetaDocument(CorsaDocId, FDocType, {}, {}, "", "", created, id);
        return id;
    });
}

std::string TcorsaKoppeling::InsertDoc(const std::string& KormDocFileNameAndPath, const std::string& CorsaDocFilename,
                                       const std::string& CorsadocFileExt, const std::string& CorsaFolderId,
                                       const std::string& CorsaDocId, TDocumentMetadata& metadata) {
    // Creates the meta document with the metadata fields, uploads the file as its version 0 with
    // PDF, OCR and FTI actions, relates it to the folder and disconnects. Only an empty new id
    // raises; the other results are not checked.
    if (!Connected()) return {};
    ArrayOfNameValue fields;
    for (const std::string& line : metadata.text()) {
        const size_t is = line.find('=');
        // E.g. "relatie=ABC" gives Name "relatie" and Value "ABC"; a line without '=' becomes a
        // name with an empty value, and any later '=' stays in the value.
        fields.push_back({line.substr(0, is), is == std::string::npos ? std::string() : line.substr(is + 1)});
    }
    bool created = false;
    std::string id;
    FCorsaService->CreateMetaDocument(CorsaDocId, FDocType, fields, {}, "", "", created, id);
    // No disconnect on the way out here: the proxy goes with this object.
    if (id.empty()) throw Exception("Gebruiker niet gevonden!");
    // Read only after the meta document exists in Corsa, so a read failure raises with that
    // document already created.
    const TByteDynArray bytes = ReadWholeFile(KormDocFileNameAndPath);
    DSVersionInfo info;
    bool stored = false;
    FCorsaService->CreateFileVersion(FDocObjectType, id, bytes, ftNative, 0, CorsadocFileExt, CorsaDocFilename, "",
                                     {acPDF, acOCR, acFTI}, stored, info);
    FCorsaService->ModObjectRelation(MORA_Create, FDocObjectType, id, FFolderObjectType, CorsaFolderId,
                                     FFolderDocRelationTypecode);
    FErrorMessage = FCorsaService->LastErrorMessage();
    DisconnectService();
    return id;
}

// KormDocFilename is in and out: if it is empty, Corsa's document name is used and returned;
// otherwise the given name is kept.
bool TcorsaKoppeling::GetDoc(const std::string& CorsaDocId, const std::string& KormDocPath,
                             std::string& KormDocFilename) {
    if (!Connected()) return false;
    return Disconnecting([&] {
        bool found = false;
        TByteDynArray bytes;
        DSVersionInfo info;
        FCorsaService->GetFileVersion(FDocObjectType, CorsaDocId, ftNative, 0, found, bytes, info);
        FErrorMessage = FCorsaService->LastErrorMessage();
        if (KormDocFilename.empty()) {
            // Corsa's name says only what to call the file, never where.
            KormDocFilename = OutsideFileName(info.DocumentName);
            // Logged only when there were bytes to write; a missing name with no content passes
            // silently.
            if (KormDocFilename.empty() && found && !bytes.empty())
                GlobalLog->AddLogFmt(ltError, "TcorsaKoppeling.GetDoc: document %s heeft geen bruikbare naam: '%s'",
                                     {CorsaDocId, info.DocumentName});
        }
        // An empty document writes no file and counts as not fetched.
        if (!found || bytes.empty() || KormDocFilename.empty()) return false;
        return WriteDocument(IncludeTrailingPathDelimiter(KormDocPath), KormDocFilename, bytes);
    });
}

std::string TcorsaKoppeling::Getlist(const std::string& FolderID) {
    if (!Connected()) return {};
    QueryItem item;
    item.RubricType = qrtRelatedDbField;
    item.RubricID = FFolderRubricId;
    item.Condition = qcAnd;
    item.Operator = qoEqual;
    item.Value = FolderID;
    // One condition: the folder rubric must equal FolderID. Only IDs are asked for, and the empty
    // conditions are skipped.
    const QueryExecuteResult result =
        FCorsaService->QueryExecute(FDocObjectType, {item}, true, true, false, false, false, true, 0, {});
    FErrorMessage = FCorsaService->LastErrorMessage();
    DisconnectService();
    // Only the diffgram markup is returned; the schema is dropped.
    return result.diffgram;
}

// ================================================================ TmodCorsaKoppeling

TmodCorsaKoppeling::TmodCorsaKoppeling() = default;

TmodCorsaKoppeling::~TmodCorsaKoppeling() { VrijgevenKoppeling(); }

// Clearing the cached folder name makes CheckDossierName look it up again for the new id.
void TmodCorsaKoppeling::SetSubjectID(int Value) {
    FSubjectID = Value;
    FCorsaDossierName.clear();
}

void TmodCorsaKoppeling::SetZaakID(int Value) {
    FZaakID = Value;
    FCorsaDossierName.clear();
}

// The old coupling is freed first; the new one is stored only after all settings are read, so a
// failing setting leaves none.
void TmodCorsaKoppeling::MaakKoppeling(int Gebied) {
    VrijgevenKoppeling();
    auto k = std::make_unique<TcorsaKoppeling>();
    auto setting = [&](const char* Naam) { return modKormIniFile->InstellingByName(Naam, Gebied); };
    k->SetURL(setting("corsa_url"));
    k->SetConnection(setting("corsa_connection"));
    k->SetUser(setting("corsa_user"));
    k->SetPassword(setting("corsa_password"));
    k->SetFolderType(setting("corsa_foldertype"));
    k->SetDocObjectType(setting("corsa_docobjecttype"));
    k->SetFolderObjectType(setting("corsa_folderobjecttype"));
    k->SetDocType(setting("corsa_doctype"));
    k->SetFolderRubricId(setting("corsa_folderrubricid"));
    k->SetFolderDocRelationTypecode(setting("corsa_folderdocrelation"));
    k->SetNamespace(setting("corsa_namespace"));
    FCorsaKoppeling = std::move(k);
}

void TmodCorsaKoppeling::VrijgevenKoppeling() { FCorsaKoppeling.reset(); }

template <typename TCall>
auto TmodCorsaKoppeling::WithKoppeling(TCall Call) -> decltype(Call()) {
    // Built for FHuidigGebied; TVrijgeven frees it on return and also when Call raises.
    MaakKoppeling(FHuidigGebied);
    struct TVrijgeven {
        TmodCorsaKoppeling& Module;
        ~TVrijgeven() { Module.VrijgevenKoppeling(); }
    } vrijgeven{*this};
    return Call();
}

void TmodCorsaKoppeling::CheckDossierNameZaak() { CheckDossierName(true); }

void TmodCorsaKoppeling::CheckDossierNameSubject() { CheckDossierName(false); }

// With a cached name nothing is read. Otherwise the key of the case or subject must come from
// exactly one row, and Corsa is asked for a folder with that id. A folder id that differs from the
// stored key is written back and committed.
void TmodCorsaKoppeling::CheckDossierName(bool Zaak) {
    KormAssertAt(FCorsaKoppeling != nullptr, "Corsakoppeling not assigned", "dmCorsaKoppeling", Zaak ? 142 : 182);
    GlobalLog->AddLog(ltDebug, "Checking dossiername");
    if (!FCorsaDossierName.empty()) return;
    GlobalLog->AddLog(ltDebug, "Geen dossiername");
    TKormDatabase& db = *MainDatabase;
    const int id = Zaak ? FZaakID : FSubjectID;
    std::vector<std::string> keys;
    {
        auto q = db.OpenQueryFmt(Zaak ? "SELECT SXOZAAKSLEUTEL FROM ZAAK WHERE ZAAKID = %d"
                                      : "SELECT EXTERNID FROM SUBJECT WHERE SUBJECTID = %d",
                                 {id});
        // All rows are collected so that the count check after the block can demand exactly one.
        for (; !q->Eof(); q->Next()) keys.push_back(q->Fields(0).AsString());
    }
    if (keys.size() != 1)
        throw Exception(Format(Zaak ? "CheckDossierName: internal : query zaak %d is niet 1"
                                    : "CheckDossierName: internal : query subject %d is niet 1",
                               id));
    const std::string stored = keys.front();
    std::string name = stored;
    GlobalLog->AddLog(ltDebug, "Dossiername uit db: " + name);
    // E.g. case 42 with an empty key asks Corsa for folder "KORMZAAK42".
    if (name.empty()) name = (Zaak ? "KORMZAAK" : "KORMSUBJECT") + IntToStr(id);
    // Opens and closes its own Corsa session.
    name = FCorsaKoppeling->newfolderID(name);
    if (name.empty()) throw Exception("no folderid from corsa! " + FCorsaKoppeling->ErrorMessage());
    GlobalLog->AddLog(ltDebug, "Uit corsa: " + name);
    if (name != stored) {
        // The case's key is an integer column: an id of another form is refused
        // rather than stored as something else.
        if (Zaak && !IsWholeNumber(name))
            throw Exception(Format("CheckDossierName: folderid '%s' uit corsa is geen geheel getal voor zaak %d", name,
                                   id));
        GlobalLog->AddLogFmt(ltDebug, "Nieuwe nummer wordt uitgedeeld '%s' naar '%s'", {stored, name});
        db.ExecuteSQLStatementFmt(Zaak ? "UPDATE ZAAK SET SXOZAAKSLEUTEL  = '%s' WHERE ZAAKID = %d"
                                       : "UPDATE SUBJECT SET EXTERNID  = '%s' WHERE SUBJECTID = %d",
                                  {SQLQuote(name), id});
        // Committed at once, so the folder id stays recorded even if the later Corsa work fails.
        db.CommitRetaining();
    }
    // Kept after the coupling is freed, so later calls with the same ids skip the lookup.
    FCorsaDossierName = name;
}

// ExternID becomes the Corsa object id of the new meta document; the file's base name is its
// document name. Answers the new id, or empty when no connection was made.
std::string TmodCorsaKoppeling::AddToCorsa(int SubjectID, const std::string& FileName, const std::string& ExternID,
                                           TDocumentMetadata& metadata) {
    SetSubjectID(SubjectID);
    return WithKoppeling([&] {
        CheckDossierNameSubject();
        // The peer may rely on the extension "rtf", whatever the file's own.
        return FCorsaKoppeling->InsertDoc(FileName, BaseFileName(FileName), "rtf", FCorsaDossierName, ExternID,
                                          metadata);
    });
}

std::string TmodCorsaKoppeling::AddToCorsa(int SubjectID, int ZaakID, const std::string& FileName,
                                           const std::string& ExternID, TDocumentMetadata& metadata) {
    SetSubjectID(SubjectID);
    SetZaakID(ZaakID);
    return WithKoppeling([&] {
        CheckDossierNameZaak();
        return FCorsaKoppeling->InsertDoc(FileName, BaseFileName(FileName), "rtf", FCorsaDossierName, ExternID,
                                          metadata);
    });
}

void TmodCorsaKoppeling::GetFileList(int SubjectID, std::vector<std::string>& ListOfExternIDs) {
    SetSubjectID(SubjectID);
    WithKoppeling([&] {
        CheckDossierNameSubject();
        FillFileList(ListOfExternIDs);
    });
}

void TmodCorsaKoppeling::GetFileList(int SubjectID, int ZaakID, std::vector<std::string>& ListOfExternIDs) {
    SetSubjectID(SubjectID);
    SetZaakID(ZaakID);
    WithKoppeling([&] {
        CheckDossierNameZaak();
        FillFileList(ListOfExternIDs);
    });
}

// Appends to List without clearing it; an empty or unreadable answer adds nothing.
void TmodCorsaKoppeling::FillFileList(std::vector<std::string>& List) {
    GlobalLog->AddLog(ltStandard, "getting filelist : '" + FCorsaDossierName + "'");
    const std::string text = FCorsaKoppeling->Getlist(FCorsaDossierName);
    if (text.empty()) {
        GlobalLog->AddLog(ltDebug, "filelist is emtpy");
        return;
    }
    GlobalLog->AddLogText(ltStandard, "xml : '" + text + "'");
    TXmlDocument doc;
    // An answer that is not XML adds nothing.
    if (!doc.LoadXml(text)) return;
    // Each child node of the root's first child contributes the text of its own first child.
    for (const TXmlNode& document : doc.Node().FirstChild().ChildNodes())
        List.push_back(XmlNodeText(document.FirstChild()));
}

bool TmodCorsaKoppeling::GetFile(int DocID, const std::string& ExternID, const std::string& FileName) {
    return WithKoppeling([&] {
        // E.g. "/data/a/b.rtf" gives folder "/data/a/" and name "b.rtf"; a non-empty name makes
        // GetDoc keep it.
        const std::string folder = FileName.substr(0, FileName.size() - BaseFileName(FileName).size());
        std::string name = BaseFileName(FileName);
        if (!FCorsaKoppeling->GetDoc(ExternID, folder, name)) return false;
        // Only the file really fetched gives the row its checksum.
        MainDatabase->ExecuteSQLStatementFmt("UPDATE DOCUMENT SET MD5CHECKSUM = '%s' WHERE DOCUMENTID = %d",
                                             {SQLQuote(TmodDataParent::GetMD5(folder + name)), DocID});
        return true;
    });
}

std::string TmodCorsaKoppeling::GetNewDocID(const std::string& CorsaDocId) {
    return WithKoppeling([&] { return FCorsaKoppeling->GetNewDocID(CorsaDocId); });
}

// The Corsa document's own name becomes the file name in the subject's folder.
bool TmodCorsaKoppeling::GetNewFile(int SubjectID, const std::string& ExternID) {
    SetSubjectID(SubjectID);
    return WithKoppeling([&] {
        CheckDossierNameSubject();
        return HaalDocumentOp(ExternID);
    });
}

bool TmodCorsaKoppeling::GetNewFile(int SubjectID, int ZaakID, const std::string& ExternID) {
    SetSubjectID(SubjectID);
    SetZaakID(ZaakID);
    return WithKoppeling([&] {
        CheckDossierNameZaak();
        return HaalDocumentOp(ExternID);
    });
}

// The target folder is the subject's path, checked for the subject's area first. GetDoc starts
// with an empty name, so the file takes Corsa's name. The new DOCUMENT row gets an id from
// GEN_DOCUMENTID, step 1, one of the subject's processes and the file's checksum.
bool TmodCorsaKoppeling::HaalDocumentOp(const std::string& ExternID) {
    KormAssert(modDataParent != nullptr, "modDataParent bestaat niet.");
    TmodDataParent& data = *modDataParent;
    const std::string folder = data.GetSubjectPath(FSubjectID);
    CheckDoelbestandenMap(data.GetGebiedID(FSubjectID), folder);
    std::string name;
    // A failed fetch leaves no row that would pass for a document.
    if (!FCorsaKoppeling->GetDoc(ExternID, folder, name)) return false;
    const std::string path = data.GetSubjectFileName(FSubjectID, name);
    // The checksum is taken from the file just written, at the path the application builds for the
    // subject.
    const std::string checksum = TmodDataParent::GetMD5(path);
    MainDatabase->ExecuteSQLStatementFmt(
        "INSERT INTO DOCUMENT (DOCUMENTID,STAPNR,PROCESNR,SUBJECTNR,BESCHRIJVING,PAD,NAAM,MD5CHECKSUM,EXTERNID) "
        "VALUES (%s, 1, %d, %d, '%s', '%s', '%s', '%s', '%s')",
        {GeneratorSQL("GEN_DOCUMENTID", 1, dtOracle), data.GetAnyProcesID(FSubjectID), FSubjectID,
         SQLQuote("ingevoerd in Corsa"), SQLQuote(path), SQLQuote(name), SQLQuote(checksum), SQLQuote(ExternID)});
    return true;
}
