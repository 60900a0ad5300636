/*
 * Shows achievements in a popup as categories that open and close, with rows that expand to show
 * their levels. When the opening animation reaches its planks label the data is requested, and the
 * reply builds a container of tiers, each holding its rows. The reply is kept whole for layout and
 * also indexed by achievement id for the button handlers. Rows are found again by names made from
 * id and level, so building, expanding and claiming have to use the same name helpers. Expanding
 * or closing changes visibility first and then recomputes positions from what is visible. Closing
 * goes through a shared base whose flag lets it happen once.
 */
#include "game/heroes/progression/XRAchievementLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/library/KTLibrary.h"
#include "framework/ui/text/KTLabel.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/widgets/KTPaging.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/shell/KTGameKit.h"
#include "platform/foundation/Handlers.h"

// The strings given to listen, to the frame callback and in dataMap are these selectors and have
// to stay the same as them.
XR_HANDLERS(XRAchievementLayer, XR_HANDLER("loadAchievements", loadAchievements),
            XR_HANDLER("identifier:withAchievementData:", identifierWithAchievementData),
            XR_HANDLER("identifier:claimedAchievement:", identifierClaimedAchievement),
            XR_HANDLER("identifier:newAchievementPopup:", identifierNewAchievementPopup),
            XR_HANDLER("showMoreAchievement:withParams:", showMoreAchievementWithParams),
            XR_HANDLER("showLessAchievement:withParams:", showLessAchievementWithParams),
            XR_HANDLER("categoryHeaderPressed:withParams:", categoryHeaderPressedWithParams),
            XR_HANDLER("collectAchievementPressed:withParams:", collectAchievementPressedWithParams),
            XR_HANDLER("gotoAchievementScene:withScene:", gotoAchievementSceneWithScene));
XR_HANDLERS(XRGoalsPopup, XR_HANDLER("closeButtonClick", closeButtonClick),
            XR_HANDLER("closeButtonSwipe", closeButtonSwipe), XR_HANDLER("closeButtonAction", closeButtonAction));

using namespace heroes;

namespace {
// Used both to add and to remove the frame callback, and it has to match the handler registered
// above.
constexpr const char* kLoadCallback = "loadAchievements";

std::string idOf(const Value& achievement) { return textOf(achievement["achievement_id"]); }
// These names are how later handlers find a row. Achievement 12 has "more_achievement_12" when
// collapsed, "less_achievement_12" when expanded, and "ext_achievement_12_3" for its third level.
std::string moreName(const std::string& id) { return "more_achievement_" + id; }
std::string lessName(const std::string& id) { return "less_achievement_" + id; }
std::string extName(const std::string& id, const std::string& level) { return "ext_achievement_" + id + "_" + level; }

// An achievement's scene; a missing one counts as none.
Value sceneOf(const Value& achievement) {
    const Value scene = achievement["achievement_scene"];
    return scene.isNil() ? Value("none") : scene;
}
// Takes both a missing value and the text "none" as no scene, so it works on raw data and on the
// result of sceneOf.
bool hasScene(const Value& scene) { return !scene.isNil() && textOf(scene) != "none"; }

void setTouchable(const sg::NodePtr& node, bool on) {
    if (auto clip = clipOf(node)) clip->setMouseEnabled(on);
}
// Touch follows visibility, so a row that is swapped out does not keep taking taps meant for the
// one in its place.
void showRow(const sg::NodePtr& node, bool on) {
    setShown(node, on);
    setTouchable(node, on);
}

// The categories of the data, by name.
Value categoryNamed(const Value& data, const std::string& name) {
    // The first category of that name wins; with no match the result is a nil value.
    if (auto list = data["achievement_categories"].asArray())
        for (const Value& category : *list)
            if (textOf(category["achievement_categories_name"]) == name) return category;
    return Value();
}
}  // namespace

std::vector<std::string> achievements::sortedLevels(const Value& info) {
    std::vector<std::string> keys;
    if (auto d = info.asDictionary())
        for (size_t i = 0; i < d->count(); ++i) keys.push_back(textOf(d->keyAt(i)));
    // The keys are text but sort as numbers: "1", "10", "2" become 1, 2, 10, where text order
    // would put 10 before 2. A key that is not a number counts as 0 and goes to the front.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const std::string& a, const std::string& b) { return std::atoll(a.c_str()) < std::atoll(b.c_str()); });
    return keys;
}

