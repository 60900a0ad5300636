/*
 * Drives a screen from its load through its data, images and list rows.
 * initWithLinkageAndDictionary stores a dictionary that configure later hands to the subclass and
 * then drops. Rows arrive as a chain: a record in callbacks_ holds the list, the holder and the
 * next index, a frame label fires addOnePlankParams, and that adds one row and stores the record
 * for the next. The chain ends in completeAnimationWithHolder, which tells the shell and the
 * holder. The shell is held weakly, so each use of it first checks that it is still there.
 */
#include "framework/ui/screens/KTLayerBase.h"

#include <cmath>

#include "framework/display/image/KTSprite.h"
#include "framework/display/library/KTLibrary.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Url.h"

// The frame callbacks below name their handlers by these texts, so a text changed here must change
// there too.
XR_HANDLERS(KTLayerBase, XR_HANDLER("postPreload:", postPreload), XR_HANDLER("addOnePlank:params:", addOnePlankParams),
            XR_HANDLER("exitAnimationFinishedForClip:params:", exitAnimationFinishedForClipParams));

KTLayerBaseDelegate::~KTLayerBaseDelegate() = default;
KTLoadingPopup::~KTLoadingPopup() = default;
KTReplacesMusic::~KTReplacesMusic() = default;

namespace {

// The scroll pane enclosing a node: the node itself or the nearest
// ancestor that scrolls, walking only through clips and screens.
KTMovieClip* enclosingPane(sg::Node* node) {
    while (node) {
        if (auto* clip = dynamic_cast<KTMovieClip*>(node); clip && clip->isScrollView()) return clip;
        sg::Node* parent = node->parent();
        // A parent that is neither a clip nor a screen ends the search, even if a pane lies
        // further up.
        if (!parent || !(dynamic_cast<KTMovieClip*>(parent) || dynamic_cast<KTLayerBase*>(parent))) return nullptr;
        node = parent;
    }
    // Reached only when the node passed in was null.
    return nullptr;
}

// An object that is not a clip gives a null pointer, so callers have to allow for null.
KTMovieClipPtr clipOf(const Value& v) { return std::dynamic_pointer_cast<KTMovieClip>(v.asObject()); }

}  // namespace

KTLayerBase::~KTLayerBase() = default;

// ---- class hooks --------------------------------------------------------------------------------

std::string KTLayerBase::libraryName() const { unrecognized("libraryName"); }
std::string KTLayerBase::libraryUrl() const { unrecognized("libraryUrl"); }
ObjectPtr KTLayerBase::preloader() const { unrecognized("preloader"); }

const Value& KTLayerBase::dataMap() const {
    // Static, because the caller gets a reference that must outlive the call. A null value is no
    // dictionary, so dataReceivedWithIdentifier then ignores the data.
    static const Value none;
    return none;
}

void KTLayerBase::preload() {
    // A class-level operation: the screen that stands for its class is kept
    // by the load until the library has arrived and its images are asked for,
    // so a screen made only to preload may be dropped at once.
    auto self = std::static_pointer_cast<KTLayerBase>(shared_from_this());
    KTLibrary::loadLibrary(libraryUrl() + libraryName(), Callback([self](const Value& result) {
                               self->postPreload(result);
                           }));
}

void KTLayerBase::postPreload(const Value& result) {
    auto loader = preloader();
    if (loader && result["library"].isObject()) loader->perform("loadImagesInLibrary:", result["library"]);
}

std::shared_ptr<KTLayerBase> KTLayerBase::layerWithDictionary(const ClassInfo& cls, const Value& dictionary) {
    // The class is checked before anything is allocated. A screen class that does not override
    // initWithDictionary gets the base's false and so ends as null here.
    if (!cls.isKindOf(staticClassInfo()) || !cls.alloc) return nullptr;
    auto layer = std::dynamic_pointer_cast<KTLayerBase>(cls.alloc());
    if (!layer || !layer->initWithDictionary(dictionary)) return nullptr;
    return layer;
}

// ---- construction and life ------------------------------------------------------------------------

bool KTLayerBase::initWithDictionary(const Value&) { return false; }

bool KTLayerBase::initWithLinkageAndDictionary(const std::string& linkage, const Value& dictionary) {
    std::string location = libraryUrl() + libraryName();
    // Stored before the load starts, because configure reads it. The true returned below means
    // only that the load was asked for, not that the symbol is there.
    layerBaseDictionary_ = dictionary;
    callbacks_ = Value::dictionary();
    initWithLibraryNameAndLinkageAndParams(location, linkage, Value());
    return true;
}

