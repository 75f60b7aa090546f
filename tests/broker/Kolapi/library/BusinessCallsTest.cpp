// Business calls end to end inside the process: every business export of the
// catalogue called with distinct values, its request checked parameter by
// parameter against the catalogue, its answer converted and posted once and
// released; then the result kinds of the failure paths, the queue's ids, the
// gating of the exports and the export list of the shared library.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <set>

#include "broker/Kolapi/library/KolapiApi.h"
#include "tests/broker/Kolapi/KolapiEngineSupport.h"
#include "tests/broker/Kolapi/RifTestSupport.h"
#include "broker/Kolapi/engine/CallTable.h"
#include "broker/Kolapi/engine/ExceptionHook.h"
#include "broker/Kolapi/flat/FlatCopies.h"
#include "broker/Kolapi/library/KolapiLibrary.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/engine/QuoteData.h"
#include "broker/Kolapi/rif/RifUserTypes.h"
#include "platform/widetext/Utf16.h"
#include "tests/broker/Kolapi/support/KolSim.h"
#include "tests/broker/Kolapi/support/KolSimSuite.h"
#include "tests/support/ExportedSymbols.h"
#include "tests/support/TestEnv.h"

using namespace kolapi;
using kolapi::test::MakeFilled;
using kolapi::test::TEchoPort;
using kolapi::test::THostWindow;
using kolapi::test::TKolSim;

namespace {

using Invoker = std::int32_t (*)(void*, const TDeliveryTarget&, const KolapiRawArg*, std::int32_t*);
struct ExportCall {
    const char* Name;
    Invoker Invoke;
};
const ExportCall kExportCalls[] = {
#include "BusinessExportCalls.inc"
};

void* ExportAddress(const char* name)
{
    void* self = ::dlopen(nullptr, RTLD_NOW);
    void* fn = ::dlsym(self, name);
    ::dlclose(self);
    return fn;
}

constexpr winmsg::UINT kResultMessage = 0x9000;
constexpr std::int32_t kOnline = 77;
constexpr std::int32_t kUser = 88;

// A library started and logged in to the simulated front end through nginx.
class Engine : public kolapi::test::TKolSimSuite<Engine> {
public:
    static constexpr const char* kSimFolder = "kolsim-business";

protected:
    void SetUp() override
    {
        ASSERT_TRUE(kolapi::test::StartAndLogIn(*Sim, host, events, &Engine::HostLog, true, kUser, kOnline));
        thread = KolapiThread();
        ASSERT_NE(thread, nullptr);
        thread->SetCallPort(&port);
        // The quote channels' empty buffers and what the login left.
        baseBlocks = KolapiNotedBlocks();
    }
    void TearDown() override
    {
        host.ReleaseAll();
        events.ReleaseAll();
        EXPECT_EQ(thread->QueuedCalls(), 0u);
        EXPECT_EQ(KolapiNotedBlocks(), baseBlocks);
        thread->SetCallPort(nullptr);
        EXPECT_EQ(Finalize(), 0);
    }
    static std::int32_t HostLog(const char* line)
    {
        std::lock_guard<std::mutex> l(LogLock());
        Lines().push_back(line);
        return 0;
    }
    static std::mutex& LogLock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }

    TDeliveryTarget Target(std::int32_t tag) const { return {kResultMessage, host.Handle(), tag}; }

    THostWindow host;
    THostWindow events;
    TEchoPort port;
    TKolapiBusinessThread* thread = nullptr;
    int baseBlocks = 0;
};

// Flat records stored back to back, every field set.
struct FlatItems {
    const FlatRecordDesc* d;
    int count;
    std::vector<std::uint8_t> bytes;
    FlatItems(const FlatRecordDesc& desc, int n) : d(&desc), count(n), bytes(static_cast<std::size_t>(n) * desc.Size)
    {
        for (int k = 0; k < n; ++k) {
            std::unique_ptr<TRifTypeWrapper> filled(MakeFilled(*d->Source, 3 + k));
            FlatRecordFromRif(*d, filled.get(), bytes.data() + static_cast<std::size_t>(k) * d->Size);
        }
    }
    FlatItems(FlatItems&&) = default;
    ~FlatItems()
    {
        for (int k = 0; !bytes.empty() && k < count; ++k)
            FlatReleaseFields(*d, bytes.data() + static_cast<std::size_t>(k) * d->Size);
    }
};

