/*
 * Simulates reverse geocoding from a process-wide script of answers: each request records its
 * location and takes the oldest queued answer under the script's mutex, then posts the result to
 * the main queue. A shared Pending record links that posted delivery to cancelGeocode. Whichever
 * flips its done flag first is the only one to call the completion.
 */
#include "CoreLocation/CLGeocoder.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "Dispatch/Dispatch.h"

namespace {

struct Answer {
    std::vector<CLPlacemark> placemarks;
    std::optional<NSError> error;
};

struct Script {
    std::mutex mutex;
    std::deque<Answer> answers;
    std::vector<CLLocation> requested;
};

Script& script() {
    static Script shared;
    return shared;
}

NSError makeError(long code, const std::string& description) {
    return NSError(std::string(kCLErrorDomain), code, {{std::string(NSLocalizedDescriptionKey), Value(description)}});
}

}  // namespace

struct CLGeocoder::Pending {
    CLGeocodeCompletionHandler completion;
    std::atomic<bool> done{false};  // the answer or the cancellation, whichever comes first
};

std::shared_ptr<CLGeocoder> CLGeocoder::create() { return std::shared_ptr<CLGeocoder>(new CLGeocoder()); }

void CLGeocoder::reverseGeocodeLocationCompletionHandler(const CLLocation& location, CLGeocodeCompletionHandler completion) {
    Answer answer;
    {
        Script& s = script();
        std::lock_guard lock(s.mutex);
        s.requested.push_back(location);
        // With an empty script the request fails at once with kCLErrorNetwork instead of waiting;
        // the location is still recorded.
        if (s.answers.empty()) {
            answer.error = makeError(kCLErrorNetwork, "No geocoding service is available.");
        } else {
            answer = std::move(s.answers.front());
            s.answers.pop_front();
        }
    }
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    // Overwriting pending_ means cancelGeocode and isGeocoding see only this latest request; an
    // earlier one still in flight is no longer reachable from here.
    pending_ = pending;
    dispatch_async(dispatch_get_main_queue(), [pending, answer = std::move(answer)] {
        // exchange returns the previous flag, so if a cancellation already won, this delivery does
        // nothing.
        if (pending->done.exchange(true)) return;
        if (pending->completion) pending->completion(answer.placemarks, answer.error);
    });
}

void CLGeocoder::cancelGeocode() {
    auto pending = pending_;
    // Nothing happens before any request, or once the answer was delivered or cancelled; winning
    // the flag here makes the posted answer a no-op.
    if (!pending || pending->done.exchange(true)) return;
    dispatch_async(dispatch_get_main_queue(), [pending] {
        if (pending->completion) pending->completion({}, makeError(kCLErrorGeocodeCanceled, "The request was cancelled."));
    });
}

bool CLGeocoder::isGeocoding() const { return pending_ && !pending_->done; }

void CLGeocoder::enqueueAnswer(std::vector<CLPlacemark> placemarks) {
    Script& s = script();
    std::lock_guard lock(s.mutex);
    s.answers.push_back(Answer{std::move(placemarks), std::nullopt});
}

void CLGeocoder::enqueueError(NSError error) {
    Script& s = script();
    std::lock_guard lock(s.mutex);
    s.answers.push_back(Answer{{}, std::move(error)});
}

std::vector<CLLocation> CLGeocoder::requestedLocations() {
    Script& s = script();
    std::lock_guard lock(s.mutex);
    return s.requested;
}

void CLGeocoder::resetSimulation() {
    Script& s = script();
    std::lock_guard lock(s.mutex);
    s.answers.clear();
    s.requested.clear();
}
