/*
 * Turns COM values and events into one-line texts and prints table rows with them. An event enters
 * at Invoke; EventLine finds its name and parameter names in kvhub2's type library, and FieldText
 * picks for each value an enumeration name, an order status, a whole number or the plain
 * VariantText. PrintRow sends a record's fields through the same FieldText, so a value reads alike
 * in events and rows. A printer hears nothing until its owner calls Advise, and it holds its table
 * until it is destroyed.
 */
#include "tools/kvhost/TablePrinter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <iostream>

#include "platform/com/AnsiText.h"
#include "platform/com/Bstr.h"
#include "tools/common/Values.h"

namespace kvhost {

namespace {

// The BSTR stays its owner's to free; PrintRow does so once the line is built.
std::string text(com::BSTR b) { return com::wideToAnsi(com::bstrView(b)); }

} // namespace

std::string EnumText(const char* enumeration, long value)
{
    const com::LibraryInfo& library = kvtlb::kvhub2_library;
    for (com::UINT i = 0; i < library.enumCount; ++i) {
        const com::EnumInfo& e = library.enums[i];
        if (com::wideToAnsi(e.name) != enumeration)
            continue;
        // The underscore belongs to the prefix: kvDataStatus_Synchronised becomes Synchronised,
        // while a name without the prefix stays whole.
        const std::string prefix = std::string(enumeration) + "_";
        for (com::UINT k = 0; k < e.count; ++k) {
            if (e.values[k].value != value)
                continue;
            const std::string name = com::wideToAnsi(e.values[k].name);
            return wyv::tools::enumValueText(name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name);
        }
    }
    // Reached for an unknown enumeration as well as for an unknown value.
    return std::to_string(value);
}

std::string TextValue(const std::string& value) { return wyv::tools::quotedText(value); }

namespace {

// The code of each of kvhub2's statuses in the status-names data file.
char statusCode(long status)
{
    switch (status) {
#include "OrderStatusCodes.inc"
        default: return 0;
    }
}

const char* statusFileName(long code)
{
    switch (code) {
#include "OrderStatusNames.inc"
        default: return nullptr;
    }
}

const com::EnumInfo* enumerationNamed(const std::string& name)
{
    const com::LibraryInfo& library = kvtlb::kvhub2_library;
    for (com::UINT i = 0; i < library.enumCount; ++i)
        if (com::wideToAnsi(library.enums[i].name) == name)
            return &library.enums[i];
    // Null is an ordinary answer here: enumerationOf asks this way whether a field has an
    // enumeration.
    return nullptr;
}

// The enumeration of a field or an event's argument: "kv" and its name, a
// list change's type (ChangeType, ListChangeType) kvListChangeType.
std::string enumerationOf(const std::string& name)
{
    // The length test must come first: for a name under 10 characters size() - 10 would wrap round
    // and compare would throw. For "ListChangeType" (14) the comparison starts at 4.
    if (name.size() >= 10 && name.compare(name.size() - 10, 10, "ChangeType") == 0)
        return "kvListChangeType";
    return enumerationNamed("kv" + name) ? "kv" + name : std::string();
}

const com::MemberInfo* eventOf(const com::IID& events, com::DISPID id)
{
    return com::findEvent(kvtlb::kvhub2_library, events, id);
}

} // namespace

std::string OrderStatusText(long status)
{
    // Two lookups, status to code and code to name; a miss leaves the type library's name, and
    // failing that the number.
    if (const char* name = statusFileName(statusCode(status)))
        return name;
    return EnumText("kvOrderStatus", status);
}

std::string FieldText(const std::string& name, const com::VARIANT& v)
{
    static const char* const WHOLE[] = {
#include "WholeFields.inc"
    };
    // Currency counts ten-thousandths, so 1500000 prints as 150. Other variant types pass on even
    // when the name is listed.
    if ((v.vt == com::VT_R8 || v.vt == com::VT_CY) &&
        std::find_if(std::begin(WHOLE), std::end(WHOLE), [&](const char* w) { return name == w; }) != std::end(WHOLE))
        return std::to_string(v.vt == com::VT_R8 ? std::llround(v.dblVal) : v.cyVal.int64 / 10000);
    if (v.vt == com::VT_I4) {
        // Tested before the general lookup, which would otherwise take kvOrderStatus and bypass
        // the data file's word.
        if (name == "OrderStatus")
            return OrderStatusText(v.lVal);
        if (const std::string enumeration = enumerationOf(name); !enumeration.empty())
            return EnumText(enumeration.c_str(), v.lVal);
    }
    return VariantText(v);
}

std::string EventLine(const com::IID& events, com::DISPID id, const com::DISPPARAMS* params)
{
    const com::MemberInfo* member = eventOf(events, id);
    std::string line = member ? com::wideToAnsi(member->name) : "event" + std::to_string(id);
    // The arguments come last to first; the first is the object itself.
    for (com::UINT i = 1; params && i < params->cArgs; ++i) {
        // With cArgs 4, i = 1 reads rgvarg[2] and i = 3 reads rgvarg[0].
        const com::VARIANT& value = params->rgvarg[params->cArgs - 1 - i];
        line += " ";
        // The type library's parameters count the object too, so i fits both lists; an argument
        // beyond them is printed without a name.
        if (member && i < member->paramCount)
            line += com::wideToAnsi(member->params[i].name) + "=" +
                    FieldText(com::wideToAnsi(member->params[i].name), value);
        else
            line += VariantText(value);
    }
    return line;
}

std::string VariantText(const com::VARIANT& v)
{
    switch (v.vt) {
        case com::VT_EMPTY: return wyv::tools::EMPTY_WORD;
        case com::VT_NULL: return wyv::tools::NULL_WORD;
        case com::VT_I4: return std::to_string(v.lVal);
        case com::VT_I8: return std::to_string(v.llVal);
        case com::VT_R8: return wyv::tools::decimalText(v.dblVal);
        case com::VT_DATE: return wyv::tools::oleDateText(v.date);
        case com::VT_BOOL: return v.boolVal ? "true" : "false";
        case com::VT_BSTR: return TextValue(text(v.bstrVal));
        case com::VT_CY: return wyv::tools::tenThousandthsText(v.cyVal.int64);
        // A VT_I2, for one, prints as "(type 2)".
        default: return "(type " + std::to_string(v.vt) + ")";
    }
}

TTablePrinter::TTablePrinter(std::string label, kvtlb::IKvTableDataItem* table, const com::IID& events,
                             kvtlb::IKvIntServices* services)
    : TEventSink(events), FLabel(std::move(label)), FTable(table), FServices(services)
{
    // Lets the caller drop its own reference, as TFollowing::Table does. The services get no such
    // reference and must outlive the printer.
    FTable->AddRef();
}

TTablePrinter::~TTablePrinter()
{
    // Comes before the release because Invoke reads FTable.
    Unadvise();
    FTable->Release();
}

void TTablePrinter::PrintRow(int index)
{
    kvtlb::IKvRec* rec = nullptr;
    FTable->get_TableRecs(index, &rec);
    if (!rec)
        return;
    std::string line = FLabel + " row " + std::to_string(index) + ":";
    com::SAFEARRAY* fields = nullptr;
    rec->get_Fields(&fields);
    for (com::ULONG i = 0; fields && i < fields->rgsabound[0].cElements; ++i) {
        // Elements are read from the start of the data, whatever the array's lower bound.
        const auto field = static_cast<const com::LONG*>(fields->pvData)[i];
        com::BSTR name = nullptr;
        if (FServices)
            FServices->FieldToName(field, &name);
        com::VARIANT value{};
        com::VariantInit(&value);
        rec->get_Values(static_cast<kvtlb::kvField>(field), &value);
        // Without services or a name, the field's number serves as its name.
        const std::string named = name ? text(name) : std::to_string(field);
        line += " " + named + "=" + FieldText(named, value);
        // Frees what the value holds, such as a string, before the next field.
        com::VariantClear(&value);
        com::SysFreeString(name);
    }
    if (fields)
        com::SafeArrayDestroy(fields);
    rec->Release();
    std::cout << line << "\n";
}

void TTablePrinter::PrintRows()
{
    // Starts at 0, so a call that sets nothing prints "rows 0" and no row.
    com::LONG count = 0;
    FTable->get_Count(&count);
    std::cout << FLabel << " rows " << count << "\n";
    for (int i = 0; i < count; ++i)
        PrintRow(i);
}

com::HRESULT TTablePrinter::Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                                   com::EXCEPINFO*, com::UINT*)
{
    // The first argument is the table itself.
    switch (id) {
        case 0xC9: std::cout << FLabel << " OnBeginChanges\n"; break;
        case 0xCA:
            std::cout << FLabel << " OnEndChanges\n";
            PrintRows();
            break;
        case 0xCB: {
            // The status is read from the table, not from the event's arguments.
            kvtlb::kvDataStatus status{};
            FTable->get_DataStatus(&status);
            std::cout << FLabel << " OnDataStatusChange " << EnumText("kvDataStatus", status) << "\n";
            break;
        }
        // A list change prints only its own line; the rows follow at OnEndChanges.
        case 0xCC: std::cout << FLabel << " " << EventLine(Events(), id, p) << "\n"; break;
        case 0xCD:
            std::cout << FLabel << " " << EventLine(Events(), id, p) << "\n";
            // Argument 1 is the row's index; PrintRow prints nothing if no record stands there.
            PrintRow(Arg(p, 1).lVal);
            break;
        case 0xCE: std::cout << FLabel << " " << EventLine(Events(), id, p) << "\n"; break;
        default: break;
    }
    // Shows each event as it comes even when the output goes to a pipe or file.
    std::cout.flush();
    return com::S_OK;
}

} // namespace kvhost
