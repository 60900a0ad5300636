/*
 * Runs a cash counter, a list of tiers and a hint bubble on one screen, and plays two short
 * animations that end by calling back their delegate. Configuration stores a baseline (amount,
 * time, hourly figures), and a schedule of one second recomputes the waiting cash from it and
 * hands the result to the header as a small dictionary. A collect tap merely submits the action;
 * the baseline is reset when the reply arrives, so the amount and the start time must change
 * together. Both popups hold their delegate weakly and ask it to close them rather than removing
 * themselves.
 */
#include "game/store/shop/XRPropertiesLayer.h"

#include <cmath>

#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTConstants.h"
#include "framework/ui/util/KTExtras.h"
#include "game/store/shop/XRItemPlanks.h"
#include "game/store/shop/XRShopClips.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Handlers.h"

// The strings are the selectors given to listen() and dataMap() further down, so a rename has to
// be made in both places.
XR_HANDLERS(XRPropertiesLayer, XR_HANDLER("collectButtonClick:withParams:", collectButtonClickWithParams),
            XR_HANDLER("identifier:collectButtonResult:", identifierCollectButtonResult),
            XR_HANDLER("infoButtonClick:withParams:", infoButtonClickWithParams),
            XR_HANDLER("chatBubbleClick:withParams:", chatBubbleClickWithParams), XR_HANDLER("updateCash", updateCash));
XR_HANDLERS(XRCashCollectPopup, XR_HANDLER("onAnimationDone", onAnimationDone));
XR_HANDLERS(XRPropertyPurchasePopup, XR_HANDLER("onAnimationDone", onAnimationDone));

using namespace shopclips;

namespace {
constexpr const char* kCashSchedule = "updateCash";
// Names the timed closing of the bubble, so that a tap can cancel it under the same key.
constexpr const char* kBubbleSchedule = "chatBubbleClick";

std::string incomeLine(const Value& amount) {
    return text("property_income", "Income:") + " " + KTConstants::formatMoney(amount) + "/hr";
}

std::string collectLine(const Value& amount) {
    return "$" + KTConstants::formatBigAbbreviatedMoneyFromNumberWithSigFigs(amount, 5);
}
}  // namespace

// ---- header ------------------------------------------------------------------------------------

void XRPropertiesHeader::populateWithDictionary(const Value& header) {
    setText(income_txt(), incomeLine(header["income_txt"]));
    // A bonus of zero or less blanks the line instead of showing an income of nothing.
    setText(bonus_income_txt(), number(header["bonus_income_txt"]) > 0 ? incomeLine(header["bonus_income_txt"]) : "");
    setText(collect_txt(), collectLine(header["collect"]));
    setText(max_txt(), text("property_max", "Max:") + " " + KTNumberExtras::currency(header["max"]));
    if (auto bar = collect_progress()) {
        bar->setScaleX(header["progress_scale"].floatValue());
        bar->setVisible(true);
    }
    // The normal bar was made visible above; from a share of 1 the overload bar takes its place at
    // full width. A share of 0.4 leaves the normal bar at 0.4 and this one hidden.
    show(collect_overload(), false);
    if (has(header, "progress_scale") && header["progress_scale"].doubleValue() >= 1) {
        if (auto full = collect_overload()) {
            full->setVisible(true);
            full->setScaleX(1.0f);
        }
        show(collect_progress(), false);
    }
}

void XRPropertiesHeader::updateWithParams(const Value& params) {
    setText(collect_txt(), collectLine(params["amount"]));
    if (auto bar = collect_progress()) bar->setScaleX(params["progress"].floatValue());
    // The two bars exclude each other: at 1 or more the overload bar replaces the normal one, and
    // the other branch swaps them back, as happens after a collection.
    if (params["progress"].doubleValue() >= 1) {
        if (auto full = collect_overload()) {
            full->setVisible(true);
            full->setScaleX(1.0f);
        }
        show(collect_progress(), false);
        // Past the limit the hourly income is cut by the overload scale and its fraction dropped:
        // an income of 1250 at a scale of 0.5 reads as 625 an hour.
        const double stored = std::trunc(params["rate"].doubleValue() * params["overload_scale"].doubleValue());
        const std::string perHour =
            "$" + KTConstants::formatAbbreviatedMoneyFromNumberWithSigFigs(Value::integer64(static_cast<int64_t>(stored)), 3);
        setText(max_txt(), format("property_overflow_format", "Storage Overload! Only %1$@/hr can be stored.",
                                  {Value(perHour)}));
        setTextColor(max_txt(), kOverloadColor);
    } else {
        show(collect_overload(), false);
        show(collect_progress(), true);
        // Without "max_amount" the limit's text and colour stay as they were. The reset after a
        // collection leaves the key out; the regular tick sends it.
        if (!params["max_amount"].isAbsent()) {
            setText(max_txt(),
                    format("property_max_format", "(Max: %1$@)", {Value(KTNumberExtras::currency(params["max_amount"]))}));
            setTextColor(max_txt(), kMaxColor);
        }
    }
}

