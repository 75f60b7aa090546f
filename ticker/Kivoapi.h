#pragma once
// Kivoapi: reads ticker records from the local feed server (TCP or RPC), from a
// quote server or from dump files, filters them and converts them.
//
// Ticker record (little-endian, packed):
//   0  u16 message type      2  u16 security type    4  u8 exchange id
//   5  u8 market centre      6  u32 field count      10 char[20] symbol (NUL-terminated)
//   30 + 7*n: field entry n  { u16 field id, u8 value type 1..14, u32 value word }
//   behind the table: the values of types 10 (double), 11 (text) and 13 (u16 count + bytes)
//
// Value words of types 10, 11 and 13 locate their value. In a record as the reader
// delivers it the word is the value's distance in bytes from the first byte of its
// own field entry, so the record stays valid wherever it is copied; KApiPtrToOff
// turns these into offsets from the record's first byte for storage and
// KApiOffToPtr turns them back.
//
// Every export returns 1 (or a size, a count, a text) on success and 0 on failure;
// nothing is thrown across them. Texts are NUL-terminated 8-bit texts in caller buffers.

#include <cstdint>

#define KAPI_EXPORT __attribute__((visibility("default")))

extern "C" {

typedef int (*KApiPrintf)(char* format, ...);

#pragma pack(push, 1)
// Passed through to the source unchanged; the library does not look inside.
struct _MvCApiSymbolRequest { // NOLINT(bugprone-reserved-identifier): the exported interface's name
    uint32_t words[7];
};
struct _MvCApiDbaseRequest { // NOLINT(bugprone-reserved-identifier): the exported interface's name
    uint32_t words[6];
    uint16_t tail;
};
#pragma pack(pop)
static_assert(sizeof(_MvCApiSymbolRequest) == 28 && sizeof(_MvCApiDbaseRequest) == 26);

} // extern "C"

namespace wyv {

// One feed: everything stateful. Every operation but release runs under the
// object's own recursive lock, so any thread may call.
class IMvApi {
public:
    virtual int initialize(int size) = 0;
    virtual void shutDown() = 0;
    virtual int readRecord(unsigned char* record) = 0;
    virtual int convertRecord(unsigned char* record, unsigned char* raw, int length) = 0;
    virtual int readAndDropRecord() = 0;
    virtual const char* getVersion() = 0;
    virtual const char* getObr2MvVersion() = 0;
    virtual const char* getFeedServerVersion() = 0;
    virtual const char* getRpcVersion() = 0;
    virtual void saveDataToFile(int on, const char* path) = 0;
    virtual int emulateFeedServer(const char* path) = 0;
    virtual int realtimeFeedServer() = 0;
    virtual void setReadDelay(long milliseconds) = 0;
    virtual void setPrintf(KApiPrintf callback) = 0;
    virtual void setMarketFlag(int id, int on) = 0;
    virtual void setNewsFlag(int id, int on) = 0;
    virtual void setMessageFlag(int id, int on) = 0;
    virtual void setSecurityFlag(int id, int on) = 0;
    virtual void setFieldFlag(int id, int on) = 0;
    virtual int capiInitialize(int size) = 0;
    virtual void capiShutDown() = 0;
    virtual void capiSymbolRequest(const _MvCApiSymbolRequest* request) = 0;
    virtual void capiDbaseRequest(const _MvCApiDbaseRequest* request) = 0;
    virtual void loadFeedFile(const char* path) = 0;
    virtual int sendCommand(const char* text) = 0;
    virtual int ptrToOff(char* record) = 0;
    virtual int offToPtr(char* record) = 0;
    virtual int dataToString(const char* record, char* out, int capacity) = 0;
    virtual int dataToXml(const char* record, char* out, int capacity) = 0;
    virtual int sapiInitialize(const char* user, const char* password, const char* servers, int port, int size) = 0;
    virtual void sapiShutDown() = 0;
    virtual const char* sapiGetLastError() = 0;
    // Destroys the object; the pointer is dead afterwards.
    virtual void release() = 0;

protected:
    ~IMvApi() = default;
};

} // namespace wyv

