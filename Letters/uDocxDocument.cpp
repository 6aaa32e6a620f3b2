/*
 * Edits a Word package in memory. LoadFromBytes unzips every part with libzip and parses the
 * content types, main document, its relationships, styles and default header with pugixml.
 * SaveToBytes writes the edited trees back into their parts and zips them again. Edits work on a
 * flat text per story (body or header), built by Build from the XML: each byte of text is one
 * character, tabs, breaks, non-breaking hyphens and paragraph marks are one character each, and
 * each character is tied to its node in Atoms. CutAt turns a position in that text into a cut in
 * the tree by splitting runs and their ancestors, and DeleteIn, Replace, CopyRange, Paste and
 * InsertDocument all work between such cuts. Every edit calls Changed so the next read rebuilds
 * the texts; inserted copies lose ids that must stay unique, and another package brings its
 * namespaces, images, hyperlinks and styles along.
 */
#include "uDocxDocument.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "Utf8.h"
#include "qvlib.h"
#include "qvlibFiles.h"

namespace {

// Attributes in this namespace, such as r:id or r:embed, name relationships of the main part.
constexpr const char* kNsRelationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// The default namespace of a relationships part that AddRelation creates.
constexpr const char* kNsPackageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
// SaveToBytes switches the main part from this content type to kCtDocument, so a template saved
// here opens as a document.
constexpr const char* kCtTemplate = "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
constexpr const char* kCtDocument = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
// Package parts keep text nodes of blanks only (a run of one blank), which
// the message DOM of the system drops; declarations are written back.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;

// Compares the qualified name, prefix included, and matches elements only.
bool Is(pugi::xml_node n, const char* name) { return n.type() == pugi::node_element && std::strcmp(n.name(), name) == 0; }

// An empty tail always matches.
bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Properties (w:pPr, w:rPr, w:tcPr, w:sdtPr, ...) and the table grid: they
// belong to their parent and never count as content.
bool IsProperty(pugi::xml_node n) {
    // Any element name ending in "Pr" counts, w:sectPr and w:tblPr included.
    return n.type() == pugi::node_element && (EndsWith(n.name(), "Pr") || Is(n, "w:tblGrid"));
}

// Elements whose content is part of the text; everything else (drawings,
// field codes, deleted text, properties) is passed over.
bool IsContainer(pugi::xml_node n) {
    static const std::set<std::string_view> names = {
        "w:body", "w:hdr",  "w:p",          "w:r",   "w:hyperlink", "w:smartTag", "w:sdt",
        "w:sdtContent", "w:ins", "w:moveTo", "w:fldSimple", "w:customXml", "w:tbl", "w:tr",
        "w:tc", "w:dir", "w:bdo"};
    // All other elements, w:del, w:drawing and w:instrText among them, count as outside the text.
    return n.type() == pugi::node_element && names.count(n.name()) > 0;
}

// Visits the elements below Root in document order; Visit returns whether
// to go into the element's children. No recursion: depth is the file's.
template <class F>
void ForEachElement(pugi::xml_node Root, F Visit) {
    pugi::xml_node n = Root.first_child();
    while (n) {
        // Visit is called for elements only; other nodes are stepped over without a call.
        if (n.type() == pugi::node_element && Visit(n) && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n && n != Root && !n.next_sibling()) n = n.parent();
        // After climbing to a level that has a next sibling, reaching Root ends the walk;
        // otherwise the walk goes on at that sibling.
        if (!n || n == Root) break;
        n = n.next_sibling();
    }
}

// The search starts at the parent, so n itself never matches; an empty node means there is none.
pugi::xml_node AncestorNamed(pugi::xml_node n, const char* name) {
    for (n = n.parent(); n; n = n.parent())
        if (Is(n, name)) return n;
    return {};
}

pugi::xml_node ParagraphOf(pugi::xml_node n) { return Is(n, "w:p") ? n : AncestorNamed(n, "w:p"); }

// Also true when a and of are the same node.
bool IsAncestorOrSelf(pugi::xml_node a, pugi::xml_node of) {
    for (; of; of = of.parent())
        if (of == a) return true;
    return false;
}

// An empty node when the paragraph holds only properties.
pugi::xml_node FirstContent(pugi::xml_node p) {
    for (pugi::xml_node c = p.first_child(); c; c = c.next_sibling())
        if (!IsProperty(c)) return c;
    return {};
}

// Word's identities of a paragraph; a copy must not repeat them.
bool IsIdentity(const pugi::xml_attribute& a) {
    return std::strcmp(a.name(), "w14:paraId") == 0 || std::strcmp(a.name(), "w14:textId") == 0;
}

// Appends, so to should not yet carry these attributes; identities are left out.
void CopyAttributes(pugi::xml_node from, pugi::xml_node to) {
    for (const pugi::xml_attribute& a : from.attributes())
        if (!IsIdentity(a)) to.append_attribute(a.name()) = a.value();
}

void SetText(pugi::xml_node t, const std::string& text) {
    t.text().set(text.c_str());
    // xml:space="preserve" keeps the leading and trailing blanks of the text.
    if (!t.attribute("xml:space")) t.append_attribute("xml:space") = "preserve";
}

pugi::xml_node NewChild(pugi::xml_node parent, pugi::xml_node before, const char* name) {
    // An empty before appends at the end.
    return before ? parent.insert_child_before(name, before) : parent.append_child(name);
}

pugi::xml_node NewText(pugi::xml_node run, pugi::xml_node before, const std::string& text) {
    pugi::xml_node t = NewChild(run, before, "w:t");
    SetText(t, text);
    return t;
}

// Splits a w:t at a byte; the original keeps the text before it. Returns
// the node that starts at the byte.
pugi::xml_node SplitText(pugi::xml_node t, size_t offset) {
    // "Hello" at offset 2 leaves "He" in t and puts "llo" in a new w:t right after it in the same
    // run.
    const std::string text = t.child_value();
    pugi::xml_node rest = t.parent().insert_child_after("w:t", t);
    SetText(rest, text.substr(offset));
    SetText(t, text.substr(0, offset));
    return rest;
}

// Makes the place just before N a boundary between two children of the
// paragraph P: every element between them (run, hyperlink, content control)
// is split in two, the second part a copy of its properties holding N and
// what follows. Returns the child of P that now starts with N.
pugi::xml_node SplitBefore(pugi::xml_node n, pugi::xml_node p) {
    // Example: in paragraph p, run r holds rPr, t1 and t2. A split before t2 finds t1 as content
    // before it, so a new run after r gets a copy of rPr and t2 moves into it; that new run is
    // returned. Before t1 only properties precede, so nothing is split and r itself is returned.
    pugi::xml_node cur = n;
    while (cur.parent() != p) {
        pugi::xml_node parent = cur.parent();
        bool contentBefore = false;
        for (pugi::xml_node s = cur.previous_sibling(); s && !contentBefore; s = s.previous_sibling())
            contentBefore = !IsProperty(s);
        if (!contentBefore) {
            cur = parent;
            continue;
        }
        pugi::xml_node clone = parent.parent().insert_child_after(parent.name(), parent);
        CopyAttributes(parent, clone);
        for (pugi::xml_node c = parent.first_child(); c && c != cur; c = c.next_sibling())
            if (IsProperty(c)) clone.append_copy(c).remove_child("w:id");
        // N and every later sibling move, in order, into the clone.
        for (pugi::xml_node x = cur; x;) {
            pugi::xml_node next = x.next_sibling();
            clone.append_move(x);
            x = next;
        }
        cur = clone;
    }
    return cur;
}

// Splits the paragraph at the cut: a new paragraph before it, with the same
// properties but no section break, takes the content before the cut. The
// original keeps its mark, as Word keeps a paragraph's formatting in it.
pugi::xml_node SplitParagraph(pugi::xml_node p, pugi::xml_node child) {
    // A null child moves all content, leaving the original with only its properties.
    pugi::xml_node first = p.parent().insert_child_before("w:p", p);
    CopyAttributes(p, first);
    // The section break stays once, in the original.
    if (pugi::xml_node ppr = p.child("w:pPr")) first.append_copy(ppr).remove_child("w:sectPr");
    for (pugi::xml_node x = FirstContent(p); x && x != child;) {
        pugi::xml_node next = x.next_sibling();
        first.append_move(x);
        x = next;
    }
    return first;
}

// A null to removes everything up to the last child.
void RemoveChildren(pugi::xml_node p, pugi::xml_node from, pugi::xml_node to) {
    for (pugi::xml_node x = from; x && x != to;) {
        pugi::xml_node next = x.next_sibling();
        p.remove_child(x);
        x = next;
    }
}

// A table cell must end with a paragraph.
void KeepCellValid(pugi::xml_node cell) {
    // Acts on cells only; any other parent is left as it is.
    if (Is(cell, "w:tc") && !Is(cell.last_child(), "w:p")) cell.append_child("w:p");
}

// Removes a block inside a deleted range; a cell stays, emptied, so its row
// keeps its shape.
void RemoveBlock(pugi::xml_node n) {
    // Properties stay, so a row or section keeps its settings.
    if (IsProperty(n)) return;
    if (!Is(n, "w:tc")) {
        n.parent().remove_child(n);
        return;
    }
    for (pugi::xml_node c = n.first_child(); c;) {
        pugi::xml_node next = c.next_sibling();
        if (!IsProperty(c)) n.remove_child(c);
        c = next;
    }
    n.append_child("w:p");
}

// Removes everything after paragraph Ps and before paragraph Pe (Ps first).
void RemoveBetween(pugi::xml_node ps, pugi::xml_node pe) {
    // Example: ps is in a cell of table T and pe is a body paragraph after T. Climbing from ps
    // removes the later paragraphs of the cell, empties the later cells of the row and removes the
    // later rows. It stops at T, whose parent holds pe. y is then pe itself, and the body children
    // between T and pe are removed.
    pugi::xml_node x = ps;
    while (!IsAncestorOrSelf(x.parent(), pe)) {
        for (pugi::xml_node s = x.next_sibling(); s;) {
            pugi::xml_node next = s.next_sibling();
            RemoveBlock(s);
            s = next;
        }
        x = x.parent();
    }
    // common is the nearest level that holds both x and an ancestor of pe.
    const pugi::xml_node common = x.parent();
    pugi::xml_node y = pe;
    while (y.parent() != common) {
        for (pugi::xml_node s = y.previous_sibling(); s;) {
            pugi::xml_node prev = s.previous_sibling();
            RemoveBlock(s);
            s = prev;
        }
        y = y.parent();
    }
    for (pugi::xml_node s = x.next_sibling(); s && s != y;) {
        pugi::xml_node next = s.next_sibling();
        RemoveBlock(s);
        s = next;
    }
}

// The namespace bound to Prefix at Node.
std::string NamespaceOf(pugi::xml_node node, std::string_view prefix) {
    // The nearest declaration going up wins; an empty string means no ancestor binds the prefix.
    const std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
    for (; node; node = node.parent())
        if (pugi::xml_attribute a = node.attribute(attr.c_str())) return a.value();
    return {};
}

bool IsRelationshipAttribute(pugi::xml_node element, const pugi::xml_attribute& a) {
    const std::string_view name = a.name();
    // Unprefixed attributes and namespace declarations themselves never count.
    const size_t colon = name.find(':');
    return colon != std::string_view::npos && name.substr(0, colon) != "xmlns" &&
           NamespaceOf(element, name.substr(0, colon)) == kNsRelationships;
}

// local "id" matches "r:id", or the same name under any other prefix bound to the relationships
// namespace.
std::string RelationshipId(pugi::xml_node element, const char* local) {
    for (const pugi::xml_attribute& a : element.attributes()) {
        const std::string_view name = a.name();
        if (EndsWith(name, std::string(":") + local) && IsRelationshipAttribute(element, a)) return a.value();
    }
    return {};
}

// The first Relationship with that Id; an empty node when there is none, also when rels has no
// root.
pugi::xml_node FindRelationship(const pugi::xml_document& rels, const std::string& id) {
    for (pugi::xml_node r : rels.document_element().children("Relationship"))
        if (id == r.attribute("Id").value()) return r;
    return {};
}

std::string FolderOf(const std::string& partName) {
    // "word/document.xml" gives "word/"; a name without a slash gives "".
    const size_t slash = partName.rfind('/');
    return slash == std::string::npos ? std::string() : partName.substr(0, slash + 1);
}

std::string Serialize(const pugi::xml_document& doc) {
    std::ostringstream out;
    // Raw output, so no indentation is added to the parts.
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// A value as text of a package: valid UTF-8 (U+FFFD for a bad byte).
std::string CleanUtf8(std::string_view s) {
    std::string out(s);
    utf8::MakeValid(out);
    return out;
}

[[noreturn]] void ZipFailed(const std::string& what, zip_error_t& err) {
    // The reason is read before the error is finished, and the error is finished before the throw.
    const std::string reason = zip_error_strerror(&err);
    zip_error_fini(&err);
    throw ELetterDocumentError(what + ": " + reason);
}

}  // namespace

// Holds copied nodes in a document of its own, so they stay valid whatever later happens to the
// source. fkInline fills Head only, and fkParagraphs fills Head, Middle and Tail. fkRows and
// fkBlocks fill Middle and set Anchor.
class TDocxDocument::TFragment : public TLetterFragment {
public:
    enum TKind { fkInline, fkParagraphs, fkRows, fkBlocks };
    TFragment() {
        pugi::xml_node root = Holder.append_child("fragment");
        Head = root.append_child("head");
        Middle = root.append_child("middle");
        Tail = root.append_child("tail");
    }
    TKind Kind = fkInline;
    pugi::xml_document Holder;
    pugi::xml_node Head;    // inline content, or the first paragraph's tail with its properties
    pugi::xml_node Middle;  // whole paragraphs, rows or blocks
    pugi::xml_node Tail;    // the last paragraph's head
    pugi::xml_node Anchor;  // rows: their table; blocks: their container
};

TDocxDocument::TDocxDocument() = default;
TDocxDocument::~TDocxDocument() = default;

// ---------------------------------------------------------------- package

void TDocxDocument::LoadFromFile(const std::string& FileName) {
    std::ifstream in(FileName, std::ios::binary);
    if (!in) throw ELetterDocumentError("Kan bestand '" + FileName + "' niet openen");
    std::string error;
    const std::string bytes = StreamToString(&in, error);
    if (!error.empty()) throw ELetterDocumentError("Kan bestand '" + FileName + "' niet lezen: " + error);
    LoadFromBytes(bytes, FileName);
}

// Replaces the whole package: the parts and trees are read anew from the zip bytes.
void TDocxDocument::LoadFromBytes(const std::string& Bytes, const std::string& Name) {
    FName = Name;
    FParts.clear();
    const std::string what = "'" + Name + "' is geen Word-document";
    zip_error_t err;
    zip_error_init(&err);
    // The buffer source is not told to free Bytes, and every entry is read before the archive is
    // discarded.
    zip_source_t* src = zip_source_buffer_create(Bytes.data(), Bytes.size(), 0, &err);
    if (!src) ZipFailed(what, err);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!za) {
        zip_source_free(src);
        ZipFailed(what, err);
    }
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry whose stat fails gets no file handle and ends the load below.
        zip_file_t* f = zip_stat_index(za, i, 0, &st) == 0 ? zip_fopen_index(za, i, 0) : nullptr;
        TPart part{st.name ? st.name : "", std::string(f ? st.size : 0, '\0')};
        // A short read counts as a failure; a zero-size entry, such as a directory, reads as
        // empty.
        const bool ok = f && zip_fread(f, part.Data.data(), st.size) == static_cast<zip_int64_t>(st.size);
        if (f) zip_fclose(f);
        if (!ok) {
            zip_discard(za);
            zip_error_fini(&err);
            throw ELetterDocumentError(what + ": onderdeel " + IntToStr(i) + " is niet te lezen");
        }
        // Parts keep the archive's order. SaveToBytes writes that order back, apart from moving
        // the content types first.
        FParts.push_back(std::move(part));
    }
    zip_discard(za);
    zip_error_fini(&err);

    ParsePart("[Content_Types].xml", FContentTypes);
    pugi::xml_document rootRels;
    ParsePart("_rels/.rels", rootRels);
    // The first relationship whose type ends in /officeDocument names the main part, resolved from
    // the package root.
    for (pugi::xml_node r : rootRels.document_element().children("Relationship"))
        if (EndsWith(r.attribute("Type").value(), "/officeDocument")) {
            FMainName = ResolveTarget("", r.attribute("Target").value());
            break;
        }
    if (FMainName.empty()) throw ELetterDocumentError(what + ": het hoofddocument ontbreekt");
    ParsePart(FMainName, FMain);
    // The assignment in the condition also sets FBody.
    if (!Is(FMain.document_element(), "w:document") || !(FBody = FMain.document_element().child("w:body")))
        throw ELetterDocumentError(what + ": " + FMainName + " heeft geen w:body");
    // The main part's relationships are optional; without them the loop below sees no
    // Relationship.
    if (FindPart(RelsNameOf(FMainName))) ParsePart(RelsNameOf(FMainName), FMainRels);
    // Only an internal styles part is used: a styles relationship with any TargetMode is skipped.
    for (pugi::xml_node r : FMainRels.document_element().children("Relationship"))
        if (EndsWith(r.attribute("Type").value(), "/styles") && std::string_view(r.attribute("TargetMode").value()).empty()) {
            FStylesName = ResolveTarget(FMainName, r.attribute("Target").value());
            if (FindPart(FStylesName)) ParsePart(FStylesName, FStyles);
            break;
        }
    LocateHeader();
    // Story 0 is the body and story 1 the header, which may be an empty node; both start dirty, so
    // the first read builds their text.
    FStories[0] = TStory{FBody, {}, {}, true};
    FStories[1] = TStory{FHeaderRoot, {}, {}, true};
}

