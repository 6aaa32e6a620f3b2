/*
 * Helpers for files and for address text. One set prepares a fresh log file, deletes or moves
 * aside old files, copies a file with a readable error, and reads a file as Base64. The other set
 * builds display text: postcodes, gender codes, salutations, name lines, street lines and address
 * lines. The functions share no state and may be called in any order.
 */
#include "uKormUtil.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "SysUtils.h"
#include "Utf8.h"
#include "qvdblib.h"
#include "uBase64.h"
#include "uLog.h"

namespace fs = std::filesystem;

// The folder is made first, so Path must end in a separator for Path + FileName to name a file
// inside it.
void CheckLogFile(const std::string& Path, const std::string& FileName) {
    try {
        fs::create_directories(Path);
    } catch (...) {
        throw Exception(Format("uKormUtil.CheckLogFile: Kan pad niet maken: %s", Path),
                        std::current_exception());
    }
    const std::string fullName = Path + FileName;
    std::error_code ec;
    if (fs::exists(fullName, ec)) {
        // The log's own rotation rule: a time-stamped name, with a counter
        // when that name is taken, so an earlier moved-aside file is kept.
        // RenameLogFile answers an empty name when the file stayed where it was.
        bool renamed = false;
        // An exception from RenameLogFile counts as "not renamed", so both failures raise the same
        // message.
        try {
            renamed = !RenameLogFile(fullName).empty();
        } catch (...) {
        }
        if (!renamed)
            throw Exception(Format("uKormUtil.CheckLogFile: Kan bestand niet hernoemen: %s", fullName));
    }
    // The truncating open leaves an empty file even if something recreated the name after it was
    // moved aside.
    std::ofstream out(fullName, std::ios::binary | std::ios::trunc);
    if (!out) throw EInOutError(Format("Kan bestand %s niet aanmaken", fullName));
}

// Answers true when the file is absent or was removed. When it is locked, it answers false even if
// the file was then renamed to .old. Any earlier .old is removed first, and rename errors stay in
// ec.
bool DeleteOrRenameOld(const std::string& FileName, bool RenameIfLocked) {
    std::error_code ec;
    if (!fs::exists(FileName, ec)) return true;
    bool deleted = false;
    try {
        deleted = fs::remove(FileName, ec) && !ec;
    } catch (...) {
        deleted = false;
    }
    if (!deleted && RenameIfLocked) {
        const std::string oldName = fs::path(FileName).replace_extension(".old").string();
        fs::remove(oldName, ec);
        fs::rename(FileName, oldName, ec);
    }
    return deleted;
}

bool CopyFileWithMessage(const std::string& Source, const std::string& Dest, std::string& Error) {
    Error.clear();
    try {
        std::error_code ec;
        if (!fs::exists(Source, ec)) {
            Error = Format("Bronbestand niet gevonden (%s)", Source);
            return false;
        }
        // Removing the target first lets a file in use be reported as such, not as a failed copy.
        if (fs::exists(Dest, ec) && !(fs::remove(Dest, ec) && !ec)) {
            Error = Format("Kan bestand '%s' niet vegen, wellicht is het in gebruik.", Dest);
            return false;
        }
        if (!fs::copy_file(Source, Dest, fs::copy_options::overwrite_existing, ec) || ec) {
            Error = Format(
                "Kan bestand '%s' niet kopieren naar '%s, controleer de paden, en of het doelbestand "
                "niet 'readonly' is",
                Source, Dest);
            return false;
        }
        // The copy keeps the source's modification time, as a Windows file
        // copy does: a registered document is dated by it.
        const auto gewijzigd = fs::last_write_time(Source, ec);
        if (!ec) fs::last_write_time(Dest, gewijzigd, ec);
        return true;
    } catch (const std::exception& e) {
        Error = ExceptionMessage(e);
        return false;
    }
}

