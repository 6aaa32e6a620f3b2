// Plain routines for the Korm domain shared by several subsystems: preparing
// a log file, deleting or copying a file with Dutch error texts, postcodes,
// base64 of a file, and the gender code, salutation and name, street and
// address lines written to database columns and outgoing messages.
// None keeps state; none touches the database.
#pragma once

#include <string>
#include <string_view>

// Creates Path (with parents), moves an existing Path + FileName aside under
// a time-stamped name (never over an earlier one) and creates it empty.
void CheckLogFile(const std::string& Path, const std::string& FileName);
// True when the file is gone or never existed; with RenameIfLocked a file
// that cannot be deleted is moved to FileName + ".old" (result stays False).
bool DeleteOrRenameOld(const std::string& FileName, bool RenameIfLocked);
// Overwrites Dest; the copy keeps Source's modification time.
bool CopyFileWithMessage(const std::string& Source, const std::string& Dest, std::string& Error);
void NormalizePostcodeString(const std::string& Postcode, std::string& Cijfers, std::string& Letters,
                             std::string& Normalized, bool WithSpace, bool Strict);
std::string FileToBase64(const std::string& FileName);
std::string GeslachtCode(int Geslacht);
void Aanhef(const std::string& Tussenvoegsel, const std::string& Achternaam,
            const std::string& Geslacht, std::string& AanhefMetDe, std::string& Aanhef);
std::string NameLine(const std::string& Voornamen, const std::string& Tussenvoegsel,
                     const std::string& Achternaam, const std::string& Voorletters);
std::string StreetLine(const std::string& Straat, int Huisnummer, const std::string& Toevoeging,
                       bool SQLQuoted);
std::string AddressLine(const std::string& First, const std::string& Nummer, const std::string& Letter,
                        const std::string& Fourth, const std::string& Fifth);
