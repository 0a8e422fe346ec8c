#pragma once
// The app-rating prompt, kept local: it counts what the app tells it (launches, returns to the
// foreground, significant events) and never asks anyone for a rating.

#include <mutex>
#include <string>
#include <vector>

class AppRatingPrompt {
public:
    static AppRatingPrompt& sharedPrompt();

    // `canPromptForRating`: whether the moment would allow asking.
    void appLaunched(bool canPromptForRating);
    void appEnteredForeground(bool canPromptForRating);
    void userDidSignificantEvent(bool canPromptForRating);

    // What it was told, in order: "launched", "foreground", "significant event", each followed by
    // " (may ask)" when asking was allowed.
    std::vector<std::string> record() const;
    void reset();

private:
    AppRatingPrompt() = default;
    void note(std::string what, bool canPrompt);
    mutable std::mutex mutex_;
    std::vector<std::string> record_;
};
