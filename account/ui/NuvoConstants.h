#pragma once
// The account screens' palette, the names of the backend's error codes, and the small
// extensions of the native views the screens share (rounded corners, outlined buttons,
// one-pixel colour images, colour adjustment, the e-mail rule). Main thread only.
#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/views/Controls.h"

class NuvoConstants {
public:
    // Each colour and image is made on first use and kept: asking twice gives the same object.
    static const views::Color& lightOrangeColor();
    static const views::Color& mediumOrangeColor();
    static const views::Color& darkOrangeColor();
    static const views::Color& backgroundColor();
    static const views::Color& bodyTextColor();
    static const views::Color& mediumBlueColor();
    static const views::Color& fadedBlueColor();
    static const views::Color& darkBlueColor();
    static const views::Color& mediumGreyColor();
    static const views::Color& darkGreyColor();
    static const views::Color& selectedCellBackgroundColor();
    static const views::Color& reddishColor();
    static const views::Color& successGreenColor();
    // The text field border in the error state: reddishColor itself.
    static const views::Color& errorColor();
    static const views::Color& lightGreyColor();
    static const views::Color& lightTextFieldTextColor();
    static const views::Color& lightTextFieldPlaceholderColor();

    static const views::StretchableImage& blackImage();
    static const views::StretchableImage& darkOrangeImage();
    static const views::StretchableImage& lightOrangeImage();

    // The backend's name of an error code (a number or a numeric text); codes outside the
    // table read "UNKNOWN_HOXA_ERROR_CODE:" and the code.
    static std::string errorName(const Value& code);
};

// A PNG of the SDK's resource bundle by name (without extension); empty when there is none.
views::StretchableImage nuvo_imageNamed(const std::string& name);
// A new 1 by 1 pixel image of the colour.
views::StretchableImage nuvo_imageWithColor(views::Color color);
// Corner radius 4.
void nuvo_roundCorners(views::View& view);
// Outlined in the title's colour, 1 point wide, with rounded corners.
void nuvo_buttonify(views::Button& button);
// The colour with deltas added to its components (hue, saturation and brightness: in that
// model), not clamped here.
views::Color nuvo_colorByAdjustingHueSaturationBrightnessAlpha(views::Color color, float hue, float saturation,
                                                               float brightness, float alpha);
views::Color nuvo_colorByAdjustingRedGreenBlueAlpha(views::Color color, float red, float green, float blue,
                                                    float alpha);
// Whether the text holds an e-mail address anywhere (the pattern is not anchored).
bool nuvo_validateEmail(const std::string& text);
