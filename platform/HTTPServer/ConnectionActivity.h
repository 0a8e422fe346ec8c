#pragma once
// What a connection's peer is doing, told from its socket's TCP figures looked at over time, and the
// server's idle and room rules that follow from it. Nothing here touches a socket: the server's
// watcher reads the figures and hands them in, so that every rule can be tried without a network.

#include <chrono>
#include <cstdint>
#include <optional>

namespace httpserver {

using Clock = std::chrono::steady_clock;

// One reading of a connection's socket (the system's TCP_INFO).
struct TCPFigures {
    // Bytes the peer has sent.
    std::uint64_t bytesReceived = 0;
    // Bytes of the server's the peer has acknowledged.
    std::uint64_t bytesAcked = 0;
    // The end of the room the peer offers: the bytes it acknowledged and the room left in its
    // buffer. It grows only as the peer's application reads (or as its system first widens a new
    // connection's window); the acknowledged count alone also grows when the last scrap that fits a
    // full buffer goes out, a while after it filled.
    std::uint64_t windowEnd = 0;
    // The peer offers no room at all: its buffer is full. Its system opens a shut window again only
    // once its application has read a good part of the buffer, so more room offered after that is
    // the sign that it reads. (While a new connection's window is widened at the start, its
    // system offers more room without the application reading, but never after shutting it.)
    bool windowShut = false;
    // Segments sent and not acknowledged.
    std::uint32_t unacked = 0;
    // Bytes written by the server that the system has not sent yet.
    std::uint32_t notSent = 0;
    // Probes of a closed window sent since the peer's last acknowledgement, and retransmissions of
    // sent bytes since it last acknowledged new ones: asks its system has not answered.
    std::uint32_t unansweredProbes = 0;
    std::uint32_t retransmits = 0;
    std::chrono::milliseconds sinceLastAck{0};

