#include <memory>
#include <utility>

#include "app/kvhub2/feed/codec/WyvMessaging.h"
#include "app/kvhub2/com/connection/AdaptConnectionUnit.h"
#include "app/kvhub2/com/types/InternalServicesUnit.h"
#include "app/kvhub2/com/market/KvMarketObjects.h"
#include "app/kvhub2/com/market/KvSecurityItem.h"
#include "app/kvhub2/com/rtd/RtdSubscriptionUnit.h"
#include "KvInfoTables.h"

namespace kvcom {

using namespace ulmar;

namespace {

constexpr std::int32_t kMsgError = 3;
constexpr std::int32_t kGroupExtended = 2;
// The security items of a cell formula are the ASX's.
constexpr std::uint8_t kSymbolSourceAsx = 1;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string upperCase(std::string text)
{
    for (char& c : text)
        c = upper(c);
    return text;
}

} // namespace

TRtdSubscriptionPtr TRtdSubscription_Security::Create(std::int32_t topicId, TUlmarConnection* connection,
                                                      std::vector<std::string> strings)
{
    return std::make_unique<TRtdSubscription_Security>(topicId, connection, std::move(strings));
}

// The engine's field names, with "Code" the name of the symbol (the type
// library's table calls it "Symbol", which a topic maps to "Code" before this).
bool TRtdSubscription_Security::TryFieldNameToId(const std::string& name, std::uint8_t& id)
{
    for (std::size_t row = 0; row < SecurityFieldKvInfosCount; ++row)
        if (SameTextCI(name, row == 0 ? "Code" : SecurityFieldKvInfos[row].Name)) {
            id = static_cast<std::uint8_t>(row);
            return true;
        }
    if (SameTextCI(name, "TradedValue")) {
        id = static_cast<std::uint8_t>(siValueTraded);
        return true;
    }
    return false;
}

void TRtdSubscription_Security::Start()
{
    if (Strings.empty())
        return SetError(3, "Security Symbol not specified");
    if (Strings[0].empty())
        return SetError(3, "Blank Security Symbol specified");
    if (Strings.size() < 2)
        return SetError(4, "Security Field not specified");
    const std::string field = SameTextCI(Strings[1], "Symbol") ? std::string("Code") : Strings[1];
    if (!TryFieldNameToId(field, FFieldId))
        return SetError(5, "Invalid Security Field: " + field);
    if (!Connection)
        throw KvException("Not attached to the engine");
    FSecurity = secitem::Subscribe(*Connection, upperCase(Strings[0]), kSymbolSourceAsx, false);
    if (!FSecurity)
        throw KvException("Invalid data item class for a security");
    FRelay = KvNewRelay<TRtdSubscription_Security, TRelay>(this, FRelayKeep);
    secitem::AsItem(FSecurity)->SubscribeStatusChangeEvent(MethodDelegate<&TRelay::StatusChange>(FRelay));
    secitem::HookValues(FSecurity, MethodDelegate<&TRelay::ValuesChange>(FRelay), true);
}

TRtdSubscription_Security::~TRtdSubscription_Security()
{
    if (FSecurity) {
        TInterfacedDataItem* item = secitem::AsItem(FSecurity);
        try {
            item->UnsubscribeStatusChangeEvent(MethodDelegate<&TRelay::StatusChange>(FRelay));
            secitem::HookValues(FSecurity, MethodDelegate<&TRelay::ValuesChange>(FRelay), false);
            if (Connection)
                Connection->UnsubscribeDataItem(*item);
        } catch (...) {
            // A destructor hands nothing on: the failure is reported.
            InternalServices().ReportCurrentException();
        }
        FSecurity = nullptr;
    }
    KvDropRelay<TRelay>(FRelayKeep);
    FRelay = nullptr;
}

void TRtdSubscription_Security::SetError(std::int32_t code, const std::string& text)
{
    FErrored = true;
    FErrorCode = code;
    Log(kMsgError, "RTD: " + text, kGroupExtended);
}

void TRtdSubscription_Security::GetValue(com::VARIANT& out)
{
    com::VariantInit(&out);
    if (FErrored) {
        out.vt = com::VT_ERROR;
        out.scode = FErrorCode;
        return;
    }
    if (!FSecurity)
        return;
    switch (secitem::AsItem(FSecurity)->Status()) {
        case TDataItemStatus::Inactive:
        case TDataItemStatus::Offline: out.vt = com::VT_NULL; return;
        case TDataItemStatus::Error:
            out.vt = com::VT_ERROR;
            out.scode = 6;
            return;
        case TDataItemStatus::NotSynchronised:
        case TDataItemStatus::Synchronised: secitem::FieldAsVariant(FSecurity, FFieldId, out); return;
    }
    out.vt = com::VT_ERROR;
    out.scode = 7;
}

void TRtdSubscription_Security::TRelay::StatusChange(TDataItem*)
{
    if (Owner && !Owner->FErrored)
        Owner->Changed();
}

void TRtdSubscription_Security::TRelay::ValuesChange(TSecurity*, const TSecurityFieldIdSet& changed)
{
    if (Owner && !Owner->FErrored && changed.Contains(Owner->FFieldId))
        Owner->Changed();
}

} // namespace kvcom
