#include "app/kvhub2/feed/codec/WendrixMessageProducer.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace ulmar {

namespace {

constexpr const char* WendrixMessageProducerUnit = "FeedSvc/Tessaron.Ulmar.Connection.FeedSvc.WendrixMessage";

std::string DateTimeText(double dateTime)
{
    const auto seconds = static_cast<std::time_t>(std::llround((dateTime - 25569.0) * 86400.0));
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

// The coming midnight of the machine's local date, as a date-time.
double LocalTomorrow()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Days since 1970 of the local date, by the civil calendar.
    const int y = tm.tm_year + 1900 - (tm.tm_mon < 2 ? 1 : 0);
    const int m = tm.tm_mon + 1;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + tm.tm_mday - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long days = static_cast<long>(era) * 146097 + doe - 719468;
    return 25569.0 + static_cast<double>(days) + 1.0;
}

} // namespace

TBytes TMessageTypeProducer::ProduceWord(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF)};
}

TBytes TMessageTypeProducer::ProduceLongWord(std::uint32_t v)
{
    return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>((v >> 8) & 0xFF),
            static_cast<std::uint8_t>((v >> 16) & 0xFF), static_cast<std::uint8_t>((v >> 24) & 0xFF)};
}

TBytes TMessageTypeProducer::ProduceInt64(std::int64_t v)
{
    TBytes out(8);
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF);
    return out;
}

TBytes TMessageTypeProducer::ProduceTTime(double dateTime)
{
    if (dateTime < 25569.0)
        throw EUlmarConnectionException("DateTime is earlier than " + DateTimeText(25569.0) + ": " +
                                        DateTimeText(dateTime));
    const double seconds = std::nearbyint((dateTime - 25569.0) * 86400.0);
    return ProduceLongWord(static_cast<std::uint32_t>(static_cast<std::int64_t>(seconds)));
}

TBytes TMessageTypeProducer::ProduceNewsSourcesMask(std::uint16_t sources) const
{
    std::uint32_t mask = 0;
    if (sources & (1u << 2))
        mask |= Services().Permissions().AsxNewsPdfBodies ? 3 : 1;
    if (sources & (1u << 5))
        mask |= 4;
    if (sources & (1u << 6))
        mask |= 8;
    if (sources & (1u << 7))
        mask |= 16;
    if (sources & (1u << 8))
        mask |= 32;
    if (sources & (1u << 9))
        mask |= 64;
    return ProduceLongWord(mask);
}

TBytes TMessageTypeProducer::ProduceAccountSearchField(int field) const
{
    if (field >= 0 && field <= 4)
        return ProduceByte(static_cast<std::uint8_t>(field + 1));
    ReportValueProblem("Unknown BrokerageAccountField in ProduceAccountSearchField: " + std::to_string(field));
    return ProduceByte(1);
}

TBytes TMessageTypeProducer::ProduceAccountSearchMode(int mode) const
{
    if (mode >= 0 && mode <= 1)
        return ProduceByte(static_cast<std::uint8_t>(mode + 1));
    ReportValueProblem("Unknown BrokerageAccountSearchMode in ProduceAccountSearchMode: " + std::to_string(mode));
    return ProduceByte(1);
}

void TMessageTypeProducer::BeginRequest(std::uint32_t sequenceNumber)
{
    SequenceNumber = sequenceNumber;
    Body.clear();
    Group().StartWrite(&Body);
}

void TMessageTypeProducer::BeginAddressedRequest(std::uint32_t sequenceNumber, const std::string& code)
{
    BeginRequest(sequenceNumber);
    WriteText(pf::Address, code);
}

void TMessageTypeProducer::BeginQueryRequest(std::uint32_t sequenceNumber, const std::string& code, int timeOut,
                                             std::int32_t transactionId, std::int64_t sessionId)
{
    BeginAddressedRequest(sequenceNumber, code);
    WriteField(pf::TransactionId, ProduceTTransactionId(transactionId));
    if (timeOut >= 0)
        WriteField(pf::TimeOut, ProduceWord(static_cast<std::uint32_t>(timeOut)));
    WriteField(pf::SessionId, ProduceTSessionId(sessionId));
}

void TMessageTypeProducer::BeginQueryRequest(const TProduceRequest& r, const std::string& address)
{
    BeginQueryRequest(r.SequenceNumber, address, r.TimeOut, r.TransactionId, Services().GatewaySessionId());
}

void TMessageTypeProducer::BeginSubscribeRequest(const TProduceRequest& r)
{
    BeginQueryRequest(r, r.Code);
    WriteField(pf::Subscribe, ProduceTBool(r.Subscribe));
}

TBytes TMessageTypeProducer::WriteRawMessage()
{
    Group().FinishWrite();
    const std::size_t total = Body.size() + 12;
    if (total > static_cast<std::size_t>(WyvMaxMessageSize)) {
        Body.clear();
        throw EMessageParseError("Message Size exceeds Maximum (65535)  Size: " + std::to_string(total));
    }
    TBytes out;
    out.reserve(total);
    const auto typeId = static_cast<std::uint16_t>(TypeId());
    out.insert(out.end(), {0x99, 0, static_cast<std::uint8_t>(total & 0xFF), static_cast<std::uint8_t>(total >> 8),
                           0x02, static_cast<std::uint8_t>(typeId & 0xFF), static_cast<std::uint8_t>(typeId >> 8)});
    const TBytes seq = ProduceLongWord(SequenceNumber);
    out.insert(out.end(), seq.begin(), seq.end());
    out.insert(out.end(), Body.begin(), Body.end());
    out.push_back(0);
    out.back() = WyvChecksum(out.data(), out.size());
    Body.clear();
    return out;
}

