#include "app/WyvAPI/kvhub2/com/KvTableDataObject.h"

#include <utility>

namespace kvcom {

namespace {

std::vector<std::unique_ptr<TKvRelayBase>>& retiredRelays()
{
    static std::vector<std::unique_ptr<TKvRelayBase>> all;
    return all;
}

void freeRetiredRelays() { retiredRelays().clear(); }

std::string narrowName(const char16_t* progId)
{
    std::string out;
    for (const char16_t* c = progId; c && *c; ++c)
        out.push_back(static_cast<char>(*c));
    const auto dot = out.find('.');
    return dot == std::string::npos ? out : out.substr(dot + 1);
}

class EInvalidOp : public ulmar::EUlmarConnectionException {
public:
    EInvalidOp() : ulmar::EUlmarConnectionException("Invalid floating point operation") {}
};

} // namespace

void KvRetireRelay(std::unique_ptr<TKvRelayBase> relay)
{
    KvAddPassEndCleanup(&freeRetiredRelays);
    retiredRelays().push_back(std::move(relay));
}

com::CY KvIdToCy(std::int64_t id)
{
    constexpr std::int64_t kMax = 922337203685477;
    if (id > kMax || id < -kMax)
        throw EInvalidOp();
    return com::CY{id * 10000};
}

std::int32_t KvItemExtServiceId(const ulmar::TDataItem& item)
{
    const auto* serviced = dynamic_cast<const ulmar::TDataItem_WendrixServiced*>(&item);
    return WendrixServiceIdToKvOleEnum(
        static_cast<ulmar::TWendrixServiceId>(serviced ? serviced->GetServiceId() : std::uint8_t{ulmar::wsiUnknown}));
}

void KvRaiseNotSubscribed(const char16_t* progId) { throw KvException(narrowName(progId) + " is not subscribed"); }

void KvRaiseStaleRecord(const char16_t* progId)
{
    throw KvException(narrowName(progId) + ": the data it was read from has gone");
}

} // namespace kvcom
