#include "app/kvhub2/model/WendrixApiConversions.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/kvhub2/services/Services.h"

namespace ulmar {

namespace {

constexpr const char* WendrixApiUnit = "Tessaron.Ulmar.Connection.WendrixApi";

struct TInfo {
    std::uint8_t Ordinal;
    int Value;
};

template <std::size_t N>
struct TTable {
    const char* Name;
    TInfo Infos[N];
    bool TryFind(int value, std::uint8_t& out) const
    {
        for (const TInfo& i : Infos)
            if (i.Value == value) {
                out = i.Ordinal;
                return true;
            }
        return false;
    }
    int At(std::uint8_t ordinal) const
    {
        if (ordinal >= N)
            AssertionFailure(WendrixApiUnit, __LINE__);
        return Infos[ordinal].Value;
    }
    void Check() const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (Infos[i].Ordinal != i)
                throw EUlmarConnectionException(std::string(Name) + " out of order");
    }
};

constexpr TTable<3> UftBoolInfos{"Wendrix UftBoolInfos", {{0, 27}, {1, 0}, {2, 1}}};
constexpr TTable<5> ViewStatusInfos{"WendrixViewStatusInfos", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}};
constexpr TTable<5> MarketOnlineStatusInfos{"WendrixMarketOnlineStatusInfos", {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}}};
constexpr TTable<17> SideInfos{"SideInfos",
                               {{0, 127},
                                {1, '1'},
                                {2, '2'},
                                {3, '3'},
                                {4, '4'},
                                {5, '5'},
                                {6, '6'},
                                {7, '7'},
                                {8, '8'},
                                {9, '9'},
                                {10, 'A'},
                                {11, 'B'},
                                {12, 'C'},
                                {13, 'D'},
                                {14, 'E'},
                                {15, 'F'},
                                {16, 'G'}}};
constexpr TTable<9> TimeInForceInfos{
    "TimeInForceInfos", {{0, 127}, {1, '0'}, {2, '1'}, {3, '2'}, {4, '3'}, {5, '4'}, {6, '5'}, {7, '6'}, {8, '7'}}};
constexpr TTable<8> OrderCapacityInfos{
    "OrderCapacityInfos", {{0, 127}, {1, 'A'}, {2, 'G'}, {3, 'I'}, {4, 'P'}, {5, 'R'}, {6, 'W'}, {7, 'V'}}};
constexpr TTable<21> ExecTypeInfos{"ExecTypeInfos",
                                   {{0, 127},  {1, '0'},  {2, '3'},  {3, '4'},  {4, '5'},  {5, '6'},  {6, '7'},
                                    {7, '8'},  {8, '9'},  {9, 'A'},  {10, 'C'}, {11, 'D'}, {12, 'E'}, {13, 'F'},
                                    {14, 'G'}, {15, 'H'}, {16, 'I'}, {17, 'J'}, {18, 'K'}, {19, 'L'}, {20, 'M'}}};
constexpr TTable<11> ReasonInfos{
    "ReasonInfos",
    {{0, 127}, {1, '0'}, {2, '1'}, {3, '2'}, {4, '3'}, {5, '4'}, {6, '5'}, {7, '6'}, {8, '7'}, {9, '8'}, {10, '9'}}};
constexpr TTable<21> OrderTypeInfos{"OrderTypeInfos",
                                    {{0, '1'},  {1, '2'},  {2, '5'},  {3, '6'},  {4, '7'},  {5, '8'},  {6, '9'},
                                     {7, 'A'},  {8, 'B'},  {9, 'C'},  {10, 'D'}, {11, 'E'}, {12, 'F'}, {13, 'G'},
                                     {14, 'H'}, {15, 'I'}, {16, 'J'}, {17, 'K'}, {18, 'L'}, {19, 'M'}, {20, 'P'}}};
