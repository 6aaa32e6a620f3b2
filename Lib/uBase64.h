// Base64 with the standard alphabet and "=" padding, as the broker, eDocs
// and the document files use it.
#pragma once

#include <string>
#include <string_view>

// The bytes as base64 text, without line breaks.
std::string EncodeBase64(std::string_view Bytes);
// The bytes of a base64 text (white space ignored). Raises EConvertError for
// text that is no base64.
std::string DecodeBase64(std::string_view Base64Text);
