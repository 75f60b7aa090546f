// kvhost: a host of kvhub2 for a person to watch it work. It creates
// kvhub2.KvMainConnection through the COM runtime (the library registered
// in the registry store), logs in, subscribes the securities named on the
// command line and prints every event and the changed values, one a line.
//
//   kvhost [--credentials FILE] [--seconds N] [--sales SYMBOL]... [--depth SYMBOL]... [--accounts] [--aggregations]
//          [--holdings ACCOUNT]... [--orders ACCOUNT|all]...
//          [--history SYMBOL] SYMBOL...
//   kvhost [--credentials FILE] [--seconds N] --order FILE
//
// --order builds, checks and sends an order request from FILE (see
// OrderCommand.h) and prints the request's and the response's events.
// --depth subscribes the depth of a symbol and prints each order and price
// level that arrives or changes.
// --sales subscribes the course of sales of a symbol and prints each trade
// that arrives and each trade that changes.
// --accounts, --aggregations and --holdings subscribe the user's accounts,
// the account aggregations and the holdings of an account, and print their
// events and rows one a line.
// --history follows the one-minute price history of a symbol and prints
// each interval that is added or changes.
// --orders follows the orders of an account (or of all accounts).
//
// The user name and password come from FILE (lines "username=..." or
// "user=...", and "password=..."), else from KVHOST_USERNAME and
// KVHOST_PASSWORD, else from a prompt on the terminal; never from the command
// line. The password is never printed. A refused login is named as soon as
// it comes ("login refused: ..."), with exit status 3; a login the gateway
// could not take to a server as soon as the library's log shows it, and one
// its server did not answer as soon as the gateway says so ("not connected:
// ...", exit status 1). A run in which none of what it
// follows got any data says so and why ("not served: ..."), with exit status
// 1. SIGINT, SIGTERM or SIGQUIT ends the run as the end of its time does.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kvtlb/kvhub2.h"
#include "tools/kvhost/EventSink.h"
#include "tools/kvhost/OrderCommand.h"
#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComApi.h"
#include "platform/com/Servers.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/winmsg/WinMsg.h"
#include "tools/kvhost/TablePrinter.h"
#include "tools/common/CodeTexts.h"
#include "tools/common/CommandLine.h"
#include "tools/common/Credentials.h"
#include "tools/common/Gateway.h"
#include "tools/common/LibraryLog.h"
#include "tools/common/StopSignals.h"
#include "tools/common/Values.h"
#include "tools/common/WaitNotice.h"

