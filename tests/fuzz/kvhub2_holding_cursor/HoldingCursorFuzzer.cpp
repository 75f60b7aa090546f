// The holdings object's records under any sequence of operations. Every 2
// bytes make one: byte 0 picks it (a new record, a release, Index, Next,
// Prev, BOF, EOF, a read of Symbol or Values, an append, an update of an
// existing holding, a new snapshot, Unsubscribe), byte 1 its argument. A
// model of the list and of each record's position says what every read must
// give: the row's symbol while the record stands on a row it moved to since
// the last clear, else a clean failure (never a read of freed rows). A record
// takes its row when it moves: one left past the end holds none even after
// rows are appended, until it moves again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/DataItemFactory.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/com/accounts/KvHoldingsUnit.h"
#include "platform/com/AnsiText.h"
#include "tests/app/kvhub2/support/ScriptedFeed.h"

using namespace kvcom;

namespace {

int LastOp = -1;

// The description the last failing call left, for the failure message.
std::string LastErrorText()
{
    com::IErrorInfo* info = nullptr;
    if (com::GetErrorInfo(0, &info) != com::S_OK || !info)
        return "";
    com::BSTR text = nullptr;
    info->GetDescription(&text);
    std::string out = com::wideToAnsi(com::bstrView(text));
    com::SysFreeString(text);
    info->Release();
    return out;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "holding cursor fuzzer: %s (after operation %d) [%s]\n", what, LastOp,
                 LastErrorText().c_str());
    std::abort();
}

struct TWorld {
    std::unique_ptr<ulmar::TUlmarConnection> Engine;
    ulmar::test::TScriptedFeed* Session = nullptr;
    ulmar::test::TScriptedFeed* Raw = nullptr;

    TWorld()
    {
        InitInternalServices();
        InternalServices().SetReportLog([](const std::string&) {});
        InternalServices().InternalExceptionHandling = false;
        Engine = std::make_unique<ulmar::TUlmarConnection>(ulmar::CreateStandardDataItem, nullptr);
        for (int id : {1, 2}) {
            auto feed = std::make_unique<ulmar::test::TScriptedFeed>(Engine->Services(), id);
            (id == 1 ? Session : Raw) = feed.get();
            Engine->DataMgr().RegisterFeedSvc(std::move(feed));
        }
        auto& p = Engine->Services().Permissions();
        p.AsxTrading = p.AsxTradingInfo = true;
        auto* status = Engine->SubscribeDataItem(
            std::make_unique<ulmar::TDataDefinition_WendrixServiceStatus>(ulmar::wsiOms), false);
        auto m = std::make_unique<ulmar::TDataMessage_ExtServiceStatus>(ulmar::NowDateTime());
        m->SetStateInfo(ulmar::test::OpenServiceState(Engine->Services()));
        Raw->Send(status->Id(), std::move(m));
        Pass();
    }
    void Pass() { Engine->DataMgr().Exercise(ulmar::NowDateTime()); }
    void Send(const ulmar::TDataItem& item, std::vector<ulmar::THolding> rows, bool replacement)
    {
        auto m = std::make_unique<ulmar::TDataMessage_Holdings>(ulmar::NowDateTime());
        m->Holdings = std::move(rows);
        m->ReplacementSnapshot = replacement;
        Session->Send(item.Id(), std::move(m));
        Pass();
        Engine->Services().TakeLog();
    }
};

TWorld& World()
{
    static TWorld* world = new TWorld(); // kept for the process: the engine outlives every input
    return *world;
}

ulmar::THolding Row(const std::string& symbol, std::int64_t total)
{
    ulmar::THolding h;
    h.SecurityCode = symbol;
    h.Mark(ulmar::THolding::fSecurityCode);
    h.SetInt(ulmar::THolding::fMarketId, 1);
    h.SetInt(ulmar::THolding::fTotalHolding, total);
    return h;
}

// A record as the model sees it.
struct TRec {
    kvtlb::IKvHoldingRec* Rec = nullptr;
    int Index = 0;
    int Stamp = 0;      // the clears seen when it last moved
    bool OnRow = false; // it stood on a row when it last moved
};

struct TModel {
    std::vector<std::string> Symbols;
    int Clears = 0;
    bool Subscribed = true;
    int Next = 0;
    int Count() const { return static_cast<int>(Symbols.size()); }
    std::string Fresh() { return "S" + std::to_string(Next++); }
};

