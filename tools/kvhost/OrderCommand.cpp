#include "tools/kvhost/OrderCommand.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"
#include "platform/com/Dispatch.h"
#include "tools/kvhost/TablePrinter.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/winmsg/WinMsg.h"
#include "tools/common/StopSignals.h"
#include "tools/kvhost/EventSink.h"

namespace kvhost {

namespace {

std::string text(com::BSTR b) { return b ? com::wideToAnsi(com::bstrView(b)) : std::string(); }

// Takes the text over.
std::string taken(com::BSTR b)
{
    std::string out = text(b);
    com::SysFreeString(b);
    return out;
}

std::string fieldNames(kvtlb::IKvIntServices* services, com::SAFEARRAY* fields)
{
    std::string out;
    for (com::ULONG i = 0; fields && i < fields->rgsabound[0].cElements; ++i) {
        com::BSTR name = nullptr;
        services->FieldToName(static_cast<const com::LONG*>(fields->pvData)[i], &name);
        out += (out.empty() ? "" : " ") + taken(name);
    }
    return out;
}

// Prints each event through the function it was made with.
class TPrintingSink : public TEventSink {
public:
    TPrintingSink(const com::IID& events, std::function<void(com::DISPID, com::DISPPARAMS*)> print)
        : TEventSink(events), FPrint(std::move(print))
    {
    }
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override
    {
        FPrint(id, p);
        std::cout.flush();
        return com::S_OK;
    }

private:
    std::function<void(com::DISPID, com::DISPPARAMS*)> FPrint;
};

// A member called by name through IDispatch, the arguments as texts for the
// library to convert; the failure's text, empty when it went through.
std::string call(com::IDispatch* object, const std::string& name, com::WORD kind, const std::vector<std::string>& args)
{
    std::u16string wide = com::ansiToWide(name);
    com::OLECHAR* names[] = {wide.data()};
    com::DISPID id = 0;
    if (com::FAILED(object->GetIDsOfNames(com::IID_NULL, names, 1, 0, &id)))
        return "no member " + name;
    std::vector<com::VARIANT> values(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) { // last first
        com::VARIANT& v = values[args.size() - 1 - i];
        com::VariantInit(&v);
        v.vt = com::VT_BSTR;
        v.bstrVal = com::bstrFrom(com::ansiToWide(args[i]));
    }
    com::DISPID put = com::DISPID_PROPERTYPUT;
    com::DISPPARAMS params{values.data(), kind == com::DISPATCH_PROPERTYPUT ? &put : nullptr,
                           static_cast<com::UINT>(values.size()), kind == com::DISPATCH_PROPERTYPUT ? 1u : 0u};
    com::VARIANT result{};
    com::VariantInit(&result);
    com::EXCEPINFO error{};
    com::UINT bad = 0;
    const com::HRESULT hr = object->Invoke(id, com::IID_NULL, 0, kind, &params, &result, &error, &bad);
    for (auto& v : values)
        com::VariantClear(&v);
    com::VariantClear(&result);
    std::string failure;
    if (hr == com::DISP_E_EXCEPTION)
        failure = text(error.bstrDescription);
    else if (com::FAILED(hr))
        failure = "failed with " + std::to_string(static_cast<unsigned>(hr));
    com::SysFreeString(error.bstrDescription);
    com::SysFreeString(error.bstrSource);
    com::SysFreeString(error.bstrHelpFile);
    return failure;
}

void printState(kvtlb::IKvOrderRequest* request, kvtlb::IKvIntServices* services)
{
    com::VARIANT_BOOL valid = com::VARIANT_FALSE;
    request->get_Valid(&valid);
    std::cout << "request Valid " << (valid ? "true" : "false") << "\n";
    com::SAFEARRAY* invalid = nullptr;
    request->get_InvalidFields(&invalid);
    for (com::ULONG i = 0; invalid && i < invalid->rgsabound[0].cElements; ++i) {
        const auto field = static_cast<kvtlb::kvField>(static_cast<const com::LONG*>(invalid->pvData)[i]);
        com::BSTR name = nullptr;
        services->FieldToName(field, &name);
        kvtlb::kvOrderRequestFieldStatusReason reason{};
        request->get_FieldsStatusReason(field, &reason);
        com::BSTR why = nullptr;
        services->OrderRequestFieldStatusReasonToDisplay(reason, &why);
        std::cout << "request invalid " << taken(name) << ": " << taken(why) << "\n";
    }
    if (invalid)
        com::SafeArrayDestroy(invalid);
}

// The connection's new order request as its own interface, or null.
kvtlb::IKvOrderRequest* NewOrderRequest(kvtlb::IKvMainConnection* connection)
{
    com::IDispatch* made = nullptr;
    connection->CreateOrderRequest(&made);
    kvtlb::IKvOrderRequest* request = nullptr;
    if (made)
        made->QueryInterface(kvtlb::IID_IKvOrderRequest, reinterpret_cast<void**>(&request));
    if (made)
        made->Release();
    return request;
}

// A "Name=value" property or a "Member ARG..." call of the file, printed
// with its result; false when it failed.
bool CallLine(kvtlb::IKvOrderRequest* request, const std::string& line)
{
    const auto eq = line.find('=');
    std::string failure;
    if (eq != std::string::npos) {
        failure = call(request, line.substr(0, eq), com::DISPATCH_PROPERTYPUT, {line.substr(eq + 1)});
    } else {
        std::istringstream words(line);
        std::string name, word;
        words >> name;
        std::vector<std::string> args;
        while (words >> word)
            args.push_back(word);
        failure = call(request, name, com::DISPATCH_METHOD, args);
    }
    std::cout << line << (failure.empty() ? ": ok" : ": " + failure) << "\n";
    // The request's lists arrive as the engine is pumped.
    winmsg::PumpMessages(std::chrono::milliseconds(20));
    return failure.empty();
}

bool isValid(kvtlb::IKvOrderRequest* request)
{
    com::VARIANT_BOOL valid = com::VARIANT_FALSE;
    request->get_Valid(&valid);
    return valid != com::VARIANT_FALSE;
}

// The file's one Send; false when it was a second one or sent nothing. The
// request checks what it was given against lists that come as the engine is
// pumped (the symbol's price steps among them): it goes once it is valid,
// or as it is after the seconds given, for its response to say why not.
bool SendOnce(kvtlb::IKvOrderRequest* request, kvtlb::IKvIntServices* services, kvtlb::IKvOrderResponse*& response,
              int seconds)
{
    if (response) {
        printState(request, services);
        std::cout << "order: one Send a file\n";
        return false;
    }
    if (!isValid(request)) {
        std::cout << "order: waiting up to " << seconds << " s for the request to be valid\n";
        std::cout.flush();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!isValid(request) && std::chrono::steady_clock::now() < end && !wyv::tools::stopRequested())
            winmsg::PumpMessages(std::chrono::milliseconds(20));
    }
    printState(request, services);
    if (wyv::tools::stopRequested())
        return false;
    const com::HRESULT hr = request->Send(&response);
    std::cout << "Send " << (com::SUCCEEDED(hr) && response ? "ok" : "failed") << "\n";
    return response != nullptr;
}

void PrintResponseValues(kvtlb::IKvOrderResponse* response)
{
    com::BSTR id = nullptr, error = nullptr;
    com::LONG code = 0;
    kvtlb::kvOrderStatus status{};
    response->get_RequestId(&id);
    response->get_ResponseCode(&code);
    response->get_ResponseErrorText(&error);
    response->get_OrderStatus(&status);
    std::cout << "response OnValuesChange RequestId=" << TextValue(taken(id)) << " ResponseCode=" << code
              << " ResponseErrorText=" << TextValue(taken(error)) << " OrderStatus=" << OrderStatusText(status) << "\n";
}

// Prints the response's events for the seconds given, or until it fails;
// then gives the response up. True when it was answered and did not fail.
bool FollowResponse(kvtlb::IKvOrderResponse* response, int seconds)
{
    bool answered = false, failed = false;
    auto dataStatus = [&] {
        kvtlb::kvDataStatus s{};
        response->get_DataStatus(&s);
        return s;
    };
    TPrintingSink responseEvents(kvtlb::DIID_IKvOrderResponseEvents, [&](com::DISPID id, com::DISPPARAMS*) {
        switch (id) {
            case 0xC9: std::cout << "response OnBeginChanges\n"; break;
            case 0xCA: std::cout << "response OnEndChanges\n"; break;
            case 0xCB: {
                com::BSTR error = nullptr;
                response->get_ErrorText(&error);
                const auto s = dataStatus();
                std::cout << "response OnDataStatusChange " << kvhost::EnumText("kvDataStatus", s) << " "
                          << taken(error) << "\n";
                failed = failed || s == kvtlb::kvDataStatus_Error;
                break;
            }
            case 0xCD:
                PrintResponseValues(response);
                answered = true;
                break;
            default: break;
        }
    });
    responseEvents.Advise(response);
    // The item may have refused the order at once.
    com::BSTR error = nullptr;
    response->get_ErrorText(&error);
    std::cout << "response DataStatus " << kvhost::EnumText("kvDataStatus", dataStatus()) << " " << taken(error)
              << "\n";
    failed = dataStatus() == kvtlb::kvDataStatus_Error;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end && !failed && !wyv::tools::stopRequested())
        winmsg::PumpMessages(std::chrono::milliseconds(20));
    responseEvents.Unadvise();
    response->Unsubscribe();
    response->Release();
    return answered && !failed;
}

