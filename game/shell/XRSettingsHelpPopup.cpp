/*
 * Shows lists of rows that open to reveal an answer, with at most one row open at a time, and
 * builds the FAQ on top of that list. A click carries the row's dictionary, whose plankIndex finds
 * the row in plankArray_. Opening a row adds an answer field to it, and the popup moves everything
 * below by the field's height and resizes the scroll content. baseHeight_ holds the height of the
 * closed list and expandedYDelta_ the negative height of the open answer, so the two together give
 * the content height. Switching an FAQ category rebuilds the rows and must reset this state first.
 */
#include "game/shell/XRSettingsHelpPopup.h"

#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/text/KTLabel.h"
#include "game/data/XRViewData.h"
#include "game/shell/XRSettingsShared.h"
#include "game/shell/XRWidgets.h"
#include "platform/app/SystemEvents.h"
#include "platform/foundation/Handlers.h"

// These names are bound by string in the configure methods. The FAQ popup binds actionClose and
// selectedItemEvent:withParams: too, though its own table below doesn't list them.
XR_HANDLERS(XRSettingsHelpPopup, XR_HANDLER("actionClose", actionClose),
            XR_HANDLER("selectedItemEvent:withParams:", selectedItemEventWithParams),
            XR_HANDLER("selectedItem:withParams:", selectedItemWithParams));
XR_HANDLERS(XRSettingsFAQPopup, XR_HANDLER("actionPurchasingSelect", actionPurchasingSelect),
            XR_HANDLER("actionGameplaySelect", actionGameplaySelect),
            XR_HANDLER("actionTechnicalSelect", actionTechnicalSelect),
            XR_HANDLER("onForumTextClick", onForumTextClick),
            XR_HANDLER("createSupportEmail:withParams:", createSupportEmailWithParams));

using XRViewData::localized;

namespace {

// The answer field's text and divider sit this far below the field's top.
constexpr float kTextOffset = 56;
constexpr float kDividerOffset = 59;

// An entry's position in its table is part of its localization keys, as entriesForCategory builds
// them from the index. Inserting an entry in the middle shifts the keys of all that follow, so
// their translations would no longer fit.
struct Entry {
    const char* title;
    const char* content;
};

// English defaults; the account-transfer rules are the service's own words.
constexpr Entry kPurchasing[] = {
    {"What are Power Credits?", "Power Credits are the premium currency of the game. They refill energy, stamina and health, and buy special items and hero beacons."},
    {"How do I purchase Power Credits?", "Tap the Power Credits counter at the top of the screen and choose a pack from the store."},
    {"What payment methods are supported?", "Purchases go through your device's store account, with the payment methods it supports."},
    {"Where can I see my Power Credits?", "Your Power Credits show at the top of every screen, beside your money."},
    {"My FPower Credits never came through", "Purchases can take a few minutes to arrive. Restart the game; if they still have not arrived, contact support with your receipt."},
    {"How do I get a Refund?", "Refunds are handled by the store you bought from. Ask it through your purchase history."},
    {"Contacting Vantor Support about Billing", "Use CONTACT SUPPORT below and include your receipt number and the time of the purchase."},
    {"Did not get Promotion? Not seeing promotion?", "Promotions run for a limited time and for chosen players. Restart the game to load the latest offers."},
    {"My friend sees a Promo but I don't. Why?", "Promotions differ between players, by level and by progress in the game."},
    {"Can I participate in a promo more than once?", "Most promotions can be taken once per player; the offer says when it can be repeated."},
};
constexpr Entry kGameplay[] = {
    {"Why have my Backup Slots not unlocked yet?", "Backup slots unlock as you level up. Check your profile for the level of the next one."},
    {"Why don’t I have my favorite heroes?", "Heroes come from missions, hero beacons and events. Keep playing to find them."},
    {"Do I need to have a Hero equipped to level them up?", "Yes: only heroes in your loadout gain experience from fights."},
    {"My Heroes class is not leveling up. What is going on?", "A class levels up with class coins. Spend them on the class in the tech lab."},
    {"Why am I being hit by a higher level player?", "Attacks are matched by strength, not only by level, so a stronger player may find you."},
    {"Why can I not beat this player / Why can this player beat me?", "Equipment, heroes and allies all count in a fight. Improve them and try again."},
    {"This player is harassing me. What can I do?", "Block the player from their profile, and report them to support with their name."},
    {"How do I get more Class Coins?", "Class coins come from missions, boss fights and daily rewards."},
};
constexpr Entry kTechnical[] = {
    {"What are the system requirements?", "The game runs on current phones and tablets with the latest system updates."},
    {"My game is crashing, what can I do?", "Close other applications, restart the device and make sure the game is up to date."},
    {"Can I turn off notifications?", "Yes, in the notification settings of your device."},
    {"I jailbroke my device, can you still help me?", "We cannot support modified devices, as the game cannot run safely on them."},
    {"I cannot see images. How can I fix this?", "Images download as you play. Check your connection and restart the game."},
    {"I lost my account. How can I get it back?", "Bind your character to Game Center, then retrieve it on your new device with the same account."},
    {"How do I bind/retrieve my character?", "Sign in to Game Center, then open CHARACTER TRANSFER in the More menu to bind or retrieve a character."},
    {"Why does character transfer need Game Center?", "Characters are bound to your Game Center account, so that only you can retrieve them."},
    {"How many characters can I have bound?", "You can have a maximum of 5 characters bound to a Game Center account."},
    {"What happens if I want to bind a 6th character?", "Binding a 6th character brings up a popup in which you remove one of your bound characters. A character you unbind is lost. Closing the popup leaves your current character unbound."},
    {"What is the character switch cooldown?", "There is a 2 hour cooldown applied when switching characters."},
    {"What is the PC wait period after retrieval?", "After an account retrieval there is a 48 hour wait before the next Power Credits purchase."},
};

std::shared_ptr<KTLabel> labelAt(const sg::NodePtr& parent, std::string_view path) {
    auto clip = std::dynamic_pointer_cast<KTMovieClip>(parent);
    return clip ? std::dynamic_pointer_cast<KTLabel>(clip->getChildByNameSequence(path)) : nullptr;
}

}  // namespace

