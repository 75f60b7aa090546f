// What the order request's sources share: the bracket of a change, the
// aliases of its enumerations and the small conversions of its values.
#pragma once

#include <cctype>
#include <cmath>
#include <exception>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "app/kvhub2/engine/OrderRequest.h"
#include "app/kvhub2/items/market/PriceStepsDataItem.h"
#include "app/kvhub2/items/market/StandardDataItems.h"
#include "app/kvhub2/model/WendrixApiConversions.h"

namespace ulmar {

// Opens a bracket and closes it when it goes out of scope; a fault while
// closing during an unwind is dropped, the first one counts.
// A bracket inside another only counts: its end can do nothing else, so it
// needs no look at the exceptions in flight. One inside a bracket of the
// request's own does not even count: the depths stay above zero either way.
class TOrderRequest::TBracket {
public:
    explicit TBracket(TOrderRequest& r) : FRequest(r.FOwnDepth > 0 && r.FChangeDepth > 0 ? nullptr : &r)
    {
        if (FRequest)
            Open();
    }
    ~TBracket() noexcept(false)
    {
        if (FRequest)
            End();
    }
    TBracket(const TBracket&) = delete;
    TBracket& operator=(const TBracket&) = delete;

private:
    // Out of the way of the brackets that do not count, most of them.
    [[gnu::noinline]] void Open()
    {
        TOrderRequest& r = *FRequest;
        FUnwinding = r.FChangeDepth > 0 ? -1 : std::uncaught_exceptions();
        // A call into the request: the items may have changed since the last one.
        if (r.FOwnDepth++ == 0)
            ++r.FItemEpoch;
        r.BeginChanges();
    }
    [[gnu::noinline]] void End() noexcept(false)
    {
        TOrderRequest& r = *FRequest;
        if (FUnwinding < 0 && r.FChangeDepth > 1) {
            --r.FChangeDepth;
            --r.FOwnDepth;
            return;
        }
        Close();
    }
    // The end of a bracket that may be the outermost.
    void Close() noexcept(false)
    {
        struct TLeave {
            int& Depth;
            ~TLeave() { --Depth; }
        } leave{FRequest->FOwnDepth};
        // An end fault while another exception passes is dropped: the first one counts.
        if (std::uncaught_exceptions() > (FUnwinding < 0 ? 0 : FUnwinding)) {
            try {
                FRequest->EndChanges();
            } catch (...) {
            }
        } else
            FRequest->EndChanges();
    }
    // Null for a bracket that does not count.
    TOrderRequest* FRequest;
    int FUnwinding = 0;
};

// A bracket whose scope calls Close at its end: an end without that call is
// an unwind, so it drops an end fault like TBracket without counting the
// exceptions in flight when it opens.
class TOrderRequest::TClosedBracket {
public:
    explicit TClosedBracket(TOrderRequest& r) : FRequest(r.FOwnDepth > 0 && r.FChangeDepth > 0 ? nullptr : &r)
    {
        if (FRequest)
            Open();
    }
    void Close()
    {
        if (FRequest)
            End(false);
    }
    ~TClosedBracket()
    {
        if (FRequest)
            End(true);
    }
    TClosedBracket(const TClosedBracket&) = delete;
    TClosedBracket& operator=(const TClosedBracket&) = delete;

private:
    // Only the public setters take this bracket, and most of them open and close it: both in line there.
    void Open()
    {
        TOrderRequest& r = *FRequest;
        FNested = r.FChangeDepth > 0;
        if (r.FOwnDepth++ == 0)
            ++r.FItemEpoch;
        r.BeginChanges();
    }
    void End(bool unwinding) noexcept(false)
    {
        TOrderRequest& r = *FRequest;
        FRequest = nullptr;
        if (FNested && r.FChangeDepth > 1) {
            --r.FChangeDepth;
            --r.FOwnDepth;
            return;
        }
        struct TLeave {
            int& Depth;
            ~TLeave() { --Depth; }
        } leave{r.FOwnDepth};
        // Opened inside a caller's bracket, any exception in flight counts as an unwind.
        if (unwinding || (FNested && std::uncaught_exceptions() > 0)) {
            try {
                r.EndChanges();
            } catch (...) {
            }
        } else
            r.EndChanges();
    }
    TOrderRequest* FRequest;
    bool FNested = false;
};

namespace orderrequest {

inline constexpr const char* OrderRequestUnit = "Tessaron.Ulmar.Connection.OrderRequest";

using F = TOrderRequest::TFieldId;
using S = TOrderRequest::TFieldStatus;
using R = TOrderRequest::TFieldStatusReason;

inline constexpr std::uint8_t ReqNew = ortNew;
inline constexpr std::uint8_t ReqCancel = ortCancel;
inline constexpr std::uint8_t ReqAmend = ortAmend;
inline constexpr std::int32_t MaxTmcLegRatio = 1193;

inline std::string Upper(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}
inline bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

inline const char* AlgoName(std::int64_t algo)
{
    static const char* const names[] = {"Visible", "Undisclosed", "Iceberg", "Work"};
    return algo >= 0 && algo < 4 ? names[algo] : "";
}
inline bool IsAsxOrderAlgoId(std::int64_t algo) { return algo == oaUndisclosed || algo == oaIceberg; }

inline std::string TriggerTypeCaption(std::int64_t t)
{
    static const char* const captions[] = {"Immediate", "Last Price", "Trailing Price", "% Trailing Price"};
    return t >= 0 && t < 4 ? captions[t] : std::to_string(t);
}

// Four decimals, ties to even (in the current rounding mode): for every value
// in range the one conversion gives what nearbyint and a cast give, without
// the library call.
inline std::int64_t RoundRaw(double raw)
{
#if defined(__x86_64__)
    return _mm_cvtsd_si64(_mm_set_sd(raw));
#else
    return static_cast<std::int64_t>(std::nearbyint(raw));
#endif
}
// A currency value a double can carry to 64 bits and back.
inline bool FitsRaw(double raw) { return std::isfinite(raw) && std::fabs(raw) < 9.0e18; }

// A price the step tables cannot represent (beyond 32 bits) is on no step.
inline bool OnStep(const TPriceStepSegmentsCalculator& c, std::int64_t price)
{
    try {
        return c.IsOnStep(price);
    } catch (const ERangeError&) {
        return false;
    }
}
inline bool OnStep(const TPriceStepSegmentsDataItem& steps, std::int64_t price)
{
    try {
        return steps.IsOnStep(price);
    } catch (const ERangeError&) {
        return false;
    }
}

inline std::int64_t SecurityRaw(const TSecurityValue& v)
{
    if (const auto* c = std::get_if<TCurrency>(&v))
        return c->Scaled;
    return RoundRaw(SecurityValueAsDouble(v) * 10000.0);
}
inline std::int64_t SecurityInt(const TSecurityValue& v)
{
    return std::visit(
        [](const auto& x) -> std::int64_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T>)
                return static_cast<std::int64_t>(x);
            else if constexpr (std::is_floating_point_v<T>)
                return static_cast<std::int64_t>(x);
            else
                return -1;
        },
        v);
}

