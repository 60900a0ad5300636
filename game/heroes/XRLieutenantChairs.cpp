/*
 * Shows the hero seats as a carousel of chairs under a header with equipment counts and buttons.
 * Data runs from XRLieutenantAssign to the header, on to the carousel and then to each chair; the
 * first pass builds the chairs and later passes refresh them in place. Each chair keeps its hero,
 * lock and selection in customData, and the frame callbacks that finish a fade read them back from
 * there, so customData has to be current before those frames are reached. Player actions leave as
 * XRNotificationCenter notifications rather than direct calls.
 */
#include "game/heroes/XRLieutenantChairs.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "framework/display/image/KTImageReference.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/screens/KTLayerBase.h"
#include "framework/ui/util/KTUtilities.h"
#include "game/data/XRDefines.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/heroes/records/XRNotificationCenter.h"
#include "game/shell/XRScreenCalls.h"
#include "game/shell/XRPersistentUILayer.h"
#include "game/shell/XRTextHolders.h"
#include "game/shell/XRUserInterface.h"
#include "platform/scenegraph/Director.h"

using namespace heroes;

// Label wrappers take their text through setLabelText. Any other node, a null one included, goes
// to setText.
void heroes::setWrapperText(const sg::NodePtr& node, const std::string& value) {
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) wrapper->setLabelText(value);
    else setText(node, value);
}

// ---- chair -------------------------------------------------------------------------------------

Value XRLieutenantChair::shownClass(const Value& seat, int position) {
    const Value hero = seat.objectForKey("lt");
    // Seats from 4 up take the class of the hero in them, and lower seats keep their own number.
    // Position 2 gives "2" whoever sits there; position 5 gives the hero's first class, or "5" if
    // the seat is empty or the hero has no classes.
    if (position >= 4 && hero.isDictionary()) {
        const auto classes = classesOf(hero);
        if (!classes.empty()) return Value(classes[0]);
    }
    return Value(std::to_string(position));
}

// True from the label's frame onwards. A label the clip doesn't have gives a negative index and so
// counts as not reached.
bool XRLieutenantChair::pastLabel(const char* label) const {
    const int frame = getFrameIndexFromLabel(label);
    return frame >= 0 && currentFrame() >= frame;
}

