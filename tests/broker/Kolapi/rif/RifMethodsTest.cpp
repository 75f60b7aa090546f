// The server-method catalogue: every request built from plain values and
// flat records through its SetParams, checked against the method table (read here from the data file
// on its own) and decoded again; the correlations; the criteria searches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/broker/Kolapi/RifTestSupport.h"
#include "tests/broker/Kolapi/rif/SourceTree.h"
#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/rif/RifAccessors.h"
#include "broker/Kolapi/flat/RifBuilders.h"
#include "broker/Kolapi/rif/RifCorrelations.h"
#include "broker/Kolapi/rif/RifParams.h"
#include "broker/Kolapi/rif/RifRequests.h"

using namespace kolapi;
using kolapi::test::Hex;
using kolapi::test::MakeFilled;
using kolapi::test::SourceDir;

namespace {

struct TableRow {
    std::int32_t id = 0;
    std::string name;
    bool issuing = false;
    std::vector<std::string> params;
};

std::vector<TableRow> ReadTable()
{
    std::ifstream in(SourceDir() + "/broker/Kolapi/data/RifMethods.txt");
    std::vector<TableRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        TableRow r;
        std::string issuing, result, flags, colon, p;
        ls >> r.id >> r.name >> issuing >> result >> flags >> colon;
        r.issuing = issuing == "y";
        while (ls >> p)
            r.params.push_back(p);
        rows.push_back(r);
    }
    return rows;
}

// The flat record each record parameter is built from, by method and
// parameter (1-based); a list parameter takes a list of these records.
struct FlatInputRow {
    const char* method;
    int param;
    const char* flat;
};
constexpr FlatInputRow kFlatInputs[] = {
    {"IssueExecutionReport", 3, "TFlatExecutionReportCopy"},
    {"ModifyAccountConvertPrices", 3, "TFlatAccountProp"},
    {"SetDefaultConversionRates", 2, "TFlatConversionRate"},
    {"AddNotionalAccount", 2, "TFlatNAGui"},
    {"ModifyNotionalAccount", 2, "TFlatNAGui"},
    {"SetCustomMrpsForGroup", 3, "TFlatMrp"},
    {"SetDefaultMrps", 2, "TFlatMrp"},
    {"AddProfile", 2, "TFlatProfile"},
    {"ModifyProfile", 2, "TFlatProfile"},
    {"AddAccountDetails2", 2, "TFlatAccountDetails2"},
    {"ModifyAccountDetails2", 2, "TFlatAccountDetails2"},
    {"AddUser_UserDetails4", 2, "TFlatUserDetails4"},
    {"AddUser_UserDetails4", 3, "TFlatAccountDetails2"},
    {"ModifyUser4", 2, "TFlatUserDetails4"},
    {"InsertOrUpdatePredictionData", 2, "TFlatQuoteAggregate"},
    {"SetSystemwideProperties", 2, "TFlatAccountProp2"},
    {"ModifyForwardInstrumentPortfolio", 2, "TFlatInstrumentAndValueDate"},
    {"ModifyForwardInstrumentPortfolio", 3, "TFlatInstrumentAndValueDate"},
    {"ModifyForwardPoints", 2, "TFlatForwardPoint"},
    {"LoadForwardCurve", 4, "TFlatForwardPoint"},
    {"IssueRfq3", 2, "TFlatRfq3"},
    {"ProcessExecutionReport", 2, "TFlatExecutionReport2"},
    {"IssueOrder3_Order7", 2, "TFlatOrder7"},
    {"IssueOrder3_Order7", 3, "TFlatOrder7"},
    {"IssueOrder3_Order7", 4, "TFlatOrder7"},
    {"IssueOrder4", 2, "TFlatOrder7"},
    {"IssueOrder4", 3, "TFlatOCOGroup"},
    {"ListQuoteHistory3", 7, "TFlatWeekHours"},
};

const FlatRecordDesc* FlatInputFor(const std::string& method, std::size_t param)
{
    for (const FlatInputRow& r : kFlatInputs)
        if (method == r.method && param + 1 == static_cast<std::size_t>(r.param))
            return FindFlatRecord(r.flat);
    return nullptr;
}

