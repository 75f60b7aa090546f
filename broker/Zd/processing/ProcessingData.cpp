// The store's frame: construction, notification lists, clearing, rebuilding
// of references and the two dumps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "broker/Zd/common/Log.h"
#include "broker/Zd/processing/ProcessingData.h"
#include "broker/Zd/common/Text.h"
#include "platform/winmsg/WinMsg.h"
#include "platform/text/ErrnoText.h"

namespace zd {

namespace {

// One message number per list, in the order of TNotifyList: nlOrders sends 803, nlPositions 801,
// nlProfiles (place 14) 808. A new list needs its number at the same place in both. With too few
// numbers the table still compiles and the last lists send message 0; with too many it does not
// compile.
constexpr std::uint32_t kMessages[nlCount] = {803, 801, 802, 807, 804, 809, 805, 810, 806,
                                              811, 812, 813, 814, 815, 808, 816, 817, 818};
// The mark for "no host" is all bits set, not 0. A host handle of 0 therefore counts as a real
// window in HostListens and NotifyHost.
constexpr HWND kNoWindow = ~HWND{0};

// Picks the page sizes the account storage needs for the accounts themselves and for the records
// it lists under each one. The values go to the fields by position and all have the same integer
// type, so two swapped entries would still compile.
TAccountPageSizes AccountPages(const TPageSizes& ps)
{
    return TAccountPageSizes{ps[psAccounts], ps[psPositions],       ps[psTickets], ps[psAccountProperties],
                             ps[psOrders],   ps[psAggregateOrders], ps[psRaqs]};
}

// The same selection for the instrument storage, again matched by position only. Position, ticket,
// order and account sizes come from the same numbers the main storages use, so changing one page
// size affects several containers.
TInstrumentPageSizes InstrumentPages(const TPageSizes& ps)
{
    return TInstrumentPageSizes{ps[psInstruments],     ps[psInstrumentGroups], ps[psPositions],
                                ps[psTickets],         ps[psOrders],           ps[psRaqs],
                                ps[psAggregateOrders], ps[psOffsetPositions],  ps[psAccounts]};
}

// Reads one settings word while the members are being initialized. FSettings cannot serve there,
// because it is filled only in the constructor's body and still holds zeros. Without settings each
// word reads as 0.
std::uint32_t Setting(const std::uint32_t* settings, int word) { return settings != nullptr ? settings[word] : 0; }

} // namespace

// The list must be below nlCount; the index is not checked.
std::uint32_t NotifyMessage(TNotifyList list) { return kMessages[list]; }

TPageSizes TPageSizes::Defaults()
{
    // The array takes its length from the included list, so the assertion catches a missing or an
    // extra entry. Had the array been declared with 26 places, a short list would have been padded
    // with zeros unnoticed. Place 0 needs an entry as well.
    TPageSizes ps{};
    static constexpr std::uint32_t defaults[] = {
#include "PageSizeDefaults.inc"
    };
    static_assert(sizeof defaults == sizeof ps.Value, "a default for every page size");
    std::memcpy(ps.Value, defaults, sizeof defaults);
    return ps;
}

// Members are initialized in the order the class declares them, not in the order written here, so
// no initializer may lean on a member declared later. FOffsetPositionToVersionMap is given a key
// size in bytes where the other version maps get a page size. The properties pointer is kept as it
// is, so the object behind it must outlive the store.
TProcessingData::TProcessingData(const std::uint32_t* settings, HWND hostWindow, std::uint32_t hostMessage,
                                 const TPageSizes& ps, const TZdProperties* properties)
    : FPageSizes(ps), FProperties(properties), FPositionReference(ps[psPositions]), FTicketReference(ps[psTickets]),
      FProfileReference(ps[psProfiles]), FAccountReference(ps[psAccountReference]),
      FUserStorage(ps[psUsers], ps[psAccounts]),
      FAccountStorage(AccountPages(ps), static_cast<std::int32_t>(Setting(settings, 1))), FOrderStorage(ps[psOrders]),
      FRaqStorage(ps[psRaqs]), FAccountPropertiesStorage(ps[psAccountProperties]), FPositionStorage(ps[psPositions]),
      FInstrumentStorage(InstrumentPages(ps), static_cast<std::int32_t>(Setting(settings, 0))),
      FTicketStorage(ps[psTickets]), FProfileStorage(ps[psProfiles], ps[psProfileProperties]),
      FProfilePropertyStorage(ps[psProfileProperties]), FAccountProfilesStorage(ps[psAccounts]),
      FOffsetOrderStorage(ps[psOffsetOrders]), FOffsetOrderToVersionMap(ps[psOffsetOrders]),
      FNAStorage(ps[psNotionalAccounts], ps[psNotionalAccountLists]), FCounterpartyStorage(ps[psCounterparties]),
      FOffsetPositionStorage(ps[psOffsetPositions]), FOffsetPositionToVersionMap(kTripleKeySize),
      FFMPositionStorage(ps[psFMPositions]), FAggregateOrderStorage(ps[psAggregateOrders], ps[psAggregateChildren]),
      FCPQuoteStorage(ps[psInstruments]), FDefMRpsStorage(ps[psInstruments]),
      FGroupsStorage(ps[psGroups], ps[psGroups]), FOrderIdToVersionMap(ps[psOrders]),
      FPositionIdToVersionMap(ps[psPositions]), FTicketIdToVersionMap(ps[psTickets]),
      FProfileIdToVersionMap(ps[psProfiles]), FAccountProfilesIdToVersionMap(ps[psAccounts]),
      FInstrumentIdToVersionMap(ps[psInstruments]), FUserProfilesStorage(ps[psAccounts]),
      FUserProfilesIdToVersionMap(ps[psUsers]), FHostWindow(hostWindow), FHostMessage(hostMessage),
      FUsersToRefresh(10000), FQuoteStorage(ps[psInstruments])
{
    // Copies all 26 words (104 bytes), so a caller that passes settings must supply that many.
    // Without them FSettings keeps its zeros, and both optional parts below stay switched off.
    if (settings != nullptr)
        std::memcpy(FSettings, settings, sizeof FSettings);
    // Word 2 is both switch and argument: zero leaves FQuoteInfoProcessor null, any other value is
    // handed to it. Users of the pointer must test it first, as ClearAllData and DumpInfo do.
    if (FSettings[2] != 0) {
        FQuoteInfoProcessor =
            std::make_unique<TQuoteInfoProcessor>(ps[psInstruments], static_cast<std::int32_t>(FSettings[2]));
    }
    // Order history exists only when word 25 is not zero, which is what HasOrderHistory reports.
    if (FSettings[25] != 0)
        FOHStorage = std::make_unique<TOrderHistoryStorage>(ps[psOrderHistory]);
    // The storages report their changes back to the store through these three callbacks. Each
    // holds the store's address, so the object must stay where it was built. The callbacks' first
    // argument, a number, is not passed on; the handlers get the record's bytes and the kind of
    // change.
    FRaqStorage.SetOnChange([this](std::int32_t, std::uint8_t* r, std::uint8_t k) { OnRaqChange(r, k); });
    FPositionStorage.SetOnChange([this](std::int32_t, std::uint8_t* r, std::uint8_t k) { OnPositionChange(r, k); });
    FTicketStorage.SetOnChange([this](std::int32_t, std::uint8_t* r, std::uint8_t k) { OnTicketChange(r, k); });
}

TProcessingData::~TProcessingData()
{
    // The order matters for a change reported during teardown. Members die in reverse order of
    // declaration, so FNotifyLists goes before the three storages below, and a callback still in
    // place could then reach a list that no longer exists. Emptying the lists and dropping the
    // callbacks first rules that out.
    for (auto& list : FNotifyLists)
        list.clear();
    FRaqStorage.SetOnChange(nullptr);
    FPositionStorage.SetOnChange(nullptr);
    FTicketStorage.SetOnChange(nullptr);
}

// ----------------------------------------------------------- notifications

void TProcessingData::AttachWindow(TNotifyList list, HWND window)
{
    // A window is kept at most once per list, so attaching it twice still gives one notice per
    // change. The same window may stand in several lists. Windows are told in the order they were
    // attached.
    auto& windows = FNotifyLists[list];
    for (HWND w : windows) {
        if (w == window)
            return;
    }
    windows.push_back(window);
}

// Detaching a window that is not in the list does nothing.
void TProcessingData::DetachWindow(TNotifyList list, HWND window) { std::erase(FNotifyLists[list], window); }

// Sends one message to each window of the list and waits for each answer before going on. The
// receivers run inside the operation that called this and may read or change the store, so a
// caller should have its records in order before it notifies.
void TProcessingData::Notify(TNotifyList list, std::int32_t id, std::int32_t kind)
{
    // Notices raised while suspended are dropped, not kept for later. NotifyHost does not look at
    // this flag, so the host is still told.
    if (FNotificationsSuspended)
        return;
    // A copy: a receiver may detach itself while the notice goes round.
    std::vector<HWND> windows = FNotifyLists[list];
    // The copy also means that a window detached during the round is still sent this notice, while
    // one attached during the round first hears the next. The id is widened with its sign, so -1,
    // used for "the whole list", arrives as all bits set and reads back as -1.
    for (HWND w : windows) {
        winmsg::SendMessage(w, kMessages[list], static_cast<winmsg::WPARAM>(static_cast<std::intptr_t>(id)), kind);
    }
}

bool TProcessingData::HostListens() const { return FHostWindow != kNoWindow; }

// The host is told with the message number it gave at construction, not with one from kMessages,
// and it is in no list. Only the low seven bits of the flag pass: 131 (binary 10000011) arrives as
// 3.
void TProcessingData::NotifyHost(std::int32_t instrumentId, std::int32_t flag)
{
    if (FHostWindow == kNoWindow)
        return;
    winmsg::SendMessage(FHostWindow, FHostMessage,
                        static_cast<winmsg::WPARAM>(static_cast<std::intptr_t>(instrumentId)), flag & 127);
}

void TProcessingData::NotifyInstrumentAndMain(std::int32_t instrumentId, std::int32_t flag)
{
    // The instrument itself is told first, even when it is not stored. The look-ups come after
    // this call because the host may change the store before it answers, and a record fetched
    // earlier might be gone by then.
    NotifyHost(instrumentId, flag);
    const ZdEInstrumentRecord* instrument = InstrumentById(instrumentId);
    // A group id of 0 means the instrument has no underlying group, so there is no main instrument
    // to tell.
    if (instrument == nullptr || instrument->UnderlyingGroupId == 0)
        return;
    const ZdEInsGroupRecord* group = FInstrumentStorage.FindUnderlyingGroup(instrument->UnderlyingGroupId);
    if (group == nullptr)
        return;
    auto main = static_cast<std::int32_t>(group->MainInstrumentId);
    // Keeps the main instrument of a group from being told twice. If instrument 5 belongs to a
    // group whose main instrument is 2, the host hears 5 and then 2; for instrument 2 it hears 2
    // once.
    if (main != instrumentId)
        NotifyHost(main, flag);
}

// --------------------------------------------------- clearing and rebuilding

void TProcessingData::ClearAllData(bool clearOrderHistory)
{
    // The history outlives a clearing unless the caller asks for it to go, so it can span a reload
    // of the other data.
    if (clearOrderHistory && FOHStorage)
        FOHStorage->Clear();
    FCurrencyStorage.Clear();
    FInstrumentStorage.Clear();
    FCounterpartyStorage.Clear();
    FDefaultConversionRatesStorage.Clear();
    FDefMRpsStorage.Clear();
    FGroupsStorage.Clear();
    FNAStorage.Clear();
    FUserStorage.Clear();
    FAccountStorage.Clear();
    FAccountPropertiesStorage.Clear();
    FUserProfilesStorage.Clear();
    FAccountProfilesStorage.Clear();
    FOrderStorage.Clear();
    FRaqStorage.Clear();
    FFMPositionStorage.Clear();
    FAggregateOrderStorage.Clear();
    FPositionStorage.Clear();
    FTicketStorage.Clear();
    FProfileStorage.Clear();
    FProfilePropertyStorage.Clear();
    FOffsetOrderStorage.Clear();
    FOffsetPositionStorage.Clear();
    FCPQuoteStorage.Clear();
    // The processor is kept and only reset, since it is created nowhere but in the constructor.
    if (FQuoteInfoProcessor)
        FQuoteInfoProcessor->Reset();
    // The store's own lists point into the storages just emptied.
    FPositionReference.Clear();
    FTicketReference.Clear();
    FProfileReference.Clear();
    FAccountReference.Clear();
    // The version maps must go with the records. If order 7 had been accepted with version 12 and
    // its entry stayed, a reload bringing version 12 again would be refused as not newer, and the
    // order would stay missing.
    FOrderIdToVersionMap.Clear();
    FPositionIdToVersionMap.Clear();
    FTicketIdToVersionMap.Clear();
    FProfileIdToVersionMap.Clear();
    FAccountProfilesIdToVersionMap.Clear();
    FInstrumentIdToVersionMap.Clear();
    FUserProfilesIdToVersionMap.Clear();
    FOffsetPositionToVersionMap.Clear();
    FOffsetOrderToVersionMap.Clear();

    // Notices go out only after the last container is empty. Receivers run at once and may read
    // the store, and they must not meet a reference whose record is already gone. The id -1 stands
    // for the whole list.
    Notify(nlPositions, -1, ckReloaded);
    // This notice carries -1 as its kind as well, not ckReloaded.
    Notify(nlInstrumentExposure, -1, -1);
    for (TNotifyList list : {nlTickets, nlUsers, nlOrders, nlRaqs, nlInstruments, nlProfiles, nlFMPositions,
                             nlAggregateOrders, nlOffsetPositions, nlOffsetOrders, nlCurrencies, nlCounterparties,
                             nlDefaultConversionRates, nlNotionalAccounts, nlGroups, nlOrderHistory}) {
        // An offset position is named by three ids, which do not fit the single id of Notify, so
        // this list has its own sender. All bits set in all three means every position.
        if (list == nlOffsetPositions) {
            SendOffsetPositionNotice(~0u, ~0u, ~0u, ckReloaded);
        } else {
            Notify(list, -1, ckReloaded);
        }
    }
}

// Rebuilds the links between records from the ids stored in them. Each record is first taken out
// of its lists and then put in again, so the pass can be repeated without listing a record twice.
// The storages keep their records throughout, and no list is notified here directly.
void TProcessingData::RebuildReferences()
{
    FAccountStorage.ForEach([this](ZdEDealerAccountRecord* a) {
        UnlinkAccount(a->AccountId);
        LinkAccount(a);
    });
    FOrderStorage.ForEach([this](ZdEOrderRecord* o) {
        UnlinkOrder(o);
        LinkOrder(o);
    });
    FPositionStorage.ForEach([this](ZdEPositionRecord* p) {
        UnlinkPosition(p);
        LinkPosition(p);
    });
    FTicketStorage.ForEach([this](ZdETicketRecord* t) {
        UnlinkTicket(t);
        LinkTicket(t);
    });
    // Out of the lists of its instrument and account, then in again.
    auto relink = [this](std::uint32_t instrumentId, std::uint32_t accountId, std::uint32_t id, void* record,
                         auto unlinkFromInstrument, auto unlinkFromAccount, auto linkToInstrument, auto linkToAccount) {
        // Instrument and account may both be missing. The null is passed on, so the storages' link
        // and unlink methods have to accept it. Unlinking goes by id and linking by record
        // pointer, so the lists end up holding the address of the record being visited.
        ZdEInstrumentRecord* instrument = InstrumentById(static_cast<std::int32_t>(instrumentId));
        ZdEDealerAccountRecord* account = GetAccount(static_cast<std::int32_t>(accountId));
        (FInstrumentStorage.*unlinkFromInstrument)(instrument, static_cast<std::int32_t>(id));
        (FAccountStorage.*unlinkFromAccount)(account, static_cast<std::int32_t>(id));
        (FInstrumentStorage.*linkToInstrument)(instrument, record);
        (FAccountStorage.*linkToAccount)(account, record);
        return account;
    };
    FRaqStorage.ForEach([&](ZdERaqRecord* r) {
        ZdEDealerAccountRecord* account =
            relink(r->InstrumentId, r->AccountId, r->RaqId, r, &TInstrumentStorage::UnlinkRaq,
                   &TAccountStorage::UnlinkRaq, &TInstrumentStorage::LinkRaq, &TAccountStorage::LinkRaq);
        // The request carries its own copy of the trader's login, refreshed here. When the account
        // is not stored, the old text stays.
        if (account != nullptr)
            r->Login.Assign(LoginOf(account->TraderId));
    });
    FAggregateOrderStorage.ForEach([&](ZdEAggregateOrderRecord* a) {
        relink(a->InstrumentId, a->AccountId, a->AggregateOrderId, a, &TInstrumentStorage::UnlinkAggregateOrder,
               &TAccountStorage::UnlinkAggregateOrder, &TInstrumentStorage::LinkAggregateOrder,
               &TAccountStorage::LinkAggregateOrder);
    });
    FOffsetPositionStorage.ForEach([this](ZdEOffsetPositionRecord* p) {
        ZdEInstrumentRecord* instrument = InstrumentById(static_cast<std::int32_t>(p->InstrumentId));
        FInstrumentStorage.UnlinkOffsetPosition(instrument, p);
        FInstrumentStorage.LinkOffsetPosition(instrument, p);
    });
    FOffsetOrderStorage.ForEach([this](ZdEOffsetOrderRecord* o) {
        // The login is copied from the user record as it is now; an order whose user is not stored
        // shows "<n/a>" and does not keep an old name.
        const ZdEUserRecord* user = GetUser(static_cast<std::int32_t>(o->UserId));
        o->Login.Assign(user != nullptr ? user->Login.Str() : u"<n/a>");
    });
}

// ------------------------------------------------------------------ dumps

namespace {

// The user dump goes to a file the user configures (ZD_USER_DUMP_FILE), by
// default in the user's state folder; never to a fixed shared path.
std::string UserDumpPath()
{
    // An empty variable counts as not set. A path given here is used as it stands, and no folder
    // is created for it.
    if (const char* path = std::getenv("ZD_USER_DUMP_FILE"); path != nullptr && *path != 0)
        return path;
    std::string base;
    // Only an absolute path is accepted; a relative one would depend on the current directory, so
    // it falls through to the home folder.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
        base = state;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : ".") + "/.local";
        // A fresh account may not have ~/.local yet.
        ::mkdir(base.c_str(), 0700);
        base += "/state";
    }
    ::mkdir(base.c_str(), 0700);
    // mkdir makes one level at a time, hence the calls from the outside in. Their results are not
    // looked at because an existing folder is the usual case. If a folder really could not be
    // made, creating the dump file fails and reports it.
    base += "/wyv";
    ::mkdir(base.c_str(), 0700);
    return base + "/userdump.txt";
}

