// The exported functions: thin forwarders. Each checks that the object it
// needs exists, else answers its not-started value, and otherwise hands its
// arguments to one operation. Failures inside are not trapped: they leave the
// export as exceptions (and are in the log when they were raised).
#include <cstring>

#include "broker/Zd/library/ZdApi.h"
#include "broker/Zd/library/Library.h"

using namespace zd;

namespace {

TProcessingData* Store() { return Library().ProcessingData.get(); }
TFRManager* Manager() { return Library().FRManager.get(); }

template <class R, class F>
R WithStore(R fallback, F f)
{
    TProcessingData* pd = Store();
    return pd != nullptr ? f(*pd) : fallback;
}

template <class F>
void WithStore(F f)
{
    if (TProcessingData* pd = Store())
        f(*pd);
}

template <class R, class F>
R WithManager(R fallback, F f)
{
    TFRManager* m = Manager();
    return m != nullptr ? f(*m) : fallback;
}

// Copies a profile value into the caller's 512-byte buffer: zero-filled, at
// most 256 units, no terminating zero when it fills the buffer.
void CopyValue(const std::u16string& text, char16_t* buffer)
{
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer);
    std::memset(bytes, 0, 512);
    std::size_t n = text.size() < 256 ? text.size() : 256;
    for (std::size_t i = 0; i < n; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

} // namespace

// ------------------------------------------------------------------ library

bool ZdAPI_Initialize(TZdInitParams* Params) { return zd::Initialize(Params); }
void ZdAPI_Finalize() { zd::Finalize(); }
void ZdAPI_SetZdProperties(const TZdProperties* Props) { zd::SetZdProperties(Props); }
void ZdAPI_WriteDumpToLog() { zd::WriteDumpToLog(); }

// ---------------------------------------------------------- result views

void ZdAPI_FR_COMMON_DestroyFR(int32_t Handle)
{
    if (TFRManager* m = Manager())
        m->Delete(Handle);
}
const void* ZdAPI_FR_COMMON_GetFRData(int32_t Handle, int32_t Index)
{
    return WithManager<const void*>(nullptr, [&](TFRManager& m) -> const void* {
        TBaseFR* view = m.FindFR(Handle, frkAny);
        return view != nullptr ? view->GetRow(Index) : nullptr;
    });
}
int32_t ZdAPI_FR_COMMON_GetFRCount(int32_t Handle)
{
    return WithManager<int32_t>(0, [&](TFRManager& m) {
        TBaseFR* view = m.FindFR(Handle, frkAny);
        return view != nullptr ? view->GetRowCount() : 0;
    });
}
void ZdAPI_FR_COMMON_SetDataRefreshDelay(int32_t Delay)
{
    if (TFRManager* m = Manager())
        m->SetDataRefreshDelay(Delay);
}
int32_t ZdAPI_FR_COMMON_SetFRDataRefreshDelay(int32_t Handle, int32_t Delay)
{
    return WithManager<int32_t>(0, [&](TFRManager& m) {
        TBaseFR* view = m.FindFR(Handle, frkAny);
        if (view == nullptr)
            return 0;
        view->SetRefreshDelay(Delay);
        return 1;
    });
}
int32_t ZdAPI_FR_COMMON_GetFRDataRefreshDelay(int32_t Handle)
{
    return WithManager<int32_t>(-1, [&](TFRManager& m) {
        TBaseFR* view = m.FindFR(Handle, frkAny);
        return view != nullptr ? view->RefreshDelay() : -1;
    });
}

#define ZD_VIEW_EXPORTS(Name, Kind)                                                                     \
    int32_t ZdAPI_FR_##Name##_Create(const TNotifyParams* Notify, const void* Rules)                    \
    {                                                                                                   \
        return WithManager<int32_t>(-1, [&](TFRManager& m) { return m.Create(Kind, Notify, Rules); });  \
    }                                                                                                   \
    int32_t ZdAPI_FR_##Name##_SetRules(int32_t Handle, const void* Rules)                               \
    {                                                                                                   \
        return WithManager<int32_t>(0, [&](TFRManager& m) { return m.SetRules(Handle, Kind, Rules); }); \
    }                                                                                                   \
    void ZdAPI_FR_##Name##_Sort(int32_t Handle, uint8_t Code, uint8_t Direction)                        \
    {                                                                                                   \
        if (TFRManager* m = Manager())                                                                  \
            m->Sort(Handle, Kind, Code, Direction);                                                     \
    }

ZD_VIEW_EXPORTS(ORDERFR, frkOrder)
ZD_VIEW_EXPORTS(PositionFR, frkPosition)
ZD_VIEW_EXPORTS(TicketFR, frkTicket)
ZD_VIEW_EXPORTS(RaqFR, frkRaq)
ZD_VIEW_EXPORTS(UserFR, frkUser)
ZD_VIEW_EXPORTS(FMPositionFR, frkFMPosition)
ZD_VIEW_EXPORTS(AggregateOrderFR, frkAggregateOrder)
ZD_VIEW_EXPORTS(OffsetInstrumentFR, frkOffsetInstrument)
ZD_VIEW_EXPORTS(OffsetOrderFR, frkOffsetOrder)
ZD_VIEW_EXPORTS(OffsetPositionFR, frkOffsetPosition)
ZD_VIEW_EXPORTS(CurrencyFR, frkCurrency)
ZD_VIEW_EXPORTS(NAFR, frkNA)
ZD_VIEW_EXPORTS(CounterPartyFR, frkCounterParty)
ZD_VIEW_EXPORTS(CompositePositionTicketFR, frkCompositePositionTicket)
ZD_VIEW_EXPORTS(GroupFR, frkGroup)
ZD_VIEW_EXPORTS(OHFR, frkOH)
ZD_VIEW_EXPORTS(DefaultConversionRateFR, frkDefaultConversionRate)
#undef ZD_VIEW_EXPORTS

int32_t ZdAPI_FR_InstrumentFR_Create(const TNotifyParams* Notify, const void* Rules, uint8_t PriceNotices)
{
    return WithManager<int32_t>(-1,
                                [&](TFRManager& m) { return m.Create(frkInstrument, Notify, Rules, PriceNotices); });
}
int32_t ZdAPI_FR_InstrumentFR_SetRules(int32_t Handle, const void* Rules)
{
    return WithManager<int32_t>(0, [&](TFRManager& m) { return m.SetRules(Handle, frkInstrument, Rules); });
}
void ZdAPI_FR_InstrumentFR_Sort(int32_t Handle, uint8_t Code, uint8_t Direction)
{
    if (TFRManager* m = Manager())
        m->Sort(Handle, frkInstrument, Code, Direction);
}

#define ZD_SUMMARY_EXPORT(Name, Kind)                                    \
    void ZdAPI_FR_##Name##_GetSummaryInfo(int32_t Handle, void* Summary) \
    {                                                                    \
        if (TFRManager* m = Manager())                                   \
            m->GetSummaryInfo(Handle, Kind, Summary);                    \
    }
ZD_SUMMARY_EXPORT(OrderFR, frkOrder)
ZD_SUMMARY_EXPORT(PositionFR, frkPosition)
ZD_SUMMARY_EXPORT(TicketFR, frkTicket)
ZD_SUMMARY_EXPORT(FMPositionFR, frkFMPosition)
#undef ZD_SUMMARY_EXPORT

// ------------------------------------------------------------- bulk fills

void ZdAPI_PD_FillAccountProperties(int32_t AccountId, const ZdIAccountPropertyRecord* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateAccountProperties(AccountId, Records, Count, false); });
}
void ZdAPI_PD_FillAccounts(const ZdIUserAccountRecord* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillAccounts(Records, Count); });
}
void ZdAPI_PD_FillAccountsProfiles(const ZdIProfileListRecord* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillAccountsProfiles(Records, Count); });
}
void ZdAPI_PD_FillUsersProfiles(const ZdIProfileListRecord* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillUsersProfiles(Records, Count); });
}
void ZdAPI_PD_FillAggregateOrders(const ZdIAggregateOrder* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillAggregateOrders(Records, Count); });
}
void ZdAPI_PD_FillConversionRates(const ZdIConversionRate* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillConversionRates(Records, Count); });
}
void ZdAPI_PD_FillCounterParties(const ZdICounterparty* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillCounterParties(Records, Count); });
}
void ZdAPI_PD_FillCPQuotes(const ZdICPQuotes* Quotes)
{
    WithStore([&](TProcessingData& pd) { pd.FillCPQuotes(Quotes); });
}
void ZdAPI_PD_FillCurrencies(const ZdICurrency* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillCurrencies(Records, Count); });
}
void ZdAPI_PD_FillFMPositions(const ZdIFMPositionRecord* Records, int32_t Count, const char16_t* ManagerName)
{
    WithStore([&](TProcessingData& pd) { pd.FillFMPositions(Records, Count, ManagerName); });
}
void ZdAPI_PD_FillInstruments(const ZdIInstrument* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillInstruments(Records, Count); });
}
void ZdAPI_PD_FillNotionalAccounts(const ZdINotionalAccount* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillNotionalAccounts(Records, Count); });
}
void ZdAPI_PD_FillOffsetOrders(const ZdIOffsetOrder* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillOffsetOrders(Records, Count); });
}
void ZdAPI_PD_FillOffsetPositions(const ZdIOffsetPosition* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillOffsetPositions(Records, Count); });
}
void ZdAPI_PD_FillOrders(const ZdIOrder* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillOrders(Records, Count); });
}
void ZdAPI_PD_FillPositions(const ZdIPositionRecord* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillPositions(Records, Count); });
}
void ZdAPI_PD_FillProfilesAndProperties(const ZdIProfileRecord* Profiles, const ZdEProfilePropertyRecord* Properties,
                                        int32_t ProfileCount, int32_t PropertyCount)
{
    WithStore(
        [&](TProcessingData& pd) { pd.FillProfilesAndProperties(Profiles, Properties, ProfileCount, PropertyCount); });
}
void ZdAPI_PD_FillRaqs(const ZdIRaq* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillRaqs(Records, Count); });
}
void ZdAPI_PD_FillTickets(const ZdITicketRecord* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillTickets(Records, Count); });
}
void ZdAPI_PD_FillDefaultMrps(const ZdIDefaultMrp* Records, int32_t Count, uint8_t ClearFirst)
{
    WithStore([&](TProcessingData& pd) { pd.FillDefaultMrps(Records, Count, ClearFirst != 0); });
}
void ZdAPI_PD_FillQuoteInfo(const ZdIQuoteInfo* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillQuoteInfo(Records, Count); });
}
void ZdAPI_PD_FillGroups(const ZdIGroup* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillGroups(Records, Count); });
}
void ZdAPI_PD_FillUsersData(const ZdIUserDataRecord* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillUsersData(Records, Count); });
}
void ZdAPI_PD_FillAccountsData(const ZdIAccountDataRecord* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.FillAccountsData(Records, Count); });
}

