// Ostrapi's twenty exports as the host calls them. Texts are 8-bit and
// zero-terminated; date-times are days since 1899-12-30. Every export takes
// the library's one lock, so no two run at once, and catches every error.
// Results: 0 done (server operations: queued), -1 already started, -2 not
// started, -4 failure, -12 invalid argument, -13 nothing to return, -1000
// internal API library missing, -1010 data layer library missing.
//
// The libraries Ostrapi loads ("libZd.so", "libKolapi.so", the logger) are
// taken from Ostrapi's own folder. The environment value OSTRAPI_HOST_FOLDER,
// when set, replaces the host program's folder (where the internal API keeps
// its update information).
#pragma once

#include <cstdint>

#include "broker/Ostrapi/OstrapiRecords.h"
#include "platform/winmsg/WinMsg.h"

// result, name, parameters: the list the host binds by name (declared as
// exports only inside the library, so that a host may also hold other
// libraries' functions of the same names).
#define OSTRAPI_EXPORT_LIST(X)                                                                                    \
    X(std::int32_t, Start,                                                                                        \
      (winmsg::UINT hostMessage, winmsg::HWND hostWindow, std::int32_t currencyId, const char* login,             \
       const char* password, const char* settingsUrl))                                                            \
    X(std::int32_t, Finish, ())                                                                                   \
    X(std::int32_t, GetAccountsData,                                                                              \
      (std::int32_t accountId, std::int32_t * count, ostrapi::OstrapiAccountData * *records))                     \
    X(std::int32_t, GetOrders, (std::int32_t orderId, std::int32_t * count, ostrapi::OstrapiOrder * *records))    \
    X(std::int32_t, GetPositions,                                                                                 \
      (std::int32_t accountId, std::int32_t symbolId, std::int32_t * count, ostrapi::OstrapiPosition * *records)) \
    X(std::int32_t, GetInstruments,                                                                               \
      (std::int32_t flag1, std::int32_t flag2, std::int32_t flag3, std::int32_t * count,                          \
       ostrapi::OstrapiInstrument * *records))                                                                    \
    X(std::int32_t, StartQuotes, (std::int32_t instrumentId))                                                     \
    X(std::int32_t, StopQuotes, (std::int32_t instrumentId))                                                      \
    X(std::int32_t, GetQuotesHistory,                                                                             \
      (std::int32_t instrumentId, std::int32_t aggregateTypeId, double fromTime, double toTime))                  \
    X(std::int32_t, IssueOrder,                                                                                   \
      (std::int32_t accountId, std::int32_t instrumentId, std::int32_t orderTypeId, std::int32_t operation,       \
       std::int32_t lotsQty, double rqPrice))                                                                     \
    X(std::int32_t, ModifyOrder, (std::int32_t orderId, double rqPrice, std::int32_t rqLotsQty))                  \
    X(std::int32_t, CancelOrder, (std::int32_t orderId))                                                          \
    X(std::int32_t, CancelOrderReplaceToMarket, (std::int32_t orderId))                                           \
    X(std::int32_t, ClosePositionAtMarket, (std::int32_t accountId, std::int32_t instrumentId))                   \
    X(std::int32_t, IssueRfq,                                                                                     \
      (std::int32_t operation, std::int32_t accountId, std::int32_t instrumentId, std::int32_t lotSize,           \
       std::int32_t lotsQty))                                                                                     \
    X(std::int32_t, CancelRfq, (std::int32_t rfqId))                                                              \
    X(std::int32_t, ConfirmRfq, (std::int32_t rfqId, std::int32_t operation))                                     \
    X(std::int32_t, ObtainServerTime, ())                                                                         \
    X(std::int32_t, GetFxLotSize, (std::int32_t accountId, std::int32_t * lotSize))                               \
    X(std::int32_t, ReleaseData, (ostrapi::OstrapiNotification * record))
