/*
 * Shows one hero in a popup, with stats, star rank, a sideways gallery of skins and a grid of
 * power items, and turns its buttons into server actions. configureWithDictionary fills the body
 * and the card first, then wires buttons and the scroller, because the skin pages it greys and
 * pages through are created by that fill. The hero, its skin list and the seat stay in members
 * that the handlers read later, together with the scroller's current segment. Closing, purchasing
 * and unlocking submit actions, while assigning posts a notification; all four end in closePopup.
 */
#include "game/heroes/XRLieutenantAssignPopup.h"

#include <algorithm>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRDefines.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/heroes/records/XRNotificationCenter.h"
#include "platform/scenegraph/Actions.h"

using namespace heroes;

namespace heroes {

// Gives the key of the first seat, apart from assignSeat, whose "lt" entry is the same hero. The
// result is nil when the hero sits nowhere else or when seats is not a dictionary, since the null
// map ends the loop at once.
Value otherSeatOf(const Value& hero, const Value& seats, const std::string& assignSeat) {
    auto map = seats.asDictionary();
    for (size_t i = 0; map && i < map->count(); ++i) {
        const std::string seat = textOf(map->keyAt(i));
        if (seat != assignSeat && sameHero(map->valueAt(i).objectForKey("lt"), hero)) return Value(seat);
    }
    return Value();
}

// Optional keys are left out rather than sent as nil. With the hero already in seat "a" and
// assignSeat "b", the result has assign_seat "b" and force_assign_seat "a"; a hero found in no
// other seat gets no force_assign_seat.
Value forceAssignParams(const Value& hero, const std::string& assignSeat, const Value& skinId, const Value& seats) {
    Value params = Value::dictionary({{"assign_seat", Value(assignSeat)}, {"assign_lt", hero}});
    if (!skinId.isNil()) params.setObjectForKey(Value("skin"), skinId);
    const Value other = otherSeatOf(hero, seats, assignSeat);
    if (!other.isNil()) params.setObjectForKey(Value("force_assign_seat"), other);
    return params;
}

}  // namespace heroes

// ---- the card ----------------------------------------------------------------------------------

