/*
 * Runs the hero upgrade screen with its level, class and powers tabs, and the screen of a single
 * power. Choosing a tab sends a request under the tab's identifier; the reply reaches the handler
 * that dataMap names, which builds the page, sets the scroll height and plays the pending opening
 * frame. Level and rank purchases use the same identifiers, so their replies redraw the page by
 * the same path. The power screen keeps the latest powers reply and hands it back on return, so
 * the powers tab can be drawn without a new request.
 */
#include "game/heroes/XRHeroUpgradeLayer.h"

#include <algorithm>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "game/data/XRDefines.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/shell/XRTextHolders.h"

using namespace heroes;

namespace {

constexpr const char* kClassCoinIcon = "common_graphics/icon_class_coin.png";
constexpr const char* kMoneyIcon = "common_graphics/icon_money.png";
constexpr const char* kZeriteIcon = "dynamic_images/icon_zerite.png";
// The vertical step both for the item tiles of the class tab and for the power rows of the powers
// tab.
constexpr float kRowHeight = 68;
// Scroll height for a page with an upgrade plank; the class tab adds the height of its item tiles
// to it.
constexpr float kLevelRowsHeight = 309;
// The shorter scroll height for a page that holds only a "maximum reached" message.
constexpr float kMessageHeight = 229;
constexpr float kPowerScreenHeight = 367;

const sg::Color3B kRed{255, 0, 0};
const sg::Color3B kFullyUpgraded{0, 248, 3};

// Ties together the name a tab has in the screen parameters, the identifier of its request and the
// name of its button clip. The selected look of a button is a second clip with "_on" added to the
// name.
struct Tab {
    const char* name;
    const char* identifier;
    const char* button;
};
// The order counts: configureWithDictionary pairs its captions and handlers with these rows by
// index, and tabNamed falls back to the third row.
constexpr Tab kTabs[] = {
    {"level", "hero_level_up", "tab_1_btn"},
    {"class", "hero_class_rank_up", "tab_2_btn"},
    {"powers", "get_hero_class_powers", "tab_3_btn"},
};

// Returns a reference into kTabs and not a copy, because selectTab compares tabs by address. An
// empty or unknown name gives the powers tab.
const Tab& tabNamed(const std::string& name) {
    for (const Tab& t : kTabs)
        if (name == t.name) return t;
    return kTabs[2];
}

// Gives null both for a missing clip and for a node that is not a movie clip, so calls can be
// chained without checks between them.
std::shared_ptr<KTMovieClip> child(const std::shared_ptr<KTMovieClip>& clip, std::string_view path) {
    return clip ? clipOf(clip->getChildByNameSequence(path)) : nullptr;
}

sg::NodePtr node(const std::shared_ptr<KTMovieClip>& clip, std::string_view path) {
    return clip ? clip->getChildByNameSequence(path) : nullptr;
}

void colorLabel(const sg::NodePtr& label, sg::Color3B color) {
    if (auto l = std::dynamic_pointer_cast<KTLabel>(label)) l->setTextColor(color);
}

// A text into a label, or into a label wrapper's "txt".
void setWrapped(const sg::NodePtr& target, const std::string& value) {
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(target)) wrapper->setLabelText(value);
    else setText(target, value);
}

// A picture into a holder that is emptied first.
void replaceImage(const ObjectPtr& loader, const sg::NodePtr& holder, const Value& filename) {
    empty(holder);
    loadImage(loader, holder, filename);
}

uint64_t unsignedNumber(const Value& v) { return static_cast<uint64_t>(number(v)); }

// A power entry's info: its current level, else its next.
Value infoOf(const Value& entry) {
    // Callers look up `skill_id`, `class`, `type` and `name` through this, so a power that is not
    // learned yet is matched by the same fields as a learned one.
    const Value current = entry.objectForKey("current");
    return current.isDictionary() ? current : entry.objectForKey("next");
}

// The shell's title and a "subnav_back" clip as the only secondary menu.
void titleAndBackMenu(XRLayerBase& screen) {
    auto d = screen.baseDelegate();
    if (d) d->baseLayerSetTitleString(&screen, text("hero_upgrade_title", "HERO UPGRADE"));
    auto back = clipOf(screen.getAssetForLinkName("subnav_back"));
    if (!back) return;
    setButtonText(back->getChildByName("back_btn"), text("comm_back_caps", "BACK"));
    // The screen itself is the target, so a screen that uses this function must register
    // "subNavBackClicked" in its handler table, as both screens here do.
    listen(back, screen.sharedSelfAs<Object>(), "subNavBackClicked");
    Value menus = Value::array();
    menus.append(Value(ObjectPtr(back)));
    screen.setSecondaryMenus(menus);
}

// The icons of the hero's first and second class on a page.
void classIcons(const std::shared_ptr<KTMovieClip>& p, const Value& hero, const ObjectPtr& loader) {
    const auto classes = classesOf(hero);
    // A page clip can be reused for the next reply, so old icons are cleared before the classes
    // are known to fill both slots.
    empty(node(p, "icon_2"));
    empty(node(p, "icon_3"));
    if (!classes.empty()) loadImage(loader, node(p, "icon_2"), Value(XRDefines::getImageForClass(Value(classes[0]))));
    if (classes.size() >= 2) loadImage(loader, node(p, "icon_3"), Value(XRDefines::getImageForClass(Value(classes[1]))));
}

// A dictionary of the pairs whose values are present.
Value presentPairs(std::initializer_list<std::pair<const char*, Value>> pairs) {
    Value out = Value::dictionary();
    // Callers pass Value() to leave a key out. With no current tab, for example, the result has no
    // "tab" key at all, and the reader sees the same as if it had never been named.
    for (const auto& [key, value] : pairs)
        if (!value.isAbsent()) out.setObjectForKey(Value(key), value);
    return out;
}

}  // namespace

// ---- promotion contents ---------------------------------------------------------------------------

