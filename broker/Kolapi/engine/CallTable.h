// The business-call catalogue as the generator writes it from
// data/BusinessCalls.txt: for every export, what it takes from the host, what
// its request sends in wire order and what a successful answer becomes.
#pragma once

#include <cstdint>

#include "broker/Kolapi/rif/RifObjects.h"

namespace kolapi {

// An export argument after the delivery target.
enum class KolapiArgKind : std::uint8_t { I32, Ptr, I64, F64, Bool, WStr, BStr };

// Where a request parameter comes from.
enum class KolapiReqKind : std::uint8_t {
    Online,    // the session's online id (32-bit)
    Online64,  // the same, sign-extended
    User,      // the session's user id
    Selector,  // the export's selector
    Const,     // Value
    Key,       // a fresh 26-character identifier, made at each send
    Arg,       // argument A
    Side,      // "B" for 1, "S" for 2, else empty, from argument A
    One,       // a one-element integer list of argument A
    Ints,      // int32 list from pointer A and count B
    Texts,     // 512-byte text slots from pointer A and count B
    IntsHead,  // int32 list from the head at A (int32 count, pointer)
    TextsHead, // text slots from the head at A
    Rec,       // flat record Flat at A, copied when queued
    Recs,      // flat records Flat from pointer A and count B
    RecsHead,  // flat records Flat from the head at A
    Oco,       // B pointers to order lists at A
    Criteria,  // the search criteria of the export's arguments
};

struct KolapiReqParam {
    KolapiReqKind Kind;
    std::int8_t A; // 0-based argument index, -1 for none
    std::int8_t B;
    std::int32_t Value;
    const char* Flat; // flat record name ("TFlatOrder7"), none otherwise
};

enum class KolapiResultKind : std::uint8_t {
    None,       // RecordType 0, no record
    Record,     // Choices[0]
    BySelector, // the choice whose selector is the call's; RecordType 0 otherwise
    Paged,      // Choices[0] in pages of 1000 (code 254, pages of -248)
    Poll,       // events dispatched, no record
};

struct KolapiResultChoice {
    std::int32_t Selector;
    std::int32_t Code;
    const RifClass* Class;
};

struct KolapiCallDesc {
    const char* Export;
    const char* CallClass;
    std::int32_t MethodId;
    bool NeedsRunning; // refused with -11 unless the business thread runs
    bool HasSelector;
    std::int32_t Selector;
    const KolapiArgKind* Args;
    std::uint8_t ArgCount;
    const KolapiReqParam* Params;
    std::uint8_t ParamCount;
    KolapiResultKind Result;
    std::uint8_t ChoiceCount;
    KolapiResultChoice Choices[2];
};

extern const KolapiCallDesc kKolapiCalls[];
extern const int kKolapiCallCount;

// The descriptor of an export by name; none when unknown.
const KolapiCallDesc* FindKolapiCall(const char* exportName);

// One export argument as the host passed it (texts not yet copied).
struct KolapiRawArg {
    KolapiArgKind Kind{};
    std::int64_t I = 0;
    double D = 0;
    const void* P = nullptr;
};

inline KolapiRawArg RawI32(std::int32_t v) { return {KolapiArgKind::I32, v, 0, nullptr}; }
inline KolapiRawArg RawPtr(const void* p) { return {KolapiArgKind::Ptr, 0, 0, p}; }
inline KolapiRawArg RawI64(std::int64_t v) { return {KolapiArgKind::I64, v, 0, nullptr}; }
inline KolapiRawArg RawF64(double v) { return {KolapiArgKind::F64, 0, v, nullptr}; }
inline KolapiRawArg RawBool(bool v) { return {KolapiArgKind::Bool, v ? 1 : 0, 0, nullptr}; }
inline KolapiRawArg RawWStr(const char16_t* p) { return {KolapiArgKind::WStr, 0, 0, p}; }
inline KolapiRawArg RawBStr(const char16_t* p) { return {KolapiArgKind::BStr, 0, 0, p}; }

} // namespace kolapi
