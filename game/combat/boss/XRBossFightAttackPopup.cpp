/*
 * Builds the attack chooser from one dictionary and turns a tap into a request. Configuring it
 * indexes the class's attacks by type and cost, makes a plank for each type and a wheel button for
 * each offered cost. A tap joins the plank's type with the amount the wheel stands on, looks that
 * pair up, and then sends the attack or, where none matches, may start an execution. The wheel
 * position, the list of amounts and the attack index must therefore come from the same configure
 * call, which has to precede any tap.
 */
#include "game/combat/boss/XRBossFightAttackPopup.h"

#include "framework/display/render/KTVisit.h"
#include "game/combat/boss/XRBossClipSupport.h"
#include "game/data/XRViewData.h"
#include "game/heroes/XRHeroSupport.h"
#include "platform/foundation/Handlers.h"

// These strings must match the ones passed to bossclips::listen below. The three plank names all
// lead to one method, which tells planks apart by the parameters it is given.
XR_HANDLERS(XRBossFightAttackPopup, XR_HANDLER("closeClicked:withParams:", closeClickedWithParams),
            XR_HANDLER("pressStaminaWheel", pressStaminaWheel),
            XR_HANDLER("plankAttackButton1Click:withParams:", plankAttackButtonClickWithParams),
            XR_HANDLER("plankAttackButton2Click:withParams:", plankAttackButtonClickWithParams),
            XR_HANDLER("plankAttackButtonClick:withParams:", plankAttackButtonClickWithParams));

using bossclips::clipAt;
using bossclips::clipOf;
using bossclips::setTextAt;
using XRViewData::localized;

namespace {

// Wheel index to the stamina it stands for.
constexpr const char* kStamina[XRBossFightAttackPopup::kWheelSlots] = {"1", "5", "10", "20", "40"};

// The look of one class in the header: a text key, the English text passed with it, and an icon
// path.
struct ClassLook {
    const char* key;
    const char* english;
    const char* icon;
};
// Ordered by class id, starting at 1: class 2 uses entry 1, the Brawler.
constexpr ClassLook kClassLooks[] = {
    {"fps_boss_specop", "SpecOp", "common_graphics/mv_specops_icon.png"},
    {"fps_boss_brawler", "Brawler", "common_graphics/mv_brawler_icon.png"},
    {"fps_boss_blaster", "Blaster", "common_graphics/mv_blaster_icon.png"},
};

struct AttackSound {
    const char* key;
    const char* english;
    const char* sound;
};
// Searched by the attack's displayed name, so the key and English text here must give the same
// words as the description list. A name that matches none is sent without an extra sound.
constexpr AttackSound kAttackSounds[] = {
    {"comm_attack", "Attack", "gunshot"},          {"boss_fight_snipe_attack", "Snipe", "snipe"},
    {"boss_fight_slash_attack", "Slash", "stab"},  {"boss_fight_blow_attack", "Blast", "bomb"},
    {"boss_fight_punch_attack", "Punch", "slam"},
};

// Type "skill" at cost "5" becomes "skill_5". Filling the index and looking a tap up both go
// through here, so the two forms cannot drift apart.
std::string attackKey(const Value& type, const std::string& cost) { return type.stringValue() + "_" + cost; }

}  // namespace

// Reads "name", "info" and "image", which configureWithDictionary adds to the attack before
// calling this.
void XRBossFightAttackPopupPlank::populateWithDictionaryAndLoader(const Value& attack, const ObjectPtr& loader) {
    XRPlank::populateWithDictionaryAndLoader(attack, loader);
    bossclips::setText(getChildByName("name_txt"), XRViewData::upperCase(attack["name"].stringValue()));
    bossclips::setText(getChildByName("info_txt"), attack["info"].stringValue());
    if (!attack["image"].isNil()) heroes::loadImage(loader, getChildByName("icon_holder"), attack["image"]);
}

std::shared_ptr<KTSegmentedScroller> XRBossFightAttackPopup::dial() const {
    return std::dynamic_pointer_cast<KTSegmentedScroller>(clipAt(mV(), "header|stamina_select"));
}

// Finds the wheel by the name it is given when configureWithDictionary adds it to the dial, so the
// two names must stay equal.
std::shared_ptr<KTMovieClip> XRBossFightAttackPopup::wheel() const {
    auto d = dial();
    return d ? clipOf(d->getChildByName("stamina_wheel")) : nullptr;
}