void XRUpgradePopupContents::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    // Takes two kinds of dictionary. One with a hero under `lt` gets a promotion headline and the
    // hero's portrait; the other brings its own headline in `name_txt`. Both may carry `rank` and
    // `info_txt`.
    const Value hero = d.objectForKey("lt");
    auto icon = getChildByName("icon_holder");
    if (hero.isDictionary()) {
        // In English, a hero named Hawk at level 5 gives "HAWK IS PROMOTED TO LEVEL 5!".
        setWrapped(getChildByName("name_txt_wrapper"),
                   format("hero_promoted", "%1$@ IS PROMOTED TO LEVEL %2$@!",
                          {Value(XRRecordText::upper(hero.objectForKey("name"))), Value(textOf(hero.objectForKey("level")))}));
        replaceImage(loader, icon, hero.objectForKey("image_filename"));
    } else {
        setWrapped(getChildByName("name_txt_wrapper"), textOf(d.objectForKey("name_txt")));
        // Without skill points the stat icon has to go, but that waits for the clip's last frame,
        // counted from 0: a clip of 30 frames gets the callback on frame 29.
        if (d.objectForKey("skill_pts").isNil())
            addCallbackToFrameWithTargetSelectorAndParams(Value(std::max(0, frameCount() - 1)), weakSelf(),
                                                          "removeStatIcon:atFrame:", Value());
    }
    // Comes after the portrait on purpose: the holder is the same and is emptied first, so a rank
    // picture replaces the portrait.
    if (!d.objectForKey("rank").isNil()) replaceImage(loader, icon, d.objectForKey("rank"));
    setWrapped(getChildByName("info_txt_wrapper"), textOf(d.objectForKey("info_txt")));
}

void XRUpgradePopupContents::removeStatIconAtFrame(const Value&, const Value&) {
    // Taken off before the early return below, so the callback runs once even when a child is
    // missing. The frame number must be computed as it was when the callback was added.
    removeCallbackFromFrameWithTargetAndSelector(Value(std::max(0, frameCount() - 1)), this, "removeStatIcon:atFrame:");
    auto stat = getChildByName("icon_stat");
    auto info = getChildByName("info_txt_wrapper");
    if (!stat || !info) return;
    stat->setVisible(false);
    // Moves the text to the left edge of the hidden icon and keeps its own y. The bounds are
    // scaled because they are in the icon's own units: an icon at x 40 with bounds starting at -10
    // and scale 2 puts the text at 20.
    const sg::Rect bounds = kt::getBounds(stat.get()).rect();
    info->setPosition({stat->position().x + bounds.origin.x * stat->scaleX(), info->position().y});
}

// ---- the upgrade screen: tabs --------------------------------------------------------------------

const Value& XRHeroUpgradeLayer::dataMap() const {
    // Built on the first call and shared by all instances. The keys are the identifiers in kTabs,
    // and the values must match the names registered in XR_HANDLERS at the end.
    static const Value map = Value::dictionary({
        {"hero_level_up", "identifier:levelReady:"},
        {"hero_class_rank_up", "identifier:classReady:"},
        {"get_hero_class_powers", "identifier:powersReady:"},
    });
    return map;
}

// Uses the keys that configureWithDictionary reads, so the screen can be opened again on the same
// hero and tab.
Value XRHeroUpgradeLayer::layerGetBackParams() const {
    return presentPairs({{"lieutenant_id", mLieutenantID}, {"tab", mCurrentTab.empty() ? Value() : Value(mCurrentTab)}});
}

std::shared_ptr<XRHeroUpgradeInterface> XRHeroUpgradeLayer::root() const {
    return std::dynamic_pointer_cast<XRHeroUpgradeInterface>(mV());
}

void XRHeroUpgradeLayer::ask(const char* identifier, const Value& params) {
    // Without a delegate the request is dropped silently, and no handler will run for it.
    if (auto d = baseDelegate()) d->baseLayerGetSceneInformationWithParams(this, Value(identifier), params);
}

// Page builders pass true to start at the top; scrollHeightUpdated passes false, so that folding a
// section does not move the view.
void XRHeroUpgradeLayer::setScrollHeight(float height, bool toOrigin) {
    if (auto d = baseDelegate()) d->baseLayerSetScrollContentHeightAndGotoOrigin(this, height, toOrigin);
}

void XRHeroUpgradeLayer::configureWithDictionary(const Value& params) {
    auto r = root();
    if (!r) return;
    if (auto d = baseDelegate()) d->baseLayerSetTitleString(this, text("hero_upgrade_title", "HERO UPGRADE"));
    const std::string captions[] = {text("hero_level_tab", "LEVEL"), text("hero_class_tab", "CLASS"),
                                    text("hero_powers_tab", "POWERS")};
    // Same order as kTabs and the captions above; a new tab needs an entry in all three.
    const char* handlers[] = {"setLevel:", "setClass:", "setPowers:"};
    auto self = sharedSelfAs<Object>();
    for (size_t i = 0; i < std::size(kTabs); ++i) {
        setButtonText(r->getChildByName(kTabs[i].button), captions[i]);
        // The selected twin gets a caption but no listener, so tapping the tab already open does
        // nothing.
        setButtonText(r->getChildByName(std::string(kTabs[i].button) + "_on"), captions[i]);
        listen(r->getChildByName(kTabs[i].button), self, handlers[i]);
    }
    // Must be set before selectTab, which puts it into the request, or draws a page at once whose
    // rows carry it in their parameters.
    mLieutenantID = params.objectForKey("lieutenant_id");
    selectTab(params.objectForKey("tab"), params.objectForKey("tabData"));
    titleAndBackMenu(*this);
}

