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
// Reads Latin-1 bytes as code points (a text that is not valid UTF-8).
std::string FromLatin1(std::string_view s);
// Unicode case folding.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

}  // namespace utf8