// ---- the row -----------------------------------------------------------------------------------

void XRSettingsHelpPlank::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr&) {
    shell::setLabelText(getChildByName("name_txt"), dictionary.objectForKey("title").stringValue());
}

// Sizes the label to the text at its present width and returns the text's height plus kPadding. A
// missing label or an empty text gives kPadding alone, so the result is never a bare zero height
// for an empty answer.
float XRSettingsHelpPlank::measure(const sg::NodePtr& node, const std::string& text) const {
    auto label = std::dynamic_pointer_cast<KTLabel>(node);
    if (!label || text.empty()) return kPadding;
    const float width = label->dimensions().width;
    // Sizing moves the label by its growth; the caller places it.
    const sg::Point at = label->position();
    // The width is fixed and the height left at 0, so the text wraps within the label's column and
    // the height comes from the text.
    label->setDimensionsForString({width, 0}, KTText(text));
    label->sizeToString(KTText(text));
    label->setPosition(at);
    return label->dimensions().height + kPadding;
}

// Returns the height by which the rows below must move, or 0 when the answer field or the row's
// holder is missing, in which case nothing opens. The field is added under the name
// "expandedInfo", by which collapseWithLoader finds it again.
float XRSettingsHelpPlank::expandWithLoaderText(KTLayerBase& loader, const std::string& text) {
    auto field = std::dynamic_pointer_cast<KTMovieClip>(loader.getAssetForLinkName("expanded_info"));
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("holder"));
    if (!field || !holder) return 0;
    holder->addChildWithName(field, "expandedInfo");
    auto label = labelAt(field, "info_txt_wrapper|info_txt");
    const float h = measure(label, text);
    if (label) {
        label->setDimensionsForString({label->dimensions().width, h}, KTText(text));
        // y grows upwards, so subtracting h moves the label down. With h = 100 the label goes down
        // by 100 - 56 = 44 and the divider by 100 - 59 = 41.
        label->setPosition({label->position().x, label->position().y - h + kTextOffset});
    }
    if (auto divider = field->getChildByName("divider"))
        divider->setPosition({divider->position().x, divider->position().y - h + kDividerOffset});
    if (auto bg = field->getChildByName("bg")) {
        // The scale is the wanted height over the measured one: a background 50 high becomes 100
        // high with a scale of 2. A height of 0 is left alone, as it would divide by zero.
        const float height = shell::boundsHeight(bg.get());
        if (height > 0) bg->setScaleY(h / height);
    }
    gotoAndPlay(Value("open"));
    // The row has grown, so its bounds are taken afresh from its children.
    kt::updateBoundsFromChildren(this);
    return h;
}

