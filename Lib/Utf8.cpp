#include "Utf8.h"

#include <QString>
#include <iconv.h>

#include <cerrno>

#include "SysUtils.h"

namespace utf8 {

namespace {
inline bool IsCont(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

char32_t Next(std::string_view s, size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    int n = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        n = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 3;
        cp = c & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= n; ++k) {
        if (i + k >= s.size() || !IsCont(static_cast<unsigned char>(s[i + k]))) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Overlong forms and surrogates are invalid.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += n + 1;
    return cp;
}

size_t Length(std::string_view s) {
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        Next(s, i);
        ++n;
    }
    return n;
}

size_t ByteOffset(std::string_view s, size_t cp) {
    size_t i = 0;
    while (cp > 0 && i < s.size()) {
        Next(s, i);
        --cp;
    }
    return i;
}

std::string Substr(std::string_view s, size_t start, size_t count) {
    const size_t b = ByteOffset(s, start);
    if (count == std::string::npos) return std::string(s.substr(b));
    const size_t e = b + ByteOffset(s.substr(b), count);
    return std::string(s.substr(b, e - b));
}

std::string Truncate(std::string_view s, size_t count) {
    return std::string(s.substr(0, ByteOffset(s, count)));
}

void Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool IsValid(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t before = i;
        const char32_t cp = Next(s, i);
        if (cp == 0xFFFD && !(i - before == 3 && s.substr(before, 3) == "\xEF\xBF\xBD"))
            return false;
    }
    return true;
}

std::string FromLatin1(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) Append(out, c);
    return out;
}

namespace {
bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}
}  // namespace

std::string ToUpper(std::string_view s) {
    if (IsAscii(s)) {
        std::string r(s);
        for (char& c : r)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return r;
    }
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toUpper().toStdString();
}

std::string ToLower(std::string_view s) {
    if (IsAscii(s)) {
        std::string r(s);
        for (char& c : r)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        return r;
    }
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toStdString();
}

void MakeValid(std::string& s) {
    if (IsValid(s)) return;
    std::string text;
    text.reserve(s.size());
    for (size_t i = 0; i < s.size();) Append(text, Next(s, i));
    s = std::move(text);
}

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the value of a leading XML declaration's encoding stands: [begin, end)
// of Text; false when there is none.
bool FindDeclaredEncoding(std::string_view Text, size_t& Begin, size_t& End) {
    size_t at = Text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    if (Text.compare(at, 5, "<?xml") != 0 || at + 5 >= Text.size() || !IsXmlSpace(Text[at + 5])) return false;
    const size_t close = Text.find("?>", at);
    if (close == std::string_view::npos) return false;
    const std::string_view decl = Text.substr(0, close);
    for (size_t name = decl.find("encoding", at); name != std::string_view::npos;
         name = decl.find("encoding", name + 1)) {
        size_t i = name + 8;
        while (i < decl.size() && IsXmlSpace(decl[i])) ++i;
        if (i >= decl.size() || decl[i] != '=') continue;
        ++i;
        while (i < decl.size() && IsXmlSpace(decl[i])) ++i;
        if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) continue;
        const size_t quoteEnd = decl.find(decl[i], i + 1);
        if (quoteEnd == std::string_view::npos) return false;
        Begin = i + 1;
        End = quoteEnd;
        return true;
    }
    return false;
}

}  // namespace

std::string CharsetOf(std::string_view ContentType) {
    const std::string lower = LowerCase(ContentType);
    const size_t at = lower.find("charset=");
    if (at == std::string::npos) return {};
    const size_t end = lower.find(';', at);
    std::string value = Trim(std::string_view(lower).substr(at + 8, end == std::string::npos ? end : end - at - 8));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
}

std::string XmlDeclaredEncoding(std::string_view Text) {
    size_t begin = 0, end = 0;
    return FindDeclaredEncoding(Text, begin, end) ? LowerCase(Text.substr(begin, end - begin)) : std::string();
}

bool IsUtf8Charset(std::string_view Charset) {
    const std::string c = LowerCase(Charset);
    return c.empty() || c == "utf-8" || c == "utf8";
}

void DeclareUtf8(std::string& Text) {
    size_t begin = 0, end = 0;
    if (FindDeclaredEncoding(Text, begin, end) && !IsUtf8Charset(std::string_view(Text).substr(begin, end - begin)))
        Text.replace(begin, end - begin, "UTF-8");
}

bool ConvertToUtf8(std::string& Text, std::string_view Charset) {
    iconv_t cd = iconv_open("UTF-8", std::string(Charset).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // One byte becomes at most three here for the single-byte charsets;
    // the buffer grows when a charset needs more.
    std::string out(Text.size() + Text.size() / 2 + 16, '\0');
    char* in = Text.data();
    size_t inLeft = Text.size();
    size_t done = 0;
    while (inLeft > 0) {
        char* dst = out.data() + done;
        size_t dstLeft = out.size() - done;
        const size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        done = out.size() - dstLeft;
        if (r != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            // A byte the charset does not have, or a cut-off sequence.
            constexpr std::string_view replacement = "\xEF\xBF\xBD";
            if (out.size() - done < replacement.size()) out.resize(out.size() * 2);
            out.replace(done, replacement.size(), replacement);
            done += replacement.size();
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    out.resize(done);
    out.shrink_to_fit();
    Text = std::move(out);
    DeclareUtf8(Text);
    return true;
}

}  // namespace utf8