// A linear search by exact name.
TDocxDocument::TPart* TDocxDocument::FindPart(const std::string& Name) {
    for (TPart& p : FParts)
        if (p.Name == Name) return &p;
    return nullptr;
}

// A missing part is added empty; this is how saving creates parts that were not in the archive.
std::string& TDocxDocument::PartData(const std::string& Name) {
    if (TPart* p = FindPart(Name)) return p->Data;
    FParts.push_back({Name, {}});
    return FParts.back().Data;
}

void TDocxDocument::ParsePart(const std::string& Name, pugi::xml_document& Doc) {
    const TPart* part = FindPart(Name);
    if (!part) throw ELetterDocumentError("'" + FName + "' is geen Word-document: " + Name + " ontbreekt");
    const pugi::xml_parse_result r = Doc.load_buffer(part->Data.data(), part->Data.size(), kParseOptions);
    if (!r)
        throw ELetterDocumentError("Onderdeel " + Name + " van '" + FName + "' is geen geldige XML: " + r.description());
}

// "word/document.xml" gives "word/_rels/document.xml.rels".
std::string TDocxDocument::RelsNameOf(const std::string& PartName) const {
    return FolderOf(PartName) + "_rels/" + PartName.substr(FolderOf(PartName).size()) + ".rels";
}

