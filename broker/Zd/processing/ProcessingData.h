// TProcessingData: the one in-memory store of the dealing data. Every store
// export, the business checks and the result views work on it.
//
// It takes no lock and starts no thread: every operation runs on the caller's
// thread, and every notice is a synchronous window message (a view's window
// procedure runs inside the operation that changed the store).
//
// Common protocol of the record kinds:
// - A versioned record is accepted only with a version greater than the last
//   accepted one of its id (signed 32-bit; signed 64-bit for offset
//   positions). The version is recorded at acceptance, before later checks.
// - Refused records and records whose instrument is not yet stored are logged
//   and dropped.
// - A fill holds its storage in update (no per-record events), merges into
//   what is stored, and sends one notice of kind 3 at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "broker/Zd/store/RecordStorages.h"
#include "broker/Zd/containers/TypedReferencesAndFilters.h"
#include "broker/Zd/common/Records.h"
#include "broker/Zd/containers/IdSetsAndVersionMaps.h"

namespace zd {

// The notification lists and the message each sends.
enum TNotifyList : int {
    // The values are positions in two arrays, the message table behind NotifyMessage and
    // FNotifyLists. Inserting a list in the middle shifts all later ones, so the message table has
    // to change at the same place.
    nlOrders,
    nlPositions,
    nlUsers,
    nlTickets,
    nlRaqs,
    nlFMPositions,
    nlInstruments,
    nlAggregateOrders,
    // In ClearAllData this list gets its own notice, with -1 for both id and kind, instead of the
    // ckReloaded the others receive.
    nlInstrumentExposure,
    // ClearAllData does not use Notify for this list but SendOffsetPositionNotice, because its
    // records are named by three ids.
    nlOffsetPositions,
    nlOffsetOrders,
    nlCurrencies,
    nlCounterparties,
    nlDefaultConversionRates,
    nlProfiles,
    nlNotionalAccounts,
    nlGroups,
    nlOrderHistory,
    // Not a list but their number, 18. It sizes the message table and FNotifyLists, so it must
    // stay last.
    nlCount
};
// Gives the message number under which Notify sends to the list's windows. A receiver compares
// against this and need not repeat the number.
std::uint32_t NotifyMessage(TNotifyList list);

// Change kinds of the notices (lParam).
enum TChangeKind : std::int32_t {
    // The numbers are written out because receivers get them as plain numbers in the message.
    // Changing one changes what each receiver has to look for.
    ckAdded = 0,
    ckChanged = 1,
    ckDeleted = 2,
    // Sent with id -1, this tells a view to read its whole list again. ClearAllData sends it after
    // the containers have been emptied.
    ckReloaded = 3,
    ckOrderActivated = 7,
    ckOrderWorking = 8,
    ckOnline = 9,
    ckOffline = 10,
    ckPortfolioStatus = 11,
    ckOffsetPositionChanged = 12,
    ckNewPrice = 13,
};

// The 25 process-wide records-per-page values (index 1 .. 25).
struct TPageSizes {
    // Sized 26 so that the page-size numbers 1 to 25 can be used directly as indexes. Defaults
    // still fills place 0.
    std::uint32_t Value[26];
    // Returns the value as signed, the type the storages' size parameters take. The index is not
    // checked, and a value above 2147483647 would come out negative.
    std::int32_t operator[](int i) const { return static_cast<std::int32_t>(Value[i]); }
    // Takes the values from the included list; the build fails if its length differs from the size
    // of Value.
    static TPageSizes Defaults();
};
// The page sizes by number, from data/PageSizes.txt.
enum TPageSize : int {
#include "PageSizeNames.inc"
};

// Holds the records in storages and ties them together with references and per-account or
// per-instrument lists that point into those storages. Three storages report changes through
// callbacks, and the store passes news on to the attached windows and the host window. Pointers
// handed out by the getters lead into the storages, so they must not be kept past a deletion or
// ClearAllData. As a notice can run foreign code before it returns, a caller should look a record
// up again after notifying.
class TProcessingData {
public:
    // settings: the 26 store words (null: all 0). hostWindow all bits set: none.
    TProcessingData(const std::uint32_t* settings, HWND hostWindow, std::uint32_t hostMessage,
                    const TPageSizes& pageSizes, const TZdProperties* properties);
    ~TProcessingData();
    // Copying is ruled out because the storages' callbacks hold this object's address; a copy's
    // storages would report to the first store. Declaring these two also leaves the class without
    // a move.
    TProcessingData(const TProcessingData&) = delete;
    TProcessingData& operator=(const TProcessingData&) = delete;

    // ------------------------------------------------------ notifications
    void AttachWindow(TNotifyList list, HWND window);
    // May be called from inside a notice, since Notify goes through a copy of the list.
    void DetachWindow(TNotifyList list, HWND window);
    // For a notice about a whole list the id is -1. It does nothing while notifications are
    // suspended.
    void Notify(TNotifyList list, std::int32_t id, std::int32_t kind);
    // A plain flag, not a counter: after two suspensions a single ResumeNotifications turns the
    // notices on again. Code that suspends inside a larger operation should read
    // NotificationsSuspended first and put that state back.
    void SuspendNotifications() { FNotificationsSuspended = true; }
    // Sends nothing for what happened in the meantime, because suspended notices are not kept.
    // Whoever resumes has to tell the views itself, for example with a ckReloaded notice.
    void ResumeNotifications() { FNotificationsSuspended = false; }
    bool NotificationsSuspended() const { return FNotificationsSuspended; }
    // The instrument-usage notice: lParam flag AND 127.
    void NotifyHost(std::int32_t instrumentId, std::int32_t flag);
    // To the host for the instrument and, when another one, its main instrument.
    void NotifyInstrumentAndMain(std::int32_t instrumentId, std::int32_t flag);