// Flat records stored back to back, every field set (from a filled record
// of their class); released with everything they point to.
struct FlatInput {
    const FlatRecordDesc* d = nullptr;
    int count = 0;
    std::unique_ptr<std::uint8_t[]> bytes;

    FlatInput(const FlatRecordDesc& desc, int n, int seed)
        : d(&desc), count(n), bytes(new std::uint8_t[std::size_t(n) * desc.Size]())
    {
        for (int k = 0; k < n; ++k) {
            std::unique_ptr<TRifTypeWrapper> filled(MakeFilled(*d->Source, seed + k));
            FlatRecordFromRif(*d, filled.get(), Item(k));
        }
    }
    FlatInput(FlatInput&&) = default;
    ~FlatInput()
    {
        for (int k = 0; bytes && k < count; ++k)
            FlatReleaseFields(*d, Item(k));
    }
    std::uint8_t* Item(int k) const { return bytes.get() + static_cast<std::size_t>(k) * d->Size; }
};

// The parameter that a request builds from its flat input.
std::unique_ptr<TRifTypeWrapper> BuildFromFlat(const RifClass& cls, const FlatInput& in)
{
    if (&cls == &RifClass_TRifOCOGroupArray)
        return RifOCOGroupsFromFlat(reinterpret_cast<const TFlatOCOGroup*>(in.Item(0)), in.count);
    if (&cls == &RifClass_TRifRfq3)
        return RifRfq3FromFlat(reinterpret_cast<const TFlatRfq3*>(in.Item(0)));
    std::unique_ptr<TRifTypeWrapper> p(cls.Create());
    if (auto* a = dynamic_cast<TRifCommonArrayTypeWrapper*>(p.get()))
        RifFillArrayFromFlat(*in.d, in.Item(0), in.count, *a);
    else
        RifFillFromFlat(*in.d, in.Item(0), static_cast<TRifUserTypeWrapper&>(*p));
    return p;
}

// A distinct plain argument per position, of the parameter's kind.
RifArg PlainArg(const std::string& kind, int i)
{
    if (kind == "Integer")
        return std::int32_t(100 + i);
    if (kind == "Long")
        return std::int64_t((std::int64_t{1} << 33) + i);
    if (kind == "Double")
        return 0.5 + i;
    if (kind == "Boolean")
        return true;
    if (kind == "String")
        return std::u16string(u"p") + char16_t(u'a' + i);
    if (kind == "IntegerArray")
        return std::vector<std::int32_t>{i, i + 1};
    if (kind == "StringArray")
        return std::vector<std::u16string>{u"k", u""};
    return std::unique_ptr<TRifTypeWrapper>(); // a record: from flat input
}

std::vector<std::uint8_t> WireOf(const RifArg& a)
{
    TRifMemoryStream w;
    if (auto* p = std::get_if<std::int32_t>(&a))
        TRifInteger(*p).WriteFull(w);
    else if (auto* p = std::get_if<std::int64_t>(&a))
        TRifLong(*p).WriteFull(w);
    else if (auto* p = std::get_if<double>(&a))
        TRifDouble(*p).WriteFull(w);
    else if (auto* p = std::get_if<bool>(&a))
        TRifBoolean(*p).WriteFull(w);
    else if (auto* p = std::get_if<std::u16string>(&a))
        TRifString(*p).WriteFull(w);
    else if (auto* p = std::get_if<std::vector<std::int32_t>>(&a))
        std::unique_ptr<TRifTypeWrapper>(RifMakeIntegerArray(*p))->WriteFull(w);
    else if (auto* p = std::get_if<std::vector<std::u16string>>(&a))
        std::unique_ptr<TRifTypeWrapper>(RifMakeStringArray(*p))->WriteFull(w);
    else
        RifStreamWriter::WriteFullObject(w, std::get<std::unique_ptr<TRifTypeWrapper>>(a).get());
    return std::vector<std::uint8_t>(w.Memory(), w.Memory() + w.Size());
}

