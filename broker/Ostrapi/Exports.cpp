// The twenty exports: each takes the export lock, checks that the library
// is started where it must be, and lets no exception out.
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "broker/Ostrapi/Library.h"
#include "broker/Ostrapi/Operations.h"
#include "broker/Ostrapi/OstrapiApi.h"
#include "broker/Ostrapi/OstrapiLog.h"

// C linkage keeps the names unmangled and default visibility keeps them in the dynamic symbol
// table, so a host can look each export up by its plain name.
#define OSTRAPI_EXPORT extern "C" __attribute__((visibility("default")))
#define OSTRAPI_DECLARE(result, name, params) OSTRAPI_EXPORT result name params noexcept;
// The list expands to a noexcept prototype per entry ahead of the definitions. Functions with C
// linkage cannot be overloaded, so a definition below whose parameters drift from the list fails
// to compile.
OSTRAPI_EXPORT_LIST(OSTRAPI_DECLARE)
#undef OSTRAPI_DECLARE

using namespace ostrapi;

namespace {

// Runs op under the export lock once started; -2 with "<name>: Ostrapi was
// not initialized<suffix>" before; -4 with "Failed to <name>() Ostrapi" for
// anything op throws.
template <class F>
std::int32_t Guarded(const char* name, const char* suffix, F op) noexcept
{
    // The outer try covers the lock and the logging. It returns -4 without a log line, because the
    // logging may be what threw, and an exception leaving a noexcept function would end the
    // process.
    try {
        TOstrapiState& s = State();
        // The caller holds this lock while it waits for the worker. An op must therefore not call
        // an export: the worker would wait for a lock whose holder is waiting for the worker.
        wyv::LockGuard g(s.ExportLock);
        // Started is read under the lock that DoStart and TearDown also run under, so the session
        // cannot end between this test and the end of op.
        if (!s.Started) {
            Log(std::string(name) + ": Ostrapi was not initialized" + suffix);
            return -2;
        }
        try {
            // The data layer is the worker's alone (RunOnWorker).
            std::int32_t result = -4;
            // The lambda refers to result and s on this stack, so it must have finished before
            // RunOnWorker returns. A false return is turned into an exception so that it shares
            // the log line and the -4 of a failing op.
            if (!s.Worker->RunOnWorker([&] { result = op(s); }))
                throw std::runtime_error("the worker is gone");
            return result;
        } catch (...) {
            // For GetOrders the line reads "Failed to GetOrders() Ostrapi". The exception's own
            // text is not logged.
            Log(std::string("Failed to ") + name + "() Ostrapi");
            return -4;
        }
    } catch (...) {
        return -4;
    }
}

// Runs before the callers' null check, so each pointer is tested by itself: with records null,
// *count is still set to 0.
template <class T>
void Clear(std::int32_t* count, T** records)
{
    if (count != nullptr)
        *count = 0;
    if (records != nullptr)
        *records = nullptr;
}

} // namespace

// Start cannot go through Guarded, which answers -2 until Started is set and needs a worker that
// does not exist yet. DoStart runs on the host's calling thread instead.
OSTRAPI_EXPORT std::int32_t Start(winmsg::UINT hostMessage, winmsg::HWND hostWindow, std::int32_t currencyId,
                                  const char* login, const char* password, const char* settingsUrl) noexcept
{
    try {
        TOstrapiState& s = State();
        wyv::LockGuard g(s.ExportLock);
        return DoStart(s, hostMessage, hostWindow, currencyId, login, password, settingsUrl);
    } catch (...) {
        return -4;
    }
}

// Runs on the calling thread, not through RunOnWorker, because the teardown waits for the worker
// to end and the worker cannot wait for itself. The true asks for the internal API library to be
// closed as well.
OSTRAPI_EXPORT std::int32_t Finish() noexcept
{
    try {
        TOstrapiState& s = State();
        wyv::LockGuard g(s.ExportLock);
        return DoFinish(s, true);
    } catch (...) {
        return -4;
    }
}