// Shows the right button twins, chooses the opening animation, then either draws from data at hand
// or sends the tab's request. The page itself changes only in the reply handler.
void XRHeroUpgradeLayer::selectTab(const Value& name, const Value& tabData) {
    const Tab& tab = tabNamed(textOf(name));
    if (auto r = root())
        for (const Tab& t : kTabs) {
            // Comparing addresses works because `tab` refers to a row of the same table.
            const bool chosen = &t == &tab;
            setShown(r->getChildByName(t.button), !chosen);
            setShown(r->getChildByName(std::string(t.button) + "_on"), chosen);
        }
    // The first tab plays "open" when its data is drawn. A change of tab plays "switch" now and
    // "open_switch" once the new page is ready. Choosing the same tab again leaves mOpenFrame
    // alone. The test needs the old mCurrentTab, so it stands before the assignment.
    if (mCurrentTab.empty()) {
        mOpenFrame = "open";
    } else if (mCurrentTab != tab.name) {
        mOpenFrame = "open_switch";
        if (auto r = root()) r->gotoAndPlay(Value("switch"));
    }
    mCurrentTab = tab.name;
    if (!tabData.isNil()) {
        // Takes the same way as a server reply, so `tabData` must have the shape of a whole reply,
        // with the payload under the tab's identifier.
        dataReceivedWithIdentifier(tabData, tab.identifier);
        return;
    }
    // `level_up` 0 only asks for the page's data; levelUpHero and rankUpClass send 1 under the
    // same identifiers to buy. The powers request has no such key.
    if (mCurrentTab == "powers") ask(tab.identifier, presentPairs({{"lieutenant_id", mLieutenantID}}));
    else ask(tab.identifier, presentPairs({{"lieutenant_id", mLieutenantID}, {"level_up", Value(0)}}));
}

void XRHeroUpgradeLayer::setLevel() {
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    selectTab(Value("level"), Value());
}

void XRHeroUpgradeLayer::setClass() {
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    selectTab(Value("class"), Value());
}

void XRHeroUpgradeLayer::setPowers() {
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    selectTab(Value("powers"), Value());
}

void XRHeroUpgradeLayer::subNavBackClicked() {
    if (auto d = baseDelegate()) d->baseLayerBack(this);
}

// Changes nothing on the page itself. The answer comes to identifierLevelReady, which redraws the
// page, and as the opening frame was cleared by then, no animation plays again.
void XRHeroUpgradeLayer::levelUpHero() {
    playSound(sharedSelfAs<Object>(), "hero_rank_up");
    ask("hero_level_up", presentPairs({{"lieutenant_id", mLieutenantID}, {"level_up", Value(1)}}));
}

// The class tab's counterpart of levelUpHero; its answer comes to identifierClassReady.
void XRHeroUpgradeLayer::rankUpClass() {
    playSound(sharedSelfAs<Object>(), "hero_rank_up");
    ask("hero_class_rank_up", presentPairs({{"lieutenant_id", mLieutenantID}, {"level_up", Value(1)}}));
}

// The params are the ones attached to the power row in buildExpandableSection, and they become the
// configuration of the power screen unchanged.
void XRHeroUpgradeLayer::openPowerDetailsWithParams(const Value&, const Value& params) {
    playSound(sharedSelfAs<Object>(), "select_hero");
    ask("XRHeroUpgradePowerLayer", params);
}

// Keeps at most one page in the menu. If the page of that name is there already, it is returned
// with its old content, so the handlers must clear whatever they add; otherwise the other tab's
// page is removed and a new one is made. Gives null when the root, the menu or the asset is
// missing.
std::shared_ptr<KTMovieClip> XRHeroUpgradeLayer::page(const char* linkage, const char* name) {
    auto r = root();
    auto menu = r ? r->menu() : nullptr;
    if (!menu) return nullptr;
    if (auto existing = clipOf(menu->findChildByName(name))) return existing;
    menu->removeAllChildren();
    auto p = clipOf(getAssetForLinkName(linkage));
    if (p) menu->addChildWithName(p, name);
    return p;
}

std::shared_ptr<KTMovieClip> XRHeroUpgradeLayer::messageRow(const std::string& message) {
    auto row = clipOf(getAssetForLinkName("plank_message"));
    if (row) setText(row->getChildByName("txt"), message);
    return row;
}

void XRHeroUpgradeLayer::playOpenFrame() {
    if (mOpenFrame.empty()) return;
    if (auto r = root()) r->gotoAndPlay(Value(mOpenFrame));
    // Cleared after use, so one choice of a tab animates once and a redraw after a purchase stays
    // still.
    mOpenFrame.clear();
}

// Fills the fields that the level and class pages share. Pictures are replaced and not just
// loaded, since the page may still show those of an earlier reply. With `zeriteIcon` false the
// "icon_1" holder is not touched.
void XRHeroUpgradeLayer::fillHeroHeader(const std::shared_ptr<KTMovieClip>& p, const Value& hero, bool zeriteIcon) {
    const auto self = sharedSelfAs<Object>();
    setText(node(p, "name_txt"), textOf(hero.objectForKey("name")));
    setText(node(p, "atk_txt"), textOf(hero.objectForKey("attack")));
    setText(node(p, "def_txt"), textOf(hero.objectForKey("defense")));
    replaceImage(self, node(p, "icon_atk"), Value("common_graphics/icon_attack.png"));
    replaceImage(self, node(p, "icon_def"), Value("common_graphics/icon_defense.png"));
    replaceImage(self, node(p, "portrait"), hero.objectForKey("image_filename"));
    if (zeriteIcon) replaceImage(self, node(p, "icon_1"), Value(kZeriteIcon));
    classIcons(p, hero, self);
}

// ---- level tab -------------------------------------------------------------------------------------

