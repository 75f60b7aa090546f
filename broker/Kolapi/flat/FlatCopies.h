// Deep copies of the flat records the host hands to calls that run later,
// and their release. A copy shares no block with the host's record at any
// depth; every block comes from KolapiAlloc. Nil sources give nil copies.
#pragma once

#include "broker/Kolapi/flat/FlatRecords.h"

namespace kolapi {

// How the pointer fields of a copy are made where the source has none.
struct FlatCopyRule {
    bool AlwaysHeader = false;    // a list header even for a nil list (count 0)
    bool ValuesEvenEmpty = false; // a value block even for count 0
    bool AlwaysBlock = false;     // a zero record block for a nil record block
};

// Copies d.Size bytes of src into dest, then replaces every pointer by a copy.
void FlatDeepCopyInto(const FlatRecordDesc& d, const void* src, void* dest, const FlatCopyRule& rule);
void* FlatDeepCopy(const FlatRecordDesc& d, const void* src, const FlatCopyRule& rule);
// Releases a copy: its blocks, then the record itself.
void FlatReleaseCopy(const FlatRecordDesc& d, void* copy);

TFlatOrder7* CopyOrder7Record(const TFlatOrder7* src);
TFlatList* CopyOrder7List(const TFlatList* src);
TFlatProfile* CopyProfileRecord(const TFlatProfile* src);
// Into dest when given (its own blocks are not freed first), else a new block.
TFlatAccountDetails2* CopyAccountDetails2Record(const TFlatAccountDetails2* src, TFlatAccountDetails2* dest = nullptr);
TFlatUserDetails4* CopyUserDetails4Record(const TFlatUserDetails4* src);
TFlatNAGui* CopyNAGuiRecord(const TFlatNAGui* src);
TFlatWeekHours* CopyWeekHoursRecord(const TFlatWeekHours* src);
// The host's execution report copied whole: its price stays a double.
void CopyExecutionReportRecord(const TFlatExecutionReport* src, TFlatExecutionReport* dest);

void ReleaseOrder7Copy(TFlatOrder7* copy);
void ReleaseOrder7ListCopy(TFlatList* copy);
void ReleaseProfileCopy(TFlatProfile* copy);
void ReleaseAccountDetails2Copy(TFlatAccountDetails2* copy);
void ReleaseUserDetails4Copy(TFlatUserDetails4* copy);
void ReleaseNAGuiCopy(TFlatNAGui* copy);
void ReleaseWeekHoursCopy(TFlatWeekHours* copy);

} // namespace kolapi