// Reads UTF-16 text, low byte first, from a fixed field and stops at the first zero unit or after
// the given number of units. It joins the bytes one pair at a time because the fields start at odd
// offsets, where a char16_t pointer would be misaligned. The bytes 41 00 42 00 00 00 (hex) give
// "AB".
std::u16string DumpText(const std::uint8_t* record, std::size_t offset, std::size_t units)
{
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        auto c = static_cast<char16_t>(record[offset + 2 * i] | (record[offset + 2 * i + 1] << 8));
        if (c == 0)
            break;
        text += c;
    }
    return text;
}

} // namespace

void TProcessingData::DumpUserAccounts(const void* records, std::int32_t count)
{
    std::string path = UserDumpPath();
    // The new dump is written beside the old one and renamed over it, so that a
    // full disk or a failed write leaves the previous dump whole. A link planted
    // at the path is refused, as opening it without following it would be.
    struct stat existing {};
    // A path that does not exist yet makes lstat fail, which is the normal first run and goes on.
    // ELOOP is the error that opening a link with O_NOFOLLOW gives.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISLNK(existing.st_mode)) {
        Raise<EInOutError>(Fmt("Cannot create file \"%s\": %s", path.c_str(), wyv::errnoText(ELOOP).c_str()));
    }
    // The temporary file must be in the same folder as the target, because rename replaces a file
    // in one step only within a file system. mkostemp writes the chosen name over the six X in
    // temp, so temp names the real file from here on.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        Raise<EInOutError>(Fmt("Cannot create file \"%s\": %s", path.c_str(), wyv::errnoText(errno).c_str()));
    // Shared way out once the temporary file is open: close it, remove it, then raise. The error
    // number comes in as an argument because close and unlink may change errno. It must not be
    // used after fd has been closed.
    auto fail = [&](const char* what, int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        Raise<EInOutError>(Fmt("Cannot %s file \"%s\": %s", what, path.c_str(), wyv::errnoText(error).c_str()));
    };
    if (::fchmod(fd, 0600) != 0)
        fail("create", errno);
    auto write = [&](const std::string& line) {
        std::string text = line + "\r\n";
        // write may take only part of the text, so the loop carries on from what was done. An
        // interrupted call is repeated. A result of 0 sets no errno and would loop forever, so it
        // is reported as a full disk.
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                fail("write", n < 0 ? errno : ENOSPC);
            done += static_cast<std::size_t>(n);
        }
    };
    write("UserId\tAccId\tOwnerId\tTraderId\tOnline\tUserType\tFullName\tUserLogin\tOtherLogin");
    const auto* bytes = static_cast<const std::uint8_t*>(records);
    // With null records or a count of 0 or less, only the heading line is written, and that file
    // still replaces the earlier dump.
    for (std::int32_t i = 0; bytes != nullptr && i < count; ++i) {
        const std::uint8_t* r = bytes + static_cast<std::size_t>(i) * kUserDumpStride;
        // The stride is odd (293 bytes), so the second record begins at byte 293 and its integers
        // are not aligned. Copying them out avoids a misaligned read.
        std::int32_t ids[4];
        std::memcpy(ids, r, sizeof ids);
        // The fields follow one another: 2 units at 33 end at 37, 64 units end at 165, 32 end at
        // 229, and 32 more end at 293, the stride. The column order must match the heading line
        // above.
        write(Fmt("%d\t%d\t%d\t%d\t%d\t%s\t%s\t%s\t%s", ids[0], ids[1], ids[2], ids[3], r[16],
                  ToUtf8(DumpText(r, 33, 2)).c_str(), ToUtf8(DumpText(r, 37, 64)).c_str(),
                  ToUtf8(DumpText(r, 165, 32)).c_str(), ToUtf8(DumpText(r, 229, 32)).c_str()));
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the new name
    // on an incomplete file.
    if (::fsync(fd) != 0)
        fail("write", errno);
    // Does not go through fail, which would close the descriptor a second time. errno is saved
    // before unlink can overwrite it. Some file systems report a failed write only at this point.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        Raise<EInOutError>(Fmt("Cannot write file \"%s\": %s", path.c_str(), wyv::errnoText(error).c_str()));
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        Raise<EInOutError>(Fmt("Cannot create file \"%s\": %s", path.c_str(), wyv::errnoText(error).c_str()));
    }
}