constexpr TTable<34> OrderStatusInfos{
    "OrderStatusInfos",
    {{0, 127},  {1, '0'},  {2, '1'},  {3, '2'},  {4, '3'},  {5, '4'},  {6, '5'},  {7, '6'},  {8, '7'},
     {9, '8'},  {10, '9'}, {11, 'A'}, {12, 'B'}, {13, 'C'}, {14, 'D'}, {15, 'E'}, {16, 'a'}, {17, 'b'},
     {18, 'c'}, {19, 'J'}, {20, 'N'}, {21, 'T'}, {22, 'Q'}, {23, 'R'}, {24, 'S'}, {25, 'W'}, {26, 'X'},
     {27, 'Z'}, {28, 'H'}, {29, 'I'}, {30, 'd'}, {31, 'e'}, {32, 'f'}, {33, 'g'}}};
constexpr TTable<5> OrderViewRequestTypeInfos{"OrderViewRequestTypeInfos", {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}};
constexpr TTable<4> CommsMethodInfos{"CommsMethodInfos", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}};

// eMarketStatus values of the own market statuses 0 .. 21.
constexpr int MarketStatusValues[22] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 24, 26};

std::int64_t RoundEven(long double v)
{
    // The default rounding mode rounds ties to even.
    return static_cast<std::int64_t>(std::nearbyint(v));
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool TryInt64(const std::string& text, std::int64_t& out)
{
    if (text.empty())
        return false;
    std::size_t at = 0;
    if (text[0] == '-' || text[0] == '+')
        at = 1;
    if (at == text.size())
        return false;
    for (std::size_t i = at; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE)
        return false;
    out = v;
    return true;
}

} // namespace

void TWendrixApi::CheckTables()
{
    UftBoolInfos.Check();
    ViewStatusInfos.Check();
    MarketOnlineStatusInfos.Check();
    SideInfos.Check();
    TimeInForceInfos.Check();
    OrderCapacityInfos.Check();
    ExecTypeInfos.Check();
    ReasonInfos.Check();
    OrderTypeInfos.Check();
    OrderStatusInfos.Check();
    OrderViewRequestTypeInfos.Check();
    CommsMethodInfos.Check();
}

std::string TWendrixApi::ConnectionStatusName(int status)
{
    switch (status) {
        case 0: return "Disconnected";
        case 1: return "Offline";
        case 2: return "Online";
    }
    AssertionFailure(WendrixApiUnit, __LINE__);
}

std::string TWendrixApi::UserActionName(int action)
{
    switch (action) {
        case 0: return "None";
        case 1: return "RequireWendrixUsernamePassword";
        case 2: return "RequireCorrectedWendrixUsernamePassword";
        case 3: return "RequireProxyUsernamePassword";
        case 4: return "RequireCorrectedProxyUsernamePassword";
        case 5: return "HandleDisconnect_AccountDisabled";
        case 6: return "HandleDisconnect_SoftwareUpdateMandatory";
        case 7: return "HandleDisconnect_KickedOff";
        case 8: return "HandleDisconnect_UnknownError";
        case 101: return "HandleOnline_NewVersionRecomended";
        case 102: return "HandleOnline_OtherSessionKickedOff";
    }
    AssertionFailure(WendrixApiUnit, __LINE__);
}

int TWendrixApi::UftBoolToWyvBool(std::uint8_t value) { return UftBoolInfos.At(value); }
int TWendrixApi::SideToWyv(std::uint8_t side) { return SideInfos.At(side); }
int TWendrixApi::TimeInForceToWyv(std::uint8_t value) { return TimeInForceInfos.At(value); }
int TWendrixApi::AdviserRequestTypeToWyv(std::uint8_t value) { return OrderViewRequestTypeInfos.At(value); }
int TWendrixApi::RoaMethodToWyv(std::uint8_t value) { return CommsMethodInfos.At(value); }

int TWendrixApi::BuyOrSellToWyvBool(std::uint8_t side)
{
    if (side == osBuy)
        return 1;
    if (side == osSell)
        return 0;
    AssertionFailure(WendrixApiUnit, __LINE__);
}