    // ----------------------------------------------------------- core
    bool AccountsLoaded() const { return FAccountsLoaded; }
    bool PositionsLoaded() const { return FPositionsLoaded; }
    bool TicketsLoaded() const { return FTicketsLoaded; }
    bool OffsetPositionsLoaded() const { return FOffsetPositionsLoaded; }
    // Empties the containers first and then tells the views. It does not detach windows, and it
    // leaves the settings and page sizes as they were.
    void ClearAllData(bool clearOrderHistory);
    // Works only from records already stored and can be run again without harm to the lists, since
    // each link is removed before it is made.
    void RebuildReferences();
    // Writes the records of the user dump (stride 293 bytes) to the dump file.
    void DumpUserAccounts(const void* records, std::int32_t count);
    // Returns one text with two sections, the storages and the version maps. Storages not created
    // under the current settings are left out.
    std::string DumpInfo() const;

    // ------------------------------------------- positions and tickets
    void FillPositions(const ZdIPositionRecord* records, std::int32_t count);
    void UpdatePosition(const ZdIPositionRecord* record, bool recalculate, bool notify);
    bool ContainsPosition(std::int32_t id) const { return FPositionStorage.Contains(id); }
    // The method is const but the record it returns is not: writing through the pointer changes
    // the stored record, with no version check and no notice. The same goes for the other getters
    // of this form.
    ZdEPositionRecord* GetPosition(std::int32_t id) const { return FPositionStorage.Find(id); }
    void FillTickets(const ZdITicketRecord* records, std::int32_t count);
    void UpdateTicket(const ZdITicketRecord* record);
    ZdETicketRecord* GetTicket(std::int32_t id) const { return FTicketStorage.Find(id); }
    ZdETicketRecord* GetSourceTicket(const ZdEDealerAccountRecord* account, std::int32_t instrumentId) const;
    void FillFMPositions(const ZdIFMPositionRecord* records, std::int32_t count, const char16_t* name);
    ZdEFMPositionRecord* GetFMPosition(std::int32_t id) const { return FFMPositionStorage.Find(id); }
    void RecalculatePosition(ZdEPositionRecord* position, ZdEInstrumentRecord* instrument, bool refreshSpread,
                             bool notify);
    void RecalculateTicket(ZdETicketRecord* ticket, ZdEInstrumentRecord* instrument, bool notify, bool refreshSpread,
                           bool refreshMarginRate);
    void RecalculateFMPosition(ZdEFMPositionRecord* record, ZdEInstrumentRecord* instrument);
    void RecalculatePositions(bool refreshSpread);
    void RecalculateTickets(bool refreshSpread, bool refreshMarginRate);
    ZdEInstrumentRecord* UpdateInstrumentPrice(std::int32_t instrumentId, double bid, double ask, double time);
    void UpdateInstrumentsPrices(const ZdIPriceRecord* records, std::int32_t count);
    void RecalculateUser(std::int32_t userId, bool notify);
    void RecalculateUsers();
    void RecalculateUserAndData(std::int32_t userId, bool refreshSpread, bool refreshMarginRate);
    void RecalculateAll();
    // Counts the entries of the position reference, not the position storage. The two are separate
    // containers, so this number need not equal the number of stored positions.
    std::int32_t GetGamePositionsCount() const { return FPositionReference.Count(); }
    // As with positions, this is the size of the reference and not of FTicketStorage.
    std::int32_t GetTicketsCount() const { return FTicketReference.Count(); }
    ZdPositionsSummary GetGamePositionsSummary();
    ZdTicketsSummary GetTicketsSummary();
    std::int32_t GetSwapRequestsTicketsCount() const;
    double ApplyIMRCredit(double imr, double cl) const;
    double ApplyFPLCredit(double fpl, double cl) const;
    // The close (market) price of a record on `side`, with its half spread
    // recomputed first when refreshSpread is set.
    double RecalculatePrice(double& halfSpread, std::int32_t accountId, const ZdEInstrumentRecord* instrument,
                            bool refreshSpread, std::uint8_t side) const;

