#include "framework/display/clip/KTAssetFactory.h"

#include "framework/display/clip/KTMovieClip.h"

#include <algorithm>
#include <string>
#include <vector>
#include "platform/foundation/Log.h"
#include "platform/scenegraph/SpriteFrame.h"

namespace {

// Symbols nest; one that (directly or not) contains itself would nest
// forever, and a few symbols that each place another several times grow
// without bound. A symbol already being built higher up, a nesting deeper
// than kMaxNesting, or a build of more than kMaxNodes nodes is built empty,
// with a log line.
constexpr int kMaxNesting = 64;
constexpr size_t kMaxNodes = 20000;
// These three are per thread, so builds on different threads neither count against each other nor
// see each other's symbols.
thread_local int nesting = 0;
thread_local size_t nodesInBuild = 0;
thread_local std::vector<std::string> buildChain;

struct NestingGuard {
    explicit NestingGuard(const std::string& linkName) {
        // The node count restarts only with an outermost build. A symbol with three plain children
        // reaches a nesting of 2 but a count of 4, which is how wide trees are caught as well as
        // deep ones.
        if (nesting++ == 0) nodesInBuild = 0;
        ++nodesInBuild;
        buildChain.push_back(linkName);
    }
    ~NestingGuard() {
        --nesting;
        buildChain.pop_back();
    }
    // Must be called after the guard for the same symbol is in place, since the limits count the
    // current node: level 64 is still built and level 65 is not.
    static bool runaway(const std::string& linkName) {
        if (nesting > kMaxNesting || nodesInBuild > kMaxNodes) return true;
        // The symbol's own entry is already in the chain, so one match is normal and two mean it
        // is inside itself. With A holding B holding A, the chain is A, B, A and the inner A is
        // stopped. Unnamed symbols cannot be compared and rely on the two limits alone.
        return !linkName.empty() && std::count(buildChain.begin(), buildChain.end(), linkName) > 1;
    }
};

// A function-local static is created on first use, so the name can be read or set even while other
// static objects are still being initialized.
std::string& labelClassName() {
    static std::string name = "KTLabel";
    return name;
}
std::string& attributedLabelClassName() {
    static std::string name = "KTAttributedLabel";
    return name;
}

// Anchor relative to a size (0 on an empty axis).
void setRelativeAnchor(sg::Node* node, sg::Point p, float width, float height) {
    // A point of (50, 20) on a 100 by 40 size gives an anchor of (0.5, 0.5). The zero check keeps
    // a division by zero from putting infinity or NaN into the node.
    node->setAnchorPoint({width != 0 ? p.x / width : 0, height != 0 ? p.y / height : 0});
}

// Anchor in points.
void setAbsoluteAnchor(sg::Node* node, sg::Point p) {
    // A movie clip takes the point as it stands. Other nodes have it divided by their current
    // content size, so that size must be set before this call.
    if (auto* clip = dynamic_cast<KTMovieClip*>(node)) {
        clip->setAnchorPointAbsolute(p);
        return;
    }
    auto size = node->contentSize();
    setRelativeAnchor(node, p, size.width, size.height);
}

// Yields null for an empty name and for an object that is not a KTMovieClip. The caller still has
// to run initWithDefinitionForLibrary on the result.
KTMovieClipPtr makeClipOfClass(const std::string& className) {
    if (className.empty()) return nullptr;
    return std::dynamic_pointer_cast<KTMovieClip>(Object::allocByName(className));
}

std::string joinFolder(const std::string& folder, const std::string& path) {
    // An empty folder leaves the path untouched instead of making it absolute, and a trailing
    // slash is not doubled.
    if (folder.empty() || folder.back() == '/') return folder + path;
    return folder + "/" + path;
}

}  // namespace

// One table shared by the whole process. An entry left empty selects the built-in fallback of the
// matching builder.
KTAssetFactory::Makers& KTAssetFactory::makers() {
    static Makers m;
    return m;
}

void KTAssetFactory::setLabelClassesAttributedStringsLabelClass(std::string labelClass, std::string attributedClass) {
    labelClassName() = std::move(labelClass);
    attributedLabelClassName() = std::move(attributedClass);
}
const std::string& KTAssetFactory::labelClass() { return labelClassName(); }
const std::string& KTAssetFactory::attributedLabelClass() { return attributedLabelClassName(); }

std::string KTAssetFactory::imagePathForSource(std::string_view src) {
    std::string path(src);
    auto pvr = path.find("_pvr");
    // Everything from the first "_pvr" on is replaced, including the old extension.
    // "img/png/hero_pvr.png" becomes "img/png/hero.pvr.ccz" and then, through the folder swap
    // below, "img/pvr/hero.pvr.ccz". A path without "_pvr" is returned as it came, even if it has
    // a "/png/" folder.
    if (pvr == std::string::npos) return path;
    path = path.substr(0, pvr) + ".pvr.ccz";
    auto png = path.find("/png/");
    if (png != std::string::npos) path = path.substr(0, png) + "/pvr/" + path.substr(png + 5);
    return path;
}

