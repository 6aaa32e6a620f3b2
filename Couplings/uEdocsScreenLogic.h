// The upload of a subject's local document files into the outside document
// system of its area (eDocs, or the ZS-DMS when that is switched on), without
// a window: the files of its permits, appendices, exemptions, the documents
// of the persons with a role in it and its documents are added, each row
// gets its outside id in EXTERNID. A file is deleted only once every row of
// the run that uses it has its outside id, and only after the next commit
// of the global database object (a rollback leaves it for the next run).
//
// The desktop's upload window shows the panel text; the service runs it
// without one. Boxes go through DataMessage. Nothing is committed here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SysUtils.h"
#include "uExternDocument.h"

class TDataSet;
class TeDocsClient;
class TZsDmsClient;

class TEdocsScreenLogic {
public:
    TEdocsScreenLogic();
    ~TEdocsScreenLogic();
    TEdocsScreenLogic(const TEdocsScreenLogic&) = delete;
    TEdocsScreenLogic& operator=(const TEdocsScreenLogic&) = delete;

    // The window's caption (the DMS name) and its panel text; each call is
    // the moment the window may repaint.
    std::function<void(const std::string&)> OnCaption;
    std::function<void(const std::string&)> OnPanelText;
    // "Now" of dates that lie in the future; tests set it.
    std::function<TDateTime()> Clock = [] { return ::Now(); };

    // One whole run for the subject: prepare, the five groups, finish.
    // Never raises: a failure outside one file ends the run with a box.
    void Run(int SubjectID);

    // Area, folder, switches and the client of this run.
    void PrepareMove(int SubjectID);
    void MoveVergunningToDms();
    void MoveAanhangselToDms();
    void MoveOntheffingToDms();
    void MoveDocPersonenToDms();
    void MoveDocumentToDms();
    // Adds one file for one row (or updates it when the row has an outside
    // id). TableName is one of the five tables of the run.
    void MoveFileToDms(int ZaakID, int RowID, bool CascadeAllowed, bool DeleteOnly, std::string& ExternID,
                       TDocumentType Kind, TDateTime Datum, const std::string& Titel, const std::string& Auteur,
                       const std::string& TableName, const std::string& Beschrijving, const std::string& FileName);
    // Every other row of the subject without outside id whose file is this
    // one is added as a document of its own.
    void MoveSameFileToDms(const std::string& FileName);
    // The case's number in the case store, registered in eDocs; a new one
    // for a case without key (and for person documents, case -1).
    std::string GetVoskZaakID(int ZaakID);
    // Deletes, after the next commit, the files whose rows all got their
    // outside id (only after a run that went through every group), and
    // frees the client of the run.
    void FinishMove();

    // Fetches the latest version of an eDocs document into the application
    // data folder "kormedocs" as "<subject>_<file name>" and answers that
    // path; only FileName's base name is used.
    static std::string GetFile(int SubjectId, const std::string& ExternID, const std::string& FileName);

    const std::string& DmsName() const { return FDmsName; }

private:
    // The per-group values of one row handed to the mover.
    struct TRij;
    void MoveRij(const TRij& Rij, bool CascadeAllowed, bool DeleteOnly);
    // The rows of Sql (one %d: the subject) whose first two columns are the
    // id and PAD (InMap: the file is folder + its file name, else PAD as
    // stored); Alleen: only those of that file. Vul reads the other columns.
    std::vector<TRij> LeesRijen(const char* Sql, const char* Tabel, bool InMap, const std::string* Alleen,
                                const std::function<void(TDataSet&, TRij&)>& Vul);
    // The same for permits, appendices and exemptions (case and outside id
    // in columns 3 and 4).
    std::vector<TRij> LeesBesluiten(const char* Sql, const char* Tabel, const std::string* Alleen,
                                    const std::function<void(TDataSet&, TRij&)>& Vul);
    // The four groups that share files, read with Sql (one %d: the
    // subject); Alleen: only the rows whose file is that one (the same-file
    // pass), else the whole group.
    void MoveVergunningen(const char* Sql, bool CascadeAllowed, bool DeleteOnly, const std::string* Alleen);
    void MoveAanhangsels(const char* Sql, bool CascadeAllowed, bool DeleteOnly, const std::string* Alleen);
    void MoveOntheffingen(const char* Sql, bool CascadeAllowed, bool DeleteOnly, const std::string* Alleen);
    void MoveDocumenten(const char* Sql, bool CascadeAllowed, bool DeleteOnly, const std::string* Alleen);
    void SetCaption(const std::string& Groep);
    // Folder + file name of a stored PAD.
    std::string SubjectFile(const std::string& Pad) const;
    TDateTime NietInToekomst(TDateTime Datum) const;

    std::string FBasePath;
    std::unique_ptr<TeDocsClient> FeDocsClient;
    std::string FDmsName;
    int FSubjectID = -1;
    bool FUseEDocs = false;
    bool FUseZsDms = false;
    std::map<int, std::string> FZaakNummerCache;
    std::unique_ptr<TZsDmsClient> FZsDmsClient;

    // Rows (table, id) that got their outside id in this run: a group that
    // read them before skips them.
    std::set<std::pair<std::string, int>> FGedaan;
    // Files the run would delete, and files of rows that did not get their
    // outside id (these stay).
    std::set<std::string> FTeVerwijderen;
    std::set<std::string> FBehouden;
    bool FVolledig = false;  // every group went through
};
