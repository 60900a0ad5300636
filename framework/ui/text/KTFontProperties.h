#pragma once
// The style record every label carries: font name and size, colours, bold
// and italic, fitting, alignment, line breaks, shadow, stroke and a vertical
// gradient; with the process-wide font cache, face lists, font-name
// replacements and per-font stroke overrides. Main thread only.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Text.h"
#include "platform/scenegraph/Geometry.h"

// A font at a point size: a face name the text layer resolves.
struct KTFont {
    std::string fontName;
    float pointSize = 0;
    gfx::TextStyle textStyle() const {
        gfx::TextStyle s;
        s.fontFamily = fontName;
        s.fontSize = pointSize;
        return s;
    }
};
using KTFontPtr = std::shared_ptr<const KTFont>;

// Opaque colour to the text layer's colour.
inline gfx::Color4B kt4B(sg::Color3B c) { return {c.r, c.g, c.b, 255}; }

class KTFontProperties : public Object {
    XR_OBJECT(KTFontProperties, Object)
public:
    // Location (0 to 1) -> colour r, g, b, a in 0..1.
    using Gradient = std::map<float, std::array<float, 4>>;

    static std::shared_ptr<KTFontProperties> fontPropertiesWithDictionary(const Value& dictionary);
    static std::shared_ptr<KTFontProperties> defaultFontPropertiesForFont(const std::string& fontName);
    static void setDefaultFontStrokeColorAndSize(sg::Color3B color, float size);
    static void overrideStrokeColorAndSizeForFont(sg::Color3B color, float size, const std::string& fontName);
    static void overrideSourceFontNameWithReplacementFontName(const std::string& source, const std::string& replacement);
    static std::vector<std::string> getFontNamesForFamily(const std::string& fontName);
    // None when the name gives no face.
    static KTFontPtr fontWithNameSize(const std::string& fontName, float size);
    // Sets the face list the family table holds for a family, as the text
    // layer would have given it (tests: families with other face names).
    static void setFontNamesForFamily(const std::string& family, std::vector<std::string> faces);
    // Empties the class-level tables and caches (tests; after loading other fonts).
    static void resetClassState();

    void initWithFont(const std::string& fontName);
    void initWithDictionary(const Value& dictionary);
    void checkStrokeOverrides();

    // The resolved face name (family face for the flags, then replacement).
    std::string fontName() const;
    void setFontName(std::string name) { fontName_ = std::move(name); }
    const std::string& storedFontName() const { return fontName_; }

    float fontSize = 12;
    sg::Color3B textColor{0, 0, 0};
    bool bold = false;
    bool italic = false;
    bool autoscale = true;
    int alignment = 0;         // 0 left, 1 centre, 2 right
    int verticalAlignment = 1; // 0 top, 1 middle, 2 bottom
    int lineBreakMode = 0;     // gfx::LineBreak order
    sg::Size shadowOffset{0, 0}; // points, y up
    float shadowBlur = 0;
    sg::Color3B shadowColor{0, 0, 0};
    float strokeSize = 0;
    sg::Color3B strokeColor{0, 0, 0};
    std::shared_ptr<Gradient> gradient;

    bool hasShadow() const { return shadowOffset.width != 0 || shadowOffset.height != 0 || shadowBlur > 0; }
    bool hasStroke() const { return strokeSize > 0; }
    int nsLineBreakMode() const { return lineBreakMode; }
    int ctLineBreakMode() const { return lineBreakMode; }
    int nsTextAlignment() const { return alignment; }
    int ctTextAlignment() const { return alignment == 1 ? 2 : alignment == 2 ? 1 : alignment; }
    static gfx::Color4B uiColorFromCCC3B(sg::Color3B c) { return kt4B(c); }
    gfx::Color4B uiTextColor() const { return kt4B(textColor); }
    gfx::Color4B uiShadowColor() const { return kt4B(shadowColor); }
    gfx::Color4B uiStrokeColor() const { return kt4B(strokeColor); }
    gfx::Color4B cgTextColor() const { return uiTextColor(); }
    gfx::Color4B cgShadowColor() const { return uiShadowColor(); }
    gfx::Color4B cgStrokeColor() const { return uiStrokeColor(); }
    // Texture pixels of margin for stroke and shadow.
    sg::Point shadowStrokePadding() const;
    static float renderScale(); // iPad scale x content scale
    float renderFontSize() const { return fontSize * renderScale(); }
    sg::Size renderShadowOffset() const {
        return {shadowOffset.width * renderScale(), shadowOffset.height * renderScale()};
    }
    KTFontPtr renderFont() const { return fontWithNameSize(fontName(), renderFontSize()); }
    KTFontPtr font() const { return fontWithNameSize(fontName(), fontSize); }
    // The gradient as the text layer's stops (location 0 at the top of a line).
    std::vector<gfx::GradientStop> gradientStops() const;

private:
    std::string fontName_;
};
using KTFontPropertiesPtr = std::shared_ptr<KTFontProperties>;
