/*
 * Converts text between UTF-8 and Windows-1252, and implements the plain-text letter document,
 * which keeps the whole template as one UTF-8 string that serves as the main story. LoadFromText
 * records whether the input had a UTF-8 byte order mark, whether it was invalid UTF-8 (and so read
 * as Windows-1252), and which line end it uses. Replace and SaveToFile use these so the letter is
 * written back in the template's own encoding and line ends. Fragments from CopyRange are plain
 * substrings that Paste inserts again.
 */
#include "uLetterDocument.h"

#include <algorithm>
#include <fstream>

#include "Utf8.h"
#include "qvlib.h"
#include "qvlibFiles.h"

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 where the code page has no character.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

class TTextFragment : public TLetterFragment {
public:
    explicit TTextFragment(std::string text) : Text(std::move(text)) {}
    std::string Text;
};

}  // namespace

std::string Utf8ToWindows1252(std::string_view S) {
    std::string out;
    out.reserve(S.size());
    for (size_t i = 0; i < S.size();) {
        const char32_t cp = utf8::Next(S, i);
        // Code points below 0x80 or in 0xA0..0xFF keep their value as one byte. Any other code
        // point is looked up in the table, where index i gives byte 0x80 + i; a code point not in
        // the table becomes '?'.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        const auto* hit = std::find(std::begin(kHighControls), std::end(kHighControls), cp);
        out += hit != std::end(kHighControls) && cp != 0 ? static_cast<char>(0x80 + (hit - kHighControls)) : '?';
    }
    return out;
}

std::string Windows1252ToUtf8(std::string_view S) {
    std::string out;
    out.reserve(S.size() + S.size() / 8);
    for (const char c : S) {
        const unsigned char b = static_cast<unsigned char>(c);
        char32_t cp = b;
        // Bytes 0x80..0x9F go through the table. A table hole becomes U+FFFD, so such a byte does
        // not come back unchanged on saving.
        if (b >= 0x80 && b < 0xA0) cp = kHighControls[b - 0x80] ? kHighControls[b - 0x80] : 0xFFFD;
        utf8::Append(out, cp);
    }
    return out;
}

// ---------------------------------------------------------------- plain text

void TTextLetterDocument::LoadFromFile(const std::string& FileName) {
    std::string error;
    std::ifstream in(FileName, std::ios::binary);
    if (!in) throw ELetterDocumentError("Kan bestand '" + FileName + "' niet openen");
    LoadFromText(StreamToString(&in, error));
    if (!error.empty()) throw ELetterDocumentError("Kan bestand '" + FileName + "' niet lezen: " + error);
}

void TTextLetterDocument::LoadFromText(std::string_view Text) {
    // The BOM is stripped before the validity test and remembered, so SaveToFile writes it back
    // for UTF-8 output only.
    FBom = Text.substr(0, 3) == kUtf8Bom;
    if (FBom) Text.remove_prefix(3);
    FAnsi = !utf8::IsValid(Text);
    FText = FAnsi ? Windows1252ToUtf8(Text) : std::string(Text);
    // One CRLF anywhere makes the whole file count as CRLF. Replace then turns every "\n" of an
    // inserted value into that line end.
    FLineEnd = FText.find("\r\n") != std::string::npos ? "\r\n" : "\n";
}

const std::string& TTextLetterDocument::Text(TLetterStory Story) {
    return Story == TLetterStory::Main ? FText : FEmpty;
}

void TTextLetterDocument::Replace(TLetterStory Story, size_t Pos, size_t Len, std::string_view Value) {
    // A text document has no header. Replacements there are dropped, and Text returns the empty
    // FEmpty for it.
    if (Story != TLetterStory::Main) return;
    FText.replace(Pos, Len, StrReplaceAll(Value, "\n", FLineEnd));
}

void TTextLetterDocument::DeleteRange(size_t Start, size_t End) {
    if (Start < End) FText.erase(Start, End - Start);
}

void TTextLetterDocument::DeleteTable(int N) {
    throw ELetterDocumentError(Format("Het document heeft geen tabel %d", N));
}

void TTextLetterDocument::InsertDocument(size_t Pos, size_t Len, TLetterDocument& Other) {
    // Other's plain text is normalized to "\n" first, so Replace expands each line end once; a
    // CRLF file would otherwise get "\r\r\n".
    Replace(TLetterStory::Main, Pos, Len, StrReplaceAll(Other.PlainText(), "\r\n", "\n"));
}

std::unique_ptr<TLetterFragment> TTextLetterDocument::CopyRange(size_t Start, size_t End) {
    return std::make_unique<TTextFragment>(FText.substr(Start, End - Start));
}

void TTextLetterDocument::Paste(size_t Pos, const TLetterFragment& Fragment) {
    // Only a fragment made by this class can be pasted. Any other kind makes the reference
    // dynamic_cast throw std::bad_cast.
    FText.insert(Pos, dynamic_cast<const TTextFragment&>(Fragment).Text);
}

void TTextLetterDocument::SaveToFile(const std::string& FileName) {
    // A Windows-1252 template is written back in that code page with no BOM; a UTF-8 one gets its
    // BOM back only if it had one.
    ReplaceFileAtomically(FileName, FAnsi ? Utf8ToWindows1252(FText) : (FBom ? kUtf8Bom : "") + FText);
}