namespace {

using TCredentials = wyv::tools::CCredentials;

// What the connection events tell of the login, for a refusal to be named
// as soon as it comes instead of after the connect wait.
struct TLoginWatch {
    int CredentialRequests = 0;
    // Status changes of the gateway session without a reason since the
    // credentials went out: the first is the login's own, a second is its
    // refusal (the session library gives no reason for a refused code).
    int SilentOfflines = 0;
    bool Refused = false;
    std::string Reason;
    bool Ended = false;      // OnTerminated or OnConnectError came
    bool Terminated = false; // the login gave up: credentials missing or refused, account disabled
    // The gateway's answer to the login that a later try may change (its
    // server did not answer, say), as the engine passed it on.
    std::string GatewayAnswer;
    // The engine's error lines (OnLog of type error or worse), each once, in
    // the order they came: why an item got no data.
    std::vector<std::string> EngineErrors;
};

// kvhub2's log line for each status change of the gateway session.
constexpr const char* STATUS_LINE = "Process ConnectionStatus.  Status: Offline UserAction: ";

std::string text(com::BSTR b) { return com::wideToAnsi(com::bstrView(b)); }

// One sink for every event interface: prints each event by name.
// The change bracket and the data status an item fires as the events first,
// first + 1 and first + 2, printed under its label; false for other events.
template <class Object>
bool PrintChangeEvent(com::DISPID id, com::DISPID first, const std::string& label, Object* object)
{
    if (id == first) {
        std::cout << label << " OnBeginChanges\n";
    } else if (id == first + 1) {
        std::cout << label << " OnEndChanges\n";
    } else if (id == first + 2) {
        kvtlb::kvDataStatus status{};
        object->get_DataStatus(&status);
        std::cout << label << " OnDataStatusChange " << kvhost::EnumText("kvDataStatus", status) << "\n";
    } else {
        return false;
    }
    return true;
}

class THostSink : public kvhost::TEventSink {
public:
    THostSink(const com::IID& events, std::string label, TCredentials* credentials,
              kvtlb::IKvIntServices* services = nullptr, kvtlb::IKvSecurity* security = nullptr,
              TLoginWatch* watch = nullptr)
        : TEventSink(events), FLabel(std::move(label)), FCredentials(credentials), FServices(services),
          FSecurity(security), FWatch(watch)
    {
    }
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        if (Events() == kvtlb::DIID_IKvConnectionEvents && FWatch) {
            switch (id) {
                case 0xC9:
                    std::cout << "OnConnectionStateChange " << kvhost::EnumText("kvConnectState", Arg(p, 1).lVal)
                              << "\n";
                    // Connected: a later request for credentials is a new login's.
                    if (Arg(p, 1).lVal == kvtlb::kvConnectState_Connected)
                        *FWatch = TLoginWatch{};
                    break;
                case 0xCA:
                    std::cout << "OnConnectError " << text(Arg(p, 1).bstrVal) << "\n";
                    FWatch->Ended = true;
                    break;
                case 0xCB: {
                    const std::string line = text(Arg(p, 3).bstrVal);
                    std::cout << "OnLog " << kvhost::EnumText("kvLogMsgType", Arg(p, 1).lVal) << " " << line << "\n";
                    Watch(line);
                    // Every one is kept, so that the count said at the end is the count printed.
                    if (Arg(p, 1).lVal >= kvtlb::kvLogMsgType_Error && Arg(p, 1).lVal < kvtlb::kvLogMsgType_Debug &&
                        std::find(FWatch->EngineErrors.begin(), FWatch->EngineErrors.end(), line) ==
                            FWatch->EngineErrors.end())
                        FWatch->EngineErrors.push_back(line);
                    break;
                }
                case 0xCC: {
                    // Asked again after an answer: the answer was refused, and
                    // the engine's end of the login says with what code.
                    if (FWatch->CredentialRequests++ > 0) {
                        std::cout << "OnRequireWendrixUsernamePassword (asked again: not answered)\n";
                        *Arg(p, 4).pboolVal = com::VARIANT_TRUE;
                        break;
                    }
                    std::cout << "OnRequireWendrixUsernamePassword (answered for " << FCredentials->user << ")\n";
                    com::SysFreeString(*Arg(p, 2).pbstrVal);
                    *Arg(p, 2).pbstrVal = com::bstrFrom(com::ansiToWide(FCredentials->user));
                    com::SysFreeString(*Arg(p, 3).pbstrVal);
                    *Arg(p, 3).pbstrVal = com::bstrFrom(com::ansiToWide(FCredentials->password));
                    *Arg(p, 4).pboolVal = FCredentials->user.empty() ? com::VARIANT_TRUE : com::VARIANT_FALSE;
                    break;
                }
                case 0xCD:
                    *Arg(p, 4).pboolVal = com::VARIANT_TRUE;
                    std::cout << "OnRequireProxyUsernamePassword\n";
                    break;
                case 0xCF:
                    std::cout << "OnMessage " << text(Arg(p, 2).bstrVal) << "\n";
                    if (Arg(p, 3).boolVal != com::VARIANT_FALSE && FWatch->CredentialRequests > 0)
                        FWatch->GatewayAnswer = text(Arg(p, 2).bstrVal);
                    break;
                case 0xD1:
                    std::cout << "OnTerminated " << text(Arg(p, 1).bstrVal) << "\n";
                    FWatch->Ended = FWatch->Terminated = true;
                    // The login that went out was refused; the reason carries the gateway's code.
                    if (FWatch->CredentialRequests > 0)
                        Refuse(text(Arg(p, 1).bstrVal));
                    if (FWatch->Reason.empty())
                        FWatch->Reason = text(Arg(p, 1).bstrVal);
                    break;
                default: std::cout << "event " << id << "\n"; break;
            }
        } else {
            switch (id) {
                case 201: {
                    FGotValues = true;
                    std::cout << FLabel << " OnValuesChange\n";
                    com::SAFEARRAY* fields = Arg(p, 1).parray;
                    for (com::ULONG i = 0; fields && i < fields->rgsabound[0].cElements; ++i) {
                        const auto field = static_cast<const com::LONG*>(fields->pvData)[i];
                        com::BSTR name = nullptr;
                        FServices->FieldToName(field, &name);
                        com::VARIANT value{};
                        com::VariantInit(&value);
                        FSecurity->get_Values(static_cast<kvtlb::kvField>(field), &value);
                        // The engine names every field an update carries; a
                        // value the same as last shown is not shown again.
                        std::string shown = kvhost::FieldText(text(name), value);
                        if (auto [last, added] = FShown.try_emplace(field, shown); added || last->second != shown) {
                            last->second = shown;
                            std::cout << FLabel << "   " << text(name) << " = " << shown << "\n";
                        }
                        com::VariantClear(&value);
                        com::SysFreeString(name);
                    }
                    break;
                }
                default: PrintChangeEvent(id, 202, FLabel, FSecurity); break;
            }
        }
        std::cout.flush();
        return com::S_OK;
    }

    bool GotData() const override { return FGotValues; }

private:
    void Refuse(const std::string& reason)
    {
        if (FWatch->Refused)
            return;
        FWatch->Refused = true;
        FWatch->Reason = reason;
        std::cout << "login refused: " << reason << "\n";
    }
    // The session's status lines after the credentials went out.
    void Watch(const std::string& line)
    {
        const auto at = line.find(STATUS_LINE);
        if (FWatch->CredentialRequests == 0 || at == std::string::npos)
            return;
        uint32_t action = 0;
        if (!wyv::tools::userActionNamed(line.substr(at + std::strlen(STATUS_LINE)), action) || action != 0)
            return; // a named action is the library's to act on (it asks again, or aborts)
        if (++FWatch->SilentOfflines >= 2)
            Refuse(wyv::tools::describeCode(wyv::tools::ECodeSeen::UserAction, 0, "", wyv::tools::gatewayLogPath()));
    }

    std::string FLabel;
    TCredentials* FCredentials;
    kvtlb::IKvIntServices* FServices;
    kvtlb::IKvSecurity* FSecurity;
    TLoginWatch* FWatch;
    bool FGotValues = false;
    std::map<com::LONG, std::string> FShown; // each field's value as last printed
};