void XRHeroUpgradeLayer::identifierLevelReady(const Value& identifier, const Value& data) {
    // A reply carries its payload under its own identifier, so the identifier serves as the key
    // here.
    const Value payload = data.objectForKey(textOf(identifier));
    const Value hero = heroValue(payload.objectForKey("lieutenantInfo"));
    auto p = page("page_level", "levelPage");
    if (!p) return;
    const std::string zerite = text("comm_zerite_caps", "ZERITE");
    setText(node(p, "cost_lbl_txt"), zerite);
    setText(node(p, "value_txt"), textOf(payload.objectForKey("zeritecount")));
    fillHeroHeader(p, hero, true);
    auto holder = child(p, "content_holder");
    if (!holder) return;
    // The page can be reused, so the plank of the last reply is taken off before a new one is
    // added under the same name. Other children of the holder stay.
    holder->removeChildByName("level_up_plank");

    const int64_t level = number(hero.objectForKey("level"));
    std::shared_ptr<KTMovieClip> row;
    float height = kMessageHeight;
    if (level < number(hero.objectForKey("levelMax"))) {
        const Value next = payload.objectForKey("stats_next");
        const Value zeriteNeeded = next.objectForKey("zerite_needed");
        const Value cashNeeded = next.objectForKey("cash_needed");
        // Either shortage locks the plank: with 50 zerite of 40 needed but 900 cash of 1000, it is
        // locked.
        const bool locked = unsignedNumber(payload.objectForKey("zeritecount")) < unsignedNumber(zeriteNeeded) ||
                            unsignedNumber(payload.objectForKey("cash")) < unsignedNumber(cashNeeded);
        row = clipOf(getAssetForLinkName(locked ? "plank_upgrade_locked" : "plank_upgrade"));
        if (!row) return;
        // The locked plank gets no listener, so its button cannot send a purchase.
        if (!locked) listen(row->getChildByName("upgrade_btn"), sharedSelfAs<Object>(), "levelUpHero:");
        setText(row->getChildByName("title_txt"), format("hero_level_caps", "HERO LEVEL %@", {Value(textOf(hero.objectForKey("level")))}));
        setText(row->getChildByName("cost_txt"), textOf(cashNeeded));
        setText(row->getChildByName("cost_2_txt"), textOf(zeriteNeeded));
        setText(row->getChildByName("cost_lbl_txt"), zerite);
        // `stats_next` holds the totals of the next level, so the gain is a difference: attack 120
        // now and 135 next shows +15. A hero at level 4 is shown the line for level 5.
        setText(row->getChildByName("info_txt"),
                format("hero_level_next", "<color:#FFFFFF>HERO LEVEL %li:</color> +%li ATK, +%li DEF",
                       {Value(static_cast<long long>(level + 1)),
                        Value(static_cast<long long>(number(next.objectForKey("attack")) - number(hero.objectForKey("attack")))),
                        Value(static_cast<long long>(number(next.objectForKey("defense")) - number(hero.objectForKey("defense"))))}));
        replaceImage(sharedSelfAs<Object>(), row->getChildByName("cost_icon"), Value(kMoneyIcon));
        replaceImage(sharedSelfAs<Object>(), row->getChildByName("cost_2_icon"), Value(kZeriteIcon));
        setButtonText(row->getChildByName("upgrade_btn"), text("hero_level_up_caps", "LEVEL UP"));
        height = kLevelRowsHeight;
    } else {
        // At the top level the plank gives way to a message, and the lower kMessageHeight set
        // above stays in force.
        row = messageRow(text("hero_level_max", "MAX HERO LEVEL REACHED!"));
        if (!row) return;
    }
    holder->addChildWithName(row, "level_up_plank");
    setScrollHeight(height, true);
    // Last step, when the page is complete, so the animation does not open on a half-filled page.
    playOpenFrame();
}

// ---- class tab -------------------------------------------------------------------------------------

namespace {

// "CLASS RANK 3/9", the maximum given when the reply has none.
std::string rankText(const Value& payload, int64_t defaultMax) {
    const Value max = payload.objectForKey("class_rank_max");
    // With rank 3 and a maximum of 9 the English text is "CLASS RANK 3/9".
    return format("hero_class_rank_var", "CLASS RANK %1$@/%2$@",
                  {Value(textOf(payload.objectForKey("class_rank"))),
                   Value(max.isNil() ? std::to_string(defaultMax) : textOf(max))});
}

std::string bonusText(const Value& hero) {
    std::string bonus = textOf(hero.objectForKey("powerText"));
    return bonus.empty() ? textOf(hero.objectForKey("infoText")) : bonus;
}

}  // namespace

