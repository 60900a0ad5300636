/*
 * Shows an upgrade's current and next level with requirements, donors and build countdown, and
 * submits donations, item donations and builds. The first configuration and the replies to those
 * three actions meet in populatePageWithDictionaryAndGotoOrigin, which picks the header, bottom
 * menu and buttons from a state number, then has the panel fill itself. Build permission, tower id
 * and donation tiers are kept in the layer, so a reply that leaves them out doesn't lose them. The
 * layer owns the build timer, but its ticks write into the panel's label and progress bar, so it
 * must be stopped when the layer exits.
 */
#include "game/alliance/upgrades/XREmpireUpgradeExpandedLayer.h"

#include <algorithm>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTDisplayExtras.h"
#include "framework/ui/util/KTConstants.h"
#include "game/alliance/upgrades/XRUpgradeSupport.h"
#include "game/store/shop/XRItemPlanks.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"

// The quoted selectors are the link between a tap or reply and its method: listen, war::listenOnly
// and dataMap() name handlers by this text. Renaming one needs the same change in those strings,
// and the compiler won't report a mismatch.
XR_HANDLERS(XREmpireUpgradeExpandedInfoPanel,
            XR_HANDLER("pressContributorPlank:withParams:", pressContributorPlankWithParams));
XR_HANDLERS(XREmpireUpgradeExpandedLayer, XR_HANDLER("identifier:actionDataReceived:", identifierActionDataReceived),
            XR_HANDLER("pressDonate:withParams:", pressDonateWithParams),
            XR_HANDLER("pressPurchase:withParams:", pressPurchaseWithParams),
            XR_HANDLER("pressBack:withParams:", pressBackWithParams),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup));

using namespace upgrades;

namespace {

const sg::Color3B kRed{255, 0, 0}, kWhite{255, 255, 255};

// Gives null when the loader isn't a KTUIMenu, so callers have to test the row before placing it.
KTMovieClipPtr asset(const ObjectPtr& loader, const std::string& symbol) {
    auto scene = std::dynamic_pointer_cast<KTUIMenu>(loader);
    return scene ? clipOf(scene->getAssetForLinkName(symbol)) : nullptr;
}

// Pieces of an item requirement still missing (0 for other requirements).
long long missingPieces(const Value& requirement) {
    if (!requirement.hasKey("item")) return 0;
    // Goes below zero when more is owned than needed: 5 required and 2 owned gives 3, but 7 owned
    // gives -2. Callers therefore test for a positive result and not for a non-zero one.
    return heroes::number(requirement["amt_req"]) - heroes::number(requirement["owned"]);
}

}  // namespace

// ---- info panel -----------------------------------------------------------------------------------

