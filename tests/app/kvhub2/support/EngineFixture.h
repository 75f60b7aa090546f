#pragma once
// A data manager with the engine's item classes and scripted feed services
// for the raw gateway feed (2) and the reference-symbol feed (3).

#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/DataItemFactory.h"
#include "app/kvhub2/items/core/SymbolsDataItems.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/engine/DataMgr.h"
#include "ScriptedFeed.h"

namespace ulmar::test {

class TEngineFixture {
public:
    TEngineFixture() : Mgr(Services, CreateStandardDataItem)
    {
        for (int id : {2, 3}) {
            auto feed = std::make_unique<TScriptedFeed>(Services, id);
            (id == 2 ? Raw : Ref) = feed.get();
            Mgr.RegisterFeedSvc(std::move(feed));
        }
    }

    // A state record of an online service in the engine's default zone.
    TExtServiceStatusData OnlineState(bool online = true) { return OpenServiceState(Services, online); }
    // Sends a state record to the status item of a service at the raw feed.
    void SendState(std::int64_t itemId, const TExtServiceStatusData& state)
    {
        auto m = std::make_unique<TDataMessage_ExtServiceStatus>(NowDateTime());
        m->SetStateInfo(state);
        Raw->Send(itemId, std::move(m));
    }
    TWendrixServiceStatusDataItem* StatusItem(std::uint8_t serviceId)
    {
        return static_cast<TWendrixServiceStatusDataItem*>(
            Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_WendrixServiceStatus>(serviceId), false));
    }
    // Brings the status item of a service online through the raw feed.
    void ServiceOnline(std::uint8_t serviceId)
    {
        SendState(StatusItem(serviceId)->Id(), OnlineState());
        Pass();
    }
    // The ASX issuers and indices lists, complete and empty: the reference
    // equities, warrants and options name from them and wait for them.
    void ReferenceNameLists()
    {
        ServiceOnline(5);
        for (std::uint8_t source : {12, 11}) {
            auto* list = Mgr.SubscribeDataItem(std::make_unique<TDataDefinition_Symbols>(source), false);
            Pass();
            auto m = std::make_unique<TDataMessage_Symbols>(NowDateTime());
            m->Symbols = std::make_unique<TSymbolsDataArray_Name>();
            m->ReplacementSnapshot = true;
            (source == 12 ? Ref : Raw)->Send(list->Id(), std::move(m));
            Pass();
        }
    }
    void Pass() { Mgr.Exercise(NowDateTime()); }
    std::vector<std::string> Lines() { return TakeLogTexts(Services); }

    TServices Services;
    TDataMgr Mgr;
    TScriptedFeed* Raw = nullptr;
    TScriptedFeed* Ref = nullptr;
};

} // namespace ulmar::test
