#pragma once
// What the main run loop and the pool have left to do, for whoever waits for the app to settle
// (the console, between its commands).

namespace dispatch_idle {

// Whether the main loop has nothing to do soon: no main block waiting, no timer due now, and no
// delayed block due within `horizonSeconds`. Timers are the app's deliberate pauses (a banner's
// time on screen) and are not waited for; a delayed block is work already under way (an
// animation's end, a settle delay). Main thread only.
bool mainLoopHasNothingDue(double horizonSeconds);
// Whether no block is queued on or running in the pool behind the other queues.
bool backgroundIsQuiet();

}  // namespace dispatch_idle