    // The server has bytes the peer has yet to take: written and unacknowledged, or not even sent.
    bool outstanding() const { return unacked > 0 || notSent > 0; }
};

// Where the server stands with the connection's current request.
enum class ConnectionPhase {
    // Awaiting a request's head (also while the last bytes of the answer before are on their way).
    AwaitingRequest,
    // The request is with its handler: the server's work, never the peer's.
    WithHandler,
    // The answer is with the library, on its way out.
    Answering,
};

struct ActivityLimits {
    // How long a peer may go sending and acknowledging nothing while no answer is under way, and
    // how long a peer whose system has stopped answering keeps an answer. Zero: no limit.
    std::chrono::duration<double> idle{30};
    // How long an answer may stand still, its peer's system still answering, before it is closed.
    // Zero: no limit.
    std::chrono::duration<double> writeIdle{360};
    // How long an answer whose reader has been seen to read may stand still before a full server
    // may close it for room.
    std::chrono::duration<double> stall{5};
};

// How long an answer whose reader has never been seen to read may stand still before a full server
// may close it for room. A reader's system filling its buffer at an answer's start is no sign that
// the reader reads; a steady reader on a real link moves more often than this (at 40 KB/s its
// window grows every 0.3 to 0.9 s), and once its window has shut and opened again it is seen to
// read. A queue of peers that ask and never read keeps a browser out for about this times their
// number over the server's slots.
inline constexpr std::chrono::milliseconds kUnreadAnswerPause{1000};

enum class IdleVerdict {
    Keep,
    // Sent and acknowledged nothing for the idle limit with no answer under way.
    Idle,
    // The peer's system has stopped answering, and acknowledged nothing for the idle limit.
    Gone,
    // The answer has stood still for the write-idle limit, the peer's system still answering.
    WriteIdle,
};

// What a connection that may be closed for room is doing, in the order in which a full server
// closes them: holding its slot for nothing (silent since it came, past the moment in which a
// browser sends its request, or idle between requests); perhaps starting (sending a head, which may
// be a slow one, or just come); taking an answer whose reader has never been seen to read and stands
// still, first one under way for longer than the stall limit (its reader has had time to read),
// then a newer one; or one whose reader has been seen to read and has stood still for the stall
// limit. Those of a later kind go only when none of an earlier kind is left. The rest (input the
// server has yet to read, a request with its handler, an answer that moves) are never closed for
// room.
enum class RoomTier { Idle, Starting, UnreadAnswer, NewUnreadAnswer, StalledAnswer };

struct RoomCandidate {
    RoomTier tier;
    // Doing nothing since then, or for an answer never seen to read, under way since then.
    Clock::time_point since;
};

// Whether a full server closes `a` before `b`: the earlier kind first; within a kind the one doing
// nothing the longest, except answers never seen to read, of which the newest go first. A peer
// that opens downloads it never reads opens them in a burst, and more as long as it is kept out,
// while a reader that was there before them, or has lasted through the rounds before, may just not
// have been let to take more yet: its system offers room again only every few seconds.
bool closesBefore(const RoomCandidate& a, const RoomCandidate& b);

// Where a connection stands for a full server that looks for one to close.
struct RoomLook {
    std::optional<RoomCandidate> candidate;
    // Come a moment ago, its request perhaps on its way: while one is, no answer is closed for room.
    bool justCome = false;
    // An answer begun less than the stall limit ago, its reader not yet seen to read, that has not
    // yet stood still for `kUnreadAnswerPause`: while one is, only answers older than the stall
    // limit are closed for room. Answers that came together are so judged together, the newest
    // going first, not the first to have stood still.
    bool freshAnswer = false;
};

// Where a connection awaiting a request's head stands, as the server sees it.
struct AwaitedHead {
    // No request finished yet on this connection.
    bool firstRequest = true;
    // When the head could first have been on hand: the connection's start, or the end of the
    // request before.
    Clock::time_point awaitedSince;
    // Bytes of it have come.
    bool begun = false;
    // Bytes have come that the server has not read yet.
    bool unreadInput = false;
};

// A connection awaiting a head, for a full server looking for room.
RoomLook awaitedHeadRoomLook(const AwaitedHead& head, Clock::time_point now,
                             std::chrono::duration<double> firstRequestGrace);

// Follows one connection's peer across readings of its socket. One per connection, used by one
// thread at a time.
class ConnectionActivity {
public:
    // One reading: the phase, the count of requests finished (a new value with Answering is a new
    // answer), when the current head has been awaited since, and the figures, or none where the
    // system does not tell them (the peer is then taken to be there).
    void observe(ConnectionPhase phase, std::uint64_t request, Clock::time_point awaitedSince,
                 const std::optional<TCPFigures>& figures, Clock::time_point now);

    // Whether to close the connection now, and why, from the readings so far.
    IdleVerdict idleVerdict(Clock::time_point now, const ActivityLimits& limits) const;

    // An answer still under way (with the library, or its last bytes in the socket), for a full
    // server looking for room; no value when none is.
    std::optional<RoomLook> answerRoomLook(Clock::time_point now, const ActivityLimits& limits) const;

    // The peer's system has stopped answering: asks it has left unanswered, one of them for its
    // whole wait (a second probe, or a retransmission), and nothing acknowledged for `idle`. A closed
    // window is probed ever more rarely (up to two minutes apart), so a present peer may acknowledge
    // nothing for long, yet answers each probe; a single probe just sent is not yet unanswered. (The
    // system's own user time-out is no help: it also ends a connection whose window has stayed shut
    // that long, however its peer answers.)
    static bool peerGone(const TCPFigures& figures, std::chrono::duration<double> idle);

private:
    ConnectionPhase phase_ = ConnectionPhase::AwaitingRequest;
    std::optional<TCPFigures> last_;
    std::uint64_t request_ = ~std::uint64_t{0};
    // The peer's own signs of life: bytes it sent or acknowledged.
    Clock::time_point peerSeenAt_;
    // The answer under way: the request it answers, and when it last moved (acknowledged or offered
    // room for more, or had nothing left in the socket).
    bool answer_ = false;
    std::uint64_t answerRequest_ = ~std::uint64_t{0};
    Clock::time_point movedAt_;
    Clock::time_point answerSince_;
    // The reader held the answer back at some reading (its window shut, with bytes waiting for it),
    // and offered more at a later one: it reads, however slowly.
    bool heldBack_ = false;
    bool readerReads_ = false;
};

}  // namespace httpserver
