// The C++ writer against bodies from the independent encoder in
// tests/tools/rifgolden.py, and the reader on those bodies: a fault shared by
// our reader and writer cannot hide behind a round trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "tests/broker/Kolapi/RifTestSupport.h"
#include "tests/broker/Kolapi/rif/SourceTree.h"
#include "broker/Kolapi/rif/RifParams.h"
#include "broker/Kolapi/rif/RifRequests.h"

using namespace kolapi;
using kolapi::test::FromHex;
using kolapi::test::Hex;
using kolapi::test::SourceDir;

namespace {

std::map<std::string, std::string> Golden()
{
    const std::string cmd = "python3 " + SourceDir() + "/tests/tools/rifgolden.py";
    std::map<std::string, std::string> out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[65536];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line(buf);
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        const auto sp = line.find(' ');
        out[line.substr(0, sp)] = line.substr(sp + 1);
    }
    EXPECT_EQ(::pclose(p), 0);
    return out;
}

TRifOrder7* SampleOrder()
{
    auto* o = new TRifOrder7();
    o->SetInteger(1, 11);
    o->SetString(2, u"B");
    o->SetInteger(9, 5);
    o->SetDouble(13, 1.25);
    o->SetLong(16, -2);
    o->SetString(23, u"id");
    o->SetBoolean(26, true);
    o->SetDouble(31, 2.5);
    auto* nested = new TRifOrder7();
    nested->SetInteger(1, 2);
    nested->SetString(2, u"S");
    o->Get<TRifOrder7Array>(33)->Add(nested);
    auto* report = new TRifExecutionReport2();
    report->SetInteger(1, 3);
    report->SetString(2, u"r");
    report->SetDouble(5, -0.5);
    report->SetLong(9, std::int64_t{1} << 40);
    o->Get<TRifExecutionReport2Array>(37)->Add(report);
    o->Get<TRifExecutionReport2Array>(37)->Add(nullptr);
    o->SetInteger(40, -7);
    return o;
}

std::string Full(TRifTypeWrapper* o)
{
    std::unique_ptr<TRifTypeWrapper> own(o);
    TRifMemoryStream s;
    own->WriteFull(s);
    return Hex(s);
}

std::string Body(TRifRequest* r)
{
    std::unique_ptr<TRifRequest> own(r);
    TRifMemoryStream s;
    own->Serialize(s);
    return Hex(s);
}

TEST(RifGolden, WriterMatchesTheIndependentEncoder)
{
    const auto golden = Golden();
    const std::map<std::string, std::function<std::string()>> ours = {
        {"order7", [] { return Full(SampleOrder()); }},
        {"position",
         [] {
             auto* p = new TRifPosition();
             p->SetInteger(1, 1);
             p->SetString(6, u"EUR");
             p->SetBoolean(13, true);
             p->SetDouble(9, 9.75);
             p->SetLong(12, 12);
             return Full(p);
         }},
        {"forwardpoint",
         [] {
             auto* f = new TRifForwardPoint();
             f->SetDouble(4, 1.0);
             f->SetDouble(5, 2.0);
             f->SetLong(6, 6);
             return Full(f);
         }},
        {"businesserror7", [] { return Full(new TRifBusinessError(7)); }},
        {"stringarray",
         [] {
             auto* a = new TRifStringArray();
             a->Add(new TRifString(u"AB"));
             a->Add(nullptr);
             a->Add(new TRifString());
             return Full(a);
         }},
        {"AcceptOrder",
         [] {
             auto* r = new TRifAcceptOrderRequest();
             r->SetParams(1, 2, 3, 4, 1.5, 6);
             return Body(r);
         }},
        {"CancelRfq",
         [] {
             auto* r = new TRifCancelRfqRequest();
             r->SetParams(3, 77);
             return Body(r);
         }},
        {"OTListCounterparties",
         [] {
             auto* r = new TRifOTListCounterpartiesRequest();
             r->SetParams(1);
             return Body(r);
         }},
        {"ListAvailableForwardPoints",
         [] {
             auto* r = new TRifListAvailableForwardPointsRequest();
             r->SetParams(7, 9, 1);
             return Body(r);
         }},
        {"IssueOrder4",
         [] {
             auto* r = new TRifIssueOrder4Request();
             r->SetParams(4, std::unique_ptr<TRifOrder7>(SampleOrder()), std::make_unique<TRifOCOGroupArray>());
             return Body(r);
         }},
        {"SearchUserAccountIDs",
         [] {
             TRifSearchCriteria c;
             c.Set(0x40).Integer = 12;
             c.Set(0x1).Boolean = true;
             auto* r = new TRifSearchUserAccountIDsRequest();
             r->SetParams(3, c);
             return Body(r);
         }},
        {"Login4",
         [] {
             auto* r = new TRifLogin4Request();
             const std::u16string v[] = {u"u"};
             r->SetParams(241, std::vector<std::int32_t>{1}, v);
             return Body(r);
         }},
    };
    ASSERT_EQ(golden.size(), ours.size());
    for (const auto& [name, make] : ours) {
        ASSERT_TRUE(golden.count(name)) << name;
        EXPECT_EQ(make(), golden.at(name)) << name;
    }
    // And the reader takes the golden record bodies back to the same bytes.
    for (const char* name : {"order7", "position", "forwardpoint", "businesserror7", "stringarray"}) {
        auto bytes = FromHex(golden.at(name));
        TRifMemoryStream s(bytes.data(), bytes.size());
        std::unique_ptr<TRifTypeWrapper> o(RifStreamReader::ReadObject(s));
        ASSERT_NE(o, nullptr) << name;
        EXPECT_EQ(s.Position(), s.Size()) << name;
        TRifMemoryStream back;
        o->WriteFull(back);
        EXPECT_EQ(Hex(back), golden.at(name)) << name;
    }
}

} // namespace