struct THostHead {
    std::int32_t Count;
    const void* Items;
};

// The arguments of one export: distinct values, and for every pointer what
// the catalogue says it points to.
struct CallArgs {
    std::vector<KolapiRawArg> raw;
    std::vector<std::unique_ptr<FlatItems>> records;
    std::vector<std::unique_ptr<std::vector<std::int32_t>>> ints;
    std::vector<std::unique_ptr<std::vector<char16_t>>> texts;
    std::vector<std::unique_ptr<THostHead>> heads;
    std::vector<std::unique_ptr<TBStr>> bstrs;
    std::vector<std::u16string> wstrs;
    std::vector<std::unique_ptr<std::vector<TFlatList>>> ocoLists;
    std::vector<std::unique_ptr<std::vector<const TFlatList*>>> ocoPointers;

    explicit CallArgs(const KolapiCallDesc& d)
    {
        wstrs.reserve(d.ArgCount);
        for (int i = 0; i < d.ArgCount; ++i) {
            switch (d.Args[i]) {
                case KolapiArgKind::I32:
                case KolapiArgKind::Ptr: raw.push_back(RawI32(100 + i)); break;
                case KolapiArgKind::I64: raw.push_back(RawI64((std::int64_t{1} << 33) + i)); break;
                case KolapiArgKind::F64: raw.push_back(RawF64(0.5 + i)); break;
                case KolapiArgKind::Bool: raw.push_back(RawBool(true)); break;
                case KolapiArgKind::WStr:
                    wstrs.push_back(u"w" + std::u16string(1, char16_t(u'a' + i)));
                    raw.push_back(RawWStr(wstrs.back().c_str()));
                    break;
                case KolapiArgKind::BStr:
                    bstrs.push_back(std::make_unique<TBStr>(u"b" + std::u16string(1, char16_t(u'a' + i))));
                    raw.push_back(RawBStr(bstrs.back()->Get()));
                    break;
            }
        }
        for (int p = 0; p < d.ParamCount; ++p)
            Point(d.Params[p]);
        if (d.ParamCount > 0 && d.Params[d.ParamCount - 1].Kind == KolapiReqKind::Criteria) {
            // Mask: every bit; the two id lists behind arguments 8 and 10.
            for (int a : {7, 9}) {
                ints.push_back(std::make_unique<std::vector<std::int32_t>>(std::vector<std::int32_t>{a, a + 1}));
                raw[static_cast<std::size_t>(a)] = RawPtr(ints.back()->data());
                raw[static_cast<std::size_t>(a) + 1] = RawI32(2);
            }
            raw.back() = RawI32(-1);
        }
    }