// Takes the answer field out and returns the height it had been measured at, worked out again from
// the label's text. The popup doesn't use that result; it moves the rows back by the amount it
// stored on opening, so the two moves cancel exactly.
float XRSettingsHelpPlank::collapseWithLoader(KTLayerBase&) {
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("holder"));
    auto field = holder ? std::dynamic_pointer_cast<KTMovieClip>(holder->getChildByName("expandedInfo")) : nullptr;
    float h = kPadding;
    if (field) {
        if (auto bg = field->getChildByName("bg")) bg->setScaleY(1.0f);
        auto label = labelAt(field, "info_txt_wrapper|info_txt");
        holder->removeChildByName("expandedInfo");
        // The field and its label have left the holder by now, but the shared pointers here keep
        // them alive long enough to be measured.
        const auto text = label && label->string() ? label->string()->string() : std::string();
        h = measure(label, text);
    }
    gotoAndPlay(Value("close"));
    kt::updateBoundsFromChildren(this);
    return h;
}

// ---- the shared list ---------------------------------------------------------------------------

bool XRSettingsHelpPopup::initWithDictionary(const Value& d) {
    expandedIndex_ = -1;
    baseHeight_ = 0;
    expandedYDelta_ = 0;
    return initWithLinkageAndDictionary(rootSymbol(), d);
}

std::shared_ptr<KTMovieClip> XRSettingsHelpPopup::scaledContents() { return settings::clipAt(mV(), "background"); }
std::shared_ptr<KTMovieClip> XRSettingsHelpPopup::centeredContents() { return settings::clipAt(mV(), "centered_contents"); }
std::shared_ptr<KTMovieClip> XRSettingsHelpPopup::holder() const {
    return settings::clipAt(mV(), "centered_contents|popup|holder");
}

// A delegate set on the popup itself comes first, if it is still alive and of the right type;
// otherwise the screen's own delegate is used.
std::shared_ptr<KTLayerBaseDelegate> XRSettingsHelpPopup::settingsHelpPopupDelegate() const {
    if (auto d = std::dynamic_pointer_cast<KTLayerBaseDelegate>(delegate_.lock())) return d;
    return baseDelegate();
}

// Returns null for an index outside the list, which includes the -1 of no open row.
std::shared_ptr<KTMovieClip> XRSettingsHelpPopup::plankAt(int index) const {
    if (index < 0 || index >= static_cast<int>(plankArray_.size())) return nullptr;
    return plankArray_[static_cast<size_t>(index)];
}