// A relationship's target as a part name: relative to the source part's
// folder unless it begins with "/".
std::string TDocxDocument::ResolveTarget(const std::string& PartName, const std::string& Target) const {
    // Example: from "word/document.xml", target "../media/a.png" gives the path
    // "word/../media/a.png". The ".." drops "word", so the result is "media/a.png". "/word/x.xml"
    // gives "word/x.xml", and a ".." above the root is dropped.
    std::vector<std::string> segments;
    const std::string path = !Target.empty() && Target[0] == '/' ? Target.substr(1) : FolderOf(PartName) + Target;
    for (const std::string& s : SplitString(path, '/')) {
        if (s == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!s.empty() && s != ".") {
            segments.push_back(s);
        }
    }
    return JoinStrings(segments, "/");
}

void TDocxDocument::LocateHeader() {
    // The header stays an empty node when no section, reference or part is found, and Replace then
    // leaves the header story alone.
    FHeaderRoot = {};
    pugi::xml_node sect;
    // The first paragraph carrying section properties wins; otherwise the body's own sectPr is
    // used.
    for (pugi::xml_node p : FBody.children("w:p"))
        if ((sect = p.child("w:pPr").child("w:sectPr"))) break;
    if (!sect) sect = FBody.child("w:sectPr");
    for (pugi::xml_node ref : sect.children("w:headerReference")) {
        const std::string type = ref.attribute("w:type").value();
        // Only the default header, or one without a type, is taken; any other type is skipped.
        if (!type.empty() && type != "default") continue;
        const pugi::xml_node rel = FindRelationship(FMainRels, RelationshipId(ref, "id"));
        if (!rel) continue;
        FHeaderName = ResolveTarget(FMainName, rel.attribute("Target").value());
        if (!FindPart(FHeaderName)) continue;
        ParsePart(FHeaderName, FHeader);
        FHeaderRoot = FHeader.document_element();
        return;
    }
}