// Lays the required items out as a grid of tiles, then puts the rank-up plank below them. The
// plank is locked if an item or the cash is short, and the scroll height grows with the grid. At
// the maximum rank one message replaces both.
void XRHeroUpgradeLayer::identifierClassReady(const Value& identifier, const Value& data) {
    const Value payload = data.objectForKey(textOf(identifier));
    const Value hero = heroValue(payload.objectForKey("lieutenantInfo"));
    auto p = page("page_class", "classPage");
    if (!p) return;
    // With no requirement in the reply the cost reads "0" instead of blank, and the cash test
    // below cannot fail.
    const Value cashRequirement = payload.objectForKey("cash_requirement").isNil() ? Value(0) : payload.objectForKey("cash_requirement");
    const Value maxValue = payload.objectForKey("class_rank_max");
    const int64_t rank = number(payload.objectForKey("class_rank"));
    // The same default of 9 as in the rank text below, so that the text and the `rank < max` test
    // agree.
    const int64_t max = maxValue.isNil() ? 9 : number(maxValue);
    setText(node(p, "rank_txt"), rankText(payload, 9));
    setText(node(p, "bonus_txt"), bonusText(hero));
    fillHeroHeader(p, hero, false);
    auto holder = child(p, "content_holder");
    if (!holder) return;
    // The number of tiles differs between replies, so everything goes, not just the plank.
    holder->removeAllChildren();

    std::shared_ptr<KTMovieClip> row;
    float height = kMessageHeight;
    if (rank < max) {
        // Tiles stand at x 1, 107 and 213; the next step gives 319, which is over 300, so each row
        // holds three. Rows go downwards with y falling by 68.
        float x = 1, y = 0;
        bool wrapped = false, missing = false;
        const auto requirements = payload.objectForKey("class_levelup_requirements").asArray();
        const size_t count = requirements ? requirements->count() : 0;
        for (size_t i = 0; i < count; ++i) {
            const Value requirement = requirements->at(i);
            auto item = clipOf(getAssetForLinkName("plank_item"));
            // Skipped before x moves on, so a tile that could not be made leaves no gap in the
            // grid.
            if (!item) continue;
            const Value have = requirement.objectForKey("count");
            const Value cost = requirement.objectForKey("cost");
            setText(item->getChildByName("title_txt"), textOf(requirement.objectForKey("item").objectForKey("name")));
            replaceImage(sharedSelfAs<Object>(), item->getChildByName("image_holder"),
                         requirement.objectForKey("item").objectForKey("image"));
            // A surplus is not shown: 7 held of 5 needed reads 5/5. With 2 of 5 the 2 is red, and
            // a single short item locks the plank.
            if (number(have) >= number(cost)) {
                setText(item->getChildByName("cost_txt"), textOf(cost) + "/" + textOf(cost));
            } else {
                setText(item->getChildByName("cost_txt"), "<color:#FF0000>" + textOf(have) + "</color>/" + textOf(cost));
                missing = true;
            }
            item->setPosition({x, y});
            holder->addChildWithName(item, "item_" + std::to_string(i));
            x += 106;
            // Remembers whether the last tile filled its row; the step after the loop depends on
            // it.
            wrapped = x > 300;
            if (wrapped) {
                x = 1;
                y -= kRowHeight;
            }
        }
        // A row that is not full has not moved y yet, so the plank would cover it. Three items
        // have already moved y to -68 and need nothing; four stand at -68 and need one more step,
        // to -136.
        if (count > 0 && !wrapped) y -= kRowHeight;

        // Kept apart from `missing`, because only a cash shortage colours the cost red further
        // down.
        const bool cashShort = unsignedNumber(payload.objectForKey("cash")) < unsignedNumber(cashRequirement);
        const bool locked = missing || cashShort;
        row = clipOf(getAssetForLinkName(locked ? "plank_level_up_locked" : "plank_level_up"));
        if (!row) return;
        if (locked) {
            // When both items and cash are short, the items are named.
            setText(row->getChildByName("require_txt"), missing ? text("hero_missing_items_caps", "MISSING ITEMS")
                                                                : text("hero_need_cash_caps", "NEED CASH!"));
        } else {
            setText(row->getChildByName("require_txt"), text("hero_all_items_caps", "READY!"));
            listen(row->getChildByName("upgrade_btn"), sharedSelfAs<Object>(), "rankUpClass:");
        }
        // These stats are gains already and are shown as they come, unlike `stats_next` on the
        // level tab, from which the hero's present values are subtracted.
        const Value gains = payload.objectForKey("next_class_rank_stats");
        setText(row->getChildByName("info_txt"),
                format("hero_rank_next", "<color:#FFFFFF>CLASS RANK %li:</color> +%li ATK, +%li DEF",
                       {Value(static_cast<long long>(rank + 1)), Value(static_cast<long long>(number(gains.objectForKey("attack")))),
                        Value(static_cast<long long>(number(gains.objectForKey("defense"))))}));
        setText(row->getChildByName("title_txt"), text("hero_class_rank_caps", "CLASS RANK"));
        auto cost = row->getChildByName("cost_txt");
        setText(cost, textOf(cashRequirement));
        if (cashShort) colorLabel(cost, kRed);
        replaceImage(sharedSelfAs<Object>(), row->getChildByName("cost_icon"), Value(kMoneyIcon));
        setButtonText(row->getChildByName("upgrade_btn"), text("hero_rank_up_caps", "RANK UP"));
        row->setPosition({0, y});
        // y is 0 or negative, so subtracting it adds height: with four items y is -136 and the
        // result is 309 + 136 = 445.
        height = kLevelRowsHeight - y;
    } else {
        row = messageRow(text("hero_rank_level_max", "MAX CLASS RANK REACHED!"));
        if (!row) return;
    }
    holder->addChildWithName(row, "rank_up_plank");
    setScrollHeight(height, true);
    playOpenFrame();
}

// ---- powers tab ------------------------------------------------------------------------------------

void XRHeroUpgradeLayer::identifierPowersReady(const Value& identifier, const Value& data) {
    // Fills the page header, then rebuilds the list of powers as foldable sections: the hero's own
    // active and passive skills first, then a pair of sections for each class.
    const Value payload = data.objectForKey(textOf(identifier));
    const Value hero = heroValue(payload.objectForKey("lieutenantInfo"));
    auto p = page("page_powers", "powersPage");
    if (!p) return;
    const int64_t rank = number(payload.objectForKey("class_rank"));
    const Value coins = payload.objectForKey("coins");
    const Value favor = payload.objectForKey("reward_pts");
    setText(node(p, "rank_txt"), rankText(payload, 10));
    setText(node(p, "cost_lbl_txt"), text("comm_class_coins_caps", "CLASS COINS"));
    setText(node(p, "value_txt"), textOf(coins));
    setText(node(p, "name_txt"), textOf(hero.objectForKey("name")));
    setText(node(p, "bonus_txt"), bonusText(hero));
    const auto self = sharedSelfAs<Object>();
    replaceImage(self, node(p, "portrait"), hero.objectForKey("image_filename"));
    replaceImage(self, node(p, "icon_1"), Value(kClassCoinIcon));
    classIcons(p, hero, self);

    auto holder = std::dynamic_pointer_cast<KTExpandableListHolder>(node(p, "content_holder"));
    if (!holder) return;
    // Detached while the list is rebuilt, so that a height report from a half-built list does not
    // reach scrollHeightUpdated. It is set again once the sections have their places.
    holder->setDelegate(nullptr);
    holder->removeAllChildren();
    const Value skills = payload.objectForKey("skills");
    const std::string name = XRRecordText::upper(hero.objectForKey("name"));
    // Skills with class "0" are grouped under the hero's own name. The order of these calls is the
    // order in which sections are added, and a call that matches no power adds none.
    buildExpandableSection(skills, rank, coins, favor, "0", "Skill",
                           format("hero_active_skills", "ACTIVE %1$@ SKILLS", {Value(name)}), data, holder, "active_0");
    buildExpandableSection(skills, rank, coins, favor, "0", "Passive",
                           format("hero_passive_skills", "PASSIVE %1$@ SKILLS", {Value(name)}), data, holder, "passive_0");
    for (const auto& c : classesOf(hero)) {
        // The active and the passive section of a class share this title; only the child names,
        // such as "active_2" and "passive_2", tell them apart.
        const std::string title = XRDefines::getNameForClass(Value(c));
        buildExpandableSection(skills, rank, coins, favor, c, "Skill", title, data, holder, "active_" + c);
        buildExpandableSection(skills, rank, coins, favor, c, "Passive", title, data, holder, "passive_" + c);
    }
    // Accounts for the space above the list: a holder at y -155 gives an offset of 200. It is set
    // before the positions are updated and the height is read below.
    holder->setScrollHeightOffset(45 - holder->position().y);
    holder->updateExpandablePositions();
    holder->setDelegate(std::shared_ptr<KTExpandableListHolderDelegate>(sharedSelfAs<XRHeroUpgradeLayer>()));
    setScrollHeight(holder->getCurrentHeight(), true);
    playOpenFrame();
}

