/*
 * Serves broker and security trade-activity reports over COM, reading the engine's item afresh at
 * each call instead of caching rows. Subscribe obtains the item and Hold stores and hooks it; from
 * then on the item's change callbacks reach clients through the report's Fire. Asking a report for
 * a record creates a row object that counts the report, remembers the item and keeps a cursor
 * index. Row reads go through Live and Current, so they fail once the report has let the item go.
 * Macros stamp out the members that differ between the two reports and the two row classes only in
 * their types.
 */
#include "app/kvhub2/com/market/KvTradeActivityUnit.h"

#include <utility>

#include "app/kvhub2/com/types/FieldTables.h"

namespace kvcom {

using namespace ulmar;

namespace {

// The value ids must stay one unbroken run, because the distance from this first id is the index
// into a row's values: 91 gives 0 and 113 gives 22, the last of the 23.
constexpr std::int32_t kFirstValueField = kvtlb::kvField_BuyNumberOfTrades; // 91
constexpr std::int32_t kLastValueField = kvtlb::kvField_ActivityHasTotals;  // 113

// Both ends count, so 91 and 113 pass while 90 and 114 do not. This guards the subtraction in
// ValueOf; a row's key field lies outside the test and is handled apart by HasField and
// get_Values.
bool isValueField(std::int32_t f) { return f >= kFirstValueField && f <= kLastValueField; }

// A new row of class Row on the report (counted through its default interface) at idx.
template <class Row, class Iface>
void makeRow(TKvBuySellTradeActivityBase* base, com::IUnknown* counted, com::LONG idx, Iface** out)
{
    // The index is not tested while the row is made. It becomes the cursor, and an index without a
    // row shows up as the range error when Current is first read.
    Row* row = KvNewRecord<Row>();
    // The same report goes in twice: the base pointer lets the row ask for its item, the COM
    // pointer carries the reference that keeps the report alive.
    row->Init(base, counted, idx);
    *out = row;
}

} // namespace

// ---- what both reports share ----

void TKvBuySellTradeActivityBase::Hold(TInterfacedDataItem* item)
{
    // Thrown before anything is stored, so a failed subscription leaves the report with no item
    // and no hooks.
    if (!item)
        throw KvException("Invalid data item class for a trade activity");
    FItem = item;
    // Comes after the assignment because HookChanges works on FItem, not on an argument.
    HookChanges(true);
}

// Adds or removes the three bracket delegates as one set, so that what was hooked is exactly what
// gets unhooked. Removal works on the current FItem and must therefore run before that pointer is
// cleared.
void TKvBuySellTradeActivityBase::HookChanges(bool on)
{
    KvHookChanges<&TKvBuySellTradeActivityBase::DataItemBeginChanges, &TKvBuySellTradeActivityBase::DataItemEndChanges,
                  &TKvBuySellTradeActivityBase::DataItemStatusChange>(FItem, this, on);
}

// Lets the item go in reverse order of Hold. FinalRelease runs this as well, so it has to bear a
// report that never had an item or has already dropped it: the block is then skipped and only
// DoUnsubscribed runs.
void TKvBuySellTradeActivityBase::DoUnsubscribe()
{
    if (FItem) {
        // The delegates come off while the item is still subscribed. After the next step the item
        // may be gone, and its callbacks would otherwise still point at this report.
        HookChanges(false);
        if (UlmarConnection)
            UlmarConnection->UnsubscribeDataItem(*FItem);
        // With the connection and the item both cleared, Held fails for later calls, rows made
        // earlier find their item no longer held, and the assertion in Subscribe refuses another
        // subscription until a connection is set again.
        UlmarConnection = nullptr;
        FItem = nullptr;
    }
    DoUnsubscribed();
}

// Members that read the item go through here, so that a missing item becomes a failure naming the
// trade activity. Item() is for places where null is itself an answer, such as the test in the
// owner members.
TInterfacedDataItem* TKvBuySellTradeActivityBase::Held() const { return KvHeld(FItem, "Trade activity"); }

// ---- the reports ----

void TKvBrokerBuySellTradeActivity::Subscribe(std::int32_t brokerId, double from, double to)
{
    // The connection must be set beforehand, and a report takes one item at a time: a second
    // Subscribe would overwrite FItem while the first item still had its delegates hooked.
    ULMAR_ASSERT(UlmarConnection && !Item(), "KvBrokerBuySellTradeActivityUnit");
    // The broker id and the two dates go to the engine as given; a null result is turned into an
    // exception by Hold.
    Hold(activityitem::SubscribeBroker(*UlmarConnection, brokerId, from, to));
}

void TKvStockBuySellTradeActivity::Subscribe(const std::string& symbol, std::int32_t sourceId, double from, double to)
{
    ULMAR_ASSERT(UlmarConnection && !Item(), "KvStockBuySellTradeActivityUnit");
    TSymbolSourceId source{};
    // The client's enum value is translated before the engine is called, so an unknown one throws
    // with nothing subscribed and nothing to undo.
    if (!TryKvOleEnumToSymbolSourceId(sourceId, source))
        throw KvException("Invalid SymbolSource: " + std::to_string(sourceId));
    // The engine call takes the translated source as a byte, not the client's number. The getters
    // for the root and leaf source make the opposite trip, from engine source back to the client's
    // enum.
    Hold(activityitem::SubscribeStock(*UlmarConnection, symbol, static_cast<std::uint8_t>(source), from, to));
}

// The cast chooses the interface that is passed as the event's sender. The shared base does not
// know that interface, which is why its three callbacks call a virtual Fire with only the event
// id.
void TKvBrokerBuySellTradeActivity::Fire(com::DISPID id)
{
    KvFireSelf(sinks(), static_cast<kvtlb::IKvBrokerBuySellTradeActivity*>(this), id);
}

void TKvStockBuySellTradeActivity::Fire(com::DISPID id)
{
    KvFireSelf(sinks(), static_cast<kvtlb::IKvStockBuySellTradeActivity*>(this), id);
}

// Getter for an enum member. The cast changes the type and not the number, so expr must already be
// in the client's numbering, as SymbolSourceIdToKvOleEnum delivers it.
#define KV_ENUM(Class, Name, Type, expr) \
    KV_MEMBER_GET(Class, Name, kvtlb::Type, kvtlb::Type{}, static_cast<kvtlb::Type>(expr))

// Defines the members both reports have in common; they are a macro because the class name, the
// item type and the row interface vary. In get_Recs a null Value is refused before Frame is
// entered, and *Value is cleared first so that a failure leaves null behind. Held() is called
// there just for its exception: without it a row could be made on a report that has no item. The
// cast to IDispatch gives makeRow one definite COM pointer to count.
#define KV_REPORT(Class, ItemType, Row, RowIface)                                                                   \
    KV_DATA_ITEM_STATE_MEMBERS(Class, Held()->Status(), activityitem::ServiceId(Held()), Held()->Id(), KvWholeToCy, \
                               Held()->ErrorText(), Held()->ChangedTime())                                          \
    KV_DATA_ITEM_OWNER_MEMBERS(Class, ItemType, Item() != nullptr)                                                  \
    KV_MEMBER_GET(Class, Count, com::LONG, 0, activityitem::RowCount(Held()))                                       \
    KV_MEMBER_GET(Class, FromDateTime, com::DATE, 0, activityitem::FromDateTime(Held()))                            \
    KV_MEMBER_GET(Class, ToDateTime, com::DATE, 0, activityitem::ToDateTime(Held()))                                \
    com::HRESULT Class::get_Recs(com::LONG Idx, RowIface** Value) /* NOLINT(bugprone-macro-parentheses): a type */  \
    {                                                                                                               \
        if (!Value)                                                                                                 \
            return com::E_POINTER;                                                                                  \
        *Value = nullptr;                                                                                           \
        return Frame([&] {                                                                                          \
            Held();                                                                                                 \
            makeRow<Row>(this, static_cast<com::IDispatch*>(this), Idx, Value);                                     \
        });                                                                                                         \
    }                                                                                                               \
    KV_TABLE_RECS_MEMBER(Class, RowIface)

// The row types cross over: a broker's report lists securities, so its rows are stock items, and a
// security's report lists brokers, so its rows are broker items. Swapping them would put the wrong
// key field on the rows.
KV_REPORT(TKvBrokerBuySellTradeActivity, kvtlb::kvDataItemType_BrokerBuySellTradeActivity,
          TKvStockBuySellTradeActivityItem, kvtlb::IKvStockBuySellTradeActivityItem)
KV_REPORT(TKvStockBuySellTradeActivity, kvtlb::kvDataItemType_StockBuySellTradeActivity,
          TKvBrokerBuySellTradeActivityItem, kvtlb::IKvBrokerBuySellTradeActivityItem)

KV_MEMBER_GET(TKvBrokerBuySellTradeActivity, BrokerId, com::LONG, 0, activityitem::BrokerId(Held()))
KV_MEMBER_GET(TKvStockBuySellTradeActivity, Symbol, com::BSTR, nullptr, KvBstr(activityitem::Symbol(Held())))
KV_ENUM(TKvStockBuySellTradeActivity, RootSymbolSourceId, kvSymbolSourceId,
        SymbolSourceIdToKvOleEnum(TSymbolSourceId(activityitem::RootedSource(Held()))))
KV_ENUM(TKvStockBuySellTradeActivity, LeafSymbolSourceId, kvSymbolSourceId,
        SymbolSourceIdToKvOleEnum(TSymbolSourceId(activityitem::LeafSource(Held()))))

com::HRESULT TKvBrokerBuySellTradeActivity::get_Stocks(com::LONG Idx, kvtlb::IKvStockBuySellTradeActivityItem** Value)
{
    // Another name for get_Recs, so both share its pointer test and its Held check. Each
    // successful call makes a new row object, even for an index asked for before.
    return get_Recs(Idx, Value);
}

com::HRESULT TKvStockBuySellTradeActivity::get_Brokers(com::LONG Idx, kvtlb::IKvBrokerBuySellTradeActivityItem** Value)
{
    return get_Recs(Idx, Value);
}

#undef KV_REPORT

// ---- the rows ----

void TKvBuySellTradeActivityItem::Init(TKvBuySellTradeActivityBase* activity, com::IUnknown* counted,
                                       std::int32_t index)
{
    // Taken before the pointer is stored and given back by ReleaseActivity. This one reference is
    // what keeps the uncounted FActivity pointer valid for the row's life.
    counted->AddRef();
    FCounted = counted;
    FActivity = activity;
    // Remembered so that Live can tell whether the report still holds this very item. It is not a
    // reference on the item, which can go while the row remains.
    FItem = activity->Item();
    FIndex = index;
    // Copied at creation, so a later change of the report's setting does not reach rows already
    // handed out.
    FTimezoneConversion = activity->TimezoneConversion;
}

void TKvBuySellTradeActivityItem::ReleaseActivity()
{
    // Cleared before the reference is given back, since the report may be destroyed by that
    // Release and this pointer would then dangle.
    FActivity = nullptr;
    // The exchange empties the member before Release runs, so a repeated or nested call finds null
    // and cannot release the same reference twice.
    if (com::IUnknown* c = std::exchange(FCounted, nullptr))
        c->Release();
}

// Count and Current both begin here, so the check is made again at every read and not just when
// the row is created.
const TInterfacedDataItem* TKvBuySellTradeActivityItem::Live() const
{
    // The item may be gone once the report has let it go.
    return KvStillHeld(FActivity, FItem, FClassName, "the report is no longer subscribed");
}

// Puts the value of one field id into out. For id 93 the index is 93 − 91 = 2, the same slot of
// Reals that get_BuyTurnover reads. False leaves out untouched, and get_Values then answers
// VT_NULL.
bool TKvBuySellTradeActivityItem::ValueOf(std::int32_t field, com::VARIANT& out) const
{
    // Tested before the row is fetched, so a foreign id gives false even when the cursor stands on
    // no row.
    if (!isValueField(field))
        return false;
    const activityitem::TActivityRow row = Current();
    const int i = field - kFirstValueField;
    // Ints and Reals share one numbering, and an index is meaningful in just one of them; the kind
    // says which. The named getters make the same choice by hand, so a change of kind has to be
    // made in both places.
    switch (activityitem::KindOf(i)) {
        case activityitem::vkInt:
            // Whole numbers go out as 64-bit integers where that setting allows it, otherwise as
            // currency. A client reading by field id must thus expect either type, whereas the
            // named getters have a fixed one.
            if (InternalServices().Int64Supported) {
                out.vt = com::VT_I8;
                out.llVal = row.Ints[i];
            } else {
                out.vt = com::VT_CY;
                // A currency variant counts ten-thousandths, so a whole 1250 has to be stored as
                // 12500000 to read as 1250.
                out.cyVal = KvWholeToCy(row.Ints[i]);
            }
            break;
        case activityitem::vkReal:
            out.vt = com::VT_R8;
            out.dblVal = row.Reals[i];
            break;
        // Flags are kept among the integers, in slots 20 to 22; any nonzero number counts as true.
        case activityitem::vkFlag: out = vBool(row.Ints[i] != 0); break;
    }
    return true;
}

// The value index of each named member, by kvField id − 91.
#define KV_ROW_VALUES(Class)                                                                                    \
    KV_MEMBER_GET(Class, BuyNumberOfTrades, std::int64_t, 0, Current().Ints[0])                                 \
    KV_MEMBER_GET(Class, BuyTotalTradedVolume, std::int64_t, 0, Current().Ints[1])                              \
    KV_MEMBER_GET(Class, BuyTurnover, double, 0, Current().Reals[2])                                            \
    KV_MEMBER_GET(Class, BuyCallsClassValue, double, 0, Current().Reals[3])                                     \
    KV_MEMBER_GET(Class, BuyCallsContracts, std::int64_t, 0, Current().Ints[4])                                 \
    KV_MEMBER_GET(Class, BuyCallsTrades, std::int64_t, 0, Current().Ints[5])                                    \
    KV_MEMBER_GET(Class, BuyPutsClassValue, double, 0, Current().Reals[6])                                      \
    KV_MEMBER_GET(Class, BuyPutsContracts, std::int64_t, 0, Current().Ints[7])                                  \
    KV_MEMBER_GET(Class, BuyPutsTrades, std::int64_t, 0, Current().Ints[8])                                     \
    KV_MEMBER_GET(Class, SellNumberOfTrades, std::int64_t, 0, Current().Ints[9])                                \
    KV_MEMBER_GET(Class, SellTotalTradedVolume, std::int64_t, 0, Current().Ints[10])                            \
    KV_MEMBER_GET(Class, SellTurnover, double, 0, Current().Reals[11])                                          \
    KV_MEMBER_GET(Class, SellCallsClassValue, double, 0, Current().Reals[12])                                   \
    KV_MEMBER_GET(Class, SellCallsContracts, std::int64_t, 0, Current().Ints[13])                               \
    KV_MEMBER_GET(Class, SellCallsTrades, std::int64_t, 0, Current().Ints[14])                                  \
    KV_MEMBER_GET(Class, SellPutsClassValue, double, 0, Current().Reals[15])                                    \
    KV_MEMBER_GET(Class, SellPutsContracts, std::int64_t, 0, Current().Ints[16])                                \
    KV_MEMBER_GET(Class, SellPutsTrades, std::int64_t, 0, Current().Ints[17])                                   \
    KV_MEMBER_GET(Class, TotalNumberOfTrades, std::int64_t, 0, Current().Ints[18])                              \
    KV_MEMBER_GET(Class, TotalTurnover, double, 0, Current().Reals[19])                                         \
    KV_MEMBER_GET(Class, HasBuyAndSell, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(Current().Ints[20] != 0)) \
    KV_MEMBER_GET(Class, HasEtos, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(Current().Ints[21] != 0))       \
    KV_MEMBER_GET(Class, HasTotals, com::VARIANT_BOOL, com::VARIANT_FALSE, KvBool(Current().Ints[22] != 0))     \
    KV_MEMBER_GET(Class, BuyNumberOfTradesAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[0]))            \
    KV_MEMBER_GET(Class, BuyTotalTradedVolumeAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[1]))         \
    KV_MEMBER_GET(Class, BuyCallsContractsAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[4]))            \
    KV_MEMBER_GET(Class, BuyCallsTradesAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[5]))               \
    KV_MEMBER_GET(Class, BuyPutsContractsAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[7]))             \
    KV_MEMBER_GET(Class, BuyPutsTradesAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[8]))                \
    KV_MEMBER_GET(Class, SellNumberOfTradesAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[9]))           \
    KV_MEMBER_GET(Class, SellTotalTradedVolumeAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[10]))       \
    KV_MEMBER_GET(Class, SellCallsContractsAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[13]))          \
    KV_MEMBER_GET(Class, SellCallsTradesAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[14]))             \
    KV_MEMBER_GET(Class, SellPutsContractsAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[16]))           \
    KV_MEMBER_GET(Class, SellPutsTradesAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[17]))              \
    KV_MEMBER_GET(Class, TotalNumberOfTradesAsCur, com::CY, com::CY{}, KvWholeToCy(Current().Ints[18]))

