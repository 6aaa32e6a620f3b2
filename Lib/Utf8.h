// UTF-8 text helpers: where the system counts, cuts or compares "characters",
// it counts Unicode code points and never splits a UTF-8 sequence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

// Number of code points (an invalid byte counts as one).
size_t Length(std::string_view s);
// Byte offset of the code point with 0-based index cp (s.size() when past the end).
size_t ByteOffset(std::string_view s, size_t cp);
// Code points [start, start+count) (0-based), like Copy of the original with start+1.
std::string Substr(std::string_view s, size_t start, size_t count = std::string::npos);
// The first count code points.
std::string Truncate(std::string_view s, size_t count);
// Decodes the code point at byte offset i and advances i; U+FFFD for invalid bytes.
char32_t Next(std::string_view s, size_t& i);
void Append(std::string& out, char32_t cp);
bool IsValid(std::string_view s);
// Makes s valid UTF-8 in place: each invalid byte becomes U+FFFD.
void MakeValid(std::string& s);
// Reads Latin-1 bytes as code points (a text that is not valid UTF-8).
std::string FromLatin1(std::string_view s);
// The charset parameter of a Content-Type, lower-cased, without quotes
// ('' when there is none).
std::string CharsetOf(std::string_view ContentType);
// The encoding that a leading XML declaration names, lower-cased ('' when
// there is no declaration or it names none).
std::string XmlDeclaredEncoding(std::string_view Text);
// No charset, or one that means UTF-8.
bool IsUtf8Charset(std::string_view Charset);
// Makes a leading XML declaration that names another encoding name UTF-8:
// the text is UTF-8 now, and a parser must not decode it a second time.
void DeclareUtf8(std::string& Text);
// Re-codes Text from Charset to UTF-8 in place (a byte the charset does not
// have becomes U+FFFD) and makes its declaration say so. False, and the text
// unchanged, when the charset is not known here.
bool ConvertToUtf8(std::string& Text, std::string_view Charset);
// Unicode case folding.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

}  // namespace utf8
