// One row of the field info table as a record, and a cursor over the whole
// table: Index -1 and below stand before the first row, 338 and above after
// the last. Served to the library alone (the internal-services object hands
// it out).
#pragma once

#include "app/kvhub2/com/types/KvComMap.h"
#include "app/kvhub2/com/types/KvRecCursor.h"
#include "kvtlb/kvhub2.h"

namespace kvcom {

class TKvFieldDefinitionRec
    : public TKvComObject<TKvFieldDefinitionRec, kvtlb::IKvFieldDefinitionRec, &kvtlb::CLSID_KvFieldDefinitionRec,
                          &kvtlb::IID_IKvFieldDefinitionRec> {
public:
    BEGIN_COM_MAP(TKvFieldDefinitionRec)
    COM_INTERFACE_ENTRY(kvtlb::IKvFieldDefinitionRec)
    COM_INTERFACE_ENTRY_IID(kvtlb::IID_IKvRec, kvtlb::IKvFieldDefinitionRec)
    COM_INTERFACE_ENTRY2(com::IDispatch, kvtlb::IKvFieldDefinitionRec)
    COM_INTERFACE_ENTRY(com::ISupportErrorInfo)
    END_COM_MAP()

    // A new record on row `index` (the caller owns the reference).
    static com::HRESULT Create(com::LONG index, kvtlb::IKvFieldDefinitionRec** out);

    KVTLB_MEMBERS(IKvRec)
    com::HRESULT get_Field(kvtlb::kvField* Value) override;
    com::HRESULT get_Name(com::BSTR* Value) override;
    com::HRESULT get_Description(com::BSTR* Value) override;
    com::HRESULT get_Display(com::BSTR* Value) override;

    com::LONG Index = 0;
};

} // namespace kvcom
