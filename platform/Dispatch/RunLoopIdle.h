#pragma once
// What the main run loop and the pool have left to do, for whoever waits for the app to settle
// (the console, between its commands).

namespace dispatch_idle {

// Whether the main loop has nothing to do soon: no main block waiting, no timer due now, and no
// delayed block due within `horizonSeconds`. Timers are the app's deliberate pauses (a banner's
// time on screen) and are not waited for; a delayed block is work already under way (an
// animation's end, a settle delay). Main thread only.
bool mainLoopHasNothingDue(double horizonSeconds);
// Whether no block is queued on or running in the pool behind the other queues, and no outside
// work is under way.
bool backgroundIsQuiet();

// Work that runs off the queues but whose end the app's settling still waits for, as for a queued
// block: a transfer on the network thread, a program handed a file whose outcome is not known yet.
// Each begin is matched by one end, from any thread. An end that follows a block queued for the
// main loop is seen together with that block, so the waiter goes on to run it.
void beginOutsideWork();
void endOutsideWork();

}  // namespace dispatch_idle
