// The exported functions that forward to the process-wide interface object.
// The object is made when the library is loaded and lives as long as the process.

#include "ticker/Kivoapi.h"
#include "ticker/MvApi.h"

using wyv::ticker::CMvApi;

namespace {

CMvApi* makeApi() noexcept
{
    try {
        return new CMvApi;
    } catch (...) {
        return nullptr; // the object or one of its parts did not fit in memory
    }
}

CMvApi* theApi()
{
    static CMvApi* const api = makeApi();
    return api;
}

// Made at load time, as hosts expect; a failed allocation leaves the exports idle.
__attribute__((constructor)) void makeProcessObject() { theApi(); }

template <typename R, typename Call>
R forward(R failure, Call&& call)
{
    CMvApi* api = theApi();
    return api ? call(*api) : failure;
}

template <typename Call>
void forward(Call&& call)
{
    if (CMvApi* api = theApi())
        call(*api);
}

} // namespace

extern "C" {

int KApiPtrToOff(char* record)
{
    return forward(0, [&](CMvApi& a) { return a.ptrToOff(record); });
}
int KApiOffToPtr(char* record)
{
    return forward(0, [&](CMvApi& a) { return a.offToPtr(record); });
}
int KApiDataToString(const char* record, char* out, int capacity)
{
    return forward(0, [&](CMvApi& a) { return a.dataToString(record, out, capacity); });
}
int KApiDataToXml(const char* record, char* out, int capacity)
{
    return forward(0, [&](CMvApi& a) { return a.dataToXml(record, out, capacity); });
}
int KApiInitialize(int size)
{
    return forward(0, [&](CMvApi& a) { return a.initialize(size); });
}
void KApiShutDown()
{
    forward([](CMvApi& a) { a.shutDown(); });
}
int KApiReadRecord(unsigned char* record)
{
    return forward(0, [&](CMvApi& a) { return a.readRecord(record); });
}
int KApiConvertRecord(unsigned char* record, unsigned char* raw, int length)
{
    return forward(0, [&](CMvApi& a) { return a.convertRecord(record, raw, length); });
}
int KApiReadAndDropRecord()
{
    return forward(0, [](CMvApi& a) { return a.readAndDropRecord(); });
}
const char* KApiGetVersion()
{
    return forward<const char*>("", [](CMvApi& a) { return a.getVersion(); });
}
const char* KApiGetObr2MvVersion()
{
    return forward<const char*>("", [](CMvApi& a) { return a.getObr2MvVersion(); });
}
const char* KApiGetFeedServerVersion()
{
    return forward<const char*>("", [](CMvApi& a) { return a.getFeedServerVersion(); });
}
const char* KApiGetRpcVersion()
{
    return forward<const char*>("", [](CMvApi& a) { return a.getRpcVersion(); });
}
void KApiSaveDataToFile(int on, const char* path)
{
    forward([&](CMvApi& a) { a.saveDataToFile(on, path); });
}
int KApiEmulateFeedServer(const char* path)
{
    return forward(0, [&](CMvApi& a) { return a.emulateFeedServer(path); });
}
int KApiRealtimeFeedServer()
{
    return forward(0, [](CMvApi& a) { return a.realtimeFeedServer(); });
}
void KApiSetReadDelay(long milliseconds)
{
    forward([&](CMvApi& a) { a.setReadDelay(milliseconds); });
}
void KApiSetPrintf(KApiPrintf callback)
{
    forward([&](CMvApi& a) { a.setPrintf(callback); });
}
void KApiSetMarketFlag(int id, int on)
{
    forward([&](CMvApi& a) { a.setMarketFlag(id, on); });
}
void KApiSetNewsFlag(int id, int on)
{
    forward([&](CMvApi& a) { a.setNewsFlag(id, on); });
}
void KApiSetMessageFlag(int id, int on)
{
    forward([&](CMvApi& a) { a.setMessageFlag(id, on); });
}
void KApiSetSecurityFlag(int id, int on)
{
    forward([&](CMvApi& a) { a.setSecurityFlag(id, on); });
}
void KApiSetFieldFlag(int id, int on)
{
    forward([&](CMvApi& a) { a.setFieldFlag(id, on); });
}
void KApiLoadFeedFile(const char* path)
{
    forward([&](CMvApi& a) { a.loadFeedFile(path); });
}
int KApiSendCommand(const char* text)
{
    return forward(0, [&](CMvApi& a) { return a.sendCommand(text); });
}
int CApiInitialize(int size)
{
    return forward(0, [&](CMvApi& a) { return a.capiInitialize(size); });
}
void CApiShutDown() { KApiShutDown(); }
void CApiSymbolRequest(const _MvCApiSymbolRequest* request)
{
    forward([&](CMvApi& a) { a.capiSymbolRequest(request); });
}
void CApiDbaseRequest(const _MvCApiDbaseRequest* request)
{
    forward([&](CMvApi& a) { a.capiDbaseRequest(request); });
}
int SApiInitialize(const char* user, const char* password, const char* servers, int port, int size)
{
    return forward(0, [&](CMvApi& a) { return a.sapiInitialize(user, password, servers, port, size); });
}
void SApiShutDown()
{
    forward([](CMvApi& a) { a.sapiShutDown(); });
}
const char* SApiGetLastError()
{
    return forward<const char*>("", [](CMvApi& a) { return a.sapiGetLastError(); });
}

wyv::IMvApi* createNewIMvApi() { return makeApi(); }

} // extern "C"
