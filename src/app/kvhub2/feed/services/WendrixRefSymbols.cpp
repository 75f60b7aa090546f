/*
 * Turns a subscription to one of five symbol sources into a subscription of the raw feed, and
 * turns the gateway's symbol data into the shape those lists hold. One table lookup decides
 * whether a source is accepted and which address replaces the caller's. The feed keeps no record
 * of its own: the caller's DataItemId goes through to the raw feed, and Unsubscribe needs nothing
 * else. Only a refused Subscribe is answered here, with an error message.
 */
#include "app/kvhub2/feed/services/WendrixRefSymbols.h"

#include "KvEngineEnums.h"
#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar {

namespace {

struct TReferenceList {
    std::uint8_t Source;
    const char* Address;
    std::uint8_t Service;
};
constexpr TReferenceList ReferenceLists[] = {{8, "ALLSYMB.EQSM.ASXREF", 5},
                                             {9, "ALLSYMB.WRSM.CLIREF", 6},
                                             {10, "ALLSYMB.OPSM.CLIREF", 6},
                                             {12, "ALLSYMB.EQSM.ASXISS", 5},
                                             {17, "ALLSYMB.EQSM.NSXREF", 19}};

// The first match wins, so a source must appear once in the table. The pointer leads into the
// static table and stays valid; null means the source isn't a reference list.
const TReferenceList* ListOf(std::uint8_t source)
{
    for (const TReferenceList& l : ReferenceLists)
        if (l.Source == source)
            return &l;
    return nullptr;
}

} // namespace

// On false both outputs are left as they were. Source 17 gives "ALLSYMB.EQSM.NSXREF" and service
// 19.
bool ReferenceListAddress(std::uint8_t symbolSourceId, std::string& address, std::uint8_t& serviceId)
{
    const TReferenceList* l = ListOf(symbolSourceId);
    if (!l)
        return false;
    address = l->Address;
    serviceId = l->Service;
    return true;
}

bool IsReferenceListSource(std::uint8_t symbolSourceId) { return ListOf(symbolSourceId) != nullptr; }

std::unique_ptr<TSymbolsDataArray> ReferenceSymbolsOf(std::uint8_t symbolSourceId, const TSymbolsDataArray& gateway)
{
    const bool options = symbolSourceId == 10, warrants = symbolSourceId == 9;
    auto out = std::make_unique<TSymbolsDataArray_NameUnderlyingSecurityType>();
    for (int i = 0; i < gateway.Count(); ++i) {
        const TSymbolElement& e = gateway.Element(i);
        // The setters take the index Append returned, not i, so the two arrays need not number
        // their symbols alike.
        const int to = out->Append(e.Symbol);
        // HasField guards the copies here and below, so a field the gateway left out stays unset
        // instead of holding a default.
        if (gateway.HasField(i, sfWendrixSecurityName))
            out->SetName(to, e.WendrixSecurityName);
        if (!options && !warrants)
            continue;
        if (options && gateway.HasField(i, sfCallOrPut))
            out->SetCallOrPut(to, e.CallOrPut);
        if (gateway.HasField(i, sfExpiryDate))
            out->SetExpiryDate(to, e.ExpiryDate);
        if (gateway.HasField(i, sfExercisePrice))
            out->SetExercisePrice(to, e.ExercisePrice);
        // One gateway field has two meanings: a size of 100 becomes multiplier 100 for source 10,
        // but 100 warrants per share for source 9. Other sources have already left through the
        // continue above.
        if (gateway.HasField(i, sfContractSize)) {
            if (options)
                out->SetContractMultiplier(to, e.ContractSize);
            else
                out->SetWarrantsPerShare(to, e.ContractSize);
        }
    }
    return out;
}

TFeedSvc_WendrixRefSymbols::TFeedSvc_WendrixRefSymbols(TServices& services, TFeedSvc& raw)
    : TFeedSvc(services, FeedSvcIdRefSymbols), FRaw(raw)
{
}

void TFeedSvc_WendrixRefSymbols::Subscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition,
                                           std::uint8_t, const std::string&, std::uint8_t symbolSourceId,
                                           bool queryOnly, std::int64_t dataItemId)
{
    std::string address;
    std::uint8_t service = 0;
    if (definition.DataChannel != dcSymbols || !ReferenceListAddress(symbolSourceId, address, service)) {
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->FeedSubscriptionNr = feedSubscriptionNr;
        m->DataItemId = dataItemId;
        m->SetError("Reference SymbolSource not supported: " + SymbolSourceIdToName(symbolSourceId));
        AddDataMessage(std::move(m));
        return;
    }
    FRaw.Subscribe(feedSubscriptionNr, definition, service, address, symbolSourceId, queryOnly, dataItemId);
}

void TFeedSvc_WendrixRefSymbols::Unsubscribe(std::int64_t dataItemId) { FRaw.Unsubscribe(dataItemId); }

void TFeedSvc_WendrixRefSymbols::Resubscribe(std::int32_t feedSubscriptionNr, const TDataDefinition& definition,
                                             const std::string&, std::uint8_t symbolSourceId, std::int64_t dataItemId)
{
    std::string address;
    std::uint8_t service = 0;
    if (ReferenceListAddress(symbolSourceId, address, service))
        FRaw.Resubscribe(feedSubscriptionNr, definition, address, symbolSourceId, dataItemId);
}

// This is the service callers ask for, not one of the gateway services (5, 6, 19) in the table.
bool TFeedSvc_WendrixRefSymbols::IsSourceSupported(std::uint8_t serviceId) const
{
    return serviceId == wsiAsxRefSymbols;
}

} // namespace ulmar