std::optional<TBytes> TMessageTypeProducer::BuildSubscribeRequest(const TProduceRequest& r)
{
    BeginSubscribeRequest(r);
    return WriteRawMessage();
}

std::optional<TBytes> TMessageTypeProducer::BuildQueryRequest(const TProduceRequest& r)
{
    BeginQueryRequest(r, r.Code);
    return WriteRawMessage();
}

std::optional<TBytes> TMessageTypeProducer::BuildTradeRequest(const TProduceRequest& r)
{
    BeginSubscribeRequest(r);
    WriteField(pf::COSDepth, ProduceTUInt16NonNegative(r.HistoryAmount));
    WriteField(pf::LastTradeId, ProduceTUInt32(0));
    return WriteRawMessage();
}

std::optional<TBytes> TMessageTypeProducer::BuildNewsHistoryRequest(const TProduceRequest& r)
{
    const auto* p = dynamic_cast<const TFeedSvc_Wendrix_PhysicalSubscriptionParams_NewsHistory*>(r.Params);
    ULMAR_ASSERT(p != nullptr, WendrixMessageProducerUnit);
    BeginQueryRequest(r, r.Code);
    if (!p->Announcer.empty())
        WriteText(pf::NewsCode, p->Announcer);
    WriteField(pf::NewsReleaseTimeRangeStart, ProduceTTime(p->RangeStart == 0 ? 25570.0 : p->RangeStart));
    WriteField(pf::NewsReleaseTimeRangeEnd, ProduceTTime(p->RangeEnd == 0 ? LocalTomorrow() : p->RangeEnd));
    if (!p->HeadlineWord.empty())
        WriteText(pf::NewsSearchPattern, "%" + p->HeadlineWord + "%");
    if (p->Sources != 0)
        WriteField(pf::NewsSourcesMask, ProduceNewsSourcesMask(p->Sources));
    return WriteRawMessage();
}

std::optional<TBytes> TMessageTypeProducer::BuildSearchAccountRequest(const TProduceRequest& r)
{
    const auto* p = dynamic_cast<const TFeedSvc_Wendrix_PhysicalSubscriptionParams_SearchAccount*>(r.Params);
    ULMAR_ASSERT(p != nullptr, WendrixMessageProducerUnit);
    BeginQueryRequest(r, r.Code + std::to_string(Services().BrokerId()));
    WriteField(pf::WyvUserId, ProduceLongWord(Services().GatewayUserId()));
    if (!p->SearchText.empty()) {
        WriteText(pf::AccountSearchString, p->SearchText);
        WriteField(pf::AccountSearchField, ProduceAccountSearchField(p->SearchField));
        WriteField(pf::AccountSearchMode, ProduceAccountSearchMode(p->SearchMode));
        WriteField(pf::BrokerNumber, ProduceWord(static_cast<std::uint32_t>(Services().BrokerId())));
    }
    if (!p->AccountId.empty())
        WriteText(pf::AccountID, p->AccountId);
    return WriteRawMessage();
}

std::optional<TBytes> TMessageTypeProducer::BuildHoldingsBySymbolRequest(const TProduceRequest& r)
{
    const auto* p = dynamic_cast<const TFeedSvc_Wendrix_PhysicalSubscriptionParams_2Strings2SymbolSources*>(r.Params);
    ULMAR_ASSERT(p != nullptr, WendrixMessageProducerUnit);
    BeginQueryRequest(r, r.Code);
    WriteField(pf::WyvUserId, ProduceLongWord(Services().GatewayUserId()));
    if (!p->Symbol.empty())
        WriteText(pf::Symbol, p->Symbol);
    // The request message has no field of this name: the writer refuses it.
    if (!p->ExcludedSymbol.empty())
        WriteText(pf::ExcludedSymbol, p->ExcludedSymbol);
    return WriteRawMessage();
}

std::optional<TBytes> TMessageTypeProducer::BuildQuoteRequest(const TProduceRequest& r)
{
    const auto* p =
        dynamic_cast<const TFeedSvc_Wendrix_PhysicalSubscriptionParams_1Boolean1LongWord1BuyOrSell*>(r.Params);
    ULMAR_ASSERT(p != nullptr && p->Side <= 1, WendrixMessageProducerUnit);
    BeginQueryRequest(r, r.Code);
    WriteField(pf::BuyOrSell, ProduceTBool(p->Side == 0));
    if (p->HasQuantity)
        WriteField(pf::LongOrderVolume, ProduceTInt64(static_cast<std::int64_t>(p->Quantity)));
    return WriteRawMessage();
}

TBytes TMessageTypeProducer_Unsubscribe::ProduceUnsubscribe(std::uint32_t sequenceNumber, const std::string& code,
                                                            int updateTypeId)
{
    BeginAddressedRequest(sequenceNumber, code);
    if (updateTypeId >= 0)
        WriteField(pf::SubsType, ProduceWord(static_cast<std::uint32_t>(updateTypeId)));
    return WriteRawMessage();
}

} // namespace ulmar
