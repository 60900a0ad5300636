/*
 * Supplies the account screens with shared colours, one-pixel images, error names and small view
 * helpers. Colours and images are function-local statics, so each is built on its first call, and
 * an image can rely on the colour it is made from whatever the order of initialisation. The free
 * functions keep no state between calls, apart from the e-mail pattern, which is compiled once.
 */
#include "account/ui/NuvoConstants.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <memory>

#include "account/Localization.h"
#include "platform/foundation/ReadFile.h"
#include "platform/graphics/ImageDecoder.h"

namespace {

// Channels are given as 0 to 255 and stored as 0 to 1, so 204 becomes 0.8; alpha is already a
// fraction.
views::Color rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

struct ErrorNameEntry {
    int code;
    const char* name;
};

// Searched from the top by errorName(). The codes have gaps, 5005 for one, so they cannot serve as
// indexes.
constexpr ErrorNameEntry kErrorNames[] = {
    {-1, "NO_ERROR"},
    {1000, "JS_VALIDATION_ERR"},
    {1001, "DUPLICATE_ENTRY"},
    {1002, "UNKNOWN_ERROR"},
    {1003, "DATABASE_ERROR"},
    {1004, "MISSING_PARAMS"},
    {1005, "INVALID_HOXA_TOKEN"},
    {1006, "ACC_WITHOUT_ASSOC"},
    {1007, "F500_EVENT_RECORD_ERROR"},
    {1008, "F500_EVENT_COUNT_EXCEEDED"},
    {1009, "F500_REDEEM_NOT_ENOUGH_POINTS"},
    {1010, "PLAYER_CERTIFICATE_EXPIRED"},
    {1011, "PLAYER_CERTIFICATE_INVALID"},
    {1012, "INVALID_AUTH_TOKEN"},
    {1013, "INVALID_TIMESTAMP"},
    {1014, "AUTH_TOKEN_PROOF_REQUIRED"},
    {1015, "UNAUTHORIZED_USER"},
    {1016, "MAX_REDEMPTIONS_REACHED"},
    {1017, "ZERO_ASSOCIATIONS_LEFT"},
    {1018, "XLATE_CONNECTION_ERROR"},
    {1019, "XLATE_TIMEOUT"},
    {1020, "INVALID_CLIENT_CONTEXT"},
    {1021, "INVALID_SIGNED_REQUEST"},
    {1022, "INVALID_RESOURCE_VERSION"},
    {1023, "INVALID_MARKETTING_EMAIL_PARAMS"},
    {5001, "DUPLICATE_USER"},
    {5002, "USER_TOO_YOUNG"},
    {5003, "ACCOUNT_DOES_NOT_EXIST"},
    {5004, "USER_NAME_INVALID"},
    {5006, "INVALID_PASSWORD"},
    {5007, "INVALID_EMAIL"},
    {5008, "APISERVER_TIMEOUT"},
    {5009, "ACCOUNT_CONFLICT"},
    {8663, "HOXA_DOWN"},
};

}  // namespace

// Defines one accessor per colour. The static inside it is what lets the accessor return a
// reference that stays valid.
#define XR_NUVO_COLOR(name, ...)                          \
    const views::Color& NuvoConstants::name() {           \
        static const views::Color color = __VA_ARGS__;    \
        return color;                                     \
    }

// fadedBlueColor and darkBlueColor have equal values but are separate objects, so changing one
// leaves the other as it is.
XR_NUVO_COLOR(lightOrangeColor, rgb(253, 184, 18))
XR_NUVO_COLOR(mediumOrangeColor, rgb(248, 148, 28))
XR_NUVO_COLOR(darkOrangeColor, rgb(242, 101, 32))
XR_NUVO_COLOR(backgroundColor, rgb(38, 38, 38))
XR_NUVO_COLOR(bodyTextColor, rgb(204, 204, 204))
XR_NUVO_COLOR(mediumBlueColor, rgb(53, 106, 222))
XR_NUVO_COLOR(fadedBlueColor, rgb(66, 93, 152))
XR_NUVO_COLOR(darkBlueColor, rgb(66, 93, 152))
XR_NUVO_COLOR(mediumGreyColor, rgb(147, 149, 152))
XR_NUVO_COLOR(darkGreyColor, rgb(39, 39, 39))
XR_NUVO_COLOR(selectedCellBackgroundColor, rgb(66, 93, 152, 0.4f))
XR_NUVO_COLOR(reddishColor, rgb(222, 53, 53))
XR_NUVO_COLOR(successGreenColor, rgb(53, 222, 53))
XR_NUVO_COLOR(lightGreyColor, rgb(231, 231, 232))
XR_NUVO_COLOR(lightTextFieldTextColor, rgb(58, 57, 59))
XR_NUVO_COLOR(lightTextFieldPlaceholderColor, rgb(58, 57, 59, 0.7f))
#undef XR_NUVO_COLOR

const views::Color& NuvoConstants::errorColor() { return reddishColor(); }

const views::StretchableImage& NuvoConstants::blackImage() {
    static const views::StretchableImage image = nuvo_imageWithColor(views::Color::black());
    return image;
}

const views::StretchableImage& NuvoConstants::darkOrangeImage() {
    static const views::StretchableImage image = nuvo_imageWithColor(darkOrangeColor());
    return image;
}