// Pumps until the request has the user's accounts and the brokerage
// schedule, for the seconds given; false, said why, when they did not come
// or the run was stopped.
bool AwaitReferenceLists(kvtlb::IKvOrderRequest* request, int seconds)
{
    const auto ready = [request] {
        com::VARIANT_BOOL accounts = com::VARIANT_FALSE, schedule = com::VARIANT_FALSE;
        request->get_AccountsReady(&accounts);
        request->get_BrokerageScheduleReady(&schedule);
        return accounts != com::VARIANT_FALSE && schedule != com::VARIANT_FALSE;
    };
    if (ready())
        return true;
    std::cout << "order: waiting up to " << seconds << " s for the accounts and the brokerage schedule\n";
    std::cout.flush();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready() && std::chrono::steady_clock::now() < end && !wyv::tools::stopRequested())
        winmsg::PumpMessages(std::chrono::milliseconds(20));
    if (ready())
        return true;
    std::cout << "order: "
              << (wyv::tools::stopRequested()
                      ? "stopped"
                      : "no accounts or brokerage schedule in " + std::to_string(seconds) + " s")
              << " before the file's lines went in\n";
    return false;
}

} // namespace

int RunOrderFile(kvtlb::IKvMainConnection* connection, kvtlb::IKvIntServices* services, const std::string& path,
                 int seconds)
{
    std::ifstream in(path);
    if (!in) {
        std::cout << "order: cannot read " << path << "\n";
        return 1;
    }
    // Failures come back to this host with their texts.
    connection->put_InternalExceptionHandling(com::VARIANT_FALSE);
    kvtlb::IKvOrderRequest* request = NewOrderRequest(connection);
    if (!request) {
        std::cout << "order: no order request\n";
        return 1;
    }
    TPrintingSink requestEvents(kvtlb::DIID_IKvOrderRequestEvents, [&](com::DISPID id, com::DISPPARAMS* p) {
        switch (id) {
            case 0xC9:
                std::cout << "request OnValuesChange " << fieldNames(services, p->rgvarg[0].parray) << "\n";
                break;
            case 0xCA: std::cout << "request OnBeginChanges\n"; break;
            case 0xCB: std::cout << "request OnEndChanges\n"; break;
            default: break;
        }
    });
    requestEvents.Advise(request);
    // The request checks its account against the user's accounts and its
    // brokerage against the schedule, lists it starts asking for now: the
    // file's lines go in once both have come, as the other data does.
    if (!AwaitReferenceLists(request, seconds)) {
        printState(request, services);
        requestEvents.Unadvise();
        request->Release();
        return 1;
    }

    int rc = 0;
    kvtlb::IKvOrderResponse* response = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const bool ok = line == "Send" ? SendOnce(request, services, response, seconds) : CallLine(request, line);
        if (!ok)
            rc = 1;
    }
    if (!response)
        printState(request, services);
    else if (!FollowResponse(response, seconds))
        rc = 1;
    requestEvents.Unadvise();
    request->Release();
    return rc;
}

} // namespace kvhost