// The cursor and field members; KeyField is the row's key, keyValue puts its value.
#define KV_ROW_CURSOR(Class, FieldList, KeyField, keyValue)                                                           \
    KV_REC_CURSOR_MEMBERS(Class, FieldList)                                                                           \
    KV_MEMBER_FIELD_FLAG(Class, HasField, Field == (KeyField) || isValueField(Field))                                 \
    com::HRESULT Class::HasValue(kvtlb::kvField Field, com::VARIANT_BOOL* Result) { return HasField(Field, Result); } \
    com::HRESULT Class::get_Values(kvtlb::kvField Field, com::VARIANT* Value)                                         \
    {                                                                                                                 \
        if (!Value)                                                                                                   \
            return com::E_POINTER;                                                                                    \
        com::VariantInit(Value);                                                                                      \
        return Frame([&] {                                                                                            \
            if (Field == (KeyField)) {                                                                                \
                const activityitem::TActivityRow row = Current();                                                     \
                *Value = keyValue;                                                                                    \
            } else if (!ValueOf(Field, *Value)) {                                                                     \
                Value->vt = com::VT_NULL;                                                                             \
            }                                                                                                         \
        });                                                                                                           \
    }                                                                                                                 \
    com::HRESULT Class::get_Activity(Report** Value)                                                                  \
    {                                                                                                                 \
        if (!Value)                                                                                                   \
            return com::E_POINTER;                                                                                    \
        *Value = nullptr;                                                                                             \
        return Frame([&] {                                                                                            \
            if (FCounted)                                                                                             \
                FCounted->QueryInterface(com::uuidof<Report>(), reinterpret_cast<void**>(Value));                     \
        });                                                                                                           \
    }