// ---- rows ----------------------------------------------------------------------------------------

void XRAchievementLevelRow::fillLevel(const Value& level, const Value& achievementId, const Value& scene,
                                      bool attachEvents, const ObjectPtr& loader) {
    if (auto task = std::dynamic_pointer_cast<KTLabel>(getChildByName("task_txt"))) task->setVerticalAlignment(0);
    setText(getChildByName("task_txt"), textOf(level["message"]));
    setText(getChildByName("number_txt"), textOf(level["reward_amount"]));
    loadImage(loader, getChildByName("icon_holder"), level["reward_icon"]);
    // The status picks what the row shows: "pending" the incomplete clip, "can_claim" the collect
    // button, "collected" the collected clip. Another status shows none of the three.
    const std::string status = textOf(level["status"]);
    // A pending level without a scene gets no incomplete clip, since there is nowhere for a tap to
    // lead.
    const bool incomplete = status == "pending" && hasScene(scene);
    setShown(getChildByName("incomplete_clip"), incomplete);
    auto collect = clipOf(getChildByName("collect_clip"));
    showRow(collect, status == "can_claim");
    if (collect) {
        setTouchable(collect->getChildByName("collect_btn"), status == "can_claim");
        setButtonText(collect->getChildByName("collect_btn"), text("comm_collect_caps", "COLLECT"));
    }
    setShown(getChildByName("collected_clip"), status == "collected");
    auto profile = std::dynamic_pointer_cast<XRDelegatedClip>(getChildByName("profile_listener"));
    setTouchable(profile, incomplete);
    // The refresh after a claim passes false here, because the row already has its listeners from
    // when it was built.
    if (!attachEvents) return;
    // The listener is attached whenever there is a scene, even if the level is not pending.
    // Whether a tap gets through is decided by the touch setting above, so a later refresh can
    // switch it on without a new listener.
    if (hasScene(scene) && profile) {
        profile->setMovieClipDelegate(sharedSelfAs<Object>());
        listen(profile, loader, "gotoAchievementScene:withScene:", scene);
    }
    // Attached whatever the status, for the same reason: a level that becomes claimable later just
    // needs its button shown and made touchable.
    if (collect)
        listen(collect->getChildByName("collect_btn"), loader, "collectAchievementPressed:withParams:",
               Value::dictionaryUntilAbsent({{Value("achievement_id"), achievementId},
                                             {Value("game_center_id"), level["game_center_id"]}}));
}

void XRAchievementPlankAchievementInner::populateWithAchievementInfoAndAchievementIdAndSceneAndAttachEventsAndLoader(
    const Value& level, const Value& achievementId, const Value& scene, bool attachEvents, const ObjectPtr& loader) {
    fillLevel(level, achievementId, scene, attachEvents, loader);
}

void XRAchievementPlankAchievementInner::populateMoreSectionWithAchievementInfoAndAttachEventsAndLoader(
    const Value& achievement, bool attachEvents, const ObjectPtr& loader) {
    const Value info = achievement["achievement_info"];
    // The levels are keyed by text, so an active level of 2 is looked up as "2".
    const Value level = info[std::to_string(number(achievement["active_level"]))];
    auto more = clipOf(getChildByName("more_wrapper"));
    // With fewer than two levels there is nothing to expand, so the caption is hidden and no
    // listener is attached.
    if (info.count() < 2) {
        if (more) setShown(more->getChildByName("more_txt"), false);
    } else {
        if (more) setText(more->getChildByName("more_txt"), text("achievement_show_more", "Show More..."));
        if (attachEvents)
            listen(more, loader, "showMoreAchievement:withParams:",
                   Value::dictionary({{"achievement_id", achievement["achievement_id"]}}));
    }
    // The collapsed row shows the active level, whereas the expanded one starts from the lowest
    // level and lists the others below it.
    fillLevel(level, achievement["achievement_id"], sceneOf(achievement), attachEvents, loader);
    setText(getChildByName("name_txt"), textOf(level["name"]));
}