// ---- screen ------------------------------------------------------------------------------------

const Value& XRPropertiesLayer::dataMap() const {
    // Pairs the action that the collect button submits with the selector of the method that takes
    // its result.
    static const Value map = Value::dictionary({{"collect_cash_reserve", "identifier:collectButtonResult:"}});
    return map;
}

// Finds the holder by the name configureWithDictionary gives it, so the result is null until that
// method has added it.
std::shared_ptr<KTMovieClip> XRPropertiesLayer::tierHolder() const {
    auto ui = propertiesInterface();
    return ui ? clipOf(ui->findChildByName("planks_holder")) : nullptr;
}

// Keeps the view in data_, because overloadScale() reads the header from there on later ticks. The
// header is filled and the holder added before the tiers are built.
void XRPropertiesLayer::configureWithDictionary(const Value& view) {
    auto ui = propertiesInterface();
    if (!ui) return;
    data_ = view;
    auto d = baseDelegate();
    // The screen's own title rather than the amount list's.
    if (d) d->baseLayerSetTitleString(this, text("property_title", "PROPERTIES"));

    auto header = ui->header();
    if (header) header->populateWithDictionary(view["header"]);
    auto self = sharedSelfAs<Object>();
    listen(header ? header->collect_btn() : nullptr, self, "collectButtonClick:withParams:");
    listen(ui->info_btn(), self, "infoButtonClick:withParams:");
    listen(ui->chat_bubble(), self, "chatBubbleClick:withParams:");
    setText(nodeAt(header ? header->collect_btn() : nullptr, "btn|txt"), text("property_collect", "COLLECT"));

    auto holder = clipOf(getAssetForLinkName("_assets/menu_holder"));
    const bool building = view["inProgressProperties"].count() > 0;
    // Chooses the backdrop by whether anything is under construction; the same flag decides the
    // tier order below.
    setBackgroundWithImage(building, view["constructionImage"].stringValue());
    if (holder) ui->addChildWithName(holder, "planks_holder");

    const Value h = view["header"];
    // These values are the counter's baseline. updateCash() works from them afresh on every tick
    // instead of adding to a running total, so a late or skipped tick loses no cash.
    collectRate_ = h["cash_rate"].doubleValue();
    maxAmount_ = h["max"].doubleValue();
    lastAmount_ = h["collect"].doubleValue();
    startTime_ = secondsSince1970();
    incomeHourly_ = h["income_txt"];
    // With a rate of zero no tick is scheduled, and the header keeps what populateWithDictionary
    // wrote.
    if (collectRate_ > 0) schedule(kCashSchedule, [this](float) { updateCash(); }, 1.0f);

    // A list that is absent or of another type becomes an empty array, so a tier record has an
    // array under "items" in either case.
    auto tier = [&](const char* key, const char* english, const char* list) {
        return Value::dictionary({{"info", text(key, english)}, {"items", view[list].isArray() ? view[list] : Value::array()}});
    };
    const Value income = tier("property_income_cat", "INCOME PROPERTIES", "incomeProperties");
    const Value safehouse = tier("property_safehouse_cat", "SAFEHOUSE", "safehouseProperties");
    const Value upgrade = tier("property_upgrade_cat", "UPGRADE PROPERTIES", "upgradeProperties");
    const Value construction = tier("property_construction_cat", "UNDER CONSTRUCTION", "inProgressProperties");
    resetTiers();
    Value tiers;
    // Construction comes first when there is any. The safe house tier is dropped in just one case,
    // when something is being built and the safe house list is empty; with nothing being built it
    // stays even if empty.
    if (!building) tiers = Value::array({income, safehouse, upgrade});
    else if (view["safehouseProperties"].count() > 0) tiers = Value::array({construction, income, safehouse, upgrade});
    else tiers = Value::array({construction, income, upgrade});
    addTierPlanks(tiers);

    sound(this, "UI_slides_in");
    // Kept for adjustChatBubble(), which lays the text out when the bubble is opened.
    hintText_ = view["agentHintText"].stringValue();
}

// Removes the other mode's backdrop by name before adding its own. The depth of -1 puts the
// backdrop behind children at depth 0, and the agent is sent to the frame label of the same mode.
void XRPropertiesLayer::setBackgroundWithImage(bool construction, const std::string& image) {
    auto ui = propertiesInterface();
    if (!ui) return;
    if (construction) {
        if (ui->findChildByName("bg_mansion")) ui->removeChildByName("bg_mansion");
        if (auto bg = clipOf(getAssetForLinkName("bg_sliding"))) {
            loadImageToHolderWithFilename(clipOf(bg->getChildByName("image_holder")).get(), Value(image));
            ui->addChildWithNameZ(bg, "bg_sliding", -1);
        }
        if (auto agent = ui->agent()) agent->gotoAndPlay(Value("construction"));
    } else {
        if (ui->findChildByName("bg_sliding")) ui->removeChildByName("bg_sliding");
        if (auto bg = clipOf(getAssetForLinkName("bg_mansion"))) ui->addChildWithNameZ(bg, "bg_mansion", -1);
        if (auto agent = ui->agent()) agent->gotoAndPlay(Value("normal"));
    }
}