// Each row class needs its own expansion, because the getters override different interfaces. The
// literal indexes must agree with the field ids: BuyCallsContracts reads Ints[4], which ValueOf
// reaches from id 95. The AsCur members read the same slots and always give currency. In the
// cursor part, get_Values tries the key field, then ValueOf, then settles for VT_NULL; HasValue
// repeats HasField, so it tells whether the field exists and not whether the row has data.
// get_Activity hands out the report through QueryInterface, which adds a reference for the caller.
KV_ROW_VALUES(TKvStockBuySellTradeActivityItem)
KV_ROW_VALUES(TKvBrokerBuySellTradeActivityItem)
KV_ROW_CURSOR(TKvStockBuySellTradeActivityItem, StockActivityItemRecFields(), kvtlb::kvField_Symbol,
              vBstr(KvBstr(row.Symbol)))
KV_ROW_CURSOR(TKvBrokerBuySellTradeActivityItem, BrokerActivityItemRecFields(), kvtlb::kvField_BrokerId,
              vI4(row.BrokerId))

KV_MEMBER_GET(TKvStockBuySellTradeActivityItem, Symbol, com::BSTR, nullptr, KvBstr(Current().Symbol))
// The stored id is unsigned: one beyond the signed range is the range error.
KV_MEMBER_GET(TKvBrokerBuySellTradeActivityItem, BrokerId, com::LONG, 0, [&] {
    const std::int32_t id = Current().BrokerId;
    // An unsigned id with its top bit set turns negative in a signed 32-bit integer: 2147483648
    // arrives as −2147483648. The sign test therefore catches just the ids that a LONG cannot
    // hold.
    if (id < 0)
        throw ERangeError();
    return id;
}())

#undef KV_ROW_CURSOR
#undef KV_ROW_VALUES
#undef KV_ENUM

} // namespace kvcom