void XREmpireUpgradeExpandedInfoPanel::populateWithDictionaryAndLoader(const Value& upgrade, const ObjectPtr& loader) {
    // The base class fills first, so the texts set below win where both write the same child.
    XRDelegatedClip::populateWithDictionaryAndLoader(upgrade, loader);
    const Value r = shownLevel(upgrade);
    const long long s = stateOf(r);
    auto self = std::dynamic_pointer_cast<KTMovieClip>(shared_from_this());
    fillState(self, r);
    // Sets visibility both ways because the same panel is refilled after replies. A clock that
    // complete() has hidden comes back when the new state isn't 4.
    for (const char* name : {"icon_clock", "time_txt", "requires_txt_title"}) setShown(getChildByName(name), s != 4);
    setTextLabel(getChildByName("requires_txt_title"), text("comm_requires", "Requires:"));
    // States 0 and 4 keep the prefix empty and show the bare name. In state 1 a level named Radar
    // reads DONATE TO RADAR; that text has no trailing space of its own, so one is added, while
    // the other two bring theirs.
    std::string prefix;
    if (s == 1) prefix = text("empire_donate_to_caps", "DONATE TO") + " ";
    else if (s == 2) prefix = text("empire_ready_to_build_space_caps", "READY TO BUILD ");
    else if (s == 3) prefix = text("empire_building_space_caps", "BUILDING ");
    setTextLabel(getChildByName("name_txt"), prefix + upperCase(textOf(r["name"])));
    setTextLabel(getChildByName("info_txt"), textOf(r["info"]));
    setTextLabel(getChildByName("time_txt"), KTConstants::returnFormattedTimeHMMSS(r["buildTime"].doubleValue()));

    const Value requirements = r["requirements"];
    if (requirements.isArray()) {
        auto attach = clipOf(getChildByName("requirement_attach"));
        // Rows from the previous fill are removed first, otherwise a refill would stack a second
        // set on top of them.
        heroes::empty(attach);
        bool unmet = false;
        for (size_t i = 0; i < requirements.count(); ++i) {
            const Value q = requirements[i];
            const bool met = q["met"].boolValue();
            // Stays true once one requirement has failed, so a single unmet row is enough to turn
            // the title red after the loop.
            unmet = unmet || !met;
            auto row = asset(loader, met ? "requirement_met_txt" : "requirement_txt");
            const long long missing = missingPieces(q);
            if (row && attach) {
                // Three missing pieces of Steel show as "Steel (3)". A requirement without an
                // item, or one owned in full or in surplus, shows its name alone.
                setTextLabel(row, missing >= 1 ? stringWithFormat("%@ (%d)", Value(textOf(q["name"])), Value(missing))
                                               : textOf(q["name"]));
                row->setPosition({0, kRequirementTop - kRequirementStep * static_cast<float>(i)});
                attach->addChildWithName(row, "requirement_" + std::to_string(i));
            }
            if (q.hasKey("item")) {
                auto holder = clipOf(getChildByName("asset_holder"));
                heroes::loadImage(loader, holder, q["img"]);
                // The holder is shared by the whole list, so with several item requirements the
                // last one decides the tint. The default tint is set explicitly because the holder
                // may still be red from an earlier fill.
                if (holder) missing > 0 ? KTDisplayExtras::tintRed(holder.get()) : KTDisplayExtras::tintDefault(holder.get());
            }
        }
        shell::setLabelColor(getChildByName("requires_txt_title"), unmet ? kRed : kWhite);
    }

    const Value donors = r["contributors"];
    auto header = getChildByName("donation_header");
    // getHeight() reads this visibility to decide whether donor rows count, so it has to be set
    // before the layer measures the panel.
    setShown(header, s > 0 && donors.count() > 0);
    if (s > 0 && donors.count() > 0) {
        auto attach = clipOf(getChildByName("donation_attach"));
        heroes::empty(attach);
        for (size_t i = 0; i < donors.count(); ++i) {
            auto row = asset(loader, "plank_leaderboard");
            if (!row || !attach) continue;
            // The donor's entries and its place, in a dictionary of the row's own.
            Value filled = Value::dictionary();
            if (auto source = donors[i].asDictionary())
                for (size_t k = 0; k < source->count(); ++k) filled.setObjectForKey(source->keyAt(k), source->valueAt(k));
            // Places follow the order of the reply and start at 1. Written after the copy, so this
            // number replaces a position the entry may have brought along.
            filled.setObjectForKey(Value("position"), Value(static_cast<long long>(i + 1)));
            row->populateWithDictionaryAndLoader(filled, loader);
            // The player_id is passed on under the key "id", which is the key the layer reads when
            // it opens the profile. The tap goes to this panel first, and the panel forwards it to
            // its delegate.
            listen(row, shared_from_this(), "pressContributorPlank:withParams:",
                   Value::dictionary({{"id", donors[i]["player_id"]}}));
            row->setPosition({0, -kDonorStep * static_cast<float>(i)});
            attach->addChildWithName(row, "plank_" + std::to_string(i));
        }
    }
}

// Measures the donor rows as they stand, so call it after the panel is filled. Rows spanning y
// -200 to 0 give 200 + kDonorsBase; a visible header without measurable rows gives kDonorsBase
// alone, and a hidden or absent header gives kWithoutDonors.
float XREmpireUpgradeExpandedInfoPanel::getHeight() {
    auto header = getChildByName("donation_header");
    if (!header || !header->isVisible()) return kWithoutDonors;
    auto attach = getChildByName("donation_attach");
    const CGBBox box = attach ? kt::getBounds(attach.get()) : CGBBox();
    return box.valid() ? box.max.y - box.min.y + kDonorsBase : kDonorsBase;
}

