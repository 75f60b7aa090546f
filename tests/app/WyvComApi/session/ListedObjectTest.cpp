// A listed object is handed out again only while it is alive: one whose last
// reference went (its final release waits to take it off the list) is not.
#include "app/WyvComApi/session/ListedObject.h"

#include "platform/comclass/ComObject.h"
#include "platform/comclass/ErrorInfo.h"

#include <gtest/gtest.h>

namespace wyv::comapi {
namespace {

constexpr com::IID IID_PROBE{0x5A1C2E3B, 0x7D4F, 0x4B6A, {0x9C, 0x21, 0x3E, 0x44, 0x5F, 0x60, 0x71, 0x82}};

class CProbe : public com::CComObjectRootEx<com::CComMultiThreadModel>, public com::ISupportErrorInfoImpl<&IID_PROBE> {
public:
    BEGIN_COM_MAP(CProbe)
    COM_INTERFACE_ENTRY(ISupportErrorInfo)
    END_COM_MAP()
};

TEST(ListedObject, OnlyALiveObjectIsHandedOutAgain)
{
    com::CComObject<CProbe>* probe = nullptr;
    ASSERT_EQ(com::CComObject<CProbe>::CreateInstance(&probe), com::S_OK);
    probe->AddRef();

    com::ISupportErrorInfo* out = nullptr;
    com::HRESULT hr = com::E_FAIL;
    ASSERT_TRUE((shareListed<CProbe, com::ISupportErrorInfo>(probe, com::IID_ISupportErrorInfo, &out, hr)));
    EXPECT_EQ(hr, com::S_OK);
    EXPECT_EQ(out, static_cast<com::ISupportErrorInfo*>(probe));
    EXPECT_EQ(probe->InternalRefCount(), 2u); // the list's and the one handed out
    out->Release();

    // The last reference gone, the release not yet done.
    probe->InternalRelease();
    out = nullptr;
    hr = com::E_FAIL;
    EXPECT_FALSE((shareListed<CProbe, com::ISupportErrorInfo>(probe, com::IID_ISupportErrorInfo, &out, hr)));
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(hr, com::E_FAIL);
    EXPECT_EQ(probe->InternalRefCount(), 0u);

    probe->InternalAddRef();
    probe->Release();
}

} // namespace
} // namespace wyv::comapi