void XRLieutenantFull::populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) {
    int64_t attack = number(hero.objectForKey("attack"));
    int64_t defense = number(hero.objectForKey("defense"));
    const Value power = hero.objectForKey("power");
    if (power.isDictionary()) {
        // A zero in the power record keeps the hero's own figure: attack 40 with a power attack of
        // 0 still shows 40, with a power attack of 55 it shows 55.
        if (number(power.objectForKey("attack")) != 0) attack = number(power.objectForKey("attack"));
        if (number(power.objectForKey("defense")) != 0) defense = number(power.objectForKey("defense"));
        // The percent is used directly as a scale, so it is a fraction: 0.5 fills half the bar,
        // and anything above 1 is held at a full bar.
        if (auto bar = progress_bar()) bar->setScaleX(std::clamp(power.objectForKey("percent").floatValue(), 0.0f, 1.0f));
    }
    const Value owned = hero.objectForKey("owned");
    const Value level = hero.objectForKey("level");
    const bool showLevel = !owned.isNil() && !level.isNil();
    setShown(progress_txt(), showLevel);
    if (showLevel) {
        // Levels count from zero in the data and from one on screen, capped at the maximum: level
        // 4 of 10 reads 5/10, level 10 of 10 stays 10/10. A hero not owned shows level 1.
        const int64_t l = number(owned) >= 1 ? number(level) + 1 : 1;
        const int64_t maxLevel = number(hero.objectForKey("maxLevel"));
        setText(progress_txt(), format("hero_level_comp", "LV %1$d/%2$d",
                                       {Value(static_cast<long long>(std::min(l, maxLevel))), Value(static_cast<long long>(maxLevel))}));
    }
    // Stars are also stored from zero, and the raised number serves both the text and the picture
    // name: star 2 reads "3 STARS" and loads icon_star_3.png.
    const int64_t stars = number(hero.objectForKey("star")) + 1;
    std::string starLine = format("hero_stars_atk_def", "%1$d STARS: %2$d Attack / %3$d Defense",
                                  {Value(static_cast<long long>(stars)), Value(static_cast<long long>(attack)),
                                   Value(static_cast<long long>(defense))});
    if (power.isDictionary() && power.hasKey("icon_text")) starLine += "\n" + textOf(power.objectForKey("icon_text"));
    setText(star_txt(), starLine);
    empty(star_holder());
    loadImage(loader, star_holder(), Value("common_graphics/icon_star_" + std::to_string(stars) + ".png"));
    const Value next = hero.objectForKey("next_power");
    // Without a next power the text is set to an empty string, so a line from an earlier fill does
    // not linger.
    setText(next_txt(), next.isDictionary()
                            ? format("hero_stars_atk_def_next", "NEXT STAR: %1$d Attack / %2$d Defense\n%3$@",
                                     {Value(static_cast<long long>(number(next.objectForKey("attack")))),
                                      Value(static_cast<long long>(number(next.objectForKey("defense")))),
                                      next.objectForKey("icon_text")})
                            : std::string());

    // The gallery: with two or more skins, the last one also in front and the first also at the end.
    auto scroller = segmented_scroller_holder();
    KTLayerBase* layer = layerOf(loader);
    std::vector<Value> skins;
    if (auto list = hero.objectForKey("skinChoices").asArray()) skins.assign(list->begin(), list->end());
    if (scroller && layer) {
        scroller->removeAllChildren();
        // The padding goes into a copy, because the segment count further down must be the number
        // of real skins. Skins with ids 3 and 7 give the pages 7, 3, 7, 3, so real skin i lies on
        // page i + 1.
        std::vector<Value> gallery = skins;
        if (skins.size() >= 2) {
            gallery.insert(gallery.begin(), skins.back());
            gallery.push_back(skins.front());
        }
        for (size_t p = 0; p < gallery.size(); ++p) {
            auto picture = clipOf(layer->getAssetForLinkName("giant_image_holder"));
            if (!picture) break;
            loadImage(loader, picture, gallery[p].objectForKey("fullImage"));
            // Pages sit edge to edge by multiplying the index with the picture's own width, which
            // relies on each holder having the same width.
            picture->setPosition({static_cast<float>(p) * picture->holderSize().width, 0});
            // clipsMatchingSkinWithId reads the id back out of this name as its third part, so the
            // two must change together. A padded copy carries the id of its original, as in
            // holder_0_7 and holder_2_7.
            scroller->addChildWithName(picture, "holder_" + std::to_string(p) + "_" +
                                                    std::to_string(number(gallery[p].objectForKey("unlockId"))));
        }
        scroller->fixBoundsUpwards();
        scroller->setScrollAutoSize(true);
        scroller->setScrollRubberBanding(true);
        scroller->segments = static_cast<unsigned>(skins.size());
        // Must agree with the padding above: one extra page at each end exactly when there are two
        // or more skins.
        scroller->loopDummies = skins.size() > 1 ? 1 : 0;
        if (skins.size() <= 1) scroller->setScrollEnabled(false);
    }
    if (auto bio = bio_clip()) setText(bio->info_txt(), textOf(hero.objectForKey("infoText")));
}

// Collects each gallery page that shows the skin, the padded copies included, so a caller can
// treat a skin and its copy alike. The result is empty before the card has been filled.
std::vector<std::shared_ptr<KTMovieClip>> XRLieutenantFull::clipsMatchingSkinWithId(const Value& skinId) const {
    std::vector<std::shared_ptr<KTMovieClip>> out;
    auto scroller = segmented_scroller_holder();
    if (!scroller) return out;
    const int64_t id = number(skinId);
    for (const auto& name : scroller->subclipNames()) {
        std::vector<std::string> parts;
        size_t start = 0;
        // Cuts the name at the underscores: "holder_2_7" becomes "holder" and "2" here, and the
        // rest after the last underscore, "7", is added after the loop.
        for (size_t at; (at = name.find('_', start)) != std::string::npos; start = at + 1) parts.push_back(name.substr(start, at - start));
        parts.push_back(name.substr(start));
        // Names with fewer than three parts cannot carry an id and are passed over.
        if (parts.size() > 2 && std::atoll(parts[2].c_str()) == id)
            if (auto clip = clipOf(scroller->findChildByName(name))) out.push_back(clip);
    }
    return out;
}

// ---- the popup's body --------------------------------------------------------------------------

std::shared_ptr<XRLieutenantFull> XRLieutenantAssignPopupContents::card() const {
    auto h = holder();
    return h ? h->lieutenant_full() : nullptr;
}