// The flat fields that hold values in place (pointer fields lead to records
// the builder tests cover) must survive flat -> request -> wire -> record -> flat.
// Fields the builder replaces by a fresh unique name are left out.
void ExpectSameFlatValues(const FlatRecordDesc& d, const std::uint8_t* want, const std::uint8_t* got,
                          const std::string& m)
{
    for (int f = 0; f < d.FieldCount; ++f) {
        const FlatFieldDesc& fd = d.Fields[f];
        switch (fd.Enc) {
            case FlatEnc::Int32:
            case FlatEnc::Int64:
            case FlatEnc::Double:
            case FlatEnc::Bool8:
            case FlatEnc::UInt8:
            case FlatEnc::Side32:
            case FlatEnc::Float:
            case FlatEnc::Text: break;
            default: continue;
        }
        if ((d.Source == &RifClass_TRifOrder7 && fd.From == 23) || (d.Source == &RifClass_TRifRfq3 && fd.From == 14))
            continue;
        const std::size_t n = std::size_t{fd.Count} * fd.Width;
        EXPECT_EQ(Hex(std::vector<std::uint8_t>(want + fd.Offset, want + fd.Offset + n)),
                  Hex(std::vector<std::uint8_t>(got + fd.Offset, got + fd.Offset + n)))
            << m << ' ' << d.Name << " at " << fd.Offset;
    }
}

// One parameter on the wire: the argument's own bytes, decoded again to its
// class; a record built from flat input carries that input's values back.
void ExpectParam(TRifMemoryStream& s, const std::vector<std::uint8_t>& want, const RifClass& cls, const FlatInput* flat,
                 const std::string& m)
{
    const std::uint64_t start = s.Position();
    ASSERT_LE(start + want.size(), s.Size()) << m;
    const std::vector<std::uint8_t> got(s.Memory() + start, s.Memory() + start + want.size());
    EXPECT_EQ(Hex(got), Hex(want)) << m;
    s.SetPosition(start + want.size());
    // Records the client registry does not register can be written only.
    if (FindRifClassByTypeId(cls.TypeId) != &cls)
        return;
    s.SetPosition(start);
    std::unique_ptr<TRifTypeWrapper> v(RifStreamReader::ReadObject(s));
    ASSERT_NE(v, nullptr) << m;
    EXPECT_EQ(&v->ClassType(), &cls) << m;
    EXPECT_EQ(s.Position(), start + want.size()) << m;
    if (!flat)
        return;
    auto* a = dynamic_cast<TRifCommonArrayTypeWrapper*>(v.get());
    ASSERT_EQ(a ? a->GetCount() : 1, flat->count) << m;
    for (int k = 0; k < flat->count; ++k) {
        std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[flat->d->Size]());
        FlatRecordFromRif(*flat->d, a ? a->GetItem(k) : v.get(), back.get());
        ExpectSameFlatValues(*flat->d, flat->Item(k), back.get(), m);
        FlatReleaseFields(*flat->d, back.get());
    }
}