    // ------------------------------- users, accounts, profiles, properties
    void FillAccounts(const ZdIUserAccountRecord* records, std::int32_t count);
    void UpdateUser(const ZdIUserAccountRecord* records, std::int32_t count);
    bool UpdateUserOnLineStatus(std::int32_t userId, bool online);
    void FillUsersData(const ZdIUserDataRecord* records, std::int32_t count);
    void UpdateUserData(const ZdIUserDataRecord* record, bool recalculate, bool notify);
    void FillAccountsData(const ZdIAccountDataRecord* records, std::int32_t count);
    void UpdateAccountData(const ZdIAccountDataRecord* record, bool recalculate);
    // Null when no such user is stored, which callers have to expect: records can name a user the
    // store does not hold.
    ZdEUserRecord* GetUser(std::int32_t id) const { return FUserStorage.Find(id); }
    // Null when the account is not stored. RebuildReferences passes such a null on to the account
    // storage, while for a login it tests for it first.
    ZdEDealerAccountRecord* GetAccount(std::int32_t id) const { return FAccountStorage.Find(id); }
    std::int32_t GetUsersCount() const { return FUserStorage.Count(); }
    // Returns a count kept up to date elsewhere, without going through the users, unlike
    // GetUsersCount, which asks the storage.
    std::int32_t GetOnLineUsersCount() const { return FOnlineUsersCount; }
    std::int32_t GetFirstAccount(const ZdEUserRecord* user) const;
    bool AccountOfUser(std::int32_t accountId, const ZdEUserRecord* user) const;
    std::int32_t UserIdByAccountId(std::int32_t accountId) const;
    std::int32_t OwnerIdByAccountId(std::int32_t accountId) const;
    bool ContainsTrader(std::int32_t userId) const;
    bool UserInGroups(std::int32_t userId, const std::vector<std::int32_t>& groups) const;
    bool AccountInGroups(std::int32_t accountId, const std::vector<std::int32_t>& groups) const;
    void LinkAccount(ZdEDealerAccountRecord* account);
    // Takes the id, where LinkAccount takes the record. RebuildReferences calls this one first and
    // LinkAccount second for each account.
    void UnlinkAccount(std::int32_t accountId);
    void SetAccountColor(ZdEDealerAccountRecord* account);
    void SetUserColor(ZdEUserRecord* user);
    void UpdateAccountProperties(std::int32_t accountId, const ZdIAccountPropertyRecord* records, std::int32_t count,
                                 bool recalculate);
    ZdEAccountPropertyRecord* GetAccountCommonProperty(std::int32_t accountId, std::int32_t code,
                                                       std::int32_t key) const
    {
        // A property is found by all three parts together: account, code and key.
        return FAccountPropertiesStorage.Find(accountId, code, key);
    }
    void FillProfilesAndProperties(const ZdIProfileRecord* profiles, const ZdEProfilePropertyRecord* properties,
                                   std::int32_t profileCount, std::int32_t propertyCount);
    void UpdateProfileAndProperty(const ZdIProfileRecord* profile, const ZdEProfilePropertyRecord* properties,
                                  std::int32_t count);
    ZdEProfileRecord* GetProfile(std::int32_t ownerId, std::int32_t typeCode) const;
    ZdEProfilePropertyRecord* GetProfileProp(const ZdEProfileRecord* profile, std::int32_t key) const;
    void FillAccountsProfiles(const ZdIProfileListRecord* records, std::int32_t count);
    void FillUsersProfiles(const ZdIProfileListRecord* records, std::int32_t count);
    std::u16string GetAccountProfilePropertyValue(std::int32_t accountId, std::int32_t typeCode,
                                                  std::int32_t key) const;
    std::u16string GetUserProfilePropertyValue(std::int32_t userId, std::int32_t typeCode, std::int32_t key) const;

    // ------------------------------------------------------------- orders
    void FillOrders(const ZdIOrder* records, std::int32_t count);
    void UpdateOrder(const ZdIOrder* record);
    ZdEOrderRecord* GetOrder(std::int32_t id) const { return FOrderStorage.Find(id); }
    // Groups are looked up by the id of the parent order, so the argument is not the id of a
    // child.
    ZdEOrderGroupRecord* GetOrderChildren(std::int32_t parentId) const { return FOrderStorage.FindGroup(parentId); }
    std::int32_t GetOrdersCount() const { return FOrderStorage.Count(); }
    // Reads a running count, so it costs nothing to ask, but whatever adds, changes or removes an
    // order must keep the count in step.
    std::int32_t GetPendingOrdersCount() const { return FPendingOrdersCount; }
    std::int32_t GetInactiveOrdersCount() const { return FInactiveOrdersCount; }
    void SetOrderProcessing(ZdEOrderRecord* order, bool processing);
    bool OrderFromSpecialGroup(const ZdEOrderRecord* order) const;
    bool OrderHasCustomMatchTicket(std::int32_t orderId) const;
    void DeleteAllITX();
    void DeleteUserITX(std::int32_t userId);
    void ConvertOrder(const ZdIOrder* source, ZdEOrderRecord* target) const;
    void RecalculateOrder(ZdEOrderRecord* order, const ZdEInstrumentRecord* instrument, bool recompute, bool notify);
    void RecalculateAggregateOrder(ZdEAggregateOrderRecord* order, const ZdEInstrumentRecord* instrument,
                                   bool recompute, bool notify);
    void RecalculateRaq(ZdERaqRecord* raq, const ZdEInstrumentRecord* instrument, bool recompute, bool notify);
    void RecalculateAllOrders(bool recompute);
    void RecalculateAllAggregateOrders(bool recompute);
    void RecalculateAllRaqs(bool recompute);

