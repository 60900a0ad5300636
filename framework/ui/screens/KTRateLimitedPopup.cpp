/*
 * Remembers the last message shown and its time, and turns a request away while the same text is
 * still within the threshold; a different message passes at once and replaces the record.
 */
#include "framework/ui/screens/KTRateLimitedPopup.h"

#include "platform/foundation/Clock.h"

// ---- KTRateLimitedPopup ------------------------------------------------------------------

KTRateLimitedPopup& KTRateLimitedPopup::sharedPopup() {
    static auto* popup = new std::shared_ptr<KTRateLimitedPopup>(make<KTRateLimitedPopup>());
    return **popup;
}

bool KTRateLimitedPopup::displayPopupWithTitleAndMessageAndCancelButtonTitleWithDelegate(
    const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
    std::weak_ptr<app::AlertViewDelegate> delegate) {
    const double now = secondsSince1970();
    // With the default 5.0, a repeat exactly 5 seconds later is still refused; title and delegate
    // play no part.
    if (lastMessage_ && *lastMessage_ == message && lastDisplayTime_ && now - *lastDisplayTime_ <= rateLimitThreshold_)
        return false;
    lastMessage_ = message;
    lastDisplayTime_ = now;
    app::AlertView::create(title, message, std::move(delegate), cancelButtonTitle)->show();
    return true;
}