// The course-of-sales events of one symbol; each new or changed trade is printed through its record.
class TSalesSink : public kvhost::TEventSink {
public:
    TSalesSink(std::string label, kvtlb::IKvCourseOfSales* sales)
        : TEventSink(kvtlb::DIID_IKvCourseOfSalesEvents), FLabel(std::move(label)), FSales(sales)
    {
    }
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        switch (id) {
            case 0xCA: {
                const long type = Arg(p, 1).lVal, idx = Arg(p, 2).lVal, count = Arg(p, 3).lVal;
                std::cout << FLabel << " sales " << kvhost::EventLine(Events(), id, p) << "\n";
                for (long i = idx; type == kvtlb::kvListChangeType_AfterAdd && i < idx + count; ++i)
                    Trade(i);
                break;
            }
            case 0xC9: std::cout << FLabel << " sales " << kvhost::EventLine(Events(), id, p) << "\n"; break;
            case 0xCB:
                std::cout << FLabel << " sales " << kvhost::EventLine(Events(), id, p) << "\n";
                Trade(Arg(p, 1).lVal);
                break;
            case 0xCC: std::cout << FLabel << " sales OnBeginChanges\n"; break;
            case 0xCD: std::cout << FLabel << " sales OnEndChanges\n"; break;
            case 0xCE: {
                kvtlb::kvDataStatus status{};
                FSales->get_DataStatus(&status);
                com::BSTR error = nullptr;
                FSales->get_ErrorText(&error);
                std::cout << FLabel << " sales OnDataStatusChange " << kvhost::EnumText("kvDataStatus", status) << " "
                          << text(error) << "\n";
                com::SysFreeString(error);
                break;
            }
            default: break;
        }
        std::cout.flush();
        return com::S_OK;
    }

private:
    // A trade by its index relative to the first one: the record takes a position.
    void Trade(long idx)
    {
        com::LONG first = 0;
        FSales->get_NegativeCapacity(&first);
        kvtlb::IKvCourseOfSalesRec* rec = nullptr;
        if (FSales->get_Recs(static_cast<com::LONG>(first + idx), &rec) != com::S_OK || !rec)
            return;
        com::LONG seq = 0, volume = 0;
        com::CY price{};
        rec->get_TradeSequenceNumber(&seq);
        rec->get_Volume(&volume);
        rec->get_Price(&price);
        com::VARIANT p{};
        com::VariantInit(&p);
        p.vt = com::VT_CY;
        p.cyVal = price;
        std::cout << FLabel << " trade " << seq << " price " << kvhost::VariantText(p) << " volume " << volume << "\n";
        rec->Release();
    }
    std::string FLabel;
    kvtlb::IKvCourseOfSales* FSales;
};

// The orders of one aggregation: each event, and after a row's change the row, one a line.
class TOrdersSink : public kvhost::TEventSink {
public:
    TOrdersSink(std::string label, kvtlb::IKvOrders* orders)
        : TEventSink(kvtlb::DIID_IKvOrdersEvents), FLabel(std::move(label)), FOrders(orders)
    {
    }
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        if (id < 0xC9 || id > 0xD1)
            return com::S_OK;
        std::cout << FLabel << " " << kvhost::EventLine(Events(), id, p);
        if (id == 0xCB) {
            kvtlb::kvDataStatus status{};
            FOrders->get_DataStatus(&status);
            std::cout << " " << kvhost::EnumText("kvDataStatus", status);
        }
        std::cout << "\n";
        // A row added or changed: print it.
        if ((id == 0xCC && p->cArgs == 4 && p->rgvarg[2].lVal == kvtlb::kvListChangeType_AfterAdd) || id == 0xCD)
            PrintOrder(p->rgvarg[id == 0xCC ? 1 : 0].lVal);
        std::cout.flush();
        return com::S_OK;
    }
    // The row's fields by their names, each with its value as the tools print it.
    void PrintOrder(com::LONG index)
    {
        kvtlb::IKvOrderRec* rec = nullptr;
        FOrders->get_Recs(index, &rec);
        if (!rec)
            return;
        static const kvtlb::kvField fields[] = {kvtlb::kvField_AccountId,   kvtlb::kvField_OmsOrderId,
                                                kvtlb::kvField_Symbol,      kvtlb::kvField_Side,
                                                kvtlb::kvField_Volume,      kvtlb::kvField_Price,
                                                kvtlb::kvField_OrderStatus, kvtlb::kvField_CumQuantity};
        std::cout << FLabel << "   order " << index;
        for (kvtlb::kvField f : fields) {
            com::VARIANT value{};
            com::VariantInit(&value);
            rec->get_Values(f, &value);
            const std::string name = kvhost::EnumText("kvField", f);
            std::cout << " " << name << "=" << kvhost::FieldText(name, value);
            com::VariantClear(&value);
        }
        com::LONG requests = 0;
        rec->get_RequestCount(&requests);
        std::cout << " RequestCount=" << requests << "\n";
        rec->Release();
    }

private:
    std::string FLabel;
    kvtlb::IKvOrders* FOrders;
};

