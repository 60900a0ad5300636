/*
 * Builds label style records from a font name or a dictionary and resolves them to faces, fonts,
 * margins and gradient stops. Class-level state, shared by all records, holds the default stroke,
 * the font cache and the tables of face lists, replacements and stroke overrides. Initialising a
 * record copies the default stroke, applies the dictionary, then lets an override for the resolved
 * face win. The face name is worked out again at each request, so later changes to the flags or
 * the replacements show at once, while stroke changes need another initialisation or
 * checkStrokeOverrides().
 */
#include "framework/ui/text/KTFontProperties.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "framework/ui/util/KTConstants.h"
#include "platform/scenegraph/Director.h"

namespace {

struct StrokeOverride {
    sg::Color3B color;
    float size = 0;
};

// Class-level state. The three tables are replaced as a whole on each
// update, as immutable tables would be; holding them in shared pointers
// keeps that cheap for readers.
struct ClassState {
    sg::Color3B defaultStrokeColor{0, 0, 0};
    float defaultStrokeSize = 0;
    std::unordered_map<std::string, KTFontPtr> fontCache; // null: the name gives no face
    // Resolved face name to the name used in its place.
    std::shared_ptr<const std::map<std::string, std::string>> replacements;
    // Keyed by the name fontName() returns, after any replacement.
    std::shared_ptr<const std::map<std::string, StrokeOverride>> strokeOverrides;
    // Keyed by the part of a font name before its first hyphen.
    std::shared_ptr<const std::map<std::string, std::vector<std::string>>> families;
};

ClassState& state() {
    static ClassState s;
    return s;
}

// Returns a copy of the table with one entry added or replaced; a null table counts as empty. A
// reader that still holds the old table sees no change.
template <class Map, class V>
std::shared_ptr<const Map> withEntry(const std::shared_ptr<const Map>& table, const std::string& key, V value) {
    auto copy = table ? std::make_shared<Map>(*table) : std::make_shared<Map>();
    (*copy)[key] = std::move(value);
    return copy;
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string text(const Value& v) { return v.isText() ? v.asText() : v.stringValue(); }

// The platform's integer value of a string: optional sign and digits after
// leading white space, else 0.
long integerPrefix(const std::string& s) {
    return std::strtol(s.c_str(), nullptr, 10);
}

// Keeps empty items: "a,,b" gives three, and an empty string gives one empty item.
std::vector<std::string> splitComma(const std::string& s) {
    std::vector<std::string> items;
    size_t start = 0;
    while (true) {
        size_t comma = s.find(',', start);
        items.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

}  // namespace


std::shared_ptr<KTFontProperties> KTFontProperties::fontPropertiesWithDictionary(const Value& dictionary) {
    auto p = std::make_shared<KTFontProperties>();
    p->initWithDictionary(dictionary);
    return p;
}

std::shared_ptr<KTFontProperties> KTFontProperties::defaultFontPropertiesForFont(const std::string& fontName) {
    auto p = std::make_shared<KTFontProperties>();
    p->initWithFont(fontName);
    return p;
}

void KTFontProperties::setDefaultFontStrokeColorAndSize(sg::Color3B color, float size) {
    // Reaches only records initialised afterwards, since initWithFont copies both values.
    state().defaultStrokeColor = color;
    state().defaultStrokeSize = size;
}

void KTFontProperties::overrideStrokeColorAndSizeForFont(sg::Color3B color, float size, const std::string& fontName) {
    state().strokeOverrides = withEntry(state().strokeOverrides, fontName, StrokeOverride{color, size});
}

void KTFontProperties::overrideSourceFontNameWithReplacementFontName(const std::string& source,
                                                                     const std::string& replacement) {
    state().replacements = withEntry(state().replacements, source, replacement);
}

std::vector<std::string> KTFontProperties::getFontNamesForFamily(const std::string& fontName) {
    // "Name-Bold" and "Name" both look up the family "Name". An empty face list is cached too, so
    // fonts loaded later are not seen until resetClassState().
    const std::string family = fontName.substr(0, fontName.find('-'));
    if (state().families) {
        auto it = state().families->find(family);
        if (it != state().families->end()) return it->second;
    }
    std::vector<std::string> faces = gfx::fontFaceNames(family);
    state().families = withEntry(state().families, family, faces);
    return faces;
}

void KTFontProperties::setFontNamesForFamily(const std::string& family, std::vector<std::string> faces) {
    // The family must be given without a hyphen, because lookups cut the name at the first one.
    state().families = withEntry(state().families, family, std::move(faces));
}

KTFontPtr KTFontProperties::fontWithNameSize(const std::string& fontName, float size) {
    char sizeText[64];
    // Size 12 gives a key such as "Name_12.000000"; sizes that agree to six decimals share one
    // font. The buffer holds even the largest float, which needs 47 characters.
    std::snprintf(sizeText, sizeof sizeText, "%f", static_cast<double>(size));
    std::string key = fontName + "_" + sizeText;
    auto& cache = state().fontCache;
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // A name without a face is remembered as none, so that it is not looked
    // up again at every measurement.
    KTFontPtr font;
    if (std::isfinite(size) && gfx::fontExists(fontName))
        font = std::make_shared<KTFont>(KTFont{fontName, size});
    cache.emplace(std::move(key), font);
    return font;
}

// Also puts the default stroke back to black with size 0. Fonts already handed out stay valid
// through their shared pointers.
void KTFontProperties::resetClassState() { state() = ClassState(); }

void KTFontProperties::initWithFont(const std::string& name) {
    fontName_ = name;
    fontSize = 12;
    textColor = {0, 0, 0};
    bold = italic = false;
    autoscale = true;
    alignment = 0;
    verticalAlignment = 1;
    lineBreakMode = 0;
    shadowOffset = {0, 0};
    shadowBlur = 0;
    shadowColor = {0, 0, 0};
    strokeSize = state().defaultStrokeSize;
    strokeColor = state().defaultStrokeColor;
    gradient.reset();
    // Comes last because the lookup depends on the bold and italic flags set above, and an
    // override must replace the default stroke.
    checkStrokeOverrides();
}

void KTFontProperties::initWithDictionary(const Value& d) {
    initWithFont(d.stringForKey("font"));
    // Size and text colour are read whether or not the keys exist, while absent shadow, stroke and
    // gradient keys leave the defaults from initWithFont.
    fontSize = d["size"].floatValue();
    textColor = KTConstants::colorForHex(d.stringForKey("color"));
    // Only the exact text "true" sets a flag; a value of another type leaves it off.
    bold = d["bold"].isText() && d["bold"].asText() == "true";
    italic = d["italic"].isText() && d["italic"].asText() == "true";
    autoscale = !(d["lineType"].isText() && d["lineType"].asText() == "multiline");
    const std::string align = d.stringForKey("align");
    alignment = align == "center" ? 1 : align == "right" ? 2 : 0;
    if (d.hasKey("shadow_x") || d.hasKey("shadow_y"))
        shadowOffset = {d["shadow_x"].floatValue(), d["shadow_y"].floatValue()};
    if (d.hasKey("shadow_blur")) shadowBlur = d["shadow_blur"].floatValue();
    if (d.hasKey("shadow_color")) shadowColor = KTConstants::colorForHex(text(d["shadow_color"]));
    if (d.hasKey("stroke_color")) strokeColor = KTConstants::colorForHex(text(d["stroke_color"]));
    if (d.hasKey("stroke_size")) strokeSize = d["stroke_size"].floatValue();
    if (d.hasKey("gradient")) {
        // Pairs of a position (0 top .. 255 bottom) and a hex colour; a last
        // position without its colour is ignored.
        auto g = std::make_shared<Gradient>();
        const std::vector<std::string> items = splitComma(text(d["gradient"]));
        for (size_t i = 0; i + 1 < items.size(); i += 2) {
            // Turns the position upside down: 0 becomes location 1, 51 becomes 0.8 and 255 becomes
            // 0. Text without a leading number counts as 0, and of two equal positions the later
            // colour stays.
            const float location = 1.0f - static_cast<float>(integerPrefix(items[i])) / 255.0f;
            const sg::Color3B c = KTConstants::colorForHex(items[i + 1]);
            (*g)[location] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f};
        }
        gradient = std::move(g);
    }
    // Checked again because bold and italic may now resolve to another face. An override found
    // here beats the dictionary's own stroke.
    checkStrokeOverrides();
}

void KTFontProperties::checkStrokeOverrides() {
    // The copied pointer keeps this table, and the iterator into it, alive even if the static one
    // is replaced.
    const auto table = state().strokeOverrides;
    if (!table) return;
    auto it = table->find(fontName());
    if (it == table->end()) return;
    strokeColor = it->second.color;
    strokeSize = it->second.size;
}

std::string KTFontProperties::fontName() const {
    // The stored name stands when no face matches. Its own style does not count as a flag:
    // "Name-Bold" with both flags off resolves to "Name-Regular" if the family lists that face.
    std::string candidate = fontName_;
    const std::vector<std::string> faces = getFontNamesForFamily(fontName_);
    for (const std::string& face : faces) {
        const size_t dash = face.find('-');
        const bool hyphen = dash != std::string::npos;
        std::string style;
        // Takes the text between the first and second hyphen, or up to the end, so
        // "Name-Bold-Italic" gives "bold".
        if (hyphen) style = lower(face.substr(dash + 1, face.find('-', dash + 1) - dash - 1));
        bool match;
        // With both flags the style need only contain both words, as "bolditalic" does. One flag
        // alone needs the exact word, which keeps bold from picking "bolditalic" or "semibold".
        // The first match in list order wins.
        if (bold && italic) match = style.find("bold") != std::string::npos && style.find("italic") != std::string::npos;
        else if (bold) match = style == "bold";
        else if (italic) match = style == "italic";
        else match = style.find("regular") != std::string::npos || !hyphen;
        if (match) {
            candidate = face;
            break;
        }
    }
    // Replacement is applied once and not followed further: with A to B and B to C, A gives B.
    if (const auto table = state().replacements) {
        auto it = table->find(candidate);
        if (it != table->end()) return it->second;
    }
    return candidate;
}

float KTFontProperties::renderScale() {
    return std::max(kIpadScaleX, kIpadScaleY) * sg::Director::shared().contentScaleFactor();
}

sg::Point KTFontProperties::shadowStrokePadding() const {
    const float s = hasStroke() ? std::ceil(strokeSize) : 0;
    if (!hasShadow()) return {s, s};
    const sg::Size d = renderShadowOffset();
    // Each axis takes the larger need, not the sum. Stroke size 1.5 and a render offset of -3.2 by
    // 1 give margins of 4 and 2.
    return {std::max(s, std::ceil(std::fabs(d.width))), std::max(s, std::ceil(std::fabs(d.height)))};
}

std::vector<gfx::GradientStop> KTFontProperties::gradientStops() const {
    std::vector<gfx::GradientStop> stops;
    if (!gradient) return stops;
    // The map runs from low to high location, so the stops come out bottom first: location 0 gives
    // 1.0, and location 0.8 gives about 0.2.
    for (const auto& [location, c] : *gradient) {
        // Rounding restores the byte that was divided by 255, where truncating could lose one.
        // Clamping keeps values outside 0 to 1 from wrapping in the byte.
        auto ch = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
        // Location 1 is the top colour (position 0).
        stops.push_back({1.0 - location, gfx::Color4B{ch(c[0]), ch(c[1]), ch(c[2]), ch(c[3])}});
    }
    return stops;
}