TEST(RifMethods, EveryMethodMatchesItsTable)
{
    const auto table = ReadTable();
    ASSERT_EQ(table.size(), 163u);
    ASSERT_EQ(RifAllMethodCount, 163);
    std::size_t flatUsed = 0;
    for (const TableRow& row : table) {
        const std::string m = row.name;
        std::unique_ptr<TRifRequest> r(RifCreateRequest(row.id));
        ASSERT_NE(r, nullptr) << m;
        EXPECT_EQ(r->Method().Name, m);
        EXPECT_EQ(std::string(r->ClassName()), "TRif" + m + "Request");
        EXPECT_EQ(r->IsIssuingCall(), row.issuing) << m;
        ASSERT_EQ(r->GetParamCount(), static_cast<int>(row.params.size())) << m;
        if (m.rfind("SearchUserAccount", 0) == 0)
            continue; // criteria, below
        // Plain values, and every record or record list from flat records.
        std::vector<RifArg> args;
        std::vector<std::vector<std::uint8_t>> wire;
        std::vector<std::unique_ptr<FlatInput>> flats;
        for (std::size_t i = 0; i < row.params.size(); ++i) {
            const RifClass& cls = *r->Method().Params[i];
            const std::string pm = m + " parameter " + std::to_string(i + 1);
            EXPECT_EQ(std::string(cls.Name), "TRif" + row.params[i]) << pm;
            RifArg a = PlainArg(row.params[i], static_cast<int>(i));
            std::unique_ptr<FlatInput> flat;
            if (std::holds_alternative<std::unique_ptr<TRifTypeWrapper>>(a)) {
                const FlatRecordDesc* d = FlatInputFor(m, i);
                ASSERT_NE(d, nullptr) << pm << ": a record parameter without its flat input";
                const bool list = cls.Element != nullptr;
                EXPECT_EQ(list ? cls.Element : &cls, d->Source) << pm << " from " << d->Name;
                flat = std::make_unique<FlatInput>(*d, list ? 2 : 1, static_cast<int>(i));
                a = BuildFromFlat(cls, *flat);
                ++flatUsed;
            }
            wire.push_back(WireOf(a));
            args.push_back(std::move(a));
            flats.push_back(std::move(flat));
        }
        r->SetParamsFrom(args);
        TRifMemoryStream s;
        r->Serialize(s);
        s.SetPosition(0);
        EXPECT_EQ(RifStreamReader::ReadByte(s), 0) << m;
        EXPECT_EQ(RifStreamReader::ReadInteger(s), row.id) << m;
        EXPECT_EQ(RifStreamReader::ReadInteger(s), -10) << m;
        EXPECT_EQ(RifStreamReader::ReadInteger(s), static_cast<int>(row.params.size())) << m;
        const bool swapped = m == "ListAvailableForwardPoints" || m == "ListAvailableCurrencyHolidays";
        for (std::size_t i = 0; i < row.params.size(); ++i) {
            const std::size_t arg = swapped && i < 2 ? 1 - i : i;
            ExpectParam(s, wire[arg], *r->Method().Params[i], flats[arg].get(),
                        m + " parameter " + std::to_string(i + 1));
        }
        EXPECT_EQ(s.Position(), s.Size()) << m;
    }
    EXPECT_EQ(flatUsed, std::size(kFlatInputs));
}

TEST(RifMethods, SwappedArgumentsAndEmptyValues)
{
    TRifListAvailableCurrencyHolidaysRequest h;
    h.SetParams(7, 9);
    TRifMemoryStream s;
    h.Serialize(s);
    EXPECT_EQ(Hex(s), "00 00 00 00 ED FF FF FF F6 00 00 00 02 00 00 00 05 00 00 00 09 00 00 00 05 00 00 00 07");
    TRifCancelOrder2Request c;
    c.SetParams(1, u"", 2, false);
    TRifMemoryStream cs;
    c.Serialize(cs);
    EXPECT_NE(Hex(cs).find("00 00 00 09 00 00 00 00"), std::string::npos);
    TRifLogin4Request l;
    l.SetParams(241, {}, {});
    TRifMemoryStream ls;
    l.Serialize(ls);
    EXPECT_EQ(Hex(ls),
              "00 00 00 00 D5 FF FF FF F6 00 00 00 03 00 00 00 05 00 00 00 F1 FF FF FF FB 00 00 00 00 "
              "FF FF FF F7 00 00 00 00");
    TRifIssueOrder3_Order7Request o;
    o.SetParams(1, std::make_unique<TRifOrder7>(), nullptr, nullptr, true);
    TRifMemoryStream os;
    o.Serialize(os);
    EXPECT_TRUE(Hex(os).ends_with("00 00 00 00 00 00 00 00 00 00 00 01 01")) << Hex(os);
}

TEST(RifMethods, SelectorChoosesTheResult)
{
    TRifListAccountDetails3Request a;
    a.SetParams(-189, 1, 2);
    EXPECT_EQ(a.ExpectedResultClass(), &RifClass_TRifAccountDetails3Array);
    a.SetParams(-182, 1, 2);
    EXPECT_EQ(a.ExpectedResultClass(), &RifClass_TRifAccountChangedArray);
    a.SetParams(5, 1, 2);
    EXPECT_EQ(a.ExpectedResultClass(), nullptr);
    TRifLoadUserDetails2Request u;
    u.SetParams(195, 1, 2);
    EXPECT_EQ(u.ExpectedResultClass(), &RifClass_TRifUserDetails4);
    TRifListAvailableInstruments2Request i;
    i.SetParams(-233, 1);
    EXPECT_EQ(i.ExpectedResultClass(), &RifClass_TRifInstrument9Array);
    TRifAcceptOrderRequest single;
    EXPECT_EQ(single.ExpectedResultClass(), &RifClass_TRifInteger);
}