// ------------------------------------------------ single changes, commands

void ZdAPI_PD_UpdateAccountProperties(int32_t AccountId, const ZdIAccountPropertyRecord* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateAccountProperties(AccountId, Records, Count, true); });
}
void ZdAPI_PD_UpdateAggregateOrder(const ZdIAggregateOrder* Record)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateAggregateOrder(Record, true, true); });
}
void ZdAPI_PD_UpdateConversionRate(int32_t SourceId, int32_t TargetId, double Rate)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateConversionRate(SourceId, TargetId, Rate); });
}
void ZdAPI_PD_UpdateCurrenciesHaveAllCR()
{
    WithStore([&](TProcessingData& pd) { pd.UpdateCurrenciesHaveAllCR(); });
}
ZdEInstrumentRecord* ZdAPI_PD_UpdateInstrumentPrice(int32_t InstrumentId, double Bid, double Ask, double Time)
{
    return WithStore<ZdEInstrumentRecord*>(
        nullptr, [&](TProcessingData& pd) { return pd.UpdateInstrumentPrice(InstrumentId, Bid, Ask, Time); });
}
void ZdAPI_PD_UpdateInstrumentsPrices(const ZdIPriceRecord* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateInstrumentsPrices(Records, Count); });
}
void ZdAPI_PD_UpdateOffsetOrder(const ZdIOffsetOrder* Record)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateOffsetOrder(Record, true); });
}
void ZdAPI_PD_UpdateOffsetPosition(const ZdIOffsetPosition* Record)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateOffsetPosition(Record, true); });
}
void ZdAPI_PD_UpdateOrder(const ZdIOrder* Record)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateOrder(Record); });
}
void ZdAPI_PD_UpdateOrderProcessingStatus(ZdEOrderRecord* Order, uint8_t Processing)
{
    WithStore([&](TProcessingData& pd) { pd.SetOrderProcessing(Order, Processing != 0); });
}
void ZdAPI_PD_UpdatePosition(const ZdIPositionRecord* Record)
{
    WithStore([&](TProcessingData& pd) { pd.UpdatePosition(Record, true, true); });
}
void ZdAPI_PD_UpdateProfileAndProperty(const ZdIProfileRecord* Profile, const ZdEProfilePropertyRecord* Properties,
                                       int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateProfileAndProperty(Profile, Properties, Count); });
}
void ZdAPI_PD_UpdateRaq(const ZdIRaq* Record)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateRaq(Record); });
}
void ZdAPI_PD_UpdateSymbolNames()
{
    WithStore([&](TProcessingData& pd) { pd.UpdateSymbolNames(); });
}
void ZdAPI_PD_UpdateTicket(const ZdITicketRecord* Record)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateTicket(Record); });
}
void ZdAPI_PD_UpdateUser(const ZdIUserAccountRecord* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateUser(Records, Count); });
}
bool ZdAPI_PD_UpdateUserOnLineStatus(int32_t UserId, uint8_t Online)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.UpdateUserOnLineStatus(UserId, Online != 0); });
}
void ZdAPI_PD_UpdateInstrumentsFirstCurrencies()
{
    WithStore([&](TProcessingData& pd) { pd.UpdateInstrumentsFirstCurrencies(); });
}
void ZdAPI_PD_UpdateUserData(const ZdIUserDataRecord* Record)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateUserData(Record, true, true); });
}
void ZdAPI_PD_UpdateAccountData(const ZdIAccountDataRecord* Record)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateAccountData(Record, true); });
}
void ZdAPI_PD_UpdateNotionalData(const ZdINotionalAccount* Record)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateNotionalData(Record); });
}
ZdEInstrumentRecord* ZdAPI_PD_UpdateInstrument(const ZdIInstrument* Record)
{
    return WithStore<ZdEInstrumentRecord*>(nullptr, [&](TProcessingData& pd) { return pd.UpdateInstrument(Record); });
}
void ZdAPI_PD_UpdateInstruments(const ZdIInstrument* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateInstruments(Records, Count); });
}
void ZdAPI_PD_UpdateOHState(int32_t RequestId, int32_t OrderId, int32_t Value1, int32_t Value2)
{
    WithStore([&](TProcessingData& pd) { pd.UpdateOHState(RequestId, OrderId, Value1, Value2); });
}
void ZdAPI_PD_CreateOHRecord(const ZdIOHRequest* Request)
{
    WithStore([&](TProcessingData& pd) { pd.CreateOHRecord(Request); });
}
void ZdAPI_PD_ClearOH()
{
    WithStore([&](TProcessingData& pd) { pd.ClearOH(); });
}
void ZdAPI_PD_DeleteAggregateOrder(int32_t AggregateOrderId)
{
    WithStore([&](TProcessingData& pd) { pd.DeleteAggregateOrder(AggregateOrderId, true); });
}
void ZdAPI_PD_DeleteAllITX()
{
    WithStore([&](TProcessingData& pd) { pd.DeleteAllITX(); });
}
void ZdAPI_PD_DeleteUserITX(int32_t UserId)
{
    WithStore([&](TProcessingData& pd) { pd.DeleteUserITX(UserId); });
}
void ZdAPI_PD_SetAccountColor(ZdEDealerAccountRecord* Account)
{
    WithStore([&](TProcessingData& pd) { pd.SetAccountColor(Account); });
}
void ZdAPI_PD_SetUserColor(ZdEUserRecord* User)
{
    WithStore([&](TProcessingData& pd) { pd.SetUserColor(User); });
}
void ZdAPI_PD_SetInstrumentsPortfolioStatus(const int32_t* Ids, int32_t Count, uint8_t Status)
{
    WithStore([&](TProcessingData& pd) { pd.SetInstrumentsPortfolioStatus(Ids, Count, Status); });
}
double ZdAPI_PD_PutCRValue(int32_t SourceId, int32_t TargetId, double Rate)
{
    return WithStore(0.0, [&](TProcessingData& pd) { return pd.PutCRValue(SourceId, TargetId, Rate); });
}
void ZdAPI_PD_ClearCPQuotes()
{
    WithStore([&](TProcessingData& pd) { pd.ClearCPQuotes(); });
}
void ZdAPI_PD_ResetAllQuoteInfo()
{
    WithStore([&](TProcessingData& pd) { pd.ResetAllQuoteInfo(); });
}
void ZdAPI_PD_RecalculateUser(int32_t UserId)
{
    WithStore([&](TProcessingData& pd) { pd.RecalculateUser(UserId, true); });
}
void ZdAPI_PD_RecalculateUserAndData(int32_t UserId)
{
    WithStore([&](TProcessingData& pd) { pd.RecalculateUserAndData(UserId, true, true); });
}
void ZdAPI_PD_RecalculateUsers()
{
    WithStore([&](TProcessingData& pd) { pd.RecalculateUsers(); });
}
void ZdAPI_PD_RecalculateAll()
{
    WithStore([&](TProcessingData& pd) { pd.RecalculateAll(); });
}
void ZdAPI_PD_RebuildReferences()
{
    WithStore([&](TProcessingData& pd) { pd.RebuildReferences(); });
}
void ZdAPI_PD_ClearAllData(uint8_t ClearOrderHistory)
{
    if (TFRManager* m = Manager())
        m->ClearAllViews();
    WithStore([&](TProcessingData& pd) { pd.ClearAllData(ClearOrderHistory != 0); });
}
void ZdAPI_PD_DumpUserAccounts(const void* Records, int32_t Count)
{
    WithStore([&](TProcessingData& pd) { pd.DumpUserAccounts(Records, Count); });
}

