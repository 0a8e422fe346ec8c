#pragma once
// What a web screen shows in place of a page that could not be loaded: "The page could not be
// loaded." and the reason, over the page area, until the next load starts. Without it a failed
// page would leave the screen blank or showing the page before, with no word of what happened.

#include <memory>
#include <string>

#include "Foundation/NSError.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIView.h"

class FormWebFailureView : public UIView {
public:
    static constexpr const char* kHeadline = "The page could not be loaded.";

    // Hidden until told of a failure; lies over whatever frame it is given.
    static std::shared_ptr<FormWebFailureView> create(CGRect frame);
    explicit FormWebFailureView(CGRect frame);

    // A load that was only cancelled (by a new one) is no failure: false, and nothing shows.
    bool showForError(const NSError& error);
    void hide() { setHidden(true); }

    const std::string& reason() const { return reason_; }

    // The user's words for a loading error ("The server answered with status 404.").
    static std::string reasonForError(const NSError& error);
    // Whether the error is worth telling: anything but a cancelled load.
    static bool isFailure(const NSError& error);

    void layoutSubviews() override;

private:
    void attachLabels();

    std::shared_ptr<UILabel> headline_;
    std::shared_ptr<UILabel> detail_;
    std::string reason_;
};

// Shows the failure in the view and logs it at warning level with the address that failed; a
// cancelled load does neither. Shared by the web screens.
void FormWebReportLoadFailure(FormWebFailureView& view, const NSError& error);
