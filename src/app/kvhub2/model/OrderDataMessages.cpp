#include "app/kvhub2/model/OrderDataMessages.h"

#include <cctype>
#include <cstdio>

namespace ulmar {

namespace {

bool SameTextCI(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && !b[i];
}

const char* const FieldNames[OrderCommandFieldCount] = {"RequestType",
                                                        "ProductIdentificationType",
                                                        "AccountCode",
                                                        "BrokerageScheduleCode",
                                                        "LinkId",
                                                        "EstimatedBrokerage",
                                                        "ExecInst",
                                                        "ExpireDate",
                                                        "InstructionTime",
                                                        "MarketId",
                                                        "WendrixSecurityType",
                                                        "Symbol",
                                                        "SRN",
                                                        "LocateReqd",
                                                        "MaxFloor",
                                                        "Notes",
                                                        "OrdType",
                                                        "TargetStrategy",
                                                        "TargetStrategyParameters",
                                                        "OrderPreviewed",
                                                        "OrderQty",
                                                        "OrigRequestId",
                                                        "OrderGivenBy",
                                                        "OrderTakenBy",
                                                        "LimitPrice",
                                                        "Side",
                                                        "SOANotes",
                                                        "SOARequired",
                                                        "SOAMethod",
                                                        "SOAJustification",
                                                        "SOADeclaration",
                                                        "StopPrice",
                                                        "Tax",
                                                        "TimeInForce",
                                                        "BalanceQty",
                                                        "LegCount",
                                                        "Leg1Ratio",
                                                        "Leg1BuySell",
                                                        "Leg1Security",
                                                        "Leg2Ratio",
                                                        "Leg2BuySell",
                                                        "Leg2Security",
                                                        "Leg3Ratio",
                                                        "Leg3BuySell",
                                                        "Leg3Security",
                                                        "Leg4Ratio",
                                                        "Leg4BuySell",
                                                        "Leg4Security"};

const char* const ApfcStatusTexts[5] = {"Accepted", "Part Fill", "Filled", "Cancelled", "Other"};

} // namespace

const TOrderStatusInfo& OrderStatusInfo(std::int64_t ordinal)
{
    return ordinal > 0 && ordinal < OrderStatusCount ? OrderStatusInfos[ordinal] : OrderStatusInfos[0];
}

const char* ApfcStatusText(std::uint8_t value) { return value < 5 ? ApfcStatusTexts[value] : ""; }

void TOrderViewData::DeriveText(int field, std::string text)
{
    if (!Has(field) || Text(field) != text)
        FValues[field] = TValue(std::move(text));
}

// Work is stored as the order's execution instructions: true when any is set.
void TOrderViewData::Derive(int field)
{
    const bool hasWork = Has(fWork);
    bool work = false;
    if (const auto* set = std::get_if<std::int64_t>(&FValues[fWork]))
        work = *set != 0;
    else if (const auto* flag = std::get_if<bool>(&FValues[fWork]))
        work = *flag;
    const auto* status = std::get_if<std::int64_t>(&FValues[fOrderStatus]);
    if (field == fOrderStatus)
        FValues[fApfcStatus] = TValue(std::int64_t{OrderStatusInfo(status ? *status : 0).ApfcStatus});
    if (field == fOrderStatus || field == fWork) {
        const std::string text = status ? OrderStatusInfo(*status).Text : "";
        if (!hasWork || !work) {
            DeriveText(fExecInstOrderStatus, text);
        } else if (!status || *status <= 0 || *status >= OrderStatusCount) {
            DeriveText(fExecInstOrderStatus, "Work: ?");
        } else {
            switch (*status) {
                case 1:
                case 19:
                case 20:
                case 31:
                case 32: DeriveText(fExecInstOrderStatus, "Work"); break;
                case 4: DeriveText(fExecInstOrderStatus, "Work: Done"); break;
                default: DeriveText(fExecInstOrderStatus, "Work: " + text);
            }
        }
    }
    if (field == fWork || field == fLinkId) {
        const auto* link = std::get_if<std::string>(&FValues[fLinkId]);
        DeriveText(fWdsType, hasWork && work ? "W" : link && !link->empty() ? "S" : "");
    }
}

std::string TOrderViewData::ApfcStatusText() const
{
    return Has(fApfcStatus) ? ulmar::ApfcStatusText(static_cast<std::uint8_t>(Int(fApfcStatus))) : "";
}

std::uint8_t MarketIdOfCode(const std::string& code)
{
    if (SameTextCI(code, "ASX") || SameTextCI(code, "CLI"))
        return 1;
    if (SameTextCI(code, "NSX"))
        return 2;
    return 0;
}

std::string MarketCodeOf(std::uint8_t marketId)
{
    switch (marketId) {
        case 1: return "ASX";
        case 2: return "NSX";
    }
    return "";
}

std::string AggregationTypeDisplayName(std::uint8_t type)
{
    static const char* const names[5] = {"Account", "Adviser", "Group", "Broker", "All"};
    return type < 5 ? names[type] : std::to_string(type);
}

std::string TDataDefinition_AdviserOrders::GetDescription() const
{
    return DataChannelIdToName(DataChannel) + ": RequestType: " + std::to_string(RequestType);
}

const char* OrderCommandFieldName(int field)
{
    return field >= 0 && field < OrderCommandFieldCount ? FieldNames[field] : "";
}

std::vector<std::string> TDataDefinition_OrderResponse::NameValues() const
{
    std::vector<std::string> out;
    for (int f = 0; f < OrderCommandFieldCount; ++f) {
        if (!FValues[f])
            continue;
        std::string value;
        if (const auto* i = std::get_if<std::int64_t>(&*FValues[f])) {
            value = std::to_string(*i);
        } else if (const auto* d = std::get_if<double>(&*FValues[f])) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.8g", *d);
            value = buf;
        } else {
            value = std::get<std::string>(*FValues[f]);
        }
        out.push_back(std::string(FieldNames[f]) + "=" + value);
    }
    return out;
}

