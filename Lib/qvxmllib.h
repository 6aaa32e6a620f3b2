// Escaping of values for XML assembled as text, building single elements,
// reading typed values from nodes, and the well-formedness check of a text
// before it is sent. Reading by local name lives in uKormXmlLib.
#pragma once

#include <string>
#include <string_view>

#include "SysUtils.h"
#include "uXmlDom.h"

// "&" "<" ">" '"' "'" as entities, each CR LF pair as "&#xa;" (a lone CR or
// LF stays). Characters XML 1.0 forbids (U+0000-U+0008, U+000B, U+000C,
// U+000E-U+001F, U+FFFE, U+FFFF, surrogates and bytes of code points beyond
// U+10FFFF) are dropped so the result always fits a well-formed message.
std::string XmlEscape(std::string_view Text);
std::string XmlEscapeText(std::string_view Text);

// A new document holding one element named Name, with an empty attribute
// AttributeName when that is not empty and the text Text when that is not
// empty. The element is DocumentElement() of the result; append a copy of it
// where it is needed. A name that is no XML name raises EXmlError.
TXmlDocumentPtr CreateXmlNode(std::string_view Name, std::string_view Text, std::string_view AttributeName);

// The node's text (all its descendants' text); '' for no node.
std::string XmlNodeText(const TXmlNode& Node);
// The node's text read with StrToIntOrZero; 0 for no node.
int XmlNodeAsInteger(const TXmlNode& Node);
// The node's text as a date: a number within the range of valid dates is a
// day number (rounded half to even); otherwise a year-month-day date with
// "-" separators, a time-zone suffix ("+hh:mm", "-hh:mm", "Z") ignored. 0 for
// no node, an empty text or a text that does not read (also one with a time).
// The first call switches the process-wide short date format to
// "yyyy mm dd" and the date separator to "-", once for the whole run.
TDateTime XmlNodeAsDate(const TXmlNode& Node);

// Raises EXmlError "Error parsing XML (SoapMessage). Line: %d, pos: %d,
// reason: %s" when Text is not well-formed XML.
void LoadXmlChecked(std::string_view Text);