inline constexpr std::int32_t Primes[196] = {
    2,    3,    5,    7,    11,   13,   17,   19,   23,   29,   31,   37,   41,   43,   47,   53,   59,   61,
    67,   71,   73,   79,   83,   89,   97,   101,  103,  107,  109,  113,  127,  131,  137,  139,  149,  151,
    157,  163,  167,  173,  179,  181,  191,  193,  197,  199,  211,  223,  227,  229,  233,  239,  241,  251,
    257,  263,  269,  271,  277,  281,  283,  293,  307,  311,  313,  317,  331,  337,  347,  349,  353,  359,
    367,  373,  379,  383,  389,  397,  401,  409,  419,  421,  431,  433,  439,  443,  449,  457,  461,  463,
    467,  479,  487,  491,  499,  503,  509,  521,  523,  541,  547,  557,  563,  569,  571,  577,  587,  593,
    599,  601,  607,  613,  617,  619,  631,  641,  643,  647,  653,  659,  661,  673,  677,  683,  691,  701,
    709,  719,  727,  733,  739,  743,  751,  757,  761,  769,  773,  787,  797,  809,  811,  821,  823,  827,
    829,  839,  853,  857,  859,  863,  877,  881,  883,  887,  907,  911,  919,  929,  937,  941,  947,  953,
    967,  971,  977,  983,  991,  997,  1009, 1013, 1019, 1021, 1031, 1033, 1039, 1049, 1051, 1061, 1063, 1069,
    1087, 1091, 1093, 1097, 1103, 1109, 1117, 1123, 1129, 1151, 1153, 1163, 1171, 1181, 1187, 1193};

} // namespace orderrequest

} // namespace ulmar