void XRAchievementPlankAchievementInner::populateLessSectionWithAchievementInfoAndAttachEventsAndLoader(
    const Value& achievement, bool attachEvents, const ObjectPtr& loader) {
    const Value info = achievement["achievement_info"];
    const auto levels = achievements::sortedLevels(info);
    // The keys come sorted, so the front one is the lowest level. An achievement without levels
    // gives a nil level and not a read past the end of an empty list.
    const Value level = levels.empty() ? Value() : info[levels.front()];
    auto more = clipOf(getChildByName("more_wrapper"));
    if (more) setText(more->getChildByName("more_txt"), text("achievement_show_less", "Show Less..."));
    if (attachEvents)
        listen(more, loader, "showLessAchievement:withParams:",
               Value::dictionary({{"achievement_id", achievement["achievement_id"]}}));
    fillLevel(level, achievement["achievement_id"], sceneOf(achievement), attachEvents, loader);
    setText(getChildByName("name_txt"), textOf(level["name"]));
}

// The row is what gets named, scaled and placed, while its "plank" child holds the contents. The
// result is null when that child is missing or of another type, so callers test it.
std::shared_ptr<XRAchievementPlankAchievementInner> XRAchievementPlankAcievement::inner() const {
    return std::dynamic_pointer_cast<XRAchievementPlankAchievementInner>(getChildByName("plank"));
}

void XRAchievementPlankExtension::populateWithDictionaryAndAchievementIdAndSceneAndAttachEventsAndLoader(
    const Value& level, const Value& achievementId, const Value& scene, bool attachEvents, const ObjectPtr& loader) {
    setText(getChildByName("name_txt"), textOf(level["name"]));
    fillLevel(level, achievementId, scene, attachEvents, loader);
}

// ---- tiers ---------------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRAchievementPlankTier::holder() const { return clipOf(getChildByName("holder")); }

// Null means either no holder or no such row. The layer relies on this to tell whether an expanded
// row has been built yet.
std::shared_ptr<KTMovieClip> XRAchievementPlankTier::row(const std::string& name) const {
    auto h = holder();
    return h ? clipOf(h->getChildByName(name)) : nullptr;
}

// Makes a new instance from the library the owner itself came from. A missing library or link name
// gives null, which the building loops take as a reason to stop.
std::shared_ptr<KTMovieClip> achievements::symbolOf(const KTMovieClip& owner, const char* linkage) {
    const auto library = owner.library();
    if (!library) return nullptr;
    const auto definition = library->definitionForLinkName(linkage);
    if (!definition) return nullptr;
    return clipOf(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(definition, library, {0, 0}));
}

void XRAchievementPlankTier::populateWithDictionaryAndLoader(const Value& category, const ObjectPtr& loader) {
    const std::string name = textOf(category["achievement_categories_name"]);
    auto inner = clipOf(getChildByName("plank_inner"));
    if (inner) {
        setText(inner->getChildByName("title_txt"), name);
        // The category name is sent along because the layer finds the tier by that name when the
        // header is pressed.
        listen(inner, loader, "categoryHeaderPressed:withParams:", Value::dictionary({{"category_name", name}}));
    }
    auto h = holder();
    if (!h) return;
    float y = 0;
    if (auto list = category["achievements"].asArray())
        for (const Value& achievement : *list) {
            // Just the collapsed rows are built here. The expanded row and its extensions are made
            // at the first "Show More" for that achievement.
            auto row = std::dynamic_pointer_cast<XRAchievementPlankAcievement>(achievements::symbolOf(*this, "plank_achievement"));
            if (!row) break;
            if (auto plank = row->inner())
                plank->populateMoreSectionWithAchievementInfoAndAttachEventsAndLoader(achievement, true, loader);
            row->setPosition({0, y});
            row->setScaleY(kIpadScaleRatio);
            h->addChildWithName(row, moreName(idOf(achievement)));
            // The step is scaled by the same ratio as the row itself; changing one without the
            // other would leave gaps or overlaps.
            y -= achievements::kRowHeight * kIpadScaleRatio;
        }
}

