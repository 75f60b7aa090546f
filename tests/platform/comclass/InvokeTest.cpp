// Late binding over the generated tables: the same implementation reached by
// DISPID with every argument form the thunks convert.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "comtest/ComShapes.h"
#include "platform/com/SafeArray.h"
#include "platform/comclass/DispatchImpl.h"

using namespace com;
using namespace shapes;

namespace {

struct Settings final : IDispatchImpl<IWyvUserSettings> {
    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IWyvUserSettings) {
            *object = static_cast<IWyvUserSettings*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT get_UserName(BSTR* name) override
    {
        *name = bstrFrom(u"carol");
        return S_OK;
    }
};

struct Calc final : IDispatchImpl<ICalc2> {
    double scale = 1;
    std::vector<VARTYPE> items = std::vector<VARTYPE>(4, VT_EMPTY);
    VARTYPE lastSecond = VT_EMPTY;

    HRESULT QueryInterface(REFIID iid, void** object) override
    {
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_ICalc || iid == IID_ICalc2)
            *object = static_cast<ICalc2*>(this);
        return *object ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT Join(LONG count, BSTR text, BSTR* result) override
    {
        std::u16string joined;
        for (LONG i = 0; i < count; ++i)
            joined += bstrView(text);
        *result = bstrFrom(joined);
        return S_OK;
    }
    HRESULT get_Scale(double* value) override { return *value = scale, S_OK; }
    HRESULT put_Scale(double value) override { return scale = value, S_OK; }
    HRESULT get_Item(LONG index, VARIANT* value) override
    {
        if (index < 0 || index >= 4)
            return DISP_E_BADINDEX;
        value->vt = VT_I2;
        value->iVal = static_cast<std::int16_t>(items[index]);
        return S_OK;
    }
    HRESULT put_Item(LONG index, VARIANT value) override
    {
        if (index < 0 || index >= 4)
            return DISP_E_BADINDEX;
        items[index] = value.vt;
        return S_OK;
    }
    HRESULT Tail(std::int16_t first, VARIANT second, LONG* given) override
    {
        lastSecond = second.vt;
        bool missing = second.vt == VT_ERROR && second.scode == DISP_E_PARAMNOTFOUND;
        *given = first * 10 + (missing ? 1 : 2);
        return S_OK;
    }
    HRESULT Swap(LONG* a, BSTR* b) override
    {
        std::u16string text(bstrView(*b));
        SysFreeString(*b);
        *b = bstrFrom(std::u16string(text.rbegin(), text.rend()));
        *a = -*a;
        return S_OK;
    }
    HRESULT Fail(VARIANT_BOOL) override { return E_ABORT_CODE; }
    HRESULT Echo(DATE when, CY amount, VARIANT_BOOL flag, VARIANT* value) override
    {
        value->vt = VT_R8;
        value->dblVal = when + static_cast<double>(amount.int64) / CY_SCALE + (flag ? 1000 : 0);
        return S_OK;
    }
    HRESULT Sum(SAFEARRAY* values, double* total) override
    {
        LONG lo = 0, hi = -1;
        SafeArrayGetLBound(values, 1, &lo);
        SafeArrayGetUBound(values, 1, &hi);
        *total = 0;
        for (LONG i = lo; i <= hi; ++i) {
            VARIANT v{}, d{};
            VariantInit(&v);
            VariantInit(&d);
            SafeArrayGetElement(values, &i, &v);
            if (SUCCEEDED(VariantChangeType(&d, &v, 0, VT_R8)))
                *total += d.dblVal;
            VariantClear(&v);
        }
        return S_OK;
    }
    HRESULT Make(LONG rows, SAFEARRAY** values) override
    {
        *values = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(rows));
        return S_OK;
    }
    HRESULT Peer(IWyvUserSettings* settings, BSTR* name) override
    {
        if (!settings)
            return (*name = bstrFrom(u"none")), S_OK;
        return settings->get_UserName(name);
    }
    HRESULT Twice(LONG x, LONG* y) override { return *y = 2 * x, S_OK; }

    static constexpr HRESULT E_ABORT_CODE = code(0x80004004);
};