std::string TDocxDocument::SaveToBytes() {
    // The template's main content type is turned into the document's before the parts are written.
    for (pugi::xml_node o : FContentTypes.document_element().children("Override"))
        if (std::string_view(o.attribute("PartName").value()) == "/" + FMainName &&
            std::string_view(o.attribute("ContentType").value()) == kCtTemplate)
            o.attribute("ContentType").set_value(kCtDocument);
    PartData(FMainName) = Serialize(FMain);
    // The header, relationships and styles are written back only when they were loaded, or, for
    // relationships, when AddRelation made them.
    if (FHeaderRoot) PartData(FHeaderName) = Serialize(FHeader);
    if (FMainRels.document_element()) PartData(RelsNameOf(FMainName)) = Serialize(FMainRels);
    if (FStyles.document_element()) PartData(FStylesName) = Serialize(FStyles);
    PartData("[Content_Types].xml") = Serialize(FContentTypes);
    // The content types come first, as Word writes them.
    std::stable_partition(FParts.begin(), FParts.end(),
                          [](const TPart& p) { return p.Name == "[Content_Types].xml"; });

    const std::string what = "Kan '" + FName + "' niet als Word-document opslaan";
    zip_error_t err;
    zip_error_init(&err);
    // An empty growable buffer receives the archive, and zip_source_keep holds it past zip_close
    // so the bytes can be read back.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
    if (!buffer) ZipFailed(what, err);
    zip_source_keep(buffer);
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
    if (!za) {
        zip_source_free(buffer);
        ZipFailed(what, err);
    }
    // Every failure after opening discards the archive, frees the buffer and throws.
    auto fail = [&](const std::string& reason) {
        zip_discard(za);
        zip_source_free(buffer);
        zip_error_fini(&err);
        throw ELetterDocumentError(what + ": " + reason);
    };
    for (const TPart& p : FParts) {
        // Names ending in "/" are directory entries and carry no data.
        if (EndsWith(p.Name, "/")) {
            if (zip_dir_add(za, p.Name.c_str(), ZIP_FL_ENC_UTF_8) < 0) fail(zip_strerror(za));
            continue;
        }
        // The source refers to p.Data without copying it, and FParts does not change before
        // zip_close has written the archive.
        zip_source_t* s = zip_source_buffer(za, p.Data.data(), p.Data.size(), 0);
        const zip_int64_t index = s ? zip_file_add(za, p.Name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (s) zip_source_free(s);
            fail(zip_strerror(za));
        }
        // Each entry is compressed with deflate.
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(za) < 0) fail(zip_strerror(za));

    std::string bytes;
    // The finished archive is read back from the kept buffer; a failed read leaves bytes empty.
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        bytes.resize(size > 0 ? static_cast<size_t>(size) : 0);
        if (size > 0 && zip_source_read(buffer, bytes.data(), bytes.size()) != size) bytes.clear();
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    zip_error_fini(&err);
    // An empty result counts as a failure to save.
    if (bytes.empty()) throw ELetterDocumentError(what);
    return bytes;
}

void TDocxDocument::SaveToFile(const std::string& FileName) { ReplaceFileAtomically(FileName, SaveToBytes()); }

// ---------------------------------------------------------------- flat text

TDocxDocument::TStory& TDocxDocument::Story(TLetterStory Story) {
    return FStories[Story == TLetterStory::Main ? 0 : 1];
}

// Every edit marks both stories, the untouched one included, so the next read of either rebuilds
// it.
void TDocxDocument::Changed() {
    FStories[0].Dirty = true;
    FStories[1].Dirty = true;
}

// Builds a story's flat text once after each change. Each w:t byte becomes a character with its
// node and byte offset, and every other character has offset 0 on its element. Example: a
// paragraph whose run holds the text Hi and then a tab gives "Hi\t\r". That text has four atoms:
// the w:t at offsets 0 and 1, the tab, and the paragraph.
void TDocxDocument::Build(TStory& S) {
    if (!S.Dirty) return;
    S.Text.clear();
    S.Atoms.clear();
    auto put = [&](pugi::xml_node node, char c) {
        S.Text += c;
        S.Atoms.push_back({node, 0});
    };
    auto mark = [&](pugi::xml_node n) {
        if (Is(n, "w:p")) put(n, '\r');
    };
    // As ForEachElement, with the paragraph mark put when a paragraph is left.
    pugi::xml_node n = S.Root.first_child();
    while (n) {
        bool into = false;
        if (Is(n, "w:t")) {
            const std::string_view text = n.child_value();
            for (size_t i = 0; i < text.size(); ++i) {
                S.Text += text[i];
                S.Atoms.push_back({n, static_cast<uint32_t>(i)});
            }
        } else if (Is(n, "w:tab")) {
            put(n, '\t');
        } else if (Is(n, "w:br") || Is(n, "w:cr")) {
            put(n, '\v');
        } else if (Is(n, "w:noBreakHyphen")) {
            put(n, '-');
        } else {
            // Elements outside IsContainer add nothing to the text, and neither does anything they
            // hold.
            into = IsContainer(n);
        }
        if (into && n.first_child()) {
            n = n.first_child();
            continue;
        }
        // An empty paragraph still gets its mark.
        if (into) mark(n);
        while (n && n != S.Root && !n.next_sibling()) {
            n = n.parent();
            // Each paragraph left while climbing adds its mark after its content.
            if (n != S.Root) mark(n);
        }
        if (!n || n == S.Root) break;
        n = n.next_sibling();
    }
    S.Dirty = false;
}

