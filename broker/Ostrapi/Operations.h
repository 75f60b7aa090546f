// The work of the host's exports, called by Exports.cpp under the export
// lock once the library is started, and run on the worker. Queries read the
// data layer's result sets into new process-heap arrays the host frees;
// trading operations queue internal API calls whose answers reach the worker.
#pragma once

#include <cstdint>

#include "broker/Ostrapi/Library.h"
#include "broker/Ostrapi/OstrapiRecords.h"

namespace ostrapi {

std::int32_t GetAccountsDataOp(TOstrapiState& s, std::int32_t accountId, std::int32_t* count,
                               OstrapiAccountData** records);
std::int32_t GetOrdersOp(TOstrapiState& s, std::int32_t orderId, std::int32_t* count, OstrapiOrder** records);
std::int32_t GetPositionsOp(TOstrapiState& s, std::int32_t accountId, std::int32_t symbolId, std::int32_t* count,
                            OstrapiPosition** records);
std::int32_t GetInstrumentsOp(TOstrapiState& s, std::int32_t flag1, std::int32_t flag2, std::int32_t flag3,
                              std::int32_t* count, OstrapiInstrument** records);
std::int32_t GetFxLotSizeOp(TOstrapiState& s, std::int32_t accountId, std::int32_t* lotSize);

std::int32_t IssueOrderOp(TOstrapiState& s, std::int32_t accountId, std::int32_t instrumentId, std::int32_t orderTypeId,
                          std::int32_t operation, std::int32_t lotsQty, double rqPrice);
std::int32_t ModifyOrderOp(TOstrapiState& s, std::int32_t orderId, double rqPrice, std::int32_t rqLotsQty);
std::int32_t CancelOrderOp(TOstrapiState& s, std::int32_t orderId, bool replaceToMarket);
std::int32_t ClosePositionAtMarketOp(TOstrapiState& s, std::int32_t accountId, std::int32_t instrumentId);
std::int32_t IssueRfqOp(TOstrapiState& s, std::int32_t operation, std::int32_t accountId, std::int32_t instrumentId,
                        std::int32_t lotSize, std::int32_t lotsQty);
std::int32_t CancelRfqOp(TOstrapiState& s, std::int32_t rfqId);
std::int32_t ConfirmRfqOp(TOstrapiState& s, std::int32_t rfqId, std::int32_t operation);
std::int32_t ObtainServerTimeOp(TOstrapiState& s);
std::int32_t GetQuotesHistoryOp(TOstrapiState& s, std::int32_t instrumentId, std::int32_t aggregateTypeId,
                                double fromTime, double toTime);
std::int32_t QuotesOp(TOstrapiState& s, std::int32_t instrumentId, bool start);

} // namespace ostrapi