extern "C" {

// Free record functions: no lock, no state, any record the caller holds.
KAPI_EXPORT uint16_t KApiGetMessageType(const char* record);
KAPI_EXPORT uint16_t KApiGetSecurityType(const char* record);
KAPI_EXPORT uint8_t KApiGetExchangeId(const char* record);
KAPI_EXPORT uint8_t KApiGetMarketCenter(const char* record);
KAPI_EXPORT int KApiGetFieldCount(const char* record);
KAPI_EXPORT int KApiGetSymbol(const char* record, char* out);
KAPI_EXPORT const char* KApiGetNextField(const char* record, const char* field);
KAPI_EXPORT int KApiGetFieldId(const char* field);
KAPI_EXPORT int KApiGetValueType(const char* field);
KAPI_EXPORT int KApiGetValueBuffer(const char* field, uint32_t* id, uint32_t* type, void* out);
KAPI_EXPORT long KApiFieldToLong(const char* field);
KAPI_EXPORT float KApiFieldToFloat(const char* field);
KAPI_EXPORT double KApiFieldToDouble(const char* field);
KAPI_EXPORT int KApiFieldToString(const char* field, char* out);
KAPI_EXPORT int KApiFieldToBinary(const char* field, void* out, int capacity);
KAPI_EXPORT double KApiFracToDouble(const uint32_t* word);
KAPI_EXPORT int KApiFracToDenom(const uint32_t* word);
KAPI_EXPORT int KApiFracToNumerator(const uint32_t* word);
KAPI_EXPORT int KApiConvJulianDate(uint32_t dayNumber, uint32_t* day, uint32_t* month, uint32_t* year);

// Forwarded to the process-wide interface object.
KAPI_EXPORT int KApiPtrToOff(char* record);
KAPI_EXPORT int KApiOffToPtr(char* record);
KAPI_EXPORT int KApiDataToString(const char* record, char* out, int capacity);
KAPI_EXPORT int KApiDataToXml(const char* record, char* out, int capacity);
KAPI_EXPORT int KApiInitialize(int size);
KAPI_EXPORT void KApiShutDown();
KAPI_EXPORT int KApiReadRecord(unsigned char* record);
KAPI_EXPORT int KApiConvertRecord(unsigned char* record, unsigned char* raw, int length);
KAPI_EXPORT int KApiReadAndDropRecord();
KAPI_EXPORT const char* KApiGetVersion();
KAPI_EXPORT const char* KApiGetObr2MvVersion();
KAPI_EXPORT const char* KApiGetFeedServerVersion();
KAPI_EXPORT const char* KApiGetRpcVersion();
KAPI_EXPORT void KApiSaveDataToFile(int on, const char* path);
KAPI_EXPORT int KApiEmulateFeedServer(const char* path);
KAPI_EXPORT int KApiRealtimeFeedServer();
KAPI_EXPORT void KApiSetReadDelay(long milliseconds);
KAPI_EXPORT void KApiSetPrintf(KApiPrintf callback);
KAPI_EXPORT void KApiSetMarketFlag(int id, int on);
KAPI_EXPORT void KApiSetNewsFlag(int id, int on);
KAPI_EXPORT void KApiSetMessageFlag(int id, int on);
KAPI_EXPORT void KApiSetSecurityFlag(int id, int on);
KAPI_EXPORT void KApiSetFieldFlag(int id, int on);
KAPI_EXPORT void KApiLoadFeedFile(const char* path);
KAPI_EXPORT int KApiSendCommand(const char* text);
KAPI_EXPORT int CApiInitialize(int size);
KAPI_EXPORT void CApiShutDown();
KAPI_EXPORT void CApiSymbolRequest(const _MvCApiSymbolRequest* request);
KAPI_EXPORT void CApiDbaseRequest(const _MvCApiDbaseRequest* request);
KAPI_EXPORT int SApiInitialize(const char* user, const char* password, const char* servers, int port, int size);
KAPI_EXPORT void SApiShutDown();
KAPI_EXPORT const char* SApiGetLastError();

// A further, independent object; null when it cannot be made. Give it back with release().
KAPI_EXPORT wyv::IMvApi* createNewIMvApi();

} // extern "C"