    // ------------------------- instruments, currencies, rates and margins
    void FillInstruments(const ZdIInstrument* records, std::int32_t count);
    void UpdateInstruments(const ZdIInstrument* records, std::int32_t count);
    ZdEInstrumentRecord* UpdateInstrument(const ZdIInstrument* record);
    // Null for an unknown id. NotifyInstrumentAndMain and the relinking of requests both rely on
    // being able to ask for an instrument that is not there.
    ZdEInstrumentRecord* InstrumentById(std::int32_t id) const { return FInstrumentStorage.Find(id); }
    std::int32_t InstrumentIdBySymbol(const char16_t* symbol) const;
    ZdEInstrumentRecord* GetInstrumentByCurrencyIds(std::int32_t first, std::int32_t second) const;
    void UpdateInstrumentsFirstCurrencies();
    void UpdateSymbolNames();
    void SetInstrumentsPortfolioStatus(const std::int32_t* ids, std::int32_t count, std::uint8_t status);
    double GetLotSize(std::int32_t accountId, std::int32_t instrumentId, bool pairAsOne) const;
    double GetMRPMultiplier(std::int32_t accountId, std::int32_t instrumentId) const;
    void FillDefaultMrps(const ZdIDefaultMrp* records, std::int32_t count, bool clearFirst);
    double GetDefaultMrp(std::int32_t instrumentId) const;
    void FillQuoteInfo(const ZdIQuoteInfo* records, std::int32_t count);
    ZdEQuoteInfoRecord* GetQuoteInfo(std::int32_t instrumentId) const;
    void ResetAllQuoteInfo();
    void FillCurrencies(const ZdICurrency* records, std::int32_t count);
    // Currencies are held in their incoming form (ZdICurrency), as counterparties are; most other
    // kinds have a separate stored type beginning with ZdE. The pointer leads to the stored record
    // itself.
    ZdICurrency* GetCurrency(std::int32_t id) const { return FCurrencyStorage.Find(id); }
    ZdICurrency* CurrencyBySymbol(const char16_t* symbol) const;
    std::int32_t CurrencyIdBySymbol(const char16_t* symbol) const;
    bool CurrencyHaveAllCR(std::int32_t id) const;
    void UpdateCurrenciesHaveAllCR();
    void FillConversionRates(const ZdIConversionRate* records, std::int32_t count);
    void UpdateConversionRate(std::int32_t source, std::int32_t target, double rate);
    double PutCRValue(std::int32_t source, std::int32_t target, double rate);
    bool HaveCR(std::int32_t source, std::int32_t target) const
    {
        // Source comes first and target second, as in GetCR. Both ids have the same type, so a
        // swapped pair compiles and asks about the opposite direction.
        return FDefaultConversionRatesStorage.Exists(source, target);
    }
    double GetCR(std::int32_t source, std::int32_t target) const
    {
        return FDefaultConversionRatesStorage.GetRate(source, target);
    }
    double GetDefaultRate(std::int32_t source, std::int32_t target) const;
    double GetCustomAccountCR(std::int32_t accountId, std::int32_t currencyId) const;
    bool AccountHaveCR(std::int32_t accountId, std::int32_t currencyId) const;
    double GetSourceToAccountCR(std::int32_t source, std::int32_t accountId) const;
    double GetSourceToAccountToApplicationCR(std::int32_t source, std::int32_t accountId) const;
    double GetAccountToApplicationCR(std::int32_t accountId) const;
    std::int64_t ScaleAmount(std::int32_t instrumentId, bool toStore, std::int64_t value) const;
    // Does not use the store, so it can be called with a record already at hand. The form taking
    // an id is the one for callers that have only the number.
    static std::int64_t ScaleAmount(const ZdEInstrumentRecord* instrument, bool toStore, std::int64_t value);
    double HalfSpreadMarkup(std::int32_t instrumentId, std::int32_t userId) const;
    // The same for the instrument of that id, already looked up (or null).
    double HalfSpreadMarkup(const ZdEInstrumentRecord* instrument, std::int32_t instrumentId,
                            std::int32_t userId) const;
    double ValueMultiplier(const ZdEInstrumentRecord* instrument) const;
    double GetMargin(const ZdEDealerAccountRecord* account, const ZdEInstrumentRecord* instrument,
                     std::int64_t amount) const;
    double GetMarginInApplicationCurrency(const ZdEDealerAccountRecord* account, const ZdEInstrumentRecord* instrument,
                                          std::int64_t amount) const;
    void RefreshUsersForRate(std::int32_t source, std::int32_t target);