// Builds the rows from the "planks" array, then opens the row named by "topic" if there is one.
// Each row is kept in topicMap_ under its title, so of two rows with the same title the later one
// is found.
void XRSettingsHelpPopup::configureWithDictionary(const Value& dictionary) {
    auto pane = holder();
    if (pane) {
        pane->setScrollAutoSize(false);
        pane->setScrollRubberBanding(true);
    }
    settings::setTextAt(mV(), "centered_contents|popup|title", localized("help_popup_title_caps", "HELP TOPICS"));
    auto self = sharedSelfAs<Object>();
    settings::bindClickAt(mV(), "centered_contents|popup|close_btn", self, "actionClose");
    Planks added;
    if (auto rows = dictionary.objectForKey("planks").asArray()) {
        int i = 0;
        for (const Value& row : *rows) {
            // The index is written into a copy, which is used both as the click's parameters and
            // as the topic's entry. A row that is not a dictionary gets an empty one, so it still
            // has an index.
            Value copy = row.isDictionary() ? row.copy() : Value::dictionary();
            copy.setObjectForKey(Value("plankIndex"), Value(i));
            topicMap_.setObjectForKey(copy.objectForKey("title"), copy);
            auto plankHolder = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("plank_help"));
            // Stopping here, instead of skipping the row, keeps plankIndex equal to the row's
            // place in plankArray_.
            if (!plankHolder) break;
            auto plank = settings::clipAt(plankHolder, "plank");
            if (plank) plank->populateWithDictionaryAndLoader(row, self);
            // Rows hang downwards from y = 0: the first sits at 0, the second at -kRowSpacing, the
            // third at twice that.
            plankHolder->setPosition({0, -kRowSpacing * static_cast<float>(i)});
            settings::bindClick(plank, self, "selectedItemEvent:withParams:", copy);
            plankArray_.push_back(plankHolder);
            added.push_back(plankHolder);
            ++i;
        }
    }
    // The rows come in one after another as the centred contents open.
    auto centred = centeredContents();
    animatePlanksWithHolderOnTimeline(added, pane, centred.get());
    baseHeight_ = kRowSpacing * static_cast<float>(plankArray_.size());
    const Value topic = dictionary.objectForKey("topic");
    if (topic.isText()) {
        Value row = topicMap_.objectForKey(topic);
        // The title is tried as written first and then in upper case, so a topic given in mixed
        // case still finds a title in capitals.
        if (row.isAbsent()) row = topicMap_.objectForKey(XRViewData::upperCase(topic.asText()));
        if (!row.isAbsent()) {
            selectedItemWithParams(Value(), row);
            // No return to the origin here, as that would undo the scrolling that opening the row
            // has just done.
            updateHeight(false);
            return;
        }
    }
    updateHeight(true);
}

// Without a delegate there is nobody to close the popup, so neither the sound nor the closing
// happens.
void XRSettingsHelpPopup::actionClose() {
    auto d = settingsHelpPopupDelegate();
    if (!d) return;
    d->baseLayerPlaySound(this, "cancel_and_back_button_press");
    d->basePopupCloseWithAnimationEnd(this, Value("close"), Value());
}

// Only a click comes through here and makes the click sound. A topic opened at configuration calls
// selectedItemWithParams directly and stays silent.
void XRSettingsHelpPopup::selectedItemEventWithParams(const Value& clip, const Value& params) {
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
    selectedItemWithParams(clip, params);
}

// The open row is closed before another one opens, because expandedYDelta_ has room for one answer
// only. With row 2 open, a click on row 4 closes 2 and opens 4, while a click on row 2 just closes
// it and sets the index back to -1.
void XRSettingsHelpPopup::selectedItemWithParams(const Value&, const Value& params) {
    const int index = static_cast<int>(params.objectForKey("plankIndex").longValue());
    if (expandedIndex_ != -1) expandablePlankAtIndexWithParamsShouldExpand(expandedIndex_, params, false);
    if (index == expandedIndex_) {
        expandedIndex_ = -1;
    } else {
        expandablePlankAtIndexWithParamsShouldExpand(index, params, true);
        expandedIndex_ = index;
    }
}

