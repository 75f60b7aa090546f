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
// alike, a date as its calendar day (and time of day when it has one).
std::string VariantText(const com::VARIANT& v);
// A text as kvhost prints it: its bytes readable, an empty one as "".
std::string TextValue(const std::string& value);
// The name of a value of one of kvhub2's enumerations, as its type library
// gives it without the enumeration's prefix ("kvDataStatus", 4 ->
// "Synchronised"); the number for a value it lacks.
std::string EnumText(const char* enumeration, long value);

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