void KTLayerBase::configure() {
    KTUIMenu::configure();
    Value dictionary = layerBaseDictionary_;
    configureWithDictionary(dictionary);
    // Cleared only after the subclass has run, so layerBaseDictionary() still answers during
    // configureWithDictionary. A subclass must keep what it needs later, and anything it sets in
    // this field meanwhile is lost.
    layerBaseDictionary_ = Value();
}

// With {"refreshWall": "identifier:refreshWall:"} in the map, data for "refreshWall" calls that
// handler with ("refreshWall", data). Data whose identifier has no handler text is dropped.
void KTLayerBase::dataReceivedWithIdentifier(const Value& data, const std::string& identifier) {
    const Value& map = dataMap();
    if (!map.isDictionary()) return;
    Value handler = map[identifier];
    if (!handler.isText()) return;
    const Value args[] = {Value(identifier), data};
    performWith(handler.asText(), args);
}

void KTLayerBase::setSecondaryMenus(Value menus) {
    // Stored first, because the shell is passed only the screen and has to read the menus from it.
    secondaryMenus_ = std::move(menus);
    if (auto d = baseDelegate()) d->baseLayerSetSecondaryMenusFromStack(this);
}

bool KTLayerBase::shouldReplaceOnBack(const std::string&) const { return false; }

// ---- images into holders ----------------------------------------------------------------------------

void KTLayerBase::loadImageToHolderWithFilename(KTMovieClip* holder, const Value& filename) {
    loadImageToHolderWithFilenamePreserveAspectRatio(holder, filename, false);
}

void KTLayerBase::loadImageToHolderWithFilenamePreserveAspectRatio(KTMovieClip* holder, const Value& filename,
                                                                   bool preserve) {
    // Returning here leaves the holder's present image in place, whereas the URL variant removes
    // it before anything else.
    if (!filename.isText() || filename.asText().empty()) return;
    std::string url = Url::parse(libraryUrl()).appendingPathComponent(filename.asText()).text();
    loadImageToHolderWithURLPreserveAspectRatio(holder, url, preserve);
}

void KTLayerBase::loadImageToHolderWithURLPreserveAspectRatio(KTMovieClip* holder, const std::string& url,
                                                              bool preserve) {
    // The old image goes first, so the holder never has two children of this name. If no sprite
    // can be made, the holder stays without an image.
    if (holder) holder->removeChildByName(kHolderContentsName);
    sg::Size size = holder ? holder->holderSize() : sg::Size();
    auto sprite = KTSprite::spriteWithURLWithWidthWithHeightRoundedImagePreserveAspectRatio(
        Value(url), size.width, size.height, false, preserve);
    if (!holder || !sprite) return;
    sprite->setPosition(holder->holderPosition());
    holder->addChildWithName(sprite, kHolderContentsName);
}

// ---- planks ---------------------------------------------------------------------------------------------

std::string KTLayerBase::instanceNameForCount(unsigned long count) { return "plank" + std::to_string(count); }

// Label "nextPlank" with linkage "list" and instance "wall" gives "nextPlank_list_wall". Holders
// animated at the same time need a different linkage or instance name, or one's record replaces
// the other's.
std::string KTLayerBase::recordKey(const Value& label, const KTMovieClip& holder) {
    return label.description() + "_" + holder.linkageName() + "_" + holder.instanceName();
}

// The index is that of the plank to add when the callback fires, not of the one added last.
Value KTLayerBase::callBackDictionaryWithNameIndexPlanksHolder(const Value& name, size_t index, const Planks& planks,
                                                               const KTMovieClipPtr& holder) {
    Value list = Value::array();
    for (const auto& p : planks) list.append(Value(ObjectPtr(p)));
    return Value::dictionary({{"callback", name},
                              {"index", Value(static_cast<unsigned long>(index))},
                              {"planks", list},
                              {"holder", Value(ObjectPtr(holder))}});
}