const std::string& TDocxDocument::Text(TLetterStory AStory) {
    // The reference stays valid only until the story is rebuilt.
    TStory& S = Story(AStory);
    Build(S);
    return S.Text;
}

std::string TDocxDocument::PlainText() {
    std::string s = Text(TLetterStory::Main);
    // Paragraph marks and line breaks both become newlines; tabs stay.
    std::replace(s.begin(), s.end(), '\r', '\n');
    std::replace(s.begin(), s.end(), '\v', '\n');
    return s;
}

// Turns a position into a cut: the paragraph, and the child of it that starts at the position. An
// empty child means the end of the paragraph.
TDocxDocument::TCut TDocxDocument::CutAt(TStory& S, size_t Pos) {
    Build(S);
    if (S.Atoms.empty()) throw ELetterDocumentError("Het document heeft geen tekst");
    // A position past the text cuts at the end of the last atom's paragraph.
    if (Pos >= S.Atoms.size()) return {ParagraphOf(S.Atoms.back().Node), {}};
    const TAtom a = S.Atoms[Pos];
    // A position on a paragraph mark cuts at the end of that paragraph.
    if (Is(a.Node, "w:p")) return {a.Node, {}};
    pugi::xml_node n = a.Node;
    if (Is(n, "w:t")) {
        const std::string_view text = n.child_value();
        // The offset then moves back over UTF-8 continuation bytes, so a cut inside a two-byte
        // character falls before it; offset 0 needs no split.
        size_t offset = a.Offset;
        while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
        if (offset > 0) n = SplitText(n, offset);
    }
    const pugi::xml_node p = ParagraphOf(n);
    return {p, SplitBefore(n, p)};
}

// ---------------------------------------------------------------- editing

void TDocxDocument::DeleteIn(TStory& S, size_t Start, size_t End) {
    // Deletes from Start up to but not including End in the story's flat text.
    Build(S);
    if (S.Text.empty()) return;
    // For text "ab\r" of size 3, End is cut to 2.
    End = std::min(End, S.Text.size() - 1);  // the last paragraph mark stays
    if (Start >= End) return;
    // The later cut first: a cut keeps the nodes before it.
    TCut ce = CutAt(S, End);
    TCut cs = CutAt(S, Start);
    // Inside one paragraph, the children between the two cuts are removed.
    if (cs.Para == ce.Para) {
        RemoveChildren(cs.Para, cs.Child, ce.Child);
    } else {
        // Across paragraphs, the tail of the first, the head of the last and everything between
        // them are removed.
        RemoveChildren(cs.Para, cs.Child, {});
        RemoveChildren(ce.Para, FirstContent(ce.Para), ce.Child);
        RemoveBetween(cs.Para, ce.Para);
        // Example: in "ab\rcd\r", deleting 1 to 4 leaves "a" in the first paragraph and "d" in the
        // second. "a" then moves in front of "d", giving "ad\r". Paragraphs with different
        // parents, such as a cell and the body, are not merged.
        if (cs.Para.parent() == ce.Para.parent()) {
            // The merged paragraph keeps the later mark, as in Word.
            const pugi::xml_node first = FirstContent(ce.Para);
            for (pugi::xml_node x = FirstContent(cs.Para); x;) {
                pugi::xml_node next = x.next_sibling();
                if (first)
                    ce.Para.insert_move_before(x, first);
                else
                    ce.Para.append_move(x);
                x = next;
            }
            cs.Para.parent().remove_child(cs.Para);
        }
    }
    Changed();
}

void TDocxDocument::DeleteRange(size_t Start, size_t End) { DeleteIn(FStories[0], Start, End); }

// Replaces Len bytes at Pos with Value in the formatting of the run at Pos. Newlines in Value
// become paragraph breaks and tabs become tab elements.
void TDocxDocument::Replace(TLetterStory AStory, size_t Pos, size_t Len, std::string_view Value) {
    TStory& S = Story(AStory);
    // A story without a root, such as a missing header, is left unchanged.
    if (!S.Root) return;
    Build(S);
    if (Pos >= S.Text.size()) throw ELetterDocumentError(Format("Positie %d ligt buiten de tekst", static_cast<int>(Pos)));
    // The first character stays until the end: the value takes its run. An
    // empty range puts the value before the character at Pos.
    size_t first = 1;
    while (Pos + first < S.Text.size() && (static_cast<unsigned char>(S.Text[Pos + first]) & 0xC0) == 0x80) ++first;
    // first is the byte length of the character at Pos, 1 for "e" and 2 for "é"; only the bytes
    // after it go through DeleteIn.
    if (Len > first) DeleteIn(S, Pos + first, Pos + Len);
    Build(S);
    const TAtom a = S.Atoms[Pos];
    // Replacing at a tab, break or paragraph mark throws.
    if (!Is(a.Node, "w:t")) throw ELetterDocumentError(Format("Op positie %d staat geen tekst", static_cast<int>(Pos)));
    const pugi::xml_node t = a.Node;
    const std::string text = t.child_value();
    const std::string before = text.substr(0, a.Offset);
    // Example: for "Hello" with Pos on "e" and Len 3, DeleteIn takes "ll", t keeps "H", the "e" is
    // dropped, and the value ends up between "H" and "o". With Len 0, after is the rest from "e"
    // on, and the value goes in front of it.
    const std::string after = text.substr(std::min(text.size(), a.Offset + (Len > 0 ? first : 0)));
    SetText(t, before);

    // Insert before At in Run; a paragraph break moves both into a new paragraph.
    pugi::xml_node run = t.parent();
    pugi::xml_node at = t.next_sibling();
    // The text after the position goes into a w:t right behind t, and the value's pieces are
    // inserted before it.
    if (!after.empty()) at = NewText(run, at, after);
    std::string piece;
    auto flush = [&] {
        if (!piece.empty()) NewText(run, at, piece);
        piece.clear();
    };
    for (const char c : CleanUtf8(Value)) {
        if (c == '\t') {
            flush();
            NewChild(run, at, "w:tab");
        } else if (c == '\n') {
            flush();
            const pugi::xml_node p = ParagraphOf(run);
            if (at) {
                SplitParagraph(p, SplitBefore(at, p));
                // Text after the break continues in the run that now holds at.
                run = at.parent();
            } else {
                // The break comes after the run: a new run with its properties.
                pugi::xml_node child;
                // Without at, the split falls before the first sibling that follows the run or one
                // of its ancestors below p. If there is none, all content moves to the earlier
                // paragraph.
                for (pugi::xml_node x = run; x != p; x = x.parent())
                    if (x.next_sibling()) {
                        child = SplitBefore(x.next_sibling(), p);
                        break;
                    }
                SplitParagraph(p, child);
                pugi::xml_node newRun = NewChild(p, child, "w:r");
                if (pugi::xml_node rpr = run.child("w:rPr")) newRun.append_copy(rpr);
                run = newRun;
            }
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            // Bytes of 0x80 and up, which are parts of UTF-8 characters, pass; control bytes other
            // than tab and newline are dropped.
            piece += c;  // other control characters have no place in XML
        }
    }
    flush();
    // With nothing before the position, the emptied w:t is removed.
    if (before.empty()) t.parent().remove_child(t);
    Changed();
}