double XRPropertiesLayer::overloadScale() const { return data_["header"]["overload_scale"].doubleValue(); }

void XRPropertiesLayer::updateCash() {
    // Seconds since the baseline times the rate, so collectRate_ is cash per second, unlike the
    // hourly figure in incomeHourly_.
    const double gain = (secondsSince1970() - startTime_) * collectRate_;
    const double s = overloadScale();
    const double last = lastAmount_, max = maxAmount_;
    double amount;
    // Growth is slowed only for the part above the limit. With a limit of 1000, a scale of 0.1 and
    // a gain of 200, a start of 1200 gives 1220, and a start of 900 fills the first 100 in full
    // and then adds 10, giving 1010. Below the limit the sum is floored: 900 plus 50.7 is 950.
    if (last > max) amount = last + gain * s;
    else if (last + gain > max) amount = max + (last + gain - max) * s;
    else amount = std::max(0.0, std::floor(last + gain));
    // A limit of zero takes the 1.0 side, so there is no division by zero and the header shows the
    // overload state.
    const double progress = amount < max ? amount / max : 1.0;
    auto ui = propertiesInterface();
    // Taking 0.25 off before rounding makes a fraction round up only from 0.75: 1010.6 shows 1010
    // and 1010.8 shows 1011. Whole amounts are unchanged, since 949.75 rounds back to 950.
    if (auto header = ui ? ui->header() : nullptr)
        header->updateWithParams(Value::dictionary({{"amount", Value::integer64(std::llround(amount - 0.25))},
                                                    {"progress", progress},
                                                    {"rate", incomeHourly_},
                                                    {"overload_scale", s},
                                                    {"max_amount", maxAmount_}}));
}

// The counter is not touched here; it runs on until identifierCollectButtonResult gets the reply.
void XRPropertiesLayer::collectButtonClickWithParams(const Value&, const Value&) {
    if (auto f = factory()) f->submitUserActionWithParams(Value("collect_cash_reserve"), Value());
    sound(this, "chaching");
}

void XRPropertiesLayer::identifierCollectButtonResult(const Value&, const Value& view) {
    // A failed collection leaves the cash where it was: the counter keeps
    // running and the player reads why.
    const std::string failure = text("comm_something_wrong", "Oh oh! Something went wrong. Please try again later.");
    // Failure is recognised by comparing the message with the localised text itself. Any other
    // message, or none, counts as a collection that worked.
    if (view["message"].stringValue() == failure) {
        if (auto d = baseDelegate()) d->baseLayerShowGenericPopup(this, Value::dictionary({{"message", failure}}));
        return;
    }
    // Amount and time are reset as a pair. With the old start time the next tick would pay out the
    // collected period again.
    lastAmount_ = 0;
    startTime_ = secondsSince1970();
    auto ui = propertiesInterface();
    if (auto header = ui ? ui->header() : nullptr) {
        header->updateWithParams(Value::dictionary(
            {{"amount", 0}, {"progress", 0}, {"rate", incomeHourly_}, {"overload_scale", overloadScale()}}));
        show(header->collect_overload(), false);
        show(header->collect_progress(), true);
    }
    ask(this, "XRCashCollectPopup", Value());
}

// A screen without a clip counts as still entering. Taps on the info button and the bubble are
// ignored up to and including frame 50.
bool XRPropertiesLayer::entering() const { return !mV() || mV()->currentFrame() <= kEntryFrames; }

void XRPropertiesLayer::infoButtonClickWithParams(const Value&, const Value&) {
    if (entering()) return;
    auto ui = propertiesInterface();
    show(ui->info_btn(), false);
    // The bubble is shown and hidden through its opacity, not its visible flag.
    if (auto bubble = ui->chat_bubble()) bubble->setOpacity(255);
    adjustChatBubble();
    // After eight seconds the bubble closes by the same path as a tap on it, with empty arguments
    // that the handler ignores.
    scheduleOnce(kBubbleSchedule, [this](float) { chatBubbleClickWithParams(Value(), Value()); }, kBubbleSeconds);
    click(this);
}