// Changes the panel's look only. The state, bottom menu and buttons stay as they were until a
// reply fills the page again.
void XREmpireUpgradeExpandedInfoPanel::complete() {
    setTextLabel(getChildByName("time_txt"), text("comm_complete_caps", "COMPLETE"));
    setShown(getChildByName("icon_clock"), false);
    setShown(getChildByName("building_progress"), false);
}

// The tap is dropped when the delegate is absent or doesn't implement the panel's delegate
// interface; the layer sets itself as delegate in configureWithDictionary.
void XREmpireUpgradeExpandedInfoPanel::pressContributorPlankWithParams(const Value&, const Value& contributor) {
    if (auto d = std::dynamic_pointer_cast<XREmpireUpgradeExpandedInfoPanelDelegate>(movieClipDelegate()))
        d->expandedInfoPanelSelectContributor(this, contributor);
}

// ---- header and donor row -------------------------------------------------------------------------

void XREmpireUpgradeExpandedHeader::populateWithDictionaryAndLoader(const Value& upgrade, const ObjectPtr& loader) {
    KTCustomType::populateWithDictionaryAndLoader(upgrade, loader);
    const Value shown = shownLevel(upgrade);
    // The icon comes from the level shownLevel picks, while the texts below describe the current
    // level, so the two can belong to different levels.
    if (!shown["icon"].isAbsent()) heroes::loadImage(loader, getChildByName("icon_holder"), shown["icon"]);
    const Value c = upgrade["current"];
    if (!c.isDictionary()) return;
    setTextLabel(getChildByName("name_txt"), upperCase(textOf(c["name"])));
    auto status = getChildByName("status_txt");
    // Level 0 means the upgrade isn't owned yet, so the status is a red notice and the level's
    // info text is left out.
    if (heroes::number(c["level"]) != 0) {
        setTextLabel(status, textOf(c["info"]));
    } else {
        setTextLabel(status, text("empire_not_acquired_caps", "NOT ACQUIRED"));
        shell::setLabelColor(status, kRed);
    }
    auto description = findChildByName("description_txt");
    if (auto label = textLabelOf(description)) label->setVerticalAlignment(0);   // from the top
    setTextLabel(description, textOf(c["description_txt"]));
}

void XREmpireUpgradeDonationPlank::populateWithDictionaryAndLoader(const Value& d, const ObjectPtr& loader) {
    XRLieutenantCommonPlank::populateWithDictionaryAndLoader(d, loader);
    setTextLabel(getChildByName("name_txt"), textOf(d["name"]));
    setTextLabel(getChildByName("points_txt"), "$" + KTConstants::formatMoneyFromNumber(d["contribution"]));
    setTextLabel(getChildByName("position_txt"), textOf(d["position"]));
    setTextLabel(getChildByName("level_txt"), textOf(d["lvl_txt"]));
    const Value rank = d["rank_idx"];
    // Tests for absent and nil, not for zero, so a rank of 0 still loads its picture. Rank 3 loads
    // battle_rank_2/rank_3.png.
    if (!rank.isAbsent() && !rank.isNil())
        heroes::loadImage(loader, getChildByName("rank_holder"), Value("battle_rank_2/rank_" + textOf(rank) + ".png"));
}

// ---- screen ---------------------------------------------------------------------------------------

bool XREmpireUpgradeExpandedLayer::initWithDictionary(const Value& d) {
    // Filling the page only ever turns this flag on, so it has to be cleared here for a new
    // screen.
    canBuild_ = false;
    return initWithLinkageAndDictionary("menu_expanded", d);
}

const Value& XREmpireUpgradeExpandedLayer::dataMap() const {
    // The three actions share one handler, which uses the identifier it receives to find its entry
    // in the reply.
    static const Value map = Value::dictionary({{"empire_upgrade_donate", "identifier:actionDataReceived:"},
                                                {"empire_upgrade_build", "identifier:actionDataReceived:"},
                                                {"empire_upgrade_donate_item", "identifier:actionDataReceived:"}});
    return map;
}

