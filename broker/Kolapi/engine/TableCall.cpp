/*
 * Turns a raw host call into a typed request, and the answer into a flat result, guided by a call
 * description instead of one class per call. The constructor copies everything the host passed,
 * because the request is built later, when the host may have changed or freed its memory. Invoke
 * then builds the request from those copies and posts it, and MakeResult converts the answer once
 * the method has completed. The kinds in the description tie the two halves together: what the
 * constructor keeps for a kind is what BuildRequest reads for it.
 */
#include "broker/Kolapi/engine/TableCall.h"

#include <cstring>
#include <stdexcept>

#include "broker/Kolapi/flat/FlatCopies.h"
#include "broker/Kolapi/flat/FlatRecords.h"
#include "broker/Kolapi/flat/KolapiMemory.h"
#include "broker/Kolapi/flat/KolapiUtils.h"
#include "broker/Kolapi/flat/RifBuilders.h"
#include "broker/Kolapi/rif/RifLog.h"
#include "broker/Kolapi/rif/RifRequests.h"

namespace kolapi {

std::u16string WideText(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// The text must carry a byte length in the four bytes before it; a plain NUL-terminated text must
// go through WideText instead. A prefix of 6 gives three units, and NUL units inside the text are
// kept.
std::u16string BStrText(const char16_t* text)
{
    if (!text)
        return {};
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const std::uint8_t*>(text) - 4, 4);
    return std::u16string(text, bytes / 2);
}

namespace {

// 256 two-byte units make one 512-byte slot.
constexpr std::size_t kSlotUnits = 256;

// A list head as the host passes it: count, then a pointer to the elements.
struct THostHead {
    std::int32_t Count;
    const void* Items;
};

// A null head reads as count 0 with no elements, which the list readers turn into an empty list.
THostHead HeadAt(const void* p)
{
    THostHead h{0, nullptr};
    if (p)
        std::memcpy(&h, p, sizeof h);
    return h;
}

// A null pointer, a zero count and a negative count all give an empty list.
std::vector<std::int32_t> IntsFrom(const void* items, std::int32_t count)
{
    std::vector<std::int32_t> v;
    if (!items || count < 1)
        return v;
    v.resize(static_cast<std::size_t>(count));
    std::memcpy(v.data(), items, v.size() * 4);
    return v;
}

// 512-byte slots: a text ends at its first NUL unit or fills the slot.
std::vector<std::u16string> TextsFrom(const void* items, std::int32_t count)
{
    std::vector<std::u16string> v;
    if (!items || count < 1)
        return v;
    const auto* slots = static_cast<const char16_t*>(items);
    for (std::int32_t i = 0; i < count; ++i) {
        // The step is a whole slot, whatever the length of the text: slot 2 starts at unit 512,
        // which is byte 1024.
        const char16_t* s = slots + static_cast<std::size_t>(i) * kSlotUnits;
        std::size_t n = 0;
        while (n < kSlotUnits && s[n] != 0)
            ++n;
        // Built with an explicit length, because a text that fills its slot has no NUL to stop at.
        v.emplace_back(s, n);
    }
    return v;
}

// How each record is copied where the host gives no block or list.
FlatCopyRule CopyRuleOf(const char* flat)
{
    const std::string n = flat;
    if (n == "TFlatProfile" || n == "TFlatAccountDetails2")
        return {true, false, false};
    if (n == "TFlatUserDetails4")
        return {true, false, true};
    if (n == "TFlatNAGui" || n == "TFlatWeekHours")
        return {false, true, false};
    // Records not named above take the default rule, so a new record type that needs special
    // copying has to be added to this list.
    return {};
}

// An unknown name is an error in the call description, not in the host's data, so it throws
// instead of returning null.
const FlatRecordDesc& FlatOf(const KolapiReqParam& p)
{
    const FlatRecordDesc* d = FindFlatRecord(p.Flat);
    if (!d)
        throw std::logic_error(std::string("no flat record ") + p.Flat);
    return *d;
}

// Owned deep copies of flat records stored back to back.
struct TFlatCopies {
    // D must be set before any record is copied, since the destructor needs it for the record size
    // and the fields to release. Copying is forbidden because two owners would release the same
    // block.
    const FlatRecordDesc* D = nullptr;
    std::uint8_t* Items = nullptr;
    std::int32_t Count = 0;
    TFlatCopies() = default;
    TFlatCopies(const TFlatCopies&) = delete;
    TFlatCopies& operator=(const TFlatCopies&) = delete;
    ~TFlatCopies()
    {
        // Fields first, then the block that holds the records.
        for (std::int32_t i = 0; Items && i < Count; ++i)
            FlatReleaseFields(*D, Items + static_cast<std::size_t>(i) * D->Size);
        KolapiFree(Items);
    }
};

std::unique_ptr<TFlatCopies> CopyRecords(const FlatRecordDesc& d, const void* items, std::int32_t count,
                                         const FlatCopyRule& rule)
{
    // The result is never null: a missing or empty list gives an object with Count 0 and D set,
    // which BuildRequest relies on when it reads D.
    auto c = std::make_unique<TFlatCopies>();
    c->D = &d;
    if (!items || count < 1)
        return c;
    c->Items = static_cast<std::uint8_t*>(KolapiAlloc(static_cast<std::size_t>(count) * d.Size));
    for (std::int32_t i = 0; i < count; ++i) {
        FlatDeepCopyInto(d, static_cast<const std::uint8_t*>(items) + static_cast<std::size_t>(i) * d.Size,
                         c->Items + static_cast<std::size_t>(i) * d.Size, rule);
        // Raised after each finished copy, so if the third copy throws, the destructor releases
        // the fields of the first two only.
        c->Count = i + 1;
    }
    return c;
}

// The linked-order groups of IssueOrder4, each a copied order list.
struct TOcoCopies {
    // Each group owns its copied list, which may be null when the host passed no lists.
    std::vector<TFlatOCOGroup> Groups;
    ~TOcoCopies()
    {
        for (TFlatOCOGroup& g : Groups)
            ReleaseOrder7ListCopy(g.F1);
    }
};

// The value of the parameter's class from a plain number.
RifArg Number(const RifClass* cls, std::int64_t i, double d, bool isDouble)
{
    // A double is cut toward zero on its way to an integer class: 2.9 becomes 2 and -2.9 becomes
    // -2.
    if (cls == &RifClass_TRifInteger)
        return static_cast<std::int32_t>(isDouble ? static_cast<std::int64_t>(d) : i);
    if (cls == &RifClass_TRifLong)
        return isDouble ? static_cast<std::int64_t>(d) : i;
    if (cls == &RifClass_TRifDouble)
        return isDouble ? d : static_cast<double>(i);
    // Only the low byte of an integer decides: 1 is true, 0x100 is false. A double is true when it
    // differs from zero.
    if (cls == &RifClass_TRifBoolean)
        return isDouble ? d != 0 : (i & 0xFF) != 0;
    throw std::logic_error(std::string("a number for a parameter of class ") + (cls ? cls->Name : "none"));
}

// Makes the wire object for whichever alternative the argument holds; the caller takes ownership.
TRifTypeWrapper* ToObject(RifArg&& a)
{
    if (auto* p = std::get_if<std::int32_t>(&a))
        return new TRifInteger(*p);
    if (auto* p = std::get_if<std::int64_t>(&a))
        return new TRifLong(*p);
    if (auto* p = std::get_if<double>(&a))
        return new TRifDouble(*p);
    if (auto* p = std::get_if<bool>(&a))
        return new TRifBoolean(*p);
    if (auto* p = std::get_if<std::u16string>(&a))
        return new TRifString(std::move(*p));
    if (auto* p = std::get_if<std::vector<std::int32_t>>(&a))
        return RifMakeIntegerArray(*p);
    if (auto* p = std::get_if<std::vector<std::u16string>>(&a))
        return RifMakeStringArray(*p);
    // The alternative left over is an object already built, passed through as it is. It may be
    // null, which is how a record the host left out travels on.
    return std::get<std::unique_ptr<TRifTypeWrapper>>(a).release();
}

} // namespace

struct TKolapiTableCall::Kept {
    std::int64_t I = 0;
    double D = 0;
    bool IsDouble = false;
    bool IsText = false;
    std::u16string S;
    std::vector<std::int32_t> Ints;
    std::vector<std::u16string> Texts;
    std::shared_ptr<TFlatCopies> Records;
    std::shared_ptr<TOcoCopies> Oco;
};

TKolapiTableCall::TKolapiTableCall(const KolapiCallDesc& desc, const TDeliveryTarget& target, const KolapiRawArg* args,
                                   const TKolapiSession& session)
    : TKolapiBusinessCall(target), FDesc(&desc)
{
    // Takes an index into the export's arguments, not into the parameters. The argument's own kind
    // decides whether the length comes from a prefix or from the closing NUL.
    auto text = [&](int a) {
        const KolapiRawArg& r = args[a];
        const auto* p = static_cast<const char16_t*>(r.P);
        return r.Kind == KolapiArgKind::BStr ? BStrText(p) : WideText(p);
    };
    FKept.resize(desc.ParamCount);
    for (int i = 0; i < desc.ParamCount; ++i) {
        const KolapiReqParam& p = desc.Params[i];
        Kept& k = FKept[i];
        switch (p.Kind) {
            case KolapiReqKind::Online: k.I = session.OnlineId; break;
            case KolapiReqKind::Online64: k.I = static_cast<std::int64_t>(session.OnlineId); break;
            case KolapiReqKind::User: k.I = session.UserId; break;
            // Comes from the description, not from the host: exports that share a method differ in
            // this value, and MakeResult uses it again to choose the record type.
            case KolapiReqKind::Selector: k.I = desc.Selector; break;
            case KolapiReqKind::Const: k.I = p.Value; break;
            // Nothing to keep: BuildRequest generates the key, so each request built gets a fresh
            // one.
            case KolapiReqKind::Key: break;
            case KolapiReqKind::Arg: {
                const KolapiRawArg& r = args[p.A];
                if (r.Kind == KolapiArgKind::WStr || r.Kind == KolapiArgKind::BStr) {
                    k.IsText = true;
                    k.S = text(p.A);
                } else if (r.Kind == KolapiArgKind::F64) {
                    k.IsDouble = true;
                    k.D = r.D;
                } else {
                    k.I = r.I;
                }
                break;
            }
            case KolapiReqKind::Side:
                SideCodeToText(static_cast<std::int32_t>(args[p.A].I), k.S);
                k.IsText = true;
                break;
            case KolapiReqKind::One: k.Ints = {static_cast<std::int32_t>(args[p.A].I)}; break;
            // In the list kinds A is the index of the pointer argument and B that of its count.
            case KolapiReqKind::Ints: k.Ints = IntsFrom(args[p.A].P, static_cast<std::int32_t>(args[p.B].I)); break;
            case KolapiReqKind::Texts: k.Texts = TextsFrom(args[p.A].P, static_cast<std::int32_t>(args[p.B].I)); break;
            case KolapiReqKind::IntsHead: {
                const THostHead h = HeadAt(args[p.A].P);
                k.Ints = IntsFrom(h.Items, h.Count);
                break;
            }
            case KolapiReqKind::TextsHead: {
                const THostHead h = HeadAt(args[p.A].P);
                k.Texts = TextsFrom(h.Items, h.Count);
                break;
            }
            case KolapiReqKind::Rec: {
                // Copied now, whatever the host does with its record later.
                const void* src = args[p.A].P;
                if (src)
                    k.Records = CopyRecords(FlatOf(p), src, 1, CopyRuleOf(p.Flat));
                break;
            }
            case KolapiReqKind::Recs:
                k.Records =
                    CopyRecords(FlatOf(p), args[p.A].P, static_cast<std::int32_t>(args[p.B].I), CopyRuleOf(p.Flat));
                break;
            case KolapiReqKind::RecsHead: {
                const THostHead h = HeadAt(args[p.A].P);
                k.Records = CopyRecords(FlatOf(p), h.Items, h.Count, CopyRuleOf(p.Flat));
                break;
            }
            case KolapiReqKind::Oco: {
                auto oco = std::make_shared<TOcoCopies>();
                const auto* lists = static_cast<const TFlatList* const*>(args[p.A].P);
                const auto count = static_cast<std::int32_t>(args[p.B].I);
                // One group is kept per index even without a list array: a count of 2 with a null
                // pointer gives two groups with null lists.
                for (std::int32_t g = 0; g < count; ++g)
                    oco->Groups.push_back(TFlatOCOGroup{lists ? CopyOrder7List(lists[g]) : nullptr});
                k.Oco = std::move(oco);
                break;
            }
            case KolapiReqKind::Criteria: {
                // The export's arguments: Boolean 0x1, five texts 0x2..0x20,
                // Integer 0x40, the lists of 0x200 and 0x400 (pointer and
                // count each), Long 0x80, Boolean 0x100, texts 0x800 and
                // 0x1000, Integer 0x2000, Long 0x4000, [Boolean 0x8000], mask.
                auto c = std::make_unique<TRifSearchCriteria>();
                auto slot = [&](std::uint32_t bit) -> TRifSearchCriteria::Value& {
                    // The position of the bit is the index of the value: 0x1 gives 0, 0x40 gives
                    // 6, 0x4000 gives 14.
                    return c->Values[__builtin_ctz(bit)];
                };
                slot(0x1).Boolean = args[0].I != 0;
                // For t = 0 to 4 this pairs arguments 1 to 5 with the bits 0x2, 0x4, 0x8, 0x10 and
                // 0x20.
                for (int t = 0; t < 5; ++t)
                    slot(0x2u << t).String = text(1 + t);
                slot(0x40).Integer = static_cast<std::int32_t>(args[6].I);
                slot(0x200).List = IntsFrom(args[7].P, static_cast<std::int32_t>(args[8].I));
                slot(0x400).List = IntsFrom(args[9].P, static_cast<std::int32_t>(args[10].I));
                slot(0x80).Long = args[11].I;
                slot(0x100).Boolean = args[12].I != 0;
                slot(0x800).String = text(13);
                slot(0x1000).String = text(14);
                slot(0x2000).Integer = static_cast<std::int32_t>(args[15].I);
                slot(0x4000).Long = args[16].I;
                // Only the form with 19 arguments has this Boolean, at index 17 with the mask at
                // 18. In the form with 18 arguments index 17 is already the mask, so the count
                // must be checked before reading it.
                if (desc.ArgCount == 19)
                    slot(0x8000).Boolean = args[17].I != 0;
                c->Mask = static_cast<std::uint32_t>(args[desc.ArgCount - 1].I);
                FCriteria = std::move(c);
                break;
            }
        }
    }
    if (std::strcmp(desc.Export, "ProcessExecutionReport") == 0)
        RifLog("TKolapiProcessExecutionReportBC method called from application");
}

// Defined here because destroying the kept values needs the full definition of Kept.
TKolapiTableCall::~TKolapiTableCall() = default;

// Works from the kept copies and changes none of them. A description that doesn't fit the method
// throws std::logic_error, which Invoke catches and logs.
std::unique_ptr<TRifRequest> TKolapiTableCall::BuildRequest() const
{
    const KolapiCallDesc& desc = *FDesc;
    std::unique_ptr<TRifRequest> request(RifCreateRequest(desc.MethodId));
    if (!request)
        throw std::logic_error("no request class for method " + std::to_string(desc.MethodId));
    const RifMethodDesc& method = request->Method();
    // Criteria requests are filled through their own typed SetParams, so they leave before the
    // parameter count check and the general loop. The numbers ahead of the criteria are the first
    // one or two kept parameters.
    if (FCriteria) {
        if (auto* r = dynamic_cast<TRifSearchUserAccountIDsRequest*>(request.get()))
            r->SetParams(static_cast<std::int32_t>(FKept[0].I), *FCriteria);
        else if (auto* r2 = dynamic_cast<TRifSearchUserAccountsPositionsAndTickets2Request*>(request.get()))
            r2->SetParams(static_cast<std::int32_t>(FKept[0].I), static_cast<std::int32_t>(FKept[1].I), *FCriteria);
        else
            throw std::logic_error("criteria for a method without them");
        return request;
    }
    if (method.ParamCount != desc.ParamCount)
        throw std::logic_error(std::string(desc.Export) + ": parameter count differs from the method's");
    // SetParam below reads this list by index, so each kind has to add exactly one entry; a kind
    // that added none would shift all the parameters after it.
    std::vector<RifArg> args;
    args.reserve(desc.ParamCount);
    for (int i = 0; i < desc.ParamCount; ++i) {
        const KolapiReqParam& p = desc.Params[i];
        const Kept& k = FKept[i];
        const RifClass* cls = method.Params[i];
        switch (p.Kind) {
            case KolapiReqKind::Key: {
                const std::string key = GenerateUniqueName();
                // Widens the key one character at a time, which is right for plain ASCII only.
                args.emplace_back(std::u16string(key.begin(), key.end()));
            } break;
            case KolapiReqKind::Side: args.emplace_back(k.S); break;
            case KolapiReqKind::One:
            case KolapiReqKind::Ints:
            case KolapiReqKind::IntsHead: args.emplace_back(k.Ints); break;
            case KolapiReqKind::Texts:
            case KolapiReqKind::TextsHead: args.emplace_back(k.Texts); break;
            case KolapiReqKind::Rec: {
                const TFlatCopies* r = k.Records.get();
                if (!r) {
                    args.emplace_back(std::unique_ptr<TRifTypeWrapper>());
                } else if (cls == &RifClass_TRifRfq3) {
                    args.emplace_back(std::unique_ptr<TRifTypeWrapper>(
                        RifRfq3FromFlat(reinterpret_cast<const TFlatRfq3*>(r->Items))));
                } else {
                    std::unique_ptr<TRifTypeWrapper> rec(cls->Create());
                    RifFillFromFlat(*r->D, r->Items, static_cast<TRifUserTypeWrapper&>(*rec));
                    args.emplace_back(std::move(rec));
                }
                break;
            }
            case KolapiReqKind::Recs:
            case KolapiReqKind::RecsHead: {
                std::unique_ptr<TRifTypeWrapper> a(cls->Create());
                auto* array = dynamic_cast<TRifCommonArrayTypeWrapper*>(a.get());
                // Checked at run time, since the class comes from the method's description and the
                // list kind from the call's; the two must agree.
                if (!array)
                    throw std::logic_error(std::string(desc.Export) + ": a list for a parameter that is no array");
                RifFillArrayFromFlat(*k.Records->D, k.Records->Items, k.Records->Count, *array);
                args.emplace_back(std::move(a));
                break;
            }
            case KolapiReqKind::Oco:
                args.emplace_back(std::unique_ptr<TRifTypeWrapper>(
                    RifOCOGroupsFromFlat(k.Oco->Groups.data(), static_cast<std::int32_t>(k.Oco->Groups.size()))));
                break;
            case KolapiReqKind::Criteria: break;
            default:
                // Covers ids, selector, constants and plain arguments. The method's parameter
                // class decides the wire type of a number: a constant 5 goes out as a 64-bit value
                // for TRifLong and as a 32-bit one for TRifInteger.
                if (k.IsText)
                    args.emplace_back(k.S);
                else
                    args.push_back(Number(cls, k.I, k.D, k.IsDouble));
                break;
        }
    }
    // Set in wire order: the catalogue gives that order, which for two
    // methods differs from their SetParams order.
    for (int i = 0; i < desc.ParamCount; ++i)
        request->SetParam(i, ToObject(std::move(args[static_cast<std::size_t>(i)])));
    return request;
}

namespace {

// Reads the first 12 bytes of each record: a 32-bit number, then a 64-bit one at offset 4. They
// are copied out with memcpy because offset 4 need not be aligned for a 64-bit read. A null list
// logs just the title.
void LogPortfolio(const char* title, const TFlatCopies* list)
{
    RifLog(title);
    for (std::int32_t i = 0; list && i < list->Count; ++i) {
        const std::uint8_t* e = list->Items + static_cast<std::size_t>(i) * list->D->Size;
        std::int32_t instr;
        std::int64_t date;
        std::memcpy(&instr, e, 4);
        std::memcpy(&date, e + 4, 8);
        RifLog("InstrId=" + std::to_string(instr) + "; Valuedate=" + std::to_string(date));
    }
}

} // namespace

// False means that no request is under way: there was no communicator, the request could not be
// built, or PostRequest answered with a negative number. A build error goes to the log and not to
// the caller.
bool TKolapiTableCall::Invoke(TKolapiCallPort* communicator)
{
    if (!communicator)
        return false;
    std::unique_ptr<TRifRequest> request;
    try {
        request = BuildRequest();
    } catch (const std::exception& e) {
        RifLog(std::string(FDesc->CallClass) + ".Invoke: " + e.what());
        return false;
    }
    if (std::strcmp(FDesc->Export, "ModifyForwardInstrumentPortfolio") == 0) {
        // Added instruments are parameter 2 and deleted ones parameter 1, so the log shows them in
        // the opposite order to the request.
        LogPortfolio("TKolapiModifyForwardInstrumentPortfolioBC.Invoke: FAddInstr:", FKept[2].Records.get());
        LogPortfolio("TKolapiModifyForwardInstrumentPortfolioBC.Invoke: FDeleteInstr:", FKept[1].Records.get());
    }
    // Ownership of the request passes to the communicator. The completion window and message tell
    // it where to report when the method is done.
    const std::int32_t id = communicator->PostRequest(std::move(request), CompletionWindow, CompletionMessage);
    MethodId = id;
    return id >= 0;
}

// Starts from the base class's header, and converts the answer only if that header reports no
// error and the method succeeded; otherwise the header goes back as it is. A conversion that fails
// throws to the caller, and no header is returned.
TKolapiResultHeader* TKolapiTableCall::MakeResult(const TRifMethod* method)
{
    TKolapiResultHeader* h = TKolapiBusinessCall::MakeResult(method);
    if (h->Kind != 0 || !MethodSucceeded(method))
        return h;
    const KolapiCallDesc& d = *FDesc;
    try {
        const TRifTypeWrapper* answer = method->GetResult();
        switch (d.Result) {
            case KolapiResultKind::None: break;
            case KolapiResultKind::Poll:
                // The type is checked before the static_cast below, which would not notice a wrong
                // class. A null answer is accepted and simply not passed on.
                if (answer && !answer->Is(RifClass_TRifObjectArray))
                    throw std::invalid_argument(std::string("PollEvents2 answered with ") + answer->ClassName());
                if (answer && OnPolled)
                    OnPolled(static_cast<const TRifObjectArray&>(*answer));
                break;
            case KolapiResultKind::Record:
                h->RecordType = d.Choices[0].Code;
                h->Data = ConvertCallResult(d.Choices[0].Code, *d.Choices[0].Class, answer);
                break;
            case KolapiResultKind::Paged:
                // ConvertPagedResult isn't told which class to expect, so the check has to be made
                // here.
                if (answer && !answer->Is(*d.Choices[0].Class))
                    throw std::invalid_argument(std::string("unexpected answer ") + answer->ClassName());
                h->RecordType = d.Choices[0].Code;
                h->Data = ConvertPagedResult(answer);
                break;
            case KolapiResultKind::BySelector:
                // If no choice has the call's selector, the header goes back without a record.
                for (int c = 0; c < d.ChoiceCount; ++c)
                    if (d.Choices[c].Selector == d.Selector) {
                        h->RecordType = d.Choices[c].Code;
                        h->Data = ConvertCallResult(d.Choices[c].Code, *d.Choices[c].Class, answer);
                    }
                break;
        }
    } catch (...) {
        // A conversion that throws does so before Data is assigned, while RecordType may already
        // be set. Clearing both makes the header an empty one, so releasing it does not look for a
        // record that was never made.
        h->RecordType = 0;
        h->Data = nullptr;
        ReleaseResult(h);
        throw;
    }
    return h;
}

} // namespace kolapi