void KTLayerBase::animatePlanksWithHolderAtStartLabelOnTimeline(const Planks& planks, const KTMovieClipPtr& holder,
                                                                const std::string& label, KTMovieClip* timeline) {
    if (!holder || !timeline) return;
    Value name(label);
    std::string key = recordKey(name, *holder);
    // The frame callback carries just the key; addOnePlankParams looks the record up when the
    // label is reached and does nothing if it is gone.
    callbacks_.setObjectForKey(Value(key), callBackDictionaryWithNameIndexPlanksHolder(name, 0, planks, holder));
    timeline->addCallbackToFrameWithTargetSelectorAndParams(name, weakSelf(), "addOnePlank:params:", Value(key));
}

void KTLayerBase::animatePlanksWithHolderOnTimeline(const Planks& planks, const KTMovieClipPtr& holder,
                                                    KTMovieClip* timeline) {
    animatePlanksWithHolderAtStartLabelOnTimeline(planks, holder, kStartPlanksLabel, timeline);
}

void KTLayerBase::animatePlanksNowWithHolder(const Planks& planks, const KTMovieClipPtr& holder) {
    if (!holder) return;
    if (planks.empty()) {
        // With no planks there is no step to wait for, so the holder itself stands in as the
        // finished clip.
        completeAnimationWithHolder(holder.get(), holder.get());
        return;
    }
    // The null label marks a step that no frame callback started, so addOnePlankParams has none to
    // remove. The first plank is added within this call.
    std::string key = recordKey(Value::null(), *holder);
    callbacks_.setObjectForKey(Value(key), callBackDictionaryWithNameIndexPlanksHolder(Value::null(), 0, planks, holder));
    addOnePlankParams(Value(ObjectPtr(holder)), Value(key));
}

void KTLayerBase::addPlankNamed(KTMovieClip& holder, const KTMovieClipPtr& plank) {
    if (!plank) return;
    std::string name = plank->instanceName();
    // In an empty holder unnamed planks become "plank0", "plank1" and so on, the names
    // cleanupPlankChildren looks for.
    if (name.empty()) name = instanceNameForCount(holder.childrenCount());
    holder.addChildWithName(plank, name);
}

// Adds the whole list at once, outside the record chain, so completeAnimationWithHolder is not
// called and the shell hears nothing of the new content.
void KTLayerBase::addPlanksToHolderReanimate(const Planks& planks, KTMovieClip* holder, bool reanimate) {
    if (!holder) return;
    for (const auto& plank : planks) {
        addPlankNamed(*holder, plank);
        if (reanimate && plank) plank->gotoAndPlay(Value(0));
    }
}

// One step of the chain. For three visible planks it runs with index 0, 1 and 2, each time adding
// a plank and waiting for that plank's "nextPlank" label. The third plank's label brings index 3,
// which completes the animation.
void KTLayerBase::addOnePlankParams(const Value& sender, const Value& key) {
    auto clip = clipOf(sender);
    Value record = callbacks_[key.stringValue()];
    if (!clip || !record.isDictionary()) return;
    Value label = record["callback"];
    size_t index = static_cast<size_t>(record["index"].longValue());
    Value planks = record["planks"];
    auto holder = clipOf(record["holder"]);
    // Each callback fires once.
    if (!label.isNull()) clip->removeCallbackFromFrameWithTargetAndSelector(label, this, "addOnePlank:params:");
    // Must come before the next record is stored: from the second plank on, both steps use the
    // same "nextPlank" key, and clearing later would wipe out the next step.
    callbacks_.setObjectForKey(key, Value());
    if (!holder) return;
    if (index >= planks.count()) {
        completeAnimationWithHolder(clip.get(), holder.get());
        return;
    }
    auto plank = clipOf(planks[index]);
    // Added before the test below, since its world position depends on the holder it sits in.
    addPlankNamed(*holder, plank);
    // Planks that start below the visible area, or once the player has
    // scrolled, need not come one by one; nor can they when the plank has
    // no label to call the next one from.
    bool rest = !plank || plank->convertToWorldSpace({0, 0}).y <= scrollCutOff(holder.get()) || hasScrolled(holder.get());
    if (!rest) {
        Value next(kNextPlankLabel);
        std::string nextKey = recordKey(next, *holder);
        Planks list;
        for (const auto& p : *planks.asArray()) list.push_back(clipOf(p));
        callbacks_.setObjectForKey(Value(nextKey), callBackDictionaryWithNameIndexPlanksHolder(next, index + 1, list, holder));
        // False means that the label is missing and the callback will not come, so the record just
        // stored is taken back and the remaining planks follow below.
        if (plank->addCallbackToFrameWithTargetSelectorAndParams(next, weakSelf(), "addOnePlank:params:", Value(nextKey)))
            return;
        XR_LOG_WARNING("plank %@ has no frame label %@; the rest are added at once", plank->linkageName(), next);
        callbacks_.setObjectForKey(Value(nextKey), Value());
    }
    // If the chain stops at index 1 of four planks, this adds 2 and 3 and then reports completion
    // once.
    for (size_t i = index + 1; i < planks.count(); ++i) addPlankNamed(*holder, clipOf(planks[i]));
    completeAnimationWithHolder(clip.get(), holder.get());
}