const views::StretchableImage& NuvoConstants::lightOrangeImage() {
    static const views::StretchableImage image = nuvo_imageWithColor(lightOrangeColor());
    return image;
}

// 1010 gives "PLAYER_CERTIFICATE_EXPIRED"; 5005, which has no entry, gives
// "UNKNOWN_HOXA_ERROR_CODE:5005".
std::string NuvoConstants::errorName(const Value& code) {
    const int value = code.intValue();
    for (const auto& entry : kErrorNames) {
        if (entry.code == value) return entry.name;
    }
    return "UNKNOWN_HOXA_ERROR_CODE:" + std::to_string(value);
}

// A file that cannot be read and one that cannot be decoded both give an empty image, so callers
// test empty() to choose a fallback.
views::StretchableImage nuvo_imageNamed(const std::string& name) {
    const auto bytes = readFile(account::LocalizationService::bundlePath() + "/" + name + ".png");
    if (!bytes) return {};
    auto image = gfx::decodeImage(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(),
                                  gfx::ImageOutput::RGBA8888Premultiplied, nullptr);
    return image ? views::stretchableFrom(*image) : views::StretchableImage();
}

// One pixel is enough, since the result is stretched over the area it fills. hasAlpha is set only
// for colours that are not fully opaque.
views::StretchableImage nuvo_imageWithColor(views::Color color) {
    gfx::Image image;
    image.width = image.height = 1;
    image.format = gfx::PixelFormat::RGBA8888;
    image.hasAlpha = color.a < 1;
    const auto c = views::color4B(color);
    image.pixels = {c.r, c.g, c.b, c.a};
    return views::stretchableFrom(image);
}

void nuvo_roundCorners(views::View& view) { view.setCornerRadius(4); }

// The border takes the normal title colour as it is at this moment: set the title colour first,
// because a later change does not reach the border.
void nuvo_buttonify(views::Button& button) {
    button.setBorderColor(button.titleColor(views::Button::Normal));
    button.setBorderWidth(1);
    nuvo_roundCorners(button);
}

// Deltas may be negative, and results can leave the range 0 to 1: red 0.95 plus 0.1 gives 1.05.
views::Color nuvo_colorByAdjustingRedGreenBlueAlpha(views::Color color, float red, float green, float blue,
                                                    float alpha) {
    return {color.r + red, color.g + green, color.b + blue, color.a + alpha};
}

// Hue is counted in whole turns, so a delta of 0.5 goes to the opposite side of the colour wheel:
// red (1, 0, 0) gets h = 0.5, sector 3, and comes out as cyan (0, 1, 1).
views::Color nuvo_colorByAdjustingHueSaturationBrightnessAlpha(views::Color color, float hue, float saturation,
                                                               float brightness, float alpha) {
    // To hue, saturation and brightness, add, and back.
    const float maxC = std::max({color.r, color.g, color.b}), minC = std::min({color.r, color.g, color.b});
    const float delta = maxC - minC;
    // Grey has no hue. It stays 0, which also avoids dividing by a zero delta, so adding
    // saturation to a grey tints it red.
    float h = 0;
    if (delta > 0) {
        if (maxC == color.r) h = std::fmod((color.g - color.b) / delta, 6.0f);
        else if (maxC == color.g) h = (color.b - color.r) / delta + 2;
        else h = (color.r - color.g) / delta + 4;
        h /= 6;
        // Reds with more blue than green come out negative: (1, 0, 0.5) gives -0.5, divided by 6
        // about -0.083, and becomes about 0.917.
        if (h < 0) h += 1;
    }
    // Black has no largest channel to divide by, so its saturation is taken as 0.
    const float s = maxC > 0 ? delta / maxC : 0;
    h += hue;
    const float sat = s + saturation, v = maxC + brightness;
    // Brings the hue back into one turn: 1.2 becomes 0.2 and -0.1 becomes 0.9.
    h -= std::floor(h);
    const float sector = h * 6;
    // The remainder covers a hue that rounds up to exactly 1, whose sector 6 is sector 0 again.
    const int i = static_cast<int>(sector) % 6;
    const float f = sector - std::floor(sector);
    const float p = v * (1 - sat), q = v * (1 - sat * f), t = v * (1 - sat * (1 - f));
    // These are the values for sector 0; the switch replaces them for sectors 1 to 5.
    float r = v, g = t, b = p;
    switch (i) {
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        case 5: r = v, g = p, b = q; break;
        default: break;
    }
    return {r, g, b, color.a + alpha};
}

bool nuvo_validateEmail(const std::string& text) {
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        const char* pieces[] = {"[a-zA-Z0-9\\+\\.\\_\\%\\-\\+]{1,256}", "\\@", "[a-zA-Z0-9][a-zA-Z0-9\\-]{0,64}", "(",
                                "\\.", "[a-zA-Z0-9][a-zA-Z0-9\\-]{0,25}", ")+"};
        std::string joined;
        for (const char* piece : pieces) joined += piece;
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
            icu::UnicodeString::fromUTF8(joined), UREGEX_CASE_INSENSITIVE, parseError, status));
        return U_SUCCESS(status) ? std::move(compiled) : nullptr;
    }();
    if (!pattern) return false;
    UErrorCode status = U_ZERO_ERROR;
    // Needs a name of its own: the ICU matcher refers to this string without copying it, so a
    // temporary would be gone before find().
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    return U_SUCCESS(status) && matcher->find(status) && U_SUCCESS(status);
}