sg::NodePtr KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
    const KTLibraryDefinitionPtr& definition, const KTLibraryPtr& library, sg::Point point) {
    std::string linkName = definition ? definition->getLinkName() : std::string();
    // Lives until this function returns, so everything built below it, button states included,
    // counts as nested in this symbol.
    NestingGuard guard(linkName);
    // A missing definition is treated as a movie clip. The other cases can therefore use the
    // definition without a null check.
    KTAssetType type = definition ? definition->getType() : KTAssetType::MovieClip;
    // The replacement is a movie clip whatever the symbol's type, and it is not initialized from
    // the definition; that is what ends the recursion.
    if (NestingGuard::runaway(linkName)) {
        XR_LOG_ERROR("symbol %@ contains itself or nests too deep; built empty", linkName);
        auto clip = std::make_shared<KTMovieClip>();
        clip->setAnchorPointAbsolute(point);
        return clip;
    }
    const Value props = definition ? definition->properties() : Value::dictionary();
    const std::string folder = library ? library->urlPath() : std::string();
    switch (type) {
        case KTAssetType::MovieClip: {
            auto clip = std::make_shared<KTMovieClip>();
            clip->initWithDefinitionForLibrary(definition, library);
            clip->setAnchorPointAbsolute(point);
            return clip;
        }
        case KTAssetType::Bitmap: {
            auto image = createImageWithPropertiesAndURLPath(props, folder);
            // The anchor is worked out from the definition's width and height, not from the node's
            // own size, so an image maker may return a node of another size.
            if (image)
                setRelativeAnchor(image.get(), point, definition->floatProperty("width"),
                                  definition->floatProperty("height"));
            return image;
        }
        case KTAssetType::Text: {
            auto label = createLabelWithPropertiesWithTranslations(props, library ? library->stringTable() : Value());
            if (label)
                setRelativeAnchor(label.get(), point, definition->floatProperty("width"),
                                  definition->floatProperty("height"));
            return label;
        }
        case KTAssetType::Button: {
            static const std::vector<KTLibraryLink> none;
            // A definition without links passes an empty list, which leaves the button without an
            // up state and so gives null.
            auto button = createButtonWithPropertiesAndLinksForLibrary(
                props, definition->links() ? *definition->links() : none, library);
            if (button) setAbsoluteAnchor(button.get(), point);
            return button;
        }
        case KTAssetType::CustomClass:
        case KTAssetType::CustomButton: {
            std::string className = definition->getClassName();
            auto clip = makeClipOfClass(className);
            // A custom button falls back in two steps, first to KTCustomButton and then to a plain
            // KTMovieClip; a custom class goes straight to the plain clip.
            if (!clip && type == KTAssetType::CustomButton) clip = makeClipOfClass("KTCustomButton");
            if (!clip) {
                // For a custom button this is logged only if KTCustomButton is not registered
                // either.
                if (type == KTAssetType::CustomClass || !ClassRegistry::find("KTCustomButton"))
                    XR_LOG("Cannot instantiate custom type %@.  Class cannot be found.  Defaulting to KTMovieClip",
                           className);
                clip = std::make_shared<KTMovieClip>();
            }
            clip->initWithDefinitionForLibrary(definition, library);
            clip->setAnchorPointAbsolute(point);
            return clip;
        }
        case KTAssetType::ParticleSystem: {
            sg::NodePtr node;
            if (makers().particleSystem) {
                // If the maker returns null, that null is passed on; the plain clip is used only
                // when no maker is installed.
                node = makers().particleSystem(definition, library);
            } else {
                auto clip = std::make_shared<KTMovieClip>();
                clip->initWithDefinitionForLibrary(definition, library);
                node = clip;
            }
            if (node) setAbsoluteAnchor(node.get(), point);
            return node;
        }
        case KTAssetType::SpriteMap: {
            auto image = createImageFromSpriteMapWithProperties(props);
            if (image)
                setRelativeAnchor(image.get(), point, definition->floatProperty("width"),
                                  definition->floatProperty("height"));
            return image;
        }
        case KTAssetType::Model3D:
            // The transformation point is not applied to models.
            return create3DModelWithPropertiesAndURLPath(props, folder);
        case KTAssetType::None:
            return nullptr;
    }
    // Reached only if the type matches none of the cases above, since each of them returns.
    return nullptr;
}

sg::NodePtr KTAssetFactory::createImageWithPropertiesAndURLPath(const Value& properties, const std::string& folder) {
    auto src = KTAttr::textFor(properties, "src");
    if (!src || src->empty()) {
        XR_LOG_WARNING("bitmap %@ has no \"src\"; nothing built", properties.stringForKey("linkname"));
        return nullptr;
    }
    // The maker gets the finished address, with the path already rewritten and joined to the
    // folder, and should not do either again.
    std::string url = joinFolder(folder, imagePathForSource(*src));
    if (makers().image) return makers().image(url, properties);
    auto image = std::make_shared<KTStandInImage>();
    image->url = url;
    image->setContentSize({static_cast<float>(KTAttr::realFor(properties, "width", 0)),
                           static_cast<float>(KTAttr::realFor(properties, "height", 0))});
    return image;
}

