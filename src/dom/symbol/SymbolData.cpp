/*
 * Moves symbol records between message entries and plain members, and compares and prints them.
 * Reading goes through two small helpers that treat missing fields differently: a missing text
 * keeps the old member, while a missing optional value clears its presence flag. Writing a symbol
 * is left to the writeFields template, which skips empty and absent members. A combination builds
 * on this: it reads and writes its own description as a symbol and then its legs one by one. The
 * write methods leave the entry they are given open, so closing it is up to the caller.
 */
#include "dom/symbol/SymbolData.h"

#include "da/message/CCombinationSymbolItem.h"
#include "da/message/CSymbolItem.h"
#include "da/message/CSymbolLegItem.h"
#include "da/message/CSymbolLegList.h"
#include "sys/message/Address.h"

#include <sstream>

namespace wyv {

namespace {

// The getter is passed as a member pointer, so one helper serves all the text fields. The text is
// copied into the member, which therefore does not depend on the message staying alive.
template <typename Item>
void takeText(const Item& item, bool (Item::*tryGet)(const char*&) const, std::string& member)
{
    const char* text = nullptr;
    if ((item.*tryGet)(text))
        member = text;
}

// Reads into a local first, so a failed read cannot disturb the stored value. If a record holds
// strike price 2500 and the next item has none, present becomes false and 2500 stays behind;
// readers must check the flag first.
template <typename Item, typename V>
void takeOptional(const Item& item, bool (Item::*tryGet)(V&) const, LOptional<V>& member)
{
    V value{};
    member.present = (item.*tryGet)(value);
    if (member.present)
        member.value = value;
}

} // namespace

// Takes the raw number rather than the enum, so a value outside the list, such as 10, still gives
// a printable text.
std::string securityTypeToString(uint16_t type)
{
    switch (type) {
        case SECURITY_EQUITY: return "EQUITY";
        case SECURITY_OPTION: return "OPTION";
        case SECURITY_WARRANT: return "WARRANT";
        case SECURITY_INDEX: return "INDEX";
        case SECURITY_CURRENCY: return "CURRENCY";
        case SECURITY_COMBINATION: return "COMBINATION";
        case SECURITY_FUTURE: return "FUTURE";
        case SECURITY_COMMODITY: return "COMMODITY";
        case SECURITY_CASHINSTRUMENT: return "CASHINSTRUMENT";
        default: return "error, unknown TSecurityType";
    }
}

CSymbolData::CSymbolData() = default;
CSymbolData::~CSymbolData() = default;

// Merges an item into the record, which may already hold data from an earlier one. An address such
// as ABC.K.ASX yields the code ABC and the market ASX; with a null address all three texts stay
// empty and the item's own fields are used.
void CSymbolData::readFromItem(const LSmartPointer<CSymbolItem>& item, const LSmartPointer<CAddress>& address)
{
    std::string code, market, addressText;
    if (address) {
        code = address->withoutLastTwoParts();
        market = address->lastPart();
        addressText = address->text();
    }
    const CSymbolItem& i = *item;
    if (!code.empty())
        Symbol = code;
    else
        takeText(i, &CSymbolItem::tryGetSecurityCode, Symbol);
    if (!addressText.empty())
        Address = addressText;
    else
        takeText(i, &CSymbolItem::tryGetSecurityAddress, Address);
    const char* text = nullptr;
    // The order is the reverse of that for code and address: the item's market comes first and the
    // address only fills the gap. With neither, the old MarketID remains.
    if (i.tryGetMarketID(text))
        MarketID = text;
    else if (!market.empty())
        MarketID = market;
    takeText(i, &CSymbolItem::tryGetSecurityName, SymbolName);
    takeText(i, &CSymbolItem::tryGetSecurityLongName, SymbolLongName);
    takeText(i, &CSymbolItem::tryGetMktSpecificSymbolCode, MktSpecificSymbolCode);
    takeText(i, &CSymbolItem::tryGetISIN, ISIN);
    takeText(i, &CSymbolItem::tryGetClassName, Underlying);
    takeText(i, &CSymbolItem::tryGetTimeZoneId, TimeZoneId);
    uint8_t action = 0;
    // There is no presence flag here, so an absent action must reset the member to 0. Otherwise
    // the action of an earlier item would be written out again with this one.
    ListAction = i.tryGetListAction(action) ? action : 0;
    takeOptional(i, &CSymbolItem::tryGetSecurityType, Type);
    takeOptional(i, &CSymbolItem::tryGetSecurityState, State);
    takeOptional(i, &CSymbolItem::tryGetExpiryDate, ExpiryDate);
    takeOptional(i, &CSymbolItem::tryGetStrikePrice, StrikePrice);
    takeOptional(i, &CSymbolItem::tryGetCallOrPut, CallOrPut);
    takeOptional(i, &CSymbolItem::tryGetContractSize, ContractSize);
    takeOptional(i, &CSymbolItem::tryGetUpdSeqNo, UpdSeqNo);
    takeOptional(i, &CSymbolItem::tryGetUpdSeqNoDate, UpdSeqNoDate);
}

void CSymbolData::writeToItem(const LSmartPointer<CSymbolItem>& item, bool includeMktSpecificCode) const
{
    writeFields(*item, includeMktSpecificCode);
}

bool CSymbolData::sameSymbol(const CSymbolData& o) const
{
    // Two absent values count as equal whatever their stale contents: absent with 2500 left behind
    // matches absent with 0. Present 0 and absent differ.
    const auto same = [](const auto& a, const auto& b) {
        return a.present == b.present && (!a.present || a.value == b.value);
    };
    // A descriptive member added to the class has to be added here too, or a change in it will go
    // unnoticed. A record that is sent again unchanged under a new UpdSeqNo compares equal.
    return Symbol == o.Symbol && MarketID == o.MarketID && SymbolName == o.SymbolName &&
           SymbolLongName == o.SymbolLongName && MktSpecificSymbolCode == o.MktSpecificSymbolCode && ISIN == o.ISIN &&
           TimeZoneId == o.TimeZoneId && Address == o.Address && Underlying == o.Underlying && same(Type, o.Type) &&
           same(State, o.State) && same(ExpiryDate, o.ExpiryDate) && same(StrikePrice, o.StrikePrice) &&
           same(CallOrPut, o.CallOrPut) && same(ContractSize, o.ContractSize);
}

// Texts are printed even when empty, optional members only when present, so a missing line means a
// clear flag. The first line holds the object's own address, which makes the dumps of two equal
// records differ.
std::string CSymbolData::toString() const
{
    std::ostringstream out;
    out << "CSymbolData @ " << static_cast<const void*>(this) << "\n";
    out << "Symbol=" << Symbol << "\n"
        << "MarketID=" << MarketID << "\n"
        << "SymbolName=" << SymbolName << "\n"
        << "SymbolLongName=" << SymbolLongName << "\n"
        << "ISIN=" << ISIN << "\n"
        << "Underlying=" << Underlying << "\n"
        << "Address=" << Address << "\n"
        << "MktSpecificSymbolCode=" << MktSpecificSymbolCode << "\n"
        << "TimeZoneId=" << TimeZoneId << "\n"
        << "ListAction=" << static_cast<char>(ListAction) << "\n";
    if (Type.present)
        out << "Type=" << securityTypeToString(Type.value) << "\n";
    if (State.present)
        out << "State=" << (State.value ? 1 : 0) << "\n";
    if (ExpiryDate.present)
        out << "ExpiryDate=" << ExpiryDate.value.getCount() << "\n";
    if (StrikePrice.present)
        out << "StrikePrice=" << StrikePrice.value << "\n";
    if (CallOrPut.present)
        out << "CallOrPut=" << (CallOrPut.value ? 1 : 0) << "\n";
    if (ContractSize.present)
        out << "ContractSize=" << ContractSize.value << "\n";
    if (UpdSeqNo.present)
        out << "UpdSeqNo=" << UpdSeqNo.value << "\n";
    if (UpdSeqNoDate.present)
        out << "UpdSeqNoDate=" << UpdSeqNoDate.value.getCount() << "\n";
    return out.str();
}

// ---- combinations -------------------------------------------------------------------

// NOLINTNEXTLINE(bugprone-copy-constructor-init): a copy starts with its own reference count
CCombinationSymbolLeg::CCombinationSymbolLeg(const CCombinationSymbolLeg& other)
    : CRefCounter(), SecurityAddress(other.SecurityAddress), LegsRatio(other.LegsRatio), BuyOrSell(other.BuyOrSell)
{
}

CCombinationSymbolLeg::~CCombinationSymbolLeg() = default;

// The getters throw on a missing field, so a failure can leave the leg half filled. The
// combination reads into a local leg and inserts it afterwards, which keeps such a leg out of the
// set.
void CCombinationSymbolLeg::readFromItem(const LSmartPointer<CSymbolLegItem>& entry)
{
    SecurityAddress = entry->getSecurityAddress();
    LegsRatio = entry->getLegsRatio();
    BuyOrSell = entry->getBuyOrSell();
}

void CCombinationSymbolLeg::writeToItem(const LSmartPointer<CSymbolLegItem>& entry) const
{
    entry->setSecurityAddress(SecurityAddress.c_str());
    entry->setLegsRatio(LegsRatio);
    entry->setBuyOrSell(BuyOrSell);
}

CCombinationSymbolData::~CCombinationSymbolData() = default;

void CCombinationSymbolData::readFromItem(const LSmartPointer<CCombinationSymbolItem>& item)
{
    // With a null address, code and address text come from the item itself.
    Symbol.readFromItem(item->getSymbolGroup(), LSmartPointer<CAddress>());
    // Must follow the read, which sets Type from the item. A combination is marked as one even if
    // its item names another type or none.
    Symbol.setSecurityType(SECURITY_COMBINATION);
    LSmartPointer<CSymbolLegList> legs;
    if (!item->tryGetSymbolLegs(legs)) // a combination given without its legs has none
        return;
    while (LSmartPointer<CSymbolLegItem> entry = legs->nextEntry()) {
        CCombinationSymbolLeg leg;
        leg.readFromItem(entry);
        // The set stores a copy, which begins with its own reference count. If two entries share
        // an address, with ratios 1 and 2, the one with ratio 1 stays.
        Legs.insert(leg);
    }
}

// Each group is closed before the next one is opened. Legs go out in the order of their addresses,
// not in the order they were read, and a combination without legs still writes an empty leg list.
void CCombinationSymbolData::writeToItem(const LSmartPointer<CCombinationSymbolItem>& item) const
{
    LSmartPointer<CSymbolItem> group = item->addSymbolGroup();
    Symbol.writeToItem(group, true);
    group->closeGroup();
    LSmartPointer<CSymbolLegList> legs = item->addSymbolLegs();
    for (const CCombinationSymbolLeg& leg : Legs) {
        LSmartPointer<CSymbolLegItem> entry = legs->addEntry();
        leg.writeToItem(entry);
        entry->closeGroup();
    }
    legs->closeGroup();
}

} // namespace wyv