int TDocxDocument::TableCount() {
    int count = 0;
    // Tables inside tables are not counted, because the walk does not go into a table.
    ForEachElement(FBody, [&](pugi::xml_node n) {
        if (!Is(n, "w:tbl")) return IsContainer(n);
        ++count;
        return false;
    });
    return count;
}

// N counts from 1 in the order of TableCount, so a nested table cannot be chosen.
void TDocxDocument::DeleteTable(int N) {
    pugi::xml_node table;
    int count = 0;
    ForEachElement(FBody, [&](pugi::xml_node n) {
        if (table) return false;
        if (!Is(n, "w:tbl")) return IsContainer(n);
        if (++count == N) table = n;
        return false;
    });
    if (!table) throw ELetterDocumentError(Format("Het document heeft geen tabel %d", N));
    pugi::xml_node parent = table.parent();
    parent.remove_child(table);
    // A table that was the last block of a cell leaves an empty paragraph behind.
    KeepCellValid(parent);
    Changed();
}

// ---------------------------------------------------------------- copies

int TDocxDocument::NextDrawingId() {
    // One more than the highest wp:docPr id in the body and header, or 1 when there is none.
    int max = 0;
    for (pugi::xml_node root : {FBody, FHeaderRoot})
        ForEachElement(root, [&](pugi::xml_node n) {
            if (Is(n, "wp:docPr")) max = std::max(max, n.attribute("id").as_int());
            return true;
        });
    return max + 1;
}

// Copies must not repeat what is unique in a document: bookmarks, comment
// anchors, paragraph identities and drawing ids.
void TDocxDocument::PrepareCopies(const std::vector<pugi::xml_node>& Copies) {
    static const std::set<std::string_view> dropped = {
        "w:bookmarkStart",   "w:bookmarkEnd", "w:commentReference", "w:commentRangeStart",
        "w:commentRangeEnd", "w:footnoteReference", "w:endnoteReference"};
    std::vector<pugi::xml_node> remove;
    std::vector<pugi::xml_node> drawings;
    for (const pugi::xml_node& copy : Copies) {
        auto visit = [&](pugi::xml_node n) {
            // Dropped elements are not walked into. The removals wait until all walks end, so no
            // walk loses its place.
            if (dropped.count(n.name())) {
                remove.push_back(n);
                return false;
            }
            if (Is(n, "wp:docPr")) drawings.push_back(n);
            for (pugi::xml_attribute a = n.first_attribute(); a;) {
                pugi::xml_attribute next = a.next_attribute();
                if (IsIdentity(a)) n.remove_attribute(a);
                a = next;
            }
            return true;
        };
        // Each copy is visited itself first, then its descendants.
        if (copy.type() == pugi::node_element && visit(copy)) ForEachElement(copy, visit);
    }
    for (pugi::xml_node n : remove) n.parent().remove_child(n);
    // Counted after the removals, with the copies already in the document, so with a highest id of
    // 7 the copies get 8, 9 and so on.
    int id = NextDrawingId();
    for (pugi::xml_node d : drawings) d.attribute("id").set_value(id++);
}

// Copies the main story from Start to End into a fragment whose kind follows the cuts. One
// paragraph gives inline content, sibling paragraphs give paragraphs, and rows of one table give
// rows. Anything else gives the blocks at the level that holds both ends.
std::unique_ptr<TLetterFragment> TDocxDocument::CopyRange(size_t Start, size_t End) {
    auto f = std::make_unique<TFragment>();
    TStory& S = FStories[0];
    Build(S);
    // Empty text, or a Start not before End, gives an empty inline fragment.
    End = std::min(End, S.Text.empty() ? 0 : S.Text.size() - 1);
    if (Start >= End) return f;
    TCut ce = CutAt(S, End);
    TCut cs = CutAt(S, Start);
    const pugi::xml_node ps = cs.Para;
    const pugi::xml_node pe = ce.Para;
    if (ps == pe) {
        for (pugi::xml_node x = cs.Child; x && x != ce.Child; x = x.next_sibling()) f->Head.append_copy(x);
    } else if (ps.parent() == pe.parent()) {
        f->Kind = TFragment::fkParagraphs;
        if (pugi::xml_node ppr = ps.child("w:pPr")) f->Head.append_copy(ppr).remove_child("w:sectPr");
        for (pugi::xml_node x = cs.Child; x; x = x.next_sibling()) f->Head.append_copy(x);
        for (pugi::xml_node x = ps.next_sibling(); x && x != pe; x = x.next_sibling()) f->Middle.append_copy(x);
        for (pugi::xml_node x = FirstContent(pe); x && x != ce.Child; x = x.next_sibling()) f->Tail.append_copy(x);
    } else {
        const pugi::xml_node rs = AncestorNamed(ps, "w:tr");
        const pugi::xml_node re = AncestorNamed(pe, "w:tr");
        pugi::xml_node first;
        pugi::xml_node last;
        if (rs && re && rs.parent() == re.parent()) {
            f->Kind = TFragment::fkRows;
            first = rs;
            last = re;
        } else {
            f->Kind = TFragment::fkBlocks;
            first = ps;
            while (!IsAncestorOrSelf(first.parent(), pe)) first = first.parent();
            last = pe;
            while (last.parent() != first.parent()) last = last.parent();
        }
        f->Anchor = first.parent();
        for (pugi::xml_node x = first;; x = x.next_sibling()) {
            f->Middle.append_copy(x);
            if (x == last) break;
        }
    }
    // The cuts have split runs of the document itself, so its text must be rebuilt on the next
    // read.
    Changed();
    return f;
}

