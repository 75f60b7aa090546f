/*
 * Checks Base64 encoding and decoding in both directions, the texts the decoder refuses, the
 * growth of the buffers and the work on single groups. The coder returns pointers into buffers
 * that it reuses, so the two helpers copy each result into a string before the next call.
 */
#include "sys/connection/Base64Coder.h"

#include <gtest/gtest.h>

#include <string>

using wyv::Base64Coder;

namespace {

std::string encoded(Base64Coder& coder, const std::string& plain)
{
    // A value no test expects, so a call that left the length unset would be noticed.
    size_t length = 99;
    const char* text = coder.encode(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), length);
    EXPECT_EQ(text[length], '\0');
    return std::string(text, length);
}

// Null for a refused text.
const char* decoded(Base64Coder& coder, const std::string& text, std::string& out)
{
    // Starts at 99 so that the check below proves a refusal sets the length to 0.
    size_t length = 99;
    const uint8_t* bytes = coder.decode(text.data(), text.size(), length);
    if (!bytes) {
        EXPECT_EQ(length, 0u);
        return nullptr;
    }
    out.assign(reinterpret_cast<const char*>(bytes), length);
    // Callers only test this for null. An empty text decodes to an empty string, which is not null
    // and so differs from a refusal.
    return out.c_str();
}

} // namespace

TEST(Base64CoderTest, StandardVectorsBothWays)
{
    // The last row covers a zero byte and the two final characters of the alphabet: 00 ff fe
    // splits into 0, 15, 63 and 62, which are A, P, / and +. Its length is given because the
    // string would otherwise end at the zero byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    Base64Coder coder;
    for (const auto& [plain, text] : cases) {
        EXPECT_EQ(encoded(coder, plain), text);
        std::string back;
        ASSERT_NE(decoded(coder, text, back), nullptr) << text;
        EXPECT_EQ(back, plain) << text;
    }
}

TEST(Base64CoderTest, DecodingDropsBlanksTakesShortGroupsAndRefusesTheRest)
{
    struct Case {
        std::string text;
        bool ok;
        std::string plain;
    };
    // Blanks may stand anywhere, even between padding signs. A zero byte is no blank and is
    // refused; the row for it needs an explicit length to get past that byte.
    const Case cases[] = {
        {"Zm9v\r\nYmFy", true, "foobar"},
        {" Zm\t9v\vYg= =\f", true, "foob"},
        {"Zg", true, "f"},   // a final group of two characters: one byte
        {"Zm8", true, "fo"}, // of three: two bytes
        {"Z", false, ""},    // of one: nothing it could be
        {"Zm9vY", false, ""},
        {"Zm9v!", false, ""},  // outside the alphabet
        {"Zg==Zg", false, ""}, // something after the padding
        {std::string("Zm\0v", 4), false, ""},
        {"Zm9v-_", false, ""}, // the URL alphabet is not this one
    };
    Base64Coder coder;
    for (const auto& c : cases) {
        std::string out;
        const char* got = decoded(coder, c.text, out);
        EXPECT_EQ(got != nullptr, c.ok) << c.text;
        if (got) {
            EXPECT_EQ(out, c.plain) << c.text;
        }
    }
}

TEST(Base64CoderTest, BuffersGrowByWholePagesAndAreReused)
{
    Base64Coder coder;
    EXPECT_EQ(encoded(coder, "f"), "Zg==");
    EXPECT_EQ(coder.textCapacity(), 4096u);
    EXPECT_EQ(coder.bytesCapacity(), 4096u);
    // 3072 bytes make 4096 characters and the NUL: the text needs a second page.
    const std::string big(3072, 'x');
    const std::string text = encoded(coder, big);
    EXPECT_EQ(text.size(), 4096u);
    // The text is exactly one page long, so the NUL alone causes the second page: 4097 bytes round
    // up to 8192.
    EXPECT_EQ(coder.textCapacity(), 8192u);
    std::string back;
    ASSERT_NE(decoded(coder, text, back), nullptr);
    EXPECT_EQ(back, big);
    // A smaller call keeps the pages it has, zero-filled past the result.
    EXPECT_EQ(encoded(coder, "fo"), "Zm8=");
    EXPECT_EQ(coder.textCapacity(), 8192u);
}

TEST(Base64CoderTest, GroupSlots)
{
    Base64Coder coder;
    // "Man" is 4d 61 6e, or 010011 010110 000101 101110 in groups of six bits, which gives the 19,
    // 22, 5 and 46 expected below.
    const uint8_t three[3] = {'M', 'a', 'n'};
    uint8_t four[4];
    coder.split(three, four);
    EXPECT_EQ(four[0], 19);
    EXPECT_EQ(four[1], 22);
    EXPECT_EQ(four[2], 5);
    EXPECT_EQ(four[3], 46);
    uint8_t again[3];
    coder.join(four, again);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(again), 3), "Man");

    // One character more than a group and all zero, so that the four characters written end as a C
    // string.
    char out[5] = {};
    coder.encodeGroup(three, 3, out);
    EXPECT_STREQ(out, "TWFu");
    // Only the first byte counts: M gives 19 and, filled up with zero bits, 16, hence T and Q, and
    // the two missing characters become padding.
    coder.encodeGroup(three, 1, out);
    EXPECT_STREQ(out, "TQ==");
    uint8_t bytes[3] = {};
    // The result is the number of bytes the group holds, two here because of the single padding
    // sign.
    EXPECT_EQ(coder.decodeGroup("TWE=", bytes), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 2), "Ma");
    EXPECT_TRUE(coder.isWhitespace('\r'));
    EXPECT_TRUE(coder.isWhitespace(' '));
    EXPECT_FALSE(coder.isWhitespace('='));
}
