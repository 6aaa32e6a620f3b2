#include "uBase64.h"

#include <algorithm>

#include <openssl/evp.h>

#include "SysUtils.h"
#include "uHeapGuard.h"

std::string EncodeBase64(std::string_view Bytes) {
    THeapGuard::Check(4 * ((Bytes.size() + 2) / 3));
    std::string out(4 * ((Bytes.size() + 2) / 3), '\0');
    // EVP_EncodeBlock counts in int: encode in slices of whole 3-byte groups.
    constexpr size_t cSlice = 3 * (1u << 20);
    size_t in = 0, at = 0;
    while (in < Bytes.size()) {
        const size_t n = std::min(cSlice, Bytes.size() - in);
        // Writes a terminating NUL after its output: only the last slice can
        // reach the end, and std::string keeps room for that NUL.
        const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                            reinterpret_cast<const unsigned char*>(Bytes.data() + in),
                                            static_cast<int>(n));
        in += n;
        at += static_cast<size_t>(written);
    }
    return out;
}

std::string DecodeBase64(std::string_view Base64Text) {
    std::string clean;
    clean.reserve(Base64Text.size());
    for (char c : Base64Text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
    if (clean.empty()) return {};
    if (clean.size() % 4 != 0) throw EConvertError("Invalid base64 text");
    std::string bytes(clean.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(clean.data()),
                                  static_cast<int>(clean.size()));
    if (n < 0) throw EConvertError("Invalid base64 text");
    // EVP_DecodeBlock keeps the bytes that the padding stands for.
    size_t len = static_cast<size_t>(n);
    if (clean.back() == '=') --len;
    if (clean[clean.size() - 2] == '=') --len;
    bytes.resize(len);
    return bytes;
}
