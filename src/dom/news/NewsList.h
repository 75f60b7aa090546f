#pragma once
// CNewsList: the news headlines of one news address ("LST.NWS.AUS"), served
// to local clients newest first.
//
// Cache mode (the default construction, made by the cache framework for a
// subscription of kind NWS): the server's answer and updates fill the store,
// each item under the server's NewsKey; once the last part of the answer is
// in, NewsListQryReq at the list's address is answered from the store, in
// parts (a first of about 6,000 bytes, later ones of about 30,000).
//
// Feed mode (the construction with an address, which the gateway never
// uses): the list subscribes to its registered feeds when their status
// reports RECOVERY, merges their items into one list with keys of its own
// (NewsMatching.cpp), publishes each change at its own address, writes items
// to a history database and drops items older than the previous business
// day (NewsFeeds.cpp, NewsHistory.cpp).
//
// Threads: handlers and services may run at once on both broker threads, the
// retry timer on the timers' thread; one lock of the list serialises every
// entry point. Broker calls made under the lock only queue.

#include "da/message/CNewsListEntry.h"
#include "da/message/CNewsListUpd.h"
#include "sys/message/Address.h"
#include "sys/component/Component.h"
#include "sys/message/MessagePtr.h"
#include "sys/smartptr/RefCounter.h"
#include "platform/sync/Lockable.h"
#include "sys/tz/Timezone.h"

#include <ace/Event_Handler.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace wyv {

class CAddNewsHistoryActReq;
class CMessageBroker;
class CTZDB;
class IStatusTimers;

class CNewsList : public ACE_Event_Handler, public ICacheable {
public:
    // Presence bits of the record's fields; they also make the field masks
    // by which a feed-mode list selects what it takes and writes (-1: all).
    enum Field : uint32_t {
        NEWS_KEY = 1,
        NEWS_CODE = 2,
        NEWS_REF = 4,
        NEWS_RELEASE_TIME = 8,
        NEWS_PAGES = 16,
        NEWS_URI = 32,
        NEWS_BRIEF = 64,
        NEWS_MARKET_SENSITIVE = 128,
        NEWS_ORIGINAL_ANNOUNCER = 256,
        DOC_MEDIA_TYPE = 512,
        NEWS_SOURCE = 1024,
    };

    // One news item. A setter sets the field's bit; nothing clears one.
    class CNewsListHeader : public CRefCounter {
    public:
        bool has(Field f) const { return (m_present & f) != 0; }
        uint32_t presentFields() const { return m_present; }

        uint32_t getNewsKey() const { return m_newsKey; }
        const std::string& getNewsCode() const { return m_newsCode; }
        const std::string& getNewsRef() const { return m_newsRef; }
        int32_t getNewsReleaseTime() const { return m_releaseTime; }
        uint16_t getNewsPages() const { return m_pages; }
        const std::string& getNewsURI() const { return m_uri; }
        const std::string& getNewsBrief() const { return m_brief; }
        const std::string& getNewsMarketSensitive() const { return m_marketSensitive; }
        const std::string& getNewsOriginalAnnouncer() const { return m_announcer; }
        uint8_t getDocMediaType() const { return m_docMediaType; }
        uint8_t getNewsSource() const { return m_newsSource; }
        // Where the item stands among those of its release time: a later
        // insert stands after (feed mode keeps it for its index).
        uint64_t storeOrder() const { return m_storeOrder; }
        void setStoreOrder(uint64_t order) { m_storeOrder = order; }

        void setNewsKey(uint32_t v) { m_newsKey = v, m_present |= NEWS_KEY; }
        void setNewsCode(std::string v) { m_newsCode = std::move(v), m_present |= NEWS_CODE; }
        void setNewsRef(std::string v) { m_newsRef = std::move(v), m_present |= NEWS_REF; }
        void setNewsReleaseTime(int32_t v) { m_releaseTime = v, m_present |= NEWS_RELEASE_TIME; }
        void setNewsPages(uint16_t v) { m_pages = v, m_present |= NEWS_PAGES; }
        void setNewsURI(std::string v) { m_uri = std::move(v), m_present |= NEWS_URI; }
        void setNewsBrief(std::string v) { m_brief = std::move(v), m_present |= NEWS_BRIEF; }
        void setNewsMarketSensitive(std::string v)
        {
            m_marketSensitive = std::move(v), m_present |= NEWS_MARKET_SENSITIVE;
        }
        void setNewsOriginalAnnouncer(std::string v)
        {
            m_announcer = std::move(v), m_present |= NEWS_ORIGINAL_ANNOUNCER;
        }
        void setDocMediaType(uint8_t v) { m_docMediaType = v, m_present |= DOC_MEDIA_TYPE; }
        void setNewsSource(uint8_t v) { m_newsSource = v, m_present |= NEWS_SOURCE; }