Value XRBossFightAttackPopup::getAttackDescriptionsWithType(const Value& d, const Value& type) {
    const int64_t c = d["class"].isNil() ? 1 : d["class"].longValue();
    const Value list = d["attack_descriptions"];
    // Entry 0 describes the attacks that are not skills, and entry c the skill of class c. For
    // class 2, "skill" reads entry 2 and any other type entry 0. The range check turns a short
    // list into an empty entry instead of a read past its end.
    const int64_t index = type.stringValue() == "skill" ? c : 0;
    const Value entry = index >= 0 && static_cast<size_t>(index) < list.count() ? list.at(static_cast<size_t>(index)) : Value();
    return Value::dictionary({{"name", Value(entry["attack"].stringValue())}, {"info", Value(entry["class"].stringValue())}});
}

void XRBossFightAttackPopup::configureWithDictionary(const Value& d) {
    auto root = mV();
    if (!root) return;
    auto self = shared_from_this();
    auto header = clipOf(root->getChildByName("header"));

    // A missing class counts as 1. An id outside 1 to 3 sets no name or icon but is still used to
    // look up attacks.
    const int64_t c = d["class"].isNil() ? 1 : d["class"].longValue();
    playerClass_ = std::to_string(c);
    setTextAt(header, "title_txt", localized("comm_class_caps", "CLASS"));
    // Kept for the tap handler, which runs long after this call and builds its request from them.
    subBoss_ = d["selected_subboss"];
    ownerId_ = d["owner_id"];
    bossKey_ = d["boss_key"];
    if (c >= 1 && c <= 3) {
        const ClassLook& look = kClassLooks[c - 1];
        setTextAt(header, "name_txt", localized(look.key, look.english));
        if (header) heroes::loadImage(self, header->getChildByName("icon_holder"), Value(look.icon));
    }
    if (header) bossclips::listen(clipOf(header->getChildByName("close_btn")), self, "closeClicked:withParams:");
    currentIndex_ = 0;
    attackMap_ = Value::dictionary();

    // Both dictionaries gather distinct keys. Attacks skill/1, skill/5 and basic/1 give three
    // entries in attackMap_, but two costs and two types, hence two wheel buttons and two planks.
    Value costs = Value::dictionary(), types = Value::dictionary();
    const Value attacks = d["attacks"][playerClass_];
    for (size_t i = 0; i < attacks.count(); ++i) {
        const Value a = attacks.at(i);
        const std::string cost = std::to_string(a["cost"].longValue());
        attackMap_.setObjectForKey(Value(attackKey(a["type"], cost)), a);
        costs.setObjectForKey(Value(cost), a);
        types.setObjectForKey(a["type"], a);
    }

    Planks rows;
    int k = 0;
    bossclips::eachEntry(types, [&](const Value& type, const Value& a) {
        auto row = clipOf(getAssetForLinkName("plank_attack"));
        if (!row) return;
        const Value description = getAttackDescriptionsWithType(d, type);
        // The display fields go on a copy, because a is the entry also placed in attackMap_. Its
        // cost is just that of one attack of this type; the tap takes the real cost from the
        // wheel.
        Value attack = a.copy();
        attack.setObjectForKey(Value("name"), description["name"]);
        attack.setObjectForKey(Value("info"), description["info"]);
        attack.setObjectForKey(Value("image"), Value("common_graphics/icon_attack.png"));
        if (auto plank = clipOf(row->getChildByName("plank"))) {
            plank->populateWithDictionaryAndLoader(attack, self);
            static constexpr const char* kHandlers[] = {"plankAttackButton1Click:withParams:", "plankAttackButton2Click:withParams:"};
            auto button = clipOf(plank->getChildByName("attack_btn"));
            // The first two planks get handler names of their own and later ones share the third.
            // The dictionary passed along is what the handler receives as its params.
            bossclips::listen(button, self, k < 2 ? kHandlers[k] : "plankAttackButtonClick:withParams:",
                              Value::dictionary({{"attackParams", attack}, {"origDictionary", d}}));
            setTextAt(button, "btn|txt", localized("comm_attack_caps", "ATTACK"));
        }
        // k counts only rows that were created, so a row whose asset is missing leaves no gap. The
        // third row sits two steps below the first.
        row->setPosition({row->position().x, row->position().y - kRowStep * static_cast<float>(k)});
        rows.push_back(row);
        ++k;
    });

    // The wheel keeps the buttons of the amounts the class has attacks for,
    // closed up from the first place in wheel order: each position of the
    // wheel shows, and sends, the amount of its own button.
    wheelStamina_.clear();
    auto wheelClip = clipOf(getAssetForLinkName("stamina_dial"));
    if (wheelClip) {
        for (int j = 0; j < kWheelSlots; ++j)
            setTextAt(wheelClip, "stam_btn_" + std::to_string(j + 1) + "|txt",
                      localized("fps_boss_stamina_" + std::to_string(j + 1),
                                std::string(kStamina[j]) + " Stamina"));
        bossclips::listen(wheelClip, self, "pressStaminaWheel");
        wheelClip->setPosition({0, -2});
        const Value healed = d["recently_healed"];
        // All places are read before any button moves or goes, since the loop below overwrites
        // positions as it closes the gaps.
        std::vector<sg::Point> places;
        for (int j = 0; j < kWheelSlots; ++j)
            if (auto button = wheelClip->getChildByName("stam_btn_" + std::to_string(j + 1))) places.push_back(button->position());
        for (int j = 0; j < kWheelSlots; ++j) {
            const std::string name = "stam_btn_" + std::to_string(j + 1);
            // Costs are looked up as text, in wheel order. With costs 5 and 20, buttons 2 and 4
            // move to the first two places and wheelStamina_ becomes {"5", "20"}. A cost that is
            // not in kStamina gets no button.
            const Value a = costs[kStamina[j]];
            auto button = clipOf(wheelClip->getChildByName(name));
            if (a.isNil() || !button) {
                wheelClip->removeChildByName(name);
                continue;
            }
            if (wheelStamina_.size() < places.size()) button->setPosition(places[wheelStamina_.size()]);
            wheelStamina_.push_back(kStamina[j]);
            // The label turns red only if the attack has a "req" and "recently_healed" is present
            // and false; a missing flag leaves the colour alone.
            if (!a["req"].isNil() && !healed.isNil() && !healed.boolValue())
                if (auto label = std::dynamic_pointer_cast<KTLabel>(button->getChildByName("txt"))) label->setTextColor({255, 0, 0});
        }
        // Done after the buttons are removed and moved, so that the bounds fit those that remain.
        kt::updateBoundsFromChildren(wheelClip.get());
        if (auto scroller = dial()) {
            scroller->addChildWithName(wheelClip, "stamina_wheel");
            scroller->setScrollRubberBanding(true);
            // One segment per kept amount makes segment i and wheelStamina_[i] the same choice,
            // which the tap handler relies on.
            scroller->setupWithSegmentsInsetsSegmentDelegateAndCurrentSegment(
                static_cast<unsigned>(wheelStamina_.size()), kWheelInsets, sharedSelfAs<XRBossFightAttackPopup>(), 0);
            // Returns the wheel to the amount used last: 20 on a wheel of {"5", "20"} selects
            // segment 1. An amount no longer offered leaves the first segment chosen.
            const Value previous = d["previous_stam_cost"];
            if (!previous.isNil()) {
                const std::string wanted = std::to_string(previous.longValue());
                for (size_t i = 0; i < wheelStamina_.size(); ++i)
                    if (wheelStamina_[i] == wanted) scroller->setCurrentSegment(static_cast<unsigned>(i));
            }
        }
    }
    // A count, so valid indexes end one below it; it is 0 when there is no wheel.
    maximumIndex_ = static_cast<int>(wheelStamina_.size());

    setTextAt(header, "choose_attack_txt", localized("boss_choose_attack", "CHOOSE ATTACK"));
    if (auto holder = clipOf(root->getChildByName("holder"))) animatePlanksWithHolderOnTimeline(rows, holder, root.get());
}

