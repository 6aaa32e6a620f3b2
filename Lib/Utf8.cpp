#include "Utf8.h"

#include <QString>
#include <iconv.h>

#include <algorithm>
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

bool MakeValid(std::string& s, size_t MaxSize) {
    if (IsValid(s)) return s.size() <= MaxSize;
    // Counted first: an invalid byte becomes three, and a text past the
    // limit is never built.
    size_t size = 0;
    for (size_t i = 0; i < s.size();) {
        const size_t before = i;
        size += Next(s, i) == 0xFFFD ? 3 : i - before;
    }
    if (size > MaxSize) return false;
    std::string text;
    text.reserve(size);
    for (size_t i = 0; i < s.size();) Append(text, Next(s, i));
    s = std::move(text);
    return true;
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

// The media type's own parameter: after "type/subtype" come "; name=value"
// pairs, each value a token or a quoted-string, so neither "xcharset=" nor
// a ";" or "charset=" inside another parameter's quoted value counts.
// Lenient where senders slip: whitespace around "=" is passed over, an
// unterminated quote runs to the end, a parameter without a value is none.
std::string CharsetOf(std::string_view ContentType) {
    const std::string_view s = ContentType;
    auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    for (size_t i = s.find(';'); i < s.size();) {
        ++i;
        while (i < s.size() && isSpace(s[i])) ++i;
        const size_t nameStart = i;
        while (i < s.size() && s[i] != '=' && s[i] != ';') ++i;
        std::string_view name = s.substr(nameStart, i - nameStart);
        while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
        if (i >= s.size() || s[i] == ';') continue;
        ++i;
        while (i < s.size() && isSpace(s[i])) ++i;
        std::string value;
        bool hasValue = true;
        if (i < s.size() && s[i] == '"') {
            for (++i; i < s.size() && s[i] != '"'; ++i) {
                if (s[i] == '\\' && ++i == s.size()) break;
                value += s[i];
            }
            i = s.find(';', i);  // anything between the closing quote and ";" is no part of it
        } else {
            const size_t end = std::min(s.find(';', i), s.size());
            value = TrimRight(s.substr(i, end - i));
            hasValue = !value.empty();
            i = end;
        }
        if (hasValue && SameText(name, "charset")) return LowerCase(value);
    }
    return {};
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

namespace {

enum class TOrder { Unknown, Big, Little };

// The code unit (2 for UTF-16, 4 for UTF-32) of a charset of those
// families and the byte order its name gives; 0 for any other charset.
int WideUnit(std::string_view Charset, TOrder& Order) {
    std::string name;
    for (char c : LowerCase(Charset))
        if (c != '-' && c != '_') name += c;
    Order = TOrder::Unknown;
    if (name.ends_with("le") || name.ends_with("be")) {
        Order = name.ends_with("le") ? TOrder::Little : TOrder::Big;
        name.resize(name.size() - 2);
    }
    if (name == "utf16" || name == "ucs2" || name == "iso10646ucs2") return 2;
    if (name == "utf32" || name == "ucs4" || name == "iso10646ucs4") return 4;
    return 0;
}

std::string WideCharset(int Unit, TOrder Order) {
    return std::string(Unit == 2 ? "utf-16" : "utf-32") + (Order == TOrder::Little ? "le" : "be");
}

// UTF-16 or UTF-32 decoded here rather than by iconv: a code unit that is
// no character (an unpaired surrogate, one past U+10FFFF, a cut-off last
// unit) becomes one U+FFFD, and the units after it stay in step. False
// once the output would pass MaxSize.
bool DecodeWide(std::string_view In, int Unit, TOrder Order, size_t MaxSize, std::string& Out) {
    auto unitAt = [&](size_t i, TOrder order) {
        char32_t v = 0;
        for (int k = 0; k < Unit; ++k)
            v |= static_cast<char32_t>(static_cast<unsigned char>(In[i + k]))
                 << (8 * (order == TOrder::Little ? k : Unit - 1 - k));
        return v;
    };
    const bool hasUnit = In.size() >= static_cast<size_t>(Unit);
    if (Order == TOrder::Unknown)
        Order = hasUnit && unitAt(0, TOrder::Little) == 0xFEFF ? TOrder::Little : TOrder::Big;
    size_t i = hasUnit && unitAt(0, Order) == 0xFEFF ? Unit : 0;
    // A UTF-16 unit becomes at most three bytes, a UTF-32 one at most four;
    // a few bytes past the limit are room enough to see it passed.
    const size_t estimate = In.size() / Unit * (Unit == 2 ? 3 : 4) + 3;
    Out.clear();
    Out.reserve(std::min(estimate, MaxSize) + 4);
    for (; i + Unit <= In.size(); i += Unit) {
        char32_t cp = unitAt(i, Order);
        if (Unit == 2 && cp >= 0xD800 && cp <= 0xDBFF && i + 4 <= In.size()) {
            const char32_t low = unitAt(i + 2, Order);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        Append(Out, cp);
        if (Out.size() > MaxSize) return false;
    }
    if (i < In.size()) Append(Out, 0xFFFD);
    return Out.size() <= MaxSize;
}

TDecodeResult Iconv(std::string_view In, std::string_view Charset, size_t MaxSize, std::string& Out) {
    iconv_t cd = iconv_open("UTF-8", std::string(Charset).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return TDecodeResult::Undecodable;
    // One byte becomes at most three here for the single-byte charsets;
    // the buffer grows when a charset needs more, but never past the limit
    // (one byte of some charsets becomes twelve).
    Out.assign(std::min(In.size() + In.size() / 2 + 16, MaxSize), '\0');
    char* in = const_cast<char*>(In.data());  // iconv's signature; never written
    size_t inLeft = In.size();
    size_t done = 0;
    TDecodeResult result = TDecodeResult::Ok;
    constexpr std::string_view replacement = "\xEF\xBF\xBD";
    while (inLeft > 0) {
        char* dst = Out.data() + done;
        size_t dstLeft = Out.size() - done;
        const size_t r = iconv(cd, &in, &inLeft, &dst, &dstLeft);
        const bool full = r == static_cast<size_t>(-1) && errno == E2BIG;
        done = Out.size() - dstLeft;
        if (r != static_cast<size_t>(-1)) break;
        const size_t needed = full ? Out.size() + 1 : done + replacement.size();
        if (needed > MaxSize) {
            result = TDecodeResult::TooLarge;
            break;
        }
        if (needed > Out.size()) Out.resize(std::min(std::max(Out.size() * 2, needed), MaxSize));
        if (!full) {
            // A byte the charset does not have, or a cut-off sequence.
            Out.replace(done, replacement.size(), replacement);
            done += replacement.size();
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    Out.resize(done);
    return result;
}

}  // namespace

TDecodeResult ConvertToUtf8(std::string& Text, std::string_view Charset, size_t MaxSize) {
    std::string out;
    TOrder order = TOrder::Unknown;
    if (const int unit = WideUnit(Charset, order)) {
        if (!DecodeWide(Text, unit, order, MaxSize, out)) return TDecodeResult::TooLarge;
    } else {
        const TDecodeResult result = Iconv(Text, Charset, MaxSize, out);
        if (result != TDecodeResult::Ok) return result;
        // iconv passes some code points on that UTF-8 does not have.
        if (!MakeValid(out, MaxSize)) return TDecodeResult::TooLarge;
    }
    out.shrink_to_fit();
    Text = std::move(out);
    DeclareUtf8(Text);
    return TDecodeResult::Ok;
}

namespace {

// What the first bytes of an XML text show: a byte-order mark (Bom its
// size; Unit 1 for UTF-8's), or ASCII as UTF-16 or UTF-32 code units.
// Unit 0 when they show neither.
struct TStart {
    int Unit = 0;
    TOrder Order = TOrder::Unknown;
    size_t Bom = 0;
};

TStart StartOf(std::string_view Text) {
    using namespace std::string_view_literals;
    if (Text.starts_with("\x00\x00\xFE\xFF"sv)) return {4, TOrder::Big, 4};
    if (Text.starts_with("\xFF\xFE\x00\x00"sv)) return {4, TOrder::Little, 4};
    if (Text.starts_with("\xFE\xFF"sv)) return {2, TOrder::Big, 2};
    if (Text.starts_with("\xFF\xFE"sv)) return {2, TOrder::Little, 2};
    if (Text.starts_with("\xEF\xBB\xBF"sv)) return {1, TOrder::Unknown, 3};
    if (Text.size() < 4) return {};
    // No text in UTF-8 or an ASCII-based charset starts with a NUL byte, nor
    // does any XML text hold one.
    const bool z0 = Text[0] == 0, z1 = Text[1] == 0, z2 = Text[2] == 0, z3 = Text[3] == 0;
    if (z0 && z1 && z2 && !z3) return {4, TOrder::Big, 0};
    if (!z0 && z1 && z2 && z3) return {4, TOrder::Little, 0};
    if (z0 && !z1) return {2, TOrder::Big, 0};
    if (!z0 && z1) return {2, TOrder::Little, 0};
    return {};
}

}  // namespace

TDecodeResult DecodeXmlText(std::string& Text, std::string_view Charset, size_t MaxSize, std::string& Unknown) {
    Unknown.clear();
    const TStart start = StartOf(Text);
    std::string charset(Charset);
    TOrder order = TOrder::Unknown;
    if (start.Bom > 0) {
        charset = start.Unit == 1 ? "utf-8" : WideCharset(start.Unit, start.Order);
    } else if (const int unit = WideUnit(charset, order); unit > 0 && order == TOrder::Unknown) {
        charset = WideCharset(unit, start.Unit == unit ? start.Order : TOrder::Big);
    } else if (charset.empty()) {
        // A wide text's declaration can only be read once it is decoded;
        // any name it gives fits the units the bytes show, or is wrong.
        charset = start.Unit > 1 ? WideCharset(start.Unit, start.Order) : XmlDeclaredEncoding(Text);
    }
    if (IsUtf8Charset(charset)) {
        if (!MakeValid(Text, MaxSize)) return TDecodeResult::TooLarge;
    } else if (const TDecodeResult result = ConvertToUtf8(Text, charset, MaxSize); result != TDecodeResult::Ok) {
        if (result == TDecodeResult::TooLarge) return result;
        Unknown = charset;
        if (!IsValid(Text)) return TDecodeResult::Undecodable;
    }
    DeclareUtf8(Text);
    // Naming UTF-8 may take a byte or two more than the name it replaced.
    return Text.size() > MaxSize ? TDecodeResult::TooLarge : TDecodeResult::Ok;
}

}  // namespace utf8
