#pragma once
// The thresholds of the gateway's overload rules, in one place: the broker's
// queues, a link's bounds and its conflation, the stall rule, the load
// guard's bounds and shares, the trades' bound and the light clients' lane.
// Each has its unit and why it has its value; the layers that apply a rule
// read its thresholds here, and the settings that override some of them in
// test runs (WYV_BROKER_QUEUE, WYV_QUEUE_BYTES, WYV_HELD_BYTES,
// WYV_TRADE_BYTES) are read where they always were. The README's overload
// rules name each of them with its value (tests/readme checks that the two
// agree).

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace wyv::overload {

inline constexpr size_t KB = size_t{1} << 10;
inline constexpr size_t MB = size_t{1} << 20;

// --- The broker's two queues (bus/broker) ---

// Messages a queue holds past which state updates wait conflated (the newest
// of each address and type) and an episode's WARN line is written: a tenth
// of the hard limit, so conflation starts while nine tenths of the queue are
// still room for the events that cannot conflate.
inline constexpr uint32_t QUEUE_SOFT_LIMIT = 10000; // messages
// Messages a queue holds past which events other than state updates are
// dropped (WYV_BROKER_QUEUE in test runs): a backlog of this many kept every
// client's quotes seconds behind, and the soak's crowds under 512 MB.
inline constexpr uint32_t QUEUE_HARD_LIMIT = 100000; // messages
// Share of the hard limit past which requests are dropped (answered
// RETRY_OPERATION): the last fifth is kept for events and answers.
inline constexpr uint32_t QUEUE_DISCARD_PERCENT = 80; // %
// A soft-limit episode ends once a queue holds less than the soft limit over
// this: it does not flap while the backlog hovers at the limit.
inline constexpr uint32_t QUEUE_RECOVERY_DIVISOR = 10; // ratio
// Requests of the throttled priority outstanding at once: none by default
// (0), as HEAVY_REQUESTS_QUEUED already keeps the heavy links' requests in
// turn with the events.
inline constexpr uint32_t QUEUE_THROTTLE_LIMIT = 0; // requests
// The base queue's byte marks: the queue's own puts never wait on them (the
// limits above drop instead), so they lie far past what the hard limit lets
// queue, and nothing that asks whether the queue is full finds it so first.
inline constexpr size_t QUEUE_WATER_MARK = 102400000; // bytes
// Heavy links' requests queued in turn with the events at once; the rest
// wait in order behind them: a crowd's burst of subscriptions never fills a
// queue that a newcomer's requests must pass.
inline constexpr size_t HEAVY_REQUESTS_QUEUED = 512; // requests

// --- One local client against the others (bus/local) ---

// Requests of one link waiting for their answers at once; the next is
// refused RETRY_OPERATION: a client's burst cannot fill a queue alone.
inline constexpr size_t LINK_REQUESTS_IN_FLIGHT = 1000; // requests
// A link with fewer subscriptions and fewer requests waiting than these has
// a light load: its requests and their answers go ahead of the quotes (a
// newcomer, or a crowd's client just logged in again).
inline constexpr size_t LIGHT_SUBSCRIPTIONS = 64; // subscriptions
inline constexpr size_t LIGHT_REQUESTS = 64;      // requests

// --- A link's bounds and conflation (sys/connection) ---

// Bytes a link holds for its peer, queued and in its writes, past which it is
// cut off (WYV_QUEUE_BYTES in test runs): a quarter of HELD_LIMIT, so one
// link that stopped reading meets its own bound long before all links meet
// theirs.
inline constexpr size_t LINK_BYTE_LIMIT = 32 * MB; // bytes
// Messages a link holds for its peer past which a WARN line says so, and
// past which it is cut off: a link's messages are small, so the byte limit
// meets a peer that stopped reading first.
inline constexpr unsigned LINK_SOFT_LIMIT = 100000;  // messages
inline constexpr unsigned LINK_HARD_LIMIT = 1000000; // messages
// Bytes a link holds for its peer past which its state updates wait
// conflated in its outbox (or a quarter of the byte limit, if less), and the
// batch it writes out at a time as its peer reads: what it holds then stays
// near this plus one message of each address. The outbox's own bounds are
// what the link's hard and byte limits leave of them.
inline constexpr size_t LINK_CONFLATE_BYTES = 64 * KB; // bytes
// The socket's send buffer of such a link: grown by the system (to 4 MB) it
// would hold a slow reader's stale quotes beyond what the link conflates.
inline constexpr int LINK_SOCKET_BYTES = 64 * 1024; // bytes

// --- The stall rule (sys/connection, bus/remote) ---

// A link that holds bytes for its peer, and whose peer took none of them for
// this long, has stopped reading: its outbox stops holding quotes back (the
// link meets its limits), and the load guard may cut it. 5 s: the link sees
// its peer's progress only as a write completes, once its whole chain (up to
// LINK_CONFLATE_BYTES) is in the socket, so at 5 s a peer that reads 13 KB a
// second is never taken for one that stopped. A shorter time for the load
// guard, which sees each byte taken, would gain nothing for a local client:
// while its link holds its quotes back conflated it is given few, so it
// counts for a load cut only once the link's own rule lets them go.
inline constexpr int STALL_SECONDS = 5; // s
inline constexpr std::chrono::seconds STALL_TIME{STALL_SECONDS};

// The stall rule: `holds`, the link holds bytes for its peer; `sinceTaken`,
// the time since its peer last took some (or since it began holding them).
constexpr bool stoppedReading(bool holds, std::chrono::nanoseconds sinceTaken)
{
    return holds && sinceTaken >= STALL_TIME;
}

// --- The load guard's bounds (bus/remote) ---

// Bytes all local clients' links hold for their peers together past which the
// fullest are cut (WYV_HELD_BYTES in test runs): with the bounds below the
// soak's crowds keep the gateway under 512 MB resident.
inline constexpr size_t HELD_LIMIT = 128 * MB; // bytes
// The process's resident bytes past which the fullest links are cut, while
// they hold RESIDENT_HELD_FLOOR or more: a queued frame takes more memory
// than its bytes.
inline constexpr size_t RESIDENT_LIMIT = 384 * MB; // bytes
// Past the resident bound links are cut for it only while they hold this
// much together: what else is resident no cut frees.
inline constexpr size_t RESIDENT_HELD_FLOOR = 8 * MB; // bytes

// --- The load guard's ceiling and shares (bus/remote) ---

// A queue past its hard limit over this is past the ceiling while it grows:
// the soft limit's level, where state updates begin to wait conflated.
inline constexpr uint32_t BACKLOG_DIVISOR = 10; // ratio
// A queue this many times past that level is past the ceiling even while it
// does not grow (unless it drains).
inline constexpr size_t DEEP_BACKLOG = 4; // ratio
// A queue whose traffic out passes what comes in by this much drains: its
// backlog is left to drain, and no more is cut.
inline constexpr double DRAINING = 1.05; // ratio
// Links' deliveries below this share of what the queue takes out are not
// what loads it: cutting links would not help.
inline constexpr double DELIVERY_SHARE = 0.25; // share
// The least share of what the links bring that a load cut ends, and the
// least far past the level: enough for the backlog to drain at the next looks.
inline constexpr double MIN_SHARE = 0.1;   // share
inline constexpr double DEEP_SHARE = 0.25; // share
// A link that brings less than this share of the queue's traffic is light:
// never cut for load, whatever the others bring.
inline constexpr double LINK_SHARE = 0.01; // share
// Unread bytes of the service's links past which, while they grow, the
// gateway is past its ceiling (a service cuts off a gateway that does not
// read); and the share a cut for them ends.
inline constexpr size_t INTAKE_LEVEL = 1 * MB; // bytes
inline constexpr double INTAKE_SHARE = 0.2;    // share

// --- The trades (dom/security) ---

// Bytes the courses of sales of all securities hold together (WYV_TRADE_BYTES
// in test runs): 20 clients with 1,000 trade subscriptions each at 20 trades
// a second grew the gateway by 55 MB a second without a bound.
inline constexpr size_t TRADE_BUDGET_BYTES = 64 * MB; // bytes
// A trade's room against that bound: its record, its map node and the
// strings of a few references beyond their inline bytes.
inline constexpr size_t TRADE_BYTES = 256; // bytes

} // namespace wyv::overload