// Adds the expanded row and its extensions without placing them. The caller has to show them and
// run the layout afterwards, or they stay where they were created.
void XRAchievementPlankTier::populateShowMoreInformationForAchievementIdWithDictionaryAndLoader(
    const Value& achievement, const ObjectPtr& loader) {
    auto h = holder();
    if (!h) return;
    const std::string id = idOf(achievement);
    if (auto row = std::dynamic_pointer_cast<XRAchievementPlankAcievement>(achievements::symbolOf(*this, "plank_achievement"))) {
        if (auto plank = row->inner())
            plank->populateLessSectionWithAchievementInfoAndAttachEventsAndLoader(achievement, true, loader);
        row->setScaleY(kIpadScaleRatio);
        h->addChildWithName(row, lessName(id));
        // Goes to the last frame index: 9 for a clip of 10 frames, and 0 instead of -1 for a clip
        // that has none.
        row->gotoAndStop(Value(std::max(0, row->frameCount() - 1)));
    }
    const Value info = achievement["achievement_info"];
    for (const std::string& level : achievements::sortedLevels(info)) {
        // Level 1 is shown by the expanded row itself, so an extension for it would repeat it.
        if (level == "1") continue;
        auto ext = std::dynamic_pointer_cast<XRAchievementPlankExtension>(achievements::symbolOf(*this, "plank_achievement_extension"));
        if (!ext) break;
        ext->populateWithDictionaryAndAchievementIdAndSceneAndAttachEventsAndLoader(
            info[level], achievement["achievement_id"], sceneOf(achievement), true, loader);
        ext->setScaleY(kIpadScaleRatio);
        // Starts hidden so that it takes no part in the height or the layout until
        // showMoreAchievementWithParams shows it.
        ext->setVisible(false);
        h->addChildWithName(ext, extName(id, level));
    }
}

// Walks the data and not the holder's children, because expanded rows are appended after all the
// collapsed ones and the child order no longer matches the list. An open achievement with levels
// 1, 2 and 3 places its expanded row, then level 2 one row height lower, then level 3 one
// extension height below that.
void XRAchievementPlankTier::recalculateTierPlankScrollAreaWithDictionary(const Value& list) {
    float y = 0;
    // Places the row at the current y before moving on, so a row's height affects just those after
    // it.
    auto step = [&](const std::shared_ptr<KTMovieClip>& row, float height) {
        row->setPosition({0, y});
        y -= height * kIpadScaleRatio;
    };
    if (auto achievementsList = list.asArray())
        for (const Value& achievement : *achievementsList) {
            const std::string id = idOf(achievement);
            // A visible collapsed row means that the achievement is closed, so its expanded parts
            // need no look.
            if (auto more = row(moreName(id)); more && more->isVisible()) {
                step(more, achievements::kRowHeight);
                continue;
            }
            auto less = row(lessName(id));
            // Covers both an expanded row that was never built and one that is hidden; neither
            // takes up space.
            if (!less || !less->isVisible()) continue;
            step(less, achievements::kRowHeight);
            for (const std::string& level : achievements::sortedLevels(achievement["achievement_info"])) {
                if (level == "1") continue;
                if (auto ext = row(extName(id, level)); ext && ext->isVisible()) step(ext, achievements::kExtensionHeight);
            }
        }
}

int XRAchievementPlankTier::childrenHeight() const {
    auto h = holder();
    // A closed category counts as 0, which lets the tiers below move up to its header.
    if (!h || !h->isVisible()) return 0;
    float height = 0;
    for (const auto& child : h->children()) {
        if (!child->isVisible()) continue;
        // Adds fixed heights by row type and not the clips' measured bounds. The sum is unscaled,
        // so callers multiply it by the scale ratio.
        if (std::dynamic_pointer_cast<XRAchievementPlankAcievement>(child))
            height += achievements::kRowHeight;
        else if (std::dynamic_pointer_cast<XRAchievementPlankExtension>(child))
            height += achievements::kExtensionHeight;
    }
    return static_cast<int>(height);
}

// ---- the list ------------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRAchievementContainer::holder() const { return clipOf(getChildByName("holder")); }

