#pragma once
// The account screens' own views: the themed text field with room for an icon at each side,
// and a label that wraps at the width it is given.
#include <string>

#include "platform/views/TextInput.h"

class NuvoUIIconTextField : public views::TextField {
    XR_OBJECT(NuvoUIIconTextField, views::TextField)
public:
    // The theme: placeholder in the placeholder colour, light grey background, dark text,
    // rounded corners and a dark grey outline.
    void decorateWithPlaceholderText(const std::string& placeholder);
    // The error colour's outline, or the rest colour's; focus changes replace either.
    void setErrorState(bool error);
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // 42 points in from each side, for the icons.
    views::Rect textRectForBounds(views::Rect bounds) const override;
    views::Rect editingRectForBounds(views::Rect bounds) const override;
};

class NuvoUIFluidLabel : public views::Label {
    XR_OBJECT(NuvoUIFluidLabel, views::Label)
public:
    // Wraps at the width of its bounds; run whenever the size changes.
    void layoutSubviews();

protected:
    void frameSizeChanged() override { layoutSubviews(); }
};