void TDocxDocument::Paste(size_t Pos, const TLetterFragment& Fragment) {
    // A fragment of any other class throws std::bad_cast.
    const auto& f = dynamic_cast<const TFragment&>(Fragment);
    TStory& S = FStories[0];
    std::vector<pugi::xml_node> copies;
    auto copyBefore = [&](pugi::xml_node parent, pugi::xml_node before, pugi::xml_node what) {
        copies.push_back(before ? parent.insert_copy_before(what, before) : parent.append_copy(what));
    };
    if (f.Kind == TFragment::fkInline || f.Kind == TFragment::fkParagraphs) {
        TCut cut = CutAt(S, Pos);
        if (f.Kind == TFragment::fkInline) {
            for (pugi::xml_node c : f.Head.children()) copyBefore(cut.Para, cut.Child, c);
        } else {
            // Word's paste: the copy's first part closes the text before the
            // place with the copied mark; its last part opens the text after it.
            pugi::xml_node first = SplitParagraph(cut.Para, cut.Child);
            first.remove_child("w:pPr");
            if (pugi::xml_node ppr = f.Head.child("w:pPr")) first.prepend_copy(ppr);
            for (pugi::xml_node c : f.Head.children())
                if (!Is(c, "w:pPr")) copyBefore(first, {}, c);
            for (pugi::xml_node c : f.Middle.children()) copyBefore(cut.Para.parent(), cut.Para, c);
            const pugi::xml_node at = FirstContent(cut.Para);
            for (pugi::xml_node c : f.Tail.children()) copyBefore(cut.Para, at, c);
        }
    } else {
        Build(S);
        if (S.Atoms.empty()) return;
        // A position past the text takes the last atom's paragraph.
        pugi::xml_node n = ParagraphOf(S.Atoms[std::min(Pos, S.Atoms.size() - 1)].Node);
        // The copies go before the ancestor of that paragraph whose parent is the fragment's
        // anchor.
        pugi::xml_node before = n;
        while (before && before.parent() != f.Anchor) before = before.parent();
        if (!before && f.Kind == TFragment::fkRows)
            throw ELetterDocumentError("Rijen kunnen alleen in hun eigen tabel worden geplakt");
        // Blocks with no such ancestor go before the paragraph itself.
        if (!before) before = n;
        for (pugi::xml_node c : f.Middle.children()) copyBefore(before.parent(), before, c);
    }
    PrepareCopies(copies);
    Changed();
}

// ---------------------------------------------------------------- inserting a package

void TDocxDocument::InsertDocument(size_t Pos, size_t Len, TLetterDocument& Other) {
    // A document of another kind is inserted as its plain text, with CRLF turned into LF.
    auto* other = dynamic_cast<TDocxDocument*>(&Other);
    if (!other) {
        Replace(TLetterStory::Main, Pos, Len, StrReplaceAll(Other.PlainText(), "\r\n", "\n"));
        return;
    }
    TStory& S = FStories[0];
    if (Len > 0) DeleteIn(S, Pos, Pos + Len);
    TCut cut = CutAt(S, Pos);
    // The content before the cut moves into a paragraph of its own, and the other body's blocks go
    // between the two halves.
    const pugi::xml_node before = SplitParagraph(cut.Para, cut.Child);
    std::vector<pugi::xml_node> copies;
    for (pugi::xml_node b : other->FBody.children())
        if (b.type() == pugi::node_element && !Is(b, "w:sectPr"))
            copies.push_back(cut.Para.parent().insert_copy_before(b, cut.Para));
    // A cut at the start of the paragraph leaves the first half empty, and that half is removed.
    if (!FirstContent(before)) before.parent().remove_child(before);

    // Section breaks and list numbering belong to the other package.
    std::vector<pugi::xml_node> foreign;
    for (const pugi::xml_node& copy : copies) {
        auto visit = [&](pugi::xml_node n) {
            if (Is(n, "w:pPr")) {
                if (pugi::xml_node s = n.child("w:sectPr")) foreign.push_back(s);
                if (pugi::xml_node s = n.child("w:numPr")) foreign.push_back(s);
                return false;
            }
            return true;
        };
        if (visit(copy)) ForEachElement(copy, visit);
    }
    for (pugi::xml_node n : foreign) n.parent().remove_child(n);
    // Namespaces come first: CarryRelations tests prefixes by walking up to this document's root,
    // so the other package's declarations must already be there.
    CarryNamespaces(*other);
    CarryRelations(*other, copies);
    CarryStyles(*other, copies);
    PrepareCopies(copies);
    Changed();
}

void TDocxDocument::CarryNamespaces(TDocxDocument& Other) {
    pugi::xml_node ours = FMain.document_element();
    // Only declarations missing here are added; a prefix already declared keeps this document's
    // binding.
    for (const pugi::xml_attribute& a : Other.FMain.document_element().attributes()) {
        const std::string_view name = a.name();
        if ((name == "xmlns" || name.substr(0, 6) == "xmlns:") && !ours.attribute(a.name()))
            ours.append_attribute(a.name()) = a.value();
    }
}