std::vector<KTMovieClipPtr> XRAchievementContainer::populateTiersWithDictionaryAndLoader(const Value& data,
                                                                                        const ObjectPtr& loader) {
    std::vector<KTMovieClipPtr> tiers;
    float y = 0;
    if (auto list = data["achievement_categories"].asArray())
        for (const Value& category : *list) {
            auto tier = std::dynamic_pointer_cast<XRAchievementPlankTier>(achievements::symbolOf(*this, "plank_tier"));
            if (!tier) break;
            tier->populateWithDictionaryAndLoader(category, loader);
            // Tiers start open. The label has to be the one that categoryHeaderPressedWithParams
            // tests, or the first press would open instead of close.
            if (auto inner = clipOf(tier->getChildByName("plank_inner"))) inner->gotoAndStop(Value("opened"));
            tier->setPosition({0, y});
            // The layer's tier lookup compares this name with the category name in the button
            // parameters.
            tier->setInstanceName(textOf(category["achievement_categories_name"]));
            // Measured after the tier has been filled, since an empty holder would give a height
            // of 0 and the next tier would cover this one.
            y -= kIpadScaleRatio * (static_cast<float>(tier->childrenHeight()) + achievements::kTierGap);
            tiers.push_back(tier);
        }
    // y has run downwards from 0, so -y is the total height of all tiers.
    if (auto h = holder()) KTScrollPane::forceScrollContentSize(*h, {h->scrollRect().size.width, -y}, true);
    return tiers;
}

void XRAchievementContainer::recalculateScrollArea() {
    auto h = holder();
    if (!h) return;
    float y = 0;
    for (const auto& child : h->children()) {
        // Children that are not tiers are passed over and keep their place.
        auto tier = std::dynamic_pointer_cast<XRAchievementPlankTier>(child);
        if (!tier) continue;
        tier->setPosition({0, y});
        y -= kIpadScaleRatio * (static_cast<float>(tier->childrenHeight()) + achievements::kTierGap);
    }
    KTScrollPane::forceScrollContentSize(*h, {h->scrollRect().size.width, -y}, false);
}

// ---- the popup -----------------------------------------------------------------------------------

bool XRAchievementLayer::initWithDictionary(const Value& dictionary) {
    // Both stores are dictionaries before the base sets the layer up, so later lookups and the
    // claim's write have a dictionary to work on.
    achievementsDictionary_ = Value::dictionary();
    achievementsContainer_ = Value::dictionary();
    return initWithLinkageAndDictionary("menu_achievements", dictionary);
}

const Value& XRAchievementLayer::dataMap() const {
    // Two entries are the answers to the actions sent below. The third one closes this popup when
    // it arrives.
    static const Value map = Value::dictionary({{"get_achievement_data", "identifier:withAchievementData:"},
                                                {"claim_achievement", "identifier:claimedAchievement:"},
                                                {"XRAchievementLayer", "identifier:newAchievementPopup:"}});
    return map;
}

std::shared_ptr<XRAchievementContainer> XRAchievementLayer::container() const {
    return mV() ? std::dynamic_pointer_cast<XRAchievementContainer>(mV()->getChildByName("achievements")) : nullptr;
}

std::shared_ptr<XRAchievementPlankTier> XRAchievementLayer::tier(const std::string& category) const {
    // Goes by the instance name set when the tiers were built; with two categories of the same
    // name the first is returned.
    for (const auto& t : tiers_)
        if (t->instanceName() == category) return std::dynamic_pointer_cast<XRAchievementPlankTier>(t);
    return nullptr;
}

void XRAchievementLayer::configureWithDictionary(const Value&) {
    auto self = sharedSelfAs<Object>();
    playSound(self, "UI_window_slides_down");
    if (auto list = container()) {
        setText(list->getChildByName("txt"), text("comm_loading", "Loading..."));
        setText(list->getChildByName("info_txt"),
                text("achievement_info",
                     "Complete achievements to get stronger, progress through the\ngame, and receive rewards!"));
        setText(list->getChildByName("title"), text("achievement_title", "GOALS"));
    }
    if (auto bg = clipOf(mV()->getChildByName("bg"))) bg->setHighlightColorOffset(bg->defaultColorOffset());
    // The data is not requested here but when the opening animation reaches the planks label. The
    // callback gets a weak reference to the layer.
    mV()->addCallbackToFrameWithTargetSelectorAndParams(Value(KTLayerBase::kStartPlanksLabel), weakSelf(), kLoadCallback,
                                                        Value());
    // The matching unlock is in closeButtonAction, so each way of closing has to end there.
    if (auto d = baseDelegate()) d->baseLayerLockUI(this);
}

