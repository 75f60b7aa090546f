/*
 * Answers the host's queries for accounts, orders, positions, instruments and a lot size from the
 * data behind the API proxy. The list queries take a row set from the worker, allocate one zeroed
 * array for the host, copy the rows into it and log them. TAnswer frees that array if a step
 * throws before the query marks it as kept. The results are 0 for success, -13 for nothing found,
 * -4 for a missing row or user, and -12 for bad parameters.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "broker/Ostrapi/OstrapiLog.h"
#include "broker/Ostrapi/Operations.h"
#include "broker/Ostrapi/ZdApiProxy.h"
#include "broker/Zd/containers/ReferenceArrays.h"

namespace ostrapi {

namespace {

// Zeroed memory matters because rows that are skipped later are left as they are and must read as
// zeros. The block has to come from calloc since it is released with free, and no constructors
// run, so T must be plain data. A count of 0 or less still gets room for one element, so a null
// result can only mean that memory ran out.
template <class T>
T* Allocate(std::int32_t n)
{
    void* p = std::calloc(static_cast<std::size_t>(n > 0 ? n : 1), sizeof(T));
    if (p == nullptr)
        throw std::bad_alloc();
    return static_cast<T*>(p);
}

// For log lines only: the stream's default of six significant digits turns 1234567 into
// 1.23457e+06, while the host's records keep the full value.
std::string Num(double v)
{
    std::ostringstream o;
    o << v;
    return o.str();
}

// Stops at the first zero or after n characters, so a field filled to its last byte without a
// terminator is not read past its end.
std::string Text(const char* chars, std::size_t n) { return std::string(chars, strnlen(chars, n)); }

const char* SideText(std::uint8_t side) { return side == 1 ? "Buy" : side == 2 ? "Sell" : "Undef"; }

// The instrument's name (or "N/A") and price multiplier (1 when unknown).
void InstrumentInfo(TZdAPIProxy& zd, std::int32_t id, char (&name)[16], double& multiplier)
{
    const zd::ZdEInstrumentRecord* ins = zd.ZdAPI_PD_InstrumentById(id);
    const std::u16string text = ins ? ins->DisplaySymbol.Str() : std::u16string();
    // A known instrument with an empty symbol also becomes "N/A", but it keeps its own multiplier.
    ToHostText(name, sizeof name, text.empty() ? u"N/A" : text);
    multiplier = ins ? static_cast<double>(ins->InstrumentValue5) : 1.0;
}

// Frees what was allocated when a step fails, so the host is left nothing.
template <class T>
struct TAnswer {
    // A reference to the host's own pointer, so the clean-up also sets what the host sees to null
    // and leaves it no pointer to freed memory.
    T*& Records;
    bool Keep = false;
    ~TAnswer()
    {
        if (!Keep) {
            std::free(Records);
            Records = nullptr;
        }
    }
};

} // namespace

std::int32_t GetAccountsDataOp(TOstrapiState& s, std::int32_t accountId, std::int32_t* count,
                               OstrapiAccountData** records)
{
    TZdAPIProxy& zd = *s.Zd;
    const auto* user = static_cast<const zd::ZdEUserRecord*>(zd.ZdAPI_FR_COMMON_GetFRData(s.Worker->UserSet(), 0));
    if (user == nullptr) {
        Log("GetAccountsData returned NULL");
        return -4;
    }
    std::int32_t accounts = 0;
    // The accounts form a linked list with no stored length, so they are counted once to size the
    // array and walked again to fill it.
    for (const zd::TIntRMNode* n = user->Accounts; n != nullptr; n = n->Next)
        ++accounts;
    if (accounts == 0) {
        Log("GetAccountsData: accounts are absent");
        return -13;
    }
    Log("OstrapiAccountData is completed:");
    const std::int32_t n = accountId != 0 ? 1 : accounts;
    *records = Allocate<OstrapiAccountData>(n);
    *count = n;
    TAnswer<OstrapiAccountData> answer{*records};
    std::int32_t copied = 0, index = 0;
    for (const zd::TIntRMNode* node = user->Accounts; node != nullptr; node = node->Next, ++index) {
        const auto* a = static_cast<const zd::ZdEDealerAccountRecord*>(node->Record);
        if (accountId != 0 && (a == nullptr || a->AccountId != accountId))
            continue;
        // With accountId 0, each account keeps its place in the list. For one account the array
        // has a single entry: if the wanted account is third, index is 2 but the record goes to
        // entry 0.
        OstrapiAccountData& r = (*records)[accountId != 0 ? 0 : index];
        if (a == nullptr) {
            Log("ZdEDealerAccountRecord is NULL");
        } else {
            r = OstrapiAccountData{a->AccountId, a->Equity,   a->Cash,       a->FPL,  a->UPL,
                                   a->MarginReq, a->AvEquity, a->CreditLine, a->VMCL, a->IMCL};
        }
        // An account node without a record counts as well when all are asked for: it leaves a
        // zeroed entry and the call can still return 0.
        ++copied;
        Log("AccountId=" + std::to_string(r.AccountId) + ": Equity=" + Num(r.Equity) + ": Cash=" + Num(r.Cash) +
            ": FPL=" + Num(r.FPL) + ": UPL=" + Num(r.UPL) + ": MarginReq=" + Num(r.MarginReq) + ": AvEquity=" +
            Num(r.AvEquity) + ": CreditLine=" + Num(r.CreditLine) + ": VMCL=" + Num(r.VMCL) + ": IMCL=" + Num(r.IMCL));
        if (accountId != 0)
            break;
    }
    // Set before the result is chosen, so the host also receives the zeroed one-entry array when
    // the wanted account was not found and -13 is returned.
    answer.Keep = true;
    return copied > 0 ? 0 : -13;
}

std::int32_t GetOrdersOp(TOstrapiState& s, std::int32_t orderId, std::int32_t* count, OstrapiOrder** records)
{
    TZdAPIProxy& zd = *s.Zd;
    const std::int32_t set = s.Worker->OrderSet();
    const std::int32_t n = zd.ZdAPI_FR_COMMON_GetFRCount(set);
    if (n <= 0) {
        Log("GetOrders: orders are absent");
        return -13;
    }
    Log("OstrapiOrder is completed:");
    const std::int32_t size = orderId == 0 ? n : 1;
    *records = Allocate<OstrapiOrder>(size);
    *count = size;
    TAnswer<OstrapiOrder> answer{*records};
    std::int32_t copied = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const auto* o = static_cast<const zd::ZdEOrderRecord*>(zd.ZdAPI_FR_COMMON_GetFRData(set, i));
        // When one order is wanted, missing rows and other orders are passed over here, so the
        // null branch below is reached only when all are listed.
        if (orderId != 0 && (o == nullptr || static_cast<std::int32_t>(o->OrderId) != orderId))
            continue;
        if (i >= size && orderId == 0)
            break; // the set grew since it was counted
        OstrapiOrder& r = (*records)[orderId == 0 ? i : 0];
        if (o == nullptr) {
            // A missing row keeps its place in the array with placeholder texts, but it is not
            // counted as copied. If no row could be read, the result is -13.
            ToHostText(r.SymbolName, sizeof r.SymbolName, u"N/A");
            ToHostText(r.BuySell, sizeof r.BuySell, u"Undef");
            Log("ZdEOrderRecord is NULL");
            continue;
        }
        double multiplier = 1;
        r.AccountId = static_cast<std::int32_t>(o->AccountId);
        r.OrderId = static_cast<std::int32_t>(o->OrderId);
        r.SymbolID = static_cast<std::int32_t>(o->InstrumentId);
        // Must run before the price is set, because it supplies the multiplier: a stored price of
        // 1.25 with a multiplier of 100 reaches the host as 125.
        InstrumentInfo(zd, r.SymbolID, r.SymbolName, multiplier);
        std::strncpy(r.BuySell, SideText(o->Side), sizeof r.BuySell);
        r.Size = static_cast<std::int32_t>(RoundHalfEven(o->Amount));
        r.Price = static_cast<double>(o->Price) * multiplier;
        r.OrderType = static_cast<std::int32_t>(o->OrderType);
        // The bytes are copied unchanged into the host's field; only the log line converts them to
        // a date-time.
        std::memcpy(&r.IssueDate, o->IssueTime, sizeof r.IssueDate);
        r.Status = static_cast<std::int32_t>(o->Status);
        ++copied;
        Log("AccountId=" + std::to_string(r.AccountId) + ": OrderId=" + std::to_string(r.OrderId) +
            ": SymbolID=" + std::to_string(r.SymbolID) + ": SymbolName=" + Text(r.SymbolName, 16) +
            ": Buy/Sell=" + Text(r.BuySell, 12) + ": Size=" + std::to_string(r.Size) + ": Price=" + Num(r.Price) +
            ": OrderType=" + std::to_string(r.OrderType) + ": IssueDate=" + Num(UnixMsToDateTime(r.IssueDate)) +
            ": Status=" + std::to_string(r.Status));
        if (orderId != 0)
            break;
    }
    answer.Keep = true;
    return copied > 0 ? 0 : -13;
}

std::int32_t GetPositionsOp(TOstrapiState& s, std::int32_t accountId, std::int32_t symbolId, std::int32_t* count,
                            OstrapiPosition** records)
{
    // Both ids must be zero, meaning all positions, or both must be set, meaning one account and
    // symbol. An account of 5 with symbol 0 is refused with -12 before anything is allocated.
    if ((accountId == 0) != (symbolId == 0)) {
        Log("GetPositions: invalid parameters.");
        return -12;
    }
    TZdAPIProxy& zd = *s.Zd;
    const std::int32_t set = s.Worker->PositionSet();
    const std::int32_t n = zd.ZdAPI_FR_COMMON_GetFRCount(set);
    if (n <= 0) {
        Log("GetPositions: positions are absent");
        return -13;
    }
    Log("OstrapiPosition is completed:");
    const bool all = accountId == 0;
    const std::int32_t size = all ? n : 1;
    *records = Allocate<OstrapiPosition>(size);
    *count = size;
    TAnswer<OstrapiPosition> answer{*records};
    std::int32_t copied = 0;
    for (std::int32_t i = 0; i < n && (!all || i < size); ++i) {
        const auto* row = static_cast<const zd::TReferenceEntry*>(zd.ZdAPI_FR_COMMON_GetFRData(set, i));
        if (row == nullptr) {
            Log("ZdEReferenceMap is NULL");
            // When all are listed, a skipped row leaves a zeroed entry at its index, so later rows
            // do not move up.
            continue;
        }
        // The set mixes two record types, and Key2 tells which one Record points to: 1 is a
        // position and any other value is treated as a ticket. The casts below depend on this
        // choice.
        const bool position = row->Key2 == 1;
        if (row->Record == nullptr) {
            Log(position ? "PZdEPositionRecord is NULL" : "PZdETicketRecord is NULL");
            continue;
        }
        // Both branches fill these same variables, so the filter, the copying and the logging
        // below are written once for either type.
        std::int32_t account, instrument, size32;
        double traded, last, fpl, margin;
        std::uint8_t side;
        if (position) {
            const auto* p = static_cast<const zd::ZdEPositionRecord*>(row->Record);
            account = p->AccountId, instrument = p->InstrumentId, size32 = static_cast<std::int32_t>(p->AbsAmount);
            traded = p->OpenPrice, last = p->ClosePrice, fpl = p->FPL, margin = p->Margin, side = p->Side;
        } else {
            const auto* t = static_cast<const zd::ZdETicketRecord*>(row->Record);
            account = t->AccountId, instrument = t->InstrumentId, size32 = static_cast<std::int32_t>(t->Amount);
            traded = t->OpenPrice, last = t->ClosePrice, fpl = t->FPL, margin = t->Margin, side = t->Side;
        }
        // The filter has to wait until here, since the account and instrument can be read only
        // once the record type is known.
        if (!all && (account != accountId || instrument != symbolId))
            continue;
        OstrapiPosition& r = (*records)[all ? i : 0];
        double multiplier = 1;
        r.AccountId = account;
        r.SymbolID = instrument;
        InstrumentInfo(zd, instrument, r.SymbolName, multiplier);
        std::strncpy(r.Operation, SideText(side), sizeof r.Operation);
        r.Size = size32;
        // Both prices are scaled by the instrument's multiplier, while FPL and margin are passed
        // on as stored.
        r.TradedPrice = traded * multiplier;
        r.LastPrice = last * multiplier;
        r.FPL = fpl;
        r.Margin = margin;
        ++copied;
        Log("AccountId=" + std::to_string(r.AccountId) + ": SymbolID=" + std::to_string(r.SymbolID) +
            ": SymbolName=" + Text(r.SymbolName, 16) + ": Operation=" + Text(r.Operation, 12) +
            ": Size=" + std::to_string(r.Size) + ": TradedPrice=" + Num(r.TradedPrice) +
            ": LastPrice=" + Num(r.LastPrice) + ": FPL=" + Num(r.FPL) + ": Margin=" + Num(r.Margin));
        // The first match ends the search, so further rows for the same account and symbol are not
        // added together or reported.
        if (!all)
            break;
    }
    answer.Keep = true;
    return copied > 0 ? 0 : -13;
}

std::int32_t GetInstrumentsOp(TOstrapiState& s, std::int32_t flag1, std::int32_t flag2, std::int32_t flag3,
                              std::int32_t* count, OstrapiInstrument** records)
{
    // The rules are applied before the set is fetched and counted. Each flag is cut to its low
    // byte, so 256 arrives as 0.
    s.Worker->ApplyInstrumentFRRules(static_cast<std::uint8_t>(flag1), static_cast<std::uint8_t>(flag2),
                                     static_cast<std::uint8_t>(flag3));
    TZdAPIProxy& zd = *s.Zd;
    const std::int32_t set = s.Worker->InstrumentSet();
    const std::int32_t n = zd.ZdAPI_FR_COMMON_GetFRCount(set);
    *count = n;
    if (n <= 0) {
        *count = 0;
        Log("GetInstruments: instruments are absent");
        return -13;
    }
    Log("OstrapiInstrument is completed:");
    *records = Allocate<OstrapiInstrument>(n);
    TAnswer<OstrapiInstrument> answer{*records};
    answer.Keep = true; // a nil row keeps what was filled (the host frees it)
    for (std::int32_t i = 0; i < n; ++i) {
        const void* row = zd.ZdAPI_FR_COMMON_GetFRData(set, i);
        if (row == nullptr) {
            Log("ZdEInstrumentRecord is NULL");
            // The count stays at the full number of rows: if row 2 of 5 is missing, entries 0 and
            // 1 are filled, 2 to 4 are zero and the count is 5.
            return -4;
        }
        OstrapiInstrument& r = (*records)[i];
        // Only the id is taken from the row, whose type is not otherwise relied on; the name comes
        // from a lookup by that id. An unknown instrument is given an empty text here, not "N/A".
        std::memcpy(&r.InstrumentId, row, sizeof r.InstrumentId); // the row's first word
        const zd::ZdEInstrumentRecord* ins = zd.ZdAPI_PD_InstrumentById(r.InstrumentId);
        ToHostText(r.InstrumentName, sizeof r.InstrumentName, ins ? ins->DisplaySymbol.Str() : std::u16string());
        Log("InstrumentId=" + std::to_string(r.InstrumentId) + ": InstrumentName=" + Text(r.InstrumentName, 16));
    }
    return 0;
}

std::int32_t GetFxLotSizeOp(TOstrapiState& s, std::int32_t accountId, std::int32_t* lotSize)
{
    // Here 0 does not stand for all accounts: it is refused like a negative id, and lotSize is
    // left untouched.
    if (accountId <= 0) {
        Log("GetFxLotSize: invalid AccountId parameter.");
        return -12;
    }
    *lotSize = LotCeiling(s.Zd->ZdAPI_PD_GetLotSize(accountId, 1, 0));
    return 0;
}

} // namespace ostrapi
