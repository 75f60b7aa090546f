/*
 * Makes late-bound calls from static interface tables: it turns names into DISPIDs, finds a member
 * by DISPID and call flags, binds the caller's arguments to parameter slots and runs the member's
 * thunk. Lookups walk an interface's own rows and then its bases, so a derived row wins over a
 * base row. tableInvoke drives a call: findMember picks the row, bindArguments fills a CallFrame,
 * the thunk runs, and a failure may become DISP_E_EXCEPTION with its details. Recent findMember
 * answers are kept in a small lock-free cache.
 */
#include "platform/comclass/TypeTable.h"

#include "platform/comclass/DispArgs.h"
#include "platform/comclass/ErrorInfo.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace com {

namespace {

// Folds a to z alone; accented and other letters must match exactly.
OLECHAR fold(OLECHAR c) { return (c >= u'a' && c <= u'z') ? static_cast<OLECHAR>(c - u'a' + u'A') : c; }

bool kindMatches(WORD kind, WORD flags)
{
    constexpr WORD puts = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    // A put names its kind alone; a call may ask for a method or a getter at once.
    if (flags & puts)
        return (kind & flags & puts) != 0;
    return (kind & flags) != 0;
}

const MemberInfo* findByName(const InterfaceInfo& info, const OLECHAR* name)
{
    for (const InterfaceInfo* i = &info; i; i = i->base)
        for (UINT m = 0; m < i->memberCount; ++m)
            if (sameName(i->members[m].name, name))
                return &i->members[m];
    return nullptr;
}

// Fills the parameter slots from DISPPARAMS; `position` maps a parameter to
// its index in rgvarg, for *argErr.
HRESULT bindArguments(const MemberInfo& member, const DISPPARAMS& params, CallFrame& frame, UINT* position,
                      UINT* argErr)
{
    // A retval parameter is not the caller's to pass: three parameters with a retval leave two
    // callable.
    UINT callable = member.paramCount - (member.hasRetval ? 1 : 0);
    bool put = (member.kind & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (params.cNamedArgs > params.cArgs || (params.cArgs && !params.rgvarg) ||
        (params.cNamedArgs && !params.rgdispidNamedArgs))
        return E_INVALIDARG;
    // Named arguments come first in rgvarg, so the rest are positional.
    UINT positional = params.cArgs - params.cNamedArgs;
    // The value of a put comes only as the named DISPID_PROPERTYPUT argument.
    UINT byPosition = put && callable ? callable - 1 : callable;
    if (params.cArgs > callable || positional > byPosition)
        return DISP_E_BADPARAMCOUNT;
    for (UINT i = 0; i < positional; ++i) {
        // Positional arguments are stored last to first. With three arguments, one of them named,
        // parameter 0 is at index 2, parameter 1 at index 1, and index 0 holds the named one.
        position[i] = params.cArgs - 1 - i;
        frame.args[i] = &params.rgvarg[position[i]];
    }
    // Usually none are left: every parameter given by position.
    for (UINT i = positional; i < callable; ++i)
        frame.args[i] = nullptr;
    for (UINT j = 0; j < params.cNamedArgs; ++j) {
        DISPID named = params.rgdispidNamedArgs[j];
        UINT slot;
        // Having a named argument means cArgs is at least 1, and the count check above keeps it
        // within callable, so this subtraction cannot wrap.
        if (named == DISPID_PROPERTYPUT && put)
            slot = callable - 1;
        else if (named >= 0 && static_cast<UINT>(named) < byPosition)
            slot = static_cast<UINT>(named);
        else {
            if (argErr)
                *argErr = j;
            return DISP_E_PARAMNOTFOUND;
        }
        // The slot was already filled, by position or by an earlier name; a parameter may be given
        // just once.
        if (frame.args[slot]) {
            if (argErr)
                *argErr = j;
            return DISP_E_PARAMNOTFOUND;
        }
        position[slot] = j;
        frame.args[slot] = &params.rgvarg[j];
    }
    // The first `required` parameters must have a real value. A purely positional call that is too
    // short reports a bad count; an explicit "missing" argument, or a gap in a named or put call,
    // reports a parameter that is not optional.
    for (UINT i = 0; i < member.required; ++i) {
        if (frame.args[i] && !isMissing(frame.args[i]))
            continue;
        if (!frame.args[i] && params.cNamedArgs == 0 && !put)
            return DISP_E_BADPARAMCOUNT;
        return DISP_E_PARAMNOTOPTIONAL;
    }
    return S_OK;
}

bool setsErrorInfo(IUnknown* object, REFIID iid)
{
    ISupportErrorInfo* support = nullptr;
    if (FAILED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) || !support)
        return false;
    // S_FALSE means no but is still a success code, hence the comparison with S_OK.
    bool sets = support->InterfaceSupportsErrorInfo(iid) == S_OK;
    support->Release();
    return sets;
}

} // namespace