    void Point(const KolapiReqParam& p)
    {
        auto at = [&](int a) -> KolapiRawArg& { return raw[static_cast<std::size_t>(a)]; };
        switch (p.Kind) {
            case KolapiReqKind::Side: at(p.A) = RawI32(2); break;
            case KolapiReqKind::Ints:
            case KolapiReqKind::IntsHead:
                ints.push_back(std::make_unique<std::vector<std::int32_t>>(std::vector<std::int32_t>{5, 6, 7}));
                if (p.Kind == KolapiReqKind::Ints) {
                    at(p.A) = RawPtr(ints.back()->data());
                    at(p.B) = RawI32(3);
                } else {
                    heads.push_back(std::make_unique<THostHead>(THostHead{3, ints.back()->data()}));
                    at(p.A) = RawPtr(heads.back().get());
                }
                break;
            case KolapiReqKind::Texts:
            case KolapiReqKind::TextsHead: {
                // Two slots: one short text, one that fills its slot.
                texts.push_back(std::make_unique<std::vector<char16_t>>(512, char16_t(0)));
                (*texts.back())[0] = u'x';
                for (int u = 256; u < 512; ++u)
                    (*texts.back())[static_cast<std::size_t>(u)] = u'y';
                if (p.Kind == KolapiReqKind::Texts) {
                    at(p.A) = RawPtr(texts.back()->data());
                    at(p.B) = RawI32(2);
                } else {
                    heads.push_back(std::make_unique<THostHead>(THostHead{2, texts.back()->data()}));
                    at(p.A) = RawPtr(heads.back().get());
                }
                break;
            }
            case KolapiReqKind::Rec:
                records.push_back(std::make_unique<FlatItems>(*FindFlatRecord(p.Flat), 1));
                at(p.A) = RawPtr(records.back()->bytes.data());
                break;
            case KolapiReqKind::Recs:
            case KolapiReqKind::RecsHead:
                records.push_back(std::make_unique<FlatItems>(*FindFlatRecord(p.Flat), 2));
                if (p.Kind == KolapiReqKind::Recs) {
                    at(p.A) = RawPtr(records.back()->bytes.data());
                    at(p.B) = RawI32(2);
                } else {
                    heads.push_back(std::make_unique<THostHead>(THostHead{2, records.back()->bytes.data()}));
                    at(p.A) = RawPtr(heads.back().get());
                }
                break;
            case KolapiReqKind::Oco: {
                records.push_back(std::make_unique<FlatItems>(*FindFlatRecord("TFlatOrder7"), 2));
                ocoLists.push_back(std::make_unique<std::vector<TFlatList>>(std::vector<TFlatList>{
                    {1, records.back()->bytes.data()}, {1, records.back()->bytes.data() + records.back()->d->Size}}));
                ocoPointers.push_back(std::make_unique<std::vector<const TFlatList*>>(
                    std::vector<const TFlatList*>{&(*ocoLists.back())[0], &(*ocoLists.back())[1]}));
                at(p.A) = RawPtr(ocoPointers.back()->data());
                at(p.B) = RawI32(2);
                break;
            }
            default: break;
        }
    }
};

std::int32_t ExpectedCode(const KolapiCallDesc& d)
{
    switch (d.Result) {
        case KolapiResultKind::Record:
        case KolapiResultKind::Paged: return d.Choices[0].Code;
        case KolapiResultKind::BySelector:
            for (int c = 0; c < d.ChoiceCount; ++c)
                if (d.Choices[c].Selector == d.Selector)
                    return d.Choices[c].Code;
            return 0;
        default: return 0;
    }
}

