// The price steps (tick sizes) of one security: a calculator over a table of
// price bands and the data item that chooses the table from the security's
// leaf source and, for ASX equities and warrants, its status note. The item
// needs no feed of its own. Pump thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/items/market/StandardDataItems.h"

namespace ulmar {

inline constexpr std::uint8_t dcPriceStepSegments = 6;

class TDataDefinition_PriceStepSegments : public TDataDefinition_RefSymboled {
public:
    TDataDefinition_PriceStepSegments(std::string symbol = "", std::uint8_t source = 0)
        : TDataDefinition_RefSymboled(dcPriceStepSegments, std::move(symbol), source)
    {
    }
    TDataDefinitionPtr Clone() const override { return std::make_unique<TDataDefinition_PriceStepSegments>(*this); }
};

// Prices are currency values in ten-thousandths. A price whose raw value does
// not fit in 32 bits makes the step operations raise ERangeError.
class TPriceStepSegmentsCalculator {
public:
    struct TSegment {
        std::int64_t LowerBound;
        std::int64_t Step;
        std::int32_t IntStep;
    };
    // Types 0 to 6; another is an assertion failure.
    explicit TPriceStepSegmentsCalculator(std::uint8_t stepType);

    std::uint8_t StepType() const { return FStepType; }
    const std::vector<TSegment>& Segments() const { return FSegments; }
    int SegmentCount() const { return static_cast<int>(FSegments.size()); }
    // The segment of a price; one below the first bound belongs to segment 0.
    bool FindSegment(std::int64_t price, int& idx) const;
    bool IsOnStep(std::int64_t price) const;
    // False: no step possible, newPrice untouched.
    bool StepDown(std::int64_t price, std::int64_t& newPrice) const { return Step(price, false, newPrice); }
    bool StepUp(std::int64_t price, std::int64_t& newPrice) const { return Step(price, true, newPrice); }

private:
    // A price off its segment's grid goes to the grid point below or above;
    // one on it moves a step, down across a bound by the lower segment's step.
    bool Step(std::int64_t price, bool up, std::int64_t& newPrice) const;

    std::uint8_t FStepType;
    std::vector<TSegment> FSegments;
};

// True for "code.EQ.CLI" (any case), the leading part non-empty and possibly dotted.
bool IsEqCliWendrixAddress(const std::string& address);

class TPriceStepSegmentsDataItem : public TDataItem_Symboled {
public:
    TPriceStepSegmentsDataItem(TServices& services, double time, TDataDefinitionPtr definition, bool isPrivate);
    ~TPriceStepSegmentsDataItem() override;

    void Start() override;
    void Stop() override;
    void Close() override;
    void AssignValues(const TDataItem& source) override;

    // Without a calculator (step type unknown) the item has no segments and no step is possible.
    const TPriceStepSegmentsCalculator* Calculator() const { return FCalculator.get(); }
    int SegmentCount() const { return FCalculator ? FCalculator->SegmentCount() : 0; }
    std::vector<TPriceStepSegmentsCalculator::TSegment> GetSegments() const;
    bool IsOnStep(std::int64_t price) const { return FCalculator && FCalculator->IsOnStep(price); }
    bool StepDown(std::int64_t price, std::int64_t& newPrice) const
    {
        return FCalculator && FCalculator->StepDown(price, newPrice);
    }
    bool StepUp(std::int64_t price, std::int64_t& newPrice) const
    {
        return FCalculator && FCalculator->StepUp(price, newPrice);
    }
    const TDataDefinition* Definition() const { return ReferencableDefinition(); }
    const std::string& LeafSymbolCode() const { return FLeafSymbolCode; }
    bool IsEqCliAddress() const { return FIsEqCliAddress; }
    bool HoldsSecurity() const { return FSecurityItem != nullptr; }

protected:
    void SymbolsChanged(TDataItem_Symbols& symbols, int idx, std::uint8_t& leafSymbolSourceId,
                        std::uint8_t& serviceId) override;

private:
    void BuildCalculator();
    void ReleaseSecurity();
    void SecurityStatusChanged(TDataItem*);
    void SecurityValuesChanged(TSecurity*, const TSecurityFieldIdSet&);
    bool StatusNoteHasS1() const;

    std::unique_ptr<TPriceStepSegmentsCalculator> FCalculator;
    std::string FLeafSymbolCode;
    bool FIsEqCliAddress = false;
    TSecurity* FSecurityItem = nullptr;
    bool FSecurityStatusHooked = false;
    bool FSecurityValuesHooked = false;
};

} // namespace ulmar