int TWendrixApi::OrderTypeToWyv(std::uint8_t orderType, bool isStop)
{
    const int value = OrderTypeInfos.At(orderType);
    if (isStop && value == '1')
        return '3';
    if (isStop && value == '2')
        return '4';
    return value;
}

bool TWendrixApi::TryWyvToViewStatus(int value, std::uint8_t& out) { return ViewStatusInfos.TryFind(value, out); }
bool TWendrixApi::TryWyvToMarketOnlineStatus(int value, std::uint8_t& out)
{
    return MarketOnlineStatusInfos.TryFind(value, out);
}
bool TWendrixApi::TryWyvToSide(int value, std::uint8_t& out) { return SideInfos.TryFind(value, out); }
bool TWendrixApi::TryWyvToTimeInForce(int value, std::uint8_t& out) { return TimeInForceInfos.TryFind(value, out); }
bool TWendrixApi::TryWyvToOrderCapacity(int value, std::uint8_t& out) { return OrderCapacityInfos.TryFind(value, out); }
bool TWendrixApi::TryWyvToExecType(int value, std::uint8_t& out) { return ExecTypeInfos.TryFind(value, out); }
bool TWendrixApi::TryWyvToExecRestatementReason(int value, std::uint8_t& out)
{
    return ReasonInfos.TryFind(value, out);
}
bool TWendrixApi::TryWyvToOrderStatus(int value, std::uint8_t& out) { return OrderStatusInfos.TryFind(value, out); }

bool TWendrixApi::TryWyvToOrderType(int value, std::uint8_t& orderType, bool& isStop)
{
    isStop = value == '3' || value == '4';
    if (value == '3')
        value = '1';
    else if (value == '4')
        value = '2';
    return OrderTypeInfos.TryFind(value, orderType);
}

bool TWendrixApi::TryWyvToMarketStatus(int value, std::uint8_t& out)
{
    for (std::uint8_t i = 0; i < 22; ++i)
        if (MarketStatusValues[i] == value) {
            out = i;
            return true;
        }
    return false;
}

bool TWendrixApi::TryWyvBoolToBoolean(int value, bool& out)
{
    if (value != 0 && value != 1)
        return false;
    out = value == 1;
    return true;
}

std::string TWendrixApi::ExecInstSetToText(TExecInstSet set) { return (set & eiWork) ? "2" : ""; }

bool TWendrixApi::TryTextToExecInstSet(const std::string& text, TExecInstSet& set)
{
    set = 0;
    if (text == NullMarker)
        return false;
    for (char c : text)
        if (c == '2')
            set |= eiWork;
    return true;
}

TWendrixApi::TAlgo TWendrixApi::MaxFloorToAlgo(std::int32_t maxFloor, TExecInstSet workSet)
{
    TAlgo a;
    if (workSet != 0) {
        a.Algo = oaWork;
        a.HasVisibleQuantity = maxFloor > 0;
        a.VisibleQuantity = maxFloor > 0 ? maxFloor : 0;
    } else if (maxFloor > 0) {
        a.Algo = oaIceberg;
        a.VisibleQuantity = maxFloor;
        a.HasVisibleQuantity = true;
    } else {
        a.Algo = maxFloor == 0 ? oaUndisclosed : oaVisible;
    }
    return a;
}

TWendrixApi::TMaxFloor TWendrixApi::AlgoToMaxFloor(std::uint8_t algo, bool orderAlgosEnabled,
                                                   std::int32_t visibleQuantity)
{
    TMaxFloor m;
    switch (algo) {
        case oaVisible: break;
        case oaUndisclosed: m.HasMaxFloor = orderAlgosEnabled; break;
        case oaIceberg:
            m.HasMaxFloor = visibleQuantity >= 0;
            m.MaxFloor = m.HasMaxFloor ? visibleQuantity : 0;
            break;
        case oaWork: m.ExecInst = ExecInstSetToText(eiWork); break;
        default: AssertionFailure(WendrixApiUnit, __LINE__);
    }
    return m;
}

