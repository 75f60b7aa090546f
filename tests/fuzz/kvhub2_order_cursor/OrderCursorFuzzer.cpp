// The order and request records of one orders object under any sequence of
// Index, Next, Prev, Values and RequestRecs calls interleaved with new rows,
// snapshots (the item clears its rows) and Unsubscribe, two bytes a step.
// Nothing faults under the sanitizers, and once the rows a record took are
// gone its reads fail with a KvException naming its class.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/kvhub2/com/login/KvMainConnectionUnit.h"
#include "app/kvhub2/com/orders/KvOrdersUnit.h"
#include "platform/com/ErrorInfo.h"
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/support/TestEnv.h"

using namespace kvcom;
using R = ulmar::TOrderViewData;

namespace {

// Drives one orders object, subscribed for a single account, with two input bytes a step: an
// operation and its argument. Rows go straight into the table item behind the object, while
// records are made, moved and read through their interfaces, so a record can outlive the rows it
// was made over. A failing record call goes to CheckFailure, which looks for a class name in the
// text lastError fetches, and Check turns a broken expectation into an abort. The main connection
// is made and freed within each input, and the interfaces are released before it goes.
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// GetErrorInfo hands over the thread's error object and clears it, so a second call for the same
// failure gives an empty text.
std::u16string lastError()
{
    com::IErrorInfo* info = nullptr;
    // With no error object set GetErrorInfo answers S_FALSE, a success code, hence the comparison
    // with S_OK.
    if (com::GetErrorInfo(0, &info) != com::S_OK || !info)
        return u"";
    com::BSTR text = nullptr;
    info->GetDescription(&text);
    std::u16string out(com::bstrView(text));
    com::SysFreeString(text);
    info->Release();
    return out;
}

// A failure names a record or object class of the library.
void CheckFailure(com::HRESULT hr)
{
    if (com::SUCCEEDED(hr))
        return;
    const std::u16string text = lastError();
    // An empty text holds no class name, so a failure that set no error information aborts too.
    Check(text.find(u"KvOrder") != std::u16string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Runs on the first input of the process. The inner static keeps the variable set after the
    // lambda returns, and it is set before the services start.
    static const bool started = [] {
        // The engine's data folder in the process's own temporary folder, removed at exit.
        static const wyv::test::ScopedEnv dataHome("XDG_DATA_HOME", wyv::fuzz::tempFolder().c_str());
        InitInternalServices();
        InternalServices().SetReportLog([](const std::string&) {});
        return true;
    }();
    (void)started;
    InitMainConnection();
    MainConnection().SetInternalExerciseEnabled(false);
    InternalServices().InternalExceptionHandling = false;
    kvtlb::IKvMainConnection* connection = nullptr;
    Check(TKvMainConnection::_CreatorCreateInstance(nullptr, com::uuidof<kvtlb::IKvMainConnection>(),
                                                    reinterpret_cast<void**>(&connection)) == com::S_OK);
    MainConnection().Engine()->Services().Permissions().AsxTradingInfo = true;
    com::BSTR id = com::bstrFrom(u"A1");
    com::IDispatch* d = nullptr;
    Check(connection->SubscribeOrders(id, kvtlb::kvAccountAggregationType_Account, 0, &d) == com::S_OK);
    com::SysFreeString(id);
    // Plain casts add no reference: the one SubscribeOrders returned is given back by
    // orders->Release() at the end.
    auto* orders = static_cast<kvtlb::IKvOrders*>(d);
    auto* impl = static_cast<TKvOrders*>(orders);
    // Fetched once, but Unsubscribe may come at any step, so the steps that use it first ask
    // TableItem() again and do nothing on null.
    ulmar::TDataItem* item = impl->TableItem();
    std::vector<kvtlb::IKvOrderRec*> recs;
    std::vector<kvtlb::IKvOrderDataRec*> requests;

    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const std::uint8_t op = data[i], arg = data[i + 1];
        const std::string oms = "O" + std::to_string(arg & 3);
        // The argument byte also picks the record: with three held, 7 picks recs[1]. With none
        // held the pointer is null and the steps skip it.
        kvtlb::IKvOrderRec* rec = recs.empty() ? nullptr : recs[arg % recs.size()];
        kvtlb::IKvOrderDataRec* request = requests.empty() ? nullptr : requests[arg % requests.size()];
        // The top bit of op prefers a request record and falls back to the order record. It also
        // counts in op % 12: 137 (0x89) is step 5 on a request.
        kvtlb::IKvRec* any = (op & 0x80) && request ? static_cast<kvtlb::IKvRec*>(request) : rec;
        com::VARIANT_BOOL b = 0;
        com::VARIANT v{};
        com::VariantInit(&v);
        switch (op % 12) {
            case 0:
            case 1: {
                if (!impl->TableItem())
                    break;
                R row;
                row.SetText(R::fOmsOrderId, oms);
                // Shift binds tighter than &, so this is bits 3 to 5. An arg of 45 gives order O1
                // and status 5, and with a request id, Q3. Four order ids make repeats of a row
                // common.
                row.Set(R::fOrderStatus, std::int64_t{arg >> 3 & 7});
                if (op & 0x10) {
                    row.SetText(R::fRequestId, "Q" + std::to_string(arg >> 2 & 3));
                    row.Set(R::fExecType, std::int64_t{18});
                }
                ulmar::TDataMessage_OrderViewRow m(ulmar::dmtOrderExecReport, ulmar::NowDateTime());
                m.Row = row;
                item->ProcessDataMessage(m, ulmar::NowDateTime());
                break;
            }
            case 2:
                if (impl->TableItem())
                    item->ClearData(ulmar::NowDateTime()); // a new snapshot frees the rows
                break;
            case 3:
                if (recs.size() < 8) {
                    kvtlb::IKvOrderRec* r = nullptr;
                    // The remainder keeps the sign, so indexes run from -5 to 5: 251 is read as
                    // -5, 250 as -6 and gives 0.
                    CheckFailure(orders->get_Recs(static_cast<std::int8_t>(arg) % 6, &r));
                    // r stays null unless a record was handed out; each one kept is a reference to
                    // release at the end.
                    if (r)
                        recs.push_back(r);
                }
                break;
            case 4:
                if (rec && requests.size() < 8) {
                    kvtlb::IKvOrderDataRec* r = nullptr;
                    CheckFailure(rec->get_RequestRecs(arg % 3, &r));
                    if (r)
                        requests.push_back(r);
                }
                break;
            case 5:
                if (any)
                    CheckFailure(any->put_Index(static_cast<std::int8_t>(arg) % 5));
                break;
            case 6:
                if (any)
                    CheckFailure(any->Next(&b));
                break;
            case 7:
                if (any)
                    CheckFailure(any->Prev(&b));
                break;
            case 8:
                if (any) {
                    // The 11 in the index below is the length of this list; change both together.
                    static const std::int32_t fields[] = {148, 150, 151, 186, 187, 162, 155, 126, 9, 321, 8};
                    CheckFailure(any->get_Values(static_cast<kvtlb::kvField>(fields[arg % 11]), &v));
                    // Frees a text result, and does nothing harmful to the empty VARIANT a failed
                    // read leaves.
                    com::VariantClear(&v);
                }
                break;
            case 9:
                if (rec) {
                    com::BSTR text = nullptr;
                    CheckFailure(rec->ValueAsDisplay(static_cast<kvtlb::kvField>(arg % 2 ? 126 : 171), &text));
                    com::SysFreeString(text);
                    com::LONG n = 0;
                    CheckFailure(rec->get_RequestCount(&n));
                }
                break;
            case 10:
                // One argument in four unsubscribes. Records already held stay in the lists and go
                // on being used.
                if (arg % 4 == 0)
                    orders->Unsubscribe();
                break;
            default:
                if (any) {
                    CheckFailure(any->get_EOF(&b));
                    CheckFailure(any->put_BOF(0));
                }
                break;
        }
    }
    for (auto* r : requests)
        r->Release();
    for (auto* r : recs)
        r->Release();
    orders->Release();
    connection->Release();
    InternalServices().InternalExceptionHandling = true;
    FreeMainConnection();
    return 0;
}
