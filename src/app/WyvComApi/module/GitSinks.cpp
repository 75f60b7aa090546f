/*
 * Keeps a raw pointer and, where registration succeeded, a table cookie for an advised sink. Add
 * fills the first free slot, GetAt turns a slot into a pointer for the calling thread, and Remove
 * empties the slot without shrinking the vector, so the other cookies keep their meaning. m_slots
 * holds the references that the destructor releases; m_cookies maps the same pointers to their
 * registrations.
 */
#include "app/WyvComApi/module/GitSinks.h"

#include "app/WyvComApi/module/ComModule.h"

namespace wyv::comapi {

CGitSinks::CGitSinks() { comApiModule().GetGITPtr(&m_git); }

CGitSinks::~CGitSinks()
{
    for (auto& [sink, cookie] : m_cookies)
        if (m_git)
            m_git->RevokeInterfaceFromGlobal(cookie);
    for (com::IUnknown* sink : m_slots)
        if (sink)
            sink->Release();
    if (m_git)
        m_git->Release();
}

com::DWORD CGitSinks::Add(com::IUnknown* sink)
{
    size_t slot = 0;
    while (slot < m_slots.size() && m_slots[slot])
        ++slot;
    if (slot == m_slots.size())
        m_slots.push_back(nullptr);
    // No AddRef here: the slot takes over the caller's reference, and Remove hands it back with
    // the pointer.
    m_slots[slot] = sink;
    com::DWORD cookie = 0;
    if (m_git && com::SUCCEEDED(m_git->RegisterInterfaceInGlobal(sink, com::IID_IUnknown, &cookie)))
        m_cookies[sink] = cookie;
    return static_cast<com::DWORD>(slot + 1);
}

com::IUnknown* CGitSinks::Remove(com::DWORD cookie)
{
    if (cookie == 0 || cookie > m_slots.size() || !m_slots[cookie - 1])
        return nullptr;
    com::IUnknown* sink = m_slots[cookie - 1];
    m_slots[cookie - 1] = nullptr;
    auto it = m_cookies.find(sink);
    if (it != m_cookies.end()) {
        if (m_git)
            m_git->RevokeInterfaceFromGlobal(it->second);
        m_cookies.erase(it);
    }
    return sink;
}

com::IUnknown* CGitSinks::GetAt(int index) const
{
    if (index < 0 || index >= GetSize() || !m_slots[index])
        return nullptr;
    com::IUnknown* sink = m_slots[index];
    auto it = m_cookies.find(sink);
    com::IUnknown* here = nullptr;
    if (it != m_cookies.end() && m_git &&
        com::SUCCEEDED(m_git->GetInterfaceFromGlobal(it->second, com::IID_IUnknown, reinterpret_cast<void**>(&here))) &&
        here)
        return here;
    sink->AddRef();
    return sink;
}

} // namespace wyv::comapi