// Example: "1234 ab" gives Cijfers "1234", Letters "AB" and Normalized "1234 AB" ("1234AB" without
// WithSpace). When not Strict, "12345abc" still matches and is cut to "1234" and "AB", while a
// non-match leaves all three outputs empty. Strict mode raises instead.
void NormalizePostcodeString(const std::string& Postcode, std::string& Cijfers, std::string& Letters,
                             std::string& Normalized, bool WithSpace, bool Strict) {
    Cijfers.clear();
    Letters.clear();
    Normalized.clear();
    // Digits, an optional blank, letters: scanned by hand, as a postcode of
    // any length must not take the stack that a recursive matcher would.
    const std::string input = Trim(Postcode);
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    size_t i = 0;
    while (i < input.size() && input[i] >= '0' && input[i] <= '9') ++i;
    const size_t digits = i;
    if (i < input.size() && input[i] == ' ') ++i;
    const size_t lettersFrom = i;
    while (i < input.size() && isLetter(input[i])) ++i;
    const size_t letters = i - lettersFrom;
    // The whole trimmed input must be digits, an optional single blank, then letters; Strict also
    // requires exactly 4 digits and 2 letters.
    const bool match = i == input.size() && (!Strict || (digits == 4 && letters == 2));
    if (match) {
        Cijfers = input.substr(0, std::min<size_t>(digits, 4));
        Letters = UpperCase(input.substr(lettersFrom, std::min<size_t>(letters, 2)));
        Normalized = Cijfers + (WithSpace ? " " : "") + Letters;
    } else if (Strict) {
        throw Exception(Format("NormalizePostcodeString: input is geen geldige postcode (%s)", Postcode));
    }
}

std::string FileToBase64(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    // A folder opens as a stream here, and reads as nothing.
    if (!in || !fs::is_regular_file(FileName)) throw EInOutError(Format("Kan bestand %s niet openen", FileName));
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return EncodeBase64(bytes);
}

// 1 gives "M", 2 gives "V", and any other value gives "O".
std::string GeslachtCode(int Geslacht) {
    switch (Geslacht) {
        case 1: return "M";
        case 2: return "V";
        default: return "O";
    }
}

void Aanhef(const std::string& Tussenvoegsel, const std::string& Achternaam,
            const std::string& Geslacht, std::string& AanhefMetDe, std::string& Aanhef) {
    const std::string naam = Trim(Tussenvoegsel + " " + Achternaam);
    // 'M' is checked before 'V', so a code holding both gives "heer".
    const bool man = Geslacht.find('M') != std::string::npos;
    const bool vrouw = Geslacht.find('V') != std::string::npos;
    const char* woord = man ? "heer " : vrouw ? "mevrouw " : "heer/mevrouw ";
    Aanhef = woord + naam;
    // Example: "van", "Dijk", "V" gives "mevrouw van Dijk" for both outputs, and with "M"
    // AanhefMetDe is "de heer van Dijk".
    AanhefMetDe = vrouw ? Aanhef : "de " + Aanhef;
}

std::string NameLine(const std::string& Voornamen, const std::string& Tussenvoegsel,
                     const std::string& Achternaam, const std::string& Voorletters) {
    // Initials win over first names when both are given; the Trim calls drop blanks left by empty
    // parts.
    const std::string& first = Voorletters.empty() ? Voornamen : Voorletters;
    return Trim(first + " " + Trim(Tussenvoegsel + " " + Achternaam));
}

std::string StreetLine(const std::string& Straat, int Huisnummer, const std::string& Toevoeging,
                       bool SQLQuoted) {
    // Street at most 49 characters, number plus addition at most 10, whole line at most 60, all
    // counted as UTF-8 characters.
    const std::string street = utf8::Truncate(Straat, 49);
    const std::string nummer = Huisnummer > 0 ? IntToStr(Huisnummer) : std::string();
    const std::string nummerText = utf8::Truncate(Trim(nummer + " " + Toevoeging), 10);
    const std::string line = utf8::Truncate(Trim(street + " " + nummerText), 60);
    // Cut first, then double the quotes: a cut never leaves a lone quote.
    return SQLQuoted ? SQLQuote(line) : line;
}

namespace {
// Trims and strips every character up to and including "," at both ends.
std::string StripSeparators(const std::string& s) {
    // Strips every byte up to ',' in ASCII order at both ends: blanks, control characters and the
    // punctuation before the comma.
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ',') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ',') --e;
    return s.substr(b, e - b);
}
}  // namespace

std::string AddressLine(const std::string& First, const std::string& Nummer, const std::string& Letter,
                        const std::string& Fourth, const std::string& Fifth) {
    // Each join is stripped again, so empty parts leave no stray ", ". Example: "Dorpsstraat", "",
    // "", "Utrecht", "" gives "Dorpsstraat, Utrecht".
    std::string result = StripSeparators(First + ", " + Trim(Nummer + " " + Letter));
    result = StripSeparators(result + ", " + Fourth);
    result = StripSeparators(result + ", " + Fifth);
    return result;
}
