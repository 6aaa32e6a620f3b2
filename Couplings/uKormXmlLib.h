// Reading received messages and answers by local name only, whatever prefix
// a sender chose: the first element with a local name (or a parent/child or
// ancestor/descendant pair) and its text, an attribute, a copy as a document
// of its own, a date, base64 content. Nothing found is no error: '' , nullptr,
// 0 or false.
#pragma once

#include <string>
#include <string_view>

#include "SysUtils.h"
#include "uXmlDom.h"

// Text of the first element "//*[local-name()='Name']".
std::string GetNodeText(const TXmlDocument& Doc, std::string_view Name);
// Text of the first Child that is a direct child of a Parent.
std::string GetNodeText(const TXmlDocument& Doc, std::string_view Parent, std::string_view Child);
// The same on a text loaded into a new document; a text that is no XML gives ''.
std::string GetNodeText(std::string_view XmlText, std::string_view Name);
std::string GetNodeText(std::string_view XmlText, std::string_view Parent, std::string_view Child);
// Text of the first Descendant at any depth below an Ancestor.
std::string GetDescendantNodeText(const TXmlDocument& Doc, std::string_view Ancestor,
                                  std::string_view Descendant);
// Text of the first node of any XPath query.
std::string GetNodeTextQry(const TXmlDocument& Doc, std::string_view Query);
// The same; true when the query found a node.
bool GetNodeTextQry(const TXmlDocument& Doc, std::string_view Query, std::string& Text);

// The first element of that local name as a new document.
TXmlDocumentPtr GetNodeAsDoc(const TXmlDocument& Doc, std::string_view Name);
// The first Name1 as a new document, and in that the first Name2 as a new
// document; nullptr when either is missing.
TXmlDocumentPtr GetNodeAsDoc(const TXmlDocument& Doc, std::string_view Name1, std::string_view Name2);
// A copy of the node as a document of its own, independent of the source,
// carrying the namespace declarations in scope on the node's ancestors.
TXmlDocumentPtr GetNodeAsDoc(const TXmlNode& Node);
TXmlDocumentPtr GetNodeAsDocQry(const TXmlDocument& Doc, std::string_view Query);
TXmlDocumentPtr GetSubNodeAsDoc(const TXmlDocument& Doc, std::string_view Parent, std::string_view Child);

// The first element of that local name read with XmlNodeAsDate; 0 when absent.
TDateTime GetNodeDate(const TXmlDocument& Doc, std::string_view Name);

// The attribute with that local name in that namespace URI on the first
// element with ElementName; '' when either is missing.
std::string GetNodeAttribute(const TXmlDocument& Doc, std::string_view ElementName,
                             std::string_view AttributeName, std::string_view NamespaceURI);

// The node's text decoded from base64 (standard alphabet), the bytes read as
// UTF-8. Raises EConvertError for text that is no base64.
std::string GetNodeTextBase64(const TXmlNode& Node);
// Decodes base64 text and writes the bytes to FileName (replacing it); true
// when the file exists afterwards. Raises EInOutError when it cannot be written.
bool SaveBase64ToFile(std::string_view Base64Text, const std::string& FileName);
bool SaveBase64ToFile(const TXmlNode& Node, const std::string& FileName);
