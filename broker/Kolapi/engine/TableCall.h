// The business call of every catalogue entry: it copies what its request
// needs from the host's arguments when it is queued (texts, lists, flat
// records with everything they point to), builds the request from those
// copies at each send, and turns a successful answer into the entry's
// record.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "broker/Kolapi/engine/BusinessCall.h"
#include "broker/Kolapi/engine/CallTable.h"
#include "broker/Kolapi/flat/FlatDescriptors.h"
#include "broker/Kolapi/rif/RifParams.h"

namespace kolapi {

// The session values a request takes (kept by the connectivity layer).
struct TKolapiSession {
    std::int32_t OnlineId = 0;
    std::int32_t UserId = 0;
};

class TKolapiTableCall final : public TKolapiBusinessCall {
public:
    // args holds desc.ArgCount values. Raises on a host record that cannot
    // be copied (the queue is left unchanged).
    TKolapiTableCall(const KolapiCallDesc& desc, const TDeliveryTarget& target, const KolapiRawArg* args,
                     const TKolapiSession& session);
    ~TKolapiTableCall() override;

    const KolapiCallDesc& Desc() const { return *FDesc; }
    // The request as Invoke sends it, a fresh identifier where it has one.
    std::unique_ptr<TRifRequest> BuildRequest() const;
    bool Invoke(TKolapiCallPort* communicator) override;
    TKolapiResultHeader* MakeResult(const TRifMethod* method) override;

    // PollEvents2: receives the answer's objects before the header is posted.
    std::function<void(const TRifObjectArray&)> OnPolled;

private:
    struct Kept;
    const KolapiCallDesc* FDesc;
    std::vector<Kept> FKept; // one per request parameter
    std::unique_ptr<TRifSearchCriteria> FCriteria;
};

// The flat form of a successful answer, by record type code: the record or
// list of `cls`, nil for an absent or empty answer. Raises
// std::invalid_argument for an object of another class.
void* ConvertCallResult(std::int32_t code, const RifClass& cls, const TRifTypeWrapper* result);
// ListAccountsForDealer3's answer: pages of at most 1000 entries, each a
// header of code -248; nil for an absent or empty answer.
void* ConvertPagedResult(const TRifTypeWrapper* result);

// UTF-16 text of a NUL-terminated wide text (nil: empty) and of a
// length-prefixed one (the byte length in the 32-bit word before it).
std::u16string WideText(const char16_t* text);
std::u16string BStrText(const char16_t* text);

} // namespace kolapi
