#include "app/kvhub2/services/Services.h"

#include <chrono>

namespace ulmar {

void AssertionFailure(const char* unit, int line)
{
    throw EAssertionFailed(std::string("Assertion failure (Applications/Ulmar/Connection/") + unit + ", line " +
                           std::to_string(line) + ")");
}

double NowDateTime()
{
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return seconds / 86400.0 + 25569.0;
}

int WeekdayCount(int fromDate, int toDate)
{
    // Day 0 (1899-12-30) is a Saturday: day % 7 is 0 Saturday, 1 Sunday, 2 to 6 Monday to Friday.
    const auto dow = [](int d) { return ((d % 7) + 7) % 7; };
    if (dow(fromDate) == 0)
        fromDate += 2;
    else if (dow(fromDate) == 1)
        fromDate += 1;
    if (toDate <= fromDate)
        return 0;
    const int days = toDate - fromDate;
    int count = (days / 7) * 5;
    for (int d = fromDate + (days / 7) * 7 + 1; d <= toDate; ++d)
        count += dow(d) >= 2;
    return count;
}

void TServices::Log(int messageType, const std::string& text, int logGroup)
{
    LogAt(messageType, text, logGroup, NowDateTime());
}

void TServices::LogAt(int messageType, const std::string& text, int logGroup, double time)
{
    wyv::UniqueLock lock(FLogLock);
    if (FLogSink) {
        const auto sink = FLogSink;
        lock.unlock();
        sink({messageType, text, logGroup, time});
        return;
    }
    FLog.push_back({messageType, text, logGroup, time});
}

void TServices::SetLogSink(std::function<void(const TLogEntry&)> sink)
{
    wyv::LockGuard lock(FLogLock);
    FLogSink = std::move(sink);
}

void TPermissions::SetFromMasks(std::uint32_t word0, std::uint32_t word1)
{
    // By permission id; null for the rights this engine has no flag for.
    static bool TPermissions::*const Flags[33] = {
        &TPermissions::AsxBrokerReports,
        &TPermissions::AsxTrading,
        &TPermissions::AsxTradingInfo,
        nullptr, // MarketScan
        nullptr, // Training
        &TPermissions::DtrOrderAuthorisation,
        &TPermissions::UsersOrdersOnly,
        &TPermissions::SelectBrokerage,
        nullptr, // AdviserOrders
        &TPermissions::ViewWorkOrders,
        &TPermissions::UseWorkOrders,
        &TPermissions::RecordOfAdvice,
        &TPermissions::AsxTmcTrading,
        &TPermissions::BackOfficeOrderRequestFields,
        &TPermissions::ForceWorkOrder,
        &TPermissions::WorkOrdersNeedExecInstText,
        nullptr, // Darts
        &TPermissions::AsxFundamentals,
        &TPermissions::AsxNews,
        &TPermissions::OrderBookQuote,
        &TPermissions::AapNews,
        &TPermissions::DowJonesNews,
        &TPermissions::AsxEquitiesData,
        &TPermissions::AsxEtoData,
        &TPermissions::NsxData,
        &TPermissions::ForexData,
        &TPermissions::GlobalSummaryData,
        &TPermissions::DelayedFeedServer,
        &TPermissions::AsxNewsPdfBodies,
        &TPermissions::SupervisorOrderAuthorisation,
        &TPermissions::StopOrderRequests,
        &TPermissions::AsxOrderAlgos,
        &TPermissions::LegacyContractMultiplier,
    };
    *this = TPermissions{};
    Received = true;
    for (int id = 0; id < 33; ++id) {
        const bool granted = id < 29 ? (word0 >> (id + 1)) & 1u : (word1 >> (id - 29)) & 1u;
        if (Flags[id])
            this->*Flags[id] = granted;
    }
}

void TServices::StoreSessionFacts(std::uint32_t userId, int brokerId, const std::string& userName,
                                  std::uint32_t permissions0, std::uint32_t permissions1)
{
    FGatewayUserId = userId;
    FBrokerId = brokerId;
    FUserName = userName;
    FPermissions.SetFromMasks(permissions0, permissions1);
}

std::int64_t TServices::NewDataItemId()
{
    wyv::LockGuard lock(FIdLock);
    if (FNextDataItemId > 922337203685476LL)
        Log(lmtSevere, "Too many DataMgrDataItemIds used");
    return FNextDataItemId++;
}

std::vector<TLogEntry> TServices::TakeLog()
{
    wyv::LockGuard lock(FLogLock);
    std::vector<TLogEntry> out;
    out.swap(FLog);
    return out;
}

std::int64_t TServices::NewFeedSvcDataItemId()
{
    wyv::LockGuard lock(FIdLock);
    if (FNextFeedSvcDataItemId > FeedSvcDataItemIdLast) {
        FNextFeedSvcDataItemId = FeedSvcDataItemIdFirst;
        Log(lmtSevere, "Too many FeedSvcDataItemIds used");
    }
    return FNextFeedSvcDataItemId++;
}

} // namespace ulmar
