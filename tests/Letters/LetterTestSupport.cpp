/*
 * Builds and reads small Word packages for the letter tests. R, P, PT, Table, Image and Link
 * return WordprocessingML fragments as strings. WritePackage wraps a TPackage's body, header,
 * images, hyperlink and extra styles in a zip with content types and relation parts. ReadZip reads
 * any package back into a map of part names to bytes. ExpectValidPackage checks that map's
 * structure with non-fatal gtest expectations, and Show flattens its text for comparison. The
 * relation ids that Image and Link use ("rIdImg", "rIdLink") are declared only when the package
 * sets BodyImage or Hyperlink.
 */
#include "LetterTestSupport.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <zip.h>

#include <cstring>
#include <set>

namespace lettertest {

namespace {

// The WordprocessingML namespace; RootAttributes and the styles part bind it to the w prefix.
constexpr const char* kNsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr const char* kNsR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Ends in a slash so that a relation type name can be appended, as in "officeDocument" or "image".
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Only the three characters that matter in element content are escaped; R puts its text only
// there.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

// A PNG signature and an empty chunk: bytes of an image part, made here.
std::string ImageBytes(char tag) { return std::string("\x89PNG\r\n\x1a\n", 8) + std::string(12, tag); }

// Declares every prefix the fragments use, on the root of both the document and the header.
std::string RootAttributes() {
    return std::string(" xmlns:w=\"") + kNsW + "\" xmlns:r=\"" + kNsR +
           "\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\""
           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
           " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";
}

// ExpectValidPackage wants each docPr id to be unique within a story, so Image uses 7 and the
// header logo 1.
std::string Drawing(const char* rel, int id) {
    return "<w:r><w:drawing><wp:inline><wp:extent cx=\"100\" cy=\"100\"/><wp:docPr id=\"" + std::to_string(id) +
           "\" name=\"pic\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
           "<pic:pic><pic:blipFill><a:blip r:embed=\"" +
           rel + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
}

// A non-fatal failure: the caller goes on and returns what it has.
void Fail(const std::string& what) { ADD_FAILURE() << what; }

// "word/document.xml" gives "word/"; a name without a slash gives an empty folder.
std::string FolderOf(const std::string& part) {
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string Resolve(const std::string& source, const std::string& target) {
    std::vector<std::string> out;
    // A target starting with a slash is taken from the package root; any other is taken from the
    // source part's folder.
    std::string path = target[0] == '/' ? target.substr(1) : FolderOf(source) + target;
    size_t start = 0;
    // The "<=" lets the last segment, which has no slash after it, be handled too. For source
    // "word/document.xml", "media/photo.png" resolves to "word/media/photo.png" and "../x.xml" to
    // "x.xml"; "." and empty segments are skipped.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string seg = path.substr(start, slash - start);
        if (seg == "..") {
            if (!out.empty()) out.pop_back();
        } else if (!seg.empty() && seg != ".") {
            out.push_back(seg);
        }
        start = slash + 1;
    }
    std::string joined;
    for (const auto& s : out) joined += (joined.empty() ? "" : "/") + s;
    return joined;
}

std::string RelsOf(const std::string& part) {
    // "word/document.xml" gives "word/_rels/document.xml.rels".
    return FolderOf(part) + "_rels/" + part.substr(FolderOf(part).size()) + ".rels";
}

void ReadStory(pugi::xml_node root, std::string& out) {
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        const std::string name = n.name();
        if (name == "w:t") {
            out += n.child_value();
        } else if (name == "w:tab" && std::string(n.parent().name()) == "w:r") {
            out += "\t";
        } else if (name == "w:p") {
            ReadStory(n, out);
            out += "\n";
        } else if (name == "w:r" || name == "w:hyperlink" || name == "w:tbl" || name == "w:tr" || name == "w:tc" ||
                   name == "w:sdt" || name == "w:sdtContent") {
            ReadStory(n, out);
        }
    }
}

}  // namespace

std::string R(const std::string& Text, const std::string& RunProps) {
    // xml:space="preserve" keeps leading and trailing spaces, as in "Beste ".
    return "<w:r>" + (RunProps.empty() ? "" : "<w:rPr>" + RunProps + "</w:rPr>") +
           "<w:t xml:space=\"preserve\">" + Escape(Text) + "</w:t></w:r>";
}

std::string P(const std::string& Runs, const std::string& Style) {
    return "<w:p>" + (Style.empty() ? "" : "<w:pPr><w:pStyle w:val=\"" + Style + "\"/></w:pPr>") + Runs + "</w:p>";
}

std::string PT(const std::string& Text) { return P(R(Text)); }

