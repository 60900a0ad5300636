/*
 * Gives a text field its theme, shows its state through the outline, and keeps a label's wrapping
 * width equal to its own width. The border colour is the only record of state here, so the last
 * call to theme, flag an error or change focus decides what is seen.
 */
#include "account/ui/NuvoUIViews.h"

#include <algorithm>

#include "account/ui/NuvoConstants.h"

void NuvoUIIconTextField::decorateWithPlaceholderText(const std::string& placeholder) {
    setPlaceholder(placeholder);
    setPlaceholderColor(NuvoConstants::lightTextFieldPlaceholderColor());
    setBackgroundColor(NuvoConstants::lightGreyColor());
    setTextColor(NuvoConstants::lightTextFieldTextColor());
    nuvo_roundCorners(*this);
    setBorderColor(NuvoConstants::darkGreyColor());
    setBorderWidth(1);
}

void NuvoUIIconTextField::setErrorState(bool error) {
    setBorderColor(error ? NuvoConstants::errorColor() : NuvoConstants::darkGreyColor());
}

bool NuvoUIIconTextField::becomeFirstResponder() {
    const bool became = TextField::becomeFirstResponder();
    // The base class may refuse focus, so the outline changes only once it has accepted.
    if (became) setBorderColor(NuvoConstants::darkOrangeColor());
    return became;
}

bool NuvoUIIconTextField::resignFirstResponder() {
    const bool resigned = TextField::resignFirstResponder();
    if (resigned) setBorderColor(NuvoConstants::darkGreyColor());
    return resigned;
}

views::Rect NuvoUIIconTextField::textRectForBounds(views::Rect bounds) const {
    // A 300-point field leaves 216 for text; one narrower than 84 gets width zero, not a negative
    // one.
    return {bounds.origin.x + 42, bounds.origin.y, std::max(0.0f, bounds.size.width - 84), bounds.size.height};
}

views::Rect NuvoUIIconTextField::editingRectForBounds(views::Rect bounds) const { return textRectForBounds(bounds); }

void NuvoUIFluidLabel::layoutSubviews() { setPreferredMaxLayoutWidth(bounds().size.width); }