// The events of a depth object, one a line; a list or record event after a
// change prints the order or level it names.
class TDepthSink : public kvhost::TEventSink {
public:
    TDepthSink(std::string label, kvtlb::IKvDepth* depth)
        : TEventSink(kvtlb::DIID_IKvDepthEvents), FLabel(std::move(label) + " depth"), FDepth(depth)
    {
    }
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        static const char* const changes[] = {
            "", "BeforeAdd", "AfterAdd", "BeforeRemove", "AfterRemove", "BeforeClear", "AfterClear"};
        // The first argument is the depth.
        const char* name = nullptr;
        int side = 0;
        bool order = true, list = false, after = true;
        switch (id) {
            case 0xC9: name = "OnBeginChanges"; break;
            case 0xCA: name = "OnEndChanges"; break;
            case 0xCB: {
                kvtlb::kvDataStatus status{};
                FDepth->get_DataStatus(&status);
                com::BSTR error = nullptr;
                FDepth->get_ErrorText(&error);
                std::cout << FLabel << " OnDataStatusChange " << kvhost::EnumText("kvDataStatus", status) << " "
                          << text(error) << "\n";
                com::SysFreeString(error);
                std::cout.flush();
                return com::S_OK;
            }
            case 0xCC: name = "OnBuyOrderListChange", list = true; break;
            case 0xCD: name = "OnAfterBuyOrderRecChange"; break;
            case 0xCE: name = "OnBuyPriceListChange", list = true, order = false; break;
            case 0xCF: name = "OnAfterBuyPriceRecChange", order = false; break;
            case 0xD2: name = "OnSellOrderListChange", list = true, side = 1; break;
            case 0xD3: name = "OnAfterSellOrderRecChange", side = 1; break;
            case 0xD4: name = "OnSellPriceListChange", list = true, order = false, side = 1; break;
            case 0xD5: name = "OnAfterSellPriceRecChange", order = false, side = 1; break;
            case 0xD8: name = "OnBeforeBuyOrderRecChange", after = false; break;
            case 0xD9: name = "OnBeforeBuyPriceRecChange", order = false, after = false; break;
            case 0xDB: name = "OnBeforeSellOrderRecChange", side = 1, after = false; break;
            case 0xDC: name = "OnBeforeSellPriceRecChange", order = false, side = 1, after = false; break;
            default: return com::S_OK;
        }
        std::cout << FLabel << " " << name;
        if (p->cArgs > 1) {
            const com::LONG type = list ? Arg(p, 1).lVal : 0;
            const com::LONG idx = list ? Arg(p, 2).lVal : Arg(p, 1).lVal;
            if (list)
                std::cout << " " << (type >= 1 && type <= 6 ? changes[type] : "?");
            std::cout << " " << idx;
            // What stands at idx after the change: new and changed entries, not the ones going.
            if (idx >= 0 && after && (!list || type == 2))
                std::cout << " " << (order ? OrderText(side, idx) : LevelText(side, idx));
        }
        std::cout << "\n";
        std::cout.flush();
        return com::S_OK;
    }

private:
    static std::string price(const com::CY& cy)
    {
        com::VARIANT v{};
        com::VariantInit(&v);
        v.vt = com::VT_CY;
        v.cyVal = cy;
        return kvhost::VariantText(v);
    }
    std::string OrderText(int side, com::LONG idx)
    {
        kvtlb::IKvDepthOrderRec* rec = nullptr;
        side == 0 ? FDepth->get_BuyOrderRecs(idx, &rec) : FDepth->get_SellOrderRecs(idx, &rec);
        if (!rec)
            return "(no order)";
        com::LONG position = 0, quantity = 0, broker = 0;
        com::CY cy{};
        com::BSTR id = nullptr;
        rec->get_PositionOfOrderInMarket(&position);
        rec->get_Quantity(&quantity);
        rec->get_BrokerId(&broker);
        rec->get_Price(&cy);
        rec->get_MarketOrderIdAsStr(&id);
        rec->Release();
        std::string out = "position " + std::to_string(position) + " price " + price(cy) + " quantity " +
                          std::to_string(quantity) + " broker " + std::to_string(broker) + " id " + text(id);
        com::SysFreeString(id);
        return out;
    }
    std::string LevelText(int side, com::LONG idx)
    {
        kvtlb::IKvDepthPriceRec* rec = nullptr;
        side == 0 ? FDepth->get_BuyPriceRecs(idx, &rec) : FDepth->get_SellPriceRecs(idx, &rec);
        if (!rec)
            return "(no level)";
        com::LONG total = 0, orders = 0;
        com::CY cy{};
        rec->get_Price(&cy);
        rec->get_TotalQuantity(&total);
        rec->get_OrderCount(&orders);
        rec->Release();
        return "price " + price(cy) + " total " + std::to_string(total) + " orders " + std::to_string(orders);
    }

    std::string FLabel;
    kvtlb::IKvDepth* FDepth;
};

// Prints a price history's events and the intervals they name.
class THistorySink : public kvhost::TEventSink {
public:
    THistorySink(std::string label, kvtlb::IKvPriceHistory* history)
        : TEventSink(kvtlb::DIID_IKvPriceHistoryEvents), FLabel(std::move(label)), FHistory(history)
    {
    }
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        switch (id) {
            case 203: {
                const com::LONG type = Arg(p, 1).lVal, idx = Arg(p, 2).lVal, count = Arg(p, 3).lVal;
                std::cout << FLabel << " " << kvhost::EventLine(Events(), id, p) << "\n";
                if (type == kvtlb::kvListChangeType_AfterAdd)
                    for (com::LONG i = idx; i < idx + count; ++i)
                        PrintInterval(i);
                break;
            }
            case 204:
                std::cout << FLabel << " " << kvhost::EventLine(Events(), id, p) << "\n";
                PrintInterval(Arg(p, 1).lVal);
                break;
            default: PrintChangeEvent(id, 205, FLabel, FHistory); break;
        }
        std::cout.flush();
        return com::S_OK;
    }

private:
    void PrintInterval(com::LONG idx)
    {
        kvtlb::IKvPriceHistoryRec* rec = nullptr;
        FHistory->get_Recs(idx, &rec);
        if (!rec)
            return;
        com::DATE when = 0;
        double open = 0, high = 0, low = 0, close = 0, volume = 0;
        rec->get_DateTime(&when);
        rec->get_Open(&open);
        rec->get_High(&high);
        rec->get_Low(&low);
        rec->get_Close(&close);
        rec->get_Volume(&volume);
        rec->Release();
        // The interval's start in UTC (the item gives it so), shown in the user's zone.
        using wyv::tools::decimalText;
        std::cout << FLabel << "   interval " << idx << " date " << wyv::tools::oleMomentText(when) << " open "
                  << decimalText(open) << " high " << decimalText(high) << " low " << decimalText(low) << " close "
                  << decimalText(close) << " volume " << std::llround(volume) << "\n";
    }

    std::string FLabel;
    kvtlb::IKvPriceHistory* FHistory;
};

