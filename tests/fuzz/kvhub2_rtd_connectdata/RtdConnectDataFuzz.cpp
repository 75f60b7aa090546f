// ConnectData with any SAFEARRAY of VARIANTs. Byte 0: bits 0-1 the number of
// dimensions less one (3: no array at all), bit 2 a lower bound of 1, bits
// 3-4 the element type (VARIANT twice as often as BSTR or I4). A
// one-dimensional array of VARIANTs takes its elements from the rest, each a
// kind byte and its payload: a word of the topic vocabulary, a raw text, I4,
// R8, Empty, Null, BOOL, an error, I8, or an object or reference. The call
// always succeeds; a topic is stored exactly when the cell gets a value, and
// DisconnectData takes it away again.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/kvhub2/com/rtd/RtdUnit.h"
#include "tests/app/kvhub2/com/rtd/RtdDriver.h"
#include "tests/fuzz/support/FuzzSupport.h"

using namespace com;

namespace {

// Builds one ConnectData argument per input, calls a server started once for the process, and
// checks the stored topic against the cell value. The shape byte settles the array's dimensions,
// lower bound and element type, and fill turns the bytes after it into VARIANTs. RefreshData and
// DisconnectData follow, and the topic count must then be zero: the server is shared, so a topic
// left behind would spoil the checks of the next input.
const char* const kWords[] = {"Security", "Test",   "ConnectDataError", "security",    "BHP", "bhp",
                              "Last",     "Volume", "symbol",           "TradedValue", "",    "Bogus"};

class TInput {
public:
    TInput(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
    // Tells the end of the input from a real zero byte, which Byte() cannot.
    bool Empty() const { return FPos >= FSize; }
    uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    // T must be trivially copyable. The bytes are taken in the machine's own order, unaligned.
    template <typename T>
    T Take()
    {
        T v{};
        // Near the end only what is left is copied and the rest of v stays zero; FPos never passes
        // FSize, so the subtraction cannot wrap.
        const size_t n = FSize - FPos < sizeof v ? FSize - FPos : sizeof v;
        std::memcpy(&v, FData + FPos, n);
        FPos += n;
        return v;
    }

private:
    const uint8_t* FData;
    size_t FSize;
    size_t FPos = 0;
};

struct TServer {
    TServer()
    {
        kvcom::InitInternalServices();
        kvcom::InitMainConnection();
        kvcom::InternalServices().SetReportLog([](const std::string&) {});
        kvcom::MainConnection().SetInternalExerciseEnabled(false);
        kvcom::MainConnection().SetRtdAutoConnect(false);
        kvcom::MainConnection().SetCacheDataSubscriptions(false);
        if (kvcom::TRtd::_CreatorCreateInstance(nullptr, kvtlb::IID_IRtdServer, reinterpret_cast<void**>(&Server)) !=
            S_OK)
            wyv::fuzz::fail("server not created");
        LONG started = 0;
        if (Server->ServerStart(&Callback, &started) != S_OK || started != 1)
            wyv::fuzz::fail("server not started");
    }
    // Its address goes to the server at ServerStart, so it has to live as long as the server is
    // used.
    kvtest::TRtdCallback Callback;
    kvtlb::IRtdServer* Server = nullptr;
};

// One element of the topic strings.
void fill(TInput& in, VARIANT& v, LONG& referenced)
{
    const uint8_t kind = in.Byte() % 10;
    switch (kind) {
        case 0:
            v.vt = VT_BSTR;
            v.bstrVal = kvcom::KvBstr(std::string(kWords[in.Byte() % (sizeof kWords / sizeof kWords[0])]));
            break;
        case 1: {
            std::string text;
            // Stops at the end of the input, so a text is not padded with zero bytes. It holds at
            // most 23.
            for (uint8_t n = in.Byte() % 24; n > 0 && !in.Empty(); --n)
                text.push_back(static_cast<char>(in.Byte()));
            v.vt = VT_BSTR;
            v.bstrVal = kvcom::KvBstr(text);
            break;
        }
        case 2:
            v.vt = VT_I4;
            v.lVal = in.Take<int32_t>();
            break;
        case 3:
            v.vt = VT_R8;
            v.dblVal = in.Take<double>();
            break;
        // Stays VT_EMPTY, as the caller's VariantInit left it.
        case 4: break;
        case 5: v.vt = VT_NULL; break;
        case 6:
            v.vt = VT_BOOL;
            // VARIANT_TRUE is -1, so the bit is mapped and not stored as it is.
            v.boolVal = in.Byte() & 1 ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case 7:
            v.vt = VT_ERROR;
            v.scode = in.Take<int32_t>();
            break;
        case 8:
            v.vt = VT_I8;
            v.llVal = in.Take<int64_t>();
            break;
        default: {
            const uint8_t which = in.Byte() % 3;
            if (which == 0) {
                v.vt = VT_UNKNOWN;
                v.punkVal = nullptr;
            } else if (which == 1) {
                v.vt = VT_DISPATCH;
                v.pdispVal = nullptr;
            } else {
                // The VARIANT points at the caller's slot, which has to outlive the ConnectData
                // call.
                referenced = in.Take<int32_t>();
                v.vt = VT_BYREF | VT_I4;
                v.plVal = &referenced;
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TServer server;
    auto* rtd = static_cast<kvcom::TRtd*>(server.Server);
    TInput in(data, size);
    const uint8_t shape = in.Byte();
    // Low bits 0, 1 and 2 give one, two and three dimensions, 3 gives none. A shape of 20 (0x14)
    // is one dimension, lower bound 1, of BSTR.
    const UINT dims = (shape & 3) == 3 ? 0 : (shape & 3) + 1;
    const LONG lower = shape & 4 ? 1 : 0;
    const VARTYPE types[] = {VT_VARIANT, VT_VARIANT, VT_BSTR, VT_I4};
    const VARTYPE vt = types[(shape >> 3) & 3];
    SAFEARRAY* array = nullptr;
    // Sized before the loop and never grown, so the addresses fill stores stay valid; at most 11
    // slots are used.
    std::vector<LONG> referenced(64);
    if (dims == 1) {
        const ULONG count = in.Byte() % 12;
        array = SafeArrayCreateVector(vt, lower, count);
        // Arrays of BSTR or I4 skip this loop and keep the zeroed elements they were created with.
        for (ULONG i = 0; vt == VT_VARIANT && i < count; ++i) {
            VARIANT v{};
            VariantInit(&v);
            fill(in, v, referenced[i]);
            // Indexes count from the lower bound: with a bound of 1 the first element is 1.
            const LONG index = lower + static_cast<LONG>(i);
            if (SafeArrayPutElement(array, &index, &v) != S_OK)
                wyv::fuzz::fail("element not stored");
            // The array took its own copy, so the local value is freed here. A reference owns
            // nothing to free.
            if (!(v.vt & VT_BYREF))
                VariantClear(&v);
        }
    } else if (dims > 1) {
        // Three bounds are always written, but SafeArrayCreate reads just the first dims of them.
        // The first dimension may have no elements.
        SAFEARRAYBOUND bounds[3] = {{in.Byte() % 4u, lower}, {2, 0}, {2, 0}};
        array = SafeArrayCreate(vt, dims, bounds);
    }

    VARIANT value{};
    VariantInit(&value);
    // Starts as true so the check after the call can see that it was left alone.
    VARIANT_BOOL getNew = VARIANT_TRUE;
    const LONG topic = 1 + in.Byte();
    if (server.Server->ConnectData(topic, dims == 0 ? nullptr : &array, &getNew, &value) != S_OK)
        wyv::fuzz::fail("ConnectData failed");
    // Earlier inputs ended with no topics, so a count of one comes from this call.
    const bool stored = rtd->TopicCount() == 1;
    if (rtd->TopicCount() > 1)
        wyv::fuzz::fail("more than one topic");
    if ((dims != 1 || vt != VT_VARIANT) && (stored || value.vt != VT_EMPTY))
        wyv::fuzz::fail("a bad shape made a topic");
    // Equal flags mean a mismatch: stored with an empty cell, or not stored with a filled one.
    if (stored == (value.vt == VT_EMPTY))
        wyv::fuzz::fail("a topic without a value, or a value without a topic");
    if (value.vt != VT_EMPTY && value.vt != VT_ERROR && value.vt != VT_I4 && value.vt != VT_NULL)
        wyv::fuzz::fail("an unexpected cell type");
    VariantClear(&value);
    if (getNew != VARIANT_TRUE)
        wyv::fuzz::fail("GetNewValues changed");

    // Starts below zero, so a count that was never written is caught.
    LONG count = -1;
    SAFEARRAY* changed = nullptr;
    if (server.Server->RefreshData(&count, &changed) != S_OK || count < 0 || (count == 0) != (changed == nullptr))
        wyv::fuzz::fail("RefreshData answered wrongly");
    // A null array is accepted, so the case of no changes needs no test.
    SafeArrayDestroy(changed);
    // Called even when no topic was stored, and must answer S_OK then too.
    if (server.Server->DisconnectData(topic) != S_OK || rtd->TopicCount() != 0)
        wyv::fuzz::fail("the topic stayed");
    // SafeArrayDestroy refuses a locked array, so its result also shows whether the call left a
    // lock.
    if (array && SafeArrayDestroy(array) != S_OK)
        wyv::fuzz::fail("array left locked");
    return 0;
}
