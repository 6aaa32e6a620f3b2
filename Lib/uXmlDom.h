// The system's small XML DOM over pugixml: loading with a checked parse,
// XPath 1.0 selection, node and attribute access and building nodes.
// Every unit that reads or builds XML goes through this layer.
//
// A TXmlNode is a handle into a document; it stays valid as long as its
// TXmlDocument lives. A document is used by one thread at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "SysUtils.h"

KORM_DECLARE_EXCEPTION(EXmlError, Exception)

// Where and why a load failed. Line and Pos are 1-based (Pos counts code
// points in the line); 0 when the load succeeded.
struct TXmlParseError {
    int Line = 0;
    int Pos = 0;
    std::string Reason;
    bool Failed() const { return !Reason.empty(); }
};

class TXmlNode {
public:
    TXmlNode() = default;
    explicit TXmlNode(pugi::xml_node node) : FNode(node) {}

    bool IsNull() const { return !FNode; }
    explicit operator bool() const { return static_cast<bool>(FNode); }
    bool IsElement() const { return FNode.type() == pugi::node_element; }

    // The qualified name ("soap:Body"); "#text" and the like for other nodes.
    std::string NodeName() const;
    // The name after the prefix.
    std::string LocalName() const;
    // The prefix of the name, '' when it has none.
    std::string Prefix() const;
    // The namespace URI of the element's name, resolved through the element
    // and its ancestors.
    std::string NamespaceURI() const;

    // The text of all descendant text and CDATA nodes, concatenated in
    // document order, entities resolved.
    std::string Text() const;
    // Replaces all children by one text node ('' leaves no children).
    void SetText(std::string_view text);

    // The node as XML text. An element carries the namespace declarations
    // that are in scope on its ancestors and that it does not declare itself,
    // so the text stands on its own.
    std::string Xml() const;
    // The same into Out, unless it is longer than MaxSize: then false, and
    // nothing is printed.
    bool XmlWithin(size_t MaxSize, std::string& Out) const;

    TXmlNode Parent() const;
    TXmlNode FirstChild() const;
    TXmlNode NextSibling() const;
    // All child nodes (elements, text, CDATA, comments, ...).
    std::vector<TXmlNode> ChildNodes() const;
    // The child elements only.
    std::vector<TXmlNode> ChildElements() const;

    struct TAttribute {
        std::string Name;
        std::string Value;
    };
    std::vector<TAttribute> Attributes() const;
    bool HasAttribute(std::string_view name) const;
    // The value of the attribute with this qualified name; '' when absent.
    std::string Attribute(std::string_view name) const;
    // The value of the attribute with this local name in this namespace URI
    // (prefixes resolved on the element and its ancestors); found tells
    // whether there is one.
    std::string AttributeNS(std::string_view localName, std::string_view namespaceURI,
                            bool* found = nullptr) const;
    void SetAttribute(std::string_view name, std::string_view value);

    // Appends a new element; returns it.
    TXmlNode AppendElement(std::string_view name);
    // Appends a deep copy of a node of any document; returns the copy.
    TXmlNode AppendCopy(const TXmlNode& node);
    void RemoveChild(const TXmlNode& child);

    // XPath 1.0 from this node; only element, text and other node results
    // count (an attribute result is passed over). An invalid expression
    // raises EXmlError.
    TXmlNode SelectSingleNode(std::string_view xpath) const;
    std::vector<TXmlNode> SelectNodes(std::string_view xpath) const;

    bool operator==(const TXmlNode& other) const { return FNode == other.FNode; }

    pugi::xml_node Native() const { return FNode; }

private:
    pugi::xml_node FNode;
};

class TXmlDocument;
using TXmlDocumentPtr = std::unique_ptr<TXmlDocument>;

// What a document's tree holds.
struct TXmlTreeCounts {
    size_t Markup = 0;          // elements, comments, processing instructions, CDATA, document types
    size_t Texts = 0;
    size_t Attributes = 0;      // namespace declarations included
    size_t Namespaces = 0;      // attributes that declare a namespace
    size_t NamespaceBytes = 0;  // their values
    bool Within(const TXmlTreeCounts& Limit) const {
        return Markup <= Limit.Markup && Texts <= Limit.Texts && Attributes <= Limit.Attributes &&
               Namespaces <= Limit.Namespaces && NamespaceBytes <= Limit.NamespaceBytes;
    }
};

// Holds the loads of this thread, while it lives, to what their text was
// estimated to make (for outside input whose estimate was claimed): what
// the loads allocate is counted as they allocate, in all, and one that
// would take that past Bytes fails as out of memory; a tree that holds more
// than Counts fails as well, before anything is built on it. Exceeded tells
// either. What is built outside a load is neither counted nor refused.
class TXmlAllowance {
public:
    TXmlAllowance(size_t Bytes, const TXmlTreeCounts& Counts);
    ~TXmlAllowance();
    TXmlAllowance(const TXmlAllowance&) = delete;
    TXmlAllowance& operator=(const TXmlAllowance&) = delete;

    bool Exceeded() const { return FExceeded; }
    // What the loads allocated, in all.
    size_t Allocated() const { return FAllocated; }

private:
    friend class TXmlDocument;
    friend struct TXmlAllocations;
    const size_t FBytes;
    const TXmlTreeCounts FCounts;
    TXmlAllowance* const FOuter;
    size_t FAllocated = 0;
    bool FLoading = false;
    bool FExceeded = false;
};

class TXmlDocument {
public:
    TXmlDocument() = default;
    TXmlDocument(const TXmlDocument&) = delete;
    // Deeper nesting is refused at load (outside input must not exhaust a
    // thread's stack in any later walk over the document).
    static constexpr int MaxElementDepth = 1000;
    TXmlDocument& operator=(const TXmlDocument&) = delete;

    // Loads the text, replacing the content. On failure the document is
    // empty, false is returned and ParseError() tells why. A document type
    // declaration is refused, so no entity is ever expanded; so is nesting
    // deeper than MaxElementDepth.
    bool LoadXml(std::string_view text);
    // The same; a failure raises EXmlError with
    // "Error parsing XML (SoapMessage). Line: %d, pos: %d, reason: %s".
    void LoadXmlChecked(std::string_view text);
    const TXmlParseError& ParseError() const { return FParseError; }
    // What the tree holds now.
    TXmlTreeCounts Counts() const;

    // A new document holding a deep copy of the node (with the namespace
    // declarations in scope on its ancestors); nullptr for no node.
    static TXmlDocumentPtr FromNode(const TXmlNode& node);

    // The document node: parent of the document element.
    TXmlNode Node() const { return TXmlNode(FDoc); }
    TXmlNode DocumentElement() const { return TXmlNode(FDoc.document_element()); }
    // The whole document as XML text (no declaration is added).
    std::string Xml() const;
    // Text of the whole document.
    std::string Text() const { return Node().Text(); }

    TXmlNode SelectSingleNode(std::string_view xpath) const { return Node().SelectSingleNode(xpath); }
    std::vector<TXmlNode> SelectNodes(std::string_view xpath) const { return Node().SelectNodes(xpath); }

    // Builds: appends an element to the document node (the document element
    // when there is none yet).
    TXmlNode AppendElement(std::string_view name) { return Node().AppendElement(name); }

private:
    pugi::xml_document FDoc;
    TXmlParseError FParseError;
};

// The parse-error message of LoadXmlChecked.
std::string XmlParseErrorText(const TXmlParseError& error);
