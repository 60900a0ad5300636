/*
 * Loads layout libraries from XML, turns them into definitions and timelines, and shares the
 * results through a cache keyed by path. A load request is answered from the cache, joins a load
 * already under way, or asks the cache provider for the file. The bytes are parsed on a background
 * queue, where start and endElement build the library through members that hold the currently open
 * elements. The outcome returns to the main run loop, waits for sprite sheets if the library names
 * some, and then addLibrary or failLibrary answers the waiting callbacks. Process-wide settings
 * sit in one mutex-guarded record.
 */
#include "framework/display/library/KTLibrary.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_set>

#include "framework/display/library/KTCacheProvider.h"
#include "framework/ui/util/KTUtilities.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Queues.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/XmlReader.h"

// Binds the selector text to the method. loadLibrary passes the same text to the cache provider,
// so the two strings must stay identical or the delivered file will not reach
// loadLibraryCallbackForParams.
XR_HANDLERS(KTLibraryCache, XR_HANDLER("loadLibraryCallback:forParams:", loadLibraryCallbackForParams));

namespace {

const char* const kLibraryErrorDomain = "KTLibrary";

// Settings shared by every library in the process. Parsing runs on a background queue and reads
// the graphics source while the main thread may set it, so the fields are read and written under
// the mutex.
struct Flags {
    std::mutex mutex;
    bool tall = false, tablet = false;
    std::function<std::string()> graphicsURL;
    KTLibrary::ManifestLoader manifestLoader;
};
// A function-local static is built on first use, so the record exists even when a setter runs
// during static initialisation of another source file.
Flags& flags() {
    static Flags f;
    return f;
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

std::string joinedWithGraphics(std::string_view path) { return KTLibrary::graphicsURLForPath(path); }

}  // namespace

// ---- links and definitions ---------------------------------------------------------

namespace {
// One template serves both attribute sources, so a link read from a dictionary and one read
// straight from the parser follow the same rules and defaults, such as a zValue of 1 when "z" is
// absent.
template <class Attrs>
KTLibraryLink linkFrom(const Attrs& attrs) {
    KTLibraryLink link;
    link.isMask = KTAttr::flag1For(attrs, "isMask");
    link.linkageName = KTAttr::textFor(attrs, "linkname");
    link.instanceName = KTAttr::textFor(attrs, "name");
    link.transformationX = static_cast<float>(KTAttr::realFor(attrs, "transX", 0));
    link.transformationY = static_cast<float>(KTAttr::realFor(attrs, "transY", 0));
    int64_t z = KTAttr::integerFor(attrs, "z", 1);
    // The attribute is read as 64 bits; clamping before the cast keeps a huge number at the int
    // limit instead of wrapping to an unrelated depth.
    link.zValue = static_cast<int>(std::clamp<int64_t>(z, INT32_MIN, INT32_MAX));
    link.maskedBy = KTAttr::textFor(attrs, "maskedBy");
    // The match is exact and case-sensitive. With a missing or different state, buttonState keeps
    // the default it has in KTLibraryLink.
    if (auto state = KTAttr::textFor(attrs, "state")) {
        if (*state == "up") link.buttonState = 1;
        else if (*state == "over") link.buttonState = 2;
        else if (*state == "down") link.buttonState = 3;
    }
    return link;
}

// This overload pair lets start, a template, obtain a dictionary from either source. A definition
// keeps its attributes after parsing, so the parser's view has to be turned into a dictionary
// first.
Value dictionaryOf(const Value& attrs) { return attrs; }
Value dictionaryOf(const XmlAttributes& attrs) { return attrs.dictionary(); }
// The general forms ignore the ease table, because action frames and labels have no easing, and
// the dictionary route builds its keyframes without a table.
template <class Frame>
std::shared_ptr<Frame> frameFrom(const Value& attrs, KTEaseTable*) { return Frame::frameWithDict(attrs); }
template <class Frame>
std::shared_ptr<Frame> frameFrom(const XmlAttributes& attrs, KTEaseTable*) { return Frame::frameWithAttributes(attrs); }
// Keyframes read straight from the parser take their eases from the table, so equal
// "control_points" texts within one library share a segment list.
template <>
KTKeyframePtr frameFrom<KTKeyframe>(const XmlAttributes& attrs, KTEaseTable* eases) {
    return KTKeyframe::frameWithAttributes(attrs, eases);
}
}  // namespace

KTLibraryLink KTLibraryLink::linkWithDict(const Value& attrs) { return linkFrom(attrs); }
KTLibraryLink KTLibraryLink::linkWithAttributes(const XmlAttributes& attrs) { return linkFrom(attrs); }

// A "classname" attribute outranks the type: a "bitmap" with a class name becomes CustomClass, and
// "custom_button" is the one type that stays distinct. Without a class name the type text must
// match a table entry exactly, otherwise the result is None.
KTAssetType KTLibraryDefinition::typeForProperties(const Value& properties) {
    auto type = KTAttr::textFor(properties, "type");
    if (KTAttr::textFor(properties, "classname"))
        return type && *type == "custom_button" ? KTAssetType::CustomButton : KTAssetType::CustomClass;
    if (!type) return KTAssetType::None;
    static const std::pair<const char*, KTAssetType> names[] = {
        {"movie clip", KTAssetType::MovieClip},   {"bitmap", KTAssetType::Bitmap},
        {"text", KTAssetType::Text},              {"button", KTAssetType::Button},
        {"custom_button", KTAssetType::CustomButton}, {"particleSystem", KTAssetType::ParticleSystem},
        {"spritemap", KTAssetType::SpriteMap},    {"3DModel", KTAssetType::Model3D},
    };
    for (auto& [name, t] : names)
        if (*type == name) return t;
    return KTAssetType::None;
}

// Input that is not a dictionary is replaced by an empty one, so the property readers can rely on
// having a dictionary. The type must be settled before the link list, since isLinkingType reads
// type_.
std::shared_ptr<KTLibraryDefinition> KTLibraryDefinition::definitionWithProperties(const Value& properties) {
    auto d = std::make_shared<KTLibraryDefinition>();
    d->properties_ = properties.isDictionary() ? properties : Value::dictionary();
    d->type_ = typeForProperties(d->properties_);
    // Links exist just for types that can have children. For the others links_ stays empty,
    // addLink ignores what it is given, and walkers must test links() before using it.
    if (d->isLinkingType()) d->links_.emplace();
    return d;
}

// Builds a movie clip definition in code, going through the same property dictionary as a parsed
// asset so that isHolder, getHolderSize and getHolderPosition work on it unchanged.
std::shared_ptr<KTLibraryDefinition> KTLibraryDefinition::definitionForHolderWithSizeAndPosition(sg::Size size,
                                                                                               sg::Point position) {
    // Numbers are stored as text, the form attributes have when they come from XML: 320.5 becomes
    // "320.5". The %g format keeps six significant digits.
    auto num = [](float v) { return Value(formatValues("%g", {Value(static_cast<double>(v))})); };
    return definitionWithProperties(Value::dictionary({{"type", "movie clip"},
                                                       {"holderWidth", num(size.width)},
                                                       {"holderHeight", num(size.height)},
                                                       {"holderX", num(position.x)},
                                                       {"holderY", num(position.y)},
                                                       {"export", "1"}}));
}

// Returns an empty string both for an absent property and for one that is present but empty; use
// hasProperty where the difference matters.
std::string KTLibraryDefinition::property(std::string_view key) const {
    return KTAttr::textFor(properties_, key).value_or("");
}
bool KTLibraryDefinition::hasProperty(std::string_view key) const { return properties_.hasKey(key); }
float KTLibraryDefinition::floatProperty(std::string_view key, float fallback) const {
    return static_cast<float>(KTAttr::realFor(properties_, key, fallback));
}

void KTLibraryDefinition::addLink(KTLibraryLink link) {
    if (links_) links_->push_back(std::move(link));
}

bool KTLibraryDefinition::isLinkingType() const {
    return type_ == KTAssetType::MovieClip || type_ == KTAssetType::Button || type_ == KTAssetType::CustomClass ||
           type_ == KTAssetType::CustomButton;
}
// Differs from isLinkingType in two types: Button has links but is not in this group, while
// ParticleSystem is in this group but has no links.
bool KTLibraryDefinition::isMovieclipInitType() const {
    return type_ == KTAssetType::MovieClip || type_ == KTAssetType::CustomClass ||
           type_ == KTAssetType::CustomButton || type_ == KTAssetType::ParticleSystem;
}
// flag1For accepts exactly "1", so "true" or "yes" in the library does not export the asset.
bool KTLibraryDefinition::canInstantiate() const { return KTAttr::flag1For(properties_, "export"); }
bool KTLibraryDefinition::canScrollX() const { return KTAttr::flag1For(properties_, "scrollX"); }
bool KTLibraryDefinition::canScrollY() const { return KTAttr::flag1For(properties_, "scrollY"); }
// The rectangle attributes count once at least one axis scrolls; otherwise they are ignored and a
// default rectangle is returned.
sg::Rect KTLibraryDefinition::getScrollRect() const {
    if (!canScrollX() && !canScrollY()) return {};
    return {floatProperty("scrollRectX"), floatProperty("scrollRectY"), floatProperty("scrollRectWidth"),
            floatProperty("scrollRectHeight")};
}
bool KTLibraryDefinition::isHolder() const { return hasProperty("holderWidth") && hasProperty("holderHeight"); }
sg::Size KTLibraryDefinition::getHolderSize() const {
    if (!isHolder()) return {};
    return {floatProperty("holderWidth"), floatProperty("holderHeight")};
}
// One coordinate is enough: with just "holderX" present, y falls back to the default of
// floatProperty. With neither present, the default point is returned.
sg::Point KTLibraryDefinition::getHolderPosition() const {
    if (!isHolder() || (!hasProperty("holderX") && !hasProperty("holderY"))) return {};
    return {floatProperty("holderX"), floatProperty("holderY")};
}

// ---- timelines -----------------------------------------------------------------------

int KTTimeline::frameCountValue() const {
    // frameCount is kept as the attribute's text and converted on request: "60" gives 60, while an
    // empty or non-numeric text gives 0.
    return static_cast<int>(std::clamp<int64_t>(KTAttr::integer(frameCount), INT32_MIN, INT32_MAX));
}

// The first layer with the name wins if several share it. The timeline keeps ownership, so the
// pointer must not outlive it.
const KTTimelineLayer* KTTimeline::partNamed(std::string_view name) const {
    for (auto& p : parts)
        if (p->name == name) return p.get();
    return nullptr;
}

// ---- library -------------------------------------------------------------------------

std::shared_ptr<KTLibrary> KTLibrary::libraryWithFilename(const std::string& filename) {
    auto lib = std::make_shared<KTLibrary>();
    lib->setFilename(filename);
    return lib;
}

// Keeps urlPath_ in step with the name, so the name should be changed through here. The folder
// keeps its slash: "ui/menu.xml" gives "ui/", and a name without a slash gives an empty folder.
void KTLibrary::setFilename(std::string filename) {
    filename_ = std::move(filename);
    size_t slash = filename_.rfind('/');
    urlPath_ = slash == std::string::npos ? std::string() : filename_.substr(0, slash + 1);
}

void KTLibrary::setFps(float fps) {
    // A rate of zero or less (or not a number) would make every frame
    // infinitely long; keep the default instead.
    if (!(fps > 0) || fps > 1000) {
        XR_LOG_WARNING("library %@ has an unusable frame rate %@, playing at 30", filename_, Value(fps));
        fps = 30;
    }
    // Both values must change together, as frameInterval_ is the reciprocal of the rate in
    // seconds: 25 frames per second gives 0.04.
    fps_ = fps;
    frameInterval_ = 1.0f / fps;
}

bool KTLibrary::useTallAssets() {
    std::lock_guard lock(flags().mutex);
    return flags().tall;
}
void KTLibrary::setUseTallAssets(bool on) {
    std::lock_guard lock(flags().mutex);
    flags().tall = on;
}
bool KTLibrary::useTabletAssets() {
    std::lock_guard lock(flags().mutex);
    return flags().tablet;
}
void KTLibrary::setUseTabletAssets(bool on) {
    std::lock_guard lock(flags().mutex);
    flags().tablet = on;
}
// The source is copied under the lock but called after it is released. It is foreign code that may
// call back into these settings, and locking the same std::mutex twice on one thread would be
// undefined behaviour.
std::string KTLibrary::graphicsURLText() {
    std::function<std::string()> source;
    {
        std::lock_guard lock(flags().mutex);
        source = flags().graphicsURL;
    }
    return source ? source() : std::string();
}
// Without a base the path is returned as it stands. A base that does not parse as a URL is simply
// put in front of the path, so such a base has to bring its own trailing slash.
std::string KTLibrary::graphicsURLForPath(std::string_view path) {
    std::string base = graphicsURLText();
    if (base.empty()) return std::string(path);
    Url url = Url::parse(base);
    if (!url.isValid()) return base + std::string(path);
    return url.appendingPathComponent(path).text();
}
void KTLibrary::setGraphicsURLSource(std::function<std::string()> source) {
    std::lock_guard lock(flags().mutex);
    flags().graphicsURL = std::move(source);
}
void KTLibrary::setManifestLoader(ManifestLoader loader) {
    std::lock_guard lock(flags().mutex);
    flags().manifestLoader = std::move(loader);
}

// Picks the device variant of a symbol. With tablet assets on and "menu" in the tablet list,
// "menu_tablet" is tried first. If the variant is not found, the plain name is used.
KTLibraryDefinitionPtr KTLibrary::definitionForLinkName(std::string_view linkName) const {
    if (!definitions_) return nullptr;
    auto find = [this](const std::string& name) -> KTLibraryDefinitionPtr {
        auto it = definitions_->find(name);
        return it == definitions_->end() ? nullptr : it->second;
    };
    std::string name(linkName);
    // The tablet test comes first, so a symbol with both variants uses the tablet one when both
    // settings are on. The name lists are filled by endElement as assets close.
    if (useTabletAssets() && contains(tabletLinkNames_, name)) {
        if (auto d = find(name + "_tablet")) return d;
    } else if (useTallAssets() && contains(tallLinkNames_, name)) {
        if (auto d = find(name + "_568")) return d;
    }
    return find(name);
}

KTTimelinePtr KTLibrary::timelineForLinkName(std::string_view linkName) const {
    if (!timelines_) return nullptr;
    auto it = timelines_->find(std::string(linkName));
    return it == timelines_->end() ? nullptr : it->second;
}

// The pointer leads into the timeline's label layer, which the library owns. Keep the library
// alive while using it; null means there is no such timeline or it has no label layer.
const std::map<std::string, KTFrameLabelPtr>* KTLibrary::frameLabelsForLinkName(std::string_view linkName) const {
    auto t = timelineForLinkName(linkName);
    return t && t->labels ? &t->labels->labels : nullptr;
}

std::vector<std::string> KTLibrary::linknames() const {
    std::vector<std::string> names;
    if (!definitions_) return names;
    for (auto& [name, def] : *definitions_)
        if (!contains(tallLinkNames_, name) && !contains(tabletLinkNames_, name)) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Walks the symbol and its links depth first and collects image addresses in the order they are
// first met. Children are resolved through definitionForLinkName, so the list holds the tall or
// tablet images when those settings apply.
std::vector<std::string> KTLibrary::getImageFilesForLinkName(std::string_view linkName) const {
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    // Symbols may (wrongly) contain themselves: each is walked once.
    std::unordered_set<std::string> walked;
    std::function<void(std::string_view)> walk = [&](std::string_view name) {
        // Marking the name before descending is what ends the recursion: if A links to B and B
        // links back to A, the second visit to A returns here.
        if (!walked.insert(std::string(name)).second) return;
        auto def = definitionForLinkName(name);
        if (!def) return;
        auto type = def->getType();
        if ((type == KTAssetType::Bitmap || type == KTAssetType::SpriteMap) && def->hasProperty("src")) {
            std::string url = joinedWithGraphics(def->property("src"));
            // Two symbols may use the same source image; the set keeps it from being listed twice,
            // while the vector keeps the order.
            if (seen.insert(url).second) result.push_back(url);
        }
        if (def->links())
            for (auto& link : *def->links())
                if (link.linkageName) walk(*link.linkageName);
    };
    walk(linkName);
    return result;
}

// Requests go out in reverse order of discovery, so the image met last in the walk is asked for
// first.
void KTLibrary::preDownloadImageFilesForLinkName(std::string_view linkName) {
    auto files = getImageFilesForLinkName(linkName);
    for (auto it = files.rbegin(); it != files.rend(); ++it) preDownloadFile(*it);
}

void KTLibrary::preDownloadFile(const std::string& url) {
    Url parsed = Url::parse(url);
    if (!parsed.isValid()) return;
    // The target is an empty weak pointer, so no object receives the answer; the call is made for
    // the provider's fetch alone.
    KTCacheFactory::cacheProvider()->getFileOfTypeWithCallbackTargetAndSelectorAndParams(
        parsed.text(), KTCacheProvider::Graphics, std::weak_ptr<Object>(), "preDownloadURLCallback:withParameters:",
        Value::dictionary({{"src", parsed.text()}}));
}

// Places the table in a language folder beside the library: with "en" active, "ui/menu.xml" gives
// "ui/en/menu.plist". Just the last extension is cut, so "menu.v2.xml" becomes "menu.v2.plist".
std::string KTLibrary::stringTableURL() const {
    std::string name = filename_;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name = name.substr(0, dot);
    return urlPath_ + KTLanguage::activeLanguage() + "/" + name + ".plist";
}

// Swaps what precedes and includes "graphics/" for the new base: "a/graphics/ui/menu.xml" with
// base "b/" becomes "b/ui/menu.xml". No separator is added, so the base must end with one. A name
// without that folder is left alone.
void KTLibrary::updateURL(std::string_view newBase) {
    size_t at = filename_.find("graphics/");
    if (at == std::string::npos) return;
    setFilename(std::string(newBase) + filename_.substr(at + 9));
}

// A missing or unreadable table does not fail the library: stringTable_ keeps its previous value
// and parsing goes on. An empty dictionary is ignored as well.
void KTLibrary::loadStringTable() {
    std::string url = stringTableURL();
    Value data = KTCacheFactory::cacheProvider()->localDataForURL(url);
    if (!data.isBytes()) return;
    const Bytes& bytes = data.asBytes();
    Error error;
    Value table = parsePropertyList(bytes.data(), bytes.size(), &error);
    if (table.isDictionary() && table.count() > 0) stringTable_ = table;
    else if (table.isAbsent()) XR_LOG_WARNING("string table %@ is unreadable: %@", url, error.text());
}

// ---- reader ------------------------------------------------------------------------------

void KTLibrary::startElement(std::string_view name, const Value& attrs) { start(name, attrs); }
// Feeds the same template as the dictionary form, so both produce the same structure; this one
// avoids building a dictionary for elements that do not need it.
void KTLibrary::startElement(std::string_view name, const XmlAttributes& attrs) { start(name, attrs); }

// Handles an opening tag. Containers reset or create their collections, while frames, layers,
// assets and timelines are held in current members until endElement files them under their parent.
// Unknown element names fall through without effect.
template <class Attrs>
void KTLibrary::start(std::string_view name, const Attrs& attrs) {
    // Frames are nearly every element of a library: they are tested first.
    if (name == "Frame") {
        if (!currentPart_) return;   // a frame outside a layer is dropped
        // The index is remembered separately because endElement uses it as the key when it files
        // the frame.
        currentFrameIndex_ = static_cast<int>(std::clamp<int64_t>(KTAttr::integerFor(attrs, "index", 0), INT32_MIN,
                                                                  INT32_MAX));
        // The layer's kind decides the kind of its frames.
        if (inActionscript_) {
            currentFrame_ = frameFrom<KTActionFrame>(attrs, &eases_);
        } else if (inLabels_) {
            currentFrame_ = frameFrom<KTFrameLabel>(attrs, &eases_);
        } else {
            auto keyframe = frameFrom<KTKeyframe>(attrs, &eases_);
            // The previous frame stays in currentFrame_ after its closing tag so that it can be
            // linked here. The chain follows document order, not index order. The cast holds
            // because a layer has one kind of frame and currentFrame_ is cleared when a layer
            // opens.
            if (currentFrame_) static_cast<KTKeyframe&>(*currentFrame_).nextKeyframe = keyframe;
            currentFrame_ = std::move(keyframe);
        }
    } else if (name == "FLA") {
        if (KTAttr::has(attrs, "fps")) setFps(static_cast<float>(KTAttr::realFor(attrs, "fps", 30)));
        if (KTAttr::booleanFor(attrs, "stringtable", false)) {
            wantsStringTable_ = true;
            // Read here, on the parsing thread: the provider may have to
            // download the table, which must not hold up the main thread.
            loadStringTable();
        }
    } else if (name == "Library") {
        // Creating the map, even if it stays empty, records that the element was seen; endElement
        // tests this when "FLA" closes. The variant name lists belong to these definitions and are
        // cleared with them.
        definitions_.emplace();
        tallLinkNames_.clear();
        tabletLinkNames_.clear();
    } else if (name == "LibraryAsset") {
        currentDefinition_ = KTLibraryDefinition::definitionWithProperties(dictionaryOf(attrs));
    } else if (name == "LibraryLink") {
        if (currentDefinition_) currentDefinition_->addLink(linkFrom(attrs));
    } else if (name == "Animations") {
        timelines_.emplace();
    } else if (name == "Animation") {
        currentAnim_ = std::make_shared<KTTimeline>();
        currentAnim_->linkname = KTAttr::textFor(attrs, "linkname").value_or("");
        currentAnim_->frameCount = KTAttr::textFor(attrs, "frameCount").value_or("");
    } else if (name == "Part") {
        auto partName = KTAttr::textFor(attrs, "name").value_or("");
        // The layer's name selects its kind: "actionscript" and "labels" are reserved, and other
        // names make an ordinary layer of keyframes. The flags hold until the layer's closing tag.
        inActionscript_ = partName == "actionscript";
        inLabels_ = partName == "labels";
        currentPart_ = std::make_shared<KTTimelineLayer>();
        currentPart_->name = partName;
        // Without this reset, the first keyframe of the layer would be linked behind a frame of
        // another layer, possibly one of a different type.
        currentFrame_.reset();
    } else if (name == "SpriteSheets") {
        manifestFiles_.emplace();
        atlases_.clear();
    } else if (name == "Manifest") {
        if (manifestFiles_) manifestFiles_->push_back(joinedWithGraphics(KTAttr::textFor(attrs, "name").value_or("")));
    } else if (name == "Sequence") {
        // The cast to KTFrameLabel is valid because inLabels_ made start create label frames for
        // this layer. Elsewhere the element is ignored.
        if (inLabels_ && currentFrame_)
            static_cast<KTFrameLabel&>(*currentFrame_).appendSequence(KTAttr::textFor(attrs, "name").value_or(""));
    }
}

// Files the finished object under its parent and clears the current member, so that stray children
// after the closing tag have nothing to attach to. Frames are the exception: currentFrame_ lives
// on for linking the next keyframe.
void KTLibrary::endElement(std::string_view name) {
    if (name == "Frame") {
        if (!currentPart_ || !currentFrame_) return;
        // Several actions may share a frame index and are kept in document order. Labels are keyed
        // by their text and keyframes by index, so a later duplicate replaces the earlier one.
        if (inActionscript_)
            currentPart_->actions[currentFrameIndex_].push_back(std::static_pointer_cast<KTActionFrame>(currentFrame_));
        else if (inLabels_) {
            auto label = std::static_pointer_cast<KTFrameLabel>(currentFrame_);
            currentPart_->labels[label->label] = label;
        } else {
            currentPart_->keyframes[currentFrameIndex_] = std::static_pointer_cast<KTKeyframe>(currentFrame_);
        }
    } else if (name == "FLA") {
        flaEnded_ = true;
        // Completeness is judged at the closing tag, after the children have been read. Both
        // sections must have appeared, though either may be empty.
        complete_ = definitions_.has_value() && timelines_.has_value();
    } else if (name == "LibraryAsset") {
        if (!currentDefinition_) return;
        std::string link = currentDefinition_->getLinkName();
        // Records the base name of a variant: "menu_568" adds "menu" to the tall list, which tells
        // definitionForLinkName that a variant exists.
        if (auto at = link.find("_568"); at != std::string::npos) tallLinkNames_.push_back(link.substr(0, at));
        if (auto at = link.find("_tablet"); at != std::string::npos) tabletLinkNames_.push_back(link.substr(0, at));
        // An asset without a link name cannot be looked up; it is dropped.
        if (definitions_ && currentDefinition_->hasProperty("linkname")) (*definitions_)[link] = currentDefinition_;
        currentDefinition_.reset();
    } else if (name == "Animation") {
        if (currentAnim_ && timelines_) (*timelines_)[currentAnim_->linkname] = currentAnim_;
        currentAnim_.reset();
    } else if (name == "Part") {
        currentFrame_.reset();
        if (currentPart_ && currentAnim_) {
            // Action and label layers have a slot of their own on the timeline, so partNamed does
            // not find them. Ordinary layers keep their document order in parts.
            if (inActionscript_) currentAnim_->actionscript = currentPart_;
            else if (inLabels_) currentAnim_->labels = currentPart_;
            else currentAnim_->parts.push_back(currentPart_);
        }
        currentPart_.reset();
        inActionscript_ = inLabels_ = false;
    }
}

// Fills this library from XML and returns true if the text was readable and both required sections
// were present. Error code 1 means broken XML and code 2 a missing element. On failure the library
// may be partly filled and should be discarded.
bool KTLibrary::parseXML(std::string_view data, Error* error) {
    XmlReader reader;
    reader.onStartElementView = [this](std::string_view name, const XmlAttributes& attrs) { start(name, attrs); };
    reader.onEndElementView = [this](std::string_view name) { endElement(name); };
    Error xmlError;
    const bool readable = reader.parse(data, &xmlError);
    // The table serves just the parse. Keyframes hold their segment lists through shared pointers,
    // so clearing it releases the lookup texts but not the lists in use.
    eases_.clear();
    if (!readable) {
        if (error)
            *error = Error(kLibraryErrorDomain, 1, "The layout library " + filename_ + " is not readable XML.",
                           xmlError.text());
        return false;
    }
    if (!complete_) {
        std::string what = !flaEnded_ ? "has no \"FLA\" element"
                           : !definitions_ ? "has no \"Library\" element"
                                           : "has no \"Animations\" element";
        if (error) *error = Error(kLibraryErrorDomain, 2, "The layout library " + filename_ + " " + what + ".");
        return false;
    }
    return true;
}

// ---- loading ------------------------------------------------------------------------------

void KTLibrary::loadLibraryAndTargetAndSelectorAndParams(const std::string& url, std::weak_ptr<Object> target,
                                                         const std::string& selector, const Value& params) {
    loadLibrary(url, Callback(std::move(target), selector), params);
}

// Starts or joins a load. A cached library is answered through the main run loop rather than
// inside this call, so the callback does not run before loadLibrary returns to a caller on the
// main thread. The caller's params come back under "params" unless nil.
void KTLibrary::loadLibrary(const std::string& url, Callback callback, const Value& params) {
    auto cache = KTLibraryCache::libraryCache();
    if (auto library = cache->getLibraryForKey(url)) {
        Value answer = Value::dictionary({{"library", Value(ObjectPtr(library))}});
        if (!params.isNil()) answer.setObjectForKey("params", params);
        RunLoop::main().post([callback, answer] { callback.call(answer); });
        return;
    }
    // Registering comes before the file request, so a quick answer finds the callback in place. A
    // true result means an earlier request for the same key is under way, and its outcome will
    // answer this callback too.
    if (cache->addPendingWithCallback(url, std::move(callback), params)) return;
    auto provider = KTCacheFactory::cacheProvider();
    bool accepted = provider->getFileOfTypeWithCallbackTargetAndSelectorAndParams(
        url, KTCacheProvider::Graphics, cache, "loadLibraryCallback:forParams:",
        Value::dictionary({{"filename", url}}));
    // A refused request brings no later answer, so the failure is reported here; otherwise the
    // pending entry would stay and later requests for this key would join it and wait. Posting
    // keeps the callback from running inside this call.
    if (!accepted) {
        std::weak_ptr<KTLibraryCache> weak = cache;
        RunLoop::main().post([weak, url] {
            if (auto c = weak.lock()) c->failLibrary(url, "the asset cache refused the request");
        });
    }
}

// ---- cache ----------------------------------------------------------------------------------

std::shared_ptr<KTLibraryCache> KTLibraryCache::libraryCache() {
    static std::shared_ptr<KTLibraryCache> shared = std::make_shared<KTLibraryCache>();
    return shared;
}

// Makes different spellings of one library share an entry: "base/graphics/ui/menu.xml" becomes
// "ui/menu.xml", the 9 being the length of "graphics/". Names without that folder are used
// unchanged.
std::string KTLibraryCache::normalizeKeyToGraphicsFolder(std::string_view name) {
    size_t at = name.find("graphics/");
    return std::string(at == std::string_view::npos ? name : name.substr(at + 9));
}

KTLibraryPtr KTLibraryCache::getLibraryForKey(std::string_view name) const {
    auto it = libraries_.find(normalizeKeyToGraphicsFolder(name));
    return it == libraries_.end() ? nullptr : it->second;
}

// Adds the request and reports whether the key had entries before it: the first caller gets false
// and must start the load, later ones get true.
bool KTLibraryCache::addPendingWithCallback(std::string_view name, Callback callback, const Value& params) {
    auto key = normalizeKeyToGraphicsFolder(name);
    auto it = pending_.find(key);
    bool wasPending = it != pending_.end();
    pending_[key].push_back({std::move(callback), params});
    return wasPending;
}

size_t KTLibraryCache::pendingCount(std::string_view name) const {
    auto it = pending_.find(normalizeKeyToGraphicsFolder(name));
    return it == pending_.end() ? 0 : it->second.size();
}

// Stores the library before answering, so a callback that asks for it again finds it in the cache.
// A library already stored under the key is replaced, but its holders keep their copy alive.
void KTLibraryCache::addLibrary(const KTLibraryPtr& library) {
    if (!library) return;
    auto key = normalizeKeyToGraphicsFolder(library->filename());
    libraries_[key] = library;
    auto it = pending_.find(key);
    if (it == pending_.end()) return;
    // The requests are taken out and their entry erased before the callbacks are posted, so a new
    // request made from a callback starts its own entry instead of joining a finished one.
    auto requests = std::move(it->second);
    pending_.erase(it);
    for (auto& r : requests) {
        Value answer = Value::dictionary({{"library", Value(ObjectPtr(library))}});
        if (!r.params.isNil()) answer.setObjectForKey("params", r.params);
        RunLoop::main().post([cb = r.callback, answer] { cb.call(answer); });
    }
}

// Answers the waiting requests with "error" in place of "library". Nothing is stored for the
// failure, so the next request for this key starts a fresh load.
void KTLibraryCache::failLibrary(std::string_view name, const std::string& reason) {
    auto key = normalizeKeyToGraphicsFolder(name);
    XR_LOG_ERROR("layout library %@ failed to load: %@", std::string(name), reason);
    auto it = pending_.find(key);
    if (it == pending_.end()) return;
    auto requests = std::move(it->second);
    pending_.erase(it);
    for (auto& r : requests) {
        Value answer = Value::dictionary({{"error", reason}});
        if (!r.params.isNil()) answer.setObjectForKey("params", r.params);
        RunLoop::main().post([cb = r.callback, answer] { cb.call(answer); });
    }
}

void KTLibraryCache::loadLibraryCallbackForParams(const Value& data, const Value& params) {
    std::string filename = params.stringForKey("filename");
    if (!data.isBytes() || data.asBytes().empty()) {
        failLibrary(filename, "the asset cache delivered no data");
        return;
    }
    auto library = KTLibrary::libraryWithFilename(filename);
    std::weak_ptr<KTLibraryCache> weak = std::static_pointer_cast<KTLibraryCache>(shared_from_this());
    // The task holds the library and the bytes strongly, as nothing else may keep them during
    // parsing, and the cache weakly. The outcome is posted to the main run loop before finishParse
    // touches the cache's maps, which have no lock.
    DispatchQueue::global(QueuePriority::High).async([weak, library, data] {
        const Bytes& bytes = data.asBytes();
        Error error;
        bool ok = library->parseXML(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &error);
        // Joins both texts for the log and the callbacks, as in "description (reason)"; the
        // brackets are left out when there is no reason.
        std::string reason = ok ? std::string() : error.localizedDescription() +
                                                      (error.reason().empty() ? "" : " (" + error.reason() + ")");
        RunLoop::main().post([weak, library, ok, reason] {
            if (auto cache = weak.lock()) cache->finishParse(library, ok, reason);
        });
    });
}

// The library is not yet in the cache at this point. One that names sprite sheets stays out until
// they have arrived, so requests made meanwhile join the pending list.
void KTLibraryCache::finishParse(const KTLibraryPtr& library, bool ok, const std::string& error) {
    if (!ok) {
        failLibrary(library->filename(), error);
        return;
    }
    if (library->manifestFiles() && !library->manifestFiles()->empty()) {
        waitForAtlases(library);
        return;
    }
    addLibrary(library);
}

void KTLibraryCache::waitForAtlases(const KTLibraryPtr& library) {
    KTLibrary::ManifestLoader loader;
    {
        std::lock_guard lock(flags().mutex);
        loader = flags().manifestLoader;
    }
    if (!loader) {
        XR_LOG_WARNING("layout library %@ names sprite sheets but no sheet loader is installed", library->filename());
        addLibrary(library);
        return;
    }
    // Shared by the timeout and the loader's answers. The first final outcome sets done, and later
    // calls then return without effect, so the library is added or failed once.
    struct Wait {
        size_t total = 0, answered = 0;
        bool done = false;
        TimerId timeout = 0;
    };
    auto wait = std::make_shared<Wait>();
    wait->total = library->manifestFiles()->size();
    std::weak_ptr<KTLibraryCache> weak = std::static_pointer_cast<KTLibraryCache>(shared_from_this());
    // The timer is set before the loader is called, because the loader might answer at once and
    // the answer needs a valid timer id to cancel.
    wait->timeout = RunLoop::main().after(KTLibrary::kManifestTimeout, [weak, wait, library] {
        if (wait->done) return;
        wait->done = true;
        if (auto cache = weak.lock()) cache->failLibrary(library->filename(), "a sprite-sheet manifest never answered");
    });
    loader(*library->manifestFiles(), [weak, wait, library](const Value& atlas) {
        if (wait->done) return;
        auto cache = weak.lock();
        if (!cache) return;
        // One failed sheet fails the whole library, without waiting for the remaining answers.
        if (atlas.isNil()) {
            wait->done = true;
            RunLoop::main().cancel(wait->timeout);
            cache->failLibrary(library->filename(), "a sprite-sheet manifest could not be loaded");
            return;
        }
        library->atlases_.push_back(atlas);
        // With three manifests the count goes 1, 2, 3, and the third answer adds the library.
        // Sheets are stored in the order they arrive, which may differ from the order in
        // manifestFiles.
        if (++wait->answered == wait->total) {
            wait->done = true;
            RunLoop::main().cancel(wait->timeout);
            cache->addLibrary(library);
        }
    });
}

// A cached library is handed to the completion before this call returns, whereas a loaded one
// arrives later through the run loop, so callers must cope with both. A failed load's answer has
// no "library" entry.
void KTLibraryCache::loadGraphicsLibraryWithCompletion(const std::string& path,
                                                       std::function<void(const KTLibraryPtr&)> completion) {
    if (auto library = getLibraryForKey(path)) {
        if (completion) completion(library);
        return;
    }
    std::string url = joinedWithGraphics(path);
    KTLibrary::loadLibrary(url, Callback([completion](const Value& answer) {
                               if (completion)
                                   completion(std::dynamic_pointer_cast<KTLibrary>(answer["library"].asObject()));
                           }));
}

void KTLibraryCache::purgeLibraryCache() {
    for (auto it = libraries_.begin(); it != libraries_.end();) {
        // A count of 1 means the cache is the sole owner. Libraries still used elsewhere stay, and
        // so does one held by an answer that has been posted but not yet delivered.
        if (it->second.use_count() == 1) it = libraries_.erase(it);
        else ++it;
    }
}

// Waiting requests are forgotten without their callbacks being called. A load already under way
// can still store its library afterwards, since addLibrary does not need a pending entry.
void KTLibraryCache::reset() {
    libraries_.clear();
    pending_.clear();
}
