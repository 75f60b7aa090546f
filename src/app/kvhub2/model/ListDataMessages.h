// Data messages of lists: symbol lists with their list actions and news
// items. Plain objects, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/model/DataMessages.h"

namespace ulmar {

// ---- symbols ----

// List action bytes: 0 none, 1, 3 and 4 add or update, 2 remove.
class TListActionDataArray {
public:
    int Append(std::uint8_t action)
    {
        FActions.push_back(action);
        return static_cast<int>(FActions.size()) - 1;
    }
    void SetElemAction(int index, std::uint8_t action) { FActions.at(index) = action; }
    std::uint8_t Action(int index) const { return FActions.at(index); }
    int Count() const { return static_cast<int>(FActions.size()); }

private:
    std::vector<std::uint8_t> FActions;
};

// Symbol and source of a gateway address "code.kind.market"; an address that
// does not split gives the whole text and source 0.
struct TSymbolAndSource {
    std::string Symbol;
    std::uint8_t SymbolSourceId = 0;
    bool operator==(const TSymbolAndSource&) const = default;
};
TSymbolAndSource SymbolAndSourceOfAddress(const std::string& address);

// Splits at the last two dots; true only when both were found and all three
// parts are non-empty. The outputs are cleared first.
bool SplitGatewayAddress(const std::string& address, std::string& code, std::string& kind, std::string& market);

struct TTmcLeg {
    TSymbolAndSource SymbolAndSource;
    std::string WendrixAddress;
    int Ratio = 0;
    std::uint8_t BuyOrSell = 0; // 0 buy, 1 sell
    void SetWendrixAddress(const std::string& address)
    {
        WendrixAddress = address;
        SymbolAndSource = SymbolAndSourceOfAddress(address);
    }
};
using TTmcLegs = std::vector<TTmcLeg>;

// Field ids of a symbol element, as HasField takes them.
enum TSymbolFieldId : int {
    sfName = 16,
    sfSecurityIssueName = 17,
    sfSecurityType = 18,
    sfGicsCode = 19,
    sfIssuerSymbol = 20,
    sfUnderlyingSymbol = 21,
    sfUnderlyingId = 22,
    sfCallOrPut = 23,
    sfExpiryDate = 24,
    sfExercisePrice = 25,
    sfContractSize = 26, // the gateway's multiplier value
    sfContractMultiplier = 27,
    sfExerciseType = 28,
    sfWarrantsPerShare = 29,
    sfTmcLegs = 30,
    sfRootId = 31,
    sfSymbolSourceIds = 32,
    sfWendrixSecurityName = 33,
    sfWendrixSecurityType = 35,
    sfWendrixSecurityAddress = 36,
};

// Change marks of a list's elements inside a change bracket.
enum TSymbolElemMark : std::uint8_t { semNone = 0, semChanged = 1, semRemove = 2 };

struct TSymbolElement {
    std::string Symbol;
    std::string Name;
    std::string SecurityIssueName;
    std::uint8_t SecurityType = 0;
    int GicsCode = 0;
    std::string IssuerSymbol;
    std::string UnderlyingSymbol;
    std::uint8_t UnderlyingId = 0;
    std::uint8_t CallOrPut = 0;
    double ExpiryDate = 0;
    std::int64_t ExercisePrice = 0; // x 10000
    double ContractSize = 0;
    double ContractMultiplier = 0;
    std::uint8_t ExerciseType = 0;
    double WarrantsPerShare = 0;
    TTmcLegs TmcLegs;
    std::string WendrixSecurityName;
    std::string WendrixSecurityAddress;
    std::uint16_t WendrixSecurityType = 0;
    std::uint64_t Present = 0; // bit n: field id n
    std::uint8_t Mark = semNone;
};

// The symbol data of a list or a message; the classes differ in the fields
// their kind holds (KindHasField); the setters of a class refuse no field.
class TSymbolsDataArray {
public:
    virtual ~TSymbolsDataArray() = default;
    virtual std::unique_ptr<TSymbolsDataArray> CreateSameClass() const = 0;
    // Whether arrays of this kind hold the field at all.
    virtual bool KindHasField(int fieldId) const { return fieldId == sfName; }

    int Append(const std::string& symbol = "");
    int Count() const { return static_cast<int>(FElements.size()); }
    const TSymbolElement& Element(int index) const { return FElements.at(index); }
    TSymbolElement& At(int index) { return FElements.at(index); }
    bool HasField(int index, int fieldId) const { return (FElements.at(index).Present >> fieldId) & 1; }
    TTmcLegs& GetTmcLegs(int index) { return FElements.at(index).TmcLegs; }
    void Delete(int index, int count);
    void Clear() { FElements.clear(); }