    // ------------------ offsets, counterparties, notional accounts, groups
    void FillOffsetOrders(const ZdIOffsetOrder* records, std::int32_t count);
    void UpdateOffsetOrder(const ZdIOffsetOrder* record, bool notify);
    void FillOffsetPositions(const ZdIOffsetPosition* records, std::int32_t count);
    void UpdateOffsetPosition(const ZdIOffsetPosition* record, bool notify);
    // The offset accounts are kept as a reference of their own, so counting them does not go
    // through all the accounts.
    std::int32_t GetOffsetAccountsCount() const { return FAccountReference.Count(); }
    void GetOffsetAccounts(ZdOffsetAccountsBuffer* buffer) const;
    void FillCounterParties(const ZdICounterparty* records, std::int32_t count);
    ZdICounterparty* GetCounterParty(std::int32_t id) const { return FCounterpartyStorage.Find(id); }
    std::int32_t CounterpartyIdByName(const char16_t* name) const;
    void FillCPQuotes(const ZdICPQuotes* quotes);
    bool CPQuoteExists(std::int32_t counterpartyId, std::int32_t instrumentId) const
    {
        // Goes through GetCPQuote, so the test and the look-up cannot disagree about how a pair is
        // found.
        return GetCPQuote(counterpartyId, instrumentId) != nullptr;
    }
    ZdECPQuoteRecord* GetCPQuote(std::int32_t counterpartyId, std::int32_t instrumentId) const
    {
        // The arguments change places here: callers give the counterparty first, the storage wants
        // the instrument first. GetCPQuote(3, 40) becomes FindByPair(40, 3). As both are plain
        // integers, the compiler would not notice a mistake.
        return FCPQuoteStorage.FindByPair(instrumentId, counterpartyId);
    }
    ZdECPQuoteRecord* GetCPBestBuyQuote(std::int32_t instrumentId, double amount) const
    {
        // The buy side is 0 and the sell side, in GetCPBestSellQuote, is 1. Only this number
        // separates the two calls.
        return FCPQuoteStorage.BestQuote(instrumentId, 0, amount);
    }
    ZdECPQuoteRecord* GetCPBestSellQuote(std::int32_t instrumentId, double amount) const
    {
        return FCPQuoteStorage.BestQuote(instrumentId, 1, amount);
    }
    // Empties the quotes without sending a notice, so views are not told by this call.
    void ClearCPQuotes() { FCPQuoteStorage.Clear(); }
    // Kept as 64 bits, so callers must not store it in a 32-bit integer.
    std::int64_t GetLastCPQuoteSeqNumber() const { return FCPQuoteStorage.LastSeqNumber; }
    void FillNotionalAccounts(const ZdINotionalAccount* records, std::int32_t count);
    void UpdateNotionalData(const ZdINotionalAccount* record);
    ZdENARecord* GetNA(std::int32_t id) const { return FNAStorage.Find(id); }
    void FillGroups(const ZdIGroup* records, std::int32_t count);
    ZdEGroupRecord* GetGroup(std::int32_t id) const { return FGroupsStorage.Find(id); }
    bool IsUserInGroup(std::int32_t userId, const std::int32_t* groups, std::int32_t count) const;
    ZdEInsGroupRecord* GetInstrumentGroup(std::int32_t groupId, std::uint8_t kind) const;
    void GetInsGroups(ZdInsGroupsBuffer* buffer, std::uint8_t kind);
    std::int32_t GetInsGroupsCount(std::uint8_t kind) const;
    bool EquityEnough(std::int32_t accountId, std::int32_t instrumentId, std::uint8_t side, std::int32_t lots) const;

    // ------------------------------- requests for quote, aggregate orders
    void FillRaqs(const ZdIRaq* records, std::int32_t count);
    void UpdateRaq(const ZdIRaq* record);
    ZdERaqRecord* GetRAQ(std::int32_t id) const { return FRaqStorage.Find(id); }
    std::int32_t GetRaqsCount() const { return FRaqStorage.Count(); }
    void FillAggregateOrders(const ZdIAggregateOrder* records, std::int32_t count);
    void UpdateAggregateOrder(const ZdIAggregateOrder* record, bool notify, bool withHistory);
    void DeleteAggregateOrder(std::int32_t id, bool notify);
    ZdEAggregateOrderRecord* GetAggregateOrder(std::int32_t id) const { return FAggregateOrderStorage.Find(id); }

    // ------------------------------------------------------ order history
    void CreateOHRecord(const ZdIOHRequest* request);
    void UpdateOHState(std::int32_t requestId, std::int32_t orderId, std::int32_t value1, std::int32_t value2);
    void ClearOH();
    ZdEOHRecord* GetOHByRequestId(std::int32_t requestId) const;
    // Says whether a history is kept at all, not whether it has entries. The constructor decides
    // this from settings word 25.
    bool HasOrderHistory() const { return FOHStorage != nullptr; }

    // Storages the result views read.
    const TPositionStorage& Positions() const { return FPositionStorage; }
    const TTicketStorage& Tickets() const { return FTicketStorage; }
    const TOrderStorage& Orders() const { return FOrderStorage; }
    const TInstrumentStorage& Instruments() const { return FInstrumentStorage; }
    const TUserStorage& Users() const { return FUserStorage; }
    const TAccountStorage& Accounts() const { return FAccountStorage; }
    const TRaqStorage& Raqs() const { return FRaqStorage; }
    const TFMPositionStorage& FMPositions() const { return FFMPositionStorage; }
    const TAggregateOrderStorage& AggregateOrders() const { return FAggregateOrderStorage; }
    const TOffsetOrderStorage& OffsetOrders() const { return FOffsetOrderStorage; }
    const TOffsetPositionStorage& OffsetPositions() const { return FOffsetPositionStorage; }
    const TCurrencyStorage& Currencies() const { return FCurrencyStorage; }
    const TCounterpartyStorage& Counterparties() const { return FCounterpartyStorage; }
    const TNAStorage& NotionalAccounts() const { return FNAStorage; }
    const TGroupStorage& Groups() const { return FGroupsStorage; }
    const TDefaultConversionRatesStorage& DefaultConversionRates() const { return FDefaultConversionRatesStorage; }
    // Null while no order history is kept.
    const TOrderHistoryStorage* OrderHistory() const { return FOHStorage.get(); }
    // The sizes fixed at construction; later changes to the caller's own TPageSizes do not reach
    // the store.
    const TPageSizes& PageSizes() const { return FPageSizes; }
    // The first common profile of the type code (in the profile reference): its
    // id, 0 when there is none.
    std::int32_t CommonProfileId(std::int32_t typeCode) const;
    // That profile's property for `key`, else for key -1, else empty.
    std::u16string CommonProfileValue(std::int32_t typeCode, std::int32_t key) const;
    // The property whose value those give, null for an empty value.
    const ZdEProfilePropertyRecord* CommonProfileProperty(std::int32_t typeCode, std::int32_t key) const;

private:
    // Only named here. The members below use it through pointers and references, so its definition
    // is not needed in the header.
    struct TRecalcParams;