TEST(RifMethods, PasswordsNeverReachADump)
{
    TRifSetUserPasswordRequest p;
    p.SetParams(5, u"old-secret", u"new-secret");
    TRifLoginRequest l;
    l.SetParams(u"alice", u"pw-secret", 1, 2, 3, u"x");
    TRifLogin4Request l4;
    const std::u16string values[] = {u"alice", u"pw-secret"};
    l4.SetParams(241, std::vector<std::int32_t>{1, 2}, values);
    for (const TRifRequest* r : std::initializer_list<const TRifRequest*>{&p, &l, &l4}) {
        const std::string d = r->Describe();
        EXPECT_EQ(d.find("secret"), std::string::npos) << d;
        EXPECT_NE(d.find("***"), std::string::npos) << d;
    }
    // What carries no password still shows.
    EXPECT_NE(l.Describe().find(", 1, 2, 3, ***)"), std::string::npos) << l.Describe();
    EXPECT_NE(l4.Describe().find("241, TRifIntegerArray[2]{1,2}, ***"), std::string::npos) << l4.Describe();
}

// Exactly the parameters that may carry a password are masked, in every
// method of the catalogue.
TEST(RifMethods, OnlyPasswordParametersAreMasked)
{
    const std::map<std::string, std::set<std::size_t>> masked = {
        {"SetUserPassword", {2, 3}}, {"Login", {1, 2, 6}}, {"Login4", {3}}};
    for (const TableRow& row : ReadTable()) {
        std::unique_ptr<TRifRequest> r(RifCreateRequest(row.id));
        ASSERT_NE(r, nullptr) << row.name;
        std::vector<RifArg> args;
        for (std::size_t i = 0; i < row.params.size(); ++i) {
            const std::u16string secret = u"pw" + std::u16string(1, char16_t(u'a' + i));
            if (row.params[i] == "String")
                args.emplace_back(secret);
            else if (row.params[i] == "StringArray")
                args.emplace_back(std::vector<std::u16string>{secret});
            else
                args.push_back(PlainArg(row.params[i], static_cast<int>(i)));
        }
        r->SetParamsFrom(args);
        const std::string d = r->Describe();
        ASSERT_TRUE(d.starts_with(row.name + "(") && d.ends_with(")")) << d;
        std::vector<std::string> shown;
        std::istringstream in(d.substr(row.name.size() + 1, d.size() - row.name.size() - 2));
        for (std::string part; std::getline(in, part, ',');) {
            if (part.starts_with(" "))
                part.erase(0, 1);
            if (!shown.empty() && shown.back().find('{') != std::string::npos && shown.back().back() != '}')
                shown.back() += "," + part; // inside a list
            else
                shown.push_back(part);
        }
        ASSERT_EQ(shown.size(), row.params.size()) << d;
        const auto it = masked.find(row.name);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const bool secret = it != masked.end() && it->second.count(i + 1);
            EXPECT_EQ(shown[i] == "***", secret) << d << " parameter " << i + 1;
            if (secret) {
                EXPECT_EQ(d.find("pw" + std::string(1, char('a' + i))), std::string::npos) << d;
            }
        }
    }
}

TEST(RifMethods, CriteriaBecomeTwoParallelLists)
{
    TRifSearchCriteria c;
    c.Set(0x1).Boolean = true;
    c.Set(0x40).Integer = 12;
    TRifSearchUserAccountIDsRequest r;
    r.SetParams(3, c);
    TRifMemoryStream s;
    r.Serialize(s);
    EXPECT_EQ(Hex(s),
              "00 00 00 01 00 FF FF FF F6 00 00 00 03 00 00 00 05 00 00 00 03 "
              "FF FF FF FB 00 00 00 02 00 00 00 06 00 00 00 01 "
              "FF FF FF F6 00 00 00 02 00 00 00 01 01 00 00 00 05 00 00 00 0C");

    TRifSearchCriteria order;
    order.Set(0x100).Boolean = true;
    order.Set(0x8000).Boolean = false;
    order.Set(0x800).String = u"n";
    order.Set(0x400).List = {4};
    order.Set(0x10000); // outside the table
    auto codes = [&](bool pt) {
        TRifIntegerArray k;
        TRifObjectArray v;
        RifBuildCriteria(order, pt, k, v);
        EXPECT_EQ(k.GetCount(), v.GetCount());
        std::vector<std::int32_t> out;
        out.reserve(static_cast<std::size_t>(k.GetCount()));
        for (int i = 0; i < k.GetCount(); ++i)
            out.push_back(k.Item(i)->Value);
        return out;
    };
    EXPECT_EQ(codes(false), (std::vector<std::int32_t>{7, 17, 11, 9}));
    EXPECT_EQ(codes(true), (std::vector<std::int32_t>{7, 11, 9}));
    TRifSearchCriteria outside;
    outside.Set(0x10000);
    TRifSearchUserAccountsPositionsAndTickets2Request p;
    p.SetParams(1, 2, outside);
    TRifMemoryStream ps;
    p.Serialize(ps);
    EXPECT_TRUE(Hex(ps).ends_with("FF FF FF FB 00 00 00 00 FF FF FF F6 00 00 00 00")) << Hex(ps);
}

