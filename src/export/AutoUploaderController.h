#pragma once
// Auto-upload: every document whose save completes is sent, as a full-size PDF, to each plug-in
// whose auto-upload switch is on, on Wi-Fi, while the main document list is on screen or the app is
// in the background. One document per run; runs come on the 5-second tick, on entering the
// background, when Wi-Fi comes back and when the list comes on screen.
//
// The pending set and its file change on one serial queue: saves arrive on the thread of the
// saving context, runs start on the main thread. A document leaves the set (and the file) only once
// its export records exist, so a process that ends in between uploads it again after the next
// start rather than not at all. The triggers, the flag and the Wi-Fi value live on the main thread.

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "export/AutoUploader.h"
#include "export/AutoUploadsPersister.h"

class Reachability;

class AutoUploaderController {
public:
    static constexpr double kTimerInterval = 5.0;

    static AutoUploaderController& sharedAutoUploader();

    // Wires the triggers and reads the pending file, once; later calls change nothing (every main
    // list asks as it loads). Main thread.
    void start();
    bool isStarted() const { return started_; }
    bool isAutoUploadEnabled() const { return enabled_; }
    // YES while the main document list is on screen. Main thread; the change is a trigger.
    void setIsAutoUploadEnabled(bool enabled);
    double timerInterval() const { return kTimerInterval; }
    // Whether the last network report said Wi-Fi (no network reads as NO).
    bool isOnWiFi() const { return wifi_; }

    // One run: takes one pending document and starts its exports. Main thread.
    void uploadDocuments();

    // A pending document, by the URI form of its object identifier. Any thread.
    void addPendingAutoUpload(const std::string& uri);
    // The pending set as it is now (documents being taken included, until their records exist).
    std::set<std::string> pendingAutoUploads() const;
    // Waits until the changes handed to the pending queue so far are done (tests, benchmarks).
    void waitForPendingQueue() const;

    AutoUploader& uploader() { return uploader_; }
    const AutoUploadsPersister& persister() const { return persister_; }

    // Stops the triggers and forgets the state (tests).
    void reset();

private:
    AutoUploaderController();
    void evaluate();
    void takeOne(std::shared_ptr<std::atomic<unsigned long>> task);
    void settle(const std::string& uri);
    void updateAvailable();  // on the pending queue
    void onRunComplete(const std::shared_ptr<std::atomic<unsigned long>>& task);

    AutoUploader uploader_;
    AutoUploadsPersister persister_;
    dispatch_queue_t queue_;

    std::atomic<bool> started_{false};
    std::atomic<bool> enabled_{false};
    std::atomic<bool> wifi_{false};
    bool ticked_ = false;

    // On the pending queue only.
    std::set<std::string> pending_;
    // Documents taken by a run whose records do not all exist yet; true when saved again meanwhile.
    std::map<std::string, bool> inFlight_;
    // Pending documents no run has taken: read by the triggers without going to the queue.
    std::atomic<std::size_t> available_{0};

    std::shared_ptr<Reachability> reachability_;
    std::shared_ptr<NSTimer> timer_;
    NSObserverToken savedToken_;
    NSObserverToken backgroundToken_;
    NSObserverToken reachabilityToken_;
};
