// Builders of import records and a fixture that starts Zd with a window that
// records every notice the store sends and a log procedure that keeps every
// line.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "broker/Zd/library/ZdApi.h"
#include "broker/Zd/library/Library.h"
#include "broker/Zd/common/Text.h"
#include "platform/winmsg/WinMsg.h"
#include "tests/broker/Zd/Packed.h"

namespace zdtest {

using namespace zd;

constexpr winmsg::UINT kHostMessage = winmsg::WM_USER + 77;

struct TNotice {
    std::uint32_t Message;
    std::int32_t WParam;
    std::int32_t LParam;
    bool operator==(const TNotice&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const TNotice& n)
{
    return os << "{" << n.Message << ", " << n.WParam << ", " << n.LParam << "}";
}
using TNotices = std::vector<TNotice>;

// Log lines without their time stamp and line end.
std::vector<std::string>& LogLines();
std::int32_t CaptureLog(const char* line);
bool Logged(const std::string& text);

inline std::u16string W(const char* s) { return FromUtf8(s); }

ZdIInstrument Instrument(std::uint32_t id, const char* symbol, std::uint32_t type = 1, std::int32_t decimals = 4,
                         std::uint32_t secondCurrency = 30001, std::int32_t version = 1);
ZdIUserAccountRecord UserAccount(std::int32_t user, std::int32_t account, std::int32_t owner, std::int32_t trader,
                                 const char* login, std::int32_t currency = 30001);
ZdIPositionRecord Position(std::int32_t id, std::int32_t account, std::int32_t user, std::int32_t instrument,
                           double amount, double valueTerm, std::int32_t version);
ZdITicketRecord Ticket(std::int32_t id, std::int32_t account, std::int32_t instrument, std::int64_t amount,
                       double openPrice, std::int64_t version);
ZdIOrder Order(std::uint32_t id, std::uint32_t account, std::uint32_t instrument, std::uint32_t type,
               std::uint32_t status, std::int32_t version, std::uint8_t side = 1);
ZdIConversionRate Rate(std::uint32_t from, std::uint32_t to, double rate);
// A profile of `type`, and property `key` of profile `profile` holding `value`.
ZdIProfileRecord Profile(std::int32_t id, std::int32_t type, std::int32_t version = 1);
ZdEProfilePropertyRecord ProfileProperty(std::int32_t profile, std::int32_t key, std::u16string_view value);

// Zd started with the recorder as host window and every notification list.
class TZdStoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Settings words for the start; call before SetUp runs (from the test's constructor).
    TZdInitParams FParams{};
    TProcessingData& Store() { return *Library().ProcessingData; }
    // The notices recorded since the last call, and forgets them.
    TNotices Take();
    TNotices Only(std::uint32_t message);
    void Forget()
    {
        FSeen.clear();
        LogLines().clear();
    }

    // A fresh start with the same parameters.
    void Restart();

    // A small world: currencies 30001 "USD" (the application's) and 30002
    // "EUR", rates 30002 -> 30001 of 2 and 30001 -> 30001 of 1, instrument 10 "EUR/USD" (type 1, 4 decimals,
    // quoted in 30001) priced 1.2000 / 1.2002, user 1 with account 100.
    void FillWorld();

    TNotices FSeen;
    winmsg::HWND FWindow = 0;
};

} // namespace zdtest