    private:
        uint32_t m_newsKey = 0;
        std::string m_newsCode;
        std::string m_newsRef;
        int32_t m_releaseTime = 0;
        uint16_t m_pages = 0;
        std::string m_uri;
        std::string m_brief;
        std::string m_marketSensitive;
        std::string m_announcer;
        uint8_t m_docMediaType = 0;
        uint8_t m_newsSource = 0;
        uint32_t m_present = 0;
        uint64_t m_storeOrder = 0;
    };
    using Header = LSmartPointer<CNewsListHeader>;

    // By release time (signed); equal times keep their insertion order.
    struct CReleaseOrder {
        bool operator()(const Header& a, const Header& b) const
        {
            return a->getNewsReleaseTime() < b->getNewsReleaseTime();
        }
    };
    using Headers = std::multiset<Header, CReleaseOrder>;
    using HeadersByKey = std::unordered_map<uint32_t, Header>;

    // Feed mode: the stored items by reference, and those without one, so
    // that an item with a reference is recognised without a walk over the
    // whole list. The first match in list order is the same as the walk's.
    struct CFeedIndex {
        std::unordered_map<std::string, std::vector<Header>> byReference;
        std::vector<Header> unreferenced;
        uint64_t nextOrder = 0;

        // Equal for references the matching rules take as equal: digits
        // only by value, anything else byte for byte.
        static std::string keyOf(const std::string& reference);
        void add(const Header& item);
        void remove(const Header& item);
        // The first stored item, in list order, that is the same item as
        // fresh (which has a reference); null when none is.
        Header find(const CNewsListHeader& fresh) const;
    };

    // Cache mode (after markChanged).
    CNewsList();
    // Feed mode.
    explicit CNewsList(const LSmartPointer<CAddress>& address);
    ~CNewsList() override;

    // Before the first message (the process's broker and timer thread by
    // default). Not owned.
    void setBroker(CMessageBroker& broker) { m_broker = &broker; }
    void setTimers(IStatusTimers& timers) { m_timers = &timers; }
    // Where status time zones are looked up (the process's database by default).
    void setZoneDatabase(CTZDB& zones) { m_zones = &zones; }

    // ICacheable.
    void registerBroker() override;
    void unregisterBroker() override;
    std::string getName() const override;
    void setName(const std::string& name) override;
    void markChanged() override;
    // Whatever the address and type: the update and the answer handler.
    MessageHandler getMessageHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    MessageHandler getResponseHandler(const LSmartPointer<CAddress>& address, const CMessageTypeDef& type) override;
    void startPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}
    void stopPublishing(const LSmartPointer<CAddress>&, const CMessageTypeDef&) override {}

    // Handlers.
    void receiveNewsListQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveNewsListUpd(const LMessagePtr<CWyvMessage>& update);
    void receiveNewsListQryReq(const LMessagePtr<CWyvMessage>& request);
    void startProvidingService();
    void stopProvidingService();

    // Feed mode (NewsFeeds.cpp).
    void registerFeed(const LSmartPointer<CAddress>& feed, const LSmartPointer<CAddress>& status, int32_t wantMask,
                      int32_t historyWantMask);
    void setWantMap(const std::string& feed, int32_t mask);
    void setHistoryWantMap(const std::string& feed, int32_t mask);
    // 0 for a feed not in the map.
    int32_t wantMaskOf(const std::string& feed) const;
    int32_t historyWantMaskOf(const std::string& feed) const;
    void subscribeFeedStatus(const LSmartPointer<CAddress>& status);
    void unsubscribeFeedStatus(const LSmartPointer<CAddress>& status);
    // Ends this list's subscription to the updates of type at the address.
    void unsubscribe(const LSmartPointer<CAddress>& at, const CMessageTypeDef& type);
    void receiveNewsStatusQryResp(const LMessagePtr<CWyvMessage>& response);
    void receiveNewsStatusUpd(const LMessagePtr<CWyvMessage>& update);
    void recoverFeeds(const std::string& status);
    void subscribeFeed(const LSmartPointer<CAddress>& feed);
    void unsubscribeFeed(const LSmartPointer<CAddress>& feed);
    // The feed retry. argument: the feed's CAddress, kept by the list until
    // the timer has fired or is cancelled; null fails an assertion
    // (CWyvLogicError reaches the timer thread). Returns 0.
    int handle_timeout(const ACE_Time_Value& now, const void* argument) override;

    // Feed mode (NewsHistory.cpp).
    void setHistDBAddress(const LSmartPointer<CAddress>& address);
    void receiveAddNewsHistoryActResp(const LMessagePtr<CWyvMessage>& response);
    void purgeOldNews();

    // Item matching (NewsMatching.cpp). Sources are a NewsListUpd or a
    // NewsListEntry. key -1: no NewsKey set.
    template <typename Source>
    static Header makeHeader(const Source& source, int32_t key, int32_t mask);
    static bool isSameItem(const CNewsListHeader& a, const CNewsListHeader& b);
    static bool isTailMatch(const std::string& x, const std::string& y);
    // True when a field was added. outgoing: may be null.
    static bool mergeHeader(CNewsListHeader& stored, const CNewsListHeader& fresh, CNewsListUpd* outgoing);
    static void writeHeader(CNewsListUpd& outgoing, int32_t key, const CNewsListHeader& record);
    // keySlot: the next key (feed mode) or the message's NewsKey (cache mode);
    // grows by one with each new item.
    // index: feed mode's, kept up to date; without one the list is walked.
    template <typename Source>
    static Header findOrAddHeader(const Source& source, int32_t& keySlot, CNewsListUpd* outgoing, Headers& headers,
                                  HeadersByKey& byKey, bool cached, int32_t mask, CFeedIndex* index = nullptr);

    // State, for hosts and tests.
    bool isCached() const;
    bool isProvidingService() const;
    size_t size() const;
    // Oldest first.
    std::vector<Header> items() const;
    int32_t nextKey() const;
    LSmartPointer<CTimezone> timeZone() const;
    std::vector<std::pair<std::string, std::string>> feeds() const;

    // Room of the first and of every later part of an answer (used body bytes).
    static constexpr int32_t FIRST_PART_LIMIT = 6000;
    static constexpr int32_t NEXT_PART_LIMIT = 30000;
    static constexpr uint16_t FEED_TIME_OUT = 500;
    static constexpr uint32_t RETRY_SECONDS = 30;
    // Room for a message built from an arriving item (a NewsListUpd or a
    // NewsListEntry): its own room, or what the item's fields need when
    // that is more.
    template <typename Source>
    static uint16_t roomFor(const Source& arriving, uint16_t ownRoom);

