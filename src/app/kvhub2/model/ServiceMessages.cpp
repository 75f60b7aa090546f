/*
 * Turns the gateway's numeric codes into display names and service states, and gives the login
 * connection its comparison and texts. ServiceStatusOf and IsServiceOnline take the same market
 * readings: the first picks a status to show, the second answers yes or no. In both, the invalid
 * flag overrules the other readings, and an online status above 4 is an assertion failure.
 */
#include "app/kvhub2/model/ServiceMessages.h"

#include "app/kvhub2/services/Services.h"
#include "sys/error/ResultCodes.h"

namespace ulmar {

namespace {
constexpr const char* Unit = "ServiceMessages";
}

std::string ExtServiceIdToName(int serviceId)
{
    return serviceId >= 0 && serviceId < ExtServiceCount ? ExtServiceRows[serviceId].Name : "";
}

std::string MarketStatusName(int code)
{
    static const char* const names[22] = {"Unknown",      "Closed",
                                          "PreOpen",      "Lunch",
                                          "Late Trading", "Trading Halt",
                                          "Pre Night",    "Open Night",
                                          "Sleep Mode",   "Suspended",
                                          "Inquiry",      "In Open",
                                          "Adjust",       "After Hours Adjust",
                                          "Normal",       "Pre NR",
                                          "ABB Auction",  "Adjust On",
                                          "CSPA",         "System Maintenance",
                                          "Pre CSPA",     "Purge Orders"};
    return code >= 0 && code < 22 ? names[code] : "";
}

std::uint8_t ServiceStatusOf(bool invalid, std::uint8_t marketOnlineStatus, bool marketStatusValid,
                             std::uint8_t marketStatus)
{
    // Market status ordinal -> the service status of the same name.
    static const std::uint8_t byMarketStatus[22] = {gssOffline, 16, 6,  9, 12, 13, 14, 15, 18, 4,  5,
                                                    7,          10, 17, 8, 19, 20, 21, 22, 23, 24, 25};
    if (invalid)
        return gssServerDisconnected;
    switch (marketOnlineStatus) {
        case 2:
        case 3: return gssServerRecovery;
        case 4: return gssServerDisconnected;
        case 0:
        case 1:
            if (!marketStatusValid)
                return gssServerDisconnected;
            // The table has 22 entries, so 21 is the last index the lookup below can take.
            if (marketStatus > 21)
                AssertionFailure(Unit, __LINE__);
            // Online statuses 0 and 1 both show the market's own state: market status 3 gives
            // service status 9.
            return byMarketStatus[marketStatus];
        default: AssertionFailure(Unit, __LINE__);
    }
}

bool IsServiceOnline(bool invalid, std::uint8_t marketOnlineStatus, bool marketStatusValid, std::uint8_t marketStatus,
                     bool acceptOffline, bool requireAwake)
{
    constexpr std::uint8_t sleepMode = 8;
    // Sleep Mode fails the check only when requireAwake is set; status 8 without it passes like
    // any other valid status.
    const bool check = marketStatusValid && (marketStatus != sleepMode || !requireAwake);
    if (invalid)
        return false;
    switch (marketOnlineStatus) {
        case 0: return acceptOffline && check;
        case 1: return check;
        case 2:
        case 3:
        case 4: return false;
    }
    // Reached only with an online status above 4, as each case returns.
    AssertionFailure(Unit, __LINE__);
}

std::string GatewayServiceStatusName(std::uint8_t status)
{
    // A status past the table shows as its number, where the other name lookups give an empty
    // text.
    return status < GatewayServiceStatusCount ? GatewayServiceStatusNames[status] : std::to_string(status);
}

// A clone compares unequal to its source even with the same credentials. The order follows object
// addresses, so it only tells objects apart.
int TDataDefinition_WendrixExtConnection::Compare(const TDataDefinition& other) const
{
    // Connections are never shared: every one is its own.
    return this == &other ? 0 : (this < &other ? -1 : 1);
}

std::string TDataDefinition_WendrixExtConnection::GetDescription() const
{
    // A password added to this text would show up wherever the description does.
    return DataChannelIdToName(DataChannel) + ": UserName: \"" + UserName + "\"";
}

std::string TDataMessage_WendrixExtConnectionStatus::Answer(const std::string& what) const
{
    return ResultCode == 0 ? what : wyv::loginCodeText(ResultCode) + " (" + what + ")";
}

bool TDataMessage_WendrixExtConnectionStatus::AnswerMayPass() const
{
    // Zero is tested first: with no answer there is no code to look up, and the result is false.
    return ResultCode != 0 && wyv::findLoginCode(ResultCode).unreachable;
}

} // namespace ulmar
