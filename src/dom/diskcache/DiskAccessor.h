#pragma once
// The file accessors of the disk cache. A CDiskReader replays the responses
// stored in one file as the responses of a read query; a CDiskWriter sends a
// source query and appends each successful response to a new file beside the
// saved one, which it replaces only once the list is whole, so a failed save
// (a full disk) keeps the list saved before. Each one answers its request
// (the reader on failure, the writer always) and then reports its completion
// to the disk cache with a DiskAccessCompleteActReq to its own address
// ("READ.DC.DSK" or "WRITE.DC.DSK"): every access ends with exactly one
// completion, so no file stays held.
//
// File I/O runs on the file I/O thread (FileIOThread.h); each outstanding
// operation holds a reference to its accessor. start and the writer's
// responses come on a broker thread. Each accessor's own lock serialises
// them, so close may be called from any of them.
//
// A reader's file may be damaged; what the next cache sees is always either
// a whole list or a failure:
//   missing, empty, unreadable        one failure answer (result code 11)
//   truncated                         the parts read, then the failure answer
//   first byte not 0x99, length < 12  one failure answer
//   a frame skipped (checksum, family, unpacking, decoding, type)
//                                     logged; the final response is replaced
//                                     by the failure answer

#include "dom/diskcache/DiskFrameReader.h"
#include "dom/diskcache/FileIOThread.h"
#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"
#include "platform/sync/Lockable.h"

#include <cstdint>
#include <string>

namespace wyv {

class CMessageBroker;

class IDiskAccessor : public virtual CRefCounter {
public:
    IDiskAccessor(std::string fileName, const char* ownAddress, uint32_t transactionId, CMessageBroker* broker);
    ~IDiskAccessor() override;

    virtual void start() = 0;
    virtual void close() = 0;
    virtual bool isActive() const { return m_active; }
    virtual std::string getFileName() const { return m_fileName; }

    uint32_t getTransactionId() const { return m_transactionId; }

protected:
    CMessageBroker& broker() const;
    // The completion request to the own address; its answer is ignored.
    void reportComplete(IServiceRequestor* self, MessageHandler ignoreAnswer);

    const uint32_t m_transactionId;
    const std::string m_fileName;
    bool m_active = false; // under the accessor's lock
    const LSmartPointer<CAddress> m_ownAddress;

private:
    CMessageBroker* m_broker;
};

class CDiskReader : public IServiceRequestor, public IDiskAccessor {
public:
    CDiskReader(std::string fileName, uint32_t transactionId, CMessageBroker* broker = nullptr);
    ~CDiskReader() override;

    void registerBroker() override {}
    void unregisterBroker() override {}
    void start() override;
    void close() override;
    bool isActive() const override;
    void onCompletionAnswer(const LMessagePtr<CWyvMessage>&) {}

private:
    bool open() WYV_REQUIRES(m_lock);
    bool requestRead(size_t n) WYV_REQUIRES(m_lock);
    void onRead(CFileIOResult& result);
    // The stored frame just completed: delivered, or skipped with its line.
    void dispatch() WYV_REQUIRES(m_lock);
    void closeLocked() WYV_REQUIRES(m_lock);
    void failLocked() WYV_REQUIRES(m_lock);
    // Where a step runs under the lock inside a lambda, which the analysis
    // does not follow the lock into.
    void lockHeld() const WYV_ASSERT_CAPABILITY(m_lock) {}

    mutable Mutex m_lock;
    FileHandlePtr m_file WYV_GUARDED_BY(m_lock);
    uint64_t m_offset WYV_GUARDED_BY(m_lock) = 0;
    CDiskFrameReader m_frames WYV_GUARDED_BY(m_lock);
    bool m_damaged WYV_GUARDED_BY(m_lock) = false; // a frame was skipped
    bool m_done WYV_GUARDED_BY(m_lock) = false;    // answered and completed
};

class CDiskWriter : public IServiceRequestor, public IDiskAccessor {
public:
    CDiskWriter(std::string fileName, uint32_t transactionId, LMessagePtr<CWyvMessage> sourceQuery,
                CMessageBroker* broker = nullptr);
    ~CDiskWriter() override;

    void registerBroker() override {}
    void unregisterBroker() override {}
    void start() override;
    void close() override;
    bool isActive() const override;
    void onCompletionAnswer(const LMessagePtr<CWyvMessage>&) {}

    // Response handler of the source query.
    void onResponse(const LMessagePtr<CWyvMessage>& response);
    // Starts the write of one response; false when it cannot.
    bool write(const LMessagePtr<CWyvMessage>& message) WYV_REQUIRES(m_lock);

private:
    bool open() WYV_REQUIRES(m_lock);
    void onWritten(CFileIOResult& result);
    void closeLocked() WYV_REQUIRES(m_lock);
    void endLocked(bool success) WYV_REQUIRES(m_lock);

    mutable Mutex m_lock;
    LMessagePtr<CWyvMessage> m_sourceQuery WYV_GUARDED_BY(m_lock);
    FileHandlePtr m_file WYV_GUARDED_BY(m_lock);
    // The file being written, until it replaces the saved one.
    std::string m_temporary WYV_GUARDED_BY(m_lock);
    uint64_t m_offset WYV_GUARDED_BY(m_lock) = 0;
    uint32_t m_pendingWrites WYV_GUARDED_BY(m_lock) = 0;
    bool m_lastResponseReceived WYV_GUARDED_BY(m_lock) = false;
    bool m_done WYV_GUARDED_BY(m_lock) = false;
};

} // namespace wyv
