// The fundamentals items of one security: the report item subscribes the
// fundamentals feed once its symbol resolves to an ASX reference source and
// keeps the last report; the derived items share the rule of which symbols
// can have fundamentals. Pump thread only.
#pragma once

#include <memory>

#include "app/kvhub2/items/core/SymboledDataItem.h"
#include "app/kvhub2/items/core/WendrixServiceStatusDataItem.h"
#include "app/kvhub2/model/ClientFeedMessages.h"

namespace ulmar {

// The fundamentals service of the symbol's reference leaf source (0 with an error when there is none).
void Kemf1SymbolsChanged(TDataItem& item, TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                         std::uint8_t& serviceId);

class TKemf1DataItem : public TDataItem_Symboled {
public:
    TKemf1DataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    ~TKemf1DataItem() override;

    void Start() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;
    void ProcessDataMessage(const TDataMessage& message, double time) override;

    const TReportData* ReportData() const { return FReportData.get(); }
    std::uint8_t AspectTemplate() const { return FAspectTemplate; }

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;

private:
    std::unique_ptr<TReportData> FReportData;
    std::uint8_t FAspectTemplate = 0;
};

class TKemf1DerivedDataItem : public TDataItem_Symboled {
public:
    using TDataItem_Symboled::TDataItem_Symboled;

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;
};

class TKemf1_KeyMeasuresDataItem : public TKemf1DerivedDataItem {
public:
    using TKemf1DerivedDataItem::TKemf1DerivedDataItem;
};

} // namespace ulmar