// Compares the hero recorded in customData with the one in the seat, picks a fade or a direct
// draw, then records the new state. Once the entry animation is over, a replaced or removed hero
// fades out and a hero new to an empty chair fades in. In other cases the chair is drawn at once.
void XRLieutenantChair::populateWithDictionaryAndPositionChairLockedAndLoader(const Value& seat, int position, bool locked,
                                                                             const ObjectPtr& loader) {
    loader_ = loader;
    if (auto badge = leader_image()) setWrapperText(badge->getChildByName("inner_wrapper"), text("class_leader_caps", "LEADER"));
    const Value cls = shownClass(seat, position);
    const Value hero = seat.objectForKey("lt").isDictionary() ? seat.objectForKey("lt") : Value();
    // Has to be read before customData is overwritten below, or the old and new hero would always
    // look the same.
    const Value shown = customData().objectForKey("lt");
    auto self = sharedSelfAs<Object>();

    enum class Draw { Now, FadeIn, FadeOut } draw = Draw::Now;
    if (pastLabel("enter_complete")) {
        if (shown.isDictionary()) {
            // Heroes are compared by item_id. With 12 shown, a reply with 15 or with no hero
            // starts a fade, while a reply with 12 again redraws in place without one.
            if (!hero.isDictionary() || number(hero.objectForKey("item_id")) != number(shown.objectForKey("item_id"))) {
                draw = Draw::FadeOut;
                // Old registrations go first, so a second change during a running fade doesn't
                // leave each callback registered twice.
                removeCallbackFromFrameWithTargetAndSelector(Value("fadeToSelect"), this, "updateHeroOnFrame:data:");
                removeCallbackFromFrameWithTargetAndSelector(Value("fadeComplete"), this, "onFadeComplete");
                // The swap is split over two frames: fadeToSelect replaces the pictures once the
                // old hero has faded, and fadeComplete settles the glows and the idle animation.
                addCallbackToFrameWithTargetSelectorAndParams(Value("fadeToSelect"), self, "updateHeroOnFrame:data:", Value());
                addCallbackToFrameWithTargetSelectorAndParams(Value("fadeComplete"), self, "onFadeComplete", Value());
                gotoAndPlay(Value("fadeOutSelect"));
            }
        } else if (hero.isDictionary()) {
            // Nobody is there to fade out, so playback starts at fadeToSelect. The new hero is
            // drawn by drawNow at the end of this method, and just the closing callback is needed.
            draw = Draw::FadeIn;
            gotoAndPlay(Value("fadeToSelect"));
            removeCallbackFromFrameWithTargetAndSelector(Value("fadeComplete"), this, "onFadeComplete");
            addCallbackToFrameWithTargetSelectorAndParams(Value("fadeComplete"), self, "onFadeComplete", Value());
        }
    }

    // The name follows the seat's position, but the picture below follows cls, so from position 4
    // up the two can stand for different classes.
    setWrapperText(name_txt_holder(), XRDefines::getNameForClass(Value(std::to_string(position))));
    updateLeader(seat.objectForKey("is_leader"));
    empty(type_holder());
    loadImage(loader, type_holder(), Value(XRDefines::getImageForClass(cls)));
    // Without a message the bubble is left as it is; it is not hidden here.
    if (const Value bubble = seat.objectForKey("bubble_msg"); !bubble.isNil()) {
        if (auto holder = chat_bubble_holder()) {
            if (auto clip = holder->chat_bubble())
                clip->populateWithDictionaryAndLoader(Value::dictionary({{"info_txt", bubble}}), loader);
            holder->gotoAndPlay(Value("show_chat"));
        }
    }
    // This must come before drawNow, which reads "locked" from here. The fade callbacks get no
    // hero as an argument and read "lt" from here too. An empty seat removes the key, so the next
    // call sees no hero shown.
    const Value& data = customData();
    if (hero.isDictionary()) data.setObjectForKey(Value("lt"), hero);
    else if (auto d = data.asDictionary()) d->removeObjectForKey(Value("lt"));
    data.setObjectForKey(Value("locked"), Value(locked ? 1 : 0));

    // The old pictures stay until updateHeroOnFrameData replaces them. Both glows are shown
    // meanwhile, and onFadeComplete hides the one that no longer applies.
    if (draw == Draw::FadeOut) {
        setShown(empty_glow(), true);
        setShown(filled_glow(), true);
    } else {
        drawNow(hero, draw == Draw::FadeIn, false);
    }
}

// Draws the hero's picture, star, name and glows, or the empty look if there is no hero.
// viaReferences picks the image route: KTImageReference when called from the fade callback, the
// loader when called while populating.
void XRLieutenantChair::drawNow(const Value& hero, bool fadingIn, bool viaReferences) {
    const bool locked = customData().objectForKey("locked").boolValue();
    // A locked chair keeps whatever its icon_holder already contains.
    if (!locked) empty(icon_holder());
    empty(star_holder());
    if (!hero.isDictionary()) {
        setShown(empty_glow(), true);
        setShown(filled_glow(), false);
        setWrapperText(subname_txt_holder(), std::string());
        return;
    }
    auto loader = loader_.lock();
    auto put = [&](const std::shared_ptr<KTMovieClip>& holder, const std::string& file) {
        if (file.empty() || !holder) return;
        if (viaReferences) {
            if (auto picture = KTImageReference::imageReferenceWithRelativePath(file)) picture->loadImageToHolder(*holder);
        } else {
            loadImage(loader, holder, Value(file));
        }
    };
    put(icon_holder(), textOf(hero.objectForKey("image_filename")));
    const Value star = hero.objectForKey("star");
    // Stars past the end of the range have no picture (and no next number).
    const int64_t stars = number(star);
    // Picture numbers start at 1 while stars start at 0: star 0 loads icon_star_1.png and star 2
    // loads icon_star_3.png. A missing or negative star leaves the holder empty.
    if (!star.isNil() && stars >= 0 && stars < std::numeric_limits<int64_t>::max())
        put(star_holder(), "common_graphics/icon_star_" + std::to_string(stars + 1) + ".png");
    setWrapperText(subname_txt_holder(), textOf(hero.objectForKey("name")));
    setShown(filled_glow(), true);
    // During a fade-in both glows stay visible until onFadeComplete hides the empty one.
    setShown(empty_glow(), fadingIn);
}

