#pragma once
// A process-wide alert presenter that refuses to show the same message twice
// within a short interval.

#include <memory>
#include <optional>
#include <string>

#include "platform/app/Alert.h"
#include "platform/foundation/Object.h"

// Shows an alert unless the same message was shown within the threshold, so
// that a burst of failing requests produces one alert.
class KTRateLimitedPopup : public Object {
    XR_OBJECT(KTRateLimitedPopup, Object)

public:
    static KTRateLimitedPopup& sharedPopup();

    // Returns whether the alert was shown. The interval runs from the last
    // time the message was shown, on the clock's calendar time.
    bool displayPopupWithTitleAndMessageAndCancelButtonTitleWithDelegate(
        const std::string& title, const std::string& message, const std::string& cancelButtonTitle,
        std::weak_ptr<app::AlertViewDelegate> delegate = {});

    const std::optional<std::string>& lastMessage() const { return lastMessage_; }
    void setLastMessage(std::optional<std::string> message) { lastMessage_ = std::move(message); }
    // Seconds since 1970.
    const std::optional<double>& lastDisplayTime() const { return lastDisplayTime_; }
    void setLastDisplayTime(std::optional<double> time) { lastDisplayTime_ = time; }
    double rateLimitThreshold() const { return rateLimitThreshold_; }
    void setRateLimitThreshold(double seconds) { rateLimitThreshold_ = seconds; }

private:
    std::optional<std::string> lastMessage_;
    std::optional<double> lastDisplayTime_;
    double rateLimitThreshold_ = 5.0;
};