// The parameter as the request carries it, against what the catalogue says.
void ExpectParam(const KolapiCallDesc& d, const CallArgs& a, int i, const TRifTypeWrapper* v)
{
    const KolapiReqParam& p = d.Params[i];
    SCOPED_TRACE(std::string(d.Export) + " parameter " + std::to_string(i + 1));
    auto number = [&](std::int64_t want) {
        ASSERT_NE(v, nullptr);
        if (v->Is(RifClass_TRifInteger))
            EXPECT_EQ(static_cast<const TRifInteger*>(v)->Value, static_cast<std::int32_t>(want));
        else if (v->Is(RifClass_TRifLong))
            EXPECT_EQ(static_cast<const TRifLong*>(v)->Value, want);
        else
            ADD_FAILURE() << "not a number: " << v->ClassName();
    };
    switch (p.Kind) {
        case KolapiReqKind::Online:
        case KolapiReqKind::Online64:
            number(kOnline);
            if (p.Kind == KolapiReqKind::Online64) {
                EXPECT_TRUE(v->Is(RifClass_TRifLong));
            }
            break;
        case KolapiReqKind::User: number(kUser); break;
        case KolapiReqKind::Selector: number(d.Selector); break;
        case KolapiReqKind::Const: number(p.Value); break;
        case KolapiReqKind::Key:
            ASSERT_TRUE(v && v->Is(RifClass_TRifString));
            EXPECT_EQ(static_cast<const TRifString*>(v)->Value.size(), 26u);
            break;
        case KolapiReqKind::Side:
            ASSERT_TRUE(v && v->Is(RifClass_TRifString));
            EXPECT_EQ(static_cast<const TRifString*>(v)->Value, u"S");
            break;
        case KolapiReqKind::Arg: {
            const KolapiRawArg& r = a.raw[static_cast<std::size_t>(p.A)];
            ASSERT_NE(v, nullptr);
            if (r.Kind == KolapiArgKind::WStr || r.Kind == KolapiArgKind::BStr) {
                ASSERT_TRUE(v->Is(RifClass_TRifString));
                const std::u16string want =
                    (r.Kind == KolapiArgKind::WStr ? u"w" : u"b") + std::u16string(1, char16_t(u'a' + p.A));
                EXPECT_EQ(static_cast<const TRifString*>(v)->Value, want);
            } else if (v->Is(RifClass_TRifDouble)) {
                EXPECT_EQ(static_cast<const TRifDouble*>(v)->Value, r.Kind == KolapiArgKind::F64 ? r.D : double(r.I));
            } else if (v->Is(RifClass_TRifBoolean)) {
                EXPECT_TRUE(static_cast<const TRifBoolean*>(v)->Value);
            } else {
                number(r.I);
            }
            break;
        }
        case KolapiReqKind::One:
        case KolapiReqKind::Ints:
        case KolapiReqKind::IntsHead: {
            ASSERT_TRUE(v && v->Is(RifClass_TRifIntegerArray));
            const auto& arr = static_cast<const TRifIntegerArray&>(*v);
            if (p.Kind == KolapiReqKind::One) {
                ASSERT_EQ(arr.GetCount(), 1);
                EXPECT_EQ(arr.Item(0)->Value, 100 + p.A);
            } else {
                ASSERT_EQ(arr.GetCount(), 3);
                EXPECT_EQ(arr.Item(2)->Value, 7);
            }
            break;
        }
        case KolapiReqKind::Texts:
        case KolapiReqKind::TextsHead: {
            ASSERT_TRUE(v && v->Is(RifClass_TRifStringArray));
            const auto& arr = static_cast<const TRifCommonArrayTypeWrapper&>(*v);
            ASSERT_EQ(arr.GetCount(), 2);
            EXPECT_EQ(static_cast<const TRifString*>(arr.GetItem(0))->Value, u"x");
            EXPECT_EQ(static_cast<const TRifString*>(arr.GetItem(1))->Value, std::u16string(256, u'y'));
            break;
        }
        case KolapiReqKind::Rec:
            ASSERT_NE(v, nullptr);
            EXPECT_TRUE(v->Is(RifClass_TRifUserTypeWrapper)) << v->ClassName();
            break;
        case KolapiReqKind::Recs:
        case KolapiReqKind::RecsHead:
        case KolapiReqKind::Oco:
            ASSERT_NE(v, nullptr);
            ASSERT_TRUE(v->Is(RifClass_TRifCommonArrayTypeWrapper)) << v->ClassName();
            EXPECT_EQ(static_cast<const TRifCommonArrayTypeWrapper*>(v)->GetCount(), 2);
            break;
        case KolapiReqKind::Criteria: break;
    }
}