// Runs at fadeToSelect and draws whatever customData holds by then, so if the seat changed again
// during the fade, the latest hero appears.
void XRLieutenantChair::updateHeroOnFrameData(const Value&, const Value&) {
    const Value hero = customData().objectForKey("lt");
    drawNow(hero, false, true);
    // With no hero to fade in, the rest of the fade is skipped: its callback is dropped and the
    // closing step runs now.
    if (!hero.isDictionary()) {
        removeCallbackFromFrameWithTargetAndSelector(Value("fadeComplete"), this, "onFadeComplete");
        onFadeComplete();
    }
    // The callback removes itself, so passing this frame again doesn't redraw the chair.
    removeCallbackFromFrameWithTargetAndSelector(Value("fadeToSelect"), this, "updateHeroOnFrame:data:");
}

void XRLieutenantChair::playIdleOrSelected() {
    const Value selected = customData().objectForKey("isSelected");
    if (!selected.isNil() && selected.boolValue()) {
        gotoAndPlay(Value("selected"));
        return;
    }
    // An unselected chair starts at a random frame of its idle stretch, so neighbouring chairs
    // need not move in step. With "unselected" at 40 and "selected" at 70, the frame is picked
    // between 40 and 69.
    const int first = getFrameIndexFromLabel("unselected");
    const int last = getFrameIndexFromLabel("selected") - 1;
    // Covers missing labels too: without "selected", last drops below first, and the chair stays
    // on its current frame.
    if (first < 0 || last < first) return;
    gotoAndPlay(Value(KTRandom::randomIntegerWithMinimumMaximum(first, last)));
}

// Hides the glow that doesn't match the recorded hero and returns the chair to its selected or
// idle animation. It is reached from the fadeComplete frame or directly from updateHeroOnFrameData
// when the seat is empty.
void XRLieutenantChair::onFadeComplete() {
    const bool seated = customData().objectForKey("lt").isDictionary();
    setShown(empty_glow(), !seated);
    setShown(filled_glow(), seated);
    playIdleOrSelected();
    removeCallbackFromFrameWithTargetAndSelector(Value("fadeComplete"), this, "onFadeComplete");
}

void XRLieutenantChair::setSelectState(bool selected) {
    // Stored before any early return, because playIdleOrSelected reads it later.
    customData().setObjectForKey(Value("isSelected"), Value(selected ? 1 : 0));
    const int fadeStart = getFrameIndexFromLabel("fadeOutSelect");
    const int fadeEnd = getFrameIndexFromLabel("fadeComplete");
    // A running fade is not interrupted; onFadeComplete applies the stored flag when it ends.
    if (fadeStart >= 0 && currentFrame() >= fadeStart && currentFrame() <= fadeEnd) return;
    if (pastLabel("enter_complete")) {
        playIdleOrSelected();
        return;
    }
    auto self = sharedSelfAs<Object>();
    // The entry animation is still playing, so the change waits for its end. Both possible
    // callbacks are removed first, so if the state flips several times before then, the last call
    // wins.
    removeCallbackFromFrameWithTargetAndSelector(Value("enter_complete"), this, "makeSelectedOnFrame");
    removeCallbackFromFrameWithTargetAndSelector(Value("enter_complete"), this, "makeUnselectedOnFrame");
    addCallbackToFrameWithTargetSelectorAndParams(Value("enter_complete"), self,
                                                  selected ? "makeSelectedOnFrame" : "makeUnselectedOnFrame", Value());
}

void XRLieutenantChair::makeSelectedOnFrame() {
    gotoAndPlay(Value("selected"));
    removeCallbackFromFrameWithTargetAndSelector(Value("enter_complete"), this, "makeSelectedOnFrame");
}

void XRLieutenantChair::makeUnselectedOnFrame() {
    const int first = getFrameIndexFromLabel("unselected");
    const int last = getFrameIndexFromLabel("selected") - 1;
    if (first >= 0 && last >= first) gotoAndPlay(Value(KTRandom::randomIntegerWithMinimumMaximum(first, last)));
    removeCallbackFromFrameWithTargetAndSelector(Value("enter_complete"), this, "makeUnselectedOnFrame");
}

