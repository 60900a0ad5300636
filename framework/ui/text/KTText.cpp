/*
 * Parses tag markup into attributed runs, and measures and draws plain or attributed text with a
 * style record. For tags to count, text first goes through processAttributesIfApplicable, which
 * reads them and lays the record's style beneath them; measuring and drawing then resize the runs
 * to the font in use and hand them to the gfx text layer. Plain text goes through the current
 * NSStringMethods strategy instead, the one piece of state shared by all texts here. Run positions
 * are byte offsets into the text without its tags.
 */
#include "framework/ui/text/KTText.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

// Sizes at or above this are "unbounded" (the largest float of the callers).
constexpr float kUnbounded = 1e7f;

// An unbounded width goes to the text layer as 0, an unbounded height as infinity, so the two
// helpers can't be swapped. FLT_MAX is far above the limit and NaN fails isfinite, so both count
// as unbounded.
double bound(float v) { return v >= kUnbounded || !std::isfinite(v) ? 0.0 : static_cast<double>(v); }
double boundHeight(float v) {
    return v >= kUnbounded || !std::isfinite(v) ? std::numeric_limits<double>::infinity() : static_cast<double>(v);
}

// The cast relies on gfx::LineBreak having its values in the same order as modes 0 to 5. A mode
// outside that range wraps by words.
gfx::LineBreak lineBreakOf(int mode) {
    return mode >= 0 && mode <= 5 ? static_cast<gfx::LineBreak>(mode) : gfx::LineBreak::WordWrap;
}

// Paragraph styles number alignment differently from the style record: here 1 is right and 2 is
// centre, while ktTextStyle reads 1 as centre and 2 as right. A value must go through the function
// for its own numbering.
gfx::TextAlignment alignmentOfCT(int ct) {
    return ct == 2 ? gfx::TextAlignment::Center : ct == 1 ? gfx::TextAlignment::Right : gfx::TextAlignment::Left;
}

// Only the low 24 bits count and the result is opaque: 0xFF8000 gives 255, 128, 0 with alpha 255.
gfx::Color4B colorFromHex(uint32_t hex) {
    return {static_cast<uint8_t>(hex >> 16 & 0xFF), static_cast<uint8_t>(hex >> 8 & 0xFF),
            static_cast<uint8_t>(hex & 0xFF), 255};
}

// Compares alpha too, so a translucent colour never equals the opaque one a tag gives.
bool sameColor(gfx::Color4B a, gfx::Color4B b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Hex digits after an optional "0x"; none reads as 0. Saturates.
uint32_t readHex(const std::string& s, size_t& pos) {
    // compare throws if pos lies beyond the end. Both callers come straight from a matched prefix,
    // so pos is at most the size, and an empty rest simply doesn't match.
    if (s.compare(pos, 2, "0x") == 0) pos += 2;
    uint64_t v = 0;
    while (pos < s.size() && std::isxdigit(static_cast<unsigned char>(s[pos]))) {
        const char c = s[pos++];
        // Setting bit 0x20 lowers a letter, so both "F" and "f" give 'f' - 'a' + 10 = 15.
        v = v * 16 + static_cast<uint64_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c | 0x20) - 'a' + 10);
        // Clamping after each digit keeps the next multiplication by 16 within 64 bits, however
        // many digits the tag has. Nine digits of f therefore end as 0xFFFFFFFF, which
        // colorFromHex turns into white.
        v = std::min<uint64_t>(v, 0xFFFFFFFFu);
    }
    return static_cast<uint32_t>(v);
}

enum class Tag { None, Color, CloseColor, B, CloseB, I, CloseI, U, CloseU, Stroke, CloseStroke };

// What a tag carries. The hex value may be filled in even when the match fails, so the tag must be
// checked before the other fields are used.
struct Matched {
    Tag tag = Tag::None;
    uint32_t hex = 0;
    double width = 0;
};