sg::NodePtr KTAssetFactory::createImageFromSpriteMapWithProperties(const Value& properties) {
    std::string name = properties.stringForKey("src");
    float width = static_cast<float>(KTAttr::realFor(properties, "width", 0));
    float height = static_cast<float>(KTAttr::realFor(properties, "height", 0));
    if (makers().spriteMapImage) return makers().spriteMapImage(name, width, height);
    auto image = std::make_shared<KTStandInImage>();
    // A frame missing from the cache still gives an image with the name and size set, just without
    // a picture.
    if (auto frame = sg::SpriteFrameCache::shared().spriteFrameByName(name)) image->initWithSpriteFrame(frame);
    image->url = name;
    // Set after the frame, so the size from the properties is the one that stays.
    image->setContentSize({width, height});
    return image;
}

sg::NodePtr KTAssetFactory::create3DModelWithPropertiesAndURLPath(const Value& properties, const std::string& folder) {
    std::string url = joinFolder(folder, properties.stringForKey("model"));
    if (makers().model3D) return makers().model3D(url);
    XR_LOG_WARNING("3D model %@ skipped: no model support installed", url);
    return nullptr;
}

sg::NodePtr KTAssetFactory::createLabelWithPropertiesWithTranslations(const Value& properties,
                                                                      const Value& stringTable) {
    std::string key = properties.stringForKey("value");
    std::string text;
    // The library's own table wins, then the installed localizer, and last the key itself is
    // shown. An entry that is not text counts as absent.
    Value translated = stringTable.objectForKey(key);
    if (translated.isText()) text = translated.asText();
    else if (makers().localizedString) text = makers().localizedString(key);
    else text = key;
    sg::Size box{static_cast<float>(KTAttr::realFor(properties, "width", 0)),
                 static_cast<float>(KTAttr::realFor(properties, "height", 0))};
    bool attributed = KTAttr::booleanFor(properties, "attributed", false);
    std::string localizeKey = properties.stringForKey("localizeKey");
    if (makers().label) return makers().label(text, box, properties, localizeKey, attributed);
    auto label = std::make_shared<KTStandInLabel>();
    label->text = text;
    label->localizeKey = localizeKey;
    label->attributed = attributed;
    label->setContentSize(box);
    return label;
}

sg::NodePtr KTAssetFactory::createButtonWithPropertiesAndLinksForLibrary(const Value& properties,
                                                                         const std::vector<KTLibraryLink>& links,
                                                                         const KTLibraryPtr& library) {
    if (!library) return nullptr;
    auto timeline = library->timelineForLinkName(properties.stringForKey("linkname"));
    // Indexed directly by buttonState: 1 is up, 2 is over, 3 is down, and slot 0 stays unused. The
    // range check in the loop keeps other values from writing outside the array.
    sg::NodePtr states[4];
    for (const auto& link : links) {
        if (link.buttonState < 1 || link.buttonState > 3) continue;
        auto definition = link.linkageName ? library->definitionForLinkName(*link.linkageName) : nullptr;
        auto node = getAssetForDefinitionInLibraryWithTransformationPoint(definition, library,
                                                                          {link.transformationX, link.transformationY});
        if (!node) continue;
        if (timeline && link.instanceName) {
            // The state takes its attributes from frame 0 of the timeline part with the same
            // instance name. Without such a part or keyframe it stays as built.
            if (auto* layer = timeline->partNamed(*link.instanceName)) {
                auto it = layer->keyframes.find(0);
                if (it != layer->keyframes.end()) it->second->setAssetAttributes(node.get());
            }
        }
        // Comes after the keyframe attributes and touches only the descendants, so the visibility
        // the state node itself was given is kept.
        setChildrenVisibilityOfNodeTo(node.get(), true);
        // When two links name the same state, the later one replaces the earlier.
        states[link.buttonState] = node;
    }
    if (!states[1]) return nullptr;
    if (makers().button) return makers().button(states[1], states[2], states[3]);
    auto button = std::make_shared<KTStandInButton>();
    button->up = states[1];
    button->over = states[2];
    button->down = states[3];
    // Only the up state joins the tree; the other two are merely held by the button.
    button->addChild(states[1]);
    return button;
}

// Walks the whole subtree but leaves the visibility of the starting node itself alone.
void KTAssetFactory::setChildrenVisibilityOfNodeTo(sg::Node* node, bool visible) {
    if (!node) return;
    for (auto& child : node->children()) {
        setChildrenVisibilityOfNodeTo(child.get(), visible);
        child->setVisible(visible);
    }
}

void KTAssetFactory::preloadAssetsInLibrary(const KTLibraryPtr& library) {
    if (!library) return;
    for (auto& name : library->linknames()) {
        auto definition = library->definitionForLinkName(name);
        // Only bitmaps are built, and each node is dropped at once, so a lasting effect depends on
        // what the image maker keeps. A bitmap without a source just logs its warning and the loop
        // goes on.
        if (definition && definition->getType() == KTAssetType::Bitmap)
            createImageWithPropertiesAndURLPath(definition->properties(), library->urlPath());
    }
}
