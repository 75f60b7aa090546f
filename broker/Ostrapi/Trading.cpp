/*
 * Checks trading, RFQ, history and quote requests and passes them to the internal API, or to the
 * portfolio manager for quotes. A bad parameter gives -12 before anything is sent, and a request
 * that cannot be queued gives -4. A result of 0 means only that the request was accepted: the
 * outcome comes later as a message to the worker's window, under the message id given with the
 * call. The worker and its window must therefore exist before these functions are used.
 */
#include <cstring>
#include <stdexcept>

#include "broker/Ostrapi/KolapiCaller.h"
#include "broker/Ostrapi/OstrapiLog.h"
#include "broker/Ostrapi/Operations.h"
#include "broker/Ostrapi/PortfolioManager.h"
#include "broker/Ostrapi/ZdApiProxy.h"

namespace ostrapi {

namespace {

// A check that failed: its log line and -12.
std::int32_t Invalid(const char* text)
{
    Log(text);
    return -12;
}

// The internal API's answer code: logged under the call's name; a refusal
// (not connected, queue full) fails the export, since no answer will come.
std::int32_t Queued(const char* logName, std::int32_t code)
{
    // The API's own code appears in the log only; the caller sees the same -4 for each nonzero
    // code.
    TKolapiCaller::LogCallResult(logName, code);
    return code == 0 ? 0 : -4;
}

// Gives the factor between the host's price units and the server's. A missing instrument and a
// factor of 0 both yield 1.0, so a division by the result is defined; known tells the two cases
// apart.
double Multiplier(TZdAPIProxy& zd, std::int32_t instrumentId, bool& known)
{
    const zd::ZdEInstrumentRecord* ins = zd.ZdAPI_PD_InstrumentById(instrumentId);
    known = ins != nullptr;
    return ins != nullptr && ins->InstrumentValue5 != 0 ? static_cast<double>(ins->InstrumentValue5) : 1.0;
}

} // namespace

// Builds an order record from the host's values, adding the lot size from the data layer and
// converting the price. The checks run in parameter order, and the first failure is the one
// logged.
std::int32_t IssueOrderOp(TOstrapiState& s, std::int32_t accountId, std::int32_t instrumentId, std::int32_t orderTypeId,
                          std::int32_t operation, std::int32_t lotsQty, double rqPrice)
{
    if (accountId <= 0)
        return Invalid("IssueOrder: invalid AccountId parameter.");
    if (instrumentId <= 0)
        return Invalid("IssueOrder: invalid InstrumentId parameter.");
    if (orderTypeId <= 0)
        return Invalid("IssueOrder: invalid OrderTypeId parameter.");
    if (operation != 1 && operation != 2)
        return Invalid("IssueOrder: invalid Operation parameter.");
    if (lotsQty <= 0)
        return Invalid("IssueOrder: invalid LotsQty parameter.");
    // Written as a negation so that NaN is refused too, since each comparison with NaN is false.
    if (!(rqPrice > 0))
        return Invalid("IssueOrder: invalid RqPrice parameter.");
    TZdAPIProxy& zd = *s.Zd;
    const std::int32_t lotSize = LotCeiling(zd.ZdAPI_PD_GetLotSize(accountId, instrumentId, 0));
    bool known = false;
    const double multiplier = Multiplier(zd, instrumentId, known);
    // An unknown instrument stops the order here; going on with the fallback of 1.0 would send a
    // price in the host's units.
    if (!known)
        return -4;
    kolapi::TFlatOrder7 order{};
    // Clears padding as well as fields, so the record sent holds no leftover bytes.
    std::memset(&order, 0, sizeof order);
    order.F1 = 3;
    order.F2 = operation; // 1 "B", 2 "S"
    order.F4 = accountId;
    order.F6 = orderTypeId;
    order.F8 = instrumentId;
    order.F9 = lotsQty;
    // The price then goes into exactly one of two fields, F13 for order type 2 and F14 for the
    // others, and the other stays 0. With a factor of 100, a host price of 125 is sent as 1.25.
    order.F12 = lotSize;
    (orderTypeId == 2 ? order.F13 : order.F14) = rqPrice / multiplier;
    std::int32_t callId = 0;
    return Queued("Issue order", s.Kolapi->IssueOrder_Order7(wmIssueOrder, s.Worker->Window(), 0, &order, nullptr,
                                                             nullptr, false, &callId));
}

// The host supplies only the new price and quantity. Instrument, type and reference come from the
// data layer's copy of the order, so an order that is not there cannot be modified and gives -4.
std::int32_t ModifyOrderOp(TOstrapiState& s, std::int32_t orderId, double rqPrice, std::int32_t rqLotsQty)
{
    if (orderId <= 0)
        return Invalid("ModifyOrder: invalid OrderId parameter.");
    if (!(rqPrice > 0))
        return Invalid("ModifyOrder: invalid RqPrice parameter.");
    if (rqLotsQty <= 0)
        return Invalid("ModifyOrder: invalid RqLotsQty parameter.");
    TZdAPIProxy& zd = *s.Zd;
    const zd::ZdEOrderRecord* o = zd.ZdAPI_PD_GetOrder(orderId);
    if (o == nullptr) {
        Log("ModifyOrder: ZdEOrderRecord is NULL.");
        return -4;
    }
    // The host's prices are in its own units, as for a new order.
    bool known = false;
    const double price = rqPrice / Multiplier(zd, static_cast<std::int32_t>(o->InstrumentId), known);
    // The same split as for a new order: with a converted price of 2.5, type 2 sends 2.5 and 0.0,
    // another type 0.0 and 2.5.
    const bool stop = o->OrderType == 2;
    std::int32_t at84;
    // Copied bytewise because the value sits at an offset in the raw OrderValues2 block, which
    // need not suit an int32 read.
    std::memcpy(&at84, o->OrderValues2 + 20, sizeof at84);
    std::int32_t callId = 0;
    return Queued("Modify order",
                  s.Kolapi->ModifyOrder3(wmModifyOrder, s.Worker->Window(), 0, orderId, stop ? price : 0.0,
                                         stop ? 0.0 : price, rqLotsQty, static_cast<double>(o->OrderRef),
                                         static_cast<std::int32_t>(o->OrderType), at84, &callId));
}

// Both variants make the same API call. The flag selects the log texts and the message id, so the
// worker can tell the two answers apart.
std::int32_t CancelOrderOp(TOstrapiState& s, std::int32_t orderId, bool replaceToMarket)
{
    if (orderId <= 0)
        return Invalid(replaceToMarket ? "CancelOrderReplaceToMarket: invalid OrderId parameter."
                                       : "CancelOrder: invalid OrderId parameter.");
    std::int32_t callId = 0;
    return Queued(replaceToMarket ? "Cancel order and replace to market" : "Cancel order",
                  s.Kolapi->CancelOrder2(replaceToMarket ? wmCancelOrderReplace : wmCancelOrder, s.Worker->Window(), 0,
                                         orderId, replaceToMarket, &callId));
}

std::int32_t ClosePositionAtMarketOp(TOstrapiState& s, std::int32_t accountId, std::int32_t instrumentId)
{
    if (accountId <= 0)
        return Invalid("ClosePositionAtMarket: invalid AccountId parameter.");
    if (instrumentId <= 0)
        return Invalid("ClosePositionAtMarket: invalid InstrumentId parameter.");
    std::int32_t callId = 0;
    return Queued("Close position at market", s.Kolapi->ClosePositionAtMarket(wmClosePosition, s.Worker->Window(), 0,
                                                                              accountId, instrumentId, &callId));
}

// Unlike an order, an RFQ carries the lot size given by the caller; the data layer is not
// consulted.
std::int32_t IssueRfqOp(TOstrapiState& s, std::int32_t operation, std::int32_t accountId, std::int32_t instrumentId,
                        std::int32_t lotSize, std::int32_t lotsQty)
{
    // 0 is valid here and stands for an RFQ without a side; it becomes U below, where 1 becomes B
    // and 2 becomes S.
    if (operation < 0 || operation > 2)
        return Invalid("IssueRfq: invalid Operation parameter.");
    if (accountId <= 0)
        return Invalid("IssueRfq: invalid AccountId parameter.");
    if (instrumentId <= 0)
        return Invalid("IssueRfq: invalid InstrumentId parameter.");
    if (lotSize <= 0)
        return Invalid("IssueRfq: invalid LotSize parameter.");
    if (lotsQty <= 0)
        return Invalid("IssueRfq: invalid LotsQty parameter.");
    kolapi::TFlatRfq3 rfq{};
    std::memset(&rfq, 0, sizeof rfq);
    rfq.F2 = instrumentId;
    rfq.F5 = accountId;
    // Only the first character is written; the cleared record supplies the zero after it.
    rfq.F9[0] = operation == 1 ? u'B' : operation == 2 ? u'S' : u'U';
    rfq.F10 = lotsQty;
    rfq.F11 = lotSize;
    std::int32_t callId = 0;
    return Queued("Issue Rfq", s.Kolapi->IssueRfq3(wmIssueRfq, s.Worker->Window(), 0, &rfq, &callId));
}

std::int32_t CancelRfqOp(TOstrapiState& s, std::int32_t rfqId)
{
    if (rfqId <= 0)
        return Invalid("CancelRfq: invalid RfqId parameter.");
    std::int32_t callId = 0;
    return Queued("Cancel Rfq", s.Kolapi->CancelRfq(wmCancelRfq, s.Worker->Window(), 0, rfqId, &callId));
}

std::int32_t ConfirmRfqOp(TOstrapiState& s, std::int32_t rfqId, std::int32_t operation)
{
    if (rfqId <= 0)
        return Invalid("ConfirmRfq: invalid RfqId parameter.");
    // Confirming needs a side, so the 0 that IssueRfqOp accepts is refused here.
    if (operation != 1 && operation != 2)
        return Invalid("ConfirmRfq: invalid Operation parameter.");
    std::int32_t callId = 0;
    return Queued("Confirm Rfq", s.Kolapi->ConfirmRfq(wmConfirmRfq, s.Worker->Window(), 0, rfqId, operation, &callId));
}

// There is no parameter to check, so the result is either 0 or -4.
std::int32_t ObtainServerTimeOp(TOstrapiState& s)
{
    std::int32_t callId = 0;
    return Queued("Obtain server time", s.Kolapi->ObtainServerTime(wmServerTime, s.Worker->Window(), 0, &callId));
}

std::int32_t GetQuotesHistoryOp(TOstrapiState& s, std::int32_t instrumentId, std::int32_t aggregateTypeId,
                                double fromTime, double toTime)
{
    if (instrumentId <= 0)
        return Invalid("GetQuotesHistory: invalid InstrId parameter.");
    // An empty span, with both times equal, is refused along with a reversed one and with NaN.
    if (!(toTime > fromTime))
        return Invalid("GetQuotesHistory: invalid parameters.");
    std::int32_t callId = 0;
    return Queued(
        "List quotes history",
        s.Kolapi->ListQuoteHistory3(wmQuoteHistory, s.Worker->Window(), 0, instrumentId, aggregateTypeId,
                                    DateTimeToUnixMs(fromTime), DateTimeToUnixMs(toTime), 0, nullptr, false, &callId));
}

std::int32_t QuotesOp(TOstrapiState& s, std::int32_t instrumentId, bool start)
{
    if (instrumentId <= 0)
        return Invalid(start ? "StartQuotes: invalid InstrumentId parameter."
                             : "StopQuotes: invalid InstrumentId parameter.");
    // The portfolio manager reports failure by throwing rather than by a code. The exception is
    // turned into -4 here so that it does not leave through the caller. No request is queued under
    // a message id on this path.
    try {
        if (start)
            s.Portfolio->SubscribeOne(s.QuoteClient, instrumentId);
        else
            s.Portfolio->UnsubscribeOne(s.QuoteClient, instrumentId);
    } catch (const std::exception& e) {
        Log(e.what());
        return -4;
    }
    return 0;
}

} // namespace ostrapi