// Also called by updateSkinSelection, which replaces the hero's name with that of the skin in
// view.
void XRLieutenantAssignPopupContents::setName(const Value& name) { setText(name_txt(), XRRecordText::upper(name)); }

void XRLieutenantAssignPopupContents::populateWithDictionaryAndLoader(const Value& hero, const ObjectPtr& loader) {
    if (auto c = card()) c->populateWithDictionaryAndLoader(hero, loader);
    setName(hero.objectForKey("name"));
    // A hero without a rarity leaves the name's colour as it was.
    if (const Value rarity = hero.objectForKey("rarity"); !rarity.isNil())
        if (auto name = name_txt()) name->setColor(XRDefines::getColorForRarityString(textOf(rarity)));
    const auto classes = classesOf(hero);
    // Both holders are cleared before loading, so a hero with one class does not keep a second
    // icon from an earlier fill.
    empty(class_holder_1());
    empty(class_holder_2());
    if (!classes.empty()) loadImage(loader, class_holder_1(), Value(XRDefines::getImageForClass(Value(classes[0]))));
    if (classes.size() >= 2) loadImage(loader, class_holder_2(), Value(XRDefines::getImageForClass(Value(classes[1]))));
    // The price depends here on ownership alone. The popup's configureWithDictionary hides it
    // again for a hero that cannot be bought.
    const bool none = number(hero.objectForKey("owned")) == 0;
    setShown(cost_txt(), none);
    if (none) setText(cost_txt(), "$" + KTConstants::formatMoneyFromNumber(hero.objectForKey("cost")));
    // Comes last because the content size has to be measured with the card already filled.
    if (auto c = card()) KTScrollPane::updateScrollPaneContentSizeStick(*c);
}

void XRLieutenantAssignPopupContents::scrollToBottom() {
    auto h = holder();
    if (!h) return;
    // Offset {0, 0} is the lower end of the pane, where the biography sits; the move takes a
    // quarter of a second.
    h->runAction(sg::EaseInOut::create(KTScrollTo::actionWithDurationTo(0.25f, {0, 0}), 2.0f));
}

// ---- the popup ---------------------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRLieutenantAssignPopup::centeredContents() {
    auto root = std::dynamic_pointer_cast<XRLieutenantAssignPopupInterface>(mV());
    return root ? root->centered_contents() : nullptr;
}

// Null when the root clip has another type or a level of the clip tree is absent, so callers test
// the result before using it.
std::shared_ptr<XRLieutenantAssignPopupContents> XRLieutenantAssignPopup::contents() const {
    auto root = std::dynamic_pointer_cast<XRLieutenantAssignPopupInterface>(mV());
    auto centered = root ? root->centered_contents() : nullptr;
    return centered ? centered->popup() : nullptr;
}

// Without a factory the action is dropped silently, and the caller gets no sign of it.
void XRLieutenantAssignPopup::submit(const char* action, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
}

