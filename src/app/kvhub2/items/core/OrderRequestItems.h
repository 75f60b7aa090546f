// What an order request reads of the order-management items it keeps
// subscribed, and the definitions by which it subscribes them. The items
// that serve these channels implement the matching interface; an item that
// does not is followed for its status only and reads as empty.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/kvhub2/model/DataDefinitions.h"

namespace ulmar {

// What an item's contents are at: a new value, unique in the process, with
// every change, so a reader that kept what it read last time reads again only
// after a change. 0 means the item cannot tell, and is read every time.
class TContentsVersion {
public:
    std::uint64_t Value() const { return FValue; }
    // Moves with every new value of any version: while it stays, no version changed.
    static std::uint64_t Count() { return Next().load(std::memory_order_relaxed); }
    // Taken at the start and at the end of an edit: a read in between is not kept.
    void Bump() { FValue = Next().fetch_add(1, std::memory_order_relaxed) + 1; }
    class TEdit {
    public:
        explicit TEdit(TContentsVersion& v) : FVersion(v) { FVersion.Bump(); }
        ~TEdit() { FVersion.Bump(); }
        TEdit(const TEdit&) = delete;
        TEdit& operator=(const TEdit&) = delete;

    private:
        TContentsVersion& FVersion;
    };

private:
    static std::atomic<std::uint64_t>& Next() { return FNext; }
    inline static std::atomic<std::uint64_t> FNext{0};
    std::uint64_t FValue = Next().fetch_add(1, std::memory_order_relaxed) + 1;
};

class IOrderRequestAccounts {
public:
    virtual ~IOrderRequestAccounts() = default;
    virtual int GetAccountCount() const = 0;
    // True with the account's default brokerage code when accountId (upper-cased) is the user's; false for "".
    virtual bool FindAccount(const std::string& accountId, std::string& defaultBrokerageCode) const = 0;
    // Changes with every change FindAccount may answer differently after (see TContentsVersion).
    virtual std::uint64_t AccountsVersion() const { return 0; }
};
class IOrderRequestBrokerageSchedule {
public:
    virtual ~IOrderRequestBrokerageSchedule() = default;
    // Changes with every change HasCode may answer differently after (see TContentsVersion).
    virtual std::uint64_t ScheduleVersion() const { return 0; }
    virtual int GetEntryCount() const = 0;
    virtual std::string GetEntryCode(int idx) const = 0;
    virtual std::string GetEntryDescription(int idx) const = 0;
    // Case-insensitive.
    virtual bool HasCode(const std::string& code) const = 0;
    // In currency units; -1 when the schedule has no calculator.
    virtual double CalculateBrokerage(const std::string& code, double consideration) const = 0;
};
class IOrderRequestOrderGivers {
public:
    virtual ~IOrderRequestOrderGivers() = default;
    virtual int GetOrderGiverCount() const = 0;
    virtual std::string GetOrderGiverName(int idx) const = 0;
};
class IOrderRequestRoaDeclarationDefinitions {
public:
    virtual ~IOrderRequestRoaDeclarationDefinitions() = default;
    virtual int GetDefinitionCount() const = 0;
    // The OR of the flag values of the definitions marked as default.
    virtual std::int32_t GetDefaultDeclarations() const = 0;
};
class IOrderRequestIndexEto {
public:
    virtual ~IOrderRequestIndexEto() = default;
    // 0 undetermined, 1 an ASX index option, 2 not one, 3 the index list failed.
    virtual int IsAsxIndexEto(const std::string& symbol, std::uint8_t symbolSourceId) const = 0;
};

// The definitions of the order-management items the request subscribes; a
// builder left empty means the item is not subscribed (its readiness field stays false).
struct TOrderRequestItemDefinitions {
    std::function<TDataDefinitionPtr()> BrokerageAccounts;
    std::function<TDataDefinitionPtr()> BrokerageSchedule;
    std::function<TDataDefinitionPtr()> RoaDeclarationDefinitions;
    std::function<TDataDefinitionPtr()> IsAsxIndexEto;
    std::function<TDataDefinitionPtr(const std::string& accountId, int brokerId)> AccountOrderGivers;
};

} // namespace ulmar
