// kvhost's printer of a table data object (accounts, holdings, account
// aggregations): each event one a line, and after each change bracket and
// each row change the rows, one a line with every field of the row.
#pragma once

#include <string>

#include "kvtlb/kvhub2.h"
#include "tools/kvhost/EventSink.h"

namespace kvhost {

// "name=value" texts of a VARIANT as kvhost prints them, each kind as the
// tools print it: Empty and Null by their words, decimals and currencies
// alike with three places or more, a text in quotes, a date as its calendar
// day (and time of day when it has one).
std::string VariantText(const com::VARIANT& v);
// A text as kvhost prints it: as every tool quotes a text ('Smith', '').
std::string TextValue(const std::string& value);
// The name of a value of one of kvhub2's enumerations, as its type library
// gives it without the enumeration's prefix ("kvDataStatus", 4 ->
// "Synchronised"); the number for a value it lacks.
std::string EnumText(const char* enumeration, long value);
// An order status (kvOrderStatus) by the word of the status-names data file
// that wyvcomhost prints too ("PartiallyFilled"), else by its value's name.
std::string OrderStatusText(long status);
// The value of the field (or argument) named `name`: an I4 of a field
// whose enumeration the type library names after it ("kv" and the name:
// AccountAggregationType, Side; a list change's type) by its value's name,
// an order status by OrderStatusText, anything else as VariantText.
std::string FieldText(const std::string& name, const com::VARIANT& v);
// An event of kvhub2's event interface `events` by its name, and its
// arguments after the first (the object that fires it) as NAME=VALUE
// (FieldText), each after a blank: "OnListChange ChangeType=AfterAdd Idx=0
// Count=5". "event<id>" for one the type library lacks.
std::string EventLine(const com::IID& events, com::DISPID id, const com::DISPPARAMS* params);

class TTablePrinter : public TEventSink {
public:
    // Takes a reference to table; events is the object's event interface.
    TTablePrinter(std::string label, kvtlb::IKvTableDataItem* table, const com::IID& events,
                  kvtlb::IKvIntServices* services);
    ~TTablePrinter() override;
    // Every row of the table, one a line.
    void PrintRows();

    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override;

private:
    void PrintRow(int index);

    std::string FLabel;
    kvtlb::IKvTableDataItem* FTable;
    kvtlb::IKvIntServices* FServices;
};

} // namespace kvhost
