#include "uXmlDom.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "Utf8.h"
#include "uHeapGuard.h"

namespace {

constexpr const char* kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Comments and processing instructions are kept as nodes, as a DOM does;
// the document type is parsed only so that it can be refused.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

std::string_view PrefixOf(std::string_view qname) {
    const size_t colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

std::string_view LocalOf(std::string_view qname) {
    const size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

// The URI bound to prefix ('' = default namespace) at this element.
std::string LookupNamespace(pugi::xml_node node, std::string_view prefix, bool& found) {
    found = false;
    if (prefix == "xml") {
        found = true;
        return kXmlNamespace;
    }
    const std::string attrName = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (pugi::xml_node n = node; n; n = n.parent()) {
        if (n.type() != pugi::node_element) continue;
        if (pugi::xml_attribute a = n.attribute(attrName.c_str())) {
            found = true;
            return a.value();
        }
    }
    return {};
}

bool IsNamespaceDeclaration(std::string_view name) {
    return name == "xmlns" || name.rfind("xmlns:", 0) == 0;
}

// Adds to copy the declarations in scope on source's ancestors that
// declaredOn (copy unless given) does not make itself; the nearest
// declaration of a name wins.
void CarryNamespaces(pugi::xml_node copy, pugi::xml_node source, pugi::xml_node declaredOn = {}) {
    std::set<std::string, std::less<>> declared;
    for (pugi::xml_attribute a : (declaredOn ? declaredOn : copy).attributes())
        if (IsNamespaceDeclaration(a.name())) declared.insert(a.name());
    for (pugi::xml_node n = source.parent(); n; n = n.parent()) {
        if (n.type() != pugi::node_element) continue;
        for (pugi::xml_attribute a : n.attributes()) {
            if (!IsNamespaceDeclaration(a.name()) || declared.count(a.name())) continue;
            declared.insert(a.name());
            copy.append_attribute(a.name()).set_value(a.value());
        }
    }
}

// Walks without recursion: a message may nest as deep as the load allows.
template <class TVisit>
void ForEachText(pugi::xml_node root, TVisit Visit) {
    pugi::xml_node node = root;
    while (node) {
        const pugi::xml_node_type t = node.type();
        if (t == pugi::node_pcdata || t == pugi::node_cdata) Visit(node.value());
        // Comments, processing instructions and the like hold no text.
        if ((t == pugi::node_element || t == pugi::node_document) && node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node != root && !node.next_sibling()) node = node.parent();
        if (node == root) break;
        node = node.next_sibling();
    }
}

// The first element nested deeper than the limit, or an empty node.
pugi::xml_node TooDeep(const pugi::xml_document& doc, int limit) {
    pugi::xml_node node = doc.first_child();
    int depth = 1;
    while (node) {
        if (node.type() == pugi::node_element && depth > limit) return node;
        if (node.first_child()) {
            node = node.first_child();
            ++depth;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            --depth;
        }
        if (node) node = node.next_sibling();
    }
    return {};
}

// Appends what pugixml writes to a string.
struct TStringWriter : pugi::xml_writer {
    std::string& Out;
    explicit TStringWriter(std::string& out) : Out(out) {}
    void write(const void* data, size_t size) override { Out.append(static_cast<const char*>(data), size); }
};

// Counts what pugixml writes.
struct TCountingWriter : pugi::xml_writer {
    size_t Size = 0;
    void write(const void*, size_t size) override { Size += size; }
};

// The text of node into Out, in a string of the exact size (plus Extra
// bytes room): a large message is not held in a buffer grown by doubling.
// False, nothing printed, when that passes MaxSize.
bool Print(const pugi::xml_node& node, std::string& Out, size_t Extra = 0, size_t MaxSize = SIZE_MAX) {
    constexpr unsigned flags = pugi::format_raw | pugi::format_no_declaration;
    TCountingWriter counter;
    node.print(counter, "", flags, pugi::encoding_utf8);
    if (counter.Size > MaxSize || Extra > MaxSize - counter.Size) return false;
    Out.clear();
    Out.reserve(counter.Size + Extra);
    TStringWriter writer(Out);
    node.print(writer, "", flags, pugi::encoding_utf8);
    return true;
}

std::string Print(const pugi::xml_node& node) {
    std::string out;
    Print(node, out);
    return out;
}

// The declarations in scope on element's ancestors that it does not make
// itself, as attribute text (' xmlns:a="..."'), escaped as pugixml writes
// attributes.
std::string CarriedNamespaces(pugi::xml_node element) {
    pugi::xml_document tmp;
    pugi::xml_node holder = tmp.append_child("x");
    CarryNamespaces(holder, element, element);
    if (!holder.first_attribute()) return {};
    const std::string printed = Print(holder);  // <x a="1" b="2"/>
    return printed.substr(2, printed.size() - 4);
}

// 1-based line and code-point position of a byte offset in text.
void LineAndPos(std::string_view text, ptrdiff_t offset, int& line, int& pos) {
    const size_t end = offset < 0 ? 0 : std::min(static_cast<size_t>(offset), text.size());
    line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < end; ++i)
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    pos = static_cast<int>(utf8::Length(text.substr(lineStart, end - lineStart))) + 1;
}

// ---------------------------------------------------------------- characters

// The encodings pugixml reads a buffer in when told to find out itself: a
// byte-order mark or the first code units of UTF-16 or UTF-32, Latin-1 when
// the declaration names it, else UTF-8.
enum class TTextEncoding { Utf8, Latin1, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

TTextEncoding EncodingAsParsed(std::string_view text) {
    if (text.size() < 4) return TTextEncoding::Utf8;
    const auto b = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned d0 = b(0), d1 = b(1), d2 = b(2), d3 = b(3);
    if (d0 == 0 && d1 == 0 && d2 == 0xFE && d3 == 0xFF) return TTextEncoding::Utf32BE;
    if (d0 == 0xFF && d1 == 0xFE && d2 == 0 && d3 == 0) return TTextEncoding::Utf32LE;
    if (d0 == 0xFE && d1 == 0xFF) return TTextEncoding::Utf16BE;
    if (d0 == 0xFF && d1 == 0xFE) return TTextEncoding::Utf16LE;
    if (d0 == 0xEF && d1 == 0xBB && d2 == 0xBF) return TTextEncoding::Utf8;
    if (d0 == 0 && d1 == 0 && d2 == 0 && d3 == '<') return TTextEncoding::Utf32BE;
    if (d0 == '<' && d1 == 0 && d2 == 0 && d3 == 0) return TTextEncoding::Utf32LE;
    if (d0 == 0 && d1 == '<') return TTextEncoding::Utf16BE;
    if (d0 == '<' && d1 == 0) return TTextEncoding::Utf16LE;
    if (text.compare(0, 4, "<?xm") == 0) {
        const std::string declared = utf8::XmlDeclaredEncoding(text);
        if (declared == "iso-8859-1" || declared == "latin1") return TTextEncoding::Latin1;
    }
    return TTextEncoding::Utf8;
}

constexpr char32_t kBeyondUnicode = 0x110000;

// The character at byte i, and i moved past it. UTF-8 is read as pugixml
// passes it on: only a sequence of a code point XML forbids (a surrogate,
// U+FFFE, U+FFFF, one beyond U+10FFFF) is told apart; any other byte
// outside ASCII reads as an allowed character on its own.
template <TTextEncoding E>
char32_t NextChar(std::string_view t, size_t& i) {
    const auto b = [&](size_t k) -> char32_t { return static_cast<unsigned char>(t[k]); };
    if constexpr (E == TTextEncoding::Utf8) {
        const char32_t c = b(i++);
        if (c < 0x80) return c;
        const auto cont = [&](size_t k) { return k < t.size() && (b(k) & 0xC0) == 0x80; };
        if (c == 0xED && cont(i) && b(i) >= 0xA0 && cont(i + 1)) {
            const char32_t cp = 0xD000 | (b(i) & 0x3F) << 6 | (b(i + 1) & 0x3F);
            i += 2;
            return cp;
        }
        if (c == 0xEF && cont(i) && b(i) == 0xBF && cont(i + 1) && b(i + 1) >= 0xBE) {
            i += 2;
            return 0xFFFE | (b(i - 1) & 1);
        }
        if ((c == 0xF4 && cont(i) && b(i) >= 0x90) || (c >= 0xF5 && c <= 0xF7 && cont(i))) {
            if (cont(i + 1) && cont(i + 2)) {
                const char32_t cp = (c & 7) << 18 | (b(i) & 0x3F) << 12 | (b(i + 1) & 0x3F) << 6 | (b(i + 2) & 0x3F);
                i += 3;
                return cp;
            }
        }
        return 0x80;
    } else if constexpr (E == TTextEncoding::Latin1) {
        return b(i++);
    } else if constexpr (E == TTextEncoding::Utf16LE || E == TTextEncoding::Utf16BE) {
        const auto unit = [&](size_t k) -> char32_t {
            return E == TTextEncoding::Utf16LE ? b(k) | b(k + 1) << 8 : b(k) << 8 | b(k + 1);
        };
        if (i + 2 > t.size()) {
            i = t.size();
            return 0xFFFD;
        }
        const char32_t u = unit(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF && i + 2 <= t.size()) {
            const char32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                return 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            }
        }
        return u;
    } else {
        if (i + 4 > t.size()) {
            i = t.size();
            return 0xFFFD;
        }
        const char32_t u = E == TTextEncoding::Utf32LE ? b(i) | b(i + 1) << 8 | b(i + 2) << 16 | b(i + 3) << 24
                                                       : b(i) << 24 | b(i + 1) << 16 | b(i + 2) << 8 | b(i + 3);
        i += 4;
        return u;
    }
}

// XML 1.0's Char: tab, LF, CR, U+0020-U+D7FF, U+E000-U+FFFD, U+10000-U+10FFFF.
bool IsXmlChar(char32_t c) {
    if (c < 0x20) return c == '\t' || c == '\n' || c == '\r';
    return c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The first character XML forbids, raw anywhere in the text or as a
// character reference where the parser decodes one (text and attribute
// values; not in CDATA, comments or processing instructions): its byte
// offset, and the reason; -1 when there is none. pugixml checks no
// characters, and decodes such a reference into a NUL that cuts the text
// or into bytes that are no UTF-8.
template <TTextEncoding E>
ptrdiff_t FindForbiddenCharacter(std::string_view t, std::string& reason) {
    enum TState { Text, Lt, Bang, BangDash, CdataOpen, Tag, Quote, Comment, Cdata, Pi, Amp, Hash, Dec, Hex };
    static constexpr std::string_view kCdataOpen = "[CDATA[";
    TState state = Text, back = Text;  // back: where a reference returns to
    size_t matched = 0;                // of kCdataOpen, or '-', ']' or '?' seen before '>'
    char32_t quote = 0, value = 0;
    size_t refStart = 0, digits = 0;
    for (size_t i = 0; i < t.size();) {
        const size_t at = i;
        const char32_t c = NextChar<E>(t, i);
        if (!IsXmlChar(c)) {
            reason = fmt::format("Not well-formed: character U+{:04X}, which XML does not allow", uint32_t{c});
            return static_cast<ptrdiff_t>(at);
        }
        for (bool again = true; again;) {
            again = false;
            switch (state) {
                case Text:
                    if (c == '<') state = Lt;
                    else if (c == '&') back = Text, state = Amp, refStart = at;
                    break;
                case Lt:
                    state = c == '!' ? Bang : c == '?' ? Pi : Tag;
                    matched = 0;
                    again = state == Tag;
                    break;
                case Bang:
                    if (c == '-') state = BangDash;
                    else if (c == '[') state = CdataOpen, matched = 1;
                    else state = Tag, again = true;
                    break;
                case BangDash:
                    if (c == '-') state = Comment, matched = 0;
                    else state = Tag, again = true;
                    break;
                case CdataOpen:
                    if (c != static_cast<unsigned char>(kCdataOpen[matched])) state = Tag, again = true;
                    else if (++matched == kCdataOpen.size()) state = Cdata, matched = 0;
                    break;
                case Tag:
                    if (c == '"' || c == '\'') state = Quote, quote = c;
                    else if (c == '>') state = Text;
                    break;
                case Quote:
                    if (c == quote) state = Tag;
                    else if (c == '&') back = Quote, state = Amp, refStart = at;
                    break;
                case Comment:
                case Cdata:
                case Pi: {
                    const char32_t mark = state == Comment ? '-' : state == Cdata ? ']' : '?';
                    const size_t needed = state == Pi ? 1 : 2;
                    if (c == '>' && matched >= needed) state = Text;
                    else matched = c == mark ? matched + 1 : 0;
                    break;
                }
                case Amp:
                    if (c == '#') state = Hash;
                    else state = back, again = true;
                    break;
                case Hash:
                    value = 0, digits = 0;
                    if (c == 'x') state = Hex;
                    else state = Dec, again = true;
                    break;
                case Dec:
                case Hex: {
                    int d = -1;
                    if (c >= '0' && c <= '9') d = static_cast<int>(c - '0');
                    else if (state == Hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') d = static_cast<int>((c | 0x20) - 'a' + 10);
                    if (d >= 0) {
                        value = std::min<char32_t>(value * (state == Hex ? 16 : 10) + d, kBeyondUnicode);
                        ++digits;
                    } else if (c == ';' && digits > 0) {
                        if (!IsXmlChar(value)) {
                            reason = value > 0x10FFFF
                                         ? std::string("Not well-formed: a character reference beyond U+10FFFF")
                                         : fmt::format("Not well-formed: a character reference to U+{:04X}, "
                                                       "which XML does not allow",
                                                       uint32_t{value});
                            return static_cast<ptrdiff_t>(refStart);
                        }
                        state = back;
                    } else {
                        // Not a reference: the parser leaves the text as it is.
                        state = back, again = true;
                    }
                    break;
                }
            }
        }
    }
    return -1;
}

ptrdiff_t FindForbiddenCharacter(std::string_view text, std::string& reason) {
    switch (EncodingAsParsed(text)) {
        case TTextEncoding::Utf8: return FindForbiddenCharacter<TTextEncoding::Utf8>(text, reason);
        case TTextEncoding::Latin1: return FindForbiddenCharacter<TTextEncoding::Latin1>(text, reason);
        case TTextEncoding::Utf16LE: return FindForbiddenCharacter<TTextEncoding::Utf16LE>(text, reason);
        case TTextEncoding::Utf16BE: return FindForbiddenCharacter<TTextEncoding::Utf16BE>(text, reason);
        case TTextEncoding::Utf32LE: return FindForbiddenCharacter<TTextEncoding::Utf32LE>(text, reason);
        case TTextEncoding::Utf32BE: return FindForbiddenCharacter<TTextEncoding::Utf32BE>(text, reason);
    }
    return -1;
}

pugi::xpath_node_set Select(pugi::xml_node node, std::string_view xpath) {
    try {
        pugi::xpath_query query(std::string(xpath).c_str());
        return query.evaluate_node_set(node);
    } catch (const pugi::xpath_exception& e) {
        throw EXmlError(Format("Invalid XPath '%s': %s", xpath, e.what()));
    }
}

TXmlNode FromXPath(const pugi::xpath_node& n) {
    // Attribute results are not nodes of this layer; they are passed over.
    return TXmlNode(n.node());
}

}  // namespace

// ---------------------------------------------------------------- allocations

// The C library's blocks, counted while a load runs under an allowance.
struct TXmlAllocations {
    static thread_local TXmlAllowance* Current;  // the innermost of this thread
    static thread_local size_t Total;            // what this thread's trees allocated, in all

    static void* Allocate(size_t Size) {
        Total += Size;
        TXmlAllowance* a = Current;
        // Only a load is counted and refused: elsewhere pugixml would go on
        // without a failed node or attribute and never say so.
        if (a && a->FLoading) {
            if (Size > a->FBytes - a->FAllocated) {
                a->FExceeded = true;
                return nullptr;
            }
            a->FAllocated += Size;
        }
        return std::malloc(Size);
    }

    static void Deallocate(void* Block) { std::free(Block); }
};

thread_local TXmlAllowance* TXmlAllocations::Current = nullptr;
thread_local size_t TXmlAllocations::Total = 0;

namespace {
const bool gAllocationsInstalled =
    (pugi::set_memory_management_functions(TXmlAllocations::Allocate, TXmlAllocations::Deallocate), true);
}  // namespace

TXmlAllowance::TXmlAllowance(size_t Bytes, const TXmlTreeCounts& Counts)
    : FBytes(Bytes), FCounts(Counts), FOuter(TXmlAllocations::Current) {
    TXmlAllocations::Current = this;
}

TXmlAllowance::~TXmlAllowance() { TXmlAllocations::Current = FOuter; }

// ---------------------------------------------------------------- TXmlNode

std::string TXmlNode::NodeName() const {
    switch (FNode.type()) {
        case pugi::node_element:
        case pugi::node_pi:
        case pugi::node_declaration:
            return FNode.name();
        case pugi::node_pcdata:
            return "#text";
        case pugi::node_cdata:
            return "#cdata-section";
        case pugi::node_comment:
            return "#comment";
        case pugi::node_document:
            return "#document";
        default:
            return {};
    }
}

std::string TXmlNode::LocalName() const { return std::string(LocalOf(NodeName())); }

std::string TXmlNode::Prefix() const {
    return IsElement() ? std::string(PrefixOf(FNode.name())) : std::string();
}

std::string TXmlNode::NamespaceURI() const {
    if (!IsElement()) return {};
    bool found;
    return LookupNamespace(FNode, PrefixOf(FNode.name()), found);
}

std::string TXmlNode::Text() const {
    // Measured first: a long text is copied once, and only where the heap
    // may take it.
    size_t size = 0;
    ForEachText(FNode, [&](const char* t) { size += std::strlen(t); });
    THeapGuard::Check(size);
    std::string out;
    out.reserve(size);
    ForEachText(FNode, [&](const char* t) { out += t; });
    return out;
}

void TXmlNode::SetText(std::string_view text) {
    while (pugi::xml_node c = FNode.first_child()) FNode.remove_child(c);
    if (!text.empty()) FNode.append_child(pugi::node_pcdata).set_value(std::string(text).c_str());
}

std::string TXmlNode::Xml() const {
    std::string xml;
    XmlWithin(SIZE_MAX, xml);
    return xml;
}

bool TXmlNode::XmlWithin(size_t MaxSize, std::string& Out) const {
    Out.clear();
    if (!FNode) return true;
    // Printed in place, not from a copy: a large message is held once more,
    // not twice. The carried declarations follow the element's own
    // attributes in its start tag, which ends at the first ">" outside an
    // attribute value (pugixml quotes values with '"' and escapes it in them).
    const std::string carried = FNode.type() == pugi::node_element ? CarriedNamespaces(FNode) : std::string();
    if (!Print(FNode, Out, carried.size(), MaxSize)) return false;
    if (carried.empty()) return true;
    bool inValue = false;
    for (size_t i = 0; i < Out.size(); ++i) {
        if (Out[i] == '"') inValue = !inValue;
        if (Out[i] != '>' || inValue) continue;
        Out.insert(i > 0 && Out[i - 1] == '/' ? i - 1 : i, carried);
        break;
    }
    return true;
}

TXmlNode TXmlNode::Parent() const { return TXmlNode(FNode.parent()); }
TXmlNode TXmlNode::FirstChild() const { return TXmlNode(FNode.first_child()); }
TXmlNode TXmlNode::NextSibling() const { return TXmlNode(FNode.next_sibling()); }

std::vector<TXmlNode> TXmlNode::ChildNodes() const {
    std::vector<TXmlNode> result;
    for (pugi::xml_node c : FNode.children()) result.emplace_back(c);
    return result;
}

std::vector<TXmlNode> TXmlNode::ChildElements() const {
    std::vector<TXmlNode> result;
    for (pugi::xml_node c : FNode.children())
        if (c.type() == pugi::node_element) result.emplace_back(c);
    return result;
}

std::vector<TXmlNode::TAttribute> TXmlNode::Attributes() const {
    std::vector<TAttribute> result;
    for (pugi::xml_attribute a : FNode.attributes()) result.push_back({a.name(), a.value()});
    return result;
}

bool TXmlNode::HasAttribute(std::string_view name) const {
    return static_cast<bool>(FNode.attribute(std::string(name).c_str()));
}

std::string TXmlNode::Attribute(std::string_view name) const {
    return FNode.attribute(std::string(name).c_str()).value();
}

std::string TXmlNode::AttributeNS(std::string_view localName, std::string_view namespaceURI,
                                  bool* found) const {
    if (found) *found = false;
    for (pugi::xml_attribute a : FNode.attributes()) {
        const std::string_view name = a.name();
        if (IsNamespaceDeclaration(name) || LocalOf(name) != localName) continue;
        const std::string_view prefix = PrefixOf(name);
        // An attribute without a prefix is in no namespace.
        std::string uri;
        if (!prefix.empty()) {
            bool bound;
            uri = LookupNamespace(FNode, prefix, bound);
            if (!bound) continue;
        }
        if (uri == namespaceURI) {
            if (found) *found = true;
            return a.value();
        }
    }
    return {};
}

void TXmlNode::SetAttribute(std::string_view name, std::string_view value) {
    const std::string n(name);
    pugi::xml_attribute a = FNode.attribute(n.c_str());
    if (!a) a = FNode.append_attribute(n.c_str());
    a.set_value(std::string(value).c_str());
}

TXmlNode TXmlNode::AppendElement(std::string_view name) {
    return TXmlNode(FNode.append_child(std::string(name).c_str()));
}

TXmlNode TXmlNode::AppendCopy(const TXmlNode& node) {
    pugi::xml_node copy = FNode.append_copy(node.FNode);
    if (copy.type() == pugi::node_element) CarryNamespaces(copy, node.FNode);
    return TXmlNode(copy);
}

void TXmlNode::RemoveChild(const TXmlNode& child) { FNode.remove_child(child.FNode); }

TXmlNode TXmlNode::SelectSingleNode(std::string_view xpath) const {
    const pugi::xpath_node_set set = Select(FNode, xpath);
    for (const pugi::xpath_node& n : set)
        if (TXmlNode node = FromXPath(n)) return node;
    return {};
}

std::vector<TXmlNode> TXmlNode::SelectNodes(std::string_view xpath) const {
    std::vector<TXmlNode> result;
    for (const pugi::xpath_node& n : Select(FNode, xpath))
        if (TXmlNode node = FromXPath(n)) result.push_back(node);
    return result;
}

// ---------------------------------------------------------------- TXmlDocument

bool TXmlDocument::LoadXml(std::string_view text) {
    FParseError = {};
    FDoc.reset();
    // A character XML forbids makes the text no XML, raw or as a reference.
    const ptrdiff_t forbidden = FindForbiddenCharacter(text, FParseError.Reason);
    if (forbidden >= 0) {
        LineAndPos(text, forbidden, FParseError.Line, FParseError.Pos);
        return false;
    }
    // The parse keeps a copy of the text, its tree besides.
    THeapGuard::Check(text.size());
    TXmlAllowance* const allowance = TXmlAllocations::Current;
    if (allowance) allowance->FLoading = true;
    const pugi::xml_parse_result r =
        FDoc.load_buffer(text.data(), text.size(), kParseOptions, pugi::encoding_auto);
    if (allowance) allowance->FLoading = false;
    ptrdiff_t failAt = -1;
    if (!r) {
        FParseError.Reason = r.description();
        failAt = r.offset;
    } else if (allowance && !Counts().Within(allowance->FCounts)) {
        // Read otherwise than its estimate read it: nothing is built on it.
        allowance->FExceeded = true;
        FParseError.Reason = "The document holds more than its text was estimated to";
        failAt = 0;
    } else {
        // pugixml accepts what XML does not: a document type (refused, so no
        // entity is ever expanded), text or a second element at top level.
        int elements = 0;
        for (pugi::xml_node c : FDoc.children()) {
            const char* reason = nullptr;
            if (c.type() == pugi::node_doctype)
                reason = "Document type declarations are not allowed";
            else if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
                reason = "Text is not allowed outside the document element";
            else if (c.type() == pugi::node_element && ++elements > 1)
                reason = "Only one top level element is allowed";
            if (reason) {
                FParseError.Reason = reason;
                failAt = c.offset_debug();
                if (failAt < 0 && c.type() == pugi::node_element) failAt = 0;
                break;
            }
        }
        // No message nests this deep; refusing it keeps every later walk
        // over the document within a thread's stack.
        if (!FParseError.Failed()) {
            if (pugi::xml_node deep = TooDeep(FDoc, MaxElementDepth)) {
                FParseError.Reason = "Elements are nested too deeply";
                failAt = deep.offset_debug();
            }
        }
    }
    if (!FParseError.Failed()) return true;
    LineAndPos(text, failAt, FParseError.Line, FParseError.Pos);
    FDoc.reset();
    return false;
}

TXmlTreeCounts TXmlDocument::Counts() const {
    TXmlTreeCounts counts;
    pugi::xml_node node = FDoc.first_child();
    while (node) {
        switch (node.type()) {
            case pugi::node_pcdata:
                ++counts.Texts;
                break;
            case pugi::node_element:
                for (pugi::xml_attribute a : node.attributes()) {
                    ++counts.Attributes;
                    if (IsNamespaceDeclaration(a.name())) {
                        ++counts.Namespaces;
                        counts.NamespaceBytes += std::strlen(a.value());
                    }
                }
                [[fallthrough]];
            default:
                ++counts.Markup;
        }
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling()) node = node.parent();
        if (node) node = node.next_sibling();
    }
    return counts;
}

void TXmlDocument::LoadXmlChecked(std::string_view text) {
    if (!LoadXml(text)) throw EXmlError(XmlParseErrorText(FParseError));
}

TXmlDocumentPtr TXmlDocument::FromNode(const TXmlNode& node) {
    if (!node) return nullptr;
    auto doc = std::make_unique<TXmlDocument>();
    const pugi::xml_node source = node.Native();
    // Its texts measured first, so that a long one is copied only where
    // the heap may take it.
    size_t texts = 0;
    ForEachText(source, [&](const char* t) { texts += std::strlen(t); });
    THeapGuard::Check(texts);
    const size_t before = TXmlAllocations::Total;
    if (source.type() == pugi::node_document) {
        for (pugi::xml_node c : source.children()) doc->FDoc.append_copy(c);
    } else {
        pugi::xml_node copy = doc->FDoc.append_copy(source);
        if (copy.type() == pugi::node_element) CarryNamespaces(copy, source);
    }
    THeapGuard::Check(0, TXmlAllocations::Total - before);
    return doc;
}

std::string TXmlDocument::Xml() const { return Print(FDoc); }

std::string XmlParseErrorText(const TXmlParseError& error) {
    return Format("Error parsing XML (SoapMessage). Line: %d, pos: %d, reason: %s", error.Line, error.Pos,
                  error.Reason);
}