// A BSTR of the text for the one call it is passed to.
class TText {
public:
    explicit TText(const std::string& s) : FText(com::bstrFrom(com::ansiToWide(s))) {}
    ~TText() { com::SysFreeString(FText); }
    TText(const TText&) = delete;
    TText& operator=(const TText&) = delete;
    operator com::BSTR() const { return FText; }

private:
    com::BSTR FText;
};

// The object a Subscribe member handed out, as its own interface (the handed-out
// reference released); null, and "<what> not subscribed" printed, without one.
template <class I>
I* subscribed(com::IDispatch* object, const com::IID& iid, const std::string& what)
{
    I* out = nullptr;
    if (object) {
        object->QueryInterface(iid, reinterpret_cast<void**>(&out));
        object->Release();
    }
    if (!out)
        std::cout << what << " not subscribed\n";
    return out;
}

// An object a sink follows.
struct TFollowed {
    std::unique_ptr<kvhost::TEventSink> Sink;
    com::IUnknown* Object;
};

// A data item the run asked for, and whether any of its data came.
struct TAsked {
    std::string Label;
    kvtlb::IKvDataItem* Item;       // a reference of its own
    const kvhost::TEventSink* Sink; // its events' sink, or null
    bool Served = false;
};

const char SYNOPSIS[] =
    "kvhost [--credentials FILE] [--seconds N] [--sales SYMBOL]... [--depth SYMBOL]... [--accounts]\n"
    "              [--aggregations] [--holdings ACCOUNT]... [--orders ACCOUNT|all]... [--history SYMBOL] SYMBOL...\n"
    "       kvhost [--credentials FILE] [--seconds N] --order FILE";
const char DESCRIPTION[] =
    "Creates kvhub2.KvMainConnection (register libkvhub2.so with comreg first), logs in and prints\n"
    "every connection event and each SYMBOL's events and changed values (ASX securities), one a line.";
const char EPILOGUE[] =
    "SIGINT, SIGTERM or SIGQUIT (Ctrl-C, Ctrl-\\) ends the run as the end of its time does.\n"
    "exit status: 0 done, 1 not connected (no gateway or server) or none of what was asked\n"
    "             for got any data, 2 usage (nothing to follow, the credentials missing or\n"
    "             their file refused among them), 3 login refused (user name, password or rights)";

// What the command line asks for.
struct TOptions {
    std::string CredentialFile;
    int Seconds = 10;
    std::vector<std::string> Symbols, SalesSymbols, DepthSymbols;
    std::string OrderFile;
    bool Accounts = false, Aggregations = false;
    std::vector<std::string> Holdings;
    std::vector<std::string> OrderAggregations;
    std::string HistorySymbol;
};

// -1 to go on, else the exit status (help printed, or a usage error).
int ParseOptions(int argc, char** argv, TOptions& o)
{
    const auto add = [](std::vector<std::string>& to) { return [&to](const std::string& v) { to.push_back(v); }; };
    wyv::tools::CCommandLine line("kvhost", SYNOPSIS, DESCRIPTION, EPILOGUE);
    line.option("--credentials", "FILE",
                "username=NAME (or user=NAME) and password=TEXT lines, in a file readable\n"
                "by you alone (chmod 600); else KVHOST_USERNAME and KVHOST_PASSWORD, else a\n"
                "prompt. The password is never taken from the command line nor printed",
                [&](const std::string& v) { o.CredentialFile = v; })
        .option("--seconds", "N", "how long to follow the events (default 10)",
                [&](const std::string& v) { o.Seconds = int(wyv::tools::parseInteger(v, 0, 86400LL * 365)); })
        .option("--sales", "SYMBOL", "follow SYMBOL's course of sales: status, list changes and trades",
                add(o.SalesSymbols))
        .option("--depth", "SYMBOL", "follow SYMBOL's depth: its events, orders and price levels", add(o.DepthSymbols))
        .flag("--accounts", "print the user's accounts, row by row", [&] { o.Accounts = true; })
        .flag("--aggregations", "print the account aggregations, row by row", [&] { o.Aggregations = true; })
        .option("--holdings", "ACCOUNT", "print the account's holdings, row by row", add(o.Holdings))
        .option("--orders", "ACCOUNT|all", "follow the orders of the account (all: of every account)",
                add(o.OrderAggregations))
        .option("--history", "SYMBOL", "follow SYMBOL's one-minute price history",
                [&](const std::string& v) { o.HistorySymbol = v; })
        .option("--order", "FILE",
                "build an order request from FILE's lines, print its checks and events,\n"
                "send it and follow the response; once the user's accounts have come, one\n"
                "line a step (blank lines and lines from # skipped):\n"
                "  Member ARG...  a method of the order request (LoadBuy ACC1,\n"
                "                 SetSymbolAndSource EQ100001 1004)\n"
                "  Name=VALUE     a property of it (TotalQuantity=100, LimitValue=3.80;\n"
                "                 an enumeration by its number, a flag true or false)\n"
                "  Send           send it once it is valid (within N s), follow the response\n"
                "names as IKvOrderRequest's in kvhub2's type library; an example that\n"
                "places an order on the demo service: tools/kvhost/order-example.txt",
                [&](const std::string& v) { o.OrderFile = v; })
        .operands([&](const std::string& v) {
            o.Symbols.push_back(v);
            return true;
        });
    if (const int status = line.parse(argc, argv); status >= 0)
        return status;
    if (o.Symbols.empty() && o.SalesSymbols.empty() && o.DepthSymbols.empty() && !o.Accounts && !o.Aggregations &&
        o.Holdings.empty() && o.OrderAggregations.empty() && o.HistorySymbol.empty() && o.OrderFile.empty())
        return line.usageError(
            "nothing to follow: name a SYMBOL (or --sales, --depth, --accounts, --aggregations, "
            "--holdings, --orders, --history or --order)");
    return -1;
}

