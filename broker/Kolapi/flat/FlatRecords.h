// Flat records: conversion of received Rif records into the host's packed
// records, and their release by record type code.
//
// Conversions allocate every block with KolapiAlloc. A record converter
// clears its destination and writes every field; an absent Rif value gives
// the zero or nil form. A conversion that raises leaves what it built
// allocated (the caller posts nothing).
#pragma once

#include <cstdint>

#include "broker/Kolapi/flat/FlatDescriptors.h"
#include "broker/Kolapi/flat/FlatRecordsGen.h"
#include "broker/Kolapi/rif/RifObjects.h"
#include "platform/winmsg/WinMsg.h"

namespace kolapi {

#pragma pack(push, 1)
// The header of every answer, notification and batch handed to the host
// (24 bytes with a 32-bit Data; 28 here, Data widened to 8 bytes).
struct TKolapiResultHeader {
    std::uint32_t CallerTag; // the caller's tag, unchanged
    std::int32_t Kind;       // 0 success, 2 failed, 3 business error
    std::int32_t Detail;     // kind 2: 1 runtime error, 2 transport, 3 never sent; kind 3: the code
    std::int32_t RecordType;
    void* Data;
    std::int32_t CallId; // low 32 bits of the call id
};
#pragma pack(pop)
static_assert(sizeof(TKolapiResultHeader) == 28 && offsetof(TKolapiResultHeader, RecordType) == 12 &&
              offsetof(TKolapiResultHeader, Data) == 16 && offsetof(TKolapiResultHeader, CallId) == 24);

// Message number, window and tag of a result's receiver.
struct TDeliveryTarget {
    winmsg::UINT Message = 0;
    winmsg::HWND Window = 0;
    std::int32_t Tag = 0;
};

// The small record of an extended notification (eight int32 values, value
// 0 the kind): a new block of the listed values and its code in *code; nil
// for a kind that makes no record (-38 and the kinds not listed).
void* FlatNotificationRecord(const std::int32_t values[8], std::int32_t* code);

// The descriptor of a record by its name ("TFlatOrder7"), none if unknown.
const FlatRecordDesc* FindFlatRecord(const char* name);

// Record converter: dest must hold d.Size bytes. Nothing happens when the
// record is absent. Raises std::invalid_argument for a record of another class.
void FlatRecordFromRif(const FlatRecordDesc& d, const TRifTypeWrapper* record, void* dest);
// Block converter: nil for an absent record.
void* FlatBlockFromRif(const FlatRecordDesc& d, const TRifTypeWrapper* record);
// List converter: nil for an absent or empty array.
TFlatList* FlatListFromRif(const FlatRecordDesc& d, const TRifTypeWrapper* array);
// The quote-list form of code -198.
TFlatQuoteList* FlatQuoteListFromRif(const FlatRecordDesc& d, const TRifTypeWrapper* array);

// Frees every block reachable from the record's pointer fields (not the
// record itself, which may be inline or a list slot).
void FlatReleaseFields(const FlatRecordDesc& d, void* record);

// Frees Data by the shape of its code. Answers 0 when the code is
// accepted (nil data included), else the code itself, leaving Data alone.
std::int32_t KolapiReleaseRecord(std::int32_t recordType, void* data);
// Frees the header and, when its code is accepted, its data; 0 for nil or
// an accepted code, else the code.
std::int32_t ReleaseResult(TKolapiResultHeader* header);
// ReleaseResult, logging "ERROR on ReleaseData - destructor not found for
// type <code>" when the code is refused.
std::int32_t KolapiReleaseData(TKolapiResultHeader* header);
// Whether ReleaseResult accepts the code.
bool IsAcceptedRecordType(std::int32_t recordType);

} // namespace kolapi