    // Reads the shared properties on each call, so a change made by their owner takes effect at
    // once. FProperties is not tested, so the store needs a valid object there before anything
    // asks for it.
    std::int32_t ApplicationCurrency() const { return FProperties->ApplicationCurrencyId; }
    bool InstrumentTotalsWanted() const { return FProperties->InstrumentTotals != 0; }

    // positions and tickets
    void AddPosition(const ZdEPositionRecord& record, bool notify);
    void DeletePosition(std::int32_t id, bool notify);
    // Enters the record into the lists of the records it belongs to. Calling it for a position
    // already linked should be avoided, which is why RebuildReferences calls UnlinkPosition just
    // before it.
    void LinkPosition(ZdEPositionRecord* position);
    void UnlinkPosition(ZdEPositionRecord* position);
    ZdETicketRecord BuildTicket(const ZdITicketRecord& source) const;
    void FillTicket(const ZdITicketRecord& record);
    void AddTicket(const ZdETicketRecord& record, bool notify);
    void DeleteTicket(std::int32_t id, bool notify);
    void LinkTicket(ZdETicketRecord* ticket);
    // The counterpart of LinkTicket; it must come first when a ticket is linked again.
    void UnlinkTicket(ZdETicketRecord* ticket);
    void RecalculateOwners(std::int32_t userId, std::int32_t ownerId, bool notify);
    void ApplyPrice(std::int32_t instrumentId, double bid, double ask, double time);
    void DoRecalculatePositions(TRecalcParams* params);
    void DoRecalculateFMPositions(TRecalcParams* params);
    void DoRecalculateTickets(TRecalcParams* params);
    // Revalues one list of the instrument of a price update (orders, aggregate
    // orders or requests for quote) and sends one notice for it.
    template <class FHead, class FRecalculate>
    void RecalculateInstrumentList(TRecalcParams* params, const char* step, FHead head, FRecalculate recalculate,
                                   TNotifyList list);
    // The market price and markup of an order, aggregate order or request for
    // quote; logs and answers false without the record or its instrument.
    template <class TRecord>
    bool RecalculateMarketPrice(TRecord* record, std::int64_t id, const ZdEInstrumentRecord* instrument, bool recompute,
                                const char* what, const char* idName);
    void DoRecalculateOrders(TRecalcParams* params);
    void DoRecalculateAggregateOrders(TRecalcParams* params);
    void DoRecalculateRaqs(TRecalcParams* params);
    void StoreInstrumentTotals(ZdEInstrumentRecord* instrument, const TRecalcParams& params) const;
    void RecalculateInstrumentTotals(ZdEInstrumentRecord* instrument);
    void RecalculateUsersToRefresh(bool refreshSpread, bool refreshMarginRate, bool withData);
    void AddUsersOfRecord(TIntegerIdsStorage& ids, std::int32_t userId, std::int32_t ownerId) const;
    // Called by the position storage through the callback set in the constructor, so it runs while
    // that storage is in the middle of a change. It receives the record as raw bytes. The
    // destructor removes the callback, after which it is not called again from there.
    void OnPositionChange(std::uint8_t* record, std::uint8_t kind);
    // The same for the ticket storage.
    void OnTicketChange(std::uint8_t* record, std::uint8_t kind);
    // The same for the requests for quote.
    void OnRaqChange(std::uint8_t* record, std::uint8_t kind);