void XRAchievementLayer::loadAchievements() {
    // Taken off first, so that passing the same frame again does not send a second request or
    // attach the close listeners twice.
    mV()->removeCallbackFromFrameWithTargetAndSelector(Value(KTLayerBase::kStartPlanksLabel), this, kLoadCallback);
    // Attached just now, so these taps and swipes cannot close the popup before the animation gets
    // this far.
    attachCloseListeners();
    if (auto f = factory()) f->submitUserActionWithParams(Value("get_achievement_data"), Value());
    tellDelegateOpened();
}

void XRAchievementLayer::setCountText(const Value& data) {
    // Writes over the "Loading..." text in the same label, for example with "7/40".
    if (auto list = container())
        setText(list->getChildByName("txt"), std::to_string(number(data["achievements_completed"])) + "/" +
                                                 std::to_string(number(data["achievements_total"])));
}

void XRAchievementLayer::identifierWithAchievementData(const Value&, const Value& data) {
    setCountText(data);
    auto list = container();
    if (!list) return;
    auto h = list->holder();
    if (h) {
        h->setScrollRubberBanding(true);
        // The content size is set by hand from the tier heights, so automatic sizing is turned off
        // before the tiers are built.
        h->setScrollAutoSize(false);
        // Clears the planks of an earlier reply, so a second one replaces the list instead of
        // adding to it.
        KTLayerBase::cleanupPlankChildren(h.get());
    }
    auto self = sharedSelfAs<Object>();
    tiers_ = list->populateTiersWithDictionaryAndLoader(data, self);
    // Rebuilt as an index from achievement id to its data and category name. The buttons send just
    // the id, and the handlers need both to find the tier and build the rows. If an id occurs
    // twice, the later entry is kept.
    achievementsContainer_ = Value::dictionary();
    if (auto categories = data["achievement_categories"].asArray())
        for (const Value& category : *categories)
            if (auto items = category["achievements"].asArray())
                for (const Value& achievement : *items)
                    achievementsContainer_.setObjectForKey(
                        Value(idOf(achievement)),
                        Value::dictionary({{"achievement", achievement},
                                           {"category_name", category["achievement_categories_name"]}}));
    achievementsDictionary_ = data;
    if (h) animatePlanksNowWithHolder(tiers_, h);
    if (!data["recent_achievement_achieved"].isNil()) scrollToAchievement(textOf(data["recent_achievement_achieved"]));
}

void XRAchievementLayer::scrollToAchievement(const std::string& id) {
    auto list = container();
    auto h = list ? list->holder() : nullptr;
    if (!h) return;
    const int start = static_cast<int>(h->scrollPosition().y);
    int acc = 0;
    for (const auto& clip : tiers_) {
        auto t = std::dynamic_pointer_cast<XRAchievementPlankTier>(clip);
        if (!t) continue;
        if (auto row = t->row(moreName(id))) {
            const int target = start + static_cast<int>(std::fabs(row->position().y) + achievements::kTierGap + acc);
            h->setScrollPosition({0, target > 0 ? 0.0f : static_cast<float>(target)});
            return;
        }
        acc = static_cast<int>(acc + t->childrenHeight() + achievements::kTierGap);
    }
}

// The order matters: first the rows inside the tier, then the tiers below it, then the tier's
// bounds, which depend on where its rows ended up. Row visibility has to be final before the call,
// as both passes skip hidden rows.
void XRAchievementLayer::layoutAfterChange(const std::shared_ptr<XRAchievementPlankTier>& t, const std::string& category) {
    t->recalculateTierPlankScrollAreaWithDictionary(categoryNamed(achievementsDictionary_, category)["achievements"]);
    if (auto list = container()) list->recalculateScrollArea();
    t->fixBoundsUpwards();
}

