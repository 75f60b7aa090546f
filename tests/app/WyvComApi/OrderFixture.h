/*
 * Shares one logged-in session across a suite, so tests differ by the orders they make on it and
 * must allow for frames left by earlier ones. An order wires its own sink at construction; status
 * events arrive while the test pumps messages and collect in a list that the order owns. On the
 * wire side, the simulator appends requests to one file, which is read back either decoded through
 * an external script or merely counted. Suite setup has to finish first, because it opens the
 * recording, logs in and sends one order to bring up the account's subscription.
 */
#pragma once
// The order tests' machine: a session of alice logged in through the gateway
// that Init starts, wyvsim recording every order request it receives, orders
// with a sink on their event, and the decoder's reading of the recorded frames.
#include "ComFixture.h"

#include <map>
#include <sstream>

namespace wyv::test {

inline constexpr const char* ACCOUNT = "ACC1";
// Must begin with the account: suite setup looks for exactly this text behind OrderViewQryReq in
// the request log.
inline constexpr const char* ADDRESS = "ACC1.ORD.OMS_9";
inline constexpr int32_t SENT = wyvcom::eTOrdStatus_SENT_TO_OMS;
inline constexpr int32_t ACCEPTED = wyvcom::eTOrdStatus_ACCEPTED_BY_OMS;
inline constexpr int32_t REJECTED = wyvcom::eTOrdStatus_REJECTED_BY_OMS;

// Member order matters, since the sink builds this by aggregate initialisation, and the defaulted
// comparison covers all four members.
struct COrderEvent {
    std::string clOrdId;
    int32_t code;
    std::string text;
    int32_t status;
    bool operator==(const COrderEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const COrderEvent& e)
{
    return out << "{" << e.clOrdId << ", " << e.code << ", '" << e.text << "', " << e.status << "}";
}

struct COrderEvents {
    std::vector<COrderEvent> events;
    // Grows in step with events, so threads[i] is the thread on which events[i] was delivered.
    std::vector<std::thread::id> threads;
};

class COrderSink : public CTestSink<wyvcom::IWyvOrderEventsSink, &wyvcom::DIID__IWyvOrderEvents> {
public:
    COrderEvents* sink = nullptr;
    com::HRESULT OrderStatusChanged(com::BSTR id, com::LONG code, com::BSTR text, wyvcom::eTOrdStatus status) override
    {
        if (!sink)
            return com::S_OK; // an event marshalled here after its order's test ended
        sink->events.push_back(
            {com::wideToAnsi(com::bstrView(id)), code, com::wideToAnsi(com::bstrView(text)), status});
        sink->threads.push_back(std::this_thread::get_id());
        return com::S_OK;
    }
};

// Takes ownership of b and frees it, so pass only a string the caller owns, such as one returned
// by a getter.
inline std::string text(com::BSTR b)
{
    std::string t = com::wideToAnsi(com::bstrView(b));
    com::SysFreeString(b);
    return t;
}

// One order of the session with a sink on its event.
struct COrder {
    wyvcom::IWyvOrder* order = nullptr;
    com::IUnknown* sinkUnknown = nullptr;
    com::CComObject<COrderSink>* sinkObject = nullptr;
    COrderEvents events;