std::unique_ptr<TRifMethod> Call(TRifRequest* r)
{
    auto m = std::make_unique<TRifMethod>(0, 0);
    m->SetRequest(r);
    return m;
}

TRifRequest* Accept(std::int32_t key, bool absent = false)
{
    auto* r = new TRifAcceptOrderRequest();
    r->SetParams(1, 2, key, 4, 0.0, 6);
    if (absent)
        r->SetParam(2, nullptr);
    return r;
}
TRifRequest* Reverse(std::int32_t key)
{
    auto* r = new TRifReversePendingOrderRequest();
    r->SetParams(1, key, 3);
    return r;
}
TRifRequest* CancelRfq(std::int32_t key)
{
    auto* r = new TRifCancelRfqRequest();
    r->SetParams(1, key);
    return r;
}
TRifRequest* ConfirmRfq(std::int32_t key)
{
    auto* r = new TRifConfirmRfqRequest();
    r->SetParams(1, key, u"");
    return r;
}
TRifRequest* AcceptRfq(std::int32_t key)
{
    auto* r = new TRifAcceptRfqRequest();
    r->SetParams(1, key, 0, 0, 0);
    return r;
}
TRifRequest* Requote(std::int32_t key)
{
    auto* r = new TRifRequoteRfqOrderRequest();
    r->SetParams(1, key, 0, 0, 0);
    return r;
}
TRifRequest* Positions(std::int32_t a)
{
    auto* r = new TRifListFMPositionsRequest();
    r->SetParams(a, a + 1);
    return r;
}

TEST(RifCorrelations, PairsThatMustNotOvertake)
{
    struct Case {
        const char* name;
        TRifRequest* a;
        TRifRequest* b;
        bool correlated;
    };
    const Case cases[] = {
        {"accept/reverse same order", Accept(42), Reverse(42), true},
        {"accept/reverse other order", Accept(42), Reverse(43), false},
        {"two zero keys", Accept(0), Accept(0), false},
        {"absent key and 5", Accept(0, true), Accept(5), false},
        {"two absent keys", Accept(0, true), Accept(0, true), false},
        {"cancel/confirm same rfq", CancelRfq(7), ConfirmRfq(7), true},
        {"accept rfq/requote", AcceptRfq(8), Requote(8), true},
        {"rfq keys differ", CancelRfq(7), AcceptRfq(9), false},
        {"order and rfq never mix", Accept(7), AcceptRfq(7), false},
        {"position listings", Positions(1), Positions(9), true},
        {"listing and order", Positions(1), Accept(1), false},
    };
    for (const Case& c : cases) {
        auto ma = Call(c.a), mb = Call(c.b);
        EXPECT_EQ(ma->Correlates(mb.get()), c.correlated) << c.name;
        EXPECT_EQ(mb->Correlates(ma.get()), c.correlated) << c.name;
    }
    EXPECT_EQ(GetOrderKey(nullptr), -1);
    auto lone = Call(Accept(3));
    TRifMethod empty(0, 0);
    EXPECT_FALSE(empty.Correlates(lone.get()));
    EXPECT_FALSE(lone->Correlates(&empty));
    EXPECT_FALSE(lone->Correlates(nullptr));
}

} // namespace
