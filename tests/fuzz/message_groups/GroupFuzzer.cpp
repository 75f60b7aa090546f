// Frames off the wire through the typed views of every system class that holds
// groups or lists: walks each record with its accessors and dumps the message.
// A view may refuse a frame with CWyvMessageError or CMessageFieldException;
// it must never read outside the frame.
#include "da/message/SystemMessageSet.h"
#include "da/message/SystemMessages.h"
#include "sys/error/WyvException.h"
#include "tests/fuzz/support/WireFrame.h"

#include <cstdint>
#include <vector>

using namespace wyv;

namespace {

// Turns the two permitted refusals into a normal return; any other exception leaves the target and
// ends the run. Each call covers one view, so a refusal there does not keep the later views from
// running.
template <typename Fn>
void guarded(Fn fn)
{
    try {
        fn();
    } catch (const CWyvMessageError&) {
    } catch (const CMessageFieldException&) {
    }
}

// The cast does not look at the frame's type id: the same bytes are read as T whatever they claim
// to be, so the accessors meet fields they do not expect.
template <typename T>
void dumpAs(const CWyvMessage* m)
{
    guarded([&] { (void)static_cast<const T*>(m)->dump(0); });
}

// The walk ends when nextEntry gives a null pointer. Values are read and dropped, since reading
// them is the test. It has no guard of its own and must be called inside guarded.
void walkRoutes(const LSmartPointer<CRemoteIpAddrList>& list)
{
    while (LSmartPointer<CRemoteIpAddrItem> e = list->nextEntry()) {
        uint32_t address = 0;
        uint16_t port = 0;
        (void)e->tryGetRemoteAddr(address);
        (void)e->tryGetRemotePort(port);
    }
}

// Reads one frame as several unrelated classes, first through individual accessors and then
// through dump. The order does not matter, as the frame is const and nothing is passed from one
// step to the next.
void walk(const CWyvMessage* m)
{
    const auto* account = static_cast<const CUserAccQryResp*>(m);
    guarded([&] {
        LSmartPointer<CAllowedMarketsList> markets;
        // A false return means there is no list to walk and is not an error, so the block simply
        // ends.
        if (account->tryGetAllowedMarkets(markets)) {
            while (LSmartPointer<CAllowedMarketItem> e = markets->nextEntry()) {
                const char* text = nullptr;
                (void)e->tryGetConfigAddress(text);
                (void)e->hasLoadSymbols();
            }
        }
    });
    guarded([&] {
        LSmartPointer<CSessionPermissionList> permissions;
        if (account->tryGetSessionPermission(permissions)) {
            // Each entry is taken from the list while the list pointer is still held, and text
            // results are received as pointers, not as copies made here.
            while (LSmartPointer<CSessionPermissionItem> e = permissions->nextEntry()) {
                uint32_t id = 0;
                const char* filter = nullptr;
                (void)e->tryGetMessageId(id);
                (void)e->tryGetMessageFilterType(filter);
            }
        }
    });
    guarded([&] { walkRoutes(account->getClientRoute()); });
    guarded([&] {
        const auto* directory = static_cast<const CSvrDirContentsQryResp*>(m);
        LSmartPointer<CServerRecordList> servers = directory->getServers();
        // Two levels deep: each server's services are walked before the next server is fetched. A
        // refusal inside one service list ends the whole directory walk, because the guard is
        // around the outer loop.
        while (LSmartPointer<CServerRecItem> server = servers->nextEntry()) {
            LSmartPointer<CServiceRecordList> services;
            if (server->tryGetServices(services))
                while (services->nextEntry()) {}
        }
    });
    // The record is also dumped by itself here, apart from the dump of the whole message further
    // down.
    guarded([&] {
        LSmartPointer<CServerRecItem> record = static_cast<const CUpdateDirectoryActReq*>(m)->getServerRecGroup();
        const char* name = nullptr;
        (void)record->tryGetServerName(name);
        (void)record->dump(0);
    });

    // Every dump has its own guard, so a frame refused as one class is still tried as the next. A
    // class added to this family of views needs its line here to be covered.
    dumpAs<CLoginQryReq>(m);
    dumpAs<CLogoutActionReq>(m);
    dumpAs<CUserAccUpd>(m);
    dumpAs<CUserAccQryResp>(m);
    dumpAs<CSvrDirContentsQryResp>(m);
    dumpAs<CUpdateDirectoryActReq>(m);
    dumpAs<CDABrokerGroupQryResp>(m);
    dumpAs<CDAQueryTickResp>(m);
    dumpAs<CDAGetUserAllowedMarketsQryResp>(m);
    dumpAs<CDAGetUserRouteQryResp>(m);
    dumpAs<CDAGetSessionPermissionQryResp>(m);
    dumpAs<CDADropSessionsQryResp>(m);
    dumpAs<CDACreateSessionQryResp>(m);
    dumpAs<CMarketOnlineStatusUpd>(m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A static initialiser runs once per process, so the message set is set up before the first
    // frame is viewed and later inputs skip the work.
    static const bool registered = (systemMessageSetInstance(), true);
    (void)registered;
    // Typed views see application frames only: the 11-byte header and a checksum.
    if (size < CWyvMessage::HEADER_SIZE + 1 || size > 0xFFFF)
        return 0;
    // The vector owns the bytes that all the views point into, so it has to outlive walk.
    const std::vector<uint8_t> frame = fuzz::wireFrame(data, size);
    walk(reinterpret_cast<const CWyvMessage*>(frame.data()));
    return 0;
}