    void SetElemSymbol(int index, const std::string& code) { FElements.at(index).Symbol = code; }
    void SetName(int i, const std::string& v) { Mark(i, sfName).Name = v; }
    void SetSecurityIssueName(int i, const std::string& v) { Mark(i, sfSecurityIssueName).SecurityIssueName = v; }
    void SetSecurityType(int i, std::uint8_t v) { Mark(i, sfSecurityType).SecurityType = v; }
    void SetGicsCode(int i, int v) { Mark(i, sfGicsCode).GicsCode = v; }
    void SetIssuerSymbol(int i, const std::string& v) { Mark(i, sfIssuerSymbol).IssuerSymbol = v; }
    void SetUnderlyingSymbol(int i, const std::string& v) { Mark(i, sfUnderlyingSymbol).UnderlyingSymbol = v; }
    void SetUnderlyingId(int i, std::uint8_t v) { Mark(i, sfUnderlyingId).UnderlyingId = v; }
    void SetCallOrPut(int i, std::uint8_t v) { Mark(i, sfCallOrPut).CallOrPut = v; }
    void SetContractSize(int i, double v) { Mark(i, sfContractSize).ContractSize = v; }
    void SetContractMultiplier(int i, double v) { Mark(i, sfContractMultiplier).ContractMultiplier = v; }
    void SetExpiryDate(int i, double v) { Mark(i, sfExpiryDate).ExpiryDate = v; }
    void SetExercisePrice(int i, std::int64_t v) { Mark(i, sfExercisePrice).ExercisePrice = v; }
    void SetExerciseType(int i, std::uint8_t v) { Mark(i, sfExerciseType).ExerciseType = v; }
    void SetWarrantsPerShare(int i, double v) { Mark(i, sfWarrantsPerShare).WarrantsPerShare = v; }
    void SetTmcLegs(int i, const TTmcLegs& v) { Mark(i, sfTmcLegs).TmcLegs = v; }
    void SetWendrixSecurityName(int i, const std::string& v) { Mark(i, sfWendrixSecurityName).WendrixSecurityName = v; }
    void SetWendrixSecurityAddress(int i, const std::string& v)
    {
        Mark(i, sfWendrixSecurityAddress).WendrixSecurityAddress = v;
    }
    void SetWendrixSecurityType(int i, std::uint16_t v) { Mark(i, sfWendrixSecurityType).WendrixSecurityType = v; }
    // Elements and fields of an array of the same kind.
    void Assign(const TSymbolsDataArray& from) { FElements = from.FElements; }

protected:
    TSymbolElement& Mark(int index, int fieldId)
    {
        TSymbolElement& e = FElements.at(index);
        e.Present |= std::uint64_t{1} << fieldId;
        return e;
    }

private:
    std::vector<TSymbolElement> FElements;
};

// Arrays of one kind, named by the fields they hold.
template <std::uint64_t Fields>
class TSymbolsDataArrayOf : public TSymbolsDataArray {
public:
    std::unique_ptr<TSymbolsDataArray> CreateSameClass() const override
    {
        return std::make_unique<TSymbolsDataArrayOf>();
    }
    bool KindHasField(int fieldId) const override
    {
        return fieldId == sfName || (fieldId >= 0 && fieldId < 64 && ((Fields >> fieldId) & 1));
    }
};

constexpr std::uint64_t SymbolFieldBit(int id) { return std::uint64_t{1} << id; }
inline constexpr std::uint64_t WendrixSymbolFields = SymbolFieldBit(sfWendrixSecurityName) |
                                                     SymbolFieldBit(sfWendrixSecurityType) |
                                                     SymbolFieldBit(sfWendrixSecurityAddress);
inline constexpr std::uint64_t OptionSymbolFields =
    SymbolFieldBit(sfCallOrPut) | SymbolFieldBit(sfExpiryDate) | SymbolFieldBit(sfExercisePrice) |
    SymbolFieldBit(sfContractSize) | SymbolFieldBit(sfContractMultiplier) | SymbolFieldBit(sfWarrantsPerShare);

using TSymbolsDataArray_Name = TSymbolsDataArrayOf<0>;
using TSymbolsDataArray_NameGicsCode = TSymbolsDataArrayOf<SymbolFieldBit(sfGicsCode)>;
using TSymbolsDataArray_NameUnderlyingSecurityType = TSymbolsDataArrayOf<
    SymbolFieldBit(sfSecurityType) | SymbolFieldBit(sfSecurityIssueName) | SymbolFieldBit(sfUnderlyingId) |
    SymbolFieldBit(sfUnderlyingSymbol) | SymbolFieldBit(sfIssuerSymbol) | SymbolFieldBit(sfExpiryDate) |
    SymbolFieldBit(sfExercisePrice) | SymbolFieldBit(sfContractMultiplier) | SymbolFieldBit(sfExerciseType) |
    SymbolFieldBit(sfWarrantsPerShare) | SymbolFieldBit(sfCallOrPut)>;
using TSymbolsDataArray_Wendrix = TSymbolsDataArrayOf<WendrixSymbolFields>;
using TSymbolsDataArray_WendrixOptionWarrant = TSymbolsDataArrayOf<WendrixSymbolFields | OptionSymbolFields>;

class TSymbolsDataArray_WendrixTmc : public TSymbolsDataArrayOf<WendrixSymbolFields | SymbolFieldBit(sfTmcLegs) |
                                                                SymbolFieldBit(sfContractMultiplier)> {
public:
    std::unique_ptr<TSymbolsDataArray> CreateSameClass() const override
    {
        return std::make_unique<TSymbolsDataArray_WendrixTmc>();
    }
    // Makes room for count legs: a leg array that is too short grows to
    // three beyond the count (cut it to the final count through GetTmcLegs).
    void SetTmcLegCount(int i, int count);
};

class TDataMessage_Symbols : public TDataMessage {
public:
    explicit TDataMessage_Symbols(double time) : TDataMessage(dmtSymbols, time) {}
    // Copies both arrays (the forwarders hand one message to each item).
    TDataMessagePtr CreateCopy() const override;
    std::unique_ptr<TSymbolsDataArray> Symbols;
    std::unique_ptr<TListActionDataArray> ListActions;
};

// ---- news ----

struct TNewsItem {
    std::uint8_t SourceId = 0;
    double ReleaseDateTime = 0;
    std::string OriginalAnnouncer;
    std::vector<std::string> Announcers;
    std::string Headline;
    std::uint8_t DocMediaType = 0;
    std::string Ref;
    std::uint8_t Sensitivity = 0;
    int PageCount = 0;
    std::string Uri;
    double ReceivedDateTime = 0;
    bool HasSourceId = false, HasReleaseDateTime = false, HasOriginalAnnouncer = false, HasHeadline = false,
         HasDocMediaType = false, HasRef = false, HasSensitivity = false, HasPageCount = false, HasUri = false,
         HasReceivedDateTime = false;
};

class TNewsItems {
public:
    int AddItem()
    {
        FItems.emplace_back();
        return Count() - 1;
    }
    // Adds a code once.
    void AddAnnouncer(int index, const std::string& code);
    const std::string& GetOriginalAnnouncer(int index) const { return FItems.at(index).OriginalAnnouncer; }
    void SetReleaseDateTime(int i, double v) { At(i).ReleaseDateTime = v, At(i).HasReleaseDateTime = true; }
    void SetPageCount(int i, int v) { At(i).PageCount = v, At(i).HasPageCount = true; }
    void SetRef(int i, const std::string& v) { At(i).Ref = v, At(i).HasRef = true; }
    void SetUri(int i, const std::string& v) { At(i).Uri = v, At(i).HasUri = true; }
    void SetHeadline(int i, const std::string& v) { At(i).Headline = v, At(i).HasHeadline = true; }
    void SetOriginalAnnouncer(int i, const std::string& v)
    {
        At(i).OriginalAnnouncer = v, At(i).HasOriginalAnnouncer = true;
    }
    void SetSensitivity(int i, std::uint8_t v) { At(i).Sensitivity = v, At(i).HasSensitivity = true; }
    void SetDocMediaType(int i, std::uint8_t v) { At(i).DocMediaType = v, At(i).HasDocMediaType = true; }
    void SetSourceId(int i, std::uint8_t v) { At(i).SourceId = v, At(i).HasSourceId = true; }
    void SetReceivedDateTime(int i, double v) { At(i).ReceivedDateTime = v, At(i).HasReceivedDateTime = true; }
    // -1 when no item has the reference.
    int FindByRef(const std::string& ref) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    const TNewsItem& Item(int i) const { return FItems.at(i); }

private:
    TNewsItem& At(int i) { return FItems.at(i); }
    std::vector<TNewsItem> FItems;
};

class TDataMessage_NewsItems : public TDataMessage {
public:
    explicit TDataMessage_NewsItems(double time) : TDataMessage(dmtNewsItems, time) {}
    TDataMessagePtr CreateCopy() const override { return std::make_unique<TDataMessage_NewsItems>(*this); }
    TNewsItems Items;
};

} // namespace ulmar