std::string TProcessingData::DumpInfo() const
{
    std::string storages;
    auto add = [&](const char* name, const std::string& text) {
        // Each entry is put in front of the earlier ones, so the dump lists them in reverse order
        // of the calls: adding A and then B prints B, then A. FOHStorage, added first, comes out
        // last. The map helper below works the same way.
        storages = std::string(name) + ": " + text + "\r\n" + storages;
    };
    // The optional parts appear only if they exist, so a missing line means the part was not
    // switched on by the settings.
    if (FOHStorage)
        add("FOHStorage", FOHStorage->DumpInfo());
    add("FCurrencyStorage", FCurrencyStorage.DumpInfo());
    add("FInstrumentStorage", FInstrumentStorage.DumpInfo());
    add("FCounterpartyStorage", FCounterpartyStorage.DumpInfo());
    add("FDefaultConversionRatesStorage", FDefaultConversionRatesStorage.DumpInfo());
    add("FDefMRpsStorage", FDefMRpsStorage.DumpInfo());
    add("FGroupsStorage", FGroupsStorage.DumpInfo());
    add("FNAStorage", FNAStorage.DumpInfo());
    add("FUserStorage", FUserStorage.DumpInfo());
    add("FAccountStorage", FAccountStorage.DumpInfo());
    add("FAccountPropertiesStorage", FAccountPropertiesStorage.DumpInfo());
    add("FUserProfilesStorage", FUserProfilesStorage.DumpInfo());
    add("FAccountProfilesStorage", FAccountProfilesStorage.DumpInfo());
    add("FOrderStorage", FOrderStorage.DumpInfo());
    add("FRaqStorage", FRaqStorage.DumpInfo());
    add("FFMPositionStorage", FFMPositionStorage.DumpInfo());
    add("FAggregateOrderStorage", FAggregateOrderStorage.DumpInfo());
    add("FPositionStorage", FPositionStorage.DumpInfo());
    add("FTicketStorage", FTicketStorage.DumpInfo());
    add("FProfileStorage", FProfileStorage.DumpInfo());
    add("FProfilePropertyStorage", FProfilePropertyStorage.DumpInfo());
    add("FOffsetOrderStorage", FOffsetOrderStorage.DumpInfo());
    add("FOffsetPositionStorage", FOffsetPositionStorage.DumpInfo());
    add("FCPQuoteStorage", FCPQuoteStorage.DumpInfo());
    if (FQuoteInfoProcessor)
        add("FQuoteInfoProcessor", FQuoteInfoProcessor->DumpInfo());
    std::string maps;
    auto map = [&](const char* name, const std::string& text) {
        maps = std::string(name) + ": " + text + "\r\n" + maps;
    };
    map("FOrderIdToVersionMap", FOrderIdToVersionMap.DumpInfo());
    map("FPositionIdToVersionMap", FPositionIdToVersionMap.DumpInfo());
    map("FTicketIdToVersionMap", FTicketIdToVersionMap.DumpInfo());
    map("FProfileIdToVersionMap", FProfileIdToVersionMap.DumpInfo());
    map("FAccountProfilesIdToVersionMap", FAccountProfilesIdToVersionMap.DumpInfo());
    map("FInstrumentIdToVersionMap", FInstrumentIdToVersionMap.DumpInfo());
    map("FUserProfilesIdToVersionMap", FUserProfilesIdToVersionMap.DumpInfo());
    map("FOffsetPositionToVersionMap", FOffsetPositionToVersionMap.DumpInfo());
    map("FOffsetOrderToVersionMap", FOffsetOrderToVersionMap.DumpInfo());
    return Fmt(
        "********************** TPROCESSINGDATA DUMP INFO ***************************\r\n"
        "            **********          STORAGES         ***************************\r\n%s\r\n"
        "            **********        VERSION MAPS       ***************************\r\n%s\r\n"
        "********************** TPROCESSINGDATA DUMP INFO END ************************\r\n",
        storages.c_str(), maps.c_str());
}

} // namespace zd
