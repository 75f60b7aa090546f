/*
 * Wraps a static interface table in a reference-counted ITypeInfo object. The constructor works
 * out the type attributes once, and GetTypeAttr then lends out that same copy. Name and
 * documentation queries search the interface's own rows and then its bases, while GetIDsOfNames
 * and Invoke pass straight to the table functions that serve late-bound calls.
 */
#include "platform/comclass/TypeInfo.h"

#include <atomic>
#include <new>

namespace com {

namespace {

// Null text becomes an empty BSTR, not a null one.
BSTR copyText(const OLECHAR* text) { return SysAllocString(text ? text : u""); }

class TableTypeInfo final : public ITypeInfo {
public:
    explicit TableTypeInfo(const InterfaceInfo& info) : info_(info)
    {
        attr_.guid = info.iid;
        attr_.lcid = 0;
        attr_.typekind = info.kind == InterfaceKind::Dispatch ? TKIND_DISPATCH : TKIND_INTERFACE;
        attr_.cFuncs = static_cast<WORD>(info.memberCount);
        // A dispinterface counts just the seven IDispatch slots, since its members are reached
        // through Invoke. Otherwise the own members follow the bases: firstSlot 7 with 5 members
        // gives 12 slots, or 96 bytes with 8-byte pointers.
        int slots = info.kind == InterfaceKind::Dispatch ? 7 : info.firstSlot + static_cast<int>(info.memberCount);
        attr_.cbSizeVft = static_cast<WORD>(slots * sizeof(void*));
        attr_.wMajorVerNum = 0;
        attr_.wMinorVerNum = 0;
    }

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == uuidof<ITypeInfo>()) {
            *object = static_cast<ITypeInfo*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return count_.add(); }
    ULONG Release() override
    {
        return count_.release([this] { delete this; });
    }

    HRESULT GetTypeAttr(TYPEATTR** attr) override
    {
        // The pointer leads into this object, so it is good only while the caller holds a
        // reference, and ReleaseTypeAttr has nothing to free.
        if (!attr)
            return E_POINTER;
        *attr = &attr_;
        return S_OK;
    }
    void ReleaseTypeAttr(TYPEATTR*) override {}

    HRESULT GetNames(DISPID id, BSTR* names, UINT max, UINT* count) override
    {
        if (!names || !count)
            return E_POINTER;
        *count = 0;
        // The first row with the id wins, whatever its kind, so a property's getter and setter
        // sharing an id are answered by whichever comes first.
        const MemberInfo* member = nullptr;
        for (const InterfaceInfo* i = &info_; i && !member; i = i->base)
            for (UINT m = 0; m < i->memberCount && !member; ++m)
                if (i->members[m].id == id)
                    member = &i->members[m];
        if (!member)
            return TYPE_E_ELEMENTNOTFOUND;
        if (max == 0)
            return S_OK;
        // The count grows with each name stored. With max 3, a member of four parameters gives its
        // own name and its first two parameters.
        names[(*count)++] = copyText(member->name);
        for (UINT p = 0; p < member->paramCount && *count < max; ++p)
            names[(*count)++] = copyText(member->params[p].name);
        return S_OK;
    }
    HRESULT GetIDsOfNames(OLECHAR** names, UINT count, DISPID* ids) override
    {
        return tableGetIDsOfNames(info_, names, count, ids);
    }
    HRESULT Invoke(void* instance, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT* argErr) override
    {
        if (!instance)
            return E_INVALIDARG;
        return tableInvoke(info_, instance, id, flags, params, result, excep, argErr);
    }
    HRESULT GetDocumentation(DISPID id, BSTR* name, BSTR* doc, DWORD* helpContext, BSTR* helpFile) override
    {
        const OLECHAR* itemName = nullptr;
        const OLECHAR* help = nullptr;
        if (id == MEMBERID_NIL) {
            itemName = info_.name;
            help = info_.help;
        } else {
            for (const InterfaceInfo* i = &info_; i && !itemName; i = i->base)
                for (UINT m = 0; m < i->memberCount && !itemName; ++m)
                    if (i->members[m].id == id) {
                        itemName = i->members[m].name;
                        help = i->members[m].help;
                    }
            if (!itemName)
                return TYPE_E_ELEMENTNOTFOUND;
        }
        // Each string is a new BSTR that the caller must free.
        if (name)
            *name = copyText(itemName);
        if (doc)
            *doc = copyText(help);
        if (helpContext)
            *helpContext = 0;
        if (helpFile)
            *helpFile = nullptr;
        return S_OK;
    }

private:
    // Held by reference, so the table must outlive this object.
    const InterfaceInfo& info_;
    TYPEATTR attr_{};
    // Starts at one: that is the reference CreateTableTypeInfo hands to its caller, without an
    // AddRef.
    RefCount count_{1};
};

} // namespace

HRESULT CreateTableTypeInfo(const InterfaceInfo& info, ITypeInfo** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) TableTypeInfo(info);
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace com
