// Text for a person and a log: control bytes and broken text as \xNN, valid
// UTF-8 as it is.
#include "platform/text/Printable.h"

#include <gtest/gtest.h>

namespace wyv::test {
namespace {

TEST(Printable, ControlBytesAndBrokenTextAreEscapedValidTextStays)
{
    const std::pair<std::string, std::string> cases[] = {
        {"TradeState: \x04; Price: 12", "TradeState: \\x04; Price: 12"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"tab\tnew\nline\x7f", "tab\\x09new\\x0aline\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc3", "\\xc3"},                   // cut short
        {"\xc0\xaf", "\\xc0\\xaf"},          // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"}, // a surrogate
        {"\xff\xfe", "\\xff\\xfe"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(out, printable(in)) << out;
}

} // namespace
} // namespace wyv::test