OSTRAPI_EXPORT std::int32_t GetAccountsData(std::int32_t accountId, std::int32_t* count,
                                            OstrapiAccountData** records) noexcept
{
    // The outputs are cleared before anything can fail, so a host that ignores the return code
    // finds zero records and a null array after -12, -2 or a lost worker.
    Clear(count, records);
    // This test comes before the lock and the started check, so a null pointer gives -12 even when
    // the library was never started.
    if (count == nullptr || records == nullptr)
        return -12;
    return Guarded("GetAccountsData", "",
                   [&](TOstrapiState& s) { return GetAccountsDataOp(s, accountId, count, records); });
}

OSTRAPI_EXPORT std::int32_t GetOrders(std::int32_t orderId, std::int32_t* count, OstrapiOrder** records) noexcept
{
    Clear(count, records);
    if (count == nullptr || records == nullptr)
        return -12;
    return Guarded("GetOrders", "", [&](TOstrapiState& s) { return GetOrdersOp(s, orderId, count, records); });
}

OSTRAPI_EXPORT std::int32_t GetPositions(std::int32_t accountId, std::int32_t symbolId, std::int32_t* count,
                                         OstrapiPosition** records) noexcept
{
    Clear(count, records);
    if (count == nullptr || records == nullptr)
        return -12;
    return Guarded("GetPositions", "",
                   [&](TOstrapiState& s) { return GetPositionsOp(s, accountId, symbolId, count, records); });
}

OSTRAPI_EXPORT std::int32_t GetInstruments(std::int32_t flag1, std::int32_t flag2, std::int32_t flag3,
                                           std::int32_t* count, OstrapiInstrument** records) noexcept
{
    Clear(count, records);
    if (count == nullptr || records == nullptr)
        return -12;
    return Guarded("GetInstruments", "",
                   [&](TOstrapiState& s) { return GetInstrumentsOp(s, flag1, flag2, flag3, count, records); });
}

OSTRAPI_EXPORT std::int32_t GetFxLotSize(std::int32_t accountId, std::int32_t* lotSize) noexcept
{
    // With a single output the null test comes first and the zero after it, so a -2 leaves 0 in
    // *lotSize and not the host's old value.
    if (lotSize == nullptr)
        return -12;
    *lotSize = 0;
    return Guarded("GetFxLotSize", "", [&](TOstrapiState& s) { return GetFxLotSizeOp(s, accountId, lotSize); });
}

// Shares QuotesOp with StopQuotes; the last argument, true here and false there, picks the
// direction.
OSTRAPI_EXPORT std::int32_t StartQuotes(std::int32_t instrumentId) noexcept
{
    return Guarded("StartQuotes", "", [&](TOstrapiState& s) { return QuotesOp(s, instrumentId, true); });
}

OSTRAPI_EXPORT std::int32_t StopQuotes(std::int32_t instrumentId) noexcept
{
    return Guarded("StopQuotes", "", [&](TOstrapiState& s) { return QuotesOp(s, instrumentId, false); });
}

OSTRAPI_EXPORT std::int32_t GetQuotesHistory(std::int32_t instrumentId, std::int32_t aggregateTypeId, double fromTime,
                                             double toTime) noexcept
{
    return Guarded("GetQuotesHistory", "", [&](TOstrapiState& s) {
        return GetQuotesHistoryOp(s, instrumentId, aggregateTypeId, fromTime, toTime);
    });
}

OSTRAPI_EXPORT std::int32_t IssueOrder(std::int32_t accountId, std::int32_t instrumentId, std::int32_t orderTypeId,
                                       std::int32_t operation, std::int32_t lotsQty, double rqPrice) noexcept
{
    return Guarded("IssueOrder", "", [&](TOstrapiState& s) {
        return IssueOrderOp(s, accountId, instrumentId, orderTypeId, operation, lotsQty, rqPrice);
    });
}