// The connection object, or null with the reason printed.
kvtlb::IKvMainConnection* CreateConnection()
{
    com::CLSID clsid{};
    kvtlb::IKvMainConnection* connection = nullptr;
    com::HRESULT hr = com::CLSIDFromProgID(u"kvhub2.KvMainConnection", &clsid);
    if (com::SUCCEEDED(hr))
        hr = com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, kvtlb::IID_IKvMainConnection,
                                   reinterpret_cast<void**>(&connection));
    if (com::FAILED(hr) || !connection) {
        std::cerr << "kvhost: "
                  << wyv::tools::creationFailure("kvhub2.KvMainConnection", static_cast<uint32_t>(hr), "libkvhub2.so")
                  << "\n";
        return nullptr;
    }
    return connection;
}

// What the login waits for, with the time left of its wait: the engine's
// request for the credentials, then the gateway's answer.
std::string LoginWaitNotice(const TLoginWatch& watch, wyv::tools::CGatewayWatch& gateway,
                            std::chrono::steady_clock::duration left)
{
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(left);
    const std::string where = "the gateway on 127.0.0.1:" + std::to_string(gateway.port());
    if (watch.CredentialRequests == 0)
        return wyv::tools::waitNoticeText(
            "connect: waiting for kvhub2 to reach " + where + " and ask for the credentials", seconds, "the run",
            "them");
    // A gateway answers within its own wait for its server (20 s, then TIMEOUT).
    return wyv::tools::waitNoticeText("login: sent to " + where + ", waiting for its answer (within 20 s)", seconds);
}

// Connects, and waits up to 60 s for the login to end either way; a
// gateway that reached no server ends the wait at once, and so does a stop.
// Each step of the wait that lasts says what it waits for.
kvtlb::kvConnectState AwaitLogin(kvtlb::IKvMainConnection* connection, const TLoginWatch& watch,
                                 wyv::tools::CGatewayWatch& gateway)
{
    kvtlb::kvConnectState state{};
    wyv::tools::CWaitNotice notice;
    connection->Connect(&state);
    const auto connectEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int asked = watch.CredentialRequests;
    while (state != kvtlb::kvConnectState_Connected && state != kvtlb::kvConnectState_Disconnected && !watch.Refused &&
           !watch.Ended && watch.GatewayAnswer.empty() && !wyv::tools::stopRequested() &&
           std::chrono::steady_clock::now() < connectEnd && gateway.look() != wyv::tools::EGatewayAnswer::NoServer) {
        winmsg::PumpMessages(std::chrono::milliseconds(20));
        connection->get_ConnectState(&state);
        if (watch.CredentialRequests != asked) {
            asked = watch.CredentialRequests;
            notice.restart();
        }
        if (const auto now = std::chrono::steady_clock::now(); notice.due(now))
            std::cout << LoginWaitNotice(watch, gateway, connectEnd - now) << std::endl;
    }
    return state;
}

// Prints why the login did not connect; the exit status.
int ReportNotConnected(kvtlb::IKvMainConnection* connection, const TLoginWatch& watch,
                       wyv::tools::CGatewayWatch& gateway)
{
    using wyv::tools::ECodeSeen;
    using wyv::tools::EGatewayAnswer;
    com::BSTR error = nullptr;
    connection->get_ConnectErrorText(&error);
    std::string reason = text(error);
    com::SysFreeString(error);
    if (reason.empty())
        reason = watch.Reason;
    const std::string logPath = wyv::tools::gatewayLogPath();
    const EGatewayAnswer answer = gateway.look();
    const std::string where = "127.0.0.1:" + std::to_string(gateway.port());
    if (reason.empty()) {
        if (!watch.GatewayAnswer.empty())
            // The library logs in again; nothing changes until the gateway's server answers.
            reason = watch.GatewayAnswer + "; the gateway's log " + logPath + " says why";
        else if (answer == EGatewayAnswer::NoServer)
            // The library logs in again every 10 s, to no avail until the gateway reaches a server.
            reason = wyv::tools::describeCode(ECodeSeen::LoginAnswer, 0x80950004, where, logPath);
        else if (wyv::tools::stopRequested())
            reason = std::string("stopped by ") + wyv::tools::stopSignalName() + " before the login completed";
        else if (answer == EGatewayAnswer::NotListening && !gateway.listening())
            reason = wyv::tools::describeCode(ECodeSeen::NotListening, 0x80950004, where);
        else
            reason = "no answer to the login in 60 s; the gateway's log " + logPath + " says why";
    }
    std::cout << "not connected: " << reason << "\n";
    // A refusal, or the library giving up on the credentials, is the user's to mend.
    return watch.Refused || watch.Terminated ? 3 : 1;
}

// The objects the run follows, each subscribed and printed as it comes;
// Close gives them up, the sinks first and then the table printers.
class TFollowing {
public:
    TFollowing(kvtlb::IKvMainConnection* connection, kvtlb::IKvIntServices* services, TCredentials* credentials)
        : FConnection(connection), FServices(services), FCredentials(credentials)
    {
    }