void XRAchievementLayer::showMoreAchievementWithParams(const Value&, const Value& params) {
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    const std::string id = textOf(params["achievement_id"]);
    const Value entry = achievementsContainer_[id];
    const Value achievement = entry["achievement"];
    const std::string category = textOf(entry["category_name"]);
    auto t = tier(category);
    // An unknown id or category ends here, before a row has been touched.
    if (!t || achievement.isNil()) return;
    // The expanded rows are built once per achievement and afterwards just shown and hidden, so
    // their listeners are attached a single time.
    if (!t->row(lessName(id)))
        t->populateShowMoreInformationForAchievementIdWithDictionaryAndLoader(achievement, sharedSelfAs<Object>());
    // The collapsed and the expanded row change places. If both stayed visible, the layout would
    // place the collapsed one and skip the other, while the tier's height would count both.
    showRow(t->row(moreName(id)), false);
    showRow(t->row(lessName(id)), true);
    for (const std::string& level : achievements::sortedLevels(achievement["achievement_info"])) {
        if (level == "1") continue;
        if (auto ext = t->row(extName(id, level))) {
            showRow(ext, true);
            ext->fixBoundsUpwards();
        }
    }
    layoutAfterChange(t, category);
}

void XRAchievementLayer::showLessAchievementWithParams(const Value&, const Value& params) {
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    const std::string id = textOf(params["achievement_id"]);
    const Value entry = achievementsContainer_[id];
    const std::string category = textOf(entry["category_name"]);
    auto t = tier(category);
    if (!t) return;
    showRow(t->row(moreName(id)), true);
    showRow(t->row(lessName(id)), false);
    // No test for level 1 is needed here: it has no extension, so the lookup finds nothing.
    for (const std::string& level : achievements::sortedLevels(entry["achievement"]["achievement_info"]))
        if (auto ext = t->row(extName(id, level))) showRow(ext, false);
    layoutAfterChange(t, category);
}

void XRAchievementLayer::categoryHeaderPressedWithParams(const Value&, const Value& params) {
    auto t = tier(textOf(params["category_name"]));
    if (!t) return;
    auto inner = clipOf(t->getChildByName("plank_inner"));
    // Read before the animation starts, since playing moves the header off this frame.
    const bool opened = inner && inner->atFrameLabel("opened");
    if (inner) inner->gotoAndPlay(Value(opened ? "close" : "open"));
    // A hidden holder makes childrenHeight return 0, and that is what closes the gap in the
    // recalculation below.
    showRow(t->holder(), !opened);
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    // The rows inside the tier keep their places, so the tiers are all that has to be laid out
    // again.
    if (auto list = container()) list->recalculateScrollArea();
}

void XRAchievementLayer::collectAchievementPressedWithParams(const Value&, const Value& params) {
    // The game service is told just when the level has an id for it; the claim to the server is
    // sent either way.
    if (!params["game_center_id"].isNil())
        if (auto kit = KTGameKit::gameKit()) kit->submitAchievement(params["game_center_id"]);
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    // The row keeps its collect button until the server answers, and identifierClaimedAchievement
    // then redraws it.
    if (auto f = factory())
        f->submitUserActionWithParams(Value("claim_achievement"),
                                      Value::dictionaryUntilAbsent({{Value("achievement_id"), params["achievement_id"]}}));
}

void XRAchievementLayer::identifierClaimedAchievement(const Value&, const Value& data) {
    // This outer "achievement_info" holds the totals and the category data. The field of the same
    // name inside an achievement holds its levels.
    const Value info = data["achievement_info"];
    setCountText(info);
    // Anything but a dictionary leaves the old data in place, so the layout still has a list to
    // walk.
    if (info.isDictionary()) achievementsDictionary_ = info;
    const std::string id = textOf(data["achievement_id"]);
    const Value achievement = data["achievement_instance_info"];
    const std::string category = textOf(data["achievement_category_name"]);
    // Stored before the return below, so that expanding the achievement later uses the new state
    // even if no row could be redrawn now.
    achievementsContainer_.setObjectForKey(
        Value(id), Value::dictionary({{"achievement", achievement}, {"category_name", category}}));
    auto t = tier(category);
    if (!t || !achievement.isDictionary()) return;
    auto self = sharedSelfAs<Object>();
    // Gives null for a row that does not exist, which is normal for the expanded one if "Show
    // More" was not pressed.
    auto innerOf = [&](const std::string& name) {
        auto row = std::dynamic_pointer_cast<XRAchievementPlankAcievement>(t->row(name));
        return row ? row->inner() : nullptr;
    };
    // The rows are refilled in place. The false argument keeps their old listeners from being
    // doubled, and since row types and visibility stay the same, no new layout is needed.
    if (auto more = innerOf(moreName(id)))
        more->populateMoreSectionWithAchievementInfoAndAttachEventsAndLoader(achievement, false, self);
    if (auto less = innerOf(lessName(id)))
        less->populateLessSectionWithAchievementInfoAndAttachEventsAndLoader(achievement, false, self);
    const Value levels = achievement["achievement_info"];
    for (const std::string& level : achievements::sortedLevels(levels)) {
        if (level == "1") continue;
        // Refreshes the extensions that exist and creates none; missing ones are built from the
        // stored data at the first expansion.
        if (auto ext = std::dynamic_pointer_cast<XRAchievementPlankExtension>(t->row(extName(id, level))))
            ext->populateWithDictionaryAndAchievementIdAndSceneAndAttachEventsAndLoader(
                levels[level], achievement["achievement_id"], sceneOf(achievement), false, self);
    }
}