// Turns the "must fill" prompt on or off. Turning it off parks the holder on frame 0 and leaves
// its text in place.
void XRLieutenantChair::setForceSelect(bool force) {
    auto holder = must_fill_holder();
    if (!holder) return;
    if (force) {
        setWrapperText(holder->getChildByName("must_fill_text"), text("hero_must_fill", "MUST FILL SLOT"));
        holder->gotoAndPlay(Value("loop"));
    } else {
        holder->gotoAndStop(Value(0));
    }
}

void XRLieutenantChair::updateLeader(const Value& leader) {
    auto badge = leader_image();
    if (!badge) return;
    const int show = badge->getFrameIndexFromLabel("show_icon");
    const int hide = badge->getFrameIndexFromLabel("hide_icon");
    // The badge's current frame tells whether it is showing, so its animation plays on a change
    // and not on each refresh. With show_icon at 10 and hide_icon at 30, frame 15 counts as
    // showing: a leader value of 1 does nothing there, and 0 plays hide_icon.
    const bool showing = show >= 0 && badge->currentFrame() >= show && badge->currentFrame() < hide;
    if (number(leader) != 0 && !showing) badge->gotoAndPlay(Value("show_icon"));
    else if (number(leader) == 0 && showing) badge->gotoAndPlay(Value("hide_icon"));
}

// ---- carousel ----------------------------------------------------------------------------------

Value XRLieutenantChairsScroll::positionsForSeats(size_t seats) {
    auto slot = [](float x, float y, float scale, int opacity) {
        return Value::dictionary({{"x", Value(x)}, {"y", Value(y)}, {"scale", Value(scale)}, {"opacity", Value(opacity)}});
    };
    // Slots run round the ring from the front: first the large centre slot, then the right side,
    // the back, and last the left side. Four seats give centre, right, back and left.
    Value out = Value::array();
    out.append(slot(0, -60, 1.0f, 255));
    out.append(slot(95, -15, 0.8f, 255));
    if (seats == 3) {
        out.append(slot(-95, -15, 0.8f, 255));
    } else if (seats == 4) {
        out.append(slot(0, 30, 0.6f, 255));
        out.append(slot(-95, -15, 0.8f, 255));
    } else if (seats == 5) {
        out.append(slot(42, 30, 0.6f, 255));
        out.append(slot(-42, 30, 0.6f, 255));
        out.append(slot(-95, -15, 0.8f, 255));
    } else if (seats >= 6) {
        // From six seats on, the extra slots are fully transparent, so those chairs are out of
        // sight until the carousel turns. The loop pads the list to one slot per seat: 8 seats
        // give 2 + 1 + 3 + 2 slots.
        out.append(slot(190, -30, 0.6f, 0));
        for (size_t i = 5; i < seats; ++i) out.append(slot(0, -30, 0.6f, 0));
        out.append(slot(-190, -30, 0.6f, 0));
        out.append(slot(-95, -15, 0.6f, 255));
    }
    return out;
}

// Picks the chair to face front. The first filled seat is taken, and a leader seat after it
// replaces that choice: with heroes in seats 2 and 4 and the leader in 4, the index goes from 1 to
// 3. If no seat is filled the result is 1, the second chair.
uint32_t XRLieutenantChairsScroll::initialIndex(const Value& chairs) {
    int index = -1;
    for (unsigned n = 1; chairs.hasKey(std::to_string(n)); ++n) {
        const Value seat = chairs.objectForKey(std::to_string(n));
        if (index < 0) {
            if (seat.objectForKey("lt").isDictionary()) index = static_cast<int>(n) - 1;
        } else if (seat.objectForKey("is_leader").boolValue()) {
            index = static_cast<int>(n) - 1;
        }
    }
    return index < 0 ? 1u : static_cast<uint32_t>(index);
}