    void Securities(const std::vector<std::string>& symbols)
    {
        for (const std::string& s : symbols) {
            kvtlb::IKvSecurity* security = nullptr;
            FConnection->SubscribeSecurity(TText(s), kvtlb::kvSymbolSourceId_Asx, com::VARIANT{}, com::VARIANT_FALSE,
                                           &security);
            if (!security) {
                std::cout << s << " not subscribed\n";
                continue;
            }
            Follow(s, security,
                   std::make_unique<THostSink>(kvtlb::DIID_IKvSecurityEvents, s, FCredentials, FServices, security));
        }
    }

    void Sales(const std::vector<std::string>& symbols)
    {
        for (const std::string& s : symbols) {
            com::IDispatch* object = nullptr;
            com::VARIANT noDate{};
            com::VariantInit(&noDate);
            noDate.vt = com::VT_NULL;
            FConnection->SubscribeCourseOfSales(TText(s), kvtlb::kvSymbolSourceId_Asx, 50, noDate, com::VARIANT_FALSE,
                                                &object);
            auto* cos = subscribed<kvtlb::IKvCourseOfSales>(object, kvtlb::IID_IKvCourseOfSales, s + " sales");
            if (!cos)
                continue;
            Follow(s + " sales", cos, std::make_unique<TSalesSink>(s, cos));
            kvtlb::kvDataStatus status{};
            cos->get_DataStatus(&status);
            com::BSTR error = nullptr;
            cos->get_ErrorText(&error);
            std::cout << s << " sales subscribed, status " << kvhost::EnumText("kvDataStatus", status) << " "
                      << text(error) << "\n";
            com::SysFreeString(error);
        }
    }

    void Tables(const TOptions& o)
    {
        com::IDispatch* object = nullptr;
        com::HRESULT hr = com::S_OK;
        if (o.Accounts) {
            hr = FConnection->SubscribeAccounts(&object);
            Table("accounts", hr, object, kvtlb::DIID_IKvAccountsEvents);
        }
        if (o.Aggregations) {
            hr = FConnection->SubscribeAccountAggregations(&object);
            Table("aggregations", hr, object, kvtlb::DIID_IKvAccountAggregationsEvents);
        }
        for (const std::string& account : o.Holdings) {
            hr = FConnection->SubscribeHoldings(TText(account), 0, &object);
            Table("holdings " + account, hr, object, kvtlb::DIID_IKvHoldingsEvents);
        }
    }

    void Orders(const std::vector<std::string>& accounts)
    {
        for (const std::string& account : accounts) {
            const bool all = account == "all";
            com::IDispatch* d = nullptr;
            FConnection->SubscribeOrders(
                TText(all ? "" : account),
                all ? kvtlb::kvAccountAggregationType_All : kvtlb::kvAccountAggregationType_Account, com::VARIANT_FALSE,
                &d);
            auto* orders = subscribed<kvtlb::IKvOrders>(d, kvtlb::IID_IKvOrders, "orders " + account);
            if (orders)
                Follow("orders " + account, orders, std::make_unique<TOrdersSink>("orders " + account, orders));
        }
    }

    void Depths(const std::vector<std::string>& symbols)
    {
        for (const std::string& s : symbols) {
            com::IDispatch* object = nullptr;
            FConnection->SubscribeDepth(TText(s), kvtlb::kvSymbolSourceId_Asx, com::VARIANT_FALSE, com::VARIANT_FALSE,
                                        &object);
            auto* depth = subscribed<kvtlb::IKvDepth>(object, kvtlb::IID_IKvDepth, s + " depth");
            if (!depth)
                continue;
            kvtlb::kvDataStatus status{};
            depth->get_DataStatus(&status);
            std::cout << s << " depth subscribed, status " << kvhost::EnumText("kvDataStatus", status) << "\n";
            Follow(s + " depth", depth, std::make_unique<TDepthSink>(s, depth));
        }
    }

    void History(const std::string& symbol)
    {
        if (symbol.empty())
            return;
        com::IDispatch* d = nullptr;
        FConnection->SubscribePriceHistory(TText(symbol), kvtlb::kvSymbolSourceId_Asx,
                                           kvtlb::kvHistoryIntervalUnit_Second, 60, 0, 0, 100, com::VARIANT_FALSE,
                                           com::VARIANT_FALSE, com::VARIANT_FALSE, &d);
        auto* history = subscribed<kvtlb::IKvPriceHistory>(d, kvtlb::IID_IKvPriceHistory, symbol + " history");
        // Its intervals in UTC, not in the market's zone: kvhost shows them in TZ.
        if (history)
            history->put_TimezoneConversion(kvtlb::kvTimezoneConversion_Utc);
        if (history)
            Follow(symbol + " history", history, std::make_unique<THistorySink>(symbol + " history", history));
    }

    void Close()
    {
        for (TFollowed& one : FFollowed) {
            one.Sink->Unadvise();
            one.Object->Release();
        }
        FTables.clear();
        for (TAsked& one : FAsked)
            one.Item->Release();
        FAsked.clear();
    }

    // Notes which of the items asked for have had data (synchronised, or
    // on their way to it).
    void Look()
    {
        for (TAsked& one : FAsked) {
            kvtlb::kvDataStatus status{};
            if (!one.Served && one.Item->get_DataStatus(&status) == com::S_OK)
                one.Served =
                    status == kvtlb::kvDataStatus_Synchronised || status == kvtlb::kvDataStatus_NotSynchronised;
            one.Served = one.Served || (one.Sink && one.Sink->GotData());
        }
    }

