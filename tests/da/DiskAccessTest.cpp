// The disk-access completion keeps its accessor alive as long as its buffer
// lives, holds only a process-local handle in the frame, and lets go exactly
// once whichever pointer frees it; copies and received frames resolve to no
// accessor.
#include "tests/da/MainSupport.h"

#include "da/message/DiskAccessCompleteActReq.h"
#include "da/message/SystemMessages.h"
#include "sys/error/WyvException.h"
#include "sys/memory/MsgAllocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace wyv;
using namespace wyv::test;

namespace {

// Stands in for a disk cache file reader or writer.
class CTestAccessor : public virtual CRefCounter {
public:
    CTestAccessor() { ++s_live; }
    ~CTestAccessor() override { --s_live; }
    static inline std::atomic<int> s_live{0};
};

using Completion = LMessagePtr<CDiskAccessCompleteActReq>;

class DiskAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerMainFamily();
        m_tableBefore = CMessageHandles::instance().size();
    }
    void TearDown() override
    {
        EXPECT_EQ(CMessageHandles::instance().size(), m_tableBefore) << "every reference given back";
        EXPECT_EQ(CTestAccessor::s_live.load(), 0);
    }
    size_t m_tableBefore = 0;
};

} // namespace

TEST_F(DiskAccess, TheMessageHoldsOneReferenceUntilItsBufferIsFreed)
{
    LSmartPointer<CTestAccessor> accessor(new CTestAccessor);
    {
        Completion m(CDiskAccessCompleteActReq::createFromAddressText("*.DC.DSK", accessor));
        EXPECT_EQ(accessor->refCount(), 2);
        EXPECT_EQ(m->getSeqNumber(), 0u);
        EXPECT_TRUE(m->hasField(CWyvMessage::FIELD_TRANSACTION_ID));
        {
            LSmartPointer<CTestAccessor> a = m->getDiskAccessor<CTestAccessor>();
            LSmartPointer<CTestAccessor> b = m->getDiskAccessor<CTestAccessor>();
            EXPECT_EQ(a.raw(), accessor.raw());
            EXPECT_EQ(b.raw(), accessor.raw());
            EXPECT_EQ(accessor->refCount(), 4);
        }
        EXPECT_EQ(accessor->refCount(), 2);
        // The frame holds a handle, not the object's address.
        uint32_t stored = 0;
        std::memcpy(&stored, m->field(CDiskAccessCompleteActReq::FIELD_DISK_ACCESSOR), 4);
        EXPECT_NE(stored, 0u);
        EXPECT_NE(static_cast<uintptr_t>(stored), reinterpret_cast<uintptr_t>(accessor.raw()) & 0xFFFFFFFFu);
    }
    EXPECT_EQ(accessor->refCount(), 1);

    // Given as the only holder, the accessor goes with the message, also when
    // the last pointer to the message is an untyped one released elsewhere.
    LMessagePtr<CWyvMessage> untyped(
        CDiskAccessCompleteActReq::createFromAddressText("*.DC.DSK", LSmartPointer<CTestAccessor>(new CTestAccessor)));
    EXPECT_EQ(CTestAccessor::s_live.load(), 2);
    std::thread([m = std::move(untyped)]() mutable { m.release(); }).join();
    EXPECT_EQ(CTestAccessor::s_live.load(), 1);

    auto address = LSmartPointer<CTestAddress>(new CTestAddress("A.DC.DSK"));
    Completion fromObject(CDiskAccessCompleteActReq::createFromAddress(address, accessor));
    EXPECT_STREQ(fromObject->getAddress(), "A.DC.DSK");
    EXPECT_EQ(fromObject->getDiskAccessor<CTestAccessor>().raw(), accessor.raw());
}

TEST_F(DiskAccess, DumpEndsWithTheAccessorLineAndNoLineEnd)
{
    LSmartPointer<CTestAccessor> accessor(new CTestAccessor);
    Completion m(CDiskAccessCompleteActReq::createFromAddressText("*.DC.DSK", accessor));
    EXPECT_EQ(m->dump(0) + "|",
              "\r\nMessage: DiskAccessCompleteActReq:0x48 Address: *.DC.DSK\r\n"
              " DiskAccessCompleteActReq\r\n  DiskAccessor: 1|");

    // A completion without its field: the reader and the dump fail as a getter does.
    Completion bare(buildMessage<CDiskAccessCompleteActReq>(CDiskAccessCompleteActReq::CAPACITY, [](auto* msg) {
        msg->initText(CDiskAccessCompleteActReq::getType(), "*.DC.DSK", 0);
    }));
    EXPECT_THROW(bare->getDiskAccessor<CTestAccessor>(), CMessageFieldException);
    EXPECT_THROW(bare->dump(0), CMessageFieldException);
}

TEST_F(DiskAccess, CopiesAndReceivedFramesResolveToNoAccessor)
{
    EXPECT_TRUE(isProcessLocalType(CDiskAccessCompleteActReq::TYPE_ID));
    EXPECT_TRUE(isProcessLocalType(CWriteDiskCacheActReq::TYPE_ID));

    LSmartPointer<CTestAccessor> accessor(new CTestAccessor);
    Completion m(CDiskAccessCompleteActReq::createFromAddressText("*.DC.DSK", accessor));
    {
        Completion copy = m.clone();
        EXPECT_FALSE(copy->getDiskAccessor<CTestAccessor>());
        EXPECT_NE(copy->dump(0).find("DiskAccessor: 0"), std::string::npos);
    }
    EXPECT_EQ(accessor->refCount(), 2) << "freeing a copy gives back nothing";

    m->seal();
    void* received = msgAllocatorAllocate(m->getLength());
    std::memcpy(received, m->bytes(), m->getLength());
    Completion frame(wrapMessage(static_cast<CWyvMessage*>(received)));
    EXPECT_FALSE(frame->getDiskAccessor<CTestAccessor>());
    EXPECT_EQ(m->getDiskAccessor<CTestAccessor>().raw(), accessor.raw());
    frame.release();
    EXPECT_EQ(accessor->refCount(), 2);

    // An accessor of another kind is not handed out as this one.
    EXPECT_FALSE(m->getDiskAccessor<CTestAddress>());
}

TEST_F(DiskAccess, AnEmptyAccessorIsRefused)
{
    EXPECT_THROW(CDiskAccessCompleteActReq::createFromAddressText("*.DC.DSK", LSmartPointer<CTestAccessor>()),
                 CWyvLogicError);
}