void XRLieutenantChairsScroll::populateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader) {
    const Value header = data.objectForKey("header");
    const Value chairs = header.objectForKey("chairs");
    // Chairs that already exist are refreshed rather than built again. The empty forced seat also
    // clears any earlier forced selection.
    if (mItemArray.count() > 0) {
        updateChairsForceSelectAndLoader(chairs, Value(), loader);
        return;
    }
    KTLayerBase* layer = layerOf(loader);
    if (!layer) return;
    const int64_t unlocked = number(header.objectForKey("generals_unlocked"));
    Value items = Value::array();
    for (unsigned n = 1; chairs.hasKey(std::to_string(n)); ++n) {
        const Value seat = chairs.objectForKey(std::to_string(n));
        auto chair = std::dynamic_pointer_cast<XRLieutenantChair>(layer->getAssetForLinkName("lt_chair"));
        if (!chair) break;
        // Seats count from 1, so with generals_unlocked at 3, chairs 1 to 3 are open and chair 4
        // is locked.
        const bool locked = n > unlocked;
        chair->populateWithDictionaryAndPositionChairLockedAndLoader(seat, static_cast<int>(n), locked, loader);
        Value item = Value::dictionary({{"value", Value(std::to_string(n))},
                                        {"chair_locked", Value(locked ? 1 : 0)},
                                        {"mc", Value(ObjectPtr(chair))}});
        const Value hero = seat.objectForKey("lt");
        // "lt_id" is present just for filled seats; isSelectedChairFilled relies on the key being
        // there, not on its value.
        if (hero.isDictionary()) item.setObjectForKey(Value("lt_id"), hero.objectForKey("item_id"));
        items.append(item);
    }
    populateWithItemsAndPositionsWithPositionOffsetWithSelectedItemPlayFramePlayFrameOffsetSelectStartOffsetAndLoader(
        items, positionsForSeats(items.count()), {0, 70}, initialIndex(chairs), 8, -4, 2.0f, loader);
}

std::shared_ptr<XRLieutenantChair> XRLieutenantChairsScroll::chairAt(size_t index) const {
    return std::dynamic_pointer_cast<XRLieutenantChair>(mItemArray.at(index).objectForKey("mc").asObject());
}

void XRLieutenantChairsScroll::updateChairsForceSelectAndLoader(const Value& seats, const Value& forcedSeat,
                                                                const ObjectPtr& loader) {
    const size_t count = mItemArray.count();
    // An index equal to count means no chair is forced.
    size_t forced = count;
    auto list = mItemArray.asArray();
    for (size_t i = 0; list && i < count; ++i) {
        const Value item = mItemArray.at(i);
        const Value value = item.objectForKey("value");
        const Value seat = seats.objectForKey(textOf(value));
        // A seat the reply leaves out keeps its chair and its record unchanged.
        if (seat.isAbsent()) continue;
        auto chair = chairAt(i);
        if (!chair) continue;
        // The position comes from the index and the seat from "value". They agree because the
        // items were built in order from seat 1.
        chair->populateWithDictionaryAndPositionChairLockedAndLoader(seat, static_cast<int>(i) + 1,
                                                                     item.objectForKey("chair_locked").boolValue(), loader);
        const bool isForced = !forcedSeat.isNil() && textOf(forcedSeat) == textOf(value);
        chair->setForceSelect(isForced);
        if (isForced) forced = i;
        // The record is built anew instead of edited, so "lt_id" disappears when a seat has been
        // emptied.
        Value replaced = Value::dictionary(
            {{"value", value}, {"mc", item.objectForKey("mc")}, {"chair_locked", item.objectForKey("chair_locked")}});
        const Value hero = seat.objectForKey("lt");
        if (hero.isDictionary()) replaced.setObjectForKey(Value("lt_id"), hero.objectForKey("item_id"));
        list->set(i, replaced);
    }
    // A forced seat locks the carousel on its chair. Otherwise the carousel is freed, and the
    // change is posted even if the index is the same, so listeners receive the refreshed record.
    if (forced < count) {
        lockAtIndex(static_cast<float>(forced));
    } else {
        unlockIndex();
        onChangeSelectedIndex();
    }
}