TEST_F(Engine, EveryBusinessExportSendsItsRequestAndPostsOneConvertedAnswer)
{
    ASSERT_EQ(static_cast<int>(std::size(kExportCalls)), kKolapiCallCount);
    ASSERT_EQ(kKolapiCallCount, 166);
    std::set<std::string> seen;
    for (int n = 0; n < kKolapiCallCount; ++n) {
        const KolapiCallDesc& d = kKolapiCalls[n];
        ASSERT_STREQ(kExportCalls[n].Name, d.Export);
        SCOPED_TRACE(d.Export);
        void* fn = ExportAddress(d.Export);
        ASSERT_NE(fn, nullptr);
        std::int32_t id = -1;
        std::size_t requestsBefore = port.Requests().size();
        {
            CallArgs args(d);
            ASSERT_EQ(kExportCalls[n].Invoke(fn, Target(1000 + n), args.raw.data(), &id), 0);
            // The host's arguments are freed here: the call holds copies.
        }
        EXPECT_EQ(id, n);
        ASSERT_TRUE(host.WaitFor(1));
        host.Settle(std::chrono::milliseconds(1));
        ASSERT_EQ(host.Headers().size(), 1u);
        const TKolapiResultHeader* h = host.Headers()[0];
        EXPECT_EQ(host.Messages()[0], kResultMessage);
        EXPECT_EQ(h->CallerTag, static_cast<std::uint32_t>(1000 + n));
        EXPECT_EQ(h->Kind, 0) << h->Detail;
        EXPECT_EQ(h->CallId, n);
        EXPECT_EQ(h->RecordType, ExpectedCode(d));
        EXPECT_EQ(h->Data != nullptr, ExpectedCode(d) != 0);
        {
            const std::vector<const TRifRequest*> requests = port.Requests();
            ASSERT_EQ(requests.size(), requestsBefore + 1);
            const TRifRequest& r = *requests.back();
            EXPECT_EQ(r.GetMethodId(), d.MethodId);
            CallArgs again(d);
            if (d.ParamCount > 0 && d.Params[d.ParamCount - 1].Kind == KolapiReqKind::Criteria) {
                // Every criterion of the call, codes and values side by side.
                const int codes = d.ParamCount - 1;
                ASSERT_TRUE(r.Param(codes) && r.Param(codes)->Is(RifClass_TRifIntegerArray));
                const int count = static_cast<const TRifIntegerArray*>(r.Param(codes))->GetCount();
                EXPECT_EQ(count, d.ArgCount == 19 ? 16 : 15);
                EXPECT_EQ(static_cast<const TRifCommonArrayTypeWrapper*>(r.Param(codes + 1))->GetCount(), count);
                for (int i = 0; i < codes; ++i)
                    ExpectParam(d, again, i, r.Param(i));
            } else {
                ASSERT_EQ(r.GetParamCount(), d.ParamCount);
                for (int i = 0; i < d.ParamCount; ++i)
                    ExpectParam(d, again, i, r.Param(i));
            }
        }
        EXPECT_EQ(host.ReleaseAll(), 0);
        EXPECT_EQ(KolapiNotedBlocks(), baseBlocks);
        seen.insert(d.Export);
    }
    EXPECT_EQ(seen.size(), 166u);
}

// The same exports through the real communicator to the simulator, which
// answers every method with a filled object of the class it expects.
TEST_F(Engine, EveryBusinessExportReachesTheSimulatorAndIsAnsweredOnce)
{
    thread->SetCallPort(nullptr);
    for (int n = 0; n < kKolapiCallCount; ++n) {
        const KolapiCallDesc& d = kKolapiCalls[n];
        SCOPED_TRACE(d.Export);
        std::int32_t id = -1;
        {
            CallArgs args(d);
            ASSERT_EQ(kExportCalls[n].Invoke(ExportAddress(d.Export), Target(n), args.raw.data(), &id), 0);
        }
        ASSERT_TRUE(host.WaitFor(1));
        host.Settle(std::chrono::milliseconds(1));
        ASSERT_EQ(host.Headers().size(), 1u);
        const TKolapiResultHeader* h = host.Headers()[0];
        EXPECT_EQ(h->Kind, 0) << h->Detail;
        EXPECT_EQ(h->CallId, id);
        EXPECT_EQ(h->RecordType, h->Kind == 0 ? ExpectedCode(d) : 0);
        const std::vector<std::string> seen = Sim->Requests();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().substr(0, seen.back().find('|')), std::to_string(d.MethodId));
        EXPECT_EQ(host.ReleaseAll(), 0);
    }
    EXPECT_EQ(KolapiNotedBlocks(), baseBlocks);
}