// ---- the stamina wheel -------------------------------------------------------------------------------

void XRBossFightAttackPopup::segmentScrollerSelectSegment(KTSegmentedScroller&, unsigned segment) {
    const int i = static_cast<int>(segment);
    // Selecting the same segment again must stop here, or direction_ would become 0 and the sound
    // would repeat.
    if (i == currentIndex_) return;
    direction_ = i - currentIndex_;
    currentIndex_ = i;
    if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, "stamina_amount_slide_click");
}

void XRBossFightAttackPopup::pressStaminaWheel() {
    // A press goes on in the direction of the last move and turns back at the ends. With three
    // amounts, index 2 and direction 1, next is 3, which is out of range and becomes 1. The index
    // and direction are not changed here; segmentScrollerSelectSegment does that.
    int next = currentIndex_ + direction_;
    if (next < 0)
        next = currentIndex_ + 1;
    else if (next >= maximumIndex_)
        next = currentIndex_ - 1;
    if (next < 0) return;  // a wheel of one amount stays
    if (auto scroller = dial()) scroller->setCurrentSegment(static_cast<unsigned>(next));
}

// ---- choosing an attack --------------------------------------------------------------------------------

void XRBossFightAttackPopup::plankAttackButtonClickWithParams(const Value&, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    // With no sub-boss chosen there is no target: the click is heard, but the popup stays open.
    if (subBoss_.isNil()) return;
    const Value a = params["attackParams"];
    const Value d = params["origDictionary"];
    const bool onWheel = currentIndex_ >= 0 && static_cast<size_t>(currentIndex_) < wheelStamina_.size();
    const std::string stamina = onWheel ? wheelStamina_[static_cast<size_t>(currentIndex_)] : "";
    // The attack sent is the one found here, not the plank's own a, which may have another cost.
    // With no amount chosen the key ends in "_", and as stored keys end in a digit, nothing
    // matches.
    const Value x = attackMap_[attackKey(a["type"], stamina)];
    if (!x.isNil()) {
        // The fight's targets carry their id under "id"; "minion_id" where a reply names it so.
        const Value monster = subBoss_["minion_id"].isNil() ? subBoss_["id"] : subBoss_["minion_id"];
        bossFightAttackPopupPlankAttackWithOriginal(Value::dictionary({{"attack_id", x["id"]},
                                                                        {"attack_type", x["type"]},
                                                                        {"cost", x["cost"]},
                                                                        {"boss_key", bossKey_},
                                                                        {"class", Value(playerClass_)},
                                                                        {"monster_id", monster},
                                                                        {"owner_id", ownerId_}}),
                                                    d);
        const std::string name = a["name"].stringValue();
        for (const auto& s : kAttackSounds)
            if (name == localized(s.key, s.english)) {
                if (auto shell = baseDelegate()) shell->baseLayerPlaySound(this, s.sound);
                break;
            }
    } else {
        // No attack of this type exists at the chosen cost. Only a missing type or one containing
        // "execution" may go on, and only if the sub-boss can be executed. A "skill" plank with no
        // attack at 10 returns here and leaves the popup open for another choice.
        const Value type = a["type"];
        if (!type.isNil() && type.stringValue().find("execution") == std::string::npos) return;
        if (!subBoss_["can_execute"].boolValue()) return;
        bossFightAttackPopupPlankAttackWithOriginal(Value::dictionary({{"boss_key", bossKey_},
                                                                        {"class", Value(playerClass_)},
                                                                        {"execute_subboss", subBoss_["id"]},
                                                                        {"owner_id", ownerId_},
                                                                        {"back_action", "XRBossFightLayer"},
                                                                        {"attack_action", "boss_fight_attack"}}),
                                                    d);
    }
    // Reached only after a request was passed on, as the refused cases have returned above.
    close();
}