// Opens or closes one row and shifts the later rows to match. An answer 120 high stores -120 and
// moves them down by 120; closing moves them up by 120 and stores 0. The parameters are read only
// when opening, which is why the caller can close the old row with the new row's parameters.
void XRSettingsHelpPopup::expandablePlankAtIndexWithParamsShouldExpand(int index, const Value& params, bool expand) {
    auto row = plankAt(index);
    auto plank = row ? std::dynamic_pointer_cast<XRSettingsHelpPlank>(row->getChildByName("plank")) : nullptr;
    if (!plank) return;
    float d;
    if (expand) {
        const float h = plank->expandWithLoaderText(*this, params.objectForKey("content").stringValue());
        expandedYDelta_ = -h;
        d = -h;
    } else {
        plank->collapseWithLoader(*this);
        d = -expandedYDelta_;
        expandedYDelta_ = 0;
    }
    // The row itself stays where it is; only those after it move. The index can't be negative
    // here, since plankAt has already turned that away.
    for (size_t i = static_cast<size_t>(index) + 1; i < plankArray_.size(); ++i) {
        const auto& after = plankArray_[i];
        after->setPosition({after->position().x, after->position().y + d});
    }
    // The hook runs after the rows have moved, with the same shift, so a subclass can move what is
    // not in plankArray_.
    afterToggle(index, expand, d);
    updateHeight(false);
    if (!expand) return;
    auto pane = holder();
    if (!pane) return;
    // The content must be resized before this, as the scroll position is worked out from the new
    // height. It is the content's height less the visible height and less the row's depth in the
    // list: content 920 high, a view of 500 and a row at y = -160 give 260, so the pane scrolls to
    // -260. Zero or less means 0.
    const float s = baseHeight_ - expandedYDelta_ - pane->scrollRect().size.height + kBottomMargin + row->position().y;
    pane->setScrollPosition({0, s > 0 ? -s : 0});
}

// expandedYDelta_ is zero or negative, so subtracting it adds the open answer's height: a base of
// 800 and a delta of -120 make 920, plus the bottom margin.
void XRSettingsHelpPopup::updateHeight(bool gotoOrigin) {
    auto pane = holder();
    if (!pane) return;
    KTScrollPane::forceScrollContentSize(
        *pane, {pane->scrollRect().size.width, baseHeight_ - expandedYDelta_ + kBottomMargin}, gotoOrigin);
}

// ---- the FAQ -----------------------------------------------------------------------------------

Value XRSettingsFAQPopup::entriesForCategory(const std::string& category) {
    std::span<const Entry> entries;
    const char* word = "";
    // The comma joins two assignments into one branch, so the table and its key word are always
    // set together. A category that matches none leaves the span empty and gives an empty array.
    if (category == "Purchasing") entries = kPurchasing, word = "purchasing";
    else if (category == "Gameplay") entries = kGameplay, word = "gameplay";
    else if (category == "Technical") entries = kTechnical, word = "technical";
    Value out = Value::array();
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string prefix = std::string("faq_popup_") + word;
        // The keys count from 0: the first gameplay entry uses faq_popup_gameplay_title_0 and
        // faq_popup_gameplay_content_0.
        const std::string n = std::to_string(i);
        out.append(Value::dictionary({{Value("title"), Value(localized(prefix + "_title_" + n, entries[i].title))},
                                      {Value("content"), Value(localized(prefix + "_content_" + n, entries[i].content))}}));
    }
    return out;
}

// Lays the contents out from top to bottom with one running y, which each step takes by reference
// and lowers by the height it used. The order of the calls is therefore the order on screen:
// header, rows, contact pane. The dictionary is kept because later category changes pass it on
// again.
void XRSettingsFAQPopup::configureWithDictionary(const Value& dictionary) {
    data_ = dictionary;
    if (auto f = factory()) f->submitUserActionWithParams(Value("faqData"), Value());
    auto pane = holder();
    if (pane) {
        pane->setScrollAutoSize(false);
        pane->setScrollRubberBanding(true);
    }
    settings::bindClickAt(mV(), "centered_contents|popup|close_btn", sharedSelfAs<Object>(), "actionClose");
    float y = 0;
    configureCategoryButtonsWithDictionaryAtYOffset(dictionary, y);
    addPlanksInDictionaryAtYPosWithPlanks(dictionary, y, "Gameplay");
    selectTab("game");
    attachContactSupportPaneWithDictionaryAtYOffset(dictionary, y);
    // y has gone down from 0, so its negative is the height of all that was laid out: y = -900
    // gives 900.
    baseHeight_ = -y;
    updateHeight(true);
}

