// UTF-8 text helpers: where the system counts, cuts or compares "characters",
// it counts Unicode code points and never splits a UTF-8 sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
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
// Makes s valid UTF-8 in place: each invalid byte becomes U+FFFD. False,
// and s unchanged, when the valid text would be longer than MaxSize.
bool MakeValid(std::string& s, size_t MaxSize = std::numeric_limits<size_t>::max());
// Reads Latin-1 bytes as code points (a text that is not valid UTF-8).
std::string FromLatin1(std::string_view s);
// The charset parameter of a Content-Type, lower-cased, without its quotes
// and escapes ('' when there is none).
std::string CharsetOf(std::string_view ContentType);
// The encoding that a leading XML declaration names, lower-cased ('' when
// there is no declaration or it names none).
std::string XmlDeclaredEncoding(std::string_view Text);
// No charset, or one that means UTF-8.
bool IsUtf8Charset(std::string_view Charset);
// Makes a leading XML declaration that names another encoding name UTF-8:
// the text is UTF-8 now, and a parser must not decode it a second time.
void DeclareUtf8(std::string& Text);
// Follows a text that comes in pieces to tell what DeclareUtf8 will make
// of its size once it is whole, without keeping it.
class TDeclarationScan {
public:
    void Add(std::string_view Piece);
    void Finish();
    // Bytes that DeclareUtf8 adds to the whole text (fewer than none when
    // the name it replaces is longer); known once Finish was called.
    std::ptrdiff_t Change() const { return FState == TState::Done ? FChange : 0; }

private:
    enum class TState { Start, Name, Equals, Quote, Value, Closing, Done };
    void Step(char c);
    TState FState = TState::Start;
    std::string FStart;        // the first bytes, up to the space after "<?xml"
    size_t FMatched = 0;       // letters of "encoding" matched
    char FPrev = 0;
    char FQuote = 0;
    std::string FValue;        // the value's first bytes
    size_t FValueSize = 0;
    std::ptrdiff_t FChange = 0;
};
// What re-coding a text to UTF-8 came to.
enum class TDecodeResult {
    Ok,
    TooLarge,     // the UTF-8 text would be longer than the limit
    Undecodable,  // see the function
};
// Re-codes Text from Charset to UTF-8 in place (what the charset does not
// have, or what is still no valid UTF-8 afterwards, becomes U+FFFD) and
// makes its declaration say so. UTF-16 and UTF-32 without a byte order in
// their name take it from a byte-order mark, else big-endian; a leading
// byte-order mark is dropped. Undecodable: the charset is not known here.
// The text never grows past MaxSize, not even while it is re-coded, and
// the result, declaration included, is at most MaxSize; re-coding takes
// memory for the result and a fixed buffer, whatever the converter does.
// What the converter holds back to see what follows is flushed at the end.
// Unless Ok, the text is left as it was.
TDecodeResult ConvertToUtf8(std::string& Text, std::string_view Charset,
                            size_t MaxSize = std::numeric_limits<size_t>::max());
// Makes the bytes of an XML text UTF-8 text in place, reading the encoding
// as XML does: a byte-order mark decides; else Charset (from outside the
// text, '' for none); else the first bytes when they are UTF-16 or UTF-32
// code units ("<" as 3C 00 ..., 00 3C ..., 3C 00 00 00, ...); else the XML
// declaration; else UTF-8. Charset UTF-16 or UTF-32 without a byte order is
// big-endian unless a mark or the first bytes show little-endian. A UTF-16
// or UTF-32 byte-order mark is dropped (a UTF-8 one stays), invalid
// sequences become U+FFFD, and the declaration says UTF-8 afterwards.
// A charset not known here leaves its name in Unknown: Ok when the text is
// valid UTF-8 (read as that), else Undecodable. TooLarge as ConvertToUtf8.
// Unless Ok, the text is not to be used.
TDecodeResult DecodeXmlText(std::string& Text, std::string_view Charset, size_t MaxSize, std::string& Unknown);
// Where a text re-coded piece by piece goes.
class TUtf8Sink {
public:
    virtual ~TUtf8Sink() = default;
    // The next piece of the text: whole characters, valid UTF-8.
    virtual void Write(std::string_view Piece) = 0;
    // The input before Offset has been read and is not read again.
    virtual void Read(size_t Offset) { (void)Offset; }
};
// DecodeXmlText's reading of Bytes, handed to Sink piece by piece rather
// than made in place, in bounded memory beside what the sink keeps. The
// declaration is left as it was: the caller makes it name UTF-8
// (DeclareUtf8) once the text is whole, and checks the limit again (a text
// in a charset not known here is handed on as it came, up to its size).
// What the sink got is not to be used unless the result is Ok.
TDecodeResult DecodeXmlText(std::string_view Bytes, std::string_view Charset, size_t MaxSize, std::string& Unknown,
                            TUtf8Sink& Sink);
// Unicode case folding.
std::string ToUpper(std::string_view s);
std::string ToLower(std::string_view s);

}  // namespace utf8