// Called by the list holder as its delegate when its height changes, for example when a section is
// folded.
void XRHeroUpgradeLayer::scrollHeightUpdated(KTExpandableListHolder& holder) {
    setScrollHeight(holder.getCurrentHeight(), false);
}

namespace {

// The requirement a power's next level still waits for, or "".
std::string requirementText(const Value& skills, const Value& next, int64_t classRank) {
    // The class rank is tested first and returns at once, so a required skill is named only when
    // the rank is high enough.
    const Value requiredLevel = next.objectForKey("required_level");
    if (!requiredLevel.isNil() && classRank < number(requiredLevel))
        return format("hero_class_rank_required", "Class Rank %1$@", {Value(textOf(requiredLevel))});
    std::string found;
    auto required = next.objectForKey("required_skill").asDictionary();
    auto list = skills.asArray();
    if (!required || !list) return found;
    // `required_skill` maps a skill id to a level. The loop does not stop at an unmet entry, so
    // with several of them the last one is the text shown.
    for (size_t i = 0; i < required->count(); ++i) {
        const int64_t id = number(required->keyAt(i));
        const int64_t level = number(required->valueAt(i));
        for (const Value& other : *list) {
            const Value info = infoOf(other);
            // Only the first entry with the id counts, as the break below ends the search. A
            // required id that is not in the list adds no text.
            if (number(info.objectForKey("skill_id")) != id) continue;
            const Value current = other.objectForKey("current");
            // A skill that is not learned fails at any level. Levels are stored from 0 and shown
            // from 1, so a required level of 2 is shown as 3.
            if (!current.isDictionary() || number(current.objectForKey("level")) < level)
                found = format("hero_power_required", "Requires %1$@ %2$lu",
                               {Value(textOf(info.objectForKey("name"))), Value(static_cast<long long>(level + 1))});
            break;
        }
    }
    return found;
}

}  // namespace

// Collects the powers of one class and one type into one foldable section of the container.
// `skills` is the whole list, needed to work out requirements between powers, and `returnData` is
// the whole reply, which travels with each row to the power screen and back.
void XRHeroUpgradeLayer::buildExpandableSection(const Value& skills, int64_t classRank, const Value& classCoins,
                                                const Value& favorPoints, const std::string& classType,
                                                const std::string& powerType, const std::string& title,
                                                const Value& returnData,
                                                const std::shared_ptr<KTExpandableListHolder>& container,
                                                const std::string& childName) {
    auto list = skills.asArray();
    if (!list) return;
    const auto self = sharedSelfAs<Object>();
    std::shared_ptr<KTExpandableList> section;
    int members = 0;
    for (size_t i = 0; i < list->count(); ++i) {
        const Value entry = list->at(i);
        const Value info = infoOf(entry);
        if (textOf(info.objectForKey("class")) != classType || textOf(info.objectForKey("type")) != powerType) continue;
        auto row = clipOf(getAssetForLinkName("plank_power"));
        if (!row) continue;
        const Value current = entry.objectForKey("current");
        const Value next = entry.objectForKey("next");
        const bool learned = current.isDictionary();
        const bool hasNext = next.isDictionary();
        row->setScale(0.95f);
        // Placed by the count of rows made so far and not by the index in the full list, so
        // filtered entries leave no gaps: the third match stands at y -136.
        row->setPosition({8, -kRowHeight * static_cast<float>(members)});
        setText(row->getChildByName("title_txt"), textOf(info.objectForKey("name")));
        // Stored level 0 reads "LVL 1"; a power not learned yet shows no level.
        setText(row->getChildByName("lvl_txt"),
                learned ? format("comm_lvl_num_caps", "LVL %1$i",
                                 {Value(static_cast<long long>(number(current.objectForKey("level")) + 1))})
                        : std::string());
        setText(row->getChildByName("info_txt"), textOf(info.objectForKey("desc")));
        replaceImage(self, row->getChildByName("holder"), info.objectForKey("img"));
        auto costLabel = row->getChildByName("cost_lbl_txt");
        auto cost = row->getChildByName("cost_txt");
        // A learned power shows only its state here; the price of its next level appears on the
        // power screen. One not learned shows the price of `next`, in red when the coins fall
        // short, and a grey picture. The row can be tapped in either case.
        if (learned) {
            if (hasNext) {
                setText(costLabel, text("hero_click_upgrade", "Tap to Upgrade"));
            } else {
                setText(costLabel, text("hero_fully_upgraded", "Fully Upgraded!"));
                colorLabel(costLabel, kFullyUpgraded);
            }
            setText(cost, std::string());
        } else {
            setText(costLabel, text("comm_cost_header", "Cost:"));
            const Value price = next.objectForKey("cc_cost");
            setText(cost, textOf(price));
            if (number(classCoins) < number(price)) colorLabel(cost, kRed);
            replaceImage(self, row->getChildByName("cost_icon"), Value(kClassCoinIcon));
            setGrey(row->getChildByName("holder"), true);
        }
        // Worked out once and used twice: for the row's label, and as `requireText` for the power
        // screen, which does not get the skill list as a parameter of its own.
        const std::string requirement = hasNext ? requirementText(skills, next, classRank) : std::string();
        auto requirementHolder = clipOf(row->getChildByName("requirement_holder"));
        if (requirementHolder) setText(requirementHolder->getChildByName("requirement_txt"), requirement);
        setShown(requirementHolder, !requirement.empty());

        // The whole row is the button. Its parameters are fixed when the row is built, so each
        // reply has to rebuild the rows. A missing level is left out, and the power screen tells
        // by that whether the power is learned or complete.
        listen(row, self, "openPowerDetails:withParams:",
               presentPairs({{"lieutenant_id", mLieutenantID},
                             {"skillDict", learned ? current : Value()},
                             {"skillDictNext", hasNext ? next : Value()},
                             {"classCoins", classCoins},
                             {"favorPoints", favorPoints},
                             {"returnData", returnData},
                             {"requireText", Value(requirement)}}));

        // Made at the first matching row, so a class without powers of this type gets no empty
        // section.
        if (!section) {
            section = std::dynamic_pointer_cast<KTExpandableList>(getAssetForLinkName("plank_expandable_list"));
            if (!section) return;
            section->setExpandable(true);
            section->setExpanded(true);
            section->topHeight = 28;
            if (auto top = section->top()) setText(top->getChildByName("title_txt"), title);
        }
        // The index in the full list makes the name unique within the section, while `members`
        // only sets the position.
        if (auto content = section->content()) content->addChildWithName(row, "power_" + std::to_string(i));
        ++members;
    }
    if (!section) return;
    // Three rows give 15 + 68 * 3 = 219. This must wait until the loop has counted all rows, and
    // stands before the section joins the container.
    section->contentHeight = 15 + kRowHeight * static_cast<float>(members);
    container->addChildWithName(section, childName);
}

