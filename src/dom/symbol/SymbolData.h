#pragma once
// CSymbolData: the static description of one security as the symbol caches
// keep it, read from and written back into SymbolItem entries; the legs and
// the record of a tailor-made combination; the names of TSecurityType.
//
// An optional member is a presence flag and a value; the value keeps its
// last content while the flag is clear.

#include "sys/message/FieldValues.h"
#include "sys/smartptr/RefCounter.h"

#include <cstdint>
#include <set>
#include <string>

namespace wyv {

class CAddress;
class CSymbolItem;
class CSymbolLegItem;
class CCombinationSymbolItem;

enum TSecurityType : uint16_t {
    SECURITY_EQUITY = 1,
    SECURITY_OPTION = 2,
    SECURITY_WARRANT = 3,
    SECURITY_INDEX = 4,
    SECURITY_CURRENCY = 5,
    SECURITY_COMBINATION = 6,
    SECURITY_FUTURE = 7,
    SECURITY_COMMODITY = 8,
    SECURITY_CASHINSTRUMENT = 9,
};
// "EQUITY" ... "CASHINSTRUMENT"; "error, unknown TSecurityType" otherwise.
std::string securityTypeToString(uint16_t type);

template <typename T>
struct LOptional {
    bool present = false;
    T value{};
};

class CSymbolData {
public:
    CSymbolData();
    virtual ~CSymbolData();
    CSymbolData(const CSymbolData&) = default;
    CSymbolData& operator=(const CSymbolData&) = default;

    // The given address (may be null) wins for the code and the address
    // text, the item for the market. Absent texts leave members unchanged;
    // optional members take the item's presence.
    void readFromItem(const LSmartPointer<CSymbolItem>& item, const LSmartPointer<CAddress>& address);
    // Appends the non-empty and present members; MktSpecificSymbolCode only
    // with the flag, ListAction only when not 0.
    void writeToItem(const LSmartPointer<CSymbolItem>& item, bool includeMktSpecificCode) const;
    // The same fields into anything with the symbol item's setters (an item
    // or a message that carries the symbol fields at its top level).
    template <typename Target>
    void writeFields(Target& target, bool includeMktSpecificCode) const;
    // The descriptive fields equal (the numbering and the list action aside).
    bool sameSymbol(const CSymbolData& other) const;
    std::string toString() const;
    void setSecurityType(uint16_t type)
    {
        Type.present = true;
        Type.value = type;
    }

    std::string Symbol;
    std::string MarketID;
    std::string SymbolName;
    std::string SymbolLongName;
    std::string MktSpecificSymbolCode;
    std::string ISIN;
    std::string TimeZoneId;
    std::string Address;
    LOptional<uint16_t> Type{false, SECURITY_EQUITY};
    LOptional<bool> State;
    LOptional<TTime> ExpiryDate;
    LOptional<int32_t> StrikePrice;
    LOptional<bool> CallOrPut{false, true};
    LOptional<uint32_t> ContractSize;
    LOptional<uint32_t> UpdSeqNo;
    LOptional<TTime> UpdSeqNoDate;
    std::string Underlying;
    uint8_t ListAction = 0;
};

template <typename Target>
void CSymbolData::writeFields(Target& i, bool includeMktSpecificCode) const
{
    const auto text = [&](const std::string& value, void (Target::*set)(const char*)) {
        if (!value.empty())
            (i.*set)(value.c_str());
    };
    text(Symbol, &Target::setSecurityCode);
    text(MarketID, &Target::setMarketID);
    text(SymbolName, &Target::setSecurityName);
    text(SymbolLongName, &Target::setSecurityLongName);
    text(ISIN, &Target::setISIN);
    text(Underlying, &Target::setClassName);
    text(TimeZoneId, &Target::setTimeZoneId);
    text(Address, &Target::setSecurityAddress);
    if (includeMktSpecificCode)
        text(MktSpecificSymbolCode, &Target::setMktSpecificSymbolCode);
    const auto optional = [&](const auto& value, auto set) {
        if (value.present)
            (i.*set)(value.value);
    };
    optional(Type, &Target::setSecurityType);
    optional(State, &Target::setSecurityState);
    optional(ExpiryDate, &Target::setExpiryDate);
    optional(StrikePrice, &Target::setStrikePrice);
    optional(CallOrPut, &Target::setCallOrPut);
    optional(ContractSize, &Target::setContractSize);
    optional(UpdSeqNo, &Target::setUpdSeqNo);
    optional(UpdSeqNoDate, &Target::setUpdSeqNoDate);
    if (ListAction != 0)
        i.setListAction(ListAction);
}

class CCombinationSymbolLeg : public CRefCounter {
public:
    CCombinationSymbolLeg() = default;
    CCombinationSymbolLeg(const CCombinationSymbolLeg& other);
    ~CCombinationSymbolLeg() override;

    // CMessageFieldException when an entry lacks one of the three fields.
    void readFromItem(const LSmartPointer<CSymbolLegItem>& entry);
    void writeToItem(const LSmartPointer<CSymbolLegItem>& entry) const;

    std::string SecurityAddress;
    uint16_t LegsRatio = 0;
    bool BuyOrSell = true;
};

// Legs ordered by their address bytes; a second leg of one address is dropped.
struct CLegOrder {
    bool operator()(const CCombinationSymbolLeg& a, const CCombinationSymbolLeg& b) const
    {
        return a.SecurityAddress < b.SecurityAddress;
    }
};

class CCombinationSymbolData : public CRefCounter {
public:
    ~CCombinationSymbolData() override;

    // CMessageFieldException without SymbolGroup or SymbolLegs.
    void readFromItem(const LSmartPointer<CCombinationSymbolItem>& item);
    void writeToItem(const LSmartPointer<CCombinationSymbolItem>& item) const;

    CSymbolData Symbol;
    std::set<CCombinationSymbolLeg, CLegOrder> Legs;
};

} // namespace wyv
