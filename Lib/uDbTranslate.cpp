/*
 * Translates Oracle-dialect SQL text into SQLite or PostgreSQL text by rewriting a token list.
 * ScanTokens splits the text into tokens whose texts concatenate back to the input. Translate then
 * runs the rule functions in a fixed order over that one vector. Each rule matches a short pattern
 * of significant tokens and edits token texts, mostly blanking used tokens to empty spaces so that
 * indexes held by the others stay valid. Date helpers read ISO, Oracle-mask and cast literals into
 * TDateTime and print the canonical text, and the final join renames :name parameters per dialect.
 */
#include "uDbTranslate.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>

namespace dbtranslate {

namespace {

// ASCII classes only: the C library's follow the process locale, which would
// split a UTF-8 word where a locale takes a byte above 0x7F for a blank.
bool IsDigitA(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsAlphaA(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAlnumA(unsigned char c) { return IsAlphaA(c) || IsDigitA(c); }
bool IsSpaceA(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Bytes of 0x80 and above count as word characters, so a UTF-8 identifier stays one tkWord token
// and is never split into symbols.
bool IsWordStart(unsigned char c) { return IsAlphaA(c) || c == '_' || c >= 0x80; }
bool IsWordChar(unsigned char c) { return IsAlnumA(c) || c == '_' || c == '$' || c == '#' || c >= 0x80; }

}  // namespace

// Every branch moves i past at least one byte and push emits s[from, i), so the tokens cover the
// whole input without gaps or overlap and the loop always ends.
void ScanTokens(std::string_view s, const std::function<void(TToken::TKind, std::string_view)>& Token) {
    size_t i = 0, n = s.size();
    auto push = [&](TToken::TKind k, size_t from) { Token(k, s.substr(from, i - from)); };
    while (i < n) {
        size_t from = i;
        unsigned char c = s[i];
        if (IsSpaceA(c)) {
            while (i < n && IsSpaceA(static_cast<unsigned char>(s[i]))) ++i;
            push(TToken::tkSpace, from);
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            push(TToken::tkComment, from);
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t end = s.find("*/", i + 2);
            // An unterminated block comment runs to the end of the text.
            i = end == std::string_view::npos ? n : end + 2;
            push(TToken::tkComment, from);
        } else if (c == '\'' || c == '"') {
            ++i;
            while (i < n) {
                // A doubled quote stays inside the literal, so 'it''s' is one token. A literal
                // with no closing quote runs to the end of the text.
                if (s[i] == static_cast<char>(c)) {
                    if (i + 1 < n && s[i + 1] == static_cast<char>(c)) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            push(c == '\'' ? TToken::tkString : TToken::tkQuotedName, from);
        } else if (c == ':' && i + 1 < n && s[i + 1] == ':') {
            i += 2;
            push(TToken::tkSymbol, from);
        } else if (c == ':' && i + 1 < n && IsWordStart(static_cast<unsigned char>(s[i + 1])) &&
                   static_cast<unsigned char>(s[i + 1]) < 0x80) {
            ++i;
            while (i < n && (IsAlnumA(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
            push(TToken::tkParam, from);
        } else if (IsWordStart(c)) {
            while (i < n && IsWordChar(static_cast<unsigned char>(s[i]))) ++i;
            push(TToken::tkWord, from);
        } else if (IsDigitA(c)) {
            while (i < n && IsDigitA(static_cast<unsigned char>(s[i]))) ++i;
            // A dot joins the number only when a digit follows it: "1.5" is one number, "1." is a
            // number and a symbol.
            if (i + 1 < n && s[i] == '.' && IsDigitA(static_cast<unsigned char>(s[i + 1]))) {
                ++i;
                while (i < n && IsDigitA(static_cast<unsigned char>(s[i]))) ++i;
            }
            push(TToken::tkNumber, from);
        } else {
            // A two-character operator is taken when its second byte follows; any other byte
            // becomes a one-byte symbol.
            static const char* const two[] = {"<=", ">=", "<>", "!=", "||"};
            ++i;
            for (auto t : two)
                if (i < n && s[from] == t[0] && s[i] == t[1]) {
                    ++i;
                    break;
                }
            push(TToken::tkSymbol, from);
        }
    }
}

std::vector<TToken> Tokenize(std::string_view s) {
    std::vector<TToken> out;
    ScanTokens(s, [&](TToken::TKind k, std::string_view text) { out.push_back({k, std::string(text)}); });
    return out;
}

std::string StringTokenValue(std::string_view token) {
    std::string r;
    // Index 0 is taken to be the opening quote; the last byte is dropped only when it is a quote.
    // For 'it''s' end is 6 and the loop yields i, t, one quote (skipping its twin) and s, giving
    // it's.
    size_t end = token.size() >= 2 && token.back() == '\'' ? token.size() - 1 : token.size();
    r.reserve(end);
    for (size_t i = 1; i < end; ++i) {
        r += token[i];
        if (token[i] == '\'' && i + 1 < end && token[i + 1] == '\'') ++i;
    }
    return r;
}

// ---------------------------------------------------------------- dates

std::string IsoDateTime(TDateTime dt) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, mo, d, h, mi, s, ms);
    return buf;
}

namespace {

// Reads at most maxDigits ASCII digits from i and leaves i after them. It returns false, with i
// unmoved, when no digit is there. With at most 9 digits the int cannot overflow.
bool ReadDigits(std::string_view s, size_t& i, size_t maxDigits, int& value, size_t* count = nullptr) {
    size_t start = i;
    value = 0;
    while (i < s.size() && i - start < maxDigits && IsDigitA(static_cast<unsigned char>(s[i])))
        value = value * 10 + (s[i++] - '0');
    if (count) *count = i - start;
    return i > start;
}

bool Encode(int y, int mo, int d, int h, int mi, int sec, int ms, TDateTime& dt) {
    TDateTime date, time;
    if (!TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, sec, ms, time)) return false;
    // Fails when either the date or the time part cannot be encoded.
    dt = date < 0 ? date - time : date + time;  // before 1899-12-30 the time counts back
    return true;
}

}  // namespace

bool TryParseIsoDateTime(std::string_view s, TDateTime& dt) {
    size_t i = 0;
    int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
    auto sep = [&](char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    size_t cnt = 0;
    // The year must have exactly 4 digits; month and day take one or two.
    if (!ReadDigits(s, i, 4, y, &cnt) || cnt != 4 || !sep('-') || !ReadDigits(s, i, 2, mo) || !sep('-') ||
        !ReadDigits(s, i, 2, d))
        return false;
    if (i < s.size() && (s[i] == ' ' || s[i] == 'T')) {
        ++i;
        if (!ReadDigits(s, i, 2, h) || !sep(':') || !ReadDigits(s, i, 2, mi)) return false;
        if (sep(':')) {
            if (!ReadDigits(s, i, 2, sec)) return false;
            if (sep('.')) {
                int frac = 0;
                size_t digits = 0;
                // Up to 9 fraction digits are scaled to milliseconds by truncation: ".5" gives
                // 500, ".123456" gives 123.
                if (!ReadDigits(s, i, 9, frac, &digits)) return false;
                while (digits < 3) frac *= 10, ++digits;
                while (digits > 3) frac /= 10, --digits;
                ms = frac;
            }
        }
    }
    // A time zone (timestamptz output) is ignored: the system keeps local times.
    if (i < s.size() && s[i] != '+' && s[i] != '-' && s[i] != 'Z') return false;
    return Encode(y, mo, d, h, mi, sec, ms, dt);
}

bool TryParseOracleDate(std::string_view text, std::string_view mask, TDateTime& dt) {
    // Defaults give month 1, day 1 and midnight to any element the mask or text leaves out.
    int y = 0, mo = 1, d = 1, h = 0, mi = 0, sec = 0, ms = 0;
    bool hasDate = false;
    size_t i = 0, m = 0;
    // The mask is lower-cased, so "YYYY" and "yyyy" match alike.
    std::string lm = LowerCase(mask);
    auto at = [&](const char* el) { return lm.compare(m, std::strlen(el), el) == 0; };
    while (m < lm.size()) {
        if (i >= text.size()) break;  // Oracle lets the text end early
        int v = 0;
        size_t cnt = 0;
        if (at("yyyy")) {
            if (!ReadDigits(text, i, 4, y)) return false;
            m += 4, hasDate = true;
        } else if (at("mm")) {
            if (!ReadDigits(text, i, 2, mo)) return false;
            m += 2, hasDate = true;
        } else if (at("dd")) {
            if (!ReadDigits(text, i, 2, d)) return false;
            m += 2, hasDate = true;
        } else if (at("hh24") || at("hh")) {
            if (!ReadDigits(text, i, 2, h)) return false;
            m += at("hh24") ? 4 : 2;
        } else if (at("mi")) {
            if (!ReadDigits(text, i, 2, mi)) return false;
            m += 2;
        } else if (at("ss")) {
            if (!ReadDigits(text, i, 2, sec)) return false;
            m += 2;
        } else if (at("ff")) {
            m += 2;
            while (m < lm.size() && IsDigitA(static_cast<unsigned char>(lm[m]))) ++m;
            if (!ReadDigits(text, i, 9, v, &cnt)) return false;
            while (cnt < 3) v *= 10, ++cnt;
            while (cnt > 3) v /= 10, --cnt;
            ms = v;
        } else if (!IsAlnumA(static_cast<unsigned char>(lm[m]))) {
            // Any punctuation in the text matches punctuation in the mask.
            if (!IsAlnumA(static_cast<unsigned char>(text[i]))) ++i;
            ++m;
        } else {
            return false;  // a mask element this layer does not know
        }
    }
    // Text left over after the mask is exhausted makes the parse fail.
    if (i < text.size()) return false;
    if (!hasDate) {
        int cy, cm, cd;
        DecodeDate(Now(), cy, cm, cd);
        y = cy, mo = cm, d = 1;
    }
    return Encode(y, mo, d, h, mi, sec, ms, dt);
}

namespace {

// Interbase casts: "dd-Mmm-yyyy[ hh:nn[:ss[.zzz]]]" with English (or Dutch)
// month names, or an ISO text.
bool TryParseCastLiteral(std::string_view s, TDateTime& dt) {
    // An ISO text is tried first; otherwise "dd?Mmm?yyyy" is read, where each ? is any single
    // character.
    if (TryParseIsoDateTime(s, dt)) return true;
    static const char* const en[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                     "jul", "aug", "sep", "oct", "nov", "dec"};
    static const char* const nl[] = {"jan", "feb", "mrt", "apr", "mei", "jun",
                                     "jul", "aug", "sep", "okt", "nov", "dec"};
    size_t i = 0;
    int d, mo = 0, y, h = 0, mi = 0, sec = 0, ms = 0;
    if (!ReadDigits(s, i, 2, d) || i >= s.size()) return false;
    ++i;
    if (i + 3 > s.size()) return false;
    std::string name = LowerCase(s.substr(i, 3));
    for (int k = 0; k < 12; ++k)
        if (name == en[k] || name == nl[k]) mo = k + 1;
    if (mo == 0) return false;
    i += 3;
    if (i >= s.size()) return false;
    ++i;
    size_t cnt = 0;
    // The year needs exactly 4 digits.
    if (!ReadDigits(s, i, 4, y, &cnt) || cnt != 4) return false;
    if (i < s.size()) {
        ++i;
        if (!ReadDigits(s, i, 2, h) || i >= s.size() || s[i++] != ':' || !ReadDigits(s, i, 2, mi)) return false;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!ReadDigits(s, i, 2, sec)) return false;
            if (i < s.size() && s[i] == '.') {
                ++i;
                // Up to 3 fraction digits, scaled: ".5" gives 500 ms.
                if (!ReadDigits(s, i, 3, ms, &cnt)) return false;
                while (cnt < 3) ms *= 10, ++cnt;
            }
        }
    }
    // The whole string must have been read.
    return i == s.size() && Encode(y, mo, d, h, mi, sec, ms, dt);
}

// ---------------------------------------------------------------- token helpers

using TTokens = std::vector<TToken>;

bool Significant(const TToken& t) { return t.Kind != TToken::tkSpace && t.Kind != TToken::tkComment; }
bool IsWord(const TToken& t, const char* w) { return t.Kind == TToken::tkWord && SameText(t.Text, w); }
bool IsSym(const TToken& t, const char* s) { return t.Kind == TToken::tkSymbol && t.Text == s; }

// Index of the next significant token after i (toks.size() when none).
size_t NextSig(const TTokens& toks, size_t i) {
    for (++i; i < toks.size(); ++i)
        if (Significant(toks[i])) return i;
    return toks.size();
}
// Answers toks.size() when no significant token precedes i.
size_t PrevSig(const TTokens& toks, size_t i) {
    while (i-- > 0)
        if (Significant(toks[i])) return i;
    return toks.size();
}
// Index of the ")" that closes the "(" at open.
size_t MatchParen(const TTokens& toks, size_t open) {
    // Answers toks.size() when the parenthesis is never closed.
    int depth = 0;
    for (size_t i = open; i < toks.size(); ++i) {
        if (IsSym(toks[i], "(")) ++depth;
        if (IsSym(toks[i], ")") && --depth == 0) return i;
    }
    return toks.size();
}
// Empties tokens [from, to].
void Blank(TTokens& toks, size_t from, size_t to) {
    // Tokens are emptied rather than erased, so the indexes other rules hold stay valid.
    for (size_t i = from; i <= to && i < toks.size(); ++i) toks[i] = {TToken::tkSpace, ""};
}
// End of the query level that holds position i: the unmatched ")" after it,
// or the end of the statement (before a trailing ";").
size_t LevelEnd(const TTokens& toks, size_t i) {
    int depth = 0;
    for (; i < toks.size(); ++i) {
        if (IsSym(toks[i], "(")) ++depth;
        else if (IsSym(toks[i], ")") && depth-- == 0) return i;
        else if (IsSym(toks[i], ";") && depth == 0) return i;
    }
    return toks.size();
}

std::string Lower(std::string s) { return LowerCase(s); }

// ---------------------------------------------------------------- the rules

// to_date('lit','mask'), to_timestamp('lit','mask'), cast('lit' as timestamp|date)
void TranslateDateLiterals(TTokens& toks, TDbDialect dialect) {
    for (size_t i = 0; i < toks.size(); ++i) {
        // Only the exact shape name ( 'literal' x y ) with five significant tokens is matched;
        // anything else is left as written.
        bool toDate = IsWord(toks[i], "to_date") || IsWord(toks[i], "to_timestamp");
        bool cast = IsWord(toks[i], "cast");
        if (!toDate && !cast) continue;
        size_t open = NextSig(toks, i);
        if (open >= toks.size() || !IsSym(toks[open], "(")) continue;
        size_t lit = NextSig(toks, open);
        if (lit >= toks.size() || toks[lit].Kind != TToken::tkString) continue;
        size_t mid = NextSig(toks, lit);
        if (mid >= toks.size()) continue;
        // When mid is the last token, arg2 and close both come out as toks.size() and the match is
        // dropped before toks[arg2] is read.
        size_t arg2 = NextSig(toks, mid), close = NextSig(toks, arg2);
        if (close >= toks.size() || !IsSym(toks[close], ")")) continue;
        std::string text = StringTokenValue(toks[lit].Text);
        TDateTime dt = 0;
        if (toDate) {
            if (!IsSym(toks[mid], ",") || toks[arg2].Kind != TToken::tkString) continue;
            std::string mask = StringTokenValue(toks[arg2].Text);
            // A literal that fails its mask raises EConvertError rather than reaching the
            // database.
            if (!TryParseOracleDate(text, mask, dt))
                throw EConvertError(Format("%s('%s', '%s'): literal does not match format", toks[i].Text, text, mask));
        } else {
            if (!IsWord(toks[mid], "as") || !(IsWord(toks[arg2], "timestamp") || IsWord(toks[arg2], "date"))) continue;
            if (!TryParseCastLiteral(text, dt))
                throw EConvertError(Format("cast('%s' as %s): not a date", text, toks[arg2].Text));
        }
        std::string canon = "'" + IsoDateTime(dt) + "'";
        Blank(toks, i, close);
        // The whole call collapses into one string token at i. PostgreSQL gets TIMESTAMP '...' so
        // the value is typed, and i jumps past the blanked tokens.
        toks[i] = {TToken::tkString, dialect == ddPostgreSQL ? "TIMESTAMP " + canon : canon};
        i = close;
    }
}

// <seq>.NEXTVAL: PostgreSQL sequences; SQLite: korm_nextval() over the
// sequence table (see uSqliteBackend).
bool TranslateSequences(TTokens& toks, TDbDialect dialect) {
    bool used = false;
    for (size_t i = 0; i + 2 < toks.size(); ++i) {
        // The dot must directly follow the name, so "s . nextval" with spaces is not matched.
        if (toks[i].Kind != TToken::tkWord || !IsSym(toks[i + 1], ".") || !IsWord(toks[i + 2], "nextval")) continue;
        std::string name = UpperCase(toks[i].Text);
        // "s.NEXTVAL" becomes nextval('s') on PostgreSQL and korm_nextval('S') on SQLite.
        toks[i].Text = dialect == ddPostgreSQL ? "nextval('" + Lower(name) + "')" : "korm_nextval('" + name + "')";
        Blank(toks, i + 1, i + 2);
        used = true;
    }
    return used;
}

// FROM dual: both backends select without FROM.
void TranslateDual(TTokens& toks) {
    for (size_t i = 0; i < toks.size(); ++i) {
        if (!IsWord(toks[i], "dual")) continue;
        size_t from = PrevSig(toks, i);
        // Blanks FROM through DUAL, whitespace between included.
        if (from < toks.size() && IsWord(toks[from], "from")) Blank(toks, from, i);
    }
}

// ROWNUM <= n, ROWNUM < n, ROWNUM = 1: the condition goes, LIMIT n closes its
// query level. (Oracle applies ROWNUM before ORDER BY; every statement of the
// system that combines them sorts in a sub-select first, where LIMIT agrees.)
void TranslateRownum(TTokens& toks) {
    for (size_t i = 0; i < toks.size(); ++i) {
        if (!IsWord(toks[i], "rownum")) continue;
        size_t op = NextSig(toks, i), num = NextSig(toks, op);
        if (num >= toks.size() || toks[num].Kind != TToken::tkNumber) continue;
        long long n = 0;
        const std::string& digits = toks[num].Text;
        const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // A number with a fraction fails the full-length check and is left alone.
        if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) continue;  // not a plain count
        // "ROWNUM < 10" gives n = 9; "ROWNUM < 0" gives -1, printed as LIMIT 0 below.
        if (IsSym(toks[op], "<")) --n;
        else if (!IsSym(toks[op], "<=") && !IsSym(toks[op], "=")) continue;
        size_t before = PrevSig(toks, i), after = NextSig(toks, num);
        size_t from = i, to = num;
        // A preceding AND is removed with the condition, otherwise a following AND, otherwise a
        // lone WHERE. "WHERE rownum <= 5 AND x = 1" becomes "WHERE x = 1 LIMIT 5".
        if (before < toks.size() && IsWord(toks[before], "and")) {
            from = before;
        } else if (after < toks.size() && IsWord(toks[after], "and")) {
            to = after;
        } else if (before < toks.size() && IsWord(toks[before], "where")) {
            from = before;
        }
        size_t end = LevelEnd(toks, num + 1);
        // LIMIT goes before FOR UPDATE of the same level.
        int depth = 0;
        for (size_t k = num + 1; k < end; ++k) {
            if (IsSym(toks[k], "(")) ++depth;
            else if (IsSym(toks[k], ")")) --depth;
            else if (depth == 0 && IsWord(toks[k], "for")) {
                end = k;
                break;
            }
        }
        Blank(toks, from, to);
        std::string limit = " LIMIT " + std::to_string(n < 0 ? 0 : n) + " ";
        // LIMIT is put in front of the text of the token that ends the level (")", ";" or FOR) or
        // appended when the level runs to the end.
        if (end < toks.size()) toks[end].Text = limit + toks[end].Text;
        else toks.push_back({TToken::tkSpace, limit});
    }
}

// Oracle sorts NULL last ascending, first descending; SQLite the other way.
void TranslateNullOrdering(TTokens& toks) {
    static const char* const stops[] = {"limit", "offset", "fetch", "for", "union", "intersect",
                                        "except", "minus", "rows", "range"};
    for (size_t i = 0; i < toks.size(); ++i) {
        if (!IsWord(toks[i], "order")) continue;
        size_t by = NextSig(toks, i);
        if (by >= toks.size() || !IsWord(toks[by], "by")) continue;
        int depth = 0;
        size_t last = toks.size();
        bool hasNulls = false, desc = false;
        // Closes one sort item: the NULLS clause goes after its last significant token unless the
        // item already names NULLS. "ORDER BY a DESC, b" becomes "a DESC NULLS FIRST, b NULLS
        // LAST".
        auto finish = [&]() {
            if (last < toks.size() && !hasNulls) toks[last].Text += desc ? " NULLS FIRST" : " NULLS LAST";
            last = toks.size();
            hasNulls = desc = false;
        };
        size_t k = by + 1;
        for (; k < toks.size(); ++k) {
            const TToken& t = toks[k];
            if (!Significant(t)) continue;
            if (IsSym(t, "(")) ++depth;
            else if (IsSym(t, ")") && depth-- == 0) break;
            if (depth == 0) {
                bool stop = IsSym(t, ";");
                for (auto w : stops) stop = stop || IsWord(t, w);
                if (stop) break;
                if (IsSym(t, ",")) {
                    finish();
                    continue;
                }
                if (IsWord(t, "nulls")) hasNulls = true;
                // desc is reset on each token, so only an item whose last top-level word is DESC
                // counts as descending.
                desc = IsWord(t, "desc");
            }
            // Tokens inside parentheses also move last, so "f(x)" gets its clause after the ")".
            last = k;
        }
        finish();
        // Continues after BY; an ORDER inside the list is then found by the outer loop.
        i = by;
    }
}

// FROM (SELECT ...) without an alias: PostgreSQL 15 wants one.
void TranslateSubqueryAlias(TTokens& toks) {
    static const char* const keywords[] = {"where", "order", "group", "having", "join", "inner", "left",
                                           "right", "full", "cross", "on", "union", "minus", "except",
                                           "intersect", "limit", "connect", "start", "for", "natural"};
    int n = 0;
    for (size_t i = 0; i < toks.size(); ++i) {
        if (!IsSym(toks[i], "(")) continue;
        size_t before = PrevSig(toks, i), inner = NextSig(toks, i);
        if (before >= toks.size() || inner >= toks.size() || !IsWord(toks[inner], "select")) continue;
        if (!IsWord(toks[before], "from") && !IsWord(toks[before], "join")) continue;
        size_t close = MatchParen(toks, i);
        if (close >= toks.size()) continue;
        size_t after = NextSig(toks, close);
        // An alias is any quoted name, or a word that is not a clause keyword; a comma or ")"
        // after the sub-select means none.
        bool alias = after < toks.size() && (toks[after].Kind == TToken::tkWord || toks[after].Kind == TToken::tkQuotedName);
        if (alias && toks[after].Kind == TToken::tkWord)
            for (auto k : keywords) alias = alias && !IsWord(toks[after], k);
        // n counts per statement, so each added alias korm_sq1, korm_sq2, ... is distinct.
        if (!alias) toks[close].Text += " korm_sq" + std::to_string(++n);
    }
}

// lower()/upper() on PostgreSQL: under the "C" collation they fold ASCII only.
void TranslateCaseFolding(TTokens& toks, const std::string& collation) {
    if (collation.empty()) return;
    for (size_t i = 0; i < toks.size(); ++i) {
        if (!IsWord(toks[i], "lower") && !IsWord(toks[i], "upper")) continue;
        size_t open = NextSig(toks, i);
        if (open >= toks.size() || !IsSym(toks[open], "(")) continue;
        size_t close = MatchParen(toks, open);
        if (close >= toks.size()) continue;
        // "lower(name)" becomes lower((name) COLLATE "coll"), where coll is the option's text.
        toks[open].Text = "((";
        toks[close].Text = ") COLLATE \"" + collation + "\")";
    }
}

// ALTER SEQUENCE <seq> RESTART START WITH <n> (Oracle 18c): the next value
// is n. PostgreSQL writes RESTART WITH; on SQLite the sequence is a row of
// the sequence table holding the last value handed out (see uSqliteBackend).
// Answers the sequence's name when the statement is such a restart.
std::string TranslateSequenceRestart(TTokens& toks, TDbDialect dialect) {
    std::vector<size_t> sig;
    // Collects the indexes of all significant tokens; a trailing ";" is dropped next.
    for (size_t i = NextSig(toks, static_cast<size_t>(-1)); i < toks.size(); i = NextSig(toks, i)) sig.push_back(i);
    if (!sig.empty() && IsSym(toks[sig.back()], ";")) sig.pop_back();
    static const char* const form[] = {"alter", "sequence", nullptr, "restart", "start", "with"};
    // Exactly seven tokens: ALTER SEQUENCE name RESTART START WITH number.
    if (sig.size() != 7) return {};
    for (size_t k = 0; k < 6; ++k)
        if (form[k] ? !IsWord(toks[sig[k]], form[k]) : toks[sig[k]].Kind != TToken::tkWord) return {};
    const std::string& number = toks[sig[6]].Text;
    int64_t next = 0;
    // The number must be an integer filling its whole token.
    if (toks[sig[6]].Kind != TToken::tkNumber ||
        std::from_chars(number.data(), number.data() + number.size(), next).ptr != number.data() + number.size())
        return {};
    const std::string name = UpperCase(toks[sig[2]].Text);
    if (dialect == ddPostgreSQL) {
        // Blanking START leaves RESTART WITH n.
        Blank(toks, sig[4], sig[4]);
        return name;
    }
    // The whole statement becomes one UPDATE; the row keeps the last value handed out, so RESTART
    // ... WITH 100 stores 99.
    toks = {{TToken::tkWord, Format("UPDATE KORM_SEQUENCE SET VAL = %d WHERE NAME = '%s'", next - 1, name)}};
    return name;
}

// ALTER TABLE t ADD [(]col type[)] with Oracle types.
void TranslateAlterTable(TTokens& toks, TDbDialect dialect) {
    size_t first = NextSig(toks, static_cast<size_t>(-1));
    if (first >= toks.size() || !IsWord(toks[first], "alter")) return;
    size_t add = first;
    // The first ADD anywhere after ALTER is used.
    while ((add = NextSig(toks, add)) < toks.size() && !IsWord(toks[add], "add")) {}
    if (add >= toks.size()) return;
    size_t open = NextSig(toks, add);
    if (open < toks.size() && IsSym(toks[open], "(")) {
        size_t close = MatchParen(toks, open);
        if (close < toks.size()) {
            int depth = 0;
            // Top-level commas split the list into separate ADD clauses, while commas inside
            // NUMBER(10,2) stay. "ADD (a NUMBER, b DATE)" becomes "ADD  a NUMBER, ADD  b DATE".
            for (size_t k = open + 1; k < close; ++k) {
                if (IsSym(toks[k], "(")) ++depth;
                else if (IsSym(toks[k], ")")) --depth;
                else if (depth == 0 && IsSym(toks[k], ",")) toks[k].Text = ", ADD ";
            }
            Blank(toks, close, close);
            Blank(toks, open, open);
        }
    }
    if (dialect != ddPostgreSQL) return;  // SQLite takes any type name; DATE marks dates there
    static const std::map<std::string, std::string> types = {
        {"VARCHAR2", "VARCHAR"}, {"NVARCHAR2", "VARCHAR"}, {"NUMBER", "NUMERIC"},
        {"DATE", "TIMESTAMP"},   {"CLOB", "TEXT"},         {"NCLOB", "TEXT"},
        {"BLOB", "BYTEA"},       {"LONG", "TEXT"},         {"RAW", "BYTEA"}};
    // Every word after ADD whose upper-cased text is a key is renamed; a precision keeps its
    // parentheses, so NUMBER(10,2) becomes NUMERIC(10,2).
    for (size_t k = add + 1; k < toks.size(); ++k) {
        if (toks[k].Kind != TToken::tkWord) continue;
        auto it = types.find(UpperCase(toks[k].Text));
        if (it != types.end()) toks[k].Text = it->second;
    }
}

}  // namespace

TTranslated Translate(std::string_view oracleSql, TDbDialect dialect, const TTranslateOptions& options) {
    TTranslated r;
    TTokens toks = Tokenize(oracleSql);
    size_t first = NextSig(toks, static_cast<size_t>(-1));
    // IsDDL depends only on the first significant word.
    if (first < toks.size()) {
        for (auto w : {"create", "alter", "drop", "truncate", "rename", "comment", "grant", "revoke"})
            r.IsDDL = r.IsDDL || IsWord(toks[first], w);
    }
    // Oracle reads '' as NULL.
    for (auto& t : toks)
        if (t.Kind == TToken::tkString && t.Text == "''") t = {TToken::tkWord, "NULL"};
    // The order matters: LIMIT from ROWNUM is placed before the NULLS clauses are added, so the
    // ORDER BY scan stops at the LIMIT keyword.
    TranslateDateLiterals(toks, dialect);
    r.UsesSequence = TranslateSequences(toks, dialect);
    TranslateDual(toks);
    TranslateRownum(toks);
    for (auto& t : toks)
        if (IsWord(t, "minus")) t.Text = "EXCEPT";
    if (r.IsDDL) {
        // On SQLite this can replace the whole token list with one UPDATE token, and the later
        // rules then find nothing to change.
        r.RestartedSequence = TranslateSequenceRestart(toks, dialect);
        TranslateAlterTable(toks, dialect);
    }
    if (dialect == ddSqlite) TranslateNullOrdering(toks);
    if (dialect == ddPostgreSQL) {
        TranslateSubqueryAlias(toks);
        TranslateCaseFolding(toks, options.PgUnicodeCollation);
    }
    // TRUNCATE TABLE t becomes DELETE FROM t on SQLite.
    if (first < toks.size() && dialect == ddSqlite && IsWord(toks[first], "truncate")) {
        toks[first].Text = "DELETE";
        size_t table = NextSig(toks, first);
        if (table < toks.size() && IsWord(toks[table], "table")) toks[table].Text = "FROM";
    }
    size_t size = 0;
    // Two extra bytes per token leave room for most "$n" replacements without regrowing.
    for (auto& t : toks) size += t.Text.size() + 2;
    r.SQL.reserve(size);
    for (auto& t : toks) {
        if (t.Kind == TToken::tkParam) {
            std::string name = UpperCase(t.Text.substr(1));
            if (dialect == ddPostgreSQL) {
                // Numbered by first appearance, with repeats reusing their number: ":a, :b, :A"
                // gives $1, $2, $1 and ParamNames A, B.
                size_t k = 0;
                while (k < r.ParamNames.size() && r.ParamNames[k] != name) ++k;
                if (k == r.ParamNames.size()) r.ParamNames.push_back(name);
                r.SQL += "$" + std::to_string(k + 1);
                continue;
            }
            // On SQLite the text stays as written and each occurrence is listed, colon and
            // duplicates included.
            r.ParamNames.push_back(t.Text);
        }
        r.SQL += t.Text;
    }
    return r;
}

}  // namespace dbtranslate