void XRLieutenantAssignPopup::configureWithDictionary(const Value& params) {
    auto body = contents();
    if (!body) return;
    hero_ = heroValue(params.objectForKey("lieutenant"));
    // Falls back to an empty dictionary, so the lookups below and in the handlers work on a
    // dictionary even when no hero came with the params.
    if (!hero_.isDictionary()) hero_ = Value::dictionary();
    auto self = sharedSelfAs<Object>();
    body->populateWithDictionaryAndLoader(hero_, self);
    assignSeat_ = textOf(params.objectForKey("assignSeat"));
    canSelectSkins_ = params.objectForKey("canSelectSkins").boolValue();
    // Has to be an array even when the hero lists no skins: the greying loop below dereferences
    // asArray() without a test.
    skins_ = hero_.objectForKey("skinChoices").isArray() ? hero_.objectForKey("skinChoices") : Value::array();
    auto card = body->card();

    // Depends on the fill above having created the pages. Skins not owned turn grey on their
    // padded copies too, so wrapping round the gallery shows no change of colour.
    if (canSelectSkins_ && card)
        for (const Value& skin : *skins_.asArray())
            for (const auto& clip : card->clipsMatchingSkinWithId(skin.objectForKey("unlockId"))) clip->setGrayscale(!isOwned(skin));

    listen(body->close(), self, "onClose:withParams:", hero_);
    // Purchase needs both conditions. A hero neither owned nor for sale takes the other branch and
    // gets the biography button, and an assign button if canAssign is set.
    if (!isOwned(hero_) && hero_.objectForKey("canBuy").boolValue()) {
        setButtonText(body->purchase_btn(), text("comm_purchase_caps", "PURCHASE"));
        listen(body->purchase_btn(), self, "onPurchase:withParams:", hero_);
        setShown(body->assign_btn(), false);
        setShown(body->more_btn(), false);
    } else {
        if (params.objectForKey("canAssign").boolValue()) {
            setButtonText(body->assign_btn(), text("hero_assign", "ASSIGN"));
            listen(body->assign_btn(), self, "onAssign:withParams:", hero_);
            // Kept for onAssignWithParams, which looks there for the seat the hero already holds;
            // without an assign button nothing reads it.
            seatedLieutenants_ = params.objectForKey("seatedLieutenants");
        } else {
            setShown(body->assign_btn(), false);
        }
        setButtonText(body->more_btn(), text("hero_view_bio", "VIEW BIOGRAPHY"));
        listen(body->more_btn(), self, "onMore:withParams:");
        setShown(body->purchase_btn(), false);
        // Undoes the price that the body's fill shows for a hero not owned, since this branch
        // offers no purchase.
        setShown(body->cost_txt(), false);
    }

    if (card) {
        auto scroller = card->segmented_scroller_holder();
        if (skins_.count() <= 1) {
            // One skin, or none: nothing to page through or unlock.
            setShown(card->arrow_left_btn(), false);
            setShown(card->arrow_right_btn(), false);
            setShown(card->locked(), false);
            if (scroller) scroller->setScrollEnabled(false);
        } else {
            auto plate = card->locked();
            if (plate) setButtonText(plate->unlock_btn(), text("comm_unlock_caps", "UNLOCK"));
            listen(card->arrow_left_btn(), self, "leftArrowClicked:params:");
            listen(card->arrow_right_btn(), self, "rightArrowClicked:params:");
            // Index of the skin in use, where the gallery opens. With ids 3, 7, 9 and a current id
            // of 7 it is 1; if no id matches it stays 0, the first skin. sendSkinSelectionToServer
            // repeats this search and must keep the same fallback.
            unsigned worn = 0;
            const int64_t current = number(hero_.objectForKey("currentSkinSelection"));
            for (size_t i = 0; i < skins_.count(); ++i)
                if (number(skins_.at(i).objectForKey("unlockId")) == current) {
                    worn = static_cast<unsigned>(i);
                    break;
                }
            if (scroller)
                scroller->setupWithSegmentsInsetsSegmentDelegateAndCurrentSegment(
                    static_cast<unsigned>(skins_.count()), 0,
                    std::static_pointer_cast<KTSegmentedScrollerProtocol>(sharedSelfAs<XRLieutenantAssignPopup>()), worn);
            if (plate) listen(plate->unlock_btn(), self, "unlockClicked:params:", hero_);
        }

        // Power items, three to a row, under the card.
        float itemsHeight = 0;
        const Value items = hero_.objectForKey("items_array");
        auto holder = card->items_holder();
        if (items.count() > 0 && holder) {
            // This plank serves for measuring alone and is not added to the holder; the loop makes
            // a new one for each cell.
            auto probe = clipOf(getAssetForLinkName("items_plank"));
            CGBBox box;
            if (probe) {
                kt::updateBoundsFromChildren(probe.get());
                box = kt::getBounds(probe.get());
            }
            // The plank extends right and down from its origin, so the width is the right edge and
            // the height the negated lower edge. A box from (0, -80) to (90, 0) gives 90 by 80,
            // which puts item 4 in column 1 of row 1, at (90, -80).
            const float width = box.valid() ? box.max.x : 0;
            const float height = box.valid() ? -box.min.y : 0;
            for (size_t i = 0; i < items.count(); ++i) {
                auto cell = clipOf(getAssetForLinkName("items_plank"));
                if (!cell) break;
                cell->setPosition({static_cast<float>(i % 3) * width, -static_cast<float>(i / 3) * height});
                holder->addChildWithName(cell, "item_" + std::to_string(i));
                const Value item = items.at(i);
                // An item without a picture still takes up its cell, but as a bare plank that does
                // not react to clicks.
                if (item.hasKey("image_filename")) {
                    loadImage(self, cell, item.objectForKey("image_filename"));
                    // The whole list goes along with the index, so the receiver can find the
                    // clicked item within it.
                    listen(cell, self, "assetClick:params:",
                           Value::dictionary({{"index", Value(static_cast<long long>(i))}, {"items", items}}));
                    if (number(item.objectForKey("owned")) <= 0) cell->setColor({76, 76, 76});
                }
            }
            // Rounds up to whole rows: 7 items give 6 / 3 + 1 = 3, and 6 items give 5 / 3 + 1 = 2.
            // The test for a count above zero matters, as subtracting 1 from an unsigned zero
            // would wrap round.
            const size_t rows = (items.count() - 1) / 3 + 1;
            itemsHeight = static_cast<float>(rows) * height + 7;
        }
        if (auto paneHolder = body->holder()) {
            // Read before the biography moves and the items holder is refitted, because the height
            // of the items is added to it by hand below.
            const sg::Rect bounds = paneHolder->boundingBox();
            // Moves the biography down by the height of the grid, which would otherwise cover it;
            // with no items the shift is 0.
            if (auto bio = card->bio_clip()) bio->setPosition({bio->position().x, bio->position().y - itemsHeight});
            if (holder) holder->fixBoundsUpwards();
            KTScrollPane::forceScrollContentSize(*paneHolder, {bounds.size.width, bounds.size.height + itemsHeight + 10}, false);
        }
    }
    // Sets the lock plate, tint and name for the opening page, without waiting for the first
    // scroll.
    if (skins_.count() > 1) updateSkinSelection(shownSegment());
}

