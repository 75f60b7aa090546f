// The field info table, the maps from the engine's field identifiers to
// kvField values, field-list helpers and the VARIANT and SAFEARRAY forms of
// lists, streams and 64-bit values that COM callers receive.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "KvInfoTables.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace kvcom {

using TFieldArray = std::vector<std::int32_t>;
using TOrderRequestFieldIdSet = std::bitset<OrderRequestFieldIdKvInfosCount>;

// Field info, by kvField value.
void AllKvFields(TFieldArray& fields);
std::size_t KvFieldToKvInfoIndex(std::int32_t field); // a field without a row fails an assertion
std::string KvFieldToKvName(std::int32_t field);
std::string KvFieldToKvDisplay(std::int32_t field);
bool TryKvNameToKvField(const std::string& name, std::int32_t& field);

// The engine's field identifiers.
void SecurityFieldIdKvFields(TFieldArray& fields);
void OrderViewDataFieldIdKvFields(TFieldArray& fields);
void OrderRequestFieldIdKvFields(TFieldArray& fields);
void HoldingFieldIdKvFields(TFieldArray& fields);
void DataArrayElemFieldKvFields(TFieldArray& fields);
std::int32_t OrderViewDataFieldIdToKvField(ulmar::TOrderViewDataFieldId id);
std::int32_t OrderRequestFieldIdToKvField(ulmar::TOrderRequestFieldId id);
bool TryKvFieldToSecurityFieldId(std::int32_t field, ulmar::TSecurityFieldId& id);
bool TryKvFieldToOrderViewDataFieldId(std::int32_t field, ulmar::TOrderViewDataFieldId& id);
bool TryKvOleEnumToOrderRequestFieldId(std::int32_t field, ulmar::TOrderRequestFieldId& id);
bool TryKvFieldToHoldingFieldId(std::int32_t field, ulmar::THoldingFieldId& id);
bool TryKvFieldToDataArrayElemField(std::int32_t field, ulmar::TDataArrayElemField& id);
void OrderRequestFieldIdSetToKvFields(const TOrderRequestFieldIdSet& set, TFieldArray& fields);
bool TryKvFieldsToOrderRequestFieldIdSet(const TFieldArray& fields, TOrderRequestFieldIdSet& set);

// The field lists of the market-data records, in their order.
const TFieldArray& DepthOrderRecFields();
const TFieldArray& DepthPriceRecFields();
const TFieldArray& CourseOfSalesRecFields();
const TFieldArray& PriceHistoryRecFields();
const TFieldArray& EndOfDayHistoryRecFields();
const TFieldArray& BrokerRecFields();
const TFieldArray& NewsItemRecFields();
const TFieldArray& SymbolRecFields();
// The account, holding, adviser holding (holding list, then the account list
// without its account id) and account aggregation records.
const TFieldArray& AccountRecFields();
const TFieldArray& HoldingRecFields();
const TFieldArray& AdviserHoldingRecFields();
const TFieldArray& AccountAggregationRecFields();
// The order fields' kvField ids as the order data record lists them (47), and the
// order record's list: RequestCount and RequestRecs, then those (49).
const TFieldArray& OrderDataFields();
const TFieldArray& OrderRecFields();
// A trade-activity row: its key (Symbol of a security row, BrokerId of a broker row), then ids 91 to 113.
const TFieldArray& StockActivityItemRecFields();
const TFieldArray& BrokerActivityItemRecFields();

// Field lists.
void PrefixFieldArray(std::int32_t field, const TFieldArray& rest, TFieldArray& out);
void ConcatFieldArrays(const TFieldArray& a, const TFieldArray& b, TFieldArray& out);
void MergeFieldArrays(const TFieldArray& a, const TFieldArray& b, TFieldArray& out);

// COM values. Each result is owned by the caller.
void IntArrayToVariant(const std::vector<std::int32_t>& values, com::VARIANT& out);
inline void FieldArrayToVariant(const TFieldArray& fields, com::VARIANT& out) { IntArrayToVariant(fields, out); }
com::SAFEARRAY* FieldArrayToSafeArray(const TFieldArray& fields);
// One dimension of 4-byte elements, else "Invalid Field SafeArray Dim: " or
// "Invalid Field SafeArray Element Size: " and the number found.
void SafeArrayToFieldArray(com::SAFEARRAY* array, TFieldArray& fields);
void StringArrayToVariant(const std::vector<std::string>& texts, com::VARIANT& out);
void StreamToVariant(const std::string& bytes, com::VARIANT& out);
com::SAFEARRAY* StreamToSafeArray(const std::string& bytes);
void Int64ToVariant(com::VARIANT& out, std::int64_t value);

// The sinks connected to a container's connection point for iid, in
// enumeration order, each with a reference the caller releases. A container
// without that connection point gives an empty list.
std::vector<com::IUnknown*> GetEventSinks(com::IConnectionPointContainer* container, const com::IID& iid);

} // namespace kvcom
