// TWendrixApi: translations between kvhub2's own order enumerations and the
// values of the session library's type library, the names of the session's
// connection states and user actions, and the parameter text of trailing
// stop orders. The type library carries FIX character codes as enumeration
// values ('1' is 49) and 127 as its "no value" code for most of them. No
// state; every operation may be called from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "app/kvhub2/model/OrderTypes.h"

namespace ulmar {

// Own three-state Boolean.
enum TUftBool : std::uint8_t { ubUndefined, ubFalse, ubTrue };
// Own data status of a view.
enum TDataStatus : std::uint8_t { dsInactive, dsOffline, dsNotSynchronised, dsSynchronised, dsError };
// Own market online status.
enum TMarketOnlineStatus : std::uint8_t { mosOffline, mosOnline, mosRecovery, mosStartRecovery, mosDisconnected };
// Own sides: 0 none, then the sixteen FIX sides; Buy and Sell named.
enum TOrderSide : std::uint8_t { osNone = 0, osBuy = 1, osSell = 2 };
enum TOrderTriggerType : std::uint8_t { ttImmediate, ttLastPrice, ttLastPriceTrail, ttLastPriceTrailPercent };
enum TOrderAlgo : std::uint8_t { oaVisible, oaUndisclosed, oaIceberg, oaWork };
// Execution instructions: a byte set over ordinals; only Work ('2') exists.
using TExecInstSet = std::uint8_t;
inline constexpr TExecInstSet eiWork = 1;

inline constexpr const char* NullMarker = "~#@$NULL_";
inline constexpr int WyvNoValue = 127;

// The text of one trailing stop's parameters: "spt=%;spd=50;lpd=20". The
// distances are held in kvhub2's price units (ten-thousandths), the text in
// the gateway's (thousandths).
class TTrailOrderParams {
public:
    enum : std::uint8_t { aPercent = 1, aLimitPriceDistance = 2, aStopPriceDistance = 4 };
    void SetPercent(bool percent);
    void SetStopPriceDistance(std::int64_t distance);
    void SetLimitPriceDistance(std::int64_t distance);
    // False for an empty or malformed text, or one without "spt" and "spd".
    bool Parse(const std::string& text);
    // Needs Percent and StopPriceDistance (assertion); "lpd" is always written.
    std::string ToString() const;

    bool Percent = false;
    std::int64_t StopPriceDistance = 0;
    std::int64_t LimitPriceDistance = 0;
    std::uint8_t Assigned = 0;

private:
    bool ParseItem(const std::string& item);
};

class TWendrixApi {
public:
    // Raises EUlmarConnectionException "<table> out of order" for a table
    // whose ordinals are not in order (the start-up check).
    static void CheckTables();

    static std::string ConnectionStatusName(int status);
    static std::string UserActionName(int action);

    // Own to type library.
    static int UftBoolToWyvBool(std::uint8_t value);
    static int SideToWyv(std::uint8_t side);
    static int TimeInForceToWyv(std::uint8_t value);
    static int AdviserRequestTypeToWyv(std::uint8_t value);
    static int RoaMethodToWyv(std::uint8_t value);
    static int BuyOrSellToWyvBool(std::uint8_t side);
    static int OrderTypeToWyv(std::uint8_t orderType, bool isStop);

    // Type library to own; false for an unknown value.
    static bool TryWyvToViewStatus(int value, std::uint8_t& out);
    static bool TryWyvToMarketOnlineStatus(int value, std::uint8_t& out);
    static bool TryWyvToSide(int value, std::uint8_t& out);
    static bool TryWyvToTimeInForce(int value, std::uint8_t& out);
    static bool TryWyvToOrderCapacity(int value, std::uint8_t& out);
    static bool TryWyvToExecType(int value, std::uint8_t& out);
    static bool TryWyvToExecRestatementReason(int value, std::uint8_t& out);
    static bool TryWyvToOrderStatus(int value, std::uint8_t& out);
    static bool TryWyvToOrderType(int value, std::uint8_t& orderType, bool& isStop);
    static bool TryWyvToMarketStatus(int value, std::uint8_t& out);
    static bool TryWyvBoolToBoolean(int value, bool& out);

    static std::string ExecInstSetToText(TExecInstSet set);
    // False for the null marker; characters that are no instruction are ignored.
    static bool TryTextToExecInstSet(const std::string& text, TExecInstSet& set);

    struct TAlgo {
        std::uint8_t Algo = oaVisible;
        std::int32_t VisibleQuantity = 0;
        bool HasVisibleQuantity = false;
    };
    static TAlgo MaxFloorToAlgo(std::int32_t maxFloor, TExecInstSet workSet);
    struct TMaxFloor {
        std::int32_t MaxFloor = 0;
        bool HasMaxFloor = false;
        std::string ExecInst;
    };
    static TMaxFloor AlgoToMaxFloor(std::uint8_t algo, bool orderAlgosEnabled, std::int32_t visibleQuantity);

    struct TTrigger {
        std::uint8_t TriggerType = ttImmediate;
        std::int64_t StopPriceDistance = 0;
        std::int64_t LimitPriceDistance = 0;
    };
    static bool TryTargetStrategyToTrigger(int targetStrategy, const std::string& parameters, TTrigger& trigger);
    // (TargetStrategy, Parameters); an unknown trigger type raises EUlmarConnectionException.
    static std::pair<int, std::string> TriggerToTargetStrategy(std::uint8_t triggerType, bool hasLimitPriceDistance,
                                                               std::int64_t stopPriceDistance,
                                                               std::int64_t limitPriceDistance);

    // The gateway's thousandths to kvhub2's ten-thousandths, and back (ties
    // to even; back outside 32 bits raises ERangeError).
    static std::int64_t PriceFromWyv(std::int64_t thousandths);
    static std::int32_t PriceToWyv(std::int64_t tenThousandths);
};

class ERangeError : public std::exception {
public:
    const char* what() const noexcept override { return "Range check error"; }
};

} // namespace ulmar