// Falls back to segment 0 when there is no scroller, so the first skin then counts as the one in
// view.
unsigned XRLieutenantAssignPopup::shownSegment() const {
    auto body = contents();
    auto card = body ? body->card() : nullptr;
    auto scroller = card ? card->segmented_scroller_holder() : nullptr;
    return scroller ? scroller->currentSegment() : 0;
}

// The list must not be empty; the handlers that call this check the count first.
Value XRLieutenantAssignPopup::shownSkin() const { return skins_.at(shownSegment()); }

// The scroller calls this as its delegate when another page is chosen, which brings the plate and
// the name into step with the picture.
void XRLieutenantAssignPopup::segmentScrollerSelectSegment(KTSegmentedScroller&, unsigned segment) {
    updateSkinSelection(segment);
}

// Gives a skin one of three looks. Free ones have no plate and full colour; those that can be
// unlocked get the plate with a live button; the rest get the plate with a grey, dead button and a
// darkened gallery.
void XRLieutenantAssignPopup::updateSkinSelection(unsigned segment) {
    auto body = contents();
    auto card = body ? body->card() : nullptr;
    const Value skin = skins_.at(segment);
    if (!card || !skin.isDictionary()) return;
    // With skin selection off each skin counts as free, so no plate covers it, just as
    // configureWithDictionary greys no pages in that case.
    const bool free = isOwned(skin) || !canSelectSkins_;
    auto plate = card->locked();
    setShown(plate, !free);
    auto scroller = card->segmented_scroller_holder();
    sg::Color3B tint{255, 255, 255};
    if (!free) {
        const bool canUnlock = skin.objectForKey("canUnlock").boolValue();
        if (plate) {
            setGrey(plate->unlock_btn(), !canUnlock);
            if (auto button = plate->unlock_btn()) button->setMouseEnabled(canUnlock);
            setText(plate->info_txt(), textOf(skin.objectForKey("unlockRequireTxt")));
        }
        if (!canUnlock) tint = {125, 125, 125};
    }
    // Set on each change, white included, because the tint is on the whole scroller and a darkened
    // skin would otherwise leave the next one dark.
    if (scroller) scroller->setColor(tint);
    body->setName(skin.objectForKey("name"));
}

// Sends the skin in view as the hero's new choice, but just when it differs from the one in use
// and is owned. Nothing goes out when selection is off or there are no skins.
void XRLieutenantAssignPopup::sendSkinSelectionToServer(const Value& hero) {
    if (!canSelectSkins_ || skins_.count() == 0) return;
    // The fallback to 0 means that when the current id is not in the list, the first skin counts
    // as the one in use and closing on it sends nothing.
    unsigned worn = 0;
    const int64_t current = number(hero.objectForKey("currentSkinSelection"));
    for (size_t i = 0; i < skins_.count(); ++i)
        if (number(skins_.at(i).objectForKey("unlockId")) == current) {
            worn = static_cast<unsigned>(i);
            break;
        }
    const Value skin = shownSkin();
    if (shownSegment() == worn || number(skin.objectForKey("owned")) == 0) return;
    submit("update_lt_skin_selection", Value::dictionary({{"skin", skin.objectForKey("unlockId")},
                                                          {"remap_output_action", "1"},
                                                          {"inv_id", hero.objectForKey("item_id")}}));
}

