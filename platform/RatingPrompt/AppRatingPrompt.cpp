/*
 * Records each event the app reports in one process-wide list, in the order the calls arrive. A
 * mutex guards the list, so any thread may call in. record returns a copy, and reset empties the
 * list.
 */
#include "RatingPrompt/AppRatingPrompt.h"

AppRatingPrompt& AppRatingPrompt::sharedPrompt() {
    static AppRatingPrompt prompt;
    return prompt;
}

void AppRatingPrompt::appLaunched(bool canPromptForRating) { note("launched", canPromptForRating); }
void AppRatingPrompt::appEnteredForeground(bool canPromptForRating) { note("foreground", canPromptForRating); }
void AppRatingPrompt::userDidSignificantEvent(bool canPromptForRating) { note("significant event", canPromptForRating); }

void AppRatingPrompt::note(std::string what, bool canPrompt) {
    std::lock_guard lock(mutex_);
    record_.push_back(canPrompt ? what + " (may ask)" : what);
}

std::vector<std::string> AppRatingPrompt::record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

void AppRatingPrompt::reset() {
    std::lock_guard lock(mutex_);
    record_.clear();
}