void XRPropertiesLayer::chatBubbleClickWithParams(const Value&, const Value&) {
    if (entering()) return;
    auto ui = propertiesInterface();
    show(ui->info_btn(), true);
    // Without this a bubble closed by a tap and opened again at once would be shut early by the
    // first opening's timer.
    unschedule(kBubbleSchedule);
    collapseChatBubble();
    if (auto bubble = ui->chat_bubble()) bubble->setOpacity(0);
    click(this);
}

void XRPropertiesLayer::adjustChatBubble() {
    auto ui = propertiesInterface();
    auto bubble = ui ? ui->chat_bubble() : nullptr;
    if (!bubble) return;
    auto label = labelOf(nodeAt(bubble, "txt_wrapper|txt"));
    // Used as the text height when there is no label to measure.
    float h = 14;
    if (label) {
        label->setAutoscale(false);
        label->setVerticalAlignment(0);
        // The text is measured first; its height is then fixed together with a width of 180.
        label->sizeToString(KTText(hintText_));
        h = label->dimensions().height;
        label->setDimensionsForString(sg::Size(180, h), KTText(hintText_));
    } else {
        setText(nodeAt(bubble, "txt_wrapper|txt"), hintText_);
    }
    // Positions are absolute, so repeated openings do not drift. A height of 42 gives a half of
    // 20: the middle is scaled to 21, the top sits at 20, the middle and the text at 7, and the
    // bottom at -35.
    const float half = (h - 2) * 0.5f;
    auto place = [&](const char* child, float y) {
        if (auto n = bubble->getChildByName(child)) n->setPosition(sg::Point(n->position().x, y));
    };
    if (auto middle = bubble->getChildByName("middle")) middle->setScaleY(h * 0.5f);
    place("top", half);
    place("middle", half - 13);
    place("bottom", -15 - half);
    place("txt_wrapper", half - 13);
    // Has to follow the moves, since the bounds are taken from the children's new places.
    kt::updateBoundsFromChildren(bubble.get());
}

void XRPropertiesLayer::collapseChatBubble() {
    auto ui = propertiesInterface();
    if (auto middle = nodeAt(ui ? ui->chat_bubble() : nullptr, "middle")) middle->setScaleY(1.0f);
}

void XRPropertiesLayer::completeForPlank(const std::shared_ptr<XRPurchaseItemPlank>& plank) {
    // The plank shows its finished state at once; the request that follows fetches fresh data for
    // the screen, even when no plank was given.
    if (plank) plank->completePropertyBuilding();
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("propertyData"), Value());
}

// ---- collect animation -------------------------------------------------------------------------

void XRCashCollectPopup::configureWithDictionary(const Value&) {
    if (auto d = delegate_.lock(); d && d->respondsTo("scrollIntoPosition")) d->perform("scrollIntoPosition");
    if (auto root = mV()) {
        // The end of the animation and a tap lead to the same method, so the popup can be
        // dismissed early.
        root->addCallbackToFrameWithTargetSelectorAndParams(Value(root->frameCount() - 1), weakSelf(), "onAnimationDone",
                                                            Value());
        listen(root, sharedSelfAs<Object>(), "onAnimationDone");
    }
}

void XRCashCollectPopup::onAnimationDone() {
    // The popup passes itself along so that the delegate knows which one to close. If the delegate
    // is gone or lacks the method, nothing happens.
    if (auto d = delegate_.lock(); d && d->respondsTo("closeCashCollectPopup:"))
        d->perform("closeCashCollectPopup:", {Value(sharedSelfAs<Object>())});
}

// ---- purchase confirmation ---------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRPropertyPurchasePopup::scaledContents() { return clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRPropertyPurchasePopup::centeredContents() { return clipAt(mV(), "centered_contents"); }

void XRPropertyPurchasePopup::configureWithDictionary(const Value& d) {
    auto centered = centeredContents();
    if (!centered) return;
    // The callback sits on the centred clip, whose own frame count decides when the popup ends. No
    // tap is listened for here, unlike in the collect popup.
    centered->addCallbackToFrameWithTargetSelectorAndParams(Value(centered->frameCount() - 1), weakSelf(),
                                                            "onAnimationDone", Value());
    auto popup = centered->getChildByName("popup");
    loadImageToHolderWithFilename(clipAt(popup, "image|image_holder").get(), Value(d["imageName"].stringValue()));
    setTextAt(popup, "txt_wrapper|txt", d["propertyName"].stringValue());
    setTextAt(popup, "txt_wrapper|success_msg", text("property_started_building", "STARTED BUILDING"));
    setTextAt(popup, "success_clip|success_txt", text("comm_success_caps_exclamation", "SUCCESS!"));
}

void XRPropertyPurchasePopup::onAnimationDone() {
    // Reports the end in the same way as the collect popup, under its own selector.
    if (auto d = delegate_.lock(); d && d->respondsTo("closePropertyPurchasePopup:"))
        d->perform("closePropertyPurchasePopup:", {Value(sharedSelfAs<Object>())});
}