OSTRAPI_EXPORT std::int32_t ModifyOrder(std::int32_t orderId, double rqPrice, std::int32_t rqLotsQty) noexcept
{
    // The "." suffix alters nothing but the log text: "ModifyOrder: Ostrapi was not initialized."
    // ends in a full stop, while the GetOrders line does not.
    return Guarded("ModifyOrder", ".", [&](TOstrapiState& s) { return ModifyOrderOp(s, orderId, rqPrice, rqLotsQty); });
}

OSTRAPI_EXPORT std::int32_t CancelOrder(std::int32_t orderId) noexcept
{
    return Guarded("CancelOrder", ".", [&](TOstrapiState& s) { return CancelOrderOp(s, orderId, false); });
}

// The same op as CancelOrder, with true as the last argument, so a change to CancelOrderOp affects
// both exports.
OSTRAPI_EXPORT std::int32_t CancelOrderReplaceToMarket(std::int32_t orderId) noexcept
{
    return Guarded("CancelOrderReplaceToMarket", ".",
                   [&](TOstrapiState& s) { return CancelOrderOp(s, orderId, true); });
}

OSTRAPI_EXPORT std::int32_t ClosePositionAtMarket(std::int32_t accountId, std::int32_t instrumentId) noexcept
{
    return Guarded("ClosePositionAtMarket", "",
                   [&](TOstrapiState& s) { return ClosePositionAtMarketOp(s, accountId, instrumentId); });
}

// Here operation comes first, while IssueOrder takes accountId first and operation fourth. All
// five parameters are int32, so swapped arguments compile without complaint.
OSTRAPI_EXPORT std::int32_t IssueRfq(std::int32_t operation, std::int32_t accountId, std::int32_t instrumentId,
                                     std::int32_t lotSize, std::int32_t lotsQty) noexcept
{
    return Guarded("IssueRfq", "", [&](TOstrapiState& s) {
        return IssueRfqOp(s, operation, accountId, instrumentId, lotSize, lotsQty);
    });
}

OSTRAPI_EXPORT std::int32_t CancelRfq(std::int32_t rfqId) noexcept
{
    return Guarded("CancelRfq", "", [&](TOstrapiState& s) { return CancelRfqOp(s, rfqId); });
}

OSTRAPI_EXPORT std::int32_t ConfirmRfq(std::int32_t rfqId, std::int32_t operation) noexcept
{
    return Guarded("ConfirmRfq", "", [&](TOstrapiState& s) { return ConfirmRfqOp(s, rfqId, operation); });
}

OSTRAPI_EXPORT std::int32_t ObtainServerTime() noexcept
{
    return Guarded("ObtainServerTime", "", [&](TOstrapiState& s) { return ObtainServerTimeOp(s); });
}

// Does not ask for Started, so the host can still hand back records after Finish. Record and Data
// are released with free, so whoever fills them must allocate them with malloc or calloc.
OSTRAPI_EXPORT std::int32_t ReleaseData(OstrapiNotification* record) noexcept
{
    try {
        TOstrapiState& s = State();
        wyv::LockGuard g(s.ExportLock);
        if (record == nullptr)
            return 0;
        // Kind is copied out because the record is already freed when the later tests and the log
        // line need it.
        const std::int32_t kind = record->Kind;
        // Kinds 2 to 18 carry a second block in Data. It goes first, since its pointer lies inside
        // the record; a null Data is harmless to free.
        if (kind >= 2 && kind <= 18) {
            std::free(record->Data);
            std::free(record);
            return 0;
        }
        // The record itself goes for the remaining kinds too. Kind 0 is then a success, while kind
        // 1 or 19, for example, is logged and gives -4. The host must not touch or release the
        // record again after that -4.
        std::free(record);
        if (kind == 0)
            return 0;
        Log("ERROR on ReleaseData - destructor not found for type " + std::to_string(kind));
        return -4;
    } catch (...) {
        DebugOutput("Ostrapi.ReleaseData exception");
        return -4;
    }
}