// The tag text without white space, case ignored; a tag matches only in
// full (with what it carries).
Matched matchTag(const std::string& compact) {
    Matched m;
    static const std::pair<const char*, Tag> kPlain[] = {
        {"/color", Tag::CloseColor}, {"b", Tag::B}, {"/b", Tag::CloseB}, {"i", Tag::I}, {"/i", Tag::CloseI},
        {"u", Tag::U}, {"/u", Tag::CloseU}, {"/stroke", Tag::CloseStroke}};
    for (const auto& [name, tag] : kPlain)
        if (compact == name) {
            m.tag = tag;
            return m;
        }
    if (compact.rfind("color:#", 0) == 0) {
        size_t pos = 7;
        m.hex = readHex(compact, pos);
        // Digits must reach the end of the tag: "color:#ff00zz" stops at the first z, stays None
        // and is left in the text as written.
        if (pos == compact.size()) m.tag = Tag::Color;
        return m;
    }
    if (compact.rfind("stroke:#", 0) == 0) {
        size_t pos = 8;
        m.hex = readHex(compact, pos);
        // The width is optional: "stroke:#ff0000:2" gives width 2, while "stroke:#ff0000" and
        // "stroke:#ff0000:" both match with width 0.
        if (pos < compact.size() && compact[pos] == ':') {
            ++pos;
            if (pos < compact.size()) {
                const char* start = compact.c_str() + pos;
                char* end = nullptr;
                // When there is no number strtod leaves end at start, so pos doesn't move and the
                // full-match test below rejects the tag. An infinite or NaN width still matches,
                // but counts as 0.
                m.width = std::strtod(start, &end);
                if (!std::isfinite(m.width)) m.width = 0;
                pos += static_cast<size_t>(end - start);
            }
        }
        if (pos == compact.size()) m.tag = Tag::Stroke;
        return m;
    }
    return m;
}

// The key under which an opening tag is stored and its closing tag looks for it. It holds no
// colour or width, so "</color>" ends the latest open colour whatever its value.
const char* openingName(Tag t) {
    switch (t) {
    case Tag::Color: case Tag::CloseColor: return "color:#";
    case Tag::B: case Tag::CloseB: return "b";
    case Tag::I: case Tag::CloseI: return "i";
    case Tag::U: case Tag::CloseU: return "u";
    case Tag::Stroke: case Tag::CloseStroke: return "stroke:#";
    case Tag::None: break;
    }
    return "";
}

// An attribute whose end hasn't been found yet. The start index refers to the text with tags
// removed; order records when it was opened and breaks ties in the final sort.
struct OpenAttribute {
    std::string tag;
    KTTextAttributes attribute;
    uint32_t startIndex = 0;
    uint64_t order = 0;
};

// An attribute with its final range, ready to be applied once the whole markup is read.
struct ProcessedAttribute {
    KTTextAttributes attribute;
    KTRange range;
    uint64_t order = 0;
};

// Asks the record for the font that suits the open tags by switching its bold and italic flags for
// the one call and putting them back. The record's own style is added to the tags, so in a bold
// label "<i>" gives bold italic. Without a font the result is empty and leaves the text's font as
// it is.
KTTextAttributes fontDictionary(int countB, int countI, bool recordBold, bool recordItalic, KTFontProperties& p) {
    const bool savedBold = p.bold, savedItalic = p.italic;
    p.bold = countB != 0 || recordBold;
    p.italic = countI != 0 || recordItalic;
    KTFontPtr font = p.renderFont();
    p.bold = savedBold;
    p.italic = savedItalic;
    KTTextAttributes a;
    if (font) a.font = *font;
    return a;
}

// The text layer's runs for attributed text over a base style.
void addRuns(gfx::TextStyle& style, const KTAttributedString& text) {
    for (const auto& run : text.runs()) {
        const KTTextAttributes& a = run.attributes;
        gfx::TextRun r;
        r.start = run.range.location;
        r.length = run.range.length;
        if (a.font) {
            r.font = a.font->fontName;
            r.fontSize = a.font->pointSize;
        }
        // A gradient run gets no colour of its own, so that the style's fill image is not
        // overridden for it.
        if (a.foregroundColor && !a.gradientFill) {
            r.hasColor = true;
            r.color = *a.foregroundColor;
        }
        r.underline = a.underlineStyle.value_or(0) != 0;
        // A width of 0 means no outline. An outline without a colour takes the text colour of its
        // run, or opaque black when that is missing too.
        if (a.strokeWidth && *a.strokeWidth != 0) {
            r.hasStroke = true;
            r.strokeWidthPercent = *a.strokeWidth;
            r.strokeColor = a.strokeColor.value_or(a.foregroundColor.value_or(gfx::Color4B{0, 0, 0, 255}));
        }
        style.runs.push_back(std::move(r));
    }
    // Alignment and line breaking hold for the whole text, so the first run's paragraph style
    // decides and those of later runs are not read. Without one the base style's values stay.
    if (!text.runs().empty() && text.runs().front().attributes.paragraphStyle) {
        const KTParagraphStyle& ps = *text.runs().front().attributes.paragraphStyle;
        style.alignment = alignmentOfCT(ps.alignment);
        style.lineBreak = lineBreakOf(ps.lineBreakMode);
    }
}

