// Data messages of lists: symbol lists with their list actions and news
// items. Plain objects, one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/WyvAPI/kvhub2/model/DataMessages.h"

namespace ulmar {

enum : std::uint8_t {
    dmtSymbols = 19,
    dmtNewsItems = 20,
};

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
    sfWendrixSecurityName = 20,
    sfWendrixSecurityAddress = 21,
    sfWendrixSecurityType = 22,
    sfCallOrPut = 23,
    sfContractSize = 24,
    sfExpiryDate = 25,
    sfExercisePrice = 26,
    sfTmcLegs = 36,
};

struct TSymbolElement {
    std::string Symbol;
    std::string WendrixSecurityName;
    std::string WendrixSecurityAddress;
    std::uint16_t WendrixSecurityType = 0;
    std::uint8_t CallOrPut = 0;
    double ContractSize = 0;
    double ExpiryDate = 0;
    std::int64_t ExercisePrice = 0; // x 10000
    TTmcLegs TmcLegs;
    std::uint64_t Present = 0; // bit n: field id n
};

// The symbol data of a list; the classes differ in the fields their
// elements carry (the setters of a class refuse no field here).
class TSymbolsDataArray {
public:
    virtual ~TSymbolsDataArray() = default;
    virtual std::unique_ptr<TSymbolsDataArray> CreateSameClass() const = 0;

    int Append(const std::string& symbol = "");
    int Count() const { return static_cast<int>(FElements.size()); }
    const TSymbolElement& Element(int index) const { return FElements.at(index); }
    bool HasField(int index, int fieldId) const { return (FElements.at(index).Present >> fieldId) & 1; }
    TTmcLegs& GetTmcLegs(int index) { return FElements.at(index).TmcLegs; }

    void SetElemSymbol(int index, const std::string& code) { FElements.at(index).Symbol = code; }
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

class TSymbolsDataArray_Wendrix : public TSymbolsDataArray {
public:
    void SetWendrixSecurityName(int i, const std::string& v) { Mark(i, sfWendrixSecurityName).WendrixSecurityName = v; }
    void SetWendrixSecurityAddress(int i, const std::string& v)
    {
        Mark(i, sfWendrixSecurityAddress).WendrixSecurityAddress = v;
    }
    void SetWendrixSecurityType(int i, std::uint16_t v) { Mark(i, sfWendrixSecurityType).WendrixSecurityType = v; }
};

class TSymbolsDataArray_WendrixOptionWarrant : public TSymbolsDataArray_Wendrix {
public:
    std::unique_ptr<TSymbolsDataArray> CreateSameClass() const override
    {
        return std::make_unique<TSymbolsDataArray_WendrixOptionWarrant>();
    }
    void SetCallOrPut(int i, std::uint8_t v) { Mark(i, sfCallOrPut).CallOrPut = v; }
    void SetContractSize(int i, double v) { Mark(i, sfContractSize).ContractSize = v; }
    void SetExpiryDate(int i, double v) { Mark(i, sfExpiryDate).ExpiryDate = v; }
    void SetExercisePrice(int i, std::int64_t v) { Mark(i, sfExercisePrice).ExercisePrice = v; }
};

class TSymbolsDataArray_WendrixTmc : public TSymbolsDataArray_Wendrix {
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
