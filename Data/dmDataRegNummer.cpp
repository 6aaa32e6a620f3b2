// Registration-number proposal.
#include "Utf8.h"
#include "dmData.h"
#include "dmDataParentInternal.h"
#include "dmKORMIniFile.h"
#include "qvdblib.h"
#include "qvlib.h"
#include "uDataNotifier.h"
#include "uKormDatabase.h"

using namespace dmdata;

namespace {

// The suffix of the format setting's name: "_" + the product type's code,
// none for "dh".
std::string RegNummerSuffix(int ProduktTypeNr) {
    switch (ProduktTypeNr) {
        case 3: return "_ex";
        case 4: return "_vt";
        case 5: return "_aw";
        case 9: return "_a35";
        case 17: return "_bb";
        case 19: return "_hh";
        case 20:
        case 29: return "_apv";
        case 22:
        case 31: return "_evn";
        case 23: return "_vv";
        case 24: return "_si";
        case 25: return "_escort";
        case 26: return "_esh";
        case 27: return "_os";
        case 28: return "_bz";
        case 30: return "_gs";
        case 32: return "_cv";
        case 33: return "_bzb";
        default: return "";  // "dh"
    }
}

// A tag is a date picture when its letters, outside quoted literals, are
// those of the date-time patterns (y m d h n s z, any case); separators,
// digits and blanks stand for themselves.
bool IsDatePicture(const std::string& Tag) {
    if (Tag.empty()) return false;
    for (size_t i = 0; i < Tag.size(); ++i) {
        const char c = Tag[i];
        if (c == '\'' || c == '"') {
            const size_t end = Tag.find(c, i + 1);
            if (end == std::string::npos) return false;
            i = end;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) return false;  // a letter of no pattern
        const char lc = static_cast<char>(c | 0x20);
        if (lc >= 'a' && lc <= 'z' && std::string_view("ymdhnsz").find(lc) == std::string_view::npos) return false;
    }
    return true;
}

// The subject id padded to Width with zeros (a negative width pads on the right).
std::string PaddedID(int ID, int Width) {
    std::string s = IntToStr(ID);
    const size_t width = static_cast<size_t>(Width < 0 ? -static_cast<int64_t>(Width) : Width);
    if (width > s.size()) {
        const std::string zeros(width - s.size(), '0');
        s = Width > 0 ? zeros + s : s + zeros;
    }
    return s;
}

}  // namespace

std::string TmodData::GetVoorstelRegNummer(int SubjectID, int ProduktTypeNr, int StadsdeelNR, bool VoorWb) {
    const int gebied = GetGebiedID(SubjectID);
    // The name compared exactly, case and all.
    std::string format = Db().GetTextFmt(
        "SELECT WAARDE FROM GEBIEDINST WHERE GEBIEDNR = %d AND INSTELLINGNR IN (SELECT INSTELLINGID FROM INSTELLING "
        "WHERE NAAM = 'regnummervoorstel" + RegNummerSuffix(ProduktTypeNr) + "')",
        {gebied});
    if (VoorWb) {
        LogDebug("Regnummervoorstel aanpassen voor Wijziging beheer.");
        format = "wb" + format;
    }
    LogDebug("Regnummervoorstel = " + format);
    const int width = StrToIntOrZero(modKormIniFile->InstellingByName("lengte_registratienummer", gebied));
    const int bedrijfID = GetBedrijfIDFromSubjectID(SubjectID);
    const int subPersoonID = GetSubPersoonIDFromSubjectID(SubjectID);

    // Each tag is replaced by its value; scanning goes on after the value,
    // so a value that holds a tag is never expanded again.
    std::string done;
    size_t pos = 0;
    while (true) {
        const size_t open = format.find('<', pos);
        if (open == std::string::npos) break;
        const size_t close = format.find('>', pos);
        if (close == std::string::npos || close < open) {
            DataMessage(mtError, "Found '<' without '>' in formatstring.");
            return {};
        }
        const std::string tag = format.substr(open + 1, close - open - 1);
        done += format.substr(pos, open - pos) + EvalRegNummerTag(SubjectID, bedrijfID, subPersoonID, StadsdeelNR, tag);
        pos = close + 1;
        LogDebug("  na vervanging: " + done + format.substr(pos));
    }
    format = utf8::Truncate(done + format.substr(pos), 21);

    const size_t mark = format.find("??");
    if (mark == std::string::npos) return format;
    const std::string prefix = format.substr(0, mark) + PaddedID(SubjectID, width);
    const std::string rest = format.substr(mark + 2);
    for (int n = 1;; ++n) {
        const std::string candidate = prefix + IntToStr(n) + rest;
        // Claimed first, for this transaction: another instance that proposes
        // the same text before either has stored its case skips it.
        if (!Db().TryTransactionLock("registratienummer:" + candidate)) continue;
        if (Db().CountRecord("select count(zaakid) from zaak where registratienummer = '" + SQLQuote(candidate) + "'") ==
            0)
            return candidate;
    }
}

std::string TmodData::EvalRegNummerTag(int SubjectID, int BedrijfID, int SubPersoonID, int StadsdeelNR,
                                       const std::string& Tag) {
    if (Tag.find('.') == std::string::npos) {
        const std::string lower = AnsiLowerCase(Tag);
        if (lower == "volgnummer") return "??";
        try {
            if (lower == "stadsdeel")
                return StadsdeelNR == -1 ? GetStadsdeelCodeFromSubject(SubjectID) : GetStadsdeelCode(StadsdeelNR);
            if (IsDatePicture(Tag)) return FormatDateTime(Tag, Now());
        } catch (const std::exception& e) {
            LogDebug(ExceptionMessage(e));
        }
        DataMessage(mtError, "De tag <" + Tag + "> wordt niet herkend.");
        return {};
    }
    if (BedrijfID == -1 && Tag.find("bedrijf.") != std::string::npos) return {};
    if (SubPersoonID == -1 && Tag.find("persoon.") != std::string::npos) return {};
    // The table of the subject's own row, whatever the tag's prefix says.
    const std::string table = BedrijfID == -1 ? "SUBPERSOON" : "BEDRIJF";
    const int id = BedrijfID == -1 ? SubPersoonID : BedrijfID;
    const std::string column = utf8::Substr(Tag, 8);
    try {
        // The column is read by name from the row, never put into the SQL.
        auto q = Db().OpenQuery("SELECT * FROM " + table + " WHERE " + table + "ID = " + IntToStr(id));
        const TField& field = q->FieldByName(column);
        return q->Eof() ? std::string() : field.AsString();
    } catch (const std::exception& e) {
        LogDebug(ExceptionMessage(e));
    }
    DataMessage(mtError, "De tag <" + Tag + "> bestaat niet.");
    return {};
}

std::string TmodData::MaakRegistratienummerUniek(int ProdukttypeNr, int SubjectID) {
    return GetVoorstelRegNummer(SubjectID, ProdukttypeNr, GetStadsdeelIDFromSubject(SubjectID), ProdukttypeNr != 19);
}
