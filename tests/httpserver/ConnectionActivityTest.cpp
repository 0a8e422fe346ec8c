// The server's idle and room rules on readings of a connection's TCP figures made up at chosen
// times: every kind of peer, a gone one included, without a network.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "HTTPServer/ConnectionActivity.h"

namespace {

using namespace httpserver;
using Phase = ConnectionPhase;

const Clock::time_point kStart = Clock::time_point() + std::chrono::hours(1);

// Every reading and judging time below is an offset in seconds from this fixed point, so an
// expected `since` such as at(0) equals kStart exactly.
Clock::time_point at(double seconds) {
    // Fractional seconds become clock ticks: at(0.5) is kStart plus half a second, and
    // duration_cast truncates any part finer than the clock's tick.
    return kStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// One observation replayed into observe(): when it was taken, the connection's phase, the
// request's number, and the TCP figures, or nullopt when there are none to read.
struct Reading {
    double at;
    Phase phase;
    std::uint64_t request;
    std::optional<TCPFigures> figures;
};

// The shipped limits: idle 30 s, write-idle 360 s, stall 5 s.
const ActivityLimits kLimits;

// 64 KiB taken by the reader's system, 3 MiB more waiting in the server's socket, the window shut.
TCPFigures heldBack(std::uint32_t probes = 0, double sinceAck = 0, std::uint64_t acked = 65536) {
    // windowEnd equals bytesAcked, so the peer offers no room beyond what it has acknowledged; 3u
    // << 20 is 3 MiB unsent, and sinceAck is turned into whole milliseconds, so 100 becomes 100000
    // ms.
    return {.bytesReceived = 80, .bytesAcked = acked, .windowEnd = acked, .windowShut = true, .unacked = 0,
            .notSent = 3u << 20, .unansweredProbes = probes, .sinceLastAck = std::chrono::milliseconds(static_cast<long>(sinceAck * 1000))};
}

// Bytes in flight, sent again `retransmits` times without an answer.
TCPFigures inFlight(std::uint32_t retransmits, double sinceAck) {
    // Starting from a held-back reading, the window is opened by 14480 bytes and 10 bytes are left
    // unacknowledged, so the server has data out that the peer has not answered.
    TCPFigures figures = heldBack(0, sinceAck);
    figures.windowEnd += 14480;
    figures.windowShut = false;
    figures.unacked = 10;
    figures.retransmits = retransmits;
    return figures;
}

// Nothing of the server's left to take; `received` bytes sent by the peer.
TCPFigures quiet(std::uint64_t received = 80) { return {.bytesReceived = received, .bytesAcked = 4000, .windowEnd = 69536}; }

// Readings are fed in their listed order to one fresh activity, with the same kStart for each, so
// a case's verdict depends on how the figures change from one reading to the next.
ConnectionActivity follow(const std::vector<Reading>& readings) {
    ConnectionActivity activity;
    for (const auto& r : readings) activity.observe(r.phase, r.request, kStart, r.figures, at(r.at));
    return activity;
}

// Verdicts are compared as names so that a failing case prints readable words rather than enum
// values.
const char* verdictName(IdleVerdict verdict) {
    switch (verdict) {
    case IdleVerdict::Keep: return "keep";
    case IdleVerdict::Idle: return "idle";
    case IdleVerdict::Gone: return "gone";
    case IdleVerdict::WriteIdle: return "write-idle";
    }
    return "";
}

}  // namespace

TEST(ConnectionActivity, ClosesWhatIsIdleOrGoneAndKeepsWhatIsSlow) {
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        double judgedAt;
        IdleVerdict expected;
    };
    const auto A = Phase::Answering;
    const auto W = Phase::AwaitingRequest;
    // Worked example: in "idle between requests" the bytes received grow from 80 to 160 at 20 s,
    // so at 51 s the peer has been silent 31 s, past the 30 s limit, while at 45 s it is only 25 s
    // and is kept.
    const Case cases[] = {
        {"silent since it came", {{0, W, 0, quiet(0)}, {31, W, 0, quiet(0)}}, 31, IdleVerdict::Idle},
        {"silent for less than the idle limit", {{0, W, 0, quiet(0)}, {29, W, 0, quiet(0)}}, 29, IdleVerdict::Keep},
        {"idle counted from its last bytes", {{0, W, 1, quiet(80)}, {20, W, 1, quiet(160)}, {45, W, 1, quiet(160)}},
         45, IdleVerdict::Keep},
        {"idle between requests", {{0, W, 1, quiet(80)}, {20, W, 1, quiet(160)}, {51, W, 1, quiet(160)}}, 51,
         IdleVerdict::Idle},
        {"a request with its handler for ten idle limits",
         {{0, Phase::WithHandler, 0, quiet()}, {300, Phase::WithHandler, 0, quiet()}}, 300, IdleVerdict::Keep},
        {"an answer the library has yet to write", {{0, A, 0, quiet()}, {100, A, 0, quiet()}}, 100, IdleVerdict::Keep},
        {"a slow reader: window shut, probes answered, nothing acknowledged for 100 s",
         {{0, A, 0, heldBack()}, {100, A, 0, heldBack(0, 100)}}, 100, IdleVerdict::Keep},
        {"a slow reader whose system has one probe to answer after two minutes' backoff",
         {{0, A, 0, heldBack()}, {240, A, 0, heldBack(1, 240)}}, 240, IdleVerdict::Keep},
        {"a present reader that takes nothing for the write-idle limit",
         {{0, A, 0, heldBack()}, {361, A, 0, heldBack(0, 119)}}, 361, IdleVerdict::WriteIdle},
        {"write-idle counted from the reader's last move",
         {{0, A, 0, heldBack()}, {200, A, 0, heldBack(0, 0, 1u << 20)}, {500, A, 0, heldBack(0, 100, 1u << 20)}},
         500, IdleVerdict::Keep},
        {"gone: its window's probes unanswered for the idle limit",
         {{0, A, 0, heldBack()}, {31, A, 0, heldBack(4, 31)}}, 31, IdleVerdict::Gone},
        {"probes unanswered for less than the idle limit", {{0, A, 0, heldBack()}, {10, A, 0, heldBack(4, 10)}},
         10, IdleVerdict::Keep},
        {"gone: bytes in flight sent again and unanswered", {{0, A, 0, inFlight(0, 0)}, {31, A, 0, inFlight(6, 31)}},
         31, IdleVerdict::Gone},
        {"bytes in flight not yet sent again", {{0, A, 0, inFlight(0, 0)}, {31, A, 0, inFlight(0, 31)}}, 31,
         IdleVerdict::Keep},
        {"the answer's last bytes in the socket while the next head is awaited, read slowly",
         {{0, A, 0, heldBack()}, {1, W, 1, heldBack()}, {100, W, 1, heldBack(0, 99)}}, 100, IdleVerdict::Keep},
        {"gone with the answer's last bytes in the socket",
         {{0, A, 0, heldBack()}, {1, W, 1, heldBack()}, {40, W, 1, heldBack(3, 40)}}, 40, IdleVerdict::Gone},
        {"nothing to follow the peer by", {{0, A, 0, std::nullopt}, {400, A, 0, std::nullopt}}, 400,
         IdleVerdict::Keep},
    };
    // Each case is replayed into its own activity, and the case's name goes into the failure
    // message.
    for (const auto& c : cases) {
        const auto verdict = follow(c.readings).idleVerdict(at(c.judgedAt), kLimits);
        EXPECT_STREQ(verdictName(verdict), verdictName(c.expected)) << c.name;
    }
}

