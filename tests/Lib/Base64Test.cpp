/*
 * Checks EncodeBase64 and DecodeBase64 together. Encoding gives four characters for each started
 * group of three bytes and never breaks lines. Decoding undoes it for every byte value, and across
 * the encoder's 3 MiB slices. It skips CR and LF, and throws EConvertError on a stray character or
 * an incomplete group.
 */
#include <gtest/gtest.h>

#include "SysUtils.h"
#include "uBase64.h"

TEST(Base64, RoundTripsEveryLengthAndByte) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u}) {
        const std::string part = bytes.substr(0, n);
        const std::string text = EncodeBase64(part);
        // Padding rounds up to whole groups: n = 4 gives 4 * ((4 + 2) / 3) = 8 characters, and n =
        // 0 gives an empty string.
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3));
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(DecodeBase64(text), part) << n;
    }
    EXPECT_EQ(EncodeBase64("hallo \xe2\x82\xac"), "aGFsbG8g4oKs");
}

TEST(Base64, LargeInputCrossesTheEncoderSlices) {
    // More than one 3 MiB slice, and a length that needs padding.
    std::string bytes(3 * (1u << 20) * 2 + 1, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
}

TEST(Base64, DecodeIgnoresWhiteSpaceAndRefusesOtherText) {
    EXPECT_EQ(DecodeBase64("aGFs\r\nbG8="), "hallo");
    EXPECT_EQ(DecodeBase64("YQ=="), "a");
    EXPECT_EQ(DecodeBase64(""), "");
    EXPECT_THROW(DecodeBase64("a*b="), EConvertError);
    EXPECT_THROW(DecodeBase64("abc"), EConvertError);
}