void KTLayerBase::completeAnimationWithHolder(KTMovieClip* clip, KTMovieClip* holder) {
    if (auto d = baseDelegate()) d->baseLayerDynamicContentUpdatedForClip(this, clip);
    // The holder's own handler is optional and runs after the shell has been told.
    if (holder && holder->respondsTo("animationComplete")) holder->perform("animationComplete");
}

float KTLayerBase::scrollCutOff(sg::Node* clip) {
    KTMovieClip* pane = enclosingPane(clip);
    if (!pane || !pane->parent()) return 0;
    sg::Point p = pane->position();
    sg::Rect r = pane->scrollRect();
    // The pane's position is in its parent's space, so the parent does the conversion. With the
    // pane at y 200, a scroll rectangle starting at y -50 and an unscaled parent at the world
    // origin, the edge is 150.
    return pane->parent()->convertToWorldSpace({p.x + r.origin.x, p.y + r.origin.y}).y;
}

bool KTLayerBase::hasScrolled(sg::Node* clip) {
    KTMovieClip* pane = enclosingPane(clip);
    if (!pane) return false;
    // Content shorter than the pane counts as unscrolled, wherever it stands.
    if (pane->getContentSize().height < pane->scrollRect().size.height) return false;
    // A difference of up to 1 still counts as being at the top, so 0.6 does not stop the row
    // animation.
    return std::fabs(pane->scrollPosition().y - pane->scrollTop()) > 1;
}

void KTLayerBase::cleanupPlankChildren(sg::Node* node) {
    auto* clip = dynamic_cast<KTMovieClip*>(node);
    if (!clip) return;
    // A plank table (a widget above this library) names its rows itself.
    bool table = clip->respondsTo("getIdentifierForIndex:");
    for (long i = 0;; ++i) {
        std::string name = table ? clip->perform("getIdentifierForIndex:", Value(i)).stringValue()
                                 : instanceNameForCount(static_cast<unsigned long>(i));
        // Names must run without a gap from index 0: with "plank0", "plank1" and "plank3" the
        // first two are removed and the last stays.
        if (!clip->findChildByName(name)) break;
        clip->removeChildByName(name);
    }
    // Reset comes last, because the loop still asks the table for its row names.
    if (table && clip->respondsTo("resetToDefaults")) clip->perform("resetToDefaults");
}

void KTLayerBase::removeClipFromHolderAnimationStartFrameAnimationEndFrame(KTMovieClip* clip,
                                                                           const KTMovieClipPtr& holder,
                                                                           const Value& startFrame,
                                                                           const Value& endFrame) {
    if (!clip) return;
    clip->gotoAndPlay(startFrame);
    // The finishing handler gets the end frame, to take its callback off again, and the holder to
    // remove the clip from.
    Value params = Value::dictionary({{"callback", "exitAnimationFinishedForClip:params:"},
                                      {"callbackFrame", endFrame},
                                      {"holder", Value(ObjectPtr(holder))}});
    clip->addCallbackToFrameWithTargetSelectorAndParams(endFrame, weakSelf(), "exitAnimationFinishedForClip:params:",
                                                        params);
}

void KTLayerBase::exitAnimationFinishedForClipParams(const Value& sender, const Value& params) {
    auto clip = clipOf(sender);
    if (!clip) return;
    clip->removeCallbackFromFrameWithTargetAndSelector(params["callbackFrame"], this,
                                                       "exitAnimationFinishedForClip:params:");
    // The clip is removed by its instance name, so it must have been added to the holder under
    // that name. Without a holder it stays where it is.
    if (auto holder = clipOf(params["holder"])) holder->removeChildByName(clip->instanceName());
}