void XRBossFightAttackPopup::bossFightAttackPopupPlankAttackWithOriginal(const Value& p, const Value& d) {
    auto shell = baseDelegate();
    // The presence of this key separates the two requests: an execution opens its own scene and
    // must not also be submitted as an attack.
    if (p.hasKey("execute_subboss")) {
        if (shell) shell->baseLayerGetSceneInformationWithParams(this, Value("XRBossExecutionLayer"), p);
        return;
    }
    if (auto f = factory()) f->submitUserActionWithParams(Value("boss_fight_attack"), p);
    // The shell gets the request together with the dictionary the popup was built from, under an
    // identifier of its own.
    if (shell)
        shell->dontUseBaseLayerHandleReceivedDataForIdentifier(this, Value::dictionary({{"params", p}, {"origDictionary", d}}),
                                                               "bossFightAttackData");
}

void XRBossFightAttackPopup::closeClickedWithParams(const Value&, const Value&) {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
    close();
}

void XRBossFightAttackPopup::close() {
    auto root = mV();
    // The last argument is the index of the final frame, counting from 0: a clip of 30 frames
    // passes 29. Without a shell or a root clip nothing happens.
    if (auto shell = baseDelegate(); shell && root)
        shell->basePopupCloseWithAnimationEnd(this, Value("close"), Value(static_cast<int64_t>(root->frameCount() - 1)));
}
