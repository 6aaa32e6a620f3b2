#include "Utf8.h"

#include <QString>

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

}  // namespace utf8
