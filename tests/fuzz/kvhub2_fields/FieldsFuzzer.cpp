// The field reader over any group and any bounds, and producer output read
// back (structure-aware).
//
// Input: byte 0 picks the mode. Even: bytes 1-2 name a group-typed field of
// the table, the rest is walked as that group's value with every member
// declared, nested groups and repeated elements included. Odd: byte 1 picks a
// subscription type, the rest is the code text; the produced request must
// pass the header checks and read back field by field to its end.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/kvhub2/feed/codec/WendrixMessageParser.h"
#include "sys/tz/TZDB.h"
#include "tests/fuzz/support/FuzzSupport.h"

using namespace ulmar;

namespace {

// Declaration order matters: defs is built from services, so services must come first. The
// constructor loads the tables, then keeps the index of each group-typed field, from which the
// even mode picks one.
struct Tables {
    TServices services;
    TWyvMessageDefs defs{services};
    std::vector<int> groupFields;
    Tables()
    {
        defs.LoadTables();
        for (int i = 0; i < static_cast<int>(defs.Fields.size()); ++i)
            if (defs.Fields[i].DataType == wyvdtGroup)
                groupFields.push_back(i);
    }
};

// Declares every member that has a parser field name, nested groups too.
void DeclareAll(TMessageTypeParserGroupField& g, const TWyvMessageDefs& defs, int depth)
{
    // Ids start at 1 because Walk takes pid 0 as a field with no declared id, whose repeated
    // elements it does not read.
    for (std::uint16_t pid = 1; pid < ParserFieldNameCount; ++pid) {
        const std::string name = TWyvMessageDefs::ParserFieldName(pid);
        for (const auto& m : g.Members()) {
            const auto& field = defs.Fields[m.FieldIndex];
            if (!SameTextCI(field.Name, name))
                continue;
            TMessageTypeParserGroupField* nested = g.DeclareField(pid, field.DataType);
            // The depth limit ends the recursion even if a group can contain itself. Members are
            // declared for depths 0 to 6; a group nested below that is declared but gets none of
            // its own.
            if (nested && depth < 6)
                DeclareAll(*nested, defs, depth + 1);
            // The first member with the name wins, so an id is declared at most once per group.
            break;
        }
    }
}

// Reads one group to its end and recurses into nested ones. Bounds given to SetData are inclusive,
// so a value at 10 of size 4 is passed as 10 to 13, and an empty one has its end one before its
// start.
void Walk(TMessageTypeParserGroupField& g, const TBytes& bytes)
{
    std::uint8_t type;
    std::uint16_t pid;
    TMessageTypeParserGroupField* nested;
    int start, size, fixed;
    bool repeated;
    while (g.ReadField(type, pid, nested, start, size, fixed, repeated)) {
        if (start < 0 || start + size > static_cast<int>(bytes.size()))
            wyv::fuzz::fail("value outside the bytes");
        if (repeated && pid != 0) {
            int es, en;
            for (int nr = 0; g.ReadElementBounds(pid, nr, es, en, fixed, start + size - 1); ++nr) {
                if (nested) {
                    nested->SetData(&bytes, es, es + en - 1);
                    Walk(*nested, bytes);
                }
                // Moves past this element, nested content included, before the loop asks for the
                // next one.
                g.SetPosition(es + en);
            }
        } else if (nested) {
            nested->SetData(&bytes, start, start + size - 1);
            Walk(*nested, bytes);
        }
        // Goes to the end of the whole value, wherever the element loop or the nested walk
        // stopped, so that the next ReadField starts at the following field.
        g.SetPosition(start + size);
    }
}

void Produced(const std::uint8_t* data, std::size_t size)
{
    static TServices services;
    static TMessageParser parser(services);
    // Gives types 3 to 28. Byte 30, for example, gives 3 + 4 = 7.
    const std::uint8_t type = static_cast<std::uint8_t>(3 + data[0] % 26);
    if (!SubscribeProducerTable[type].ProducerClass)
        return;
    const std::string code(reinterpret_cast<const char*>(data + 1), size - 1);
    if (code.find('\0') != std::string::npos)
        return;
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_NewsHistory news;
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_SearchAccount search;
    search.SearchText = code;
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_2Strings2SymbolSources holdings;
    holdings.Symbol = code;
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_Quote quote(true, static_cast<std::uint32_t>(size), 1);
    // Dated requests with and without their dates; the UTC zone is handle 0.
    static const int utc = services.Timezones().Add(wyv::CTZDB::getTimezone());
    // The top three bits of the type byte also choose the day: 0xA0 gives 5 * 7000 added to the
    // base, so 60569.
    const double day = 25569.0 + (data[0] >> 5) * 7000.0;
    // The mask is -1 when the top bit is set, which keeps the day, and 0 otherwise, which leaves
    // no date.
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_DataDate date(static_cast<int>(day) & -(data[0] >> 7));
    // Each date has its own bit, so one can be present without the other. With both set, the first
    // is a quarter of a day later than the second.
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_2DateTimes range(data[0] & 0x20 ? day + 0.25 : 0,
                                                                 data[0] & 0x40 ? day : 0);
    TFeedSvc_Wendrix_PhysicalSubscriptionParams_PriceHistory history;
    history.SymbolSource = static_cast<std::uint8_t>(size % 33);
    history.Interval = static_cast<std::uint8_t>(size % 5);
    history.From = range.From;
    history.To = range.To;
    // Stays null for types that take no extra parameters.
    const TFeedSvc_Wendrix_PhysicalSubscriptionParams* p = nullptr;
    if (type == wyvstNewsItemsHistory)
        p = &news;
    if (type == wyvstSearchAccount)
        p = &search;
    if (type == wyvstHoldingsBySymbol)
        p = &holdings;
    if (type == wyvstQuote)
        p = &quote;
    if (type == wyvstHistoricalTrade)
        p = &date;
    if (type == wyvstBrokerActivityReport || type == wyvstStockActivityReport)
        p = &range;
    if (type == wyvstHistoricalPrice)
        p = &history;
    std::optional<TBytes> m;
    try {
        m = parser.CreateSubscriptionStream(1, code, type, p, utc, static_cast<int>(size), true, 0, 30);
    } catch (const EMessageParseError&) {
        return; // a code too long for its field
    }
    if (!m)
        return;
    try {
        (void)parser.CheckRawMessage(*m); // requests have no parser: nil, never a fault
    } catch (const EMessageParseError&) {
        wyv::fuzz::fail("produced request fails the header checks");
    }
    int index;
    // The type id is stored low byte first: bytes 0x34, 0x12 make 0x1234.
    if (!parser.Defs().FindMessageByTypeId((*m)[5] | ((*m)[6] << 8), index))
        wyv::fuzz::fail("unknown type id");
    TMessageTypeParserGroupField g(services, 0, parser.Defs().Messages[index].FieldIndex, parser.Defs());
    // Leaves out the header and the final checksum byte: in a message of 20 bytes the last one
    // read is at 18.
    g.SetData(&*m, WyvHeaderSize, static_cast<int>(m->size()) - 2);
    try {
        Walk(g, *m);
    } catch (const EMessageParseError&) {
        wyv::fuzz::fail("produced request does not read back");
    }
    services.TakeLog();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    if (data[0] & 1) {
        Produced(data + 1, size - 1);
        return 0;
    }
    // Built on the first even input that gets here and kept, so the tables load once.
    static Tables t;
    if (size < 3)
        return 0;
    // Low byte first, then wrapped to the list: bytes 5 and 1 make 261, which among 100 groups
    // picks place 61.
    const int field = t.groupFields[(data[1] | (data[2] << 8)) % t.groupFields.size()];
    // Readers are kept per field, so members are declared once. Being constructed after t, the map
    // is destroyed before the services and defs its readers were given.
    static std::map<int, std::unique_ptr<TMessageTypeParserGroupField>> readers;
    auto& reader = readers[field];
    if (!reader) {
        reader = std::make_unique<TMessageTypeParserGroupField>(t.services, 0, field, t.defs);
        DeclareAll(*reader, t.defs, 0);
    }
    TMessageTypeParserGroupField& g = *reader;
    const TBytes bytes(data + 3, data + size);
    // The reader outlives bytes, so this must run before each walk. With no value bytes the end is
    // -1, an empty range.
    g.SetData(&bytes, 0, static_cast<int>(bytes.size()) - 1);
    try {
        // Arbitrary bytes may be refused with a parse error; only a value outside the array or
        // another exception fails the run.
        Walk(g, bytes);
    } catch (const EMessageParseError&) {
    }
    t.services.TakeLog();
    return 0;
}