// Arguments as a caller lists them, first first; stored last first.
class Args {
public:
    Args& i4(LONG v)
    {
        return push([&](VARIANT& x) { x.vt = VT_I4, x.lVal = v; });
    }
    Args& i2(std::int16_t v)
    {
        return push([&](VARIANT& x) { x.vt = VT_I2, x.iVal = v; });
    }
    Args& r8(double v)
    {
        return push([&](VARIANT& x) { x.vt = VT_R8, x.dblVal = v; });
    }
    Args& text(std::u16string_view v)
    {
        return push([&](VARIANT& x) { x.vt = VT_BSTR, x.bstrVal = bstrFrom(v); });
    }
    Args& missing()
    {
        return push([&](VARIANT& x) { x.vt = VT_ERROR, x.scode = DISP_E_PARAMNOTFOUND; });
    }
    Args& raw(const VARIANT& v)
    {
        return push([&](VARIANT& x) { x = v; });
    }
    Args& named(std::vector<DISPID> ids) { return names_ = std::move(ids), *this; }
    ~Args()
    {
        for (VARIANT& v : values_)
            if (!(v.vt & VT_BYREF))
                VariantClear(&v);
    }
    DISPPARAMS* params()
    {
        stored_.assign(values_.rbegin(), values_.rend());
        // Named arguments are the last ones listed; names_[j] names rgvarg[j].
        dp_ = {stored_.data(), names_.empty() ? nullptr : names_.data(), static_cast<UINT>(stored_.size()),
               static_cast<UINT>(names_.size())};
        return &dp_;
    }

private:
    template <class Fn>
    Args& push(Fn fill)
    {
        VARIANT v{};
        VariantInit(&v);
        fill(v);
        values_.push_back(v);
        return *this;
    }
    std::vector<VARIANT> values_;
    std::vector<VARIANT> stored_;
    std::vector<DISPID> names_;
    DISPPARAMS dp_{};
};

class Invoke : public ::testing::Test {
protected:
    void TearDown() override { VariantClear(&result); }

    HRESULT call(DISPID id, WORD flags, Args& args)
    {
        VariantClear(&result);
        argErr = 99;
        return calc.Invoke(id, GUID_NULL, 0, flags, args.params(), &result, nullptr, &argErr);
    }
    std::u16string resultText() const { return result.vt == VT_BSTR ? std::u16string(bstrView(result.bstrVal)) : u"?"; }

    Calc calc;
    VARIANT result{};
    UINT argErr = 0;
};

TEST_F(Invoke, ArgumentsArriveInReverseOrderAndAreCoerced)
{
    Args args;
    args.i4(3).text(u"ab");
    EXPECT_EQ(call(1, DISPATCH_METHOD, args), S_OK);
    EXPECT_EQ(resultText(), u"ababab");

    Args coerced;
    coerced.text(u"2").i4(7);
    EXPECT_EQ(call(1, DISPATCH_METHOD | DISPATCH_PROPERTYGET, coerced), S_OK);
    EXPECT_EQ(resultText(), u"77");
}

TEST_F(Invoke, FailedCoercionNamesTheArgument)
{
    struct Case {
        const char* what;
        VARIANT count;
        HRESULT hr;
    };
    VARIANT word{}, huge{};
    VariantInit(&word);
    word.vt = VT_BSTR;
    word.bstrVal = bstrFrom(u"many");
    VariantInit(&huge);
    huge.vt = VT_R8;
    huge.dblVal = 1e20;
    for (const Case& c : {Case{"text", word, DISP_E_TYPEMISMATCH}, Case{"overflow", huge, DISP_E_OVERFLOW}}) {
        Args args;
        args.raw(c.count).text(u"x");
        EXPECT_EQ(call(1, DISPATCH_METHOD, args), c.hr) << c.what;
        EXPECT_EQ(argErr, 1u) << c.what; // the first argument is stored last
        EXPECT_EQ(result.vt, VT_EMPTY);
    }
}