bool TWendrixApi::TryTargetStrategyToTrigger(int targetStrategy, const std::string& parameters, TTrigger& trigger)
{
    switch (targetStrategy) {
        case 0: trigger.TriggerType = ttImmediate; return true;
        case 2000: trigger.TriggerType = ttLastPrice; return true;
        case 2001: {
            TTrailOrderParams p;
            if (!p.Parse(parameters))
                return false;
            trigger.TriggerType = p.Percent ? ttLastPriceTrailPercent : ttLastPriceTrail;
            trigger.StopPriceDistance = p.StopPriceDistance;
            trigger.LimitPriceDistance = p.LimitPriceDistance;
            return true;
        }
    }
    return false;
}

std::pair<int, std::string> TWendrixApi::TriggerToTargetStrategy(std::uint8_t triggerType, bool hasLimitPriceDistance,
                                                                 std::int64_t stopPriceDistance,
                                                                 std::int64_t limitPriceDistance)
{
    switch (triggerType) {
        case ttImmediate: return {0, ""};
        case ttLastPrice: return {2000, ""};
        case ttLastPriceTrail:
        case ttLastPriceTrailPercent: {
            TTrailOrderParams p;
            p.SetPercent(triggerType == ttLastPriceTrailPercent);
            p.SetStopPriceDistance(stopPriceDistance);
            if (hasLimitPriceDistance)
                p.SetLimitPriceDistance(limitPriceDistance);
            return {2001, p.ToString()};
        }
    }
    throw EUlmarConnectionException("TriggerToTargetStrategy: Unknown TriggerTypeId");
}

std::int64_t TWendrixApi::PriceFromWyv(std::int64_t thousandths)
{
    return RoundEven(static_cast<long double>(thousandths) / 1000 * 10000);
}

std::int32_t TWendrixApi::PriceToWyv(std::int64_t tenThousandths)
{
    const std::int64_t v = RoundEven(static_cast<long double>(tenThousandths) * 1000 / 10000);
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw ERangeError();
    return static_cast<std::int32_t>(v);
}

void TTrailOrderParams::SetPercent(bool percent)
{
    Percent = percent;
    Assigned |= aPercent;
}
void TTrailOrderParams::SetStopPriceDistance(std::int64_t distance)
{
    StopPriceDistance = distance;
    Assigned |= aStopPriceDistance;
}
void TTrailOrderParams::SetLimitPriceDistance(std::int64_t distance)
{
    LimitPriceDistance = distance;
    Assigned |= aLimitPriceDistance;
}

bool TTrailOrderParams::ParseItem(const std::string& item)
{
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string name = Lower(item.substr(0, eq)), value = item.substr(eq + 1);
    if (name == "spt") {
        if (value != "$" && value != "%")
            return false;
        SetPercent(value == "%");
        return true;
    }
    std::int64_t v = 0;
    if ((name != "spd" && name != "lpd") || !TryInt64(value, v))
        return false;
    const std::int64_t stored = RoundEven(static_cast<long double>(v) / 1000 * 10000);
    if (name == "spd")
        SetStopPriceDistance(stored);
    else
        SetLimitPriceDistance(stored);
    return true;
}

bool TTrailOrderParams::Parse(const std::string& text)
{
    Assigned = 0;
    if (text.empty())
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t semi = text.find(';', start);
        if (semi == std::string::npos) {
            if (start < text.size() && !ParseItem(text.substr(start)))
                return false;
            break;
        }
        if (!ParseItem(text.substr(start, semi - start)))
            return false;
        start = semi + 1;
    }
    return (Assigned & aPercent) && (Assigned & aStopPriceDistance);
}

std::string TTrailOrderParams::ToString() const
{
    if (!(Assigned & aPercent) || !(Assigned & aStopPriceDistance))
        AssertionFailure(WendrixApiUnit, __LINE__);
    auto back = [](std::int64_t v) { return std::to_string(RoundEven(static_cast<long double>(v) * 1000 / 10000)); };
    return std::string("spt=") + (Percent ? "%" : "$") + ";spd=" + back(StopPriceDistance) +
           ";lpd=" + back(LimitPriceDistance);
}

} // namespace ulmar