// Looks the panel up anew on each call and gives null when there is no root or the child is of
// another type. Callers must test it.
std::shared_ptr<XREmpireUpgradeExpandedInfoPanel> XREmpireUpgradeExpandedLayer::infoPanel() const {
    auto root = mV();
    return root ? std::dynamic_pointer_cast<XREmpireUpgradeExpandedInfoPanel>(root->getChildByName("info_panel")) : nullptr;
}

void XREmpireUpgradeExpandedLayer::configureWithDictionary(const Value& d) {
    shell::setTitle(this, text("empire_upgrade_title_caps", "EMPIRE UPGRADE"));
    // Set before the page is filled, so donor rows already have somewhere to report to when they
    // appear.
    if (auto panel = infoPanel()) panel->setMovieClipDelegate(shared_from_this());
    populatePageWithDictionaryAndGotoOrigin(d, true);
}

void XREmpireUpgradeExpandedLayer::identifierActionDataReceived(const Value& identifier, const Value& data) {
    // Accepts both reply shapes: the page nested under the action's own name, or the page as the
    // reply itself. Passing false afterwards keeps the player's scroll position.
    const Value entry = data[identifier.stringValue()];
    populatePageWithDictionaryAndGotoOrigin(entry.isDictionary() ? entry : data, false);
}

void XREmpireUpgradeExpandedLayer::populatePageWithDictionaryAndGotoOrigin(const Value& d, bool toOrigin) {
    auto root = mV();
    auto panel = infoPanel();
    if (!root || !panel) return;
    auto self = shared_from_this();
    const Value n = d["next"], c = d["current"];
    // The next level decides the state when there is one; without it, the page falls back to the
    // current level.
    const long long s = stateOf(n.isDictionary() ? n : c);
    setTextLabel(panel->getChildByNameSequence("donation_header|txt"), text("empire_donations_leaders", "Donations Leaders"));

    if (n.isDictionary()) {
        if (n["canBuild"].boolValue()) canBuild_ = true;
        const Value tower = n["towerFormationID"];
        // An id of 0 or more is taken, as number or text. A missing or negative one, such as -1,
        // leaves the stored id in place for the later requests.
        if ((tower.isNumber() || tower.isText()) && heroes::number(tower) >= 0) towerFormationID_ = tower;
        // An empty list doesn't replace the stored tiers, so the donate button keeps its amounts
        // after a reply without them.
        if (n["donationTiers"].isArray() && n["donationTiers"].count() > 0) donationTiers_ = n["donationTiers"];
        if (n.hasKey("availableDonations")) availableDonations_ = n["availableDonations"];
    }

    const Value progress = n["building_progress"];
    if (buildTimeLeft(n)) {
        if (auto label = textLabelOf(panel->getChildByName("time_txt"))) {
            // The old timer is stopped before its pointer is replaced, or it could go on ticking
            // beside the new one. The timer gets this layer as a plain pointer, which is why
            // onExit() has to stop it.
            if (timer_) timer_->stop();
            timer_ = KTTimer::timerWithLabelDelegateTimestampAndDuration(label, this, progress["time_stamp"].doubleValue(),
                                                                         progress["time_total_number"].doubleValue());
            timer_->start();
        }
    }

    const std::string headerLinkage = s == 3 || s == 4 ? "header_expanded_progress" : "header_expanded";
    auto holder = clipOf(root->getChildByName("holder"));
    // A header is built and filled only when the linkage changes or none is in place, so a reply
    // that keeps the same linkage leaves the header as it is. The linkage is stored after the
    // asset was found, so a failed load is tried again on the next fill.
    if (holder && (headerLinkage != currentHeaderLinkage_ || !holder->getChildByName("header"))) {
        holder->removeChildByName("header");
        if (auto header = clipOf(getAssetForLinkName(headerLinkage))) {
            header->populateWithDictionaryAndLoader(d, self);
            holder->addChildWithName(header, "header");
            currentHeaderLinkage_ = headerLinkage;
        }
    }

    panel->populateWithDictionaryAndLoader(d, self);

    // States 0 and 1 get the donate menu. Purchase asks the next level itself for state 2, because
    // s may have come from the current level; what remains, such as 3 and 4, gets the menu with
    // just the back button.
    const std::string subnav = s == 0 || s == 1 ? "subnav_donate" : (s > 1 && stateOf(n) == 2 ? "subnav_purchase" : "subnav_back");
    if (subnav != currentSubnavLinkage_ || !currentSubNav_) {
        if (auto menu = clipOf(getAssetForLinkName(subnav))) {
            currentSubNav_ = menu;
            currentSubnavLinkage_ = subnav;
            auto back = menu->getChildByName("back_btn");
            listen(back, self, "pressBack:withParams:");
            heroes::setButtonText(back, text("comm_back_caps", "BACK"));
            setSecondaryMenus(Value::array({Value(std::static_pointer_cast<Object>(menu))}));
        }
    }
    if (currentSubNav_) {
        if (auto donate = currentSubNav_->findChildByName("donate_btn")) {
            setGrey(donate, s != 1);
            // Runs on each fill even when the menu is reused, because n is bound here as the
            // handler's parameter and a reply brings a new level. Outside state 1, or without
            // tiers, no donate handler is attached here.
            if (s == 1 && donationTiers_.count() > 0) war::listenOnly(donate, self, "pressDonate:withParams:", n);
            heroes::setButtonText(donate, text("donate_caps", "DONATE"));
        }
        if (auto purchase = clipOf(currentSubNav_->findChildByName("purchase_btn"))) {
            // Until building is allowed, the lock clip stays on the button and no purchase handler
            // is attached here.
            if (canBuild_) {
                purchase->removeChildByName("purchase_locked");
                war::listenOnly(purchase, self, "pressPurchase:withParams:", n);
            }
            heroes::setButtonText(purchase, text("comm_purchase_caps", "PURCHASE"));
        }
    }
    // Must come after the panel was filled, because its height depends on the donor rows just
    // added.
    shell::setScrollHeight(this, panel->getHeight() + kContentBelowPanel, toOrigin);
}