sg::Size sizeOf(const gfx::TextSize& s) { return {static_cast<float>(s.width), static_cast<float>(s.height)}; }

// A fully transparent bitmap with four bytes a pixel. The sides are widened to size_t before they
// are multiplied, since the product could overflow an int.
gfx::Image blank(int w, int h) {
    gfx::Image image;
    image.width = w;
    image.height = h;
    image.premultiplied = true;
    image.hasAlpha = true;
    image.pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    return image;
}

}  // namespace

// ---- attributes ---------------------------------------------------------------------------------

bool KTTextAttributes::empty() const {
    return !font && !foregroundColor && !underlineStyle && !strokeColor && !strokeWidth && !paragraphStyle &&
           !gradientFill;
}

// Fields set in o replace those here and unset ones leave them alone. Colour and gradient go
// together: a new colour brings its own gradient flag, so a plain colour laid over a gradient run
// ends the gradient there.
void KTTextAttributes::addAttributes(const KTTextAttributes& o) {
    if (o.font) font = o.font;
    if (o.foregroundColor) {
        foregroundColor = o.foregroundColor;
        gradientFill = o.gradientFill;
    } else if (o.gradientFill) {
        gradientFill = true;
    }
    if (o.underlineStyle) underlineStyle = o.underlineStyle;
    if (o.strokeColor) strokeColor = o.strokeColor;
    if (o.strokeWidth) strokeWidth = o.strokeWidth;
    if (o.paragraphStyle) paragraphStyle = o.paragraphStyle;
}

// Decides which neighbouring runs addAttributes joins, so a field left out here would let runs
// that differ in it melt together.
bool KTTextAttributes::operator==(const KTTextAttributes& o) const {
    auto sameFont = [](const std::optional<KTFont>& a, const std::optional<KTFont>& b) {
        if (!a || !b) return !a && !b;
        return a->fontName == b->fontName && a->pointSize == b->pointSize;
    };
    auto sameOptColor = [](const std::optional<gfx::Color4B>& a, const std::optional<gfx::Color4B>& b) {
        if (!a || !b) return !a && !b;
        return sameColor(*a, *b);
    };
    return sameFont(font, o.font) && sameOptColor(foregroundColor, o.foregroundColor) &&
           underlineStyle == o.underlineStyle && sameOptColor(strokeColor, o.strokeColor) &&
           strokeWidth == o.strokeWidth && paragraphStyle == o.paragraphStyle && gradientFill == o.gradientFill;
}

// Sets up the rule the other methods keep: runs are in order and cover the whole text without gaps
// or overlaps. Empty text has no runs.
KTAttributedString::KTAttributedString(std::string text) : text_(std::move(text)) {
    if (!text_.empty()) runs_.push_back({{0, static_cast<uint32_t>(text_.size())}, {}});
}

// Cuts the run that contains the offset in two with the same attributes: {0, 10} at 4 becomes {0,
// 4} and {4, 6}. An offset on a run's edge or past the end changes nothing.
void KTAttributedString::split(uint32_t at) {
    for (size_t k = 0; k < runs_.size(); ++k) {
        Run& r = runs_[k];
        if (at > r.range.location && at < r.range.location + r.range.length) {
            // The tail is built before the run is shortened, because it needs the old length. The
            // insert may move the vector's storage, so r must not be used after it.
            Run tail{{at, r.range.location + r.range.length - at}, r.attributes};
            r.range.length = at - r.range.location;
            runs_.insert(runs_.begin() + static_cast<ptrdiff_t>(k) + 1, std::move(tail));
            return;
        }
    }
}

