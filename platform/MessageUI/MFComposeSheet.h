#pragma once
// The screen both composers show: the fields a person fills in (a text field each, named by its
// placeholder: "To", "Subject"…), then the rest of the message as labels, Cancel on the left and
// Send (or the sheet's own word) on the right, as the platform's sheets have them.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIViewController.h"

class MFComposeSheet : public UIViewController {
public:
    MFComposeSheet(std::function<void()> onCancel, std::function<void()> onSend, std::string sendTitle = "Send");

    // The sheet of a composer (any class with cancel() and send()), titled "New Message"; its
    // buttons reach the composer only while it lives.
    template <class Composer>
    static std::shared_ptr<MFComposeSheet> forComposer(const std::shared_ptr<Composer>& composer) {
        std::weak_ptr<Composer> weak = composer;
        auto sheet = std::make_shared<MFComposeSheet>(
            [weak] {
                if (auto self = weak.lock()) self->cancel();
            },
            [weak] {
                if (auto self = weak.lock()) self->send();
            });
        sheet->setTitle("New Message");
        return sheet;
    }

    // The lines shown, from the top; refreshed when the view is on screen.
    void setLines(std::vector<std::string> lines);
    // The fields shown above the lines, in order, by name and text. A field's text set here replaces
    // what it shows unless it is being edited; `onEdit` hears each change a person makes.
    struct Field {
        std::string name;
        std::string text;
    };
    void setFields(std::vector<Field> fields, std::function<void(const std::string& name, const std::string& text)> onEdit);
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void showLines();

    std::function<void()> onCancel_;
    std::function<void()> onSend_;
    std::string sendTitle_;
    std::vector<std::string> lines_;
    std::vector<UIViewPtr> labels_;
    std::vector<Field> fields_;
    std::function<void(const std::string&, const std::string&)> onEdit_;
    std::vector<std::shared_ptr<class UITextField>> fieldViews_;
};
