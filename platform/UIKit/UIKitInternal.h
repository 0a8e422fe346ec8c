#pragma once
// Shared by the stand-in's own classes; not part of the platform's interface.

#include <functional>
#include <string>

namespace uikit_internal {

// Container transitions (window roots, pushes and pops, presentations) call the "will" half of
// the appearance cycle at once and finish (the "did" half, completions) when the main queue next
// runs. A transition that starts while another is unfinished first finishes that one, so the
// cycles of two quick transitions never interleave; presentations and dismissals are the
// exception: one asked for while another is under way is refused with a warning, as on the
// platform.
void scheduleTransitionEnd(std::function<void()> finish);
void finishPendingTransitions();
bool hasPendingTransitions();
// Whether an animation begun so far is still playing on the dispatch clock (its delay and duration
// not yet over).
bool hasAnimationsInFlight();
// Forgets unfinished transitions without running them (between tests).
void discardPendingTransitions();

// A warning of the platform's kind ("Attempt to present … which is already presenting …").
void warn(const std::string& message);

}  // namespace uikit_internal