// Images (new parts) and hyperlinks get relationships of their own here;
// an object that refers to anything else cannot come along and is left out.
void TDocxDocument::CarryRelations(TDocxDocument& Other, const std::vector<pugi::xml_node>& Copies) {
    struct TRef {
        pugi::xml_node Element;
        pugi::xml_attribute Attribute;
    };
    // Every relationship attribute in the copies is collected first and rewritten afterwards. Each
    // old id is resolved once, so an image used twice is copied once.
    std::vector<TRef> refs;
    for (const pugi::xml_node& copy : Copies) {
        auto visit = [&](pugi::xml_node n) {
            for (const pugi::xml_attribute& a : n.attributes())
                if (IsRelationshipAttribute(n, a)) refs.push_back({n, a});
            return true;
        };
        visit(copy);
        ForEachElement(copy, visit);
    }
    std::map<std::string, std::string> newIds;  // '' = cannot come along
    std::vector<pugi::xml_node> drop;
    for (TRef& ref : refs) {
        const std::string id = ref.Attribute.value();
        if (!newIds.count(id)) {
            std::string newId;
            if (const pugi::xml_node rel = FindRelationship(Other.FMainRels, id)) {
                const std::string type = rel.attribute("Type").value();
                const std::string target = rel.attribute("Target").value();
                const bool external = SameText(rel.attribute("TargetMode").value(), "External");
                // External hyperlinks and images keep their target; an internal image is copied
                // together with its part.
                if (external && (EndsWith(type, "/hyperlink") || EndsWith(type, "/image"))) {
                    newId = AddRelation(type, target, true);
                } else if (!external && EndsWith(type, "/image")) {
                    const std::string part = CopyPartFrom(Other, Other.ResolveTarget(Other.FMainName, target));
                    if (!part.empty()) {
                        const std::string folder = FolderOf(FMainName);
                        // Example: part "word/media/a_1.png" with main folder "word/" gives the
                        // target "media/a_1.png"; a part outside that folder is given from the
                        // root, with a leading "/".
                        const bool inFolder = part.compare(0, folder.size(), folder) == 0;
                        newId = AddRelation(type, inFolder ? part.substr(folder.size()) : "/" + part, false);
                    }
                }
            }
            newIds[id] = newId;
        }
        if (!newIds[id].empty()) {
            ref.Attribute.set_value(newIds[id].c_str());
            continue;
        }
        // The nearest drawing, picture, object or alternate-content ancestor is dropped. Without
        // one, only the attribute goes.
        pugi::xml_node object = ref.Element;
        while (object && !Is(object, "w:drawing") && !Is(object, "w:pict") && !Is(object, "w:object") &&
               !Is(object, "mc:AlternateContent"))
            object = object.parent();
        if (object)
            drop.push_back(object);
        else
            ref.Element.remove_attribute(ref.Attribute);
    }
    // Only the outermost of nested objects is removed (the others go with it).
    for (pugi::xml_node n : drop) {
        const bool inner = std::any_of(drop.begin(), drop.end(), [&](pugi::xml_node o) {
            return o != n && IsAncestorOrSelf(o, n);
        });
        if (!inner && n.parent()) n.parent().remove_child(n);
    }
}

// The next id is one above the highest rIdN, so with rId7 as the highest it is "rId8". Ids of
// another form are ignored, and a taken id gets "x" appended.
std::string TDocxDocument::AddRelation(const std::string& Type, const std::string& Target, bool External) {
    pugi::xml_node root = FMainRels.document_element();
    // Without relationships, a root and an empty part entry are made, so SaveToBytes writes the
    // part.
    if (!root) {
        root = FMainRels.append_child("Relationships");
        root.append_attribute("xmlns") = kNsPackageRels;
        PartData(RelsNameOf(FMainName));
    }
    int max = 0;
    for (pugi::xml_node r : root.children("Relationship")) {
        const std::string id = r.attribute("Id").value();
        if (StartsText("rId", id)) max = std::max(max, StrToIntOrZero(id.substr(3)));
    }
    std::string id = "rId" + IntToStr(max + 1);
    while (FindRelationship(FMainRels, id)) id += "x";
    pugi::xml_node r = root.append_child("Relationship");
    r.append_attribute("Id") = id.c_str();
    r.append_attribute("Type") = Type.c_str();
    r.append_attribute("Target") = Target.c_str();
    if (External) r.append_attribute("TargetMode") = "External";
    return id;
}

// Copies a part (an image) of the other package under a new name beside this
// document's media, with its content type. '' when the part is missing.
std::string TDocxDocument::CopyPartFrom(TDocxDocument& Other, const std::string& PartName) {
    const TPart* source = Other.FindPart(PartName);
    if (!source) return {};
    std::string folder;
    std::string stem;
    std::string ext;
    SplitFileName(PartName, folder, stem, ext);
    folder = FolderOf(FMainName) + "media/";
    std::string name = folder + stem + ext;
    // A taken name gets a number: "a.png", then "a_1.png", then "a_2.png".
    for (int n = 1; FindPart(name); ++n) name = folder + stem + "_" + IntToStr(n) + ext;
    FParts.push_back({name, source->Data});

    const std::string extension = LowerCase(ext.empty() ? ext : ext.substr(1));
    pugi::xml_node types = FContentTypes.document_element();
    auto defaultFor = [&](const pugi::xml_document& doc) {
        for (pugi::xml_node d : doc.document_element().children("Default"))
            if (SameText(d.attribute("Extension").value(), extension)) return d;
        return pugi::xml_node();
    };
    // No entry is added for a name without an extension, nor when a Default for it already exists.
    if (extension.empty() || defaultFor(FContentTypes)) return name;
    std::string type;
    // The other package's Default for the extension is tried first, then its Override for the
    // part, then "image/" plus the extension.
    if (pugi::xml_node d = defaultFor(Other.FContentTypes)) type = d.attribute("ContentType").value();
    for (pugi::xml_node o : Other.FContentTypes.document_element().children("Override"))
        if (type.empty() && std::string_view(o.attribute("PartName").value()) == "/" + PartName)
            type = o.attribute("ContentType").value();
    pugi::xml_node d = types.prepend_child("Default");
    d.append_attribute("Extension") = extension.c_str();
    d.append_attribute("ContentType") = (type.empty() ? "image/" + extension : type).c_str();
    return name;
}

// Brings over each style the copies use through w:pStyle, w:rStyle or w:tblStyle, together with
// the styles those are based on, followed by or linked to. A style id already present here keeps
// this document's style.
void TDocxDocument::CarryStyles(TDocxDocument& Other, const std::vector<pugi::xml_node>& Copies) {
    pugi::xml_node ours = FStyles.document_element();
    const pugi::xml_node theirs = Other.FStyles.document_element();
    // Nothing is carried unless both packages have a styles part.
    if (!ours || !theirs) return;
    auto find = [](pugi::xml_node styles, const std::string& id) {
        for (pugi::xml_node s : styles.children("w:style"))
            if (id == s.attribute("w:styleId").value()) return s;
        return pugi::xml_node();
    };
    std::vector<std::string> wanted;
    for (const pugi::xml_node& copy : Copies)
        ForEachElement(copy, [&](pugi::xml_node n) {
            if (Is(n, "w:pStyle") || Is(n, "w:rStyle") || Is(n, "w:tblStyle"))
                wanted.push_back(n.attribute("w:val").value());
            return true;
        });
    std::set<std::string> seen;
    while (!wanted.empty()) {
        const std::string id = wanted.back();
        wanted.pop_back();
        // seen stops loops and repeats in the chains.
        if (!seen.insert(id).second || find(ours, id)) continue;
        const pugi::xml_node style = find(theirs, id);
        if (!style) continue;
        pugi::xml_node copy = ours.append_copy(style);
        // List numbering is not carried along, so it is taken off the copied style.
        copy.child("w:pPr").remove_child("w:numPr");
        for (const char* link : {"w:basedOn", "w:next", "w:link"})
            if (pugi::xml_node l = copy.child(link)) wanted.push_back(l.attribute("w:val").value());
    }
}