    // users and accounts
    void MakeUserRecord(const ZdIUserAccountRecord& source, ZdEUserRecord& user) const;
    void MakeAccountRecord(const ZdIUserAccountRecord& source, ZdEDealerAccountRecord& account) const;
    void UpdateAccountRecord(const ZdIUserAccountRecord& source, ZdEDealerAccountRecord& account) const;
    void LinkAccountToUser(std::int32_t userId, ZdEDealerAccountRecord* account);
    void UnlinkAccountFromOwner(std::int32_t ownerId, std::int32_t accountId);
    std::u16string LoginOf(std::int32_t userId) const;
    std::u16string LoginOrNotionalName(std::int32_t id) const;
    // target.Assign(LoginOrNotionalName(id)) without the string between.
    template <std::size_t N>
    void AssignLoginOrNotionalName(TWideText<N>& target, std::int32_t id) const
    {
        // A user takes precedence: if a user and a notional account share an id, the user's login
        // is used and the notional account is not looked up.
        if (const ZdEUserRecord* user = GetUser(id)) {
            target.Assign(user->Login);
        } else if (const ZdENARecord* na = GetNA(id)) {
            target.Assign(na->NAName);
        } else {
            // Without this a target that already held a name would keep it for an id that belongs
            // to nobody.
            target.Clear();
        }
    }
    void RecomputeHasOffsetAccount(std::int32_t userId);
    void SetAccountOffsetFlag(ZdEDealerAccountRecord* account, bool offset);
    // Versioned: false (and logged) when refused.
    bool ApplyUserProfiles(const ZdIProfileListRecord& record);
    void StoreProperty(ZdEDealerAccountRecord* account, const ZdIAccountPropertyRecord& property);
    std::u16string ProfileValue(std::int32_t ownerId, std::int32_t typeCode, std::int32_t key) const;
    // The property behind ProfileValue and GetUserProfilePropertyValue (null:
    // empty), read without making a text.
    const ZdEProfilePropertyRecord* ProfileProperty(std::int32_t ownerId, std::int32_t typeCode,
                                                    std::int32_t key) const;
    const ZdEProfilePropertyRecord* UserProfileProperty(std::int32_t userId, std::int32_t typeCode,
                                                        std::int32_t key) const;
    void RemoveProfileProperties(ZdEProfileRecord* profile);
    void UpdateProfileReference(ZdEProfileRecord* profile, bool common);
    void ApplyProfileProperty(ZdEProfileRecord* profile, const ZdEProfilePropertyRecord& property);

    // orders, requests for quote, aggregate orders
    void AddToCounters(const ZdEOrderRecord* order, int sign);
    // The records a converted order refers to, as the conversion found them,
    // so that storing and linking it need not look them up again.
    struct TOrderLinks {
        // Null until the conversion has found the instrument, so a default TOrderLinks claims
        // nothing.
        ZdEInstrumentRecord* Instrument = nullptr;
        ZdEDealerAccountRecord* Account = nullptr;
        // False by default, so unless the conversion says otherwise the login still has to be
        // worked out.
        bool TraderFound = false; // the login is the trader's already
    };
    // Besides filling the target, this form reports in links what it looked up, for use by the
    // LinkOrder that takes them. The links are good only as long as the records they point to stay
    // in place, so they should be used right away.
    void ConvertOrder(const ZdIOrder* source, ZdEOrderRecord* target, TOrderLinks& links) const;
    // What a fill's conversion looks up by account and instrument: the
    // account, its trader and the markup, by account id modulo the table's
    // size. Kept only through a fill that no host can enter (none is told of
    // it), which changes none of them.
    struct TFillLookup {
        // Tells a filled slot from an empty one. The ids cannot do that, because 0 is their
        // starting value.
        bool Valid = false;
        // Must be compared before the slot is used, since several accounts can fall on the same
        // one. In a table of 8 slots, accounts 3 and 11 both land on slot 3, as 11 modulo 8 is 3.
        std::int32_t AccountId = 0;
        // Has to match as well: the markup depends on the instrument, so a slot filled for the
        // same account and another instrument does not answer for it.
        std::int32_t InstrumentId = 0;
        ZdEDealerAccountRecord* Account = nullptr;
        const ZdEUserRecord* Trader = nullptr;
        double Markup = 0;
    };
    // Null when no table is in use. This is a plain pointer that the store does not free, so it
    // must be set back to null before the table it points to goes away. It is mutable so that the
    // const conversion methods can use it.
    mutable std::vector<TFillLookup>* FFillLookups = nullptr;
    // A host window is told of changes (and may call back before it answers).
    bool HostListens() const;
    // Converts, stores and links an order new to the store.
    void AddOrder(const ZdIOrder& source, bool recalculate, bool notify);
    void DeleteOrder(std::int32_t orderId, bool notify);
    // Finds the order's instrument and account by itself, which RebuildReferences needs because it
    // has only the stored order. The overload below takes them from a conversion just made.
    void LinkOrder(ZdEOrderRecord* order);
    void LinkOrder(ZdEOrderRecord* order, const TOrderLinks& links);
    void UnlinkOrder(ZdEOrderRecord* order);
    void ConvertRaq(const ZdIRaq* source, ZdERaqRecord* target) const;
    void AddRaq(const ZdERaqRecord& record, bool notify);
    void DeleteRaq(std::int32_t raqId, bool notify);
    void ConvertAggregateOrder(const ZdIAggregateOrder* source, ZdEAggregateOrderRecord* target);
    void AddAggregateOrder(const ZdIAggregateOrder* source, bool notify);
    void OHFromOrder(const ZdIOrder* order);
    void OHFromAggregateOrder(const ZdIAggregateOrder* order);
    template <class Rec, class Fill>
    void SaveHistory(std::int32_t key, Fill fill);

    // instruments
    void ConvertInstrument(const ZdIInstrument* source, ZdEInstrumentRecord* target) const;
    // The last argument is an output through which the caller learns whether the instrument was
    // new.
    ZdEInstrumentRecord* ApplyInstrument(const ZdIInstrument* record, bool notifyEach, bool& isNew);
    std::u16string DisplaySymbol(const ZdEInstrumentRecord* instrument) const;
    ZdICurrency* CurrencyBySymbolText(std::u16string_view symbol) const;
    // A rate below 0 answers no margin.
    double MarginRate(std::int32_t accountId, std::int32_t instrumentId) const;

