// Parts of the SOAP client that its tests reach directly; not for use
// elsewhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvsoap {

// An answer is held whole as text and then parsed: 256 MB of UTF-8 is far
// past any real answer, and a peer's bytes in a charset that widens (one
// byte of some becomes twelve) cannot take the process's memory.
inline constexpr size_t cMaxAnswerText = size_t{256} << 20;

// The answer's bytes as UTF-8 text, from the charset its Content-Type
// declares (none, or one we do not know: taken as they are). Raises
// ESoapTransportError when the text would be longer than MaxSize bytes.
std::string AnswerText(std::string Bytes, std::string_view ContentType, size_t MaxSize = cMaxAnswerText);

}  // namespace qvsoap