TEST_F(Invoke, PropertyPutTakesTheNamedValue)
{
    Args put;
    put.r8(2.5).named({DISPID_PROPERTYPUT});
    EXPECT_EQ(call(2, DISPATCH_PROPERTYPUT, put), S_OK);
    EXPECT_EQ(calc.scale, 2.5);

    Args get;
    EXPECT_EQ(call(2, DISPATCH_PROPERTYGET, get), S_OK);
    EXPECT_EQ(result.vt, VT_R8);
    EXPECT_EQ(result.dblVal, 2.5);

    // An indexed put: the index by position, the value named.
    Args item;
    item.i4(2).text(u"v").named({DISPID_PROPERTYPUT});
    EXPECT_EQ(call(3, DISPATCH_PROPERTYPUT, item), S_OK);
    EXPECT_EQ(calc.items[2], VT_BSTR);

    Args unnamed;
    unnamed.r8(4);
    EXPECT_EQ(call(2, DISPATCH_PROPERTYPUT, unnamed), DISP_E_BADPARAMCOUNT);
    Args nothing;
    EXPECT_EQ(call(2, DISPATCH_PROPERTYPUT, nothing), DISP_E_PARAMNOTOPTIONAL);
    EXPECT_EQ(calc.scale, 2.5);
}

TEST_F(Invoke, CountsAndOptionalParameters)
{
    struct Case {
        const char* what;
        std::function<void(Args&)> fill;
        HRESULT hr;
        LONG given;
    };
    const Case cases[] = {
        {"optional left off", [](Args& a) { a.i2(4); }, S_OK, 41},
        {"optional marked missing", [](Args& a) { a.i2(4).missing(); }, S_OK, 41},
        {"optional given", [](Args& a) { a.i2(4).i4(0); }, S_OK, 42},
        {"required left off", [](Args&) {}, DISP_E_BADPARAMCOUNT, 0},
        {"required marked missing", [](Args& a) { a.missing().i4(1); }, DISP_E_PARAMNOTOPTIONAL, 0},
        {"one too many", [](Args& a) { a.i2(1).i4(2).i4(3); }, DISP_E_BADPARAMCOUNT, 0},
        {"named required left out", [](Args& a) { a.i4(5).named({1}); }, DISP_E_PARAMNOTOPTIONAL, 0},
    };
    for (const Case& c : cases) {
        Args args;
        c.fill(args);
        EXPECT_EQ(call(4, DISPATCH_METHOD, args), c.hr) << c.what;
        if (c.hr == S_OK) {
            EXPECT_EQ(result.vt, VT_I4) << c.what;
            EXPECT_EQ(result.lVal, c.given) << c.what;
        }
    }
}

TEST_F(Invoke, UnknownMembersAndKinds)
{
    Args none;
    EXPECT_EQ(call(99, DISPATCH_METHOD, none), DISP_E_MEMBERNOTFOUND);
    Args put;
    put.i4(1).named({DISPID_PROPERTYPUT});
    EXPECT_EQ(call(1, DISPATCH_PROPERTYPUT, put), DISP_E_MEMBERNOTFOUND); // Join is a method
    Args twice;
    twice.i4(21);
    EXPECT_EQ(call(20, DISPATCH_METHOD, twice), S_OK); // the derived interface's own member
    EXPECT_EQ(result.lVal, 42);
}