// Names the items still short, in requirement order. Showing the donation list and reading its
// answer both rely on this order and count, so the two must go on using the same method.
std::vector<std::string> XREmpireUpgradeExpandedLayer::missingItems(const Value& level) {
    std::vector<std::string> out;
    const Value requirements = level["requirements"];
    for (size_t i = 0; i < requirements.count(); ++i)
        if (missingPieces(requirements[i]) > 0) out.push_back(textOf(requirements[i]["name"]));
    return out;
}

void XREmpireUpgradeExpandedLayer::pressDonateWithParams(const Value&, const Value& level) {
    Value options = Value::array();
    for (const auto& name : missingItems(level)) options.append(Value(name));
    for (size_t i = 0; i < donationTiers_.count(); ++i)
        options.append(Value("$" + KTConstants::formatMoneyFromNumber(donationTiers_[i])));
    // Cancel goes last and is added unconditionally, so the list has at least one entry and
    // options[0] below is valid. With Steel missing and tiers 100 and 500, the entries are Steel,
    // $100, $500, Cancel.
    options.append(Value(text("comm_cancel", "Cancel")));
    click(this);
    if (auto d = baseDelegate())
        d->baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
            this, options, Value(text("empire_donations", "Donations")), options[0], shared_from_this(),
            Value::dictionary({{"tiers", options}, {"item", level}}));
}

