#include "HTTPServer/ConnectionActivity.h"

#include <algorithm>

namespace httpserver {

namespace {
// A connection just accepted, read or answered is seen between two of its states for a moment.
constexpr auto kSettling = std::chrono::milliseconds(50);

bool exceeded(Clock::duration elapsed, std::chrono::duration<double> limit) {
    return limit.count() > 0 && elapsed >= limit;
}
}  // namespace

RoomLook awaitedHeadRoomLook(const AwaitedHead& head, Clock::time_point now,
                             std::chrono::duration<double> firstRequestGrace) {
    const auto waited = now - head.awaitedSince;
    const bool settling = waited < kSettling;
    if (!head.begun) {
        const bool justCome = head.firstRequest && waited < firstRequestGrace;
        if (!justCome) return {RoomCandidate{RoomTier::Idle, head.awaitedSince}};
        if (settling) return {std::nullopt, true};
        return {RoomCandidate{RoomTier::Starting, head.awaitedSince}, true};
    }
    // Bytes the server has not read yet, such as a request that came with the connection: the
    // server's own work to do, and a head that may well be whole. A newcomer's is on its way.
    if (head.unreadInput || settling) return {std::nullopt, head.firstRequest};
    return {RoomCandidate{RoomTier::Starting, head.awaitedSince}};
}

bool closesBefore(const RoomCandidate& a, const RoomCandidate& b) {
    if (a.tier != b.tier) return a.tier < b.tier;
    const bool unread = a.tier == RoomTier::UnreadAnswer || a.tier == RoomTier::NewUnreadAnswer;
    return unread ? a.since > b.since : a.since < b.since;
}

bool ConnectionActivity::peerGone(const TCPFigures& figures, std::chrono::duration<double> idle) {
    if (!exceeded(figures.sinceLastAck, idle)) return false;
    // Bytes in flight are retransmitted while unanswered; a closed window is probed instead.
    return figures.unacked > 0 ? figures.retransmits >= 1 : figures.unansweredProbes >= 2;
}

void ConnectionActivity::observe(ConnectionPhase phase, std::uint64_t request, Clock::time_point awaitedSince,
                                 const std::optional<TCPFigures>& figures, Clock::time_point now) {
    const std::optional<TCPFigures> before = last_;
    phase_ = phase;
    last_ = figures;
    if (request != request_) {
        request_ = request;
        peerSeenAt_ = std::max(peerSeenAt_, awaitedSince);
    }
    // The server's work: the peer's clock starts again once it is done.
    if (phase == ConnectionPhase::WithHandler) return;
    if (!figures) {
        // Nothing to follow the peer by: it is taken to be there.
        peerSeenAt_ = now;
        movedAt_ = now;
        return;
    }
    if (!before || figures->bytesReceived != before->bytesReceived || figures->bytesAcked != before->bytesAcked) {
        peerSeenAt_ = now;
    }
    // An answer is under way while the library gives it, and then while its last bytes wait in the
    // socket for the reader to take them: a slow reader of a keep-alive answer is not idle between
    // requests.
    const bool wasAnswer = answer_;
    answer_ = phase == ConnectionPhase::Answering || figures->outstanding();
    if (!answer_) return;
    // Bytes that went out whole between two readings start an answer too.
    const bool newAnswer = (phase == ConnectionPhase::Answering && request != answerRequest_) || !wasAnswer;
    if (newAnswer) {
        if (phase == ConnectionPhase::Answering) answerRequest_ = request;
        answerSince_ = now;
        heldBack_ = false;
        readerReads_ = false;
    }
    const bool windowGrew = before && figures->windowEnd != before->windowEnd;
    if (!newAnswer && windowGrew && heldBack_) readerReads_ = true;
    if (figures->outstanding() && figures->windowShut) heldBack_ = true;
    // Nothing left in the socket: the library has yet to write more, which is the server's work.
    if (newAnswer || !figures->outstanding()) peerSeenAt_ = now;
    const bool acked = !before || figures->bytesAcked != before->bytesAcked;
    if (newAnswer || windowGrew || acked || !figures->outstanding()) movedAt_ = now;
}

IdleVerdict ConnectionActivity::idleVerdict(Clock::time_point now, const ActivityLimits& limits) const {
    // A request with its handler is never idle, whatever its peer does: a document's PDF may take
    // longer to make than the idle limit.
    if (phase_ == ConnectionPhase::WithHandler || !last_) return IdleVerdict::Keep;
    if (answer_ && last_->outstanding()) {
        if (peerGone(*last_, limits.idle)) return IdleVerdict::Gone;
        return exceeded(now - movedAt_, limits.writeIdle) ? IdleVerdict::WriteIdle : IdleVerdict::Keep;
    }
    if (answer_) return IdleVerdict::Keep;
    return exceeded(now - peerSeenAt_, limits.idle) ? IdleVerdict::Idle : IdleVerdict::Keep;
}

std::optional<RoomLook> ConnectionActivity::answerRoomLook(Clock::time_point now, const ActivityLimits& limits) const {
    if (!answer_ || phase_ == ConnectionPhase::WithHandler) return std::nullopt;
    const auto still = now - movedAt_;
    if (readerReads_) {
        if (still >= limits.stall) return RoomLook{RoomCandidate{RoomTier::StalledAnswer, movedAt_}};
        return RoomLook{};
    }
    const auto pause = std::min<std::chrono::duration<double>>(kUnreadAnswerPause, limits.stall);
    const bool isNew = now - answerSince_ < limits.stall;
    if (still >= pause) {
        return RoomLook{RoomCandidate{isNew ? RoomTier::NewUnreadAnswer : RoomTier::UnreadAnswer, answerSince_}};
    }
    // Still moving in its first seconds: perhaps a reader not yet let to take more, perhaps one of
    // a burst of downloads that read nothing and have yet to stand still.
    RoomLook look;
    look.freshAnswer = isNew;
    return look;
}

}  // namespace httpserver
