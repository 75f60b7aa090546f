// Other modules call these interfaces by slot, so the slots are the contract:
// call through the raw table and check which function answered.
#include <gtest/gtest.h>

#include <cstring>

#include "comtest/ComShapes.h"

using namespace com;
using namespace shapes;

namespace {

// An interface of the library, called directly: the slots under test never
// reach IUnknown or IDispatch.
template <class I>
struct Direct : I {
    // The three IUnknown methods and four IDispatch methods take slots 0 to 6, so an interface
    // derived directly from IDispatch has its own first method in slot 7.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The objects live on the test's stack, so no count is kept and Release never deletes.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, OLECHAR**, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// Each override stores its own slot number in called, so a test that calls through slot n can
// check that the method declared n-th really ran. In the returns the comma operator performs the
// assignment first and then yields S_OK. If a method is added or moved, these numbers must change
// with it.
struct Session final : Direct<IWyvCom> {
    // No override stores -1, so this value means that nothing has been called yet.
    int called = -1;
    LONG lastError = wyvgaRequireWendrixUsernamePassword;
    HRESULT get_UserSettings(IWyvUserSettings**) override { return called = 7, S_OK; }
    HRESULT get_ServerIPListName(BSTR*) override { return called = 8, S_OK; }
    HRESULT get_ConnectionStatus(eConnectionState* status) override
    {
        *status = ConnState_Online;
        return called = 9, S_OK;
    }
    HRESULT Init(VARIANT) override { return called = 10, S_OK; }
    HRESULT Login(BSTR, BSTR, BSTR, BSTR, BSTR, BSTR) override { return called = 11, S_OK; }
    HRESULT get_RawMessageInterface(IRawMessageI**) override { return called = 12, S_OK; }
    HRESULT get_LastError(eUserAction* value) override
    {
        *value = static_cast<eUserAction>(lastError);
        return called = 13, S_OK;
    }
    HRESULT put_LastError(eUserAction value) override
    {
        lastError = value;
        return called = 14, S_OK;
    }
};

struct RawMessage final : Direct<IRawMessageI> {
    VARTYPE sent = VT_EMPTY;
    HRESULT SendWyvMessage(VARIANT message) override
    {
        // Only the type tag is kept; the payload is never read, which lets the test send an array
        // type with a null array pointer.
        sent = message.vt;
        return S_OK;
    }
};

// The first word of the object behind itf must be its table pointer. Since void* carries no type,
// no base adjustment can happen here: pass a pointer already converted to the interface. Fn must
// spell out the object pointer as its first parameter.
template <class Fn>
Fn slotOf(void* itf, int slot)
{
    void** table = *reinterpret_cast<void***>(itf);
    return reinterpret_cast<Fn>(table[slot]);
}

// The slot a pointer to a virtual member names, read from its Itanium-ABI
// form (one more than the byte offset in the table).
template <class Pmf>
int declaredSlot(Pmf pmf)
{
    // A member pointer is two words wide here and only the first is copied. With 8-byte pointers
    // slot 9 is stored as 9 * 8 + 1 = 73, and (73 - 1) / 8 gives 9 again. A non-virtual member
    // would hold a plain address and give a meaningless number.
    std::uintptr_t word;
    std::memcpy(&word, &pmf, sizeof word);
    return static_cast<int>((word - 1) / sizeof(void*));
}

TEST(Slots, SessionStatusAndLastErrorAsCalledByOtherModules)
{
    Session session;
    IWyvCom* itf = &session;
    LONG status = -1;
    // The caller passes a LONG* where the method declares an enum pointer, which works only while
    // the enum is four bytes wide, as checked in the last test. Starting status at -1 shows that
    // the method wrote it.
    EXPECT_EQ(slotOf<HRESULT (*)(void*, LONG*)>(itf, 9)(itf, &status), S_OK);
    EXPECT_EQ(session.called, 9);
    EXPECT_EQ(status, ConnState_Online);

    LONG lastError = -1;
    EXPECT_EQ(slotOf<HRESULT (*)(void*, LONG*)>(itf, 13)(itf, &lastError), S_OK);
    EXPECT_EQ(session.called, 13);
    EXPECT_EQ(lastError, wyvgaRequireWendrixUsernamePassword);
}

TEST(Slots, RawMessageSendIsSlotSeven)
{
    RawMessage raw;
    IRawMessageI* itf = &raw;
    VARIANT message{};
    VariantInit(&message);
    message.vt = VT_ARRAY | VT_UI1;
    message.parray = nullptr;
    EXPECT_EQ(slotOf<HRESULT (*)(void*, VARIANT)>(itf, 7)(itf, message), S_OK);
    EXPECT_EQ(raw.sent, VT_ARRAY | VT_UI1);
}

TEST(Slots, TablesAgreeWithTheCompiledLayout)
{
    EXPECT_EQ(declaredSlot(&IWyvCom::get_ConnectionStatus), slots::IWyvCom::get_ConnectionStatus);
    EXPECT_EQ(declaredSlot(&IWyvCom::get_LastError), 13);
    EXPECT_EQ(declaredSlot(&IWyvCom::put_LastError), 14);
    EXPECT_EQ(declaredSlot(&IRawMessageI::SendWyvMessage), 7);
    // Twice is the first method ICalc2 adds, so its slot equals the firstSlot checked below;
    // everything inherited comes before it.
    EXPECT_EQ(declaredSlot(&ICalc2::Twice), 19);
    // Members must be listed in table order without gaps: entry m sits at firstSlot + m, so entry
    // 0 of ICalc2 is slot 19.
    for (const InterfaceInfo* info : {&IWyvCom_info, &ICalc_info, &ICalc2_info})
        for (UINT m = 0; m < info->memberCount; ++m)
            EXPECT_EQ(info->members[m].slot, info->firstSlot + static_cast<int>(m)) << m;
    EXPECT_EQ(ICalc2_info.firstSlot, 19);
    EXPECT_EQ(ICalc2_info.base, &ICalc_info);
}

TEST(Slots, IdentitiesAndEnumerations)
{
    EXPECT_EQ(formatGuid(IID_IWyvCom), "{66F58863-6A0C-4387-888F-91C4318E8012}");
    EXPECT_EQ(formatGuid(DIID__IWyvComEvents), "{F4C99A31-5D58-44FD-B0FC-EF24B94D3123}");
    EXPECT_EQ(formatGuid(uuidof<IRawMessageI>()), "{6F26BE28-B8A7-4B0E-9E12-176F5EBA5C78}");
    EXPECT_EQ(sizeof(eConnectionState), 4u);
    EXPECT_EQ(wyvgaHandleOnline_OtherSessionKickedOff, 102);
    // This one is an ASSERT because the lines below read coclasses[0], which must exist.
    ASSERT_EQ(ComShapes_library.coclassCount, 1u);
    EXPECT_EQ(ComShapes_library.coclasses[0].defaultInterface, &ICalc2_info);
    EXPECT_EQ(ComShapes_library.coclasses[0].sourceInterface, &_IWyvComEvents_info);
    EXPECT_EQ(ComShapes_library.major, 1);
    EXPECT_EQ(ComShapes_library.lcid, 1033u);
}

} // namespace
