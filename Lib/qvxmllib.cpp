#include "qvxmllib.h"

#include <cmath>
#include <mutex>

#include "qvlib.h"

namespace {

bool IsForbiddenXmlChar(unsigned char c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// The length of a UTF-8 sequence at i of a surrogate (ED A0..BF xx) or a
// code point beyond U+10FFFF (F4 90..BF xx xx, F5..F7 xx xx xx); 0 for none.
size_t ForbiddenSequence(std::string_view Text, size_t i) {
    const auto b = [&](size_t k) { return k < Text.size() ? static_cast<unsigned char>(Text[k]) : 0u; };
    const auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
    const unsigned lead = b(i);
    if (lead == 0xED) return b(i + 1) >= 0xA0 && cont(i + 1) && cont(i + 2) ? 3 : 0;
    if (lead == 0xF4 && b(i + 1) < 0x90) return 0;
    return cont(i + 1) && cont(i + 2) && cont(i + 3) ? 4 : 0;
}

// The date settings that XmlNodeAsDate reads with and makes process-wide.
TFormatSettings XmlDateSettings(TFormatSettings fs) {
    fs.ShortDateFormat = "yyyy mm dd";
    fs.DateSeparator = '-';
    return fs;
}

void SwitchProcessDateFormatOnce() {
    static std::once_flag once;
    std::call_once(once, [] { SetFormatSettings(XmlDateSettings(*FormatSettings())); });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Removes a time-zone suffix: everything from the first "+", a trailing "Z",
// or a trailing "-hh:mm".
std::string WithoutTimeZone(std::string text) {
    const size_t plus = text.find('+');
    if (plus != std::string::npos) return text.substr(0, plus);
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) {
        text.pop_back();
        return text;
    }
    const size_t n = text.size();
    if (n > 6 && text[n - 6] == '-' && IsDigit(text[n - 5]) && IsDigit(text[n - 4]) && text[n - 3] == ':' &&
        IsDigit(text[n - 2]) && IsDigit(text[n - 1]))
        text.resize(n - 6);
    return text;
}

}  // namespace

std::string XmlEscape(std::string_view Text) {
    std::string out;
    out.reserve(Text.size() + Text.size() / 8);
    for (size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\r':
                if (i + 1 < Text.size() && Text[i + 1] == '\n') {
                    out += "&#xa;";
                    ++i;
                } else {
                    out += c;
                }
                break;
            case '\xEF':
                // U+FFFE and U+FFFF are no XML characters either.
                if (i + 2 < Text.size() && Text[i + 1] == '\xBF' && (Text[i + 2] == '\xBE' || Text[i + 2] == '\xBF')) {
                    i += 2;
                    break;
                }
                out += c;
                break;
            case '\xED':
            case '\xF4':
            case '\xF5':
            case '\xF6':
            case '\xF7':
                // Nor a surrogate or a code point beyond U+10FFFF, as a
                // parser that checks no characters decodes their references.
                if (const size_t n = ForbiddenSequence(Text, i)) {
                    i += n - 1;
                    break;
                }
                out += c;
                break;
            default:
                if (!IsForbiddenXmlChar(static_cast<unsigned char>(c))) out += c;
        }
    }
    return out;
}

std::string XmlEscapeText(std::string_view Text) { return XmlEscape(Text); }

TXmlDocumentPtr CreateXmlNode(std::string_view Name, std::string_view Text, std::string_view AttributeName) {
    auto doc = std::make_unique<TXmlDocument>();
    // Loading "<name></name>" also proves that the name is an XML name.
    if (!doc->LoadXml(Format("<%s></%s>", Name, Name)) || doc->DocumentElement().NodeName() != Name)
        throw EXmlError(Format("Invalid XML element name '%s'", Name));
    TXmlNode node = doc->DocumentElement();
    if (!AttributeName.empty()) {
        TXmlDocument probe;  // the same proof for the attribute name
        if (!probe.LoadXml(Format("<a %s=\"\"/>", AttributeName)) ||
            !probe.DocumentElement().HasAttribute(AttributeName))
            throw EXmlError(Format("Invalid XML attribute name '%s'", AttributeName));
        node.SetAttribute(AttributeName, "");
    }
    if (!Text.empty()) node.SetText(Text);
    return doc;
}

std::string XmlNodeText(const TXmlNode& Node) { return Node ? Node.Text() : std::string(); }

int XmlNodeAsInteger(const TXmlNode& Node) { return Node ? StrToIntOrZero(Node.Text()) : 0; }

TDateTime XmlNodeAsDate(const TXmlNode& Node) {
    if (!Node) return 0;
    std::string text = Node.Text();
    if (text.empty()) return 0;
    if (IsFloatStr(text)) {
        // A day number, but only one that is a valid date: "20240315" is a
        // StUF date text, not day 20,240,315.
        static const TDateTime kFirst = EncodeDate(1, 1, 1);
        static const TDateTime kLast = EncodeDate(9999, 12, 31);
        const double day = std::nearbyint(StrToFloatLenient(text));  // half to even
        if (day >= kFirst && day <= kLast) return day;
    }
    text = WithoutTimeZone(std::move(text));
    SwitchProcessDateFormatOnce();
    TDateTime result;
    if (!TryStrToDate(text, result, XmlDateSettings(*FormatSettings()))) return 0;
    return result;
}

void LoadXmlChecked(std::string_view Text) {
    TXmlDocument doc;
    doc.LoadXmlChecked(Text);
}