    explicit COrder(wyvcom::IWyvCom* session)
    {
        EXPECT_EQ(session->CreateOrder(&order), com::S_OK) << lastErrorText();
        // Without an order there is nothing to connect; the pointers stay null and the destructor
        // skips them.
        if (!order)
            return;
        com::CComObject<COrderSink>* sink = nullptr;
        com::CComObject<COrderSink>::CreateInstance(&sink);
        sink->sink = &events;
        // The object starts with no references. This one belongs to COrder and is given back
        // through sinkUnknown in the destructor.
        sink->AddRef();
        sinkObject = sink;
        sinkUnknown = sink->GetUnknown();
        com::IConnectionPointContainer* container = nullptr;
        order->QueryInterface(com::IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
        com::IConnectionPoint* point = nullptr;
        EXPECT_EQ(container->FindConnectionPoint(wyvcom::DIID__IWyvOrderEvents, &point), com::S_OK);
        // The cookie is not kept, because the connection is never unadvised; clearing the sink's
        // pointer is what cuts delivery off.
        com::DWORD cookie = 0;
        EXPECT_EQ(point->Advise(sinkUnknown, &cookie), com::S_OK);
        point->Release();
        container->Release();
    }
    ~COrder()
    {
        // Comes first: the connection point may keep the sink object alive beyond this order, and
        // its pointer leads to the events member about to be destroyed.
        if (sinkObject)
            sinkObject->sink = nullptr;
        if (order)
            order->Release();
        if (sinkUnknown)
            sinkUnknown->Release();
    }
    std::string clOrdId() const
    {
        com::BSTR b = nullptr;
        order->get_ClOrdId(&b);
        return text(b);
    }
    void put(com::HRESULT (wyvcom::IWyvOrder::*setter)(com::BSTR), const char* value)
    {
        // A null value sends a null BSTR, which lets a test tell it apart from an empty string.
        com::BSTR b = value ? bstr(value) : nullptr;
        EXPECT_EQ((order->*setter)(b), com::S_OK);
        com::SysFreeString(b);
    }
    int32_t status() const
    {
        wyvcom::eTOrdStatus s{};
        order->get_OrdStatus(&s);
        return s;
    }
    // Here n is the total since the order was created, not the number of new events: after
    // waitEvents(2), the next one is awaited with waitEvents(3).
    bool waitEvents(size_t n) const
    {
        return pumpUntil([&] { return events.events.size() >= n; }, seconds(20));
    }
};

// A frame's fields as the decoder printed them: "Name" or "Group.Name" or
// "List[i].Name", and their values.
struct CDecodedFrame {
    int type = 0;
    std::vector<std::string> names;
    std::map<std::string, std::string> values;
};

class Orders : public ComFixture {
protected:
    static void SetUpTestSuite()
    {
        ComFixture::SetUpTestSuite();
        framesPath() = *s_root + "/sim/orders.bin";
        // Sent before any order exists, so the recording also holds the suite's own first order.
        simCommand("oms frames " + framesPath());
        s_events = new CEvents;
        com::IUnknown* sink = nullptr;
        s_session = initialisedSession(*s_events, sink);
        s_sessionSink = sink;
        ASSERT_NE(s_session, nullptr);
        login(s_session, "alice", "secret");
        ASSERT_TRUE(pumpUntil([] { return s_events->count("status 2") == 1; }))
            << testing::PrintToString(s_events->lines);
        // The account's order updates are subscribed with the first order;
        // after that every report of the account reaches the session.
        COrder first(s_session);
        first.put(&wyvcom::IWyvOrder::put_AccountCode, ACCOUNT);
        first.put(&wyvcom::IWyvOrder::put_Symbol, "BHP");
        ASSERT_EQ(first.order->New(), com::S_OK) << lastErrorText();
        ASSERT_TRUE(pumpUntil(
            [] { return requestLog().find(std::string("OrderViewQryReq\t") + ADDRESS) != std::string::npos; }));
        ASSERT_TRUE(first.waitEvents(2));
    }
    static void TearDownTestSuite()
    {
        if (s_session)
            s_session->Release();
        if (s_sessionSink)
            s_sessionSink->Release();
        s_session = nullptr;
        // Deleted after the session and its sink are released, as that sink was set up to write
        // here.
        delete s_events;
        ComFixture::TearDownTestSuite();
    }

    static std::string& framesPath()
    {
        static std::string path;
        return path;
    }
    static void simCommand(const std::string& line)
    {
        s_sim->writeLine(line);
        std::string reply;
        ASSERT_TRUE(s_sim->readUntil("ok oms", reply)) << line << ": " << reply;
    }

    // Every order request wyvsim has received so far, decoded.
    static std::vector<CDecodedFrame> decodedFrames()
    {
        const std::string source = std::getenv("WYV_SOURCE_DIR");
        const std::string data = source + "/src/da/message/data/";
        const std::string out = *s_root + "/sim/orders.txt";
        const std::string cmd = std::string(std::getenv("WYV_PYTHON")) + " " + source + "/tests/tools/wyvdecode.py " +
                                framesPath() + " " + data + "system_fields.csv " + data + "main_fields.csv > " + out +
                                " 2>&1";
        EXPECT_EQ(0, std::system(cmd.c_str())) << readFile(out);
        std::vector<CDecodedFrame> frames;
        std::istringstream lines(readFile(out));
        for (std::string l; std::getline(lines, l);) {
            if (l.rfind("frame type=", 0) == 0) {
                frames.emplace_back();
                // The prefix is 11 characters long, so "frame type=35" leaves "35" to parse.
                frames.back().type = std::stoi(l.substr(11));
                continue;
            }
            const size_t eq = l.find(" = ");
            // Skips decoder output that is not a field, and anything ahead of the first frame.
            if (frames.empty() || eq == std::string::npos)
                continue;
            const std::string name = l.substr(0, eq);
            frames.back().names.push_back(name);
            // A repeated name keeps its first value here, while names lists every occurrence in
            // printed order.
            frames.back().values.emplace(name, l.substr(eq + 3));
        }
        return frames;
    }
    // The frames in the file, by their header lengths (the decoder checks them).
    static size_t frameCount()
    {
        const std::string bytes = readFile(framesPath());
        size_t n = 0;
        for (size_t p = 0; p + 4 <= bytes.size(); ++n) {
            // The length is little-endian in bytes 2 and 3: 0x2C 0x01 gives 300. The casts stop
            // bytes above 0x7F from being sign-extended.
            const size_t length = static_cast<uint8_t>(bytes[p + 2]) | static_cast<uint8_t>(bytes[p + 3]) << 8;
            // A length of zero would never advance p, so a value below 12 ends the count.
            if (length < 12)
                break;
            p += length;
        }
        return n;
    }

    static inline wyvcom::IWyvCom* s_session = nullptr;
    static inline com::IUnknown* s_sessionSink = nullptr;
    static inline CEvents* s_events = nullptr;
};

inline std::vector<std::string> withoutPrefix(const std::vector<std::string>& names, size_t skip)
{
    // Clamped so that skipping 5 of 3 names gives an empty list instead of an iterator past the
    // end.
    return std::vector<std::string>(names.begin() + static_cast<long>(std::min(skip, names.size())), names.end());
}

} // namespace wyv::test
