#pragma once
// Non-blocking alerts: a title, a message and buttons, answered later through
// a delegate (or a closure). show() returns at once; the host draws the front
// alert over the GL view on a desktop and sends clicks back. Headless, an
// alert is logged and stays in AlertCenter, where tests read and answer it.
//
// Button indices: the cancel button, when there is one, is 0 and the other
// buttons follow in the order given.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView& alertView, int buttonIndex) = 0;
};

class AlertView : public std::enable_shared_from_this<AlertView> {
public:
    // The delegate is not owned; one that has gone is not called.
    static std::shared_ptr<AlertView> create(std::string title, std::string message,
                                             std::weak_ptr<AlertViewDelegate> delegate,
                                             std::string cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return title_; }
    const std::string& message() const { return message_; }
    int numberOfButtons() const { return static_cast<int>(buttons_.size()); }
    // "" for an index out of range.
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }
    int tag = 0;

    // Called after the delegate with the clicked index.
    void setHandler(std::function<void(int buttonIndex)> handler) { handler_ = std::move(handler); }

    // Puts the alert up (once; showing a visible alert again does nothing).
    void show();
    bool isVisible() const { return visible_; }
    // Takes the alert down as if the button had been clicked: the delegate
    // and the handler are told, then it is gone. An index out of range, or an
    // alert that is not up, does nothing and gives false.
    bool dismissWithClickedButtonIndex(int buttonIndex);

private:
    AlertView() = default;
    friend class AlertCenter;
    std::string title_, message_;
    std::vector<std::string> buttons_;
    bool hasCancel_ = false;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::function<void(int)> handler_;
    bool visible_ = false;
};

// Draws alerts; the host's window installs one. Without one, alerts are only
// logged.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual void alertShown(AlertView& alert) = 0;
    virtual void alertDismissed(AlertView& alert) = 0;
};

class AlertCenter {
public:
    static AlertCenter& shared();

    void setPresenter(AlertPresenter* presenter) { presenter_ = presenter; }
    AlertPresenter* presenter() const { return presenter_; }

    // Alerts that are up, oldest first; the front (answerable) one is the first.
    const std::vector<std::shared_ptr<AlertView>>& visibleAlerts() const { return visible_; }
    std::shared_ptr<AlertView> frontAlert() const;
    // Clicks a button of the front alert; false when there is none or the index is out of range.
    bool answer(int buttonIndex);
    // Every alert shown since the last clear: "title | message | button, button".
    const std::vector<std::string>& history() const { return history_; }
    // Takes every alert down without telling anyone, and forgets the history.
    void clear();

private:
    friend class AlertView;
    void shown(const std::shared_ptr<AlertView>& alert);
    void dismissed(AlertView& alert);

    AlertPresenter* presenter_ = nullptr;
    std::vector<std::shared_ptr<AlertView>> visible_;
    std::vector<std::string> history_;
};

} // namespace app