TEST_F(Engine, FailuresGiveTheirKindAndDetail)
{
    struct Case {
        const char* name;
        std::function<void(TRifMethod&)> script;
        std::int32_t kind, detail;
    };
    const Case cases[] = {
        {"runtime error",
         [](TRifMethod& m) {
             m.Response->Status = -1;
             m.Response->Result.reset();
             m.Response->ErrorObject = std::make_unique<TRifRuntimeError>();
         },
         2, 1},
        {"business error",
         [](TRifMethod& m) {
             m.Response->Status = -1;
             m.Response->Result.reset();
             m.Response->ErrorObject = std::make_unique<TRifBusinessError>(-35);
         },
         3, -35},
        {"not answered", [](TRifMethod& m) { m.State = TRifMethod::stFailed; }, 2, 2},
        {"server exception", [](TRifMethod& m) { m.Response->Status = -2; }, 2, 2},
        {"unknown status", [](TRifMethod& m) { m.Response->Status = 7; }, 2, 2},
        // An answer of another class cannot be converted: the caller still hears.
        {"wrong class", [](TRifMethod& m) { m.Response->Result = std::make_unique<TRifString>(u"x"); }, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port.SetScript(c.script);
        std::int32_t id = -1;
        ASSERT_EQ(ListCurrencies(kResultMessage, host.Handle(), 9, &id), 0);
        ASSERT_TRUE(host.WaitFor(1));
        const TKolapiResultHeader* h = host.Headers()[0];
        EXPECT_EQ(h->Kind, c.kind);
        EXPECT_EQ(h->Detail, c.detail);
        EXPECT_EQ(h->CallerTag, 9u);
        EXPECT_EQ(h->Data, nullptr);
        host.ReleaseAll();
    }
    // An empty array is a success without a record, the code still set.
    port.SetScript([](TRifMethod& m) { m.Response->Result = std::make_unique<TRifCurrencyArray>(); });
    std::int32_t id = -1;
    ASSERT_EQ(ListCurrencies(kResultMessage, host.Handle(), 9, &id), 0);
    ASSERT_TRUE(host.WaitFor(1));
    EXPECT_EQ(host.Headers()[0]->Kind, 0);
    EXPECT_EQ(host.Headers()[0]->RecordType, -107);
    EXPECT_EQ(host.Headers()[0]->Data, nullptr);
}

TEST_F(Engine, CallsThatCannotBeSentOrAreDroppedAreAnsweredOnce)
{
    // No transport: never sent.
    port.Refuse(-1);
    std::int32_t id = -1;
    ASSERT_EQ(ObtainServerTime(kResultMessage, host.Handle(), 4, &id), 0);
    ASSERT_TRUE(host.WaitFor(1));
    host.Settle();
    ASSERT_EQ(host.Headers().size(), 1u);
    EXPECT_EQ(host.Headers()[0]->Kind, 2);
    EXPECT_EQ(host.Headers()[0]->Detail, 3);
    EXPECT_EQ(host.Headers()[0]->CallId, id);
    host.ReleaseAll();
    port.Refuse(0);
    // Taken by the communicator, whose queues are then cleared: transport failure.
    port.Hold(true);
    ASSERT_EQ(ObtainServerTime(kResultMessage, host.Handle(), 4, &id), 0);
    ASSERT_EQ(Logout(kResultMessage, host.Handle(), 4, &id), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port.Requests().size() < 2 && std::chrono::steady_clock::now() < end)
        winmsg::PumpMessages(std::chrono::milliseconds(2));
    ASSERT_EQ(port.Requests().size(), 2u);
    thread->CompleteDroppedCalls();
    ASSERT_TRUE(host.WaitFor(2));
    host.Settle();
    ASSERT_EQ(host.Headers().size(), 2u);
    for (const TKolapiResultHeader* h : host.Headers()) {
        EXPECT_EQ(h->Kind, 2);
        EXPECT_EQ(h->Detail, 2);
    }
}

TEST_F(Engine, ExportsAreGatedByStateAndIdsCountEveryCall)
{
    std::int32_t id = 123;
    EXPECT_EQ(
        InternalConnect(kResultMessage, host.Handle(), 1, u"u", u"a", u"v", u"1", u"os", u"l", u"p", false, false), -7);
    EXPECT_EQ(Connect(kResultMessage, host.Handle(), 1, u"a", u"b", u"c"), -7);
    {
        std::lock_guard<std::mutex> l(LogLock());
        bool found = false;
        for (const std::string& line : Lines()) {
            found =
                found || line.find(
                             "; AppName=App; AppVendor=Vendor; AppVersion=1.0; OSVersion=Linux; Login=user; "
                             "UseHttpPolling=\"No\"; RemoveAllInstrumentsFromPortfolio=\"No\"") != std::string::npos;
            // The password never reaches the log.
            EXPECT_EQ(line.find("pw"), std::string::npos) << line;
        }
        EXPECT_TRUE(found);
    }
    EXPECT_EQ(RedactUrl("https://user:secret@front.example:443/api?x=1"), "https://***@front.example:443/api?x=1");
    EXPECT_EQ(RedactUrl("https://front.example/a@b"), "https://front.example/a@b");
    // Another start while started changes nothing.
    EXPECT_EQ(Initialize(0, u"/tmp", nullptr, 12, 0, 0, 0, false, nullptr, nullptr), -12);
    EXPECT_EQ(Initialize(0, u"/tmp", nullptr, 0, 0, 0, 0, false, nullptr, nullptr), -1);
    EXPECT_EQ(KolapiThread(), thread);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ListAllProfiles(kResultMessage, host.Handle(), 1, &id), 0);
        EXPECT_EQ(id, i);
    }
    ASSERT_TRUE(host.WaitFor(3));
}