bool sameName(const OLECHAR* a, const OLECHAR* b)
{
    if (!a || !b)
        return a == b;
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b))
            return false;
    // Equal only if both ended together: "Item" against "Items" stops at a terminator and an s.
    return *a == *b;
}

bool derivesFrom(const InterfaceInfo& info, REFIID iid)
{
    for (const InterfaceInfo* i = &info; i; i = i->base)
        if (i->iid == iid)
            return true;
    // A table's base chain may stop short of the system interfaces, so these two are answered from
    // the kind.
    return iid == IID_IUnknown || (iid == IID_IDispatch && info.kind != InterfaceKind::Vtable);
}

namespace {

// A late-bound caller asks for the same few members again and again: the
// last answers spare it the walk through a large interface's table. The
// tables are static, so an answer stays true. Shared by every thread, each
// slot under a sequence count: odd while one is rewriting it, and a reader
// that saw it change looks the member up instead. A reader that takes a
// field already rewritten also sees the count made odd before it.
struct TAnswer {
    std::atomic<std::uint32_t> sequence{0};
    std::atomic<const InterfaceInfo*> info{nullptr};
    std::atomic<DISPID> id{0};
    std::atomic<WORD> flags{0};
    std::atomic<const MemberInfo*> member{nullptr};
};
std::array<TAnswer, 64> gAnswers;

TAnswer& answerSlot(const InterfaceInfo& info, DISPID id, WORD flags)
{
    // The key merely picks a slot. Different lookups may share one, and findMember compares all
    // three inputs before trusting it, so a collision costs a table walk and never a wrong member.
    const auto key = (reinterpret_cast<std::uintptr_t>(&info) >> 4) ^
                     (static_cast<std::uintptr_t>(static_cast<std::uint32_t>(id)) * 2654435761u) ^
                     (static_cast<std::uintptr_t>(flags) << 3);
    return gAnswers[key % gAnswers.size()];
}

} // namespace

// Looks at the event interface's own rows, not its bases, and skips property rows even when the id
// matches.
const MemberInfo* findEvent(const LibraryInfo& library, const IID& events, DISPID id)
{
    for (UINT i = 0; i < library.interfaceCount; ++i) {
        const InterfaceInfo& itf = *library.interfaces[i];
        if (itf.iid != events)
            continue;
        for (UINT m = 0; m < itf.memberCount; ++m)
            if (itf.members[m].id == id && itf.members[m].kind == DISPATCH_METHOD)
                return &itf.members[m];
    }
    return nullptr;
}

