// kvhost's printer of a table data object (accounts, holdings, account
// aggregations): each event one a line, and after each change bracket and
// each row change the rows, one a line with every field of the row.
#pragma once

#include <string>

#include "kvtlb/kvhub2.h"
#include "platform/com/ConnectionPoint.h"

namespace kvhost {

// "name=value" texts of a VARIANT as kvhost prints them.
std::string VariantText(const com::VARIANT& v);

class TTablePrinter : public com::IDispatch {
public:
    // Takes a reference to table; events is the object's event interface.
    TTablePrinter(std::string label, kvtlb::IKvTableDataItem* table, const com::IID& events,
                  kvtlb::IKvIntServices* services);
    virtual ~TTablePrinter();
    void Advise();
    void Unadvise();
    // Every row of the table, one a line.
    void PrintRows();

    com::HRESULT QueryInterface(com::REFIID iid, void** out) override;
    com::ULONG AddRef() override { return 2; }
    com::ULONG Release() override { return 1; }
    com::HRESULT GetTypeInfoCount(com::UINT* n) override;
    com::HRESULT GetTypeInfo(com::UINT, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    com::HRESULT GetIDsOfNames(com::REFIID, com::OLECHAR**, com::UINT, com::LCID, com::DISPID*) override
    {
        return com::E_NOTIMPL;
    }
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, com::WORD, com::DISPPARAMS* p, com::VARIANT*,
                        com::EXCEPINFO*, com::UINT*) override;

private:
    void PrintRow(int index);

    std::string FLabel;
    kvtlb::IKvTableDataItem* FTable;
    com::IID FEvents;
    kvtlb::IKvIntServices* FServices;
    com::IConnectionPoint* FPoint = nullptr;
    com::DWORD FCookie = 0;
};

} // namespace kvhost