// Goes straight to the last closing step, so neither the click nor the slide sound is played.
void XRAchievementLayer::identifierNewAchievementPopup(const Value&, const Value&) { closeButtonAction(); }

void XRAchievementLayer::gotoAchievementSceneWithScene(const Value&, const Value& scene) {
    // The scene value attached to the row serves as the identifier of the information to fetch.
    // The request goes out first, then the popup closes as if its close button had been pressed.
    if (auto f = factory()) f->getInformationForIdentifierWithParams(scene, Value::dictionary());
    closeButtonClick();
}

// ---- what both goals popups share ----------------------------------------------------------------

void XRGoalsPopup::attachCloseListeners() {
    auto self = sharedSelfAs<Object>();
    // The close tab, the background and a swipe to the left all end in closeButtonAction; the
    // first two also play the click sound.
    listen(mV()->getChildByName("tab_achievements_close"), self, "closeButtonClick");
    listen(mV()->getChildByName("bg"), self, "closeButtonClick");
    if (auto swipe = std::dynamic_pointer_cast<KTSwipeClip>(mV()->getChildByName("swipe_left")))
        swipe->addSwipeListenerWithTargetSelectorAndParams(KTSwipeClip::Left, self, "closeButtonSwipe", Value());
}

void XRGoalsPopup::tellDelegateOpened() {
    ObjectPtr delegate = goalsDelegate_.lock();
    // The goals delegate is held weakly and may be unset or gone, in which case the base delegate
    // is told instead. The message is optional, so a delegate that does not respond to it is left
    // alone.
    if (!delegate) delegate = std::dynamic_pointer_cast<Object>(baseDelegate());
    if (delegate && delegate->respondsTo("achievementLayerOpened:"))
        delegate->perform("achievementLayerOpened:", {Value(sharedSelfAs<Object>())});
}

// Closing runs through three steps, each adding to the next: the click plays its sound, the swipe
// plays the slide sound, and the action closes. Callers pick the step by the sounds they want.
void XRGoalsPopup::closeButtonClick() {
    // Tested here as well as further down, because otherwise a second tap during the closing
    // animation would still play the click sound.
    if (closed_) return;
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    closeButtonSwipe();
}

void XRGoalsPopup::closeButtonSwipe() {
    if (closed_) return;
    playSound(sharedSelfAs<Object>(), "UI_window_slides_down");
    closeButtonAction();
}

void XRGoalsPopup::closeButtonAction() {
    if (closed_) return;
    // Set before the delegate is called, so a close request that comes back from those calls
    // returns at once and the UI is unlocked a single time.
    closed_ = true;
    // Undoes the swipe listener from attachCloseListeners, with the same direction and selector it
    // was added with.
    if (auto swipe = std::dynamic_pointer_cast<KTSwipeClip>(mV()->getChildByName("swipe_left")))
        swipe->removeSwipeListenerWithTargetAndSelector(KTSwipeClip::Left, this, "closeButtonSwipe");
    if (auto d = baseDelegate()) {
        // Unlocks before the animation starts, so the rest of the UI does not wait for the popup
        // to finish closing.
        d->baseLayerUnlockUI(this);
        d->basePopupCloseWithAnimationEnd(this, Value("close"), closeEndFrame());
    }
}