// Adds the category header to the scrolled list under the name "category_header", which selectTab
// and removePlanks look up later. The popup's title is set even when the header or the list is
// missing.
void XRSettingsFAQPopup::configureCategoryButtonsWithDictionaryAtYOffset(const Value&, float& y) {
    auto header = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("support_contents"));
    auto pane = holder();
    settings::setTextAt(mV(), "centered_contents|popup|title", localized("faq_popup_title_caps", "FAQ/SUPPORT"));
    if (!header || !pane) return;
    pane->addChildWithName(header, "category_header");
    header->setPosition({0, y});
    y -= settings::heightOf(header);
    auto self = sharedSelfAs<Object>();
    if (auto purchasing = header->getChildByName("purchasing_off")) {
        settings::bindClick(std::dynamic_pointer_cast<KTMovieClip>(purchasing), self, "actionPurchasingSelect");
        y += purchasing->position().y;
    }
    settings::bindClickAt(header, "game_off", self, "actionGameplaySelect");
    settings::bindClickAt(header, "technical_off", self, "actionTechnicalSelect");
    const std::string game = localized("faq_popup_game_play_tab_label", "GAME PLAY");
    const std::string purchasing = localized("faq_popup_purchasing_tab_label", "PURCHASING");
    const std::string technical = localized("faq_popup_technical_tab_label", "TECHNICAL");
    // Each tab has an "_off" and an "_on" clip with a caption of its own, so both states get the
    // same text.
    for (const char* state : {"_off|txt", "_on|txt"}) {
        settings::setTextAt(header, std::string("game") + state, game);
        settings::setTextAt(header, std::string("purchasing") + state, purchasing);
        settings::setTextAt(header, std::string("technical") + state, technical);
    }
}

// Adds the category's rows from y downwards and leaves y below the last one. plankArray_ must be
// empty on entry, because plankIndex counts from 0 here and is later used to look the row up in
// that array.
void XRSettingsFAQPopup::addPlanksInDictionaryAtYPosWithPlanks(const Value&, float& y, const std::string& category) {
    auto self = sharedSelfAs<Object>();
    Value map = Value::dictionary();
    Planks added;
    const Value entries = entriesForCategory(category);
    for (size_t i = 0; i < entries.count(); ++i) {
        Value row = entries.at(i).copy();
        row.setObjectForKey(Value("plankIndex"), Value(static_cast<int64_t>(i)));
        map.setObjectForKey(row.objectForKey("title"), row);
        auto plankHolder = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("plank_help"));
        if (!plankHolder) break;
        auto plank = settings::clipAt(plankHolder, "plank");
        if (plank) plank->populateWithDictionaryAndLoader(row, self);
        plankHolder->setPosition({0, y});
        // The step is the row's real height, unlike the fixed kRowSpacing of the help list.
        y -= settings::heightOf(plank);
        settings::bindClick(plank, self, "selectedItemEvent:withParams:", row);
        plankArray_.push_back(plankHolder);
        added.push_back(plankHolder);
    }
    animatePlanksNowWithHolder(added, holder());
    // The map is replaced as a whole, so titles of the category shown before can't be found any
    // more.
    topicMap_ = map;
}

// Puts the contact pane below the last row and lowers y by its height. The name
// "ContactSupportPane" is how removePlanks and afterToggle find it.
void XRSettingsFAQPopup::attachContactSupportPaneWithDictionaryAtYOffset(const Value& dictionary, float& y) {
    auto pane = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName("contact_wrapper"));
    auto list = holder();
    if (!pane || !list) return;
    settings::setTextAt(pane, "info_txt_wrapper|info_txt",
                        localized("faq_popup_please_check_forums_bottom_text",
                                  "Please check <color:#AAE3AE>Duskfall Empire Forum</color> to resolve your issues faster."));
    settings::setTextAt(pane, "contact_btn|txt", localized("faq_popup_contact_support_button_label", "CONTACT SUPPORT"));
    list->addChildWithName(pane, "ContactSupportPane");
    pane->setPosition({0, y});
    auto self = sharedSelfAs<Object>();
    settings::bindClickAt(pane, "info_txt_wrapper", self, "onForumTextClick");
    y -= settings::heightOf(pane);
    // The dictionary travels with the click and comes back as the params of
    // createSupportEmailWithParams.
    settings::bindClickAt(pane, "contact_btn", self, "createSupportEmail:withParams:", dictionary);
}