const MemberInfo* findMember(const InterfaceInfo& info, DISPID id, WORD flags)
{
    TAnswer& answer = answerSlot(info, id, flags);
    const std::uint32_t before = answer.sequence.load(std::memory_order_acquire);
    if (!(before & 1)) {
        const InterfaceInfo* seenInfo = answer.info.load(std::memory_order_acquire);
        const DISPID seenId = answer.id.load(std::memory_order_acquire);
        const WORD seenFlags = answer.flags.load(std::memory_order_acquire);
        const MemberInfo* seenMember = answer.member.load(std::memory_order_acquire);
        // The acquire loads above keep this second look after them; an unchanged count means all
        // four fields belong to one answer. An unused slot has a null info and cannot match.
        if (answer.sequence.load(std::memory_order_relaxed) == before && seenInfo == &info && seenId == id &&
            seenFlags == flags)
            return seenMember;
    }
    // A miss leaves this null and is cached too, so repeated requests for an unknown member are
    // also quick.
    const MemberInfo* found = nullptr;
    for (const InterfaceInfo* i = &info; i && !found; i = i->base)
        for (UINT m = 0; m < i->memberCount && !found; ++m)
            if (i->members[m].id == id && kindMatches(i->members[m].kind, flags))
                found = &i->members[m];
    // If a writer was active, the exchange must fail: 5 gives an expected 4, which the count has
    // already passed. A thread that loses here skips the caching and returns its own result
    // without waiting.
    std::uint32_t even = before & ~1u;
    if (answer.sequence.compare_exchange_strong(even, even + 1, std::memory_order_relaxed)) {
        answer.info.store(&info, std::memory_order_release);
        answer.id.store(id, std::memory_order_release);
        answer.flags.store(flags, std::memory_order_release);
        answer.member.store(found, std::memory_order_release);
        answer.sequence.store(even + 2, std::memory_order_release);
    }
    return found;
}

HRESULT tableGetIDsOfNames(const InterfaceInfo& info, OLECHAR** names, UINT count, DISPID* ids)
{
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    // The first name is the member; the others are its parameters.
    const MemberInfo* member = findByName(info, names[0]);
    HRESULT hr = S_OK;
    ids[0] = member ? member->id : DISPID_UNKNOWN;
    if (!member)
        hr = DISP_E_UNKNOWNNAME;
    // The loop goes on after an unknown name, so every id gets set. A parameter's id is its index,
    // which bindArguments accepts as a named argument: for parameters x and y, "y" gives 1.
    for (UINT n = 1; n < count; ++n) {
        ids[n] = DISPID_UNKNOWN;
        for (UINT p = 0; member && p < member->paramCount; ++p)
            if (sameName(member->params[p].name, names[n]))
                ids[n] = static_cast<DISPID>(p);
        if (ids[n] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT tableInvoke(const InterfaceInfo& info, void* itf, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* excep, UINT* argErr)
{
    const MemberInfo* member = findMember(info, id, flags);
    if (!member || !member->thunk)
        return DISP_E_MEMBERNOTFOUND;
    // Both the position array here and the binding rely on this bound.
    if (member->paramCount > kMaxParams)
        return E_NOTIMPL;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    CallFrame frame;
    UINT position[kMaxParams];
    HRESULT hr = bindArguments(*member, params ? *params : none, frame, position, argErr);
    if (FAILED(hr))
        return hr;
    // The thunk gets a place for its result even when the caller wants none; whatever lands here
    // is cleared after the call.
    VARIANT discard{};
    discard.vt = VT_EMPTY;
    // The old content is overwritten, not freed, so the caller must not pass a VARIANT that still
    // owns something.
    if (result)
        result->vt = VT_EMPTY;
    frame.result = result ? result : &discard;
    hr = member->thunk(itf, frame);
    if (discard.vt != VT_EMPTY)
        VariantClear(&discard);
    // The thunk names the parameter it could not use, and position turns that into an rgvarg
    // index: for three positional arguments, parameter 0 is reported as 2.
    if (frame.badParam >= 0) {
        if (argErr)
            *argErr = position[frame.badParam];
        return hr;
    }
    // The thread's error information is this failure's only when the object
    // says its interface sets it (else it may be an earlier call's).
    if (FAILED(hr) && excep && setsErrorInfo(static_cast<IUnknown*>(itf), info.iid) && takeErrorInfo(hr, *excep))
        return DISP_E_EXCEPTION;
    return hr;
}

// Neither root has member rows, so a lookup reaching one finds nothing there.
const InterfaceInfo kUnknownInfo{u"IUnknown", IID_IUnknown, nullptr, InterfaceKind::Vtable, 0, nullptr, 0, nullptr};
const InterfaceInfo kDispatchInfo{u"IDispatch", IID_IDispatch, nullptr, InterfaceKind::Dual, 3, nullptr, 0, nullptr};

} // namespace com
