#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/DataItemFactory.h"

#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/BackOfficeDataItems.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/DepthDataItem.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/Kemf1DataItems.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/StandardDataItems.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/SymbolsDataItems.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/WatchItemDefinitionListDataItem.h"
#include "app/WyvAPI/kvhub2/Applications/Ulmar/Connection/WendrixServiceStatusDataItem.h"

namespace ulmar {

std::unique_ptr<TInterfacedDataItem> CreateStandardDataItem(TServices& services, double time,
                                                            TDataDefinitionPtr definition, bool isPrivate)
{
    switch (definition->DataChannel) {
        case dcSourceInfo:
            return std::make_unique<TWendrixServiceStatusDataItem>(services, time, std::move(definition), isPrivate);
        case dcSecurity: return std::make_unique<TSecurity>(services, time, std::move(definition), isPrivate);
        case dcSymbols: return CreateSymbolsDataItem(services, time, std::move(definition), isPrivate);
        case dcDepth: return std::make_unique<TDepth>(services, time, std::move(definition), isPrivate);
        case dcSymbolAndSourceServerWatchItemDefinitionList:
            return std::make_unique<TSymbolAndSourceServerWatchItemDefinitionListDataItem>(
                services, time, std::move(definition), isPrivate);
        case dcKemf1: return std::make_unique<TKemf1DataItem>(services, time, std::move(definition), isPrivate);
        case dcKemf1KeyMeasures:
            return std::make_unique<TKemf1_KeyMeasuresDataItem>(services, time, std::move(definition), isPrivate);
        case dcBackOfficeConnection:
            return std::make_unique<TBackOfficeConnectionDataItem>(services, time, std::move(definition), isPrivate);
        case dcCustomerManagementMessages:
            return std::make_unique<TCustomerManagementMessagesDataItem>(services, time, std::move(definition),
                                                                         isPrivate);
        case dcCustomerManagementGenerateToken:
            return std::make_unique<TCustomerManagementGenerateTokenDataItem>(services, time, std::move(definition),
                                                                              isPrivate);
        default: return nullptr;
    }
}

} // namespace ulmar