    // Says which items got no data and why, as far as they tell; false when
    // none of them got any in the run's time. A run cut short by a stop
    // failed at nothing: it says only what had no data before it.
    bool Report(int seconds, const std::vector<std::string>& engineErrors, bool stopped) const
    {
        size_t served = 0;
        std::string without;
        for (const TAsked& one : FAsked) {
            if (one.Served) {
                ++served;
                continue;
            }
            kvtlb::kvDataStatus status{};
            one.Item->get_DataStatus(&status);
            com::BSTR name = nullptr, error = nullptr;
            if (FServices)
                FServices->DataStatusToDisplay(status, &name);
            one.Item->get_ErrorText(&error);
            const std::string why = text(error);
            std::cout << one.Label << ": no data "
                      << (stopped ? std::string("before the stop") : "in " + std::to_string(seconds) + " s")
                      << " (data status " << text(name) << (why.empty() ? "" : ": " + why) << ")\n";
            com::SysFreeString(name);
            com::SysFreeString(error);
            without += (without.empty() ? "" : ", ") + one.Label;
        }
        if (FAsked.empty() || served > 0 || stopped)
            return true;
        std::cout << "not served: none of what was asked for got any data in " << seconds << " s (" << without << ")";
        if (!engineErrors.empty()) {
            std::cout << "; the engine said: " << engineErrors.front();
            if (engineErrors.size() > 1)
                std::cout << " (and " << engineErrors.size() - 1 << " more errors, in the OnLog lines above)";
            std::cout << "; the user needs the rights to that data (its FeatureMask) and its markets' time zone";
        }
        std::cout << "\n";
        return false;
    }

private:
    // The sink is advised now; unadvised and its object released by Close.
    void Follow(const std::string& label, kvtlb::IKvDataItem* object, std::unique_ptr<kvhost::TEventSink> sink)
    {
        sink->Advise(object);
        Ask(label, object, sink.get());
        FFollowed.push_back({std::move(sink), object});
    }

    void Ask(const std::string& label, kvtlb::IKvDataItem* item, const kvhost::TEventSink* sink = nullptr)
    {
        item->AddRef();
        FAsked.push_back({label, item, sink});
    }

    // A table object, printed by its own printer.
    void Table(const std::string& label, com::HRESULT hr, com::IDispatch* object, const com::IID& events)
    {
        auto* t = subscribed<kvtlb::IKvTableDataItem>(com::SUCCEEDED(hr) ? object : nullptr,
                                                      kvtlb::IID_IKvTableDataItem, label);
        if (!t)
            return;
        FTables.push_back(std::make_unique<kvhost::TTablePrinter>(label, t, events, FServices));
        FTables.back()->Advise(t);
        Ask(label, t);
        t->Release();
        FTables.back()->PrintRows();
    }

    kvtlb::IKvMainConnection* FConnection;
    kvtlb::IKvIntServices* FServices;
    TCredentials* FCredentials;
    std::vector<TFollowed> FFollowed;
    std::vector<std::unique_ptr<kvhost::TTablePrinter>> FTables;
    std::vector<TAsked> FAsked;
};

// The run once connected: the order file, then what the options follow for
// their time; the exit status.
int RunConnected(kvtlb::IKvMainConnection* connection, kvtlb::IKvIntServices* services, const TOptions& o,
                 TFollowing& following, const TLoginWatch& watch)
{
    int rc = 0;
    std::cout << "connected\n";
    if (!o.OrderFile.empty())
        rc = kvhost::RunOrderFile(connection, services, o.OrderFile, o.Seconds);
    following.Securities(o.Symbols);
    following.Sales(o.SalesSymbols);
    following.Tables(o);
    following.Orders(o.OrderAggregations);
    following.Depths(o.DepthSymbols);
    following.History(o.HistorySymbol);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(o.OrderFile.empty() ? o.Seconds : 0);
    while (std::chrono::steady_clock::now() < end && !wyv::tools::stopRequested()) {
        winmsg::PumpMessages(std::chrono::milliseconds(20));
        following.Look();
    }
    following.Look();
    if (wyv::tools::stopRequested())
        std::cout << "stopped by " << wyv::tools::stopSignalName() << "\n";
    if (!following.Report(o.Seconds, watch.EngineErrors, wyv::tools::stopRequested()) && rc == 0)
        rc = 1;
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    TOptions options;
    if (const int status = ParseOptions(argc, argv, options); status >= 0)
        return status;
    TCredentials credentials;
    std::string error;
    if (!wyv::tools::readCredentials({options.CredentialFile, "KVHOST_USERNAME", "KVHOST_PASSWORD", {}, true},
                                     credentials, error)) {
        std::cerr << "kvhost: " << error << "\n";
        return 2;
    }
    wyv::tools::catchStopSignals("kvhost");
    wyv::tools::captureLocalZone();

    com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED);
    kvtlb::IKvMainConnection* connection = CreateConnection();
    if (!connection)
        return 1;
    kvtlb::IKvIntServices* services = nullptr;
    connection->get_IntServices(&services);
    connection->put_DialogEnableds(0); // this host answers for itself
    TLoginWatch watch;
    THostSink events(kvtlb::DIID_IKvConnectionEvents, "", &credentials, nullptr, nullptr, &watch);
    events.Advise(connection);

    wyv::tools::CGatewayWatch gateway;
    const kvtlb::kvConnectState state = AwaitLogin(connection, watch, gateway);
    TFollowing following(connection, services, &credentials);
    const int rc = state == kvtlb::kvConnectState_Connected
                       ? RunConnected(connection, services, options, following, watch)
                       : ReportNotConnected(connection, watch, gateway);
    following.Close();
    events.Unadvise();
    if (services)
        services->Release();
    connection->Release();
    std::cout << "done\n";
    com::CoUninitialize();
    return rc;
}