std::string Table(const std::vector<std::vector<std::string>>& Rows) {
    std::string xml = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>";
    // The number of grid columns follows the first row, and empty Rows give a table with no
    // columns or rows. Each cell holds one paragraph, so every cell ends in a paragraph.
    for (size_t i = 0; i < (Rows.empty() ? 0 : Rows[0].size()); ++i) xml += "<w:gridCol w:w=\"2000\"/>";
    xml += "</w:tblGrid>";
    for (const auto& row : Rows) {
        xml += "<w:tr>";
        for (const auto& cell : row) xml += "<w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" + PT(cell) + "</w:tc>";
        xml += "</w:tr>";
    }
    return xml + "</w:tbl>";
}

std::string Image() { return Drawing("rIdImg", 7); }

std::string Link(const std::string& Text) { return "<w:hyperlink r:id=\"rIdLink\">" + R(Text) + "</w:hyperlink>"; }

void WritePackage(const std::string& Path, const TPackage& Package) {
    std::map<std::string, std::string> parts;
    // A template gets the template main type, which a saved letter must replace with the document
    // type.
    const char* mainType = Package.Template
                               ? "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"
                               : "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
    std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"png\" ContentType=\"image/png\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"" +
        std::string(mainType) +
        "\"/><Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>";
    // The header's content type is declared only when there is a header part.
    if (!Package.Header.empty())
        types += "<Override PartName=\"/word/header1.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>";
    parts["[Content_Types].xml"] = types + "</Types>";
    parts["_rels/.rels"] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" + std::string(kRel) + "officeDocument\" Target=\"word/document.xml\"/>"
        "</Relationships>";
    std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"" + std::string(kRel) + "styles\" Target=\"styles.xml\"/>";
    // Section properties close the body; with a header they carry its reference to rId2.
    std::string sect = "<w:sectPr>";
    if (!Package.Header.empty()) {
        rels += "<Relationship Id=\"rId2\" Type=\"" + std::string(kRel) + "header\" Target=\"header1.xml\"/>";
        sect += "<w:headerReference w:type=\"default\" r:id=\"rId2\"/>";
        std::string header = Package.Header;
        if (Package.HeaderImage) {
            header += P(Drawing("rIdLogo", 1));
            parts["word/media/logo.png"] = ImageBytes('L');
            parts["word/_rels/header1.xml.rels"] =
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rIdLogo\" Type=\"" + std::string(kRel) + "image\" Target=\"media/logo.png\"/>"
                "</Relationships>";
        }
        parts["word/header1.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:hdr" +
                                    RootAttributes() + ">" + header + "</w:hdr>";
    }
    if (Package.BodyImage) {
        rels += "<Relationship Id=\"rIdImg\" Type=\"" + std::string(kRel) + "image\" Target=\"media/photo.png\"/>";
        parts["word/media/photo.png"] = ImageBytes('P');
    }
    // A hyperlink target is marked External, so ExpectValidPackage does not look for it as a part.
    if (!Package.Hyperlink.empty())
        rels += "<Relationship Id=\"rIdLink\" Type=\"" + std::string(kRel) + "hyperlink\" Target=\"" +
                Package.Hyperlink + "\" TargetMode=\"External\"/>";
    parts["word/_rels/document.xml.rels"] = rels + "</Relationships>";
    sect += "<w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
    parts["word/document.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document" +
                                 RootAttributes() + "><w:body>" + Package.Body + sect + "</w:body></w:document>";
    parts["word/styles.xml"] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:styles xmlns:w=\"" +
                               std::string(kNsW) +
                               "\"><w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
                               "w:val=\"Normal\"/></w:style>" +
                               Package.ExtraStyles + "</w:styles>";

    int error = 0;
    // ZIP_TRUNCATE replaces a package already at the path.
    zip_t* za = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr) << "zip_open " << Path << ": " << error;
    for (const auto& [name, data] : parts) {
        // The buffer is not freed by libzip and must stay valid until zip_close; the parts map
        // lives until the function returns.
        zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
        ASSERT_GE(zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // libzip writes the archive only at close, so this ASSERT is where a failed write is caught.
    ASSERT_EQ(zip_close(za), 0) << Path;
}

std::map<std::string, std::string> ReadZip(const std::string& Path) {
    std::map<std::string, std::string> parts;
    int error = 0;
    // ZIP_CHECKCONS rejects an archive whose directory is inconsistent. On failure an empty map is
    // returned after a non-fatal failure.
    zip_t* za = zip_open(Path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) {
        Fail("not a zip file: " + Path + " (libzip error " + std::to_string(error) + ")");
        return parts;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, i, 0);
        if (!f || zip_fread(f, data.data(), st.size) != static_cast<zip_int64_t>(st.size)) Fail(std::string("unreadable ") + st.name);
        if (f) zip_fclose(f);
        // A name that appears twice is reported, and the later entry's data wins.
        if (parts.count(st.name)) Fail(std::string("part twice: ") + st.name);
        parts[st.name] = data;
    }
    // Closes the archive without writing anything back.
    zip_discard(za);
    return parts;
}

void ExpectValidPackage(const std::string& Path) {
    SCOPED_TRACE(Path);
    const auto parts = ReadZip(Path);
    ASSERT_FALSE(parts.empty());
    std::map<std::string, pugi::xml_document> xml;
    for (const auto& [name, data] : parts) {
        // Only .xml and .rels parts are parsed; images and other parts are checked for a content
        // type only.
        const bool isXml = name.size() > 4 && (name.substr(name.size() - 4) == ".xml" || name.substr(name.size() - 5) == ".rels");
        if (!isXml) continue;
        const pugi::xml_parse_result r = xml[name].load_buffer(data.data(), data.size());
        EXPECT_TRUE(r) << name << ": " << r.description();
    }
    ASSERT_TRUE(xml.count("[Content_Types].xml"));
    bool mainIsDocument = false;
    // Every override must name a part that exists, and the main part's type must be a document's.
    for (pugi::xml_node o : xml["[Content_Types].xml"].document_element().children("Override")) {
        const std::string part = std::string(o.attribute("PartName").value()).substr(1);
        EXPECT_TRUE(parts.count(part)) << "content type of a missing part " << part;
        if (part == "word/document.xml")
            mainIsDocument = std::string(o.attribute("ContentType").value()) ==
                             "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
    }
    EXPECT_TRUE(mainIsDocument) << "main part must have the content type of a document";
    for (const auto& [name, data] : parts) {
        // Directory entries are skipped. Other parts need a default for their extension or an
        // override for their exact name.
        if (name.back() == '/' || name == "[Content_Types].xml") continue;
        const std::string ext = name.substr(name.rfind('.') + 1);
        bool typed = false;
        for (pugi::xml_node d : xml["[Content_Types].xml"].document_element().children())
            typed = typed || ext == d.attribute("Extension").value() || "/" + name == d.attribute("PartName").value();
        EXPECT_TRUE(typed) << "no content type for " << name;
    }
    // Relations and markup are checked only for the main story and the first header.
    for (const std::string story : {"word/document.xml", "word/header1.xml"}) {
        if (!xml.count(story)) continue;
        std::set<std::string> declared;
        if (xml.count(RelsOf(story))) {
            for (pugi::xml_node r : xml[RelsOf(story)].document_element().children("Relationship")) {
                EXPECT_TRUE(declared.insert(r.attribute("Id").value()).second) << "relation id twice";
                if (std::string(r.attribute("TargetMode").value()) != "External") {
                    EXPECT_TRUE(parts.count(Resolve(story, r.attribute("Target").value())))
                        << story << " relates to missing " << r.attribute("Target").value();
                }
            }
        }
        std::set<std::string> drawingIds;
        std::vector<pugi::xml_node> stack{xml[story].document_element()};
        while (!stack.empty()) {
            pugi::xml_node n = stack.back();
            stack.pop_back();
            for (pugi::xml_attribute a : n.attributes()) {
                // Any attribute with the r prefix, such as r:id or r:embed, must name a relation
                // declared for this story.
                if (std::strncmp(a.name(), "r:", 2) == 0) {
                    EXPECT_TRUE(declared.count(a.value())) << story << ": undeclared relation " << a.value();
                }
            }
            if (std::string(n.name()) == "wp:docPr") {
                EXPECT_TRUE(drawingIds.insert(n.attribute("id").value()).second) << "drawing id twice";
            }
            if (std::string(n.name()) == "w:tc") {
                EXPECT_STREQ(n.last_child().name(), "w:p") << "a cell must end in a paragraph";
            }
            for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
                if (c.type() == pugi::node_element) stack.push_back(c);
        }
    }
}

TShown Show(const std::string& Path) {
    TShown shown;
    shown.Parts = ReadZip(Path);
    shown.DocumentXml = shown.Parts["word/document.xml"];
    pugi::xml_document doc;
    doc.load_string(shown.DocumentXml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    ReadStory(doc.document_element().child("w:body"), shown.Body);
    if (shown.Parts.count("word/header1.xml")) {
        pugi::xml_document header;
        header.load_string(shown.Parts["word/header1.xml"].c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single);
        ReadStory(header.document_element(), shown.Header);
    }
    // The walk covers the whole document part, so nested tables are counted too; drawings in the
    // header are not counted.
    std::vector<pugi::xml_node> stack{doc.document_element()};
    while (!stack.empty()) {
        pugi::xml_node n = stack.back();
        stack.pop_back();
        if (std::string(n.name()) == "w:tbl") ++shown.Tables;
        if (std::string(n.name()) == "w:drawing") ++shown.Drawings;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) stack.push_back(c);
    }
    return shown;
}

}  // namespace lettertest