// ---- the power screen --------------------------------------------------------------------------------

const Value& XRHeroUpgradePowerLayer::dataMap() const {
    // The same identifier as on the powers tab but another handler, so here a reply updates the
    // one power shown instead of the list.
    static const Value map = Value::dictionary({{"get_hero_class_powers", "identifier:upgradePower:"}});
    return map;
}

void XRHeroUpgradePowerLayer::configureWithDictionary(const Value& params) {
    mBackParams = params;
    mLieutenantID = params.objectForKey("lieutenant_id");
    // The reply the list was drawn from, kept for the way back. Without it in the parameters an
    // earlier value stays.
    if (!params.objectForKey("returnData").isNil()) mTabData = params.objectForKey("returnData");
    fillPage(params);
    if (auto d = baseDelegate()) d->baseLayerSetScrollContentHeightAndGotoOrigin(this, kPowerScreenHeight, true);
    titleAndBackMenu(*this);
}

// Draws the power from a dictionary with the keys of a power row. It runs at configuration and
// again after each upgrade, so it has to reset what an earlier run left behind.
void XRHeroUpgradePowerLayer::fillPage(const Value& d) {
    auto p = mV();
    if (!p) return;
    const Value current = d.objectForKey("skillDict");
    const Value next = d.objectForKey("skillDictNext");
    // A learned power is described by its present level, one not learned by its first level to
    // buy.
    const Value info = current.isDictionary() ? current : next;
    // Remembered for the purchase request and for finding this power in the reply.
    mPowerID = info.objectForKey("skill_id");
    const std::string requirement = textOf(d.objectForKey("requireText"));

    auto status = p->getChildByName("full_upgrade_txt");
    // Having no next level comes before a requirement. With neither, the label is hidden below and
    // its old text does not matter.
    if (!next.isDictionary()) {
        setText(status, text("hero_fully_upgraded", "Fully Upgraded!"));
        colorLabel(status, {0, 254, 4});
    } else if (!requirement.empty()) {
        setText(status, requirement);
        colorLabel(status, {254, 0, 4});
    }
    setShown(status, !next.isDictionary() || !requirement.empty());

    const auto self = sharedSelfAs<Object>();
    const std::string classCoins = text("comm_class_coins_caps", "CLASS COINS");
    setText(p->getChildByName("cost_lbl_txt"), classCoins);
    setText(p->getChildByName("value_txt"), textOf(d.objectForKey("classCoins")));
    replaceImage(self, p->getChildByName("icon_1"), Value(kClassCoinIcon));
    setText(p->getChildByName("name_txt"), textOf(info.objectForKey("name")));
    replaceImage(self, p->getChildByName("power_icon"), info.objectForKey("img"));
    // Both the present and the next level go through this, so both are numbered from 1: stored
    // level 0 reads "LVL 1".
    const auto levelText = [](const Value& level) {
        return format("hero_level_desc", "<color:#FFFFFF>LVL %1$d:</color> <color:#0099FF>%2$@</color>",
                      {Value(static_cast<long long>(number(level.objectForKey("level")) + 1)),
                       Value(textOf(level.objectForKey("long_desc")))});
    };
    setText(p->getChildByName("bonus_txt"),
            current.isDictionary()
                ? levelText(current)
                : text("hero_level_desc_0",
                       "<color:#FFFFFF>LVL 0:</color> <color:#0099FF>Upgrade to unlock this power</color>"));

    auto holder = clipOf(p->getChildByName("content_holder"));
    if (!holder) return;
    // Cleared before the early return, so the payment rows of an earlier run do not stay under a
    // power that is complete or still waits for a requirement.
    holder->removeAllChildren();
    if (!next.isDictionary() || !requirement.empty()) return;
    const std::string nextText = levelText(next);

    // One payment row: the locked look when short, else the button that pays.
    const auto addRow = [&](bool locked, const char* handler, const std::string& title, const std::string& costLabel,
                            const Value& price, const char* icon, float y, const char* name) {
        auto row = clipOf(getAssetForLinkName(locked ? "plank_upgrade_locked" : "plank_upgrade"));
        if (!row) return;
        if (!locked) listen(row->getChildByName("upgrade_btn"), self, handler);
        setText(row->getChildByName("info_txt"), nextText);
        // This plank has two cost fields; a power has one price per row, which goes into the
        // second, so the first is blanked.
        setText(row->getChildByName("cost_txt"), std::string());
        setText(row->getChildByName("title_txt"), title);
        setButtonText(row->getChildByName("upgrade_btn"), text("comm_upgrade_caps", "UPGRADE"));
        setText(row->getChildByName("cost_lbl_txt"), costLabel);
        setText(row->getChildByName("cost_2_txt"), textOf(price));
        replaceImage(self, row->getChildByName("cost_2_icon"), Value(icon));
        row->setPosition({0, y});
        holder->addChildWithName(row, name);
    };
    const Value coinCost = next.objectForKey("cc_cost");
    // Each row is locked by its own balance alone: too few class coins do not close the credits
    // row below.
    addRow(number(d.objectForKey("classCoins")) < number(coinCost), "upgradeClassCoins:",
           text("comm_use_class_coins_caps", "USE CLASS COINS"), classCoins, coinCost, kClassCoinIcon, 0,
           "class_coin_plank");
    // Offered only when the next level says so. The offset of -106 puts the row under the class
    // coin row.
    if (next.objectForKey("fp_available").boolValue()) {
        const Value favorCost = next.objectForKey("fp_cost");
        addRow(number(d.objectForKey("favorPoints")) < number(favorCost), "upgradeFavorPoints:",
               text("comm_use_favor_points_caps", "USE POWER CREDITS"), text("comm_favor_points_caps", "POWER CREDITS"),
               favorCost, "common_graphics/icon_favor.png", -106, "favor_point_plank");
    }
}