void XRLieutenantChairsScroll::updateChairSelectedAndLoader(const Value& seat, const ObjectPtr&) {
    for (size_t i = 0; i < mItemArray.count(); ++i) {
        auto chair = chairAt(i);
        if (!chair) continue;
        if (textOf(mItemArray.at(i).objectForKey("value")) == textOf(seat)) {
            chair->setSelectState(true);
            continue;
        }
        const Value recorded = chair->customData().objectForKey("isSelected");
        // A chair already recorded as unselected is skipped; another call would restart its idle
        // animation at a new random frame. Chairs with no record yet still get one.
        if (!recorded.isNil() && number(recorded) != 1) continue;
        chair->setSelectState(false);
    }
}

void XRLieutenantChairsScroll::updateLeaderPositionAndLoader(const Value& leaderSeat, const ObjectPtr&) {
    for (size_t i = 0; i < mItemArray.count(); ++i)
        if (auto chair = chairAt(i))
            chair->updateLeader(Value(textOf(mItemArray.at(i).objectForKey("value")) == textOf(leaderSeat) ? 1 : 0));
}

Value XRLieutenantChairsScroll::getSelectedChair() const { return mItemArray.at(getSelectedIndex()).objectForKey("value"); }

bool XRLieutenantChairsScroll::isSelectedChairFilled() const {
    return mItemArray.at(getSelectedIndex()).hasKey("lt_id");
}

void XRLieutenantChairsScroll::onChangeSelectedIndex() {
    XRNotificationCenter::postNotificationWithParams(Value("xrOnChangeSelectedCarouselItem"), mItemArray.at(getSelectedIndex()));
}

void XRLieutenantChairsScroll::onTapSelectedIndex() {
    XRNotificationCenter::postNotificationWithParams(Value("xrOnTapSelectedCarouselItem"), mItemArray.at(getSelectedIndex()));
}

// Sends the shell interface a simulated touch at the middle of the selected chair, in each
// persistent layer of the running scene.
void XRLieutenantChairsScroll::onCarouselMove() {
    auto scene = sg::Director::shared().runningScene();
    auto chair = chairAt(getSelectedIndex());
    if (!scene || !chair) return;
    for (const auto& child : scene->children()) {
        auto shellLayer = std::dynamic_pointer_cast<XRPersistentUILayer>(child);
        if (!shellLayer) continue;
        auto ui = shellLayer->userInterface();
        // A real touch takes precedence, so no simulated one is sent while the player is touching
        // the interface.
        if (!ui || ui->isTouchActive()) continue;
        const sg::Rect box = kt::getBounds(chair.get()).rect();
        // The centre is worked out in the chair's own space, then taken through world space into
        // that of the interface. A box at (-40, -60) sized 80 by 120 has its centre at (0, 0).
        const sg::Point centre{box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2};
        const sg::Point world = chair->convertToWorldSpace(centre);
        ui->simulateTouchPoint(ui->convertToNodeSpace(world));
    }
}

// ---- header ------------------------------------------------------------------------------------

sg::NodePtr XRLieutenantHeader::named(const char* name) const {
    auto wrapper = clipOf(getChildByName("info_txt_wrapper"));
    return wrapper ? wrapper->getChildByName(name) : nullptr;
}

void XRLieutenantHeader::populateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader) {
    loader_ = loader;
    if (auto carousel = hero_holder()) carousel->populateWithDictionaryAndLoader(data, loader);
    updateEquipment(data.objectForKey("header").objectForKey("equipment"));
    auto self = sharedSelfAs<Object>();
    if (auto leader = clipOf(named("make_leader_btn"))) {
        setWrapperText(leader->getChildByName("label_txt"), text("hero_make_leader", "Make\nLeader"));
        listen(leader, self, "makeLeader:data:");
    }
    if (auto best = clipOf(named("pick_best_btn"))) {
        setWrapperText(best->getChildByName("label_txt"), text("hero_pick_best", "Pick\nBest"));
        listen(best, self, "pickBest");
    }
}

