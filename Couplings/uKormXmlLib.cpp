#include "uKormXmlLib.h"

#include <filesystem>
#include <fstream>

#include "Utf8.h"
#include "uBase64.h"
#include "qvxmllib.h"
#include "uLog.h"

namespace {

// The local names are put in as given: a name with an apostrophe makes an
// invalid query, which raises.
std::string SingleQuery(std::string_view name) { return Format("//*[local-name()='%s']", name); }

std::string ChildQuery(std::string_view parent, std::string_view child) {
    return Format("//*[local-name()='%s']/*[local-name()='%s']", parent, child);
}

std::string DescendantQuery(std::string_view ancestor, std::string_view descendant) {
    return Format("//*[local-name()='%s']//*[local-name()='%s']", ancestor, descendant);
}

}  // namespace

std::string GetNodeText(const TXmlDocument& Doc, std::string_view Name) {
    GlobalLog->AddLogFmt(ltDebug, "GetNodeText(doc, '%s')", {Name});
    return XmlNodeText(Doc.SelectSingleNode(SingleQuery(Name)));
}

std::string GetNodeText(const TXmlDocument& Doc, std::string_view Parent, std::string_view Child) {
    GlobalLog->AddLogFmt(ltDebug, "GetNodeText(doc, '%s', '%s')", {Parent, Child});
    return XmlNodeText(Doc.SelectSingleNode(ChildQuery(Parent, Child)));
}

std::string GetNodeText(std::string_view XmlText, std::string_view Name) {
    TXmlDocument doc;
    doc.LoadXml(XmlText);  // not XML: an empty document, so ''
    return XmlNodeText(doc.SelectSingleNode(SingleQuery(Name)));
}

std::string GetNodeText(std::string_view XmlText, std::string_view Parent, std::string_view Child) {
    TXmlDocument doc;
    doc.LoadXml(XmlText);
    return XmlNodeText(doc.SelectSingleNode(ChildQuery(Parent, Child)));
}

std::string GetDescendantNodeText(const TXmlDocument& Doc, std::string_view Ancestor,
                                  std::string_view Descendant) {
    GlobalLog->AddLogFmt(ltDebug, "GetDescendantNodeText(doc, '%s', '%s')", {Ancestor, Descendant});
    return XmlNodeText(Doc.SelectSingleNode(DescendantQuery(Ancestor, Descendant)));
}

std::string GetNodeTextQry(const TXmlDocument& Doc, std::string_view Query) {
    GlobalLog->AddLogFmt(ltDebug, "GetNodeTextQry(doc, '%s')", {Query});
    std::string text = XmlNodeText(Doc.SelectSingleNode(Query));
    GlobalLog->AddLogFmt(ltDebug, "GetNodeTextQry(doc, '%s') returns '%s'", {Query, text});
    return text;
}

bool GetNodeTextQry(const TXmlDocument& Doc, std::string_view Query, std::string& Text) {
    const TXmlNode node = Doc.SelectSingleNode(Query);
    Text = XmlNodeText(node);
    const bool found = static_cast<bool>(node);
    GlobalLog->AddLogFmt(ltDebug, "GetNodeTextQry(doc, '%s'; out '%s'): %s",
                         {Query, Text, found ? "true" : "false"});
    return found;
}

TXmlDocumentPtr GetNodeAsDoc(const TXmlDocument& Doc, std::string_view Name) {
    GlobalLog->AddLogFmt(ltDebug, "GetNodeAsDoc(doc, '%s')", {Name});
    return TXmlDocument::FromNode(Doc.SelectSingleNode(SingleQuery(Name)));
}

TXmlDocumentPtr GetNodeAsDoc(const TXmlDocument& Doc, std::string_view Name1, std::string_view Name2) {
    GlobalLog->AddLogFmt(ltDebug, "GetNodeAsDoc(doc, '%s', '%s')", {Name1, Name2});
    TXmlDocumentPtr outer = TXmlDocument::FromNode(Doc.SelectSingleNode(SingleQuery(Name1)));
    if (!outer) return nullptr;
    return TXmlDocument::FromNode(outer->SelectSingleNode(SingleQuery(Name2)));
}

TXmlDocumentPtr GetNodeAsDoc(const TXmlNode& Node) {
    GlobalLog->AddLog(ltDebug, "GetNodeAsDoc");
    return TXmlDocument::FromNode(Node);
}

TXmlDocumentPtr GetNodeAsDocQry(const TXmlDocument& Doc, std::string_view Query) {
    GlobalLog->AddLogFmt(ltDebug, "GetNodeAsDocQry(doc, '%s')", {Query});
    return TXmlDocument::FromNode(Doc.SelectSingleNode(Query));
}

TXmlDocumentPtr GetSubNodeAsDoc(const TXmlDocument& Doc, std::string_view Parent, std::string_view Child) {
    GlobalLog->AddLogFmt(ltDebug, "GetSubNodeAsDoc(doc, '%s', '%s')", {Parent, Child});
    return TXmlDocument::FromNode(Doc.SelectSingleNode(ChildQuery(Parent, Child)));
}

TDateTime GetNodeDate(const TXmlDocument& Doc, std::string_view Name) {
    GlobalLog->AddLogFmt(ltDebug, "GetNodeDate(doc, '%s')", {Name});
    return XmlNodeAsDate(Doc.SelectSingleNode(SingleQuery(Name)));
}

std::string GetNodeAttribute(const TXmlDocument& Doc, std::string_view ElementName,
                             std::string_view AttributeName, std::string_view NamespaceURI) {
    const TXmlNode node = Doc.SelectSingleNode(SingleQuery(ElementName));
    return node ? node.AttributeNS(AttributeName, NamespaceURI) : std::string();
}

std::string GetNodeTextBase64(const TXmlNode& Node) {
    // Invalid sequences become U+FFFD, as reading bytes as UTF-8 does.
    std::string text = DecodeBase64(XmlNodeText(Node));
    utf8::MakeValid(text);
    return text;
}

bool SaveBase64ToFile(std::string_view Base64Text, const std::string& FileName) {
    const std::string bytes = DecodeBase64(Base64Text);
    std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
    if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw EInOutError(Format("Cannot create file \"%s\"", FileName));
    std::error_code ec;
    return std::filesystem::exists(FileName, ec);
}

bool SaveBase64ToFile(const TXmlNode& Node, const std::string& FileName) {
    return SaveBase64ToFile(XmlNodeText(Node), FileName);
}