void KTAttributedString::addAttributes(const KTTextAttributes& attributes, KTRange range) {
    const uint32_t size = static_cast<uint32_t>(text_.size());
    // Clamping the length against what is left, instead of adding first, avoids overflow: in a
    // text of 10 bytes the range {8, 5} becomes 8 to 10.
    const uint32_t start = std::min(range.location, size);
    const uint32_t end = start + std::min(range.length, size - start);
    if (end <= start) return;
    // After both cuts a run lies either wholly inside the range or wholly outside it, so testing
    // its start is enough in the loop below.
    split(start);
    split(end);
    for (Run& r : runs_)
        if (r.range.location >= start && r.range.location < end) r.attributes.addAttributes(attributes);
    // Neighbours that became equal are one run again.
    std::vector<Run> merged;
    for (Run& r : runs_) {
        if (!merged.empty() && merged.back().attributes == r.attributes) merged.back().range.length += r.range.length;
        else merged.push_back(std::move(r));
    }
    runs_ = std::move(merged);
}

// An index past the end gives empty attributes.
KTTextAttributes KTAttributedString::attributesAt(size_t index) const {
    for (const Run& r : runs_)
        if (index >= r.range.location && index - r.range.location < r.range.length) return r.attributes;
    return {};
}

// Comparing runs pairwise works because addAttributes joins equal neighbours: text with the same
// attributes at the same places has the same runs, however they were added.
bool KTAttributedString::operator==(const KTAttributedString& o) const {
    if (text_ != o.text_ || runs_.size() != o.runs_.size()) return false;
    for (size_t k = 0; k < runs_.size(); ++k)
        if (!(runs_[k].range == o.runs_[k].range) || !(runs_[k].attributes == o.runs_[k].attributes)) return false;
    return true;
}

// A plain and an attributed text are never equal here, even with the same characters.
bool KTText::isEqualToStringType(const KTText& other) const {
    if (isAttributed() != other.isAttributed()) return false;
    if (!isAttributed()) return plain_ == other.plain_;
    return *attributed_ == *other.attributed_;
}

// ---- markup -------------------------------------------------------------------------------------