void XREmpireUpgradeExpandedLayer::selectionListDoneWithOptionsUserData(const Value&, const Value& option,
                                                                       const Value& u) {
    const std::string label = textOf(option);
    if (label.empty() || label == text("comm_cancel", "Cancel")) {
        sound(this, "cancel_and_back_button_press");
        return;
    }
    sound(this, "chaching");
    const Value level = u["item"];
    // Worked out again from the level carried in the user data, not from the page's newest one, so
    // the count matches the list the player saw.
    const auto items = missingItems(level);
    const Value ids = Value::dictionary({{"power_id", level["upgradeID"]}, {"tower_formation_id", towerFormationID_}});
    // Item names are checked before amounts, and an item request carries no amount.
    if (std::find(items.begin(), items.end(), label) != items.end()) {
        submit(this, "empire_upgrade_donate_item", ids);
        return;
    }
    const Value listed = u["tiers"];
    for (size_t i = 0; i < listed.count(); ++i) {
        // The user data holds the whole option list, so the item entries in front are skipped and
        // their count is subtracted. In Steel, $100, $500, Cancel, picking $500 is index 2, which
        // becomes tier 1.
        if (textOf(listed[i]) != label || i < items.size()) continue;
        const size_t tier = i - items.size();
        // The tiers are read from the layer and may have been replaced by a reply while the list
        // was open, so the index is checked again before use.
        if (tier >= donationTiers_.count()) return;
        Value params = ids.copy();
        // Sends the raw tier value, since the label holds formatted money text.
        params.setObjectForKey(Value("amount"), donationTiers_[tier]);
        submit(this, "empire_upgrade_donate", params);
        return;
    }
}

// A highlighted choice only makes a sound; the donation is submitted when the list reports that it
// is done.
void XREmpireUpgradeExpandedLayer::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) {
    click(this);
}

void XREmpireUpgradeExpandedLayer::selectionListClosePopup(const Value& list) {
    if (auto d = baseDelegate()) d->baseLayerSelectionListDone(this, list.asObject());
}

void XREmpireUpgradeExpandedLayer::pressPurchaseWithParams(const Value&, const Value& level) {
    click(this);
    // The level comes from the button binding, but the tower id comes from the layer, which may
    // have kept it from an earlier page.
    submit(this, "empire_upgrade_build",
           Value::dictionary({{"power_id", level["upgradeID"]}, {"tower_formation_id", towerFormationID_}}));
}

void XREmpireUpgradeExpandedLayer::pressBackWithParams(const Value&, const Value&) {
    sound(this, "cancel_and_back_button_press");
    if (auto d = baseDelegate()) d->baseLayerBack(this);
}

void XREmpireUpgradeExpandedLayer::expandedInfoPanelSelectContributor(KTMovieClip*, const Value& contributor) {
    submit(this, "XRProfilePopup", Value::dictionary({{"id", contributor["id"]}}));
}

void XREmpireUpgradeExpandedLayer::timerSetFormattedStringOnLabelForTimeWithMaxTime(KTTimer* timer, KTLabel*,
                                                                                    double remaining, double maxTime) {
    auto panel = infoPanel();
    // Ignores ticks from a timer that has since been replaced, so an old countdown can't overwrite
    // the new one's text.
    if (!panel || !timer || timer != timer_.get()) return;
    const std::string shown = KTConstants::returnFormattedTime(remaining);
    auto label = textLabelOf(panel->getChildByName("time_txt"));
    // Compares with what the label shows now, not with the last tick's text. Filling the panel
    // writes the full build time into this label, and the next tick puts the remaining time back;
    // an unchanged text isn't set again.
    if (label && (!label->string() || label->string()->string() != shown)) setTextLabel(label, shown);
    if (auto progress = std::dynamic_pointer_cast<XRBuildingProgress>(panel->getChildByName("building_progress")))
        progress->updateWithTimeAndMaxTime(remaining, maxTime);
}

void XREmpireUpgradeExpandedLayer::timerFinishedCountingForLabel(KTTimer* timer, KTLabel*) {
    // The same identity test as for ticks: a replaced timer must not mark the new build as
    // complete.
    if (!timer || timer != timer_.get()) return;
    if (auto panel = infoPanel()) panel->complete();
}

void XREmpireUpgradeExpandedLayer::onExit() {
    // With the menu pointer empty, the next fill builds a new menu even if the stored linkage name
    // is the same.
    currentSubNav_.reset();
    if (timer_) {
        // Stopped before the base class exits, so no tick reaches a layer that is being taken
        // down.
        timer_->stop();
        timer_.reset();
    }
    XRLayerBase::onExit();
}