void XRLieutenantHeader::updateEquipment(const Value& equipment) {
    setText(named("equip_title_txt"), text("hero_equipment", "Equipment:"));
    struct Row {
        const char* label;
        const char* key;
        const char* textKey;
        const char* english;
    };
    // Each row pairs a text node with the count's key in the reply, then a text key and its
    // English wording. The count takes the place of %1$@, so 12 for "gear" reads "12 Gear" with
    // the number coloured.
    static const Row kRows[] = {
        {"brawler_tech_txt", "brawler_tech", "hero_brawler_tech", "<color:#ACC6CD>%1$@</color> Brawler Tech"},
        {"blaster_tech_txt", "blaster_tech", "hero_blaster_tech", "<color:#ACC6CD>%1$@</color> Blaster Tech"},
        {"tech_txt", "tech", "hero_tech", "<color:#ACC6CD>%1$@</color> Tech"},
        {"weapons_txt", "weapons", "hero_weapons", "<color:#ACC6CD>%1$@</color> Weapons"},
        {"gear_txt", "gear", "hero_gear", "<color:#ACC6CD>%1$@</color> Gear"},
    };
    for (const Row& row : kRows) {
        // A count the reply leaves out (or sends as null) is none.
        Value count = equipment.objectForKey(row.key);
        if (count.isAbsent() || count.isNull()) count = Value(0);
        shell::setMarkedText(named(row.label), format(row.textKey, row.english, {count}));
    }
}

void XRLieutenantHeader::setDisableButtons(bool disable) { setEnabledLook(named("make_leader_btn"), !disable); }

void XRLieutenantHeader::playSound(const std::string& name) { heroes::playSound(loader_.lock(), name); }

void XRLieutenantHeader::makeLeaderData(const Value&, const Value&) {
    playSound("select_hero");
    auto carousel = hero_holder();
    Value params = Value::dictionary();
    // The seat is named just when the selected chair has a hero. The notification goes out either
    // way, so its receiver must cope with a missing "seat_id".
    if (carousel && carousel->isSelectedChairFilled()) params.setObjectForKey(Value("seat_id"), carousel->getSelectedChair());
    XRNotificationCenter::postNotificationWithParams(Value("xrLieutenantLeaderSelected"), params);
}

void XRLieutenantHeader::pickBest() {
    playSound("select_hero");
    XRNotificationCenter::postNotificationWithParams(Value("xrPickBestHeroes"), Value());
}

// ---- tab clip ----------------------------------------------------------------------------------

void XRLieutenantAssign::populateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader) {
    if (auto h = header()) h->populateWithDictionaryAndLoader(data, loader);
    // Done here and not in updateWithDictionaryAndLoader, so a plain update leaves the loadout
    // buttons standing.
    if (data.hasKey("total_loadouts")) empty(loadout_button_holder());
}

void XRLieutenantAssign::updateWithDictionaryAndLoader(const Value& data, const ObjectPtr& loader) {
    if (auto h = header()) h->populateWithDictionaryAndLoader(data, loader);
}

void XRLieutenantAssign::setDisableButtons(bool disable) {
    if (auto holder = loadout_button_holder())
        for (unsigned long i = 0;; ++i) {
            // Slots are found by name from slot_0 up, and the first missing name ends the search,
            // so the numbering must have no gaps: without slot_2, slot_3 would keep its old look.
            auto slot = holder->findChildByName("slot_" + std::to_string(i));
            if (!slot) break;
            setEnabledLook(slot, !disable);
        }
    if (auto h = header()) h->setDisableButtons(disable);
}

void XRLieutenantAssign::loadoutSelectedWithParams(const Value&, const Value& params) {
    XRNotificationCenter::postNotificationWithParams(Value("xrLieutenantLoadoutSelected"), params);
}

// Frame callbacks are registered by these strings, so each must match the text used in the add and
// remove calls above exactly. A mismatch is not something the compiler can catch.
XR_HANDLERS(XRLieutenantChair, XR_HANDLER("updateHeroOnFrame:data:", updateHeroOnFrameData),
            XR_HANDLER("onFadeComplete", onFadeComplete), XR_HANDLER("makeSelectedOnFrame", makeSelectedOnFrame),
            XR_HANDLER("makeUnselectedOnFrame", makeUnselectedOnFrame));
XR_HANDLERS(XRLieutenantHeader, XR_HANDLER("makeLeader:data:", makeLeaderData), XR_HANDLER("pickBest", pickBest));
XR_HANDLERS(XRLieutenantAssign, XR_HANDLER("loadoutSelected:withParams:", loadoutSelectedWithParams));