void XRLieutenantAssignPopup::closePopup() {
    if (auto d = baseDelegate()) {
        d->baseLayerPlaySound(this, "cancel_and_back_button_press");
        d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
    }
}

// The choice is sent before the popup closes, as it is read from the scroller's current segment.
void XRLieutenantAssignPopup::onCloseWithParams(const Value&, const Value&) {
    sendSkinSelectionToServer(hero_);
    closePopup();
}

void XRLieutenantAssignPopup::onAssignWithParams(const Value&, const Value&) {
    // The skin travels with the seat request here, so sendSkinSelectionToServer is not called.
    // With no skins the value is nil and forceAssignParams leaves the key out.
    const Value skin = skins_.count() > 0 ? shownSkin().objectForKey("unlockId") : Value();
    XRNotificationCenter::postNotificationWithParams(Value("xrForceAssignSeat"),
                                                     forceAssignParams(hero_, assignSeat_, skin, seatedLieutenants_));
    closePopup();
}

// Buys one of the hero held in hero_, then leaves through the close handler, so a changed choice
// of skin is sent after the purchase.
void XRLieutenantAssignPopup::onPurchaseWithParams(const Value& clip, const Value& hero) {
    submit("purchase_lieutenant", Value::dictionary({{"id", hero_.objectForKey("item_id")},
                                                     {"item_category", hero_.objectForKey("item_category")},
                                                     {"remap_output_action", "1"},
                                                     {"amount", "1"}}));
    if (auto d = baseDelegate()) d->baseLayerPlaySound(this, "chaching");
    onCloseWithParams(clip, hero);
}

void XRLieutenantAssignPopup::onMoreWithParams(const Value&, const Value&) {
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    if (auto body = contents()) body->scrollToBottom();
}

void XRLieutenantAssignPopup::assetClickParams(const Value&, const Value& params) {
    if (auto d = baseDelegate()) {
        d->baseLayerPlayGenericClick(this);
        d->baseLayerGetSceneInformationWithParams(this, Value("XRAssetPopup"), params);
    }
}

void XRLieutenantAssignPopup::leftArrowClickedParams(const Value&, const Value&) {
    auto body = contents();
    auto card = body ? body->card() : nullptr;
    // Moves the scroller and nothing else; the plate and name follow through
    // segmentScrollerSelectSegment.
    if (auto scroller = card ? card->segmented_scroller_holder() : nullptr) scroller->retreat();
}

void XRLieutenantAssignPopup::rightArrowClickedParams(const Value&, const Value&) {
    auto body = contents();
    auto card = body ? body->card() : nullptr;
    if (auto scroller = card ? card->segmented_scroller_holder() : nullptr) scroller->advance();
}

// Asks for the skin in view and closes by closePopup directly, not by the close handler, so no
// choice of skin is sent with it.
void XRLieutenantAssignPopup::unlockClickedParams(const Value&, const Value&) {
    Value params = Value::dictionary({{"remap_output_action", "1"}, {"inv_id", hero_.objectForKey("item_id")}});
    if (skins_.count() > 0) params.setObjectForKey(Value("skin"), shownSkin().objectForKey("unlockId"));
    submit("unlock_lt_skin", params);
    closePopup();
}

// These strings must match the ones passed to listen in configureWithDictionary letter for letter,
// since they tie a button's event to its method.
XR_HANDLERS(XRLieutenantAssignPopup, XR_HANDLER("onClose:withParams:", onCloseWithParams),
            XR_HANDLER("onAssign:withParams:", onAssignWithParams),
            XR_HANDLER("onPurchase:withParams:", onPurchaseWithParams), XR_HANDLER("onMore:withParams:", onMoreWithParams),
            XR_HANDLER("assetClick:params:", assetClickParams),
            XR_HANDLER("leftArrowClicked:params:", leftArrowClickedParams),
            XR_HANDLER("rightArrowClicked:params:", rightArrowClickedParams),
            XR_HANDLER("unlockClicked:params:", unlockClickedParams));