KTText KTText::attributedStringFromTaggedStringWithProperties(KTFontProperties& p) const {
    // Text that is already attributed isn't searched for tags again.
    if (isAttributed()) return *this;
    const std::string& src = plain_;
    // The source is scanned unchanged while tags are cut from this copy. In "a<b>c</b>" the second
    // tag is at 5 in the source; 3 bytes are already gone, so it stands at 2 in "ac" and the bold
    // range is {1, 1}.
    std::string working = src;
    size_t removed = 0;
    std::vector<OpenAttribute> open;
    std::vector<ProcessedAttribute> processed;
    int countB = 0, countI = 0;
    const bool recordBold = p.bold, recordItalic = p.italic;
    uint64_t order = 0;

    // Ends the most recently opened attribute with this key at the given offset. When none is open
    // nothing happens, so a stray closing tag has no range to end.
    auto removeLast = [&](const std::string& tag, uint32_t end) {
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (it->tag == tag) {
                processed.push_back({it->attribute, {it->startIndex, end - it->startIndex}, it->order});
                // Stepping the reverse iterator once before base() gives the forward iterator to
                // the same element; base() alone would point at the one after it.
                open.erase(std::next(it).base());
                return;
            }
    };

    size_t pos = 0;
    while (true) {
        const size_t lt = src.find('<', pos);
        if (lt == std::string::npos) break;
        // A tag needs its ">"; without one the rest stays as written.
        const size_t gt = src.find('>', lt + 1);
        if (gt == std::string::npos) break;
        std::string compact;
        for (size_t k = lt + 1; k < gt; ++k) {
            const char c = src[k];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
            compact += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Empty brackets such as "<>" stay as text, and the search goes on just after the "<".
        if (compact.empty()) {
            pos = lt + 1;
            continue;
        }
        const Matched m = matchTag(compact);
        if (m.tag == Tag::None) {
            // An unknown tag is kept and skipped up to its ">", with anything inside it: in "1 < 2
            // <b>x" the stretch read is "2<b", so that "<b>" stays as text too.
            pos = gt + 1;
            continue;
        }
        const uint32_t i = static_cast<uint32_t>(lt - removed);
        switch (m.tag) {
        case Tag::Color:
        case Tag::B:
        case Tag::I:
        case Tag::U:
        case Tag::Stroke: {
            KTTextAttributes a;
            if (m.tag == Tag::Color) {
                a.foregroundColor = colorFromHex(m.hex);
            } else if (m.tag == Tag::B || m.tag == Tag::I) {
                (m.tag == Tag::B ? countB : countI) += 1;
                // The counts cover all open "<b>" and "<i>" tags, so the font stored for a nested
                // tag already combines them. A new font also ends the one that an earlier closing
                // tag put in force.
                a = fontDictionary(countB, countI, recordBold, recordItalic, p);
                removeLast("font_interrupt", i);
            } else if (m.tag == Tag::U) {
                a.underlineStyle = 1;
            } else {
                a.strokeColor = colorFromHex(m.hex);
                const float size = p.renderFontSize();
                // Widths are kept as a negative percentage of the font size: 2 at size 40 gives
                // -(2 / 40 * 100) = -5. With no usable size it is 0, which addRuns takes as no
                // outline.
                a.strokeWidth = size > 0 ? -(m.width / size * 100) : 0.0;
            }
            open.push_back({openingName(m.tag), a, i, order++});
            break;
        }
        default: {
            if (m.tag == Tag::CloseB || m.tag == Tag::CloseI) {
                int& count = m.tag == Tag::CloseB ? countB : countI;
                // Stopping at 0 keeps a stray "</b>" from cancelling a later "<b>": from -1 that
                // tag would only bring the count back to 0.
                count = std::max(0, count - 1);
                // After a closing tag the font of the tags still open must apply from here on. In
                // "<b>x<i>y</b>z</i>" the "<i>" stored bold italic for y and z; this entry,
                // starting at z, makes z italic only.
                open.push_back({"font_interrupt", fontDictionary(countB, countI, recordBold, recordItalic, p), i, order++});
            }
            removeLast(openingName(m.tag), i);
            break;
        }
        }
        working.erase(i, gt - lt + 1);
        removed += gt - lt + 1;
        pos = gt + 1;
    }
    const uint32_t length = static_cast<uint32_t>(working.size());
    // Tags never closed, and the last font put in force by a closing tag, run to the end of the
    // text.
    for (const OpenAttribute& a : open) processed.push_back({a.attribute, {a.startIndex, length - a.startIndex}, a.order});
    // With no attribute found the result stays plain, so it is measured and drawn through the
    // strategy.
    if (processed.empty()) return KTText(working);

    // By place, shorter first; of identical ranges the later-opened applies last.
    std::stable_sort(processed.begin(), processed.end(), [](const ProcessedAttribute& a, const ProcessedAttribute& b) {
        // Attributes are applied in this order and a later one replaces the fields it sets, so a
        // range that starts further on wins over one that began before it.
        if (a.range.location != b.range.location) return a.range.location < b.range.location;
        if (a.range.length != b.range.length) return a.range.length < b.range.length;
        return a.order < b.order;
    });
    auto result = std::make_shared<KTAttributedString>(working);
    for (const ProcessedAttribute& a : processed) result->addAttributes(a.attribute, a.range);
    return KTText(KTAttributedStringPtr(result));
}

// Puts the record's colour, font, paragraph style and outline under the whole text, then the
// text's own attributes on top, so that tags win where both set a field. Plain text is returned as
// it is, since drawing takes its style straight from the record.
KTText KTText::stringWithAttributesFromProperties(const KTFontProperties& p) const {
    if (!isAttributed()) return *this;
    KTTextAttributes base;
    base.foregroundColor = p.cgTextColor();
    if (KTFontPtr f = p.renderFont()) base.font = *f;
    base.paragraphStyle = KTParagraphStyle{p.ctTextAlignment(), p.ctLineBreakMode()};
    if (p.hasStroke()) {
        base.strokeColor = p.cgStrokeColor();
        const float size = p.renderFontSize();
        base.strokeWidth = size > 0 ? -(p.strokeSize / size * 100) : 0.0;
    }
    auto result = std::make_shared<KTAttributedString>(attributed_->string());
    result->addAttributes(base, {0, static_cast<uint32_t>(plain_.size())});
    for (const auto& run : attributed_->runs()) result->addAttributes(run.attributes, run.range);
    return KTText(KTAttributedStringPtr(result));
}

KTText KTText::processAttributesIfApplicable(KTFontProperties& p) const {
    if (isAttributed()) return *this;
    return attributedStringFromTaggedStringWithProperties(p).stringWithAttributesFromProperties(p);
}

// Readies the runs for one measure or draw: run fonts keep their names but take the given font's
// size, so text keeps up when the label shrinks its font. With a gradient, runs in the record's
// text colour switch to it and runs coloured otherwise by a tag keep their colour.
KTAttributedString KTText::stringWithAttributesFromFont(const KTFont& font, int lineBreakMode,
                                                        std::optional<gfx::Color4B> textColor,
                                                        bool gradientFill) const {
    // The copy starts without attributes, so adding a run's attributes to it gives exactly those.
    KTAttributedString result(plain_);
    if (!attributed_) return result;
    for (const auto& run : attributed_->runs()) {
        KTTextAttributes a = run.attributes;
        if (a.paragraphStyle) a.paragraphStyle->lineBreakMode = lineBreakMode;
        if (a.font) a.font->pointSize = font.pointSize;
        if (textColor && gradientFill && a.foregroundColor && sameColor(*a.foregroundColor, *textColor)) {
            a.foregroundColor.reset();
            a.gradientFill = true;
        }
        // Replaced, not merged: the run's attributes are set as they are.
        result.addAttributes(a, run.range);
    }
    return result;
}

// ---- measuring ----------------------------------------------------------------------------------

sg::Size KTText::singleLineSize(const KTFontPtr& font) const {
    return multiLineSizeWithSize(font, {FLT_MAX, FLT_MAX}, 0);
}
sg::Size KTText::multiLineSizeWithWidth(const KTFontPtr& font, float width, int mode) const {
    return multiLineSizeWithSize(font, {width, FLT_MAX}, mode);
}
sg::Size KTText::multiLineSizeWithHeight(const KTFontPtr& font, float height, int mode) const {
    return multiLineSizeWithSize(font, {FLT_MAX, height}, mode);
}

// No font gives a size of 0 by 0. Attributed text bypasses the strategy, so setStringMethods has
// no effect on how it is measured.
sg::Size KTText::multiLineSizeWithSize(const KTFontPtr& font, sg::Size size, int mode) const {
    if (!font) return {0, 0};
    if (!isAttributed())
        return NSStringMethods::stringMethods().multiLineSizeForStringWithFontWithSizeAndLineBreakMode(plain_, font,
                                                                                                     size, mode);
    // The suggested frame: the whole lines that fit within the size.
    gfx::TextStyle style = font->textStyle();
    style.lineBreak = lineBreakOf(mode);
    // The paragraph style of the first run replaces the line break set above, but it has just been
    // given the same mode. Colour and gradient are left out, as only the size is wanted.
    addRuns(style, stringWithAttributesFromFont(*font, mode, std::nullopt, false));
    return sizeOf(gfx::measureTextWithin(plain_, style, bound(size.width), boundHeight(size.height)));
}

// ---- strategies ---------------------------------------------------------------------------------

namespace {
// Not owned: whoever sets a strategy must keep it alive until it is replaced. Null selects the
// built-in one.
NSStringMethods* gStringMethods = nullptr;
}

NSStringMethods& NSStringMethods::stringMethods() {
    if (gStringMethods) return *gStringMethods;
    // This text layer measures with attributes, so the newer strategy serves.
    static NSStringMethodsIOS7 methods;
    return methods;
}

void NSStringMethods::setStringMethods(NSStringMethods* methods) { gStringMethods = methods; }

// The base versions of measuring and drawing throw, so a strategy has to override both.
sg::Size NSStringMethods::multiLineSizeForStringWithFontWithSizeAndLineBreakMode(const std::string&, const KTFontPtr&,
                                                                                 sg::Size, int) const {
    throw UnrecognizedOperation("NSStringMethods", "multiLineSizeForString:withFont:withSize:andLineBreakMode:");
}

void NSStringMethods::drawStringInRectWithProperties(const std::string&, sg::Rect, const KTFontProperties&,
                                                     gfx::Image&) const {
    throw UnrecognizedOperation("NSStringMethods", "drawString:inRect:withProperties:inContext:withOffset:");
}

namespace {

// Plain text on one line or wrapped at the width; the older measure keeps
// only the lines that fit in the height.
sg::Size measurePlain(const std::string& string, const KTFontPtr& font, sg::Size size, int mode, bool limitHeight) {
    if (!font) return {0, 0};
    gfx::TextStyle style = font->textStyle();
    style.lineBreak = lineBreakOf(mode);
    return sizeOf(gfx::measureTextWithin(string, style, bound(size.width),
                                         limitHeight ? boundHeight(size.height)
                                                     : std::numeric_limits<double>::infinity()));
}

}  // namespace

// Ignores the height, so the result can be taller than the box given, which shows a caller that
// the text overflows. The other strategy stops at the lines that fit and can't show this.
sg::Size NSStringMethodsIOS7::multiLineSizeForStringWithFontWithSizeAndLineBreakMode(const std::string& string,
                                                                                     const KTFontPtr& font,
                                                                                     sg::Size size, int mode) const {
    return measurePlain(string, font, size, mode, false);
}

sg::Size NSStringMethodsIOS6::multiLineSizeForStringWithFontWithSizeAndLineBreakMode(const std::string& string,
                                                                                     const KTFontPtr& font,
                                                                                     sg::Size size, int mode) const {
    return measurePlain(string, font, size, mode, true);
}

namespace {

// Fill, then the outline over it (the fill carries the shadow, the
// outline does not), strokeSize pixels wide.
void drawPlain(const std::string& string, sg::Rect rect, const KTFontProperties& p, gfx::Image& image) {
    if (rect.size.width == 0 && rect.size.height == 0) return;
    KTFontPtr font = p.renderFont();
    if (!font) return;
    gfx::TextStyle style = ktTextStyle(*font, p);
    if (p.gradient)
        style.fillImage = NSStringMethods::fillGradientForString(string, font, p.nsLineBreakMode(), p, rect, image.height);
    if (p.hasStroke()) {
        style.strokeWidth = p.strokeSize / 2;
        style.strokeColor = p.uiStrokeColor();
        style.strokeOverFill = true;
    }
    gfx::Image drawn = gfx::renderTextInFrame(string, style, image.width, image.height, rect.origin.x, rect.origin.y,
                                              rect.size.width, rect.size.height);
    // The text is drawn into a new bitmap of the same size that replaces the image whole, so
    // pixels already in it are lost. An empty result leaves the image as it was.
    if (!drawn.empty()) image = std::move(drawn);
}

}  // namespace

// Both strategies draw alike and differ only in how they measure.
void NSStringMethodsIOS7::drawStringInRectWithProperties(const std::string& string, sg::Rect rect,
                                                         const KTFontProperties& p, gfx::Image& image) const {
    drawPlain(string, rect, p, image);
}

void NSStringMethodsIOS6::drawStringInRectWithProperties(const std::string& string, sg::Rect rect,
                                                         const KTFontProperties& p, gfx::Image& image) const {
    drawPlain(string, rect, p, image);
}

// Builds the picture that fills the glyphs, with the gradient repeated once a line. Null means no
// gradient could be made, and callers then draw with the plain text colour.
std::shared_ptr<const gfx::Image> NSStringMethods::fillGradientForString(const std::string& string,
                                                                         const KTFontPtr& font, int mode,
                                                                         const KTFontProperties& p, sg::Rect rect,
                                                                         int imageHeight) {
    if (!font || !p.gradient || p.gradient->empty()) return nullptr;
    std::string oneLine = string;
    // Without its line breaks the text measures as a single line, which gives the line height to
    // divide by.
    std::erase_if(oneLine, [](char c) { return c == '\n' || c == '\r'; });
    const KTText line(oneLine), text(string);
    const float lineHeight = line.singleLineSize(font).height;
    const float textHeight = text.multiLineSizeWithSize(font, rect.size, mode).height;
    if (!(lineHeight > 0)) return nullptr;
    // A text height of 62 over a line height of 20 is 3.1, rounded to 3 lines; the span is then 62
    // / 3, about 20.7, so the repeats end together with the text.
    const int lines = static_cast<int>(std::lround(textHeight / lineHeight));
    // Each line gets the whole gradient once, over the height it takes.
    const double span = lines >= 1 ? textHeight / lines : 0;
    auto image = std::make_shared<gfx::Image>(
        gfx::gradientFillImage(p.gradientStops(), imageHeight, rect.origin.y, span, lines));
    if (image->empty()) return nullptr;
    return image;
}

// Sets no outline: drawPlain adds it for plain text, while attributed text gets it from its runs.
// For attributed text addRuns may also replace the alignment and line break set here.
gfx::TextStyle ktTextStyle(const KTFont& font, const KTFontProperties& p) {
    gfx::TextStyle style = font.textStyle();
    style.color = p.uiTextColor();
    style.alignment = p.alignment == 1 ? gfx::TextAlignment::Center
                      : p.alignment == 2 ? gfx::TextAlignment::Right
                                         : gfx::TextAlignment::Left;
    style.lineBreak = lineBreakOf(p.nsLineBreakMode());
    if (p.hasShadow()) {
        // Offsets are y up here and y down in the text layer.
        const sg::Size offset = p.renderShadowOffset();
        style.shadow = true;
        style.shadowOffsetX = offset.width;
        style.shadowOffsetY = -offset.height;
        style.shadowBlur = p.shadowBlur;
        style.shadowColor = p.uiShadowColor();
    }
    return style;
}

// ---- drawing ------------------------------------------------------------------------------------

sg::Rect KTText::getDrawRectForProperties(const KTFontProperties& p, const KTFontPtr& font, sg::Size dim) const {
    const sg::Point pad = p.shadowStrokePadding();
    float x = p.shadowOffset.width < 0 ? pad.x : 0;
    const bool down = p.shadowOffset.height < 0;
    // With a vertical margin of 3 and a shadow falling downwards, plain text gets -3, which
    // drawWithSize's added 3 brings to 0, leaving the margin below. Attributed text gets 3, which
    // lifts it off the bottom by the same amount.
    float y = isAttributed() ? (down ? pad.y : 0) : (down ? -pad.y : 0);
    float h = dim.height;
    if (p.verticalAlignment != 0) {
        const float measured = multiLineSizeWithSize(font, dim, p.nsLineBreakMode()).height;
        const float d = dim.height - measured;
        if (!isAttributed()) {
            // In a box 40 high with text 30 high, d is 10: alignment 2 moves the text down by 10
            // to the bottom, other non-zero values by 5 to the middle. Text taller than the box
            // makes d negative, so when centred it sticks out equally above and below.
            y += p.verticalAlignment == 2 ? d : d / 2;
            h = measured;
        } else if (p.verticalAlignment == 2) {
            // With the same numbers the full-height frame drops by 10 and spans -10 to 30; its
            // text takes the top 30, which is 0 to 30, the bottom of the box.
            y -= d; // the frame fills from its top
        } else {
            y += d / 2;
            h = measured;
        }
    }
    return sg::Rect(x, y, dim.width, h);
}

// dim is the text's box, while the pixel counts are the whole bitmap with its margin. Without a
// font the bitmap comes back transparent but in full size.
gfx::Image KTText::drawWithSize(sg::Size dim, const KTFontProperties& p, int pixelsWide, int pixelsHigh) const {
    gfx::Image image = blank(pixelsWide, pixelsHigh);
    KTFontPtr font = p.renderFont();
    if (!font) return image;
    const sg::Rect rect = getDrawRectForProperties(p, font, dim);
    const float py = p.shadowStrokePadding().y;
    if (!isAttributed()) {
        // The plain text's space runs down from the top margin.
        const sg::Rect inImage(rect.origin.x, py + rect.origin.y, rect.size.width, rect.size.height);
        NSStringMethods::stringMethods().drawStringInRectWithProperties(plain_, inImage, p, image);
        return image;
    }
    // Attributed text: y up from the bitmap's bottom, filled from the frame's top.
    const float top = static_cast<float>(pixelsHigh) - (rect.origin.y + rect.size.height);
    const sg::Rect inImage(rect.origin.x, top, rect.size.width, rect.size.height);
    const int mode = p.nsLineBreakMode();
    std::shared_ptr<const gfx::Image> gradient;
    if (p.gradient) gradient = NSStringMethods::fillGradientForString(plain_, font, mode, p, inImage, pixelsHigh);
    gfx::TextStyle style = ktTextStyle(*font, p);
    style.fillImage = gradient;
    // Runs are switched to the gradient only if its image exists; otherwise they would lose their
    // colour with nothing to fill them.
    addRuns(style, stringWithAttributesFromFont(*font, mode, p.cgTextColor(), gradient != nullptr));
    gfx::Image drawn = gfx::renderTextInFrame(plain_, style, pixelsWide, pixelsHigh, inImage.origin.x, inImage.origin.y,
                                              inImage.size.width, inImage.size.height);
    if (!drawn.empty()) image = std::move(drawn);
    return image;
}