TEST(ConnectionActivity, NoLimitsCloseNothing) {
    ActivityLimits none;
    // Zero for both limits is expected to disable them: a peer silent for 1000 s and one with five
    // unanswered probes are both kept.
    none.idle = none.writeIdle = std::chrono::duration<double>(0);
    const std::vector<std::vector<Reading>> peers = {
        {{0, Phase::AwaitingRequest, 0, quiet(0)}, {1000, Phase::AwaitingRequest, 0, quiet(0)}},
        {{0, Phase::Answering, 0, heldBack()}, {1000, Phase::Answering, 0, heldBack(5, 1000)}},
    };
    for (const auto& readings : peers) EXPECT_EQ(follow(readings).idleVerdict(at(1000), none), IdleVerdict::Keep);
}

TEST(ConnectionActivity, AnAnswerGoesForRoomOnlyOnceItStandsStill) {
    struct Case {
        const char* name;
        std::vector<Reading> readings;
        double judgedAt;
        // No value: no answer under way.
        std::optional<std::optional<RoomCandidate>> expected;
        bool freshAnswer = false;
    };
    const auto A = Phase::Answering;
    // A reader seen to read: held back at 0.5, more room offered at 1.
    auto opened = heldBack();
    // The window end moving up by 4096 bytes with the window open is what marks the reader as seen
    // to read.
    opened.windowEnd += 4096;
    opened.windowShut = false;
    // A new connection's window widened by its system while the answer fills its buffer, unread.
    auto filling = [](std::uint64_t windowEnd, bool shut) {
        auto figures = heldBack();
        figures.windowEnd = windowEnd;
        figures.windowShut = shut;
        return figures;
    };
    // The window stays still at 0 and 0.5 s and opens at 1 s; judged at 5 s that is 4 s still,
    // under the 5 s stall limit, so there is no candidate, but at 6 s it is StalledAnswer since
    // at(1).
    const std::vector<Reading> reads = {{0, A, 0, heldBack()}, {0.5, A, 0, heldBack()}, {1, A, 0, opened}};
    // The last scrap that fits the full buffer: acknowledged, no more room offered.
    auto lastScrap = heldBack();
    // The acknowledged count rises by 1000 while windowEnd stays put, so bytes were taken without
    // more room being offered.
    lastScrap.bytesAcked += 1000;
    // Worked example: an answer never read, begun at 0, is NewUnreadAnswer when judged at 1.2 s
    // and UnreadAnswer at 5.2 s, past the stall limit; at 0.9 s it has no candidate yet and is
    // still reported as fresh.
    const Case cases[] = {
        {"a reader seen to read, moved 4 s ago", reads, 5, std::optional<RoomCandidate>()},
        {"a reader seen to read, still for the stall limit", reads, 6,
         RoomCandidate{RoomTier::StalledAnswer, at(1)}},
        {"never seen to read, still for a second", {{0, A, 0, heldBack()}, {0.2, A, 0, heldBack()}}, 1.2,
         RoomCandidate{RoomTier::NewUnreadAnswer, at(0)}},
        {"never seen to read, under way past the stall limit", {{0, A, 0, heldBack()}, {0.2, A, 0, heldBack()}}, 5.2,
         RoomCandidate{RoomTier::UnreadAnswer, at(0)}},
        {"a window widened while the buffer fills, then shut, never read",
         {{0, A, 0, filling(65536, false)},
          {0.02, A, 0, filling(65536, false)},
          {0.04, A, 0, filling(98304, false)},
          {0.06, A, 0, filling(98304, true)}},
         1.5,
         RoomCandidate{RoomTier::NewUnreadAnswer, at(0)}},
        {"never seen to read, begun less than a second ago", {{0, A, 0, heldBack()}, {0.2, A, 0, heldBack()}}, 0.9,
         std::optional<RoomCandidate>(), true},
        {"never seen to read, its last scrap taken half a second ago",
         {{0, A, 0, heldBack()}, {0.7, A, 0, lastScrap}}, 1.2, std::optional<RoomCandidate>(), true},
        {"never seen to read, moving past the stall limit", {{0, A, 0, heldBack()}, {5.5, A, 0, lastScrap}}, 6,
         std::optional<RoomCandidate>()},
        {"a new reader whose window opens every 0.8 s, first opened 0.8 s in",
         {{0, A, 0, heldBack()}, {0.8, A, 0, opened}}, 1.5, std::optional<RoomCandidate>()},
        {"the answer's last bytes in the socket while the next head is awaited",
         {{0, A, 0, heldBack()}, {0.2, Phase::AwaitingRequest, 1, heldBack()}}, 1.5,
         RoomCandidate{RoomTier::NewUnreadAnswer, at(0)}},
        {"a request with its handler", {{0, A, 0, heldBack()}, {1, Phase::WithHandler, 1, heldBack()}}, 100,
         std::nullopt},
        {"awaiting a request, nothing left to take", {{0, A, 0, heldBack()}, {1, Phase::AwaitingRequest, 1, quiet()}},
         100, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto look = follow(c.readings).answerRoomLook(at(c.judgedAt), kLimits);
        // A look must exist exactly when the case expects one; when it is absent there is nothing
        // more to check.
        ASSERT_EQ(look.has_value(), c.expected.has_value()) << c.name;
        if (!look) continue;
        // No answer case is expected to report itself as just come.
        EXPECT_FALSE(look->justCome) << c.name;
        EXPECT_EQ(look->freshAnswer, c.freshAnswer) << c.name;
        const auto& expected = *c.expected;
        ASSERT_EQ(look->candidate.has_value(), expected.has_value()) << c.name;
        if (!expected) continue;
        EXPECT_EQ(look->candidate->tier, expected->tier) << c.name;
        EXPECT_EQ(look->candidate->since, expected->since) << c.name;
    }
}

TEST(ConnectionActivity, AwaitedHeadsInTheOrderAFullServerClosesThem) {
    struct Case {
        const char* name;
        AwaitedHead head;
        double judgedAt;
        std::optional<RoomTier> tier;
        bool justCome;
    };
    // A grace of 0.25 s: a silent first connection judged at 0.3 s has outstayed it and ranks as
    // Idle, at 0.1 s it is still Starting and just come, and at 0.01 s it has no candidate.
    const auto grace = std::chrono::duration<double>(0.25);
    const Case cases[] = {
        {"silent past the first request's grace", {true, at(0), false, false}, 0.3, RoomTier::Idle, false},
        {"idle between requests", {false, at(0), false, false}, 0.1, RoomTier::Idle, false},
        {"silent within the grace", {true, at(0), false, false}, 0.1, RoomTier::Starting, true},
        {"silent, just accepted", {true, at(0), false, false}, 0.01, std::nullopt, true},
        {"a head under way", {false, at(0), true, false}, 3, RoomTier::Starting, false},
        {"a first head the server has yet to read", {true, at(0), true, true}, 3, std::nullopt, true},
        {"a next head the server has yet to read", {false, at(0), true, true}, 3, std::nullopt, false},
    };
    for (const auto& c : cases) {
        // awaitedHeadRoomLook is a free function of the head's description, the judging time and
        // the grace, so no activity needs to be replayed here.
        const auto look = awaitedHeadRoomLook(c.head, at(c.judgedAt), grace);
        EXPECT_EQ(look.justCome, c.justCome) << c.name;
        ASSERT_EQ(look.candidate.has_value(), c.tier.has_value()) << c.name;
        if (c.tier) {
            EXPECT_EQ(look.candidate->tier, *c.tier) << c.name;
        }
    }
}

// The cases spell out the order a full server closes in: Idle, then Starting, then UnreadAnswer,
// then NewUnreadAnswer, then StalledAnswer; within Idle and StalledAnswer the older goes first,
// within both unread tiers the newer goes first.
TEST(ConnectionActivity, AFullServerClosesTheEarlierKindFirstAndNewDownloadsNeverReadBeforeOldOnes) {
    struct Case {
        const char* name;
        RoomCandidate first, second;
    };
    const Case cases[] = {
        {"idle before starting", {RoomTier::Idle, at(5)}, {RoomTier::Starting, at(0)}},
        {"starting before an answer never read", {RoomTier::Starting, at(5)}, {RoomTier::UnreadAnswer, at(0)}},
        {"never read for the stall limit before never read for less",
         {RoomTier::UnreadAnswer, at(0)}, {RoomTier::NewUnreadAnswer, at(5)}},
        {"never read before read and stalled", {RoomTier::NewUnreadAnswer, at(0)}, {RoomTier::StalledAnswer, at(0)}},
        {"the longest idle first", {RoomTier::Idle, at(0)}, {RoomTier::Idle, at(5)}},
        {"the longest stalled first", {RoomTier::StalledAnswer, at(0)}, {RoomTier::StalledAnswer, at(5)}},
        {"the newest download never read first", {RoomTier::UnreadAnswer, at(5)}, {RoomTier::UnreadAnswer, at(0)}},
        {"the newest new download never read first", {RoomTier::NewUnreadAnswer, at(5)},
         {RoomTier::NewUnreadAnswer, at(0)}},
    };
    for (const auto& c : cases) {
        // Checking both directions requires closesBefore to be a strict order for each pair, so a
        // tie or a reversed comparison fails the case.
        EXPECT_TRUE(closesBefore(c.first, c.second)) << c.name;
        EXPECT_FALSE(closesBefore(c.second, c.first)) << c.name;
    }
}