// Clears the rows and the contact pane but keeps the category header. A row that isn't a child of
// the pane is only dropped from the array.
void XRSettingsFAQPopup::removePlanks() {
    auto pane = holder();
    // A clip's children leave by their names.
    for (auto it = plankArray_.rbegin(); it != plankArray_.rend(); ++it)
        if (pane && (*it)->parent() == pane.get()) pane->removeChildByName((*it)->instanceName());
    plankArray_.clear();
    if (!pane) return;
    if (pane->getChildByName("ContactSupportPane")) pane->removeChildByName("ContactSupportPane");
    // For the moment baseHeight_ holds a y and not a height: a header 80 high gives -80, the place
    // where the next rows start. updatePlanksForCategory reads it at once and then stores a real
    // height again.
    baseHeight_ = -settings::heightOf(pane->getChildByName("category_header"));
}

// Hides the "_on" clips of all three tabs before showing one, so two can't be lit together. The
// tab names are clip names and differ from the categories: the tab "game" goes with "Gameplay".
void XRSettingsFAQPopup::selectTab(const std::string& tab) {
    auto header = settings::clipAt(holder(), "category_header");
    if (!header) return;
    for (const char* on : {"purchasing_on", "game_on", "technical_on"})
        if (auto node = header->getChildByName(on)) node->setVisible(false);
    if (auto node = header->getChildByName(tab + "_on")) node->setVisible(true);
}

// The open row is thrown away without being closed, so its index and shift are reset first.
// Otherwise the next click would try to close a row of the new list that was never opened, and
// would move the rows by the old answer's height.
void XRSettingsFAQPopup::updatePlanksForCategory(const std::string& category) {
    expandedYDelta_ = 0;
    expandedIndex_ = -1;
    removePlanks();
    float y = baseHeight_;
    addPlanksInDictionaryAtYPosWithPlanks(data_, y, category);
    attachContactSupportPaneWithDictionaryAtYOffset(data_, y);
    // Back to a positive height: starting at -80 with 600 of rows and contact pane, y ends at -680
    // and the base is 680.
    baseHeight_ = -y;
    updateHeight(true);
}

void XRSettingsFAQPopup::actionPurchasingSelect() {
    selectTab("purchasing");
    updatePlanksForCategory("Purchasing");
}
void XRSettingsFAQPopup::actionGameplaySelect() {
    selectTab("game");
    updatePlanksForCategory("Gameplay");
}
void XRSettingsFAQPopup::actionTechnicalSelect() {
    selectTab("technical");
    updatePlanksForCategory("Technical");
}

// Marks the open row by its title's colour and moves the contact pane by the same amount as the
// rows. The pane isn't in plankArray_, so the popup's own loop doesn't reach it and an opened
// answer would run over it.
void XRSettingsFAQPopup::afterToggle(int index, bool expanded, float delta) {
    if (auto title = labelAt(settings::clipAt(plankAt(index), "plank"), "name_txt"))
        title->setTextColor(expanded ? kOpenTitle : kClosedTitle);
    if (auto contact = settings::clipAt(holder(), "ContactSupportPane"))
        contact->setPosition({contact->position().x, contact->position().y + delta});
}

// Shows a popup about the forum through the delegate and doesn't open the forum itself.
void XRSettingsFAQPopup::onForumTextClick() {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerShowGenericPopup(this, settings::forumPopupDictionary());
    d->baseLayerPlaySound(this, "click");
}

// Builds the mail's address from the dictionary bound to the contact button and hands it to the
// system to open.
void XRSettingsFAQPopup::createSupportEmailWithParams(const Value&, const Value& params) {
    app::SystemServices::openURL(settings::supportMailUrl(params));
}