    // offsets
    // The offset-position notice and the exposure notice that follows it.
    void NotifyOffsetPosition(const ZdEOffsetPositionRecord& key, std::uint8_t kind);
    // The offset-position notice alone; ids all bits set name every position.
    void SendOffsetPositionNotice(std::uint32_t counterpartyId, std::uint32_t instrumentId, std::uint32_t accountId,
                                  std::uint8_t kind);
    // Returns two results through its last two arguments, so the caller must supply both
    // variables.
    void ExistingExposure(const ZdEDealerAccountRecord* account, const ZdEInstrumentRecord* instrument,
                          std::uint8_t side, std::int64_t& amount, double& margin) const;
    void LinkNotionalAccounts(ZdENARecord* na);

    // Cannot change after construction, as the storages were built from the same values and would
    // not follow.
    const TPageSizes FPageSizes;
    // Not owned and not copied; the object behind it must live as long as the store.
    const TZdProperties* FProperties;
    // Zeros unless settings were given. Word 0 goes to the instrument storage, word 1 to the
    // account storage, word 2 controls the quote info processor and word 25 the order history.
    std::uint32_t FSettings[26] = {};

    // Null when settings word 25 is 0, so each use needs a test.
    std::unique_ptr<TOrderHistoryStorage> FOHStorage;
    // The four references hold pointers to records that belong to the storages below. When a
    // storage is emptied its reference must be emptied too, as ClearAllData does.
    TPositionReference FPositionReference;
    TTicketReference FTicketReference;
    TProfileReference FProfileReference;
    TAccountReference FAccountReference;
    TUserStorage FUserStorage;
    TAccountStorage FAccountStorage;
    TOrderStorage FOrderStorage;
    TRaqStorage FRaqStorage;
    TAccountPropertiesStorage FAccountPropertiesStorage;
    TPositionStorage FPositionStorage;
    TInstrumentStorage FInstrumentStorage;
    TTicketStorage FTicketStorage;
    TProfileStorage FProfileStorage;
    TProfilePropertyStorage FProfilePropertyStorage;
    TAccountProfilesStorage FAccountProfilesStorage;
    TCurrencyStorage FCurrencyStorage;
    TOffsetOrderStorage FOffsetOrderStorage;
    // Versions are kept apart from the records, here and in the other version maps. Clearing a
    // storage therefore does not forget its versions; the map has to be cleared as well.
    TIdToVersionMap FOffsetOrderToVersionMap;
    TNAStorage FNAStorage;
    TCounterpartyStorage FCounterpartyStorage;
    TDefaultConversionRatesStorage FDefaultConversionRatesStorage;
    TOffsetPositionStorage FOffsetPositionStorage;
    // Unlike the other version maps, this one is keyed by a run of kTripleKeySize bytes, because
    // no single integer id names an offset position.
    TBytesIdToVersionMap FOffsetPositionToVersionMap;
    TFMPositionStorage FFMPositionStorage;
    TAggregateOrderStorage FAggregateOrderStorage;
    TCPQuoteStorage FCPQuoteStorage;
    TMrpStorage FDefMRpsStorage;
    TGroupStorage FGroupsStorage;
    // Null when settings word 2 is 0. Otherwise it lives as long as the store and is only reset
    // between loads.
    std::unique_ptr<TQuoteInfoProcessor> FQuoteInfoProcessor;
    TIdToVersionMap FOrderIdToVersionMap;
    TIdToVersionMap FPositionIdToVersionMap;
    TIdToVersionMap FTicketIdToVersionMap;
    TIdToVersionMap FProfileIdToVersionMap;
    TIdToVersionMap FAccountProfilesIdToVersionMap;
    TIdToVersionMap FInstrumentIdToVersionMap;
    // Has the same type as FAccountProfilesStorage but is filled by user. Using one in place of
    // the other would compile, so the name is the only guard. The two version maps are paired in
    // the same way.
    TAccountProfilesStorage FUserProfilesStorage;
    TIdToVersionMap FUserProfilesIdToVersionMap;
    std::int32_t FInactiveOrdersCount = 0;
    std::int32_t FPendingOrdersCount = 0;
    bool FAccountsLoaded = false;
    // One vector of window handles per list, indexed by TNotifyList. The handles are not owned, so
    // a window has to be detached before it is destroyed. This member is declared after the
    // storages and so is destroyed before them, which is why the destructor removes the storages'
    // callbacks itself.
    std::vector<HWND> FNotifyLists[nlCount];
    std::int32_t FOnlineUsersCount = 0;
    // All bits set means there is no host; 0 is not treated that way. It is set once in the
    // constructor and takes no part in FNotifyLists.
    HWND FHostWindow;
    std::uint32_t FHostMessage;
    bool FPositionsLoaded = false;
    bool FTicketsLoaded = false;
    bool FOffsetPositionsLoaded = false;
    TIntegerIdsStorage FUsersToRefresh;
    TQuoteStorage FQuoteStorage;
    ZdTicketsSummary FTicketsSummary{};
    std::uint32_t FTicketsSummaryTicks = 0;
    bool FTicketsSummaryValid = false;
    ZdPositionsSummary FPositionsSummary{};
    std::uint32_t FPositionsSummaryTicks = 0;
    bool FPositionsSummaryValid = false;
    // Looked at by Notify alone, so it does not hold back NotifyHost.
    bool FNotificationsSuspended = false;
};

} // namespace zd