// --------------------------------------------------- lookups, counts, checks

bool ZdAPI_PD_AccountOfUser(int32_t AccountId, const ZdEUserRecord* User)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.AccountOfUser(AccountId, User); });
}
bool ZdAPI_PD_AccountHaveCR(int32_t AccountId, int32_t CurrencyId)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.AccountHaveCR(AccountId, CurrencyId); });
}
bool ZdAPI_PD_AccountsLoaded()
{
    return WithStore(false, [](TProcessingData& pd) { return pd.AccountsLoaded(); });
}
bool ZdAPI_PD_PositionsLoaded()
{
    return WithStore(false, [](TProcessingData& pd) { return pd.PositionsLoaded(); });
}
bool ZdAPI_PD_OffsetPositionsLoaded()
{
    return WithStore(false, [](TProcessingData& pd) { return pd.OffsetPositionsLoaded(); });
}
bool ZdAPI_PD_ContainsPosition(int32_t PositionId)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.ContainsPosition(PositionId); });
}
bool ZdAPI_PD_ContainsTrader(int32_t UserId)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.ContainsTrader(UserId); });
}
int32_t ZdAPI_PD_CounterpartyIdByName(const char16_t* Name)
{
    return WithStore<int32_t>(-1, [&](TProcessingData& pd) { return pd.CounterpartyIdByName(Name); });
}
ZdECPQuoteRecord* ZdAPI_PD_GetCPBestBuyQuote(int32_t InstrumentId, double Amount)
{
    return WithStore<ZdECPQuoteRecord*>(
        nullptr, [&](TProcessingData& pd) { return pd.GetCPBestBuyQuote(InstrumentId, Amount); });
}
ZdECPQuoteRecord* ZdAPI_PD_GetCPBestSellQuote(int32_t InstrumentId, double Amount)
{
    return WithStore<ZdECPQuoteRecord*>(
        nullptr, [&](TProcessingData& pd) { return pd.GetCPBestSellQuote(InstrumentId, Amount); });
}
bool ZdAPI_PD_CPQuoteExists(int32_t CounterpartyId, int32_t InstrumentId)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.CPQuoteExists(CounterpartyId, InstrumentId); });
}
ZdECPQuoteRecord* ZdAPI_PD_GetCPQuote(int32_t CounterpartyId, int32_t InstrumentId)
{
    return WithStore<ZdECPQuoteRecord*>(
        nullptr, [&](TProcessingData& pd) { return pd.GetCPQuote(CounterpartyId, InstrumentId); });
}
int64_t ZdAPI_PD_GetLastCPQuoteSeqNumber()
{
    return WithStore<int64_t>(-1, [](TProcessingData& pd) { return pd.GetLastCPQuoteSeqNumber(); });
}
ZdICurrency* ZdAPI_PD_CurrencyBySymbol(const char16_t* Symbol)
{
    return WithStore<ZdICurrency*>(nullptr, [&](TProcessingData& pd) { return pd.CurrencyBySymbol(Symbol); });
}
int32_t ZdAPI_PD_CurrencyIdBySymbol(const char16_t* Symbol)
{
    return WithStore<int32_t>(-1, [&](TProcessingData& pd) { return pd.CurrencyIdBySymbol(Symbol); });
}
ZdICurrency* ZdAPI_PD_CurrencyById(int32_t CurrencyId)
{
    return WithStore<ZdICurrency*>(nullptr, [&](TProcessingData& pd) { return pd.GetCurrency(CurrencyId); });
}
ZdICurrency* ZdAPI_PD_GetCurrency(int32_t CurrencyId)
{
    return WithStore<ZdICurrency*>(nullptr, [&](TProcessingData& pd) { return pd.GetCurrency(CurrencyId); });
}
bool ZdAPI_PD_CurrencyHaveAllCR(int32_t CurrencyId)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.CurrencyHaveAllCR(CurrencyId); });
}
ZdEDealerAccountRecord* ZdAPI_PD_GetAccount(int32_t AccountId)
{
    return WithStore<ZdEDealerAccountRecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetAccount(AccountId); });
}
int32_t ZdAPI_PD_GetFirstAccount(int32_t UserId)
{
    return WithStore<int32_t>(-1, [&](TProcessingData& pd) { return pd.GetFirstAccount(pd.GetUser(UserId)); });
}
int32_t ZdAPI_PD_UserIdByAccountId(int32_t AccountId)
{
    return WithStore<int32_t>(-1, [&](TProcessingData& pd) { return pd.UserIdByAccountId(AccountId); });
}
ZdEUserRecord* ZdAPI_PD_GetUser(int32_t UserId)
{
    return WithStore<ZdEUserRecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetUser(UserId); });
}
int32_t ZdAPI_PD_GetUsersCount()
{
    return WithStore<int32_t>(0, [](TProcessingData& pd) { return pd.GetUsersCount(); });
}
int32_t ZdAPI_PD_GetOnLineUsersCount()
{
    return WithStore<int32_t>(-1, [](TProcessingData& pd) { return pd.GetOnLineUsersCount(); });
}
bool ZdAPI_PD_IsUserInGroup(int32_t UserId, const int32_t* GroupIds, int32_t Count)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.IsUserInGroup(UserId, GroupIds, Count); });
}
ZdEProfileRecord* ZdAPI_PD_GetProfile(int32_t OwnerId, int32_t TypeCode)
{
    return WithStore<ZdEProfileRecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetProfile(OwnerId, TypeCode); });
}
ZdEProfilePropertyRecord* ZdAPI_PD_GetProfileProp(const ZdEProfileRecord* Profile, int32_t Key)
{
    return WithStore<ZdEProfilePropertyRecord*>(nullptr,
                                                [&](TProcessingData& pd) { return pd.GetProfileProp(Profile, Key); });
}
ZdEAccountPropertyRecord* ZdAPI_PD_GetAccountCommonProperty(int32_t AccountId, int32_t Code, int32_t Key)
{
    return WithStore<ZdEAccountPropertyRecord*>(
        nullptr, [&](TProcessingData& pd) { return pd.GetAccountCommonProperty(AccountId, Code, Key); });
}
void ZdAPI_PD_GetAccountProfilePropertyValue(int32_t AccountId, int32_t TypeCode, int32_t Key, char16_t* Buffer)
{
    if (Buffer == nullptr)
        return;
    std::u16string value = WithStore(std::u16string(), [&](TProcessingData& pd) {
        return pd.GetAccountProfilePropertyValue(AccountId, TypeCode, Key);
    });
    CopyValue(value, Buffer);
}
void ZdAPI_PD_GetUserProfilePropertyValue(int32_t UserId, int32_t TypeCode, int32_t Key, char16_t* Buffer)
{
    std::u16string value = WithStore(
        std::u16string(), [&](TProcessingData& pd) { return pd.GetUserProfilePropertyValue(UserId, TypeCode, Key); });
    if (Buffer != nullptr)
        CopyValue(value, Buffer);
}
double ZdAPI_PD_GetCustomAccountCR(int32_t AccountId, int32_t CurrencyId)
{
    return WithStore(-1.0, [&](TProcessingData& pd) { return pd.GetCustomAccountCR(AccountId, CurrencyId); });
}
double ZdAPI_PD_GetCR(int32_t SourceId, int32_t TargetId)
{
    return WithStore(-1.0, [&](TProcessingData& pd) { return pd.GetCR(SourceId, TargetId); });
}
bool ZdAPI_PD_HaveCR(int32_t SourceId, int32_t TargetId)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.HaveCR(SourceId, TargetId); });
}
double ZdAPI_PD_GetDefaultConversionRate(int32_t SourceId, int32_t TargetId)
{
    return WithStore(0.0, [&](TProcessingData& pd) { return pd.GetDefaultRate(SourceId, TargetId); });
}
double ZdAPI_PD_GetAccountToApplicationCR(int32_t AccountId)
{
    return WithStore(0.0, [&](TProcessingData& pd) { return pd.GetAccountToApplicationCR(AccountId); });
}
double ZdAPI_PD_GetSourceToAccountCR(int32_t SourceId, int32_t AccountId)
{
    return WithStore(0.0, [&](TProcessingData& pd) { return pd.GetSourceToAccountCR(SourceId, AccountId); });
}
double ZdAPI_PD_GetSourceToAccountToApplicationCR(int32_t SourceId, int32_t AccountId)
{
    return WithStore(0.0,
                     [&](TProcessingData& pd) { return pd.GetSourceToAccountToApplicationCR(SourceId, AccountId); });
}
double ZdAPI_PD_GetLotSize(int32_t AccountId, int32_t InstrumentId, uint8_t PairAsOne)
{
    return WithStore(-1.0, [&](TProcessingData& pd) { return pd.GetLotSize(AccountId, InstrumentId, PairAsOne != 0); });
}
double ZdAPI_PD_GetMRPMultiplier(int32_t AccountId, int32_t InstrumentId)
{
    return WithStore(-1.0, [&](TProcessingData& pd) { return pd.GetMRPMultiplier(AccountId, InstrumentId); });
}
double ZdAPI_PD_GetDefaultMrp(int32_t InstrumentId)
{
    return WithStore(0.0, [&](TProcessingData& pd) { return pd.GetDefaultMrp(InstrumentId); });
}
ZdEQuoteInfoRecord* ZdAPI_PD_GetQuoteInfo(int32_t InstrumentId)
{
    return WithStore<ZdEQuoteInfoRecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetQuoteInfo(InstrumentId); });
}
ZdEInstrumentRecord* ZdAPI_PD_GetInstrumentByCurrencyIds(int32_t FirstCurrencyId, int32_t SecondCurrencyId)
{
    return WithStore<ZdEInstrumentRecord*>(
        nullptr, [&](TProcessingData& pd) { return pd.GetInstrumentByCurrencyIds(FirstCurrencyId, SecondCurrencyId); });
}
ZdEInstrumentRecord* ZdAPI_PD_InstrumentById(int32_t InstrumentId)
{
    return WithStore<ZdEInstrumentRecord*>(nullptr,
                                           [&](TProcessingData& pd) { return pd.InstrumentById(InstrumentId); });
}
bool ZdAPI_PD_InstrumentExists(int32_t InstrumentId)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.InstrumentById(InstrumentId) != nullptr; });
}
int32_t ZdAPI_PD_InstrumentIdBySymbol(const char16_t* Symbol)
{
    return WithStore<int32_t>(-1, [&](TProcessingData& pd) { return pd.InstrumentIdBySymbol(Symbol); });
}
ZdEInsGroupRecord* ZdAPI_PD_GetInstrumentGroup(int32_t GroupId, uint8_t Kind)
{
    return WithStore<ZdEInsGroupRecord*>(nullptr,
                                         [&](TProcessingData& pd) { return pd.GetInstrumentGroup(GroupId, Kind); });
}
void ZdAPI_PDGA_GetInsGroups(ZdInsGroupsBuffer* Buffer, uint8_t Kind)
{
    WithStore([&](TProcessingData& pd) { pd.GetInsGroups(Buffer, Kind); });
}
int32_t ZdAPI_PD_GetInsGroupsCount(uint8_t Kind)
{
    return WithStore<int32_t>(0, [&](TProcessingData& pd) { return pd.GetInsGroupsCount(Kind); });
}
ZdEOrderRecord* ZdAPI_PD_GetOrder(int32_t OrderId)
{
    return WithStore<ZdEOrderRecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetOrder(OrderId); });
}
ZdEOrderGroupRecord* ZdAPI_PD_GetOrderChildren(int32_t ParentOrderId)
{
    return WithStore<ZdEOrderGroupRecord*>(nullptr,
                                           [&](TProcessingData& pd) { return pd.GetOrderChildren(ParentOrderId); });
}
int32_t ZdAPI_PD_GetOrdersCount()
{
    return WithStore<int32_t>(0, [](TProcessingData& pd) { return pd.GetOrdersCount(); });
}
int32_t ZdAPI_PD_GetInactiveOrdersCount()
{
    return WithStore<int32_t>(-1, [](TProcessingData& pd) { return pd.GetInactiveOrdersCount(); });
}
int32_t ZdAPI_PD_GetPendingOrdersCount()
{
    return WithStore<int32_t>(0, [](TProcessingData& pd) { return pd.GetPendingOrdersCount(); });
}
bool ZdAPI_PD_OrderFromSpecialGroup(const ZdEOrderRecord* Order)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.OrderFromSpecialGroup(Order); });
}
bool ZdAPI_PD_OrderHasCustomMatchTicket(int32_t OrderId)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.OrderHasCustomMatchTicket(OrderId); });
}
ZdEAggregateOrderRecord* ZdAPI_PD_GetAggregateOrder(int32_t AggregateOrderId)
{
    return WithStore<ZdEAggregateOrderRecord*>(
        nullptr, [&](TProcessingData& pd) { return pd.GetAggregateOrder(AggregateOrderId); });
}
ZdERaqRecord* ZdAPI_PD_GetRAQ(int32_t RaqId)
{
    return WithStore<ZdERaqRecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetRAQ(RaqId); });
}
int32_t ZdAPI_PD_GetRaqsCount()
{
    return WithStore<int32_t>(0, [](TProcessingData& pd) { return pd.GetRaqsCount(); });
}
ZdEOHRecord* ZdAPI_PD_GetOhByRequestId(int32_t RequestId)
{
    return WithStore<ZdEOHRecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetOHByRequestId(RequestId); });
}
ZdEPositionRecord* ZdAPI_PD_GetPosition(int32_t PositionId)
{
    return WithStore<ZdEPositionRecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetPosition(PositionId); });
}
ZdETicketRecord* ZdAPI_PD_GetTicket(int32_t TicketId)
{
    return WithStore<ZdETicketRecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetTicket(TicketId); });
}
ZdETicketRecord* ZdAPI_PD_GetSourceTicket(const ZdEDealerAccountRecord* Account, int32_t InstrumentId)
{
    return WithStore<ZdETicketRecord*>(nullptr,
                                       [&](TProcessingData& pd) { return pd.GetSourceTicket(Account, InstrumentId); });
}
int32_t ZdAPI_PD_GetTicketsCount()
{
    return WithStore<int32_t>(0, [](TProcessingData& pd) { return pd.GetTicketsCount(); });
}
int32_t ZdAPI_PD_GetSwapRequestsTicketsCount()
{
    return WithStore<int32_t>(0, [](TProcessingData& pd) { return pd.GetSwapRequestsTicketsCount(); });
}
int32_t ZdAPI_PD_GetGamePositionsCount()
{
    return WithStore<int32_t>(0, [](TProcessingData& pd) { return pd.GetGamePositionsCount(); });
}
void ZdAPI_PD_GetGamePositionsSummary(ZdPositionsSummary* Summary)
{
    if (Summary == nullptr)
        return;
    WithStore([&](TProcessingData& pd) {
        ZdPositionsSummary s = pd.GetGamePositionsSummary();
        std::memcpy(Summary, &s, sizeof s);
    });
}
void ZdAPI_PD_GetTicketsSummary(ZdTicketsSummary* Summary)
{
    if (Summary == nullptr)
        return;
    WithStore([&](TProcessingData& pd) {
        ZdTicketsSummary s = pd.GetTicketsSummary();
        std::memcpy(Summary, &s, sizeof s);
    });
}
ZdEFMPositionRecord* ZdAPI_PD_GetFMPosition(int32_t Id)
{
    return WithStore<ZdEFMPositionRecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetFMPosition(Id); });
}
ZdENARecord* ZdAPI_PD_GetNA(int32_t NAId)
{
    return WithStore<ZdENARecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetNA(NAId); });
}
ZdICounterparty* ZdAPI_PD_GetCounterParty(int32_t CounterpartyId)
{
    return WithStore<ZdICounterparty*>(nullptr,
                                       [&](TProcessingData& pd) { return pd.GetCounterParty(CounterpartyId); });
}
ZdEGroupRecord* ZdAPI_PD_GetGroup(int32_t GroupId)
{
    return WithStore<ZdEGroupRecord*>(nullptr, [&](TProcessingData& pd) { return pd.GetGroup(GroupId); });
}
int32_t ZdAPI_PD_GetOffsetAccountsCount()
{
    return WithStore<int32_t>(0, [](TProcessingData& pd) { return pd.GetOffsetAccountsCount(); });
}
void ZdAPI_PD_GetOffsetAccounts(ZdOffsetAccountsBuffer* Buffer)
{
    WithStore([&](TProcessingData& pd) { pd.GetOffsetAccounts(Buffer); });
}
bool ZdAPI_BL_EquityEnough(int32_t AccountId, int32_t InstrumentId, uint8_t Side, int32_t Lots)
{
    return WithStore(false, [&](TProcessingData& pd) { return pd.EquityEnough(AccountId, InstrumentId, Side, Lots); });
}