void Moved(TRec& r, const TModel& m, int index)
{
    r.Index = index;
    r.Stamp = m.Clears;
    r.OnRow = index >= 0 && index < m.Count();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TWorld& w = World();
    com::CComObject<TKvHoldings>* object = nullptr;
    if (com::FAILED(com::CComObject<TKvHoldings>::CreateInstance(&object)))
        Fail("no object");
    object->AddRef();
    object->SetOwner(w.Engine.get(), nullptr, 0);
    object->Subscribe("FUZZ", 0);
    TModel m;
    // A shared item may hold rows from an earlier input: start from a known snapshot.
    m.Symbols = {m.Fresh()};
    w.Send(*object->Item(), {Row(m.Symbols[0], 1)}, true);
    m.Clears = 0;
    std::vector<TRec> recs;
    for (std::size_t at = 0; at + 1 < size && at < 400; at += 2) {
        LastOp = static_cast<int>(at / 2);
        const std::uint8_t op = data[at] % 13;
        const int arg = static_cast<int>(data[at + 1] % 16) - 4; // -4 .. 11
        TRec* r = recs.empty() ? nullptr : &recs[static_cast<std::size_t>(data[at + 1]) % recs.size()];
        com::VARIANT_BOOL b = com::VARIANT_FALSE;
        switch (op) {
            case 0: { // a new record
                if (recs.size() >= 4)
                    break;
                kvtlb::IKvHoldingRec* rec = nullptr;
                const com::HRESULT hr = object->get_Recs(arg, &rec);
                if (m.Subscribed != com::SUCCEEDED(hr))
                    Fail("Recs answered against the subscription");
                if (rec) {
                    recs.push_back({rec, 0, 0, false});
                    Moved(recs.back(), m, arg);
                }
                break;
            }
            case 1: // a release
                if (r) {
                    r->Rec->Release();
                    recs.erase(recs.begin() + (r - recs.data()));
                }
                break;
            case 2:
                if (r && com::SUCCEEDED(r->Rec->put_Index(arg)))
                    Moved(*r, m, arg);
                break;
            case 3: // Next
                if (!r)
                    break;
                if (com::FAILED(r->Rec->Next(&b))) {
                    if (m.Subscribed)
                        Fail("Next failed while subscribed");
                    break;
                }
                if (r->Index < -1)
                    Moved(*r, m, -1);
                if (r->Index < m.Count())
                    Moved(*r, m, r->Index + 1);
                if ((b != com::VARIANT_FALSE) != (r->Index < m.Count() && r->Stamp == m.Clears && r->Index >= 0))
                    Fail("Next answered wrongly");
                break;
            case 4: // Prev
                if (!r)
                    break;
                if (com::FAILED(r->Rec->Prev(&b))) {
                    if (m.Subscribed)
                        Fail("Prev failed while subscribed");
                    break;
                }
                if (r->Index > m.Count())
                    Moved(*r, m, m.Count());
                if (r->Index >= 0)
                    Moved(*r, m, r->Index - 1);
                break;
            case 5:
                if (r && com::SUCCEEDED(r->Rec->put_BOF(com::VARIANT_TRUE)))
                    Moved(*r, m, -1);
                break;
            case 6:
                if (r && com::SUCCEEDED(r->Rec->put_EOF(com::VARIANT_TRUE)))
                    Moved(*r, m, m.Count());
                break;
            case 7:
            case 8: { // a read
                if (!r)
                    break;
                const bool readable = m.Subscribed && r->Stamp == m.Clears && r->OnRow;
                com::HRESULT hr;
                std::string got;
                if (op == 7) {
                    com::BSTR s = nullptr;
                    hr = r->Rec->get_Symbol(&s);
                    got = com::wideToAnsi(com::bstrView(s));
                    com::SysFreeString(s);
                } else {
                    com::VARIANT v{};
                    com::VariantInit(&v);
                    hr = r->Rec->get_Values(kvtlb::kvField_Symbol, &v);
                    if (v.vt == com::VT_BSTR)
                        got = com::wideToAnsi(com::bstrView(v.bstrVal));
                    com::VariantClear(&v);
                }
                if (readable != com::SUCCEEDED(hr))
                    Fail(readable ? "a read of a live row failed" : "a stale or missing row was read");
                if (readable && got != m.Symbols[static_cast<std::size_t>(r->Index)])
                    Fail("a read gave another row");
                break;
            }
            case 9: // an append
                if (m.Subscribed && m.Count() < 12) {
                    m.Symbols.push_back(m.Fresh());
                    w.Send(*object->Item(), {Row(m.Symbols.back(), arg)}, false);
                }
                break;
            case 10: // an update of an existing row: no row goes
                if (m.Subscribed && m.Count() > 0)
                    w.Send(*object->Item(), {Row(m.Symbols[static_cast<std::size_t>(arg + 4) % m.Symbols.size()], 9)},
                           false);
                break;
            case 11: { // a new snapshot
                if (!m.Subscribed)
                    break;
                if (m.Count() > 0)
                    ++m.Clears;
                m.Symbols.clear();
                std::vector<ulmar::THolding> rows;
                for (int i = 0; i < (arg + 4) % 4; ++i) {
                    m.Symbols.push_back(m.Fresh());
                    rows.push_back(Row(m.Symbols.back(), i));
                }
                w.Send(*object->Item(), std::move(rows), true);
                break;
            }
            case 12:
                if (com::FAILED(object->Unsubscribe()))
                    Fail("Unsubscribe failed");
                m.Subscribed = false;
                break;
        }
    }
    for (TRec& r : recs)
        r.Rec->Release();
    object->Self()->Release();
    KvRunPassEndCleanups();
    return 0;
}
