#pragma once
// Stand-ins for the engine's end-to-end tests and benchmarks: a gateway
// login item that subscribes the session feed with its credentials and
// answers the session's request for them once; the news-body feed; and, for
// the benchmarks that run wyvsim in process, a reference-symbol feed (feed 3)
// that answers each reference list at once with a complete list read from a
// small fixture file ("<SymbolSourceId> <symbol> <name>" a line; an empty
// list when there is no fixture or no line for the source). The tests take
// the reference lists from wyvsim through the gateway, as the engine does.

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/kvhub2/engine/UlmarConnection.h"
#include "app/kvhub2/model/ListDataMessages.h"
#include "app/kvhub2/model/MarketItemDefinitions.h"
#include "app/kvhub2/model/ServiceMessages.h"
#include "app/kvhub2/model/SymbolSources.h"

namespace ulmar::test {

class TLoginStandIn : public TInterfacedDataItem, public ILoginDataItem {
public:
    using TInterfacedDataItem::TInterfacedDataItem;
    bool LoginCompleted() const override { return Synchronised(); }
    bool LoginCancelled() const override { return false; }
    void Start() override
    {
        FFeed = GetFeedSvc(3); // the session's service
        FFeed->Subscribe(static_cast<std::int32_t>(NextFeedSubscriptionNr()), DataDefinition(), 0, "", 0, false, Id());
        StartDone();
    }
    void Close() override
    {
        if (FFeed)
            FFeed->Unsubscribe(Id());
        FFeed = nullptr;
        ++Closes;
    }
    void ProcessDataMessage(const TDataMessage& m, double time) override
    {
        TChangeBracket bracket(*this);
        if (m.DataMessageType == dmtWendrixExtConnectionStatus) {
            const auto& s = static_cast<const TDataMessage_WendrixExtConnectionStatus&>(m);
            if (s.UserAction == 1)
                FFeed->Resubscribe(static_cast<std::int32_t>(FeedSubscriptionNr()), DataDefinition(), "", 0, Id());
            if (s.Status == 2) {
                Services().StoreSessionFacts(static_cast<std::uint32_t>(s.UserId), s.BrokerId, s.UserName,
                                             s.FeatureMask, s.FeatureMask2);
                SetSynchronised(true);
            }
        }
        TInterfacedDataItem::ProcessDataMessage(m, time);
    }
    static inline int Closes = 0;

private:
    TFeedSvc* FFeed = nullptr;
};

// Symbols by leaf source from a fixture text; lines that do not read are skipped.
inline std::map<int, std::vector<std::pair<std::string, std::string>>> ReadReferenceFixture(const std::string& text)
{
    std::map<int, std::vector<std::pair<std::string, std::string>>> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int source = -1;
        std::string symbol, name;
        if (!(fields >> source >> symbol) || source < 0 || source >= SymbolSourceIdCount)
            continue;
        std::getline(fields >> std::ws, name);
        out[source].emplace_back(symbol, name);
    }
    return out;
}

class TReferenceSymbolsStandIn : public TFeedSvc {
public:
    TReferenceSymbolsStandIn(TServices& services, const std::string& fixturePath) : TFeedSvc(services, 3)
    {
        std::ifstream in(fixturePath);
        std::stringstream text;
        text << in.rdbuf();
        FSymbols = ReadReferenceFixture(text.str());
    }
    void Subscribe(std::int32_t nr, const TDataDefinition&, std::uint8_t, const std::string&, std::uint8_t source, bool,
                   std::int64_t itemId) override
    {
        auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
        m->Symbols = std::make_unique<TSymbolsDataArray_NameUnderlyingSecurityType>();
        for (const auto& [symbol, name] : FSymbols[source]) {
            const int i = m->Symbols->Append(symbol);
            m->Symbols->SetName(i, name);
        }
        m->ReplacementSnapshot = true;
        m->FeedSubscriptionNr = nr;
        m->DataItemId = itemId;
        AddDataMessage(std::move(m));
    }

private:
    std::map<int, std::vector<std::pair<std::string, std::string>>> FSymbols;
};

// The news-body feed: each document is "body of " + its address, announced
// by one progress step at half of it.
class TNewsBodyStandIn : public TFeedSvc {
public:
    explicit TNewsBodyStandIn(TServices& services, int feedSvcId) : TFeedSvc(services, feedSvcId) {}
    void Subscribe(std::int32_t nr, const TDataDefinition& definition, std::uint8_t, const std::string&, std::uint8_t,
                   bool, std::int64_t itemId) override
    {
        const auto& url = dynamic_cast<const TDataDefinition_Url&>(definition).Url;
        const std::string body = "body of " + url;
        auto progress = std::make_unique<TDataMessage_Progress>(NowDateTime());
        progress->Position = static_cast<std::int64_t>(body.size() / 2);
        progress->Max = static_cast<std::int64_t>(body.size());
        auto done = std::make_unique<TDataMessage_NewsBody>(NowDateTime());
        done->Stream.assign(body.begin(), body.end());
        for (TDataMessage* m : {static_cast<TDataMessage*>(progress.get()), static_cast<TDataMessage*>(done.get())}) {
            m->FeedSubscriptionNr = nr;
            m->DataItemId = itemId;
        }
        AddDataMessage(std::move(progress));
        AddDataMessage(std::move(done));
        ++Requests;
    }
    int Requests = 0;
};

} // namespace ulmar::test
