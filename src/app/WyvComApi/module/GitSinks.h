#pragma once
// The event-sink container of every connection point of the library: each
// advised sink is registered in the process's Global Interface Table, so that
// events fired on a library thread reach the sink through its own apartment.
// Cookies are slots counted from 1. Add, Remove and GetAt run under the
// owner's object lock (the connection point's contract).

#include "platform/com/GlobalInterfaceTable.h"
#include "platform/com/Iids.h"

#include <map>
#include <vector>

namespace wyv::comapi {

class CGitSinks {
public:
    CGitSinks();
    ~CGitSinks();
    CGitSinks(const CGitSinks&) = delete;
    CGitSinks& operator=(const CGitSinks&) = delete;

    com::DWORD Add(com::IUnknown* sink);
    com::IUnknown* Remove(com::DWORD cookie);
    int GetSize() const { return static_cast<int>(m_slots.size()); }
    // The sink usable on the calling thread (a new reference), null for an
    // empty slot; the stored pointer when the table cannot give it.
    com::IUnknown* GetAt(int index) const;

private:
    com::IGlobalInterfaceTable* m_git = nullptr;
    std::vector<com::IUnknown*> m_slots;
    std::map<com::IUnknown*, com::DWORD> m_cookies;
};

} // namespace wyv::comapi