void XRHeroUpgradePowerLayer::subNavBackClicked() {
    if (auto d = baseDelegate()) d->baseLayerBack(this);
}

// Sends the purchase through the factory with `level_up` 1; the page changes only when
// identifierUpgradePower gets the reply. The sound does not wait for that reply.
void XRHeroUpgradePowerLayer::upgrade(const char* paymentType) {
    if (auto f = factory())
        f->submitUserActionWithParams(Value("get_hero_class_powers"),
                                      presentPairs({{"payment_type", Value(paymentType)},
                                                    {"class_power_id", mPowerID},
                                                    {"lieutenant_id", mLieutenantID},
                                                    {"level_up", Value(1)}}));
    playSound(sharedSelfAs<Object>(), "upgrade_hero_skill");
}

void XRHeroUpgradePowerLayer::upgradeClassCoins() { upgrade("class_coins"); }

void XRHeroUpgradePowerLayer::upgradeFavorPoints() { upgrade("favor_points"); }

void XRHeroUpgradePowerLayer::identifierUpgradePower(const Value& identifier, const Value& data) {
    // Stored before anything else and in full, with the payload still under its identifier,
    // because it goes back as `tabData` and the powers tab reads it like a reply.
    mTabData = data;
    const Value payload = data.objectForKey(textOf(identifier));
    const int64_t power = number(mPowerID);
    if (auto list = payload.objectForKey("skills").asArray())
        for (const Value& entry : *list) {
            // Powers are matched by id through infoOf, so a power bought for the first time, now
            // under `current`, is found as well.
            if (number(infoOf(entry).objectForKey("skill_id")) != power) continue;
            const Value current = entry.objectForKey("current");
            const Value next = entry.objectForKey("next");
            // Passes the new levels and balances under the keys of a power row, so fillPage needs
            // no second form.
            fillPage(presentPairs({{"skillDict", current.isDictionary() ? current : Value()},
                                   {"skillDictNext", next.isDictionary() ? next : Value()},
                                   {"classCoins", payload.objectForKey("coins")},
                                   {"favorPoints", payload.objectForKey("reward_pts")}}));
            return;
        }
    // Reached only when the reply does not list this power; there is nothing to show then, so the
    // screen goes back.
    if (auto d = baseDelegate()) d->baseLayerBack(this);
}

// Opens the upgrade screen on its powers tab with the latest reply as `tabData`, so selectTab
// draws the list at once, with a level just bought in it, and sends no request. The result is true
// with or without a delegate.
bool XRHeroUpgradePowerLayer::pressBackCustom() {
    if (auto d = baseDelegate())
        d->baseLayerGetSceneInformationWithParams(
            this, Value("XRHeroUpgradeLayer"),
            presentPairs({{"tab", Value("powers")}, {"lieutenant_id", mLieutenantID}, {"tabData", mTabData}}));
    return true;
}

// The name, colons included, must equal the string used for adding and removing the frame
// callback.
XR_HANDLERS(XRUpgradePopupContents, XR_HANDLER("removeStatIcon:atFrame:", removeStatIconAtFrame));
// Names with "identifier:" are reached through dataMap, the others through listen; each must match
// its string there exactly.
XR_HANDLERS(XRHeroUpgradeLayer, XR_HANDLER("identifier:levelReady:", identifierLevelReady),
            XR_HANDLER("identifier:classReady:", identifierClassReady),
            XR_HANDLER("identifier:powersReady:", identifierPowersReady), XR_HANDLER("setLevel:", setLevel),
            XR_HANDLER("setClass:", setClass), XR_HANDLER("setPowers:", setPowers),
            XR_HANDLER("subNavBackClicked", subNavBackClicked), XR_HANDLER("levelUpHero:", levelUpHero),
            XR_HANDLER("rankUpClass:", rankUpClass),
            XR_HANDLER("openPowerDetails:withParams:", openPowerDetailsWithParams));
// The two upgrade names are passed to addRow in fillPage as text, so a change of name has to be
// made in both places.
XR_HANDLERS(XRHeroUpgradePowerLayer, XR_HANDLER("identifier:upgradePower:", identifierUpgradePower),
            XR_HANDLER("subNavBackClicked", subNavBackClicked), XR_HANDLER("upgradeClassCoins:", upgradeClassCoins),
            XR_HANDLER("upgradeFavorPoints:", upgradeFavorPoints));
