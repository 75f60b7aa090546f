// The type tables: what the generator emits from an interface-definition file
// (one library of interfaces, dispinterfaces, coclasses and enumerations) and
// what late binding, the type-info object and the proxies read. Tables are
// constant data with static storage; nothing here owns memory.
#pragma once

#include "platform/com/Dispatch.h"

namespace com {

struct CallFrame;

constexpr HRESULT DISP_E_PARAMNOTFOUND = code(0x80020004);
constexpr HRESULT DISP_E_UNKNOWNNAME = code(0x80020006);

// Parameter direction and attributes.
constexpr WORD PARAMFLAG_IN = 0x1;
constexpr WORD PARAMFLAG_OUT = 0x2;
constexpr WORD PARAMFLAG_RETVAL = 0x8;
constexpr WORD PARAMFLAG_OPTIONAL = 0x10;

struct ParamInfo {
    const OLECHAR* name;
    VARTYPE vt; // the value's type; VT_BYREF set when passed by reference
    WORD flags;
};

// Calls the member on `itf` (the declaring interface's pointer) with the
// frame's arguments: converts each, calls through the table, writes back
// out-values and the result. Sets frame.badParam on a conversion failure.
using Thunk = HRESULT (*)(void* itf, CallFrame& frame);

struct MemberInfo {
    const OLECHAR* name;
    DISPID id;
    WORD kind;               // one of DISPATCH_METHOD, _PROPERTYGET, _PROPERTYPUT, _PROPERTYPUTREF
    short slot;              // table slot; -1 for members of a dispinterface
    const ParamInfo* params; // the retval parameter, if any, last
    UINT paramCount;         // including the retval parameter
    UINT required;           // leading parameters that are neither optional nor retval
    bool hasRetval;
    Thunk thunk; // for a dispinterface member: the handler of its generated sink
    const OLECHAR* help;
};

enum class InterfaceKind : WORD { Vtable, Dual, Dispatch };

struct InterfaceInfo {
    const OLECHAR* name;
    IID iid;
    const InterfaceInfo* base; // null for IUnknown and IDispatch themselves
    InterfaceKind kind;
    short firstSlot; // slot of the first own member
    const MemberInfo* members;
    UINT memberCount;
    const OLECHAR* help;
};

struct EnumValue {
    const OLECHAR* name;
    LONG value;
};

struct EnumInfo {
    const OLECHAR* name;
    const EnumValue* values;
    UINT count;
    const OLECHAR* help;
};

struct CoClassInfo {
    const OLECHAR* name;
    CLSID clsid;
    const InterfaceInfo* defaultInterface;
    const InterfaceInfo* sourceInterface; // null when the class fires no events
    const InterfaceInfo* const* interfaces;
    UINT interfaceCount;
    const OLECHAR* help;
};

struct LibraryInfo {
    const OLECHAR* name;
    GUID libid;
    WORD major;
    WORD minor;
    LCID lcid;
    const OLECHAR* help;
    const InterfaceInfo* const* interfaces;
    UINT interfaceCount;
    const CoClassInfo* coclasses;
    UINT coclassCount;
    const EnumInfo* enums;
    UINT enumCount;
};

// The interface's identity, for generated interfaces and the base ones.
template <class I>
struct InterfaceTraits;

// The traits of an interface known by its IID alone.
template <const IID& Id>
struct InterfaceId {
    static constexpr const IID& iid = Id;
};

template <class I>
constexpr const IID& uuidof()
{
    return InterfaceTraits<I>::iid;
}

template <>
struct InterfaceTraits<IUnknown> : InterfaceId<IID_IUnknown> {
};
template <>
struct InterfaceTraits<IDispatch> : InterfaceId<IID_IDispatch> {
};

// Names to DISPIDs without regard to case: names[0] is a member of `info` or
// of its bases, the others are that member's parameter names (giving their
// positions). DISP_E_UNKNOWNNAME when any is not found; its id is then
// DISPID_UNKNOWN, the others are still filled.
HRESULT tableGetIDsOfNames(const InterfaceInfo& info, OLECHAR** names, UINT count, DISPID* ids);

// IDispatch::Invoke over the table, `itf` being an interface pointer of
// `info` (or of an interface derived from it). Arguments come last first;
// named ones by position, and the value of a property put by
// DISPID_PROPERTYPUT. Results:
// - DISP_E_MEMBERNOTFOUND: no member with that id and kind;
// - DISP_E_BADPARAMCOUNT: more arguments than parameters, or fewer than required;
// - DISP_E_PARAMNOTOPTIONAL: a required parameter left out (named arguments
//   leaving a gap, or a missing-argument marker);
// - a coercion failure (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW ...) with
//   *argErr the index into rgvarg of the argument;
// - a failure of the member, when the object's ISupportErrorInfo answers S_OK
//   for `info` and the thread holds error information: DISP_E_EXCEPTION with
//   `excep` filled from it (scode the member's result); otherwise, or
//   without `excep`, the member's result itself.
HRESULT tableInvoke(const InterfaceInfo& info, void* itf, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* excep, UINT* argErr);

// The member answering (id, flags) in `info` or its bases; null when none.
const MemberInfo* findMember(const InterfaceInfo& info, DISPID id, WORD flags);

// The method `id` of the library's interface `events` (an event of a source
// interface, for a host that prints what it is fired); null when none.
const MemberInfo* findEvent(const LibraryInfo& library, const IID& events, DISPID id);

// Case-insensitive comparison of identifiers (ASCII letters fold).
bool sameName(const OLECHAR* a, const OLECHAR* b);

// Whether `info` is `iid` or derives from it.
bool derivesFrom(const InterfaceInfo& info, REFIID iid);

extern const InterfaceInfo kUnknownInfo;
extern const InterfaceInfo kDispatchInfo;

} // namespace com
