// The running program's version strings and the time stamps of its file.
// The strings are compiled in: each program registers its block at start.
#pragma once

#include <array>
#include <string>

#include "SysUtils.h"

enum TVersionType {
    vtCompanyName,
    vtFileDescription,
    vtFileVersion,
    vtInternalName,
    vtLegalCopyright,
    vtLegalTradeMark,
    vtOriginalFileName,
    vtProductName,
    vtProductVersion,
    vtComments
};

// Ten strings indexed by TVersionType.
using TVersionBlock = std::array<std::string, 10>;

// "CompanyName", "FileDescription", ...: the type's name without "vt".
std::string VersionValueName(TVersionType AType);

// A block with the build's company, file and product version and copyright
// and the given program-specific strings.
TVersionBlock KormVersionBlock(const std::string& AProductName, const std::string& AFileDescription,
                               const std::string& AInternalName,
                               const std::string& AOriginalFileName);
// The block of the service program TavroService_ora.
TVersionBlock ServiceVersionBlock();
// The program entry registers its block once at start; a program that
// registers none has no version block.
void SetProgramVersionBlock(const TVersionBlock& ABlock);
void ClearProgramVersionBlock();

class TQVVersionInfo {
public:
    // Reads the version strings, then the file times.
    TQVVersionInfo();
    virtual ~TQVVersionInfo() = default;

    std::string CompanyName() const { return GetVersionValue(vtCompanyName); }
    TDateTime CreationTime() const { return FCreationTime; }
    void SetCreationTime(TDateTime value) { FCreationTime = value; }
    std::string FileDescription() const { return GetVersionValue(vtFileDescription); }
    std::string FileVersion() const { return GetVersionValue(vtFileVersion); }
    std::string InternalName() const { return GetVersionValue(vtInternalName); }
    TDateTime LastAccessTime() const { return FLastAccessTime; }
    TDateTime LastModificationTime() const { return FLastModificationTime; }
    std::string LegalCopyright() const { return GetVersionValue(vtLegalCopyright); }
    std::string LegalTradeMark() const { return GetVersionValue(vtLegalTradeMark); }
    std::string OriginalFileName() const { return GetVersionValue(vtOriginalFileName); }
    std::string ProductName() const { return GetVersionValue(vtProductName); }
    std::string ProductVersion() const { return GetVersionValue(vtProductVersion); }
    std::string Comments() const { return GetVersionValue(vtComments); }

    virtual std::string GetVersionValue(TVersionType Index) const;
    // Called by the constructor, where C++ reaches this class's own version
    // only; a descendant that reads otherwise calls its own again.
    virtual void ReadVersionInfo();
    // Reads the creation, last-access and last-write times of the program
    // file (UTC); a time the file system does not keep stays 0.
    void SetDataInfo();

private:
    TVersionBlock FVersionInfo;
    TDateTime FLastAccessTime = 0;
    TDateTime FLastModificationTime = 0;
    TDateTime FCreationTime = 0;
};
