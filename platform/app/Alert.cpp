/*
 * Moves alerts between hidden and visible and reports each change. show() hands the alert to the
 * center, whose list holds a strong reference, so an alert that is up outlives its creator's
 * pointer. A click, direct or through answer(), takes the alert off the list first and only then
 * tells the delegate and the handler. The presenter, when set, hears of a change after the list
 * has been updated.
 */
#include "platform/app/Alert.h"

#include "platform/foundation/Log.h"

#include <algorithm>

namespace app {

std::shared_ptr<AlertView> AlertView::create(std::string title, std::string message,
                                             std::weak_ptr<AlertViewDelegate> delegate,
                                             std::string cancelButtonTitle,
                                             std::vector<std::string> otherButtonTitles) {
    // The constructor is private, which rules out make_shared. Shared ownership is still required,
    // because show() and the dismissal call shared_from_this().
    std::shared_ptr<AlertView> alert(new AlertView());
    alert->title_ = std::move(title);
    alert->message_ = std::move(message);
    alert->delegate_ = std::move(delegate);
    // Without a cancel title the other buttons start at 0: a lone "OK" is then button 0 and
    // cancelButtonIndex() gives -1.
    if (!cancelButtonTitle.empty()) {
        alert->hasCancel_ = true;
        alert->buttons_.push_back(std::move(cancelButtonTitle));
    }
    for (auto& b : otherButtonTitles) alert->buttons_.push_back(std::move(b));
    return alert;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return buttons_[static_cast<size_t>(index)];
}

void AlertView::show() {
    if (visible_) return;
    visible_ = true;
    AlertCenter::shared().shown(shared_from_this());
}

bool AlertView::dismissWithClickedButtonIndex(int buttonIndex) {
    if (!visible_ || buttonIndex < 0 || buttonIndex >= numberOfButtons()) return false;
    // Keep this alert alive through the callbacks even if the center held the last reference.
    auto self = shared_from_this();
    // Cleared before the callbacks, so one of them may show this alert again, and a nested
    // dismissal gives false.
    visible_ = false;
    AlertCenter::shared().dismissed(*this);
    if (auto d = delegate_.lock()) d->alertViewClickedButtonAtIndex(*this, buttonIndex);
    if (handler_) {
        // A copy keeps the callable alive if it replaces the alert's handler while running.
        auto handler = handler_;
        handler(buttonIndex);
    }
    return true;
}

AlertCenter& AlertCenter::shared() {
    static AlertCenter center;
    return center;
}

std::shared_ptr<AlertView> AlertCenter::frontAlert() const { return visible_.empty() ? nullptr : visible_.front(); }

bool AlertCenter::answer(int buttonIndex) {
    auto front = frontAlert();
    return front && front->dismissWithClickedButtonIndex(buttonIndex);
}

void AlertCenter::clear() {
    // The copy keeps the alerts alive through the loop, while the presenter already sees an empty
    // list.
    auto alerts = visible_;
    visible_.clear();
    history_.clear();
    for (auto& a : alerts) {
        a->visible_ = false;
        if (presenter_) presenter_->alertDismissed(*a);
    }
}

void AlertCenter::shown(const std::shared_ptr<AlertView>& alert) {
    visible_.push_back(alert);
    std::string buttons;
    for (const auto& b : alert->buttons_) buttons += (buttons.empty() ? "" : ", ") + b;
    history_.push_back(alert->title_ + " | " + alert->message_ + " | " + buttons);
    logLine(LogLevel::Info, "alert: " + history_.back());
    if (presenter_) presenter_->alertShown(*alert);
}

void AlertCenter::dismissed(AlertView& alert) {
    auto it = std::find_if(visible_.begin(), visible_.end(), [&](const auto& a) { return a.get() == &alert; });
    if (it == visible_.end()) return;
    auto keep = *it;
    visible_.erase(it);
    if (presenter_) presenter_->alertDismissed(alert);
}

} // namespace app