TEST_F(Invoke, NamesToIdsIgnoreCase)
{
    std::u16string a = u"jOiN", b = u"TEXT", c = u"twice", d = u"nosuch", e = u"scale";
    OLECHAR* names[] = {a.data(), b.data()};
    DISPID ids[2] = {};
    EXPECT_EQ(calc.GetIDsOfNames(GUID_NULL, names, 2, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 1); // text is the second parameter
    OLECHAR* inherited[] = {c.data()};
    EXPECT_EQ(calc.GetIDsOfNames(GUID_NULL, inherited, 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 20);
    OLECHAR* property[] = {e.data()};
    EXPECT_EQ(calc.GetIDsOfNames(GUID_NULL, property, 1, 0, ids), S_OK);
    EXPECT_EQ(ids[0], 2);
    OLECHAR* unknown[] = {d.data()};
    EXPECT_EQ(calc.GetIDsOfNames(GUID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);

    // Named arguments by the ids GetIDsOfNames gave, in any order: rgvarg[0]
    // (listed last) is the count.
    Args args;
    args.text(u"z").i4(2).named({0, 1});
    EXPECT_EQ(call(1, DISPATCH_METHOD, args), S_OK);
    EXPECT_EQ(resultText(), u"zz");
}

TEST_F(Invoke, ByReferenceArgumentsComeBack)
{
    LONG number = 5;
    BSTR text = bstrFrom(u"abc");
    VARIANT a{}, b{};
    VariantInit(&a);
    a.vt = VT_BYREF | VT_I4;
    a.plVal = &number;
    VariantInit(&b);
    b.vt = VT_BYREF | VT_BSTR;
    b.pbstrVal = &text;
    Args direct;
    direct.raw(a).raw(b);
    EXPECT_EQ(call(5, DISPATCH_METHOD, direct), S_OK);
    EXPECT_EQ(number, -5);
    EXPECT_EQ(bstrView(text), u"cba");
    SysFreeString(text);

    // Through VARIANTs by reference: coerced in, written back as the type.
    VARIANT heldA{}, heldB{};
    VariantInit(&heldA);
    heldA.vt = VT_BSTR;
    heldA.bstrVal = bstrFrom(u"7");
    VariantInit(&heldB);
    heldB.vt = VT_I4;
    heldB.lVal = 123;
    a.vt = VT_BYREF | VT_VARIANT;
    a.pvarVal = &heldA;
    b.vt = VT_BYREF | VT_VARIANT;
    b.pvarVal = &heldB;
    Args held;
    held.raw(a).raw(b);
    EXPECT_EQ(call(5, DISPATCH_METHOD, held), S_OK);
    EXPECT_EQ(heldA.vt, VT_I4);
    EXPECT_EQ(heldA.lVal, -7);
    EXPECT_EQ(heldB.vt, VT_BSTR);
    EXPECT_EQ(bstrView(heldB.bstrVal), u"321");
    VariantClear(&heldA);
    VariantClear(&heldB);

    Args wrong;
    wrong.i4(1).raw(b);
    EXPECT_EQ(call(5, DISPATCH_METHOD, wrong), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 1u);
}

TEST_F(Invoke, DatesCurrencyBooleansAndArrays)
{
    Args echo;
    echo.text(u"1900-01-01").text(u"1.5").text(u"True");
    EXPECT_EQ(call(7, DISPATCH_METHOD, echo), S_OK);
    EXPECT_EQ(result.vt, VT_R8);
    EXPECT_DOUBLE_EQ(result.dblVal, 2 + 1.5 + 1000);

    SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    for (LONG i = 0; i < 3; ++i) {
        VARIANT v{};
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = i + 1;
        SafeArrayPutElement(values, &i, &v);
    }
    VARIANT array{};
    VariantInit(&array);
    array.vt = VT_ARRAY | VT_VARIANT;
    array.parray = values;
    Args sum;
    sum.raw(array);
    EXPECT_EQ(call(8, DISPATCH_METHOD, sum), S_OK);
    EXPECT_EQ(result.dblVal, 6);
    Args notArray;
    notArray.i4(3);
    EXPECT_EQ(call(8, DISPATCH_METHOD, notArray), DISP_E_TYPEMISMATCH);

    Args make;
    make.i4(2);
    EXPECT_EQ(call(9, DISPATCH_METHOD, make), S_OK);
    ASSERT_EQ(result.vt, VT_ARRAY | VT_VARIANT);
    LONG upper = 0;
    SafeArrayGetUBound(result.parray, 1, &upper);
    EXPECT_EQ(upper, 1);
}

TEST_F(Invoke, InterfaceArgumentsAreAskedForTheirInterface)
{
    Settings settings;
    VARIANT object{};
    VariantInit(&object);
    object.vt = VT_DISPATCH;
    object.pdispVal = &settings;
    Args args;
    args.raw(object);
    EXPECT_EQ(call(10, DISPATCH_METHOD, args), S_OK);
    EXPECT_EQ(resultText(), u"carol");

    VARIANT other = object;
    other.pdispVal = &calc; // no IWyvUserSettings there
    Args wrong;
    wrong.raw(other);
    EXPECT_EQ(call(10, DISPATCH_METHOD, wrong), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(argErr, 0u);
}

TEST_F(Invoke, FailureWithoutErrorInformationPassesThrough)
{
    Args args;
    args.i4(0);
    EXCEPINFO excep{};
    EXPECT_EQ(calc.Invoke(6, GUID_NULL, 0, DISPATCH_METHOD, args.params(), &result, &excep, &argErr),
              Calc::E_ABORT_CODE);
    EXPECT_EQ(excep.scode, 0);
}

TEST(TypeInfo, AnswersFromTheTable)
{
    Calc calc;
    ITypeInfo* info = nullptr;
    ASSERT_EQ(calc.GetTypeInfo(0, 0, &info), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, IID_ICalc2);
    EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
    EXPECT_EQ(attr->cbSizeVft, 20 * sizeof(void*));
    info->ReleaseTypeAttr(attr);

    BSTR names[4] = {};
    UINT count = 0;
    ASSERT_EQ(info->GetNames(1, names, 4, &count), S_OK);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(bstrView(names[0]), u"Join");
    EXPECT_EQ(bstrView(names[2]), u"text");
    for (UINT i = 0; i < count; ++i)
        SysFreeString(names[i]);
    EXPECT_EQ(info->GetNames(77, names, 4, &count), TYPE_E_ELEMENTNOTFOUND);

    BSTR name = nullptr, doc = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(bstrView(name), u"ICalc2");
    SysFreeString(name);
    SysFreeString(doc);

    Args args;
    args.i4(4);
    VARIANT result{};
    VariantInit(&result);
    EXPECT_EQ(info->Invoke(static_cast<ICalc2*>(&calc), 20, DISPATCH_METHOD, args.params(), &result, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(result.lVal, 8);
    EXPECT_EQ(info->Release(), 0u);
}

} // namespace

namespace {

// The first member of the chain with the id and a kind the flags accept.
const MemberInfo* scanFor(const InterfaceInfo* info, DISPID id, WORD flags)
{
    constexpr WORD puts = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    for (; info; info = info->base)
        for (UINT m = 0; m < info->memberCount; ++m) {
            const MemberInfo& member = info->members[m];
            if (member.id == id && ((flags & puts) ? (member.kind & flags & puts) : (member.kind & flags)))
                return &member;
        }
    return nullptr;
}

} // namespace

// Members are looked up again and again, from several threads at once: each
// lookup answers what the table says for that interface, id and kind, whatever
// was asked before it.
TEST(FindMember, RepeatedLookupsKeepInterfacesIdsAndKindsApart)
{
    struct Case {
        const InterfaceInfo* info;
        DISPID id;
        WORD flags;
    };
    const std::vector<Case> cases = {
        {&ICalc_info, 1, DISPATCH_METHOD},
        {&ICalc2_info, 1, DISPATCH_METHOD},
        {&ICalc_info, 2, DISPATCH_PROPERTYGET},
        {&ICalc_info, 2, DISPATCH_PROPERTYPUT},
        {&ICalc2_info, 20, DISPATCH_METHOD},
        {&ICalc_info, 20, DISPATCH_METHOD},
        {&ICalc_info, 3, DISPATCH_PROPERTYGET},
        {&ICalc_info, 3, DISPATCH_PROPERTYPUT},
        {&IWyvCom_info, 8, DISPATCH_PROPERTYGET},
        {&IWyvCom_info, 8, DISPATCH_PROPERTYPUT},
        {&IWyvCom_info, 1, DISPATCH_PROPERTYGET},
        {&IRawMessageI_info, 1, DISPATCH_METHOD},
        {&IRawMessageI_info, 1, DISPATCH_PROPERTYGET},
        {&IWyvUserSettings_info, 1, DISPATCH_PROPERTYGET},
    };
    ASSERT_NE(scanFor(&ICalc_info, 2, DISPATCH_PROPERTYGET), scanFor(&ICalc_info, 2, DISPATCH_PROPERTYPUT));
    ASSERT_EQ(scanFor(&ICalc_info, 20, DISPATCH_METHOD), nullptr);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t round = 0; round < 2000; ++round)
                for (size_t k = 0; k < cases.size(); ++k) {
                    const Case& c = cases[(k + round * (t + 1)) % cases.size()];
                    if (findMember(*c.info, c.id, c.flags) != scanFor(c.info, c.id, c.flags))
                        ++wrong;
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}
