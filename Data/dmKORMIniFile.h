// The settings module of both programs: the configuration file in memory,
// the connection properties of database objects, the per-area settings of
// the database and the per-user flag string.
#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "QVIntlist.h"
#include "uKormDatabase.h"
#include "uLog.h"

// Display preferences and work areas of the user; all start as 0 / false.
class TUserSetting {
public:
    int BedrijfDigDosHeight = 0;
    bool BedrijfMaximized = false;
    bool DrankEnHoreca = false;
    bool Evenementen = false;
    int SubPersoonDigDosHeight = 0;
    bool SubPersoonMaximized = false;
};

// The configuration file given on the command line (--config PATH or
// --config=PATH); remembered for ConfigFileName. Other arguments are ignored.
void SetConfigFileFromArguments(int argc, const char* const* argv);
void SetConfigFile(const std::string& fileName);
// The file given by --config, else DefaultName in the executable's folder.
std::string ConfigFileName(const std::string& DefaultName);

// Configuration key that holds the key of the password scrambling (used
// when "encryptedpw" is "ja"); never built into the program.
inline constexpr const char* KeyEncryptedPwKey = "encryptedpw_key";

// The scrambling of the password values: a keyed Caesar shift over the
// printable ASCII characters (other characters stay as they are).
std::string ScramblePassword(const std::string& plain, const std::string& key);
std::string UnscramblePassword(const std::string& scrambled, const std::string& key);

// True for a setting whose value must never reach a log.
bool IsSecretSettingName(const std::string& name);

class TmodKormIniFile {
public:
    TmodKormIniFile();   // DataModuleCreate
    ~TmodKormIniFile();  // DataModuleDestroy
    TmodKormIniFile(const TmodKormIniFile&) = delete;
    TmodKormIniFile& operator=(const TmodKormIniFile&) = delete;

    // Loads the configuration file (empty: ConfigFileName("pelk_ora.ini")).
    // A missing file leaves every key empty. Raises when "encryptedpw" is
    // "ja" and the scrambling key is missing.
    void LoadIni(const std::string& AFileName);
    // Writes the lines back to the file loaded last, with the password
    // values exactly as they were in the file; the old file is replaced in
    // one rename, so a crash never leaves half a file.
    void SaveIniFile();
    std::string IniByName(const std::string& Instelling) const;
    void AddIni(const std::string& AName, const std::string& AValue);
    std::string IniFileName() const;
    // Counts the loads and additions of every settings object of the
    // process: what was made from the settings before another count may
    // name another database.
    static uint64_t Generation();

    // Fills a database object's connection properties (no database: the
    // global database object; no log: the program log).
    void SetDatabaseProperties(TOraBaseDatabase* ADatabase, TLog* ALog);
    // A new, connected database object; a failed connect is logged and the
    // unconnected object returned. The caller owns it.
    std::unique_ptr<TKormDatabase> CreateDb(const std::string& DbName, TLog* ALog);

    std::string InstellingByName(TOraBaseDatabase& ADatabase, const std::string& Instelling,
                                 int GebiedID);
    std::string InstellingByName(const std::string& Instelling, int GebiedID);
    bool InstellingIsJa(TOraBaseDatabase& ADatabase, const std::string& Instelling, int GebiedID);
    bool InstellingIsJa(const std::string& Instelling, int GebiedID);
    bool InstellingIsErgensJa(const std::string& Instelling);
    int IntInstellingByName(TOraBaseDatabase& ADatabase, const std::string& Instelling,
                            int GebiedID);
    int IntInstellingByName(const std::string& Instelling, int GebiedID);
    void GetGebieden(TIntegerList& AList);

    std::string GetInstellingByUserID(int UserID);
    bool HasUserSetting(int UserID, int Setting);
    void SetInstellingByUserID(int UserID, const std::string& Value);

    void ResetOntvangtExterneAanvragen();
    bool OntvangtExterneAanvragen() const { return FOntvangtExterneAanvragen; }
    void LogInstellingen();

    TUserSetting& UserSetting() { return *FUserSetting; }

private:
    static TOraBaseDatabase& MainDb();
    int FindLine(const std::string& name) const;  // -1 when absent; caller holds the lock

    std::string FIniFileName;
    std::vector<std::string> FInilist;
    std::atomic<bool> FOntvangtExterneAanvragen{false};
    std::string FOriPassword;
    std::string FOriBehPassword;
    std::unique_ptr<TUserSetting> FUserSetting;
    // How the file was written, so a save keeps it.
    bool FCrLf = false;
    bool FBom = false;
    // The lines are written at start-up and read from any thread.
    mutable std::shared_mutex FLock;
};

extern TmodKormIniFile* modKormIniFile;