std::u16string EventText(const TKolapiResultHeader* h)
{
    const auto* r = static_cast<const TKolapiLibraryEvent*>(h->Data);
    return r && r->Data ? std::u16string(static_cast<const char16_t*>(r->Data)) : std::u16string();
}

TEST_F(Engine, ExceptionsBecomeTwoLogEventsWithTheTraceReformatted)
{
    EXPECT_STREQ(ExceptionCodeName(0xC0000093), "FLOAT_DENORMAL_OPERAND");
    EXPECT_STREQ(ExceptionCodeName(0xC0000005), "ACCESS_VIOLATION");
    EXPECT_STREQ(ExceptionCodeName(0x12345678), "EXTERNAL EXCEPTION");
    LogKolapiException(*thread, nullptr, 0xC0000005,
                       "short\r\n0123456789ABCDEFGHIJ    rest  \nStackframe-based trace: 0123456789abcdef");
    ASSERT_TRUE(events.WaitFor(2));
    for (const TKolapiResultHeader* h : events.Headers()) {
        EXPECT_EQ(h->RecordType, 1);
        EXPECT_EQ(h->CallerTag, 5u);
        EXPECT_EQ(h->CallId, 0);
        EXPECT_EQ(static_cast<const TKolapiLibraryEvent*>(h->Data)->Kind, 0);
    }
    EXPECT_EQ(EventText(events.Headers()[0]), u"KOLAPI EXCEPTION: GNE : ACCESS_VIOLATION");
    EXPECT_EQ(EventText(events.Headers()[1]),
              u"KOLAPI EXCEPTION: short\r\n0123456789ABCDEFG  HIJ    rest\r\n"
              u"Stackframe-based trace: 0123456789abcdef\r\n");
}

TEST(EngineStopped, ExportsBeforeStartAndTheExportList)
{
    std::int32_t id = 55;
    EXPECT_EQ(ListCurrencies(1, 1, 1, &id), -2);
    EXPECT_EQ(id, 55);
    EXPECT_EQ(Finalize(), -2);
    EXPECT_EQ(LqdSetLogLevel(1), -13);
    EXPECT_EQ(ReleaseData(nullptr), 0);
    TKolapiResultHeader* h = GetErrorDescription(2, 3);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->RecordType, 18);
    EXPECT_EQ(ReleaseData(h), 0);

    // The shared library exports exactly the table's names.
    const char* dir = std::getenv("WYV_BINARY_DIR");
    ASSERT_NE(dir, nullptr);
    const auto exported = wyv::test::definedDynamicSymbols(std::string(dir) + "/lib/libKolapi.so", true);
    ASSERT_TRUE(exported.has_value());
    std::set<std::string> listed;
#define KOLAPI_NAME(r, name, params) listed.insert(#name);
    KOLAPI_EXPORT_LIST(KOLAPI_NAME)
#undef KOLAPI_NAME
    EXPECT_EQ(listed.size(), 196u);
    EXPECT_EQ(*exported, listed);
}

} // namespace