private:
    CMessageBroker& bus() const;
    IStatusTimers& clock() const;
    // Builds the answer parts of the store, newest first; sealed.
    std::vector<LMessagePtr<CWyvMessage>> answerParts(const LMessagePtr<CWyvMessage>& request) const
        WYV_REQUIRES(m_lock);
    template <typename Source>
    void takeItem(const Source& source, const std::string& feed, CNewsListUpd* outgoing, bool fromUpdate)
        WYV_REQUIRES(m_lock);
    void scheduleRetry(const std::string& feed);
    // Without the lock: a cancel waits for a running retry, which takes it.
    void cancelRetries() WYV_EXCLUDES(m_lock);
    template <typename Status>
    void takeTimeZone(const Status& status, bool isResponse) WYV_REQUIRES(m_lock);
    template <typename Source>
    LMessagePtr<CAddNewsHistoryActReq> makeHistoryRequest(const LSmartPointer<CAddress>& database,
                                                          const CNewsListHeader& stored, const Source& source,
                                                          const std::string& feed, int32_t mask) const
        WYV_REQUIRES(m_lock);
    void sendHistoryRequest(const LMessagePtr<CAddNewsHistoryActReq>& request);

    // recursive: the handlers, holding it, run the feed steps (recoverFeeds,
    // unsubscribeFeed, purgeOldNews, takeItem, ...), and registerFeed runs
    // setWantMap, which take it again.
    mutable RecursiveMutex m_lock;
    bool m_cached WYV_GUARDED_BY(m_lock) = false;
    bool m_providingService WYV_GUARDED_BY(m_lock) = false;
    LSmartPointer<CTimezone> m_timeZone WYV_GUARDED_BY(m_lock);
    Headers m_headers WYV_GUARDED_BY(m_lock);
    HeadersByKey m_headersByKey WYV_GUARDED_BY(m_lock);
    CFeedIndex m_feedIndex WYV_GUARDED_BY(m_lock);
    LSmartPointer<CAddress> m_address WYV_GUARDED_BY(m_lock);
    LSmartPointer<CAddress> m_histDBAddress WYV_GUARDED_BY(m_lock);
    bool m_historyFailing WYV_GUARDED_BY(m_lock) = false;
    int32_t m_nextKey WYV_GUARDED_BY(m_lock);
    std::vector<std::pair<LSmartPointer<CAddress>, LSmartPointer<CAddress>>> m_feeds WYV_GUARDED_BY(m_lock);
    std::set<std::string> m_answeredFeeds WYV_GUARDED_BY(m_lock);
    std::set<std::string> m_silentFeeds WYV_GUARDED_BY(m_lock);
    long m_retryTimerId WYV_GUARDED_BY(m_lock) = -1;
    // The feed of each pending retry, by timer: what handle_timeout is handed.
    std::map<long, LSmartPointer<CAddress>> m_retries WYV_GUARDED_BY(m_lock);
    int32_t m_lastPurgeCutOff WYV_GUARDED_BY(m_lock) = 0;
    std::map<std::string, int32_t> m_wantMap WYV_GUARDED_BY(m_lock);
    std::map<std::string, int32_t> m_historyWantMap WYV_GUARDED_BY(m_lock);
    // Set before the first message.
    CMessageBroker* m_broker = nullptr;
    IStatusTimers* m_timers = nullptr;
    CTZDB* m_zones = nullptr;
};

} // namespace wyv