std::string TDataDefinition_OrderResponse::GetDescription() const
{
    std::string d = DataChannelIdToName(DataChannel);
    if (Has(ocRequestType))
        d += ": RequestType: " + std::to_string(Int(ocRequestType));
    if (Has(ocAccountCode))
        d += " AccountCode: " + Text(ocAccountCode);
    return d;
}

} // namespace ulmar

#include "app/kvhub2/model/ServiceMessages.h"

namespace ulmar {

TDataMessagePtr ChannelMessage(std::uint8_t channel, double time)
{
    switch (channel) {
        case dcOrderExecReport: return std::make_unique<TDataMessage_OrderViewRow>(dmtOrderExecReport, time);
        case dcFillHist: return std::make_unique<TDataMessage_OrderViewRow>(dmtFillHist, time);
        case dcOrderAudit: return std::make_unique<TDataMessage_OrderViewRow>(dmtOrderAudit, time);
        case dcAccountLinkedOrders: return std::make_unique<TDataMessage_OrderViewRow>(dmtLinkedOrders, time);
        case dcAdviserOrders: return std::make_unique<TDataMessage_OrderViewRow>(dmtAdviserOrders, time);
        case dcOrderAuthorisationView: return std::make_unique<TDataMessage_OrderAuthorisationViewIntf>(time);
        case dcHoldings: return std::make_unique<TDataMessage_Holdings>(time);
        case dcBrokerageSchedule: return std::make_unique<TDataMessage_BrokerageSchedule>(time);
        case dcSourceInfo: return std::make_unique<TDataMessage_ExtServiceStatus>(time);
        case dcOrderCommand: return std::make_unique<TDataMessage_OrderResponse>(time);
    }
    return std::make_unique<TDataMessage_SuccessFail>(time);
}

} // namespace ulmar
