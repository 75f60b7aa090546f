#include "app/kvhub2/com/rtd/RtdUnit.h"

#include <algorithm>
#include <utility>

#include "app/kvhub2/com/types/FieldTables.h"
#include "platform/com/SafeArray.h"

namespace kvcom {

namespace {

constexpr std::int32_t kMsgInfo = 1;
constexpr std::int32_t kMsgError = 3;
constexpr std::int32_t kGroupGeneral = 1;

// Every member succeeds: a failure is reported and goes no further.
template <typename Work>
com::HRESULT RtdCall(Work&& work) noexcept
{
    try {
        work();
    } catch (...) {
        InternalServices().ReportCurrentException();
    }
    return com::S_OK;
}

std::string elementText(const com::VARIANT& element)
{
    const com::VARTYPE vt = element.vt & ~com::VT_BYREF;
    if (vt == com::VT_EMPTY || vt == com::VT_NULL)
        return "";
    com::VARIANT text{};
    com::VariantInit(&text);
    if (com::FAILED(com::VariantChangeType(&text, &element, 0, com::VT_BSTR)) || text.vt != com::VT_BSTR) {
        com::VariantClear(&text);
        throw KvException("Could not convert variant of type (" + std::to_string(element.vt) + ") into type (String)");
    }
    std::string out = KvText(text.bstrVal);
    com::VariantClear(&text);
    return out;
}

// The topic's strings: the elements of a one-dimensional array of VARIANTs, within its bounds.
std::vector<std::string> topicStrings(com::SAFEARRAY** strings)
{
    com::SAFEARRAY* array = strings ? *strings : nullptr;
    const com::UINT dims = array ? com::SafeArrayGetDim(array) : 0;
    if (dims != 1)
        throw KvException("Invalid ConnectData Strings Dim: " + std::to_string(dims));
    com::VARTYPE vt = com::VT_EMPTY;
    if (com::FAILED(com::SafeArrayGetVartype(array, &vt)) || vt != com::VT_VARIANT)
        throw KvException("Invalid ConnectData Strings Element Type: " + std::to_string(vt));
    com::LONG low = 0, high = -1;
    com::SafeArrayGetLBound(array, 1, &low);
    com::SafeArrayGetUBound(array, 1, &high);
    std::vector<std::string> out;
    for (std::int64_t i = low; i <= high; ++i) {
        const com::LONG index = static_cast<com::LONG>(i);
        com::VARIANT element{};
        com::VariantInit(&element);
        const com::HRESULT hr = com::SafeArrayGetElement(array, &index, &element);
        if (com::FAILED(hr))
            throw EOleSysError(hr);
        try {
            out.push_back(elementText(element));
        } catch (...) {
            com::VariantClear(&element);
            throw;
        }
        com::VariantClear(&element);
    }
    return out;
}

} // namespace

com::HRESULT TRtd::FinalConstruct()
{
    FSubscriptions = std::make_unique<TRtdSortedSubscriptions>();
    FChanged = std::make_unique<TRtdSubscriptions>();
    auto log = [this](std::int32_t type, const std::string& text, std::int32_t group) {
        Log(type, "RTD: " + text, group);
    };
    FSubscriptions->OnLog = log;
    FChanged->OnLog = log;
    FExercised = [this](TAdaptConnection&) { Exercised(); };
    return com::S_OK;
}

void TRtd::FinalRelease()
{
    RtdCall([&] { Stop(); });
    FSubscriptions->OnLog = nullptr;
    FChanged->OnLog = nullptr;
    FChanged.reset();
    FSubscriptions.reset();
    if (FCallback)
        std::exchange(FCallback, nullptr)->Release();
}

// ---- IRtdServer ----

com::HRESULT TRtd::ServerStart(kvtlb::IRTDUpdateEvent* CallbackObject, com::LONG* pfRes)
{
    return RtdCall([&] {
        // A second start keeps the one attachment and its handlers.
        if (!FStarted) {
            MainConnection().Attach();
            FStarted = true;
            MainConnection().AddExercisedHandler(&FExercised);
            MainConnection().AddHandler(hkTerminated, &FTerminated);
        }
        if (CallbackObject)
            CallbackObject->AddRef();
        if (FCallback)
            FCallback->Release();
        FCallback = CallbackObject;
        if (pfRes)
            *pfRes = 1;
        Log(kMsgInfo, "RTD: Server Started", kGroupGeneral);
        if (MainConnection().GetRtdAutoConnect())
            MainConnection().Connect();
    });
}

com::HRESULT TRtd::ConnectData(com::LONG TopicID, com::SAFEARRAY** Strings, com::VARIANT_BOOL*, com::VARIANT* pvarOut)
{
    if (pvarOut)
        com::VariantInit(pvarOut);
    return RtdCall([&] {
        com::VARIANT result{};
        com::VariantInit(&result);
        std::vector<std::string> strings = topicStrings(Strings);
        if (strings.empty()) {
            AddErrorSubscription(TopicID, 1, "Service not specified", result);
        } else if (TRtdSubscriptionClass cls = RtdServiceNameToClass(strings[0])) {
            strings.erase(strings.begin());
            TRtdSubscription* stored = CreateSubscription(cls, TopicID, std::move(strings));
            stored->GetValue(result);
            ConvertInPlace(result);
        } else {
            AddErrorSubscription(TopicID, 1, "Unrecognised Service specified", result);
        }
        if (pvarOut)
            *pvarOut = result;
        else
            com::VariantClear(&result);
    });
}

com::HRESULT TRtd::RefreshData(com::LONG* TopicCount, com::SAFEARRAY** parrayOut)
{
    if (parrayOut)
        *parrayOut = nullptr;
    return RtdCall([&] {
        const auto count = static_cast<com::LONG>(FChanged->Items.size());
        if (TopicCount)
            *TopicCount = count;
        if (count == 0) {
            FNotifyPending = false;
            return;
        }
        com::SAFEARRAYBOUND bounds[2] = {{2, 0}, {static_cast<com::ULONG>(count), 0}};
        com::SAFEARRAY* array = com::SafeArrayCreate(com::VT_VARIANT, 2, bounds);
        com::VARIANT* cells = nullptr;
        if (!array || com::FAILED(com::SafeArrayAccessData(array, reinterpret_cast<void**>(&cells)))) {
            com::SafeArrayDestroy(array);
            throw EOleSysError(com::E_OUTOFMEMORY);
        }
        // Written in place (the first dimension varies fastest): (0, i) at 2i, (1, i) at 2i + 1.
        try {
            for (com::LONG i = 0; i < count; ++i) {
                TRtdSubscription* s = FChanged->Items[static_cast<std::size_t>(i)];
                com::VARIANT& id = cells[2 * static_cast<std::size_t>(i)];
                id.vt = com::VT_I4;
                id.lVal = s->TopicId;
                com::VARIANT& value = cells[2 * static_cast<std::size_t>(i) + 1];
                s->GetValue(value);
                ConvertInPlace(value);
                s->InChangedList = false;
            }
        } catch (...) {
            com::SafeArrayUnaccessData(array);
            com::SafeArrayDestroy(array);
            throw;
        }
        com::SafeArrayUnaccessData(array);
        FChanged->Items.clear();
        FNotifyPending = false;
        if (parrayOut)
            *parrayOut = array;
        else
            com::SafeArrayDestroy(array);
    });
}

com::HRESULT TRtd::DisconnectData(com::LONG TopicID)
{
    return RtdCall([&] {
        std::size_t index = 0;
        if (!FSubscriptions->Find(TopicID, index)) {
            Log(kMsgError, "RTD: DisconnectData could not find TopicId: " + std::to_string(TopicID), kGroupGeneral);
            return;
        }
        TRtdSubscription* s = FSubscriptions->At(index);
        if (s->InChangedList) {
            auto& items = FChanged->Items;
            items.erase(std::remove(items.begin(), items.end(), s), items.end());
            s->InChangedList = false;
        }
        s->OnChanged = nullptr;
        s->OnLog = nullptr;
        FSubscriptions->Delete(index);
    });
}

com::HRESULT TRtd::Heartbeat(com::LONG* pfRes)
{
    if (pfRes)
        *pfRes = 1;
    return com::S_OK;
}

com::HRESULT TRtd::ServerTerminate()
{
    return RtdCall([&] {
        if (FCallback)
            std::exchange(FCallback, nullptr)->Release();
        Stop();
    });
}

// ---- the server's own work ----

void TRtd::ConvertInPlace(com::VARIANT& value)
{
    if (value.vt == com::VT_I8)
        Int64ToVariant(value, value.llVal);
}

void TRtd::ConvertValue(const com::VARIANT& value, com::VARIANT& out)
{
    com::VariantInit(&out);
    const com::HRESULT hr = com::VariantCopy(&out, &value);
    if (com::FAILED(hr))
        throw EOleSysError(hr);
    ConvertInPlace(out);
}

TRtdSubscription* TRtd::CreateSubscription(TRtdSubscriptionClass cls, std::int32_t topicId,
                                           std::vector<std::string> strings)
{
    // Only a started server holds the engine its topics subscribe on.
    TRtdSubscriptionPtr s = cls(topicId, FStarted ? MainConnection().Engine() : nullptr, std::move(strings));
    s->OnChanged = [this](TRtdSubscription* changed) { SubscriptionChanged(changed); };
    s->OnLog = [this](std::int32_t type, const std::string& text, std::int32_t group) { Log(type, text, group); };
    s->Start();
    return FSubscriptions->Add(std::move(s));
}

void TRtd::AddErrorSubscription(std::int32_t topicId, std::int32_t code, const std::string& text, com::VARIANT& result)
{
    TRtdSubscriptionPtr s = TRtdSubscription_ConnectDataError::Create(topicId, nullptr, {});
    s->OnChanged = [this](TRtdSubscription* changed) { SubscriptionChanged(changed); };
    s->OnLog = [this](std::int32_t type, const std::string& line, std::int32_t group) { Log(type, line, group); };
    auto* error = static_cast<TRtdSubscription_ConnectDataError*>(s.get());
    error->ErrorCode = code;
    error->ErrorText = text;
    error->GetValue(result);
    FSubscriptions->Add(std::move(s));
    Log(kMsgError, "RTD: " + text, kGroupGeneral);
}

void TRtd::SubscriptionChanged(TRtdSubscription* subscription)
{
    if (subscription->InChangedList)
        return;
    FChanged->Items.push_back(subscription);
    subscription->InChangedList = true;
    // Inside an engine pass the notification waits for the pass's end.
    if (!MainConnection().GetExercising())
        Notify();
}

void TRtd::Exercised()
{
    if (!FNotifyPending && !FChanged->Items.empty())
        Notify();
}

void TRtd::Notify()
{
    FNotifyPending = true;
    if (FCallback)
        FCallback->UpdateNotify();
}

void TRtd::Log(std::int32_t msgType, const std::string& text, std::int32_t group)
{
    MainConnection().Log(msgType, text, group);
}

void TRtd::Clear()
{
    FChanged->Items.clear();
    for (std::size_t i = 0; i < FSubscriptions->Count(); ++i) {
        FSubscriptions->At(i)->OnChanged = nullptr;
        FSubscriptions->At(i)->OnLog = nullptr;
    }
    FSubscriptions->Clear();
}

void TRtd::Stop()
{
    if (!FStarted)
        return;
    MainConnection().RemoveExercisedHandler(&FExercised);
    MainConnection().RemoveHandler(hkTerminated, &FTerminated);
    FStarted = false;
    FNotifyPending = false;
    try {
        Clear();
    } catch (...) {
        MainConnection().Release();
        throw;
    }
    MainConnection().Release();
}

bool TRtd::TTerminatedHandler::HandleTerminated(const std::u16string&)
{
    if (!FOwner.FCallback)
        return false;
    FOwner.FCallback->Disconnect();
    return true;
}

} // namespace kvcom
