/*
 * Shows the news feed page by page and carries out the player's answers to its entries. The feed
 * stays in newsData_; populateNewsAtStartAtPage filters it by the chosen sort option, orders it by
 * time and fills the planks of one page, reusing the containers of the page before. Taps carry no
 * data of their own: the handlers look up the entry in plankParameterDictionary_ by the address of
 * the tapped node, so that table must be rebuilt with each fill. Lists and popups come back
 * through processSelectionWithSelection, told apart by an identifier in their user data. Many
 * actions answer with fresh news, which replaces newsData_ and fills the page again.
 */
#include "game/social/news/XRNewsLayer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "game/heroes/XRHeroSupport.h"
#include "game/shell/XRTextHolders.h"
#include "game/shell/XRWidgets.h"
#include "game/social/profile/XRProfileLayer.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/Handlers.h"
#include "platform/views/Interface.h"

// These strings are the names used by listen and dataMap, and must stay equal to them.
XR_HANDLERS(XRNewsLayer, XR_HANDLER("identifier:repopulateNews:", identifierRepopulateNews),
            XR_HANDLER("identifier:getNews:", identifierGetNews),
            XR_HANDLER("identifier:markAsRead:", identifierMarkAsRead),
            XR_HANDLER("identifier:attackStartResult:", identifierAttackStartResult),
            XR_HANDLER("identifier:wallDataReceived:", identifierWallDataReceived),
            XR_HANDLER("identifier:refreshWall:", identifierRefreshWall),
            XR_HANDLER("moreSelected:withParams:", moreSelectedWithParams),
            XR_HANDLER("sortPressed:params:", sortPressed), XR_HANDLER("pageSelect:params:", pageSelect),
            XR_HANDLER("pressNews:params:", pressNews), XR_HANDLER("pressWall:params:", pressWall),
            XR_HANDLER("pressSettings:params:", pressSettings),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData),
            XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup),
            XR_HANDLER("multiSelect:soundForSelection:", multiSelectSoundForSelection),
            XR_HANDLER("multiselectDone:withOptions:userData:", multiselectDoneWithOptionsUserData),
            XR_HANDLER("multiselectDone:", multiselectDone),
            XR_HANDLER("plankSelected:withParams:", plankSelectedWithParams),
            XR_HANDLER("lieutenantSelected:withParams:", lieutenantSelectedWithParams),
            XR_HANDLER("pressInput:params:", pressInput), XR_HANDLER("wallPost:withParams:", wallPostWithParams),
            XR_HANDLER("wallComment:withParams:", wallCommentWithParams), XR_HANDLER("pressDelete:params:", pressDelete),
            XR_HANDLER("pressExpandComment:params:", pressExpandComment),
            XR_HANDLER("pressProfileImage:params:", pressProfileImage));

using namespace heroes;

namespace {

// One answer to a news entry: name is how the server's "replies" lists call it, key and english
// are for the text the player sees.
struct ReplyOption {
    const char* name;
    const char* key;
    const char* english;
};

// Name and shown text can differ: "Aid Ally" is shown as "Aid Agent". Code should therefore ask
// for an option by its name and compare through optionText.
constexpr ReplyOption kReplyOptions[] = {
    {"Remove", "comm_remove", "Remove"},
    {"Accept", "comm_accept", "Accept"},
    {"Accept ALL Gifts", "news_accept_all_gifts", "Accept ALL Gifts"},
    {"Send Gift", "news_send_gift", "Send Gift"},
    {"Duel", "comm_duel", "Duel"},
    {"Invade", "comm_invade", "Invade"},
    {"Aid Ally", "news_aid_ally", "Aid Agent"},
    {"Add Ally", "news_add_ally", "Add Agent"},
    {"Add ALL Allies", "news_add_all_ally", "Add ALL Agents"},
    {"Join Empire", "news_join_empire", "Join Alliance"},
    {"View Empire", "news_view_empire", "View Alliance"},
    {"Reply", "comm_reply", "Reply"},
    {"Cancel", "comm_cancel", "Cancel"},
};

// The same text key as the "Cancel" row of kReplyOptions, so a Cancel from a list and one from the
// reply popup read alike.
std::string cancelText() { return text("comm_cancel", "Cancel"); }

// Answers null when the value holds no node; hashKey then gives "0".
sg::Node* nodeOf(const Value& v) { return dynamic_cast<sg::Node*>(v.asObject().get()); }

void setWrapperText(const sg::NodePtr& node, const std::string& value) {
    if (auto wrapper = std::dynamic_pointer_cast<XRLabelWrapper>(node)) wrapper->setLabelText(value);
}

}  // namespace

// ---- set-up ------------------------------------------------------------------------------------

bool XRNewsLayer::initWithDictionary(const Value& dictionary) {
    if (!initWithLinkageAndDictionary("menu_news", dictionary)) return false;
    const bool tablet = app::device().idiom == app::DeviceIdiom::Tablet;
    auto views = views::loadInterface(tablet ? "TextViewKeyboard_ipad" : "TextViewKeyboard", sharedSelfAs<XRNewsLayer>());
    // Stays null when the interface holds no such view, which is why the later uses check it.
    if (!views.empty()) textEntryView_ = std::dynamic_pointer_cast<KTTextEntryView>(views.front());
    plankContainerPool_.clear();
    plankParameterDictionary_ = Value::dictionary();
    expandedHash_.clear();
    maxChars_ = kDefaultMaxChars;
    return true;
}

// Maps the server's replies to their handlers. Actions that change the feed share
// identifier:repopulateNews:, and those that change the wall share identifier:refreshWall:.
const Value& XRNewsLayer::dataMap() const {
    static const Value map = Value::dictionary({
        {"remove_newsfeed", "identifier:repopulateNews:"},
        {"join_army_from_request", "identifier:repopulateNews:"},
        {"join_army_from_request_all", "identifier:repopulateNews:"},
        {"accept_gift", "identifier:repopulateNews:"},
        {"accept_all_gifts", "identifier:repopulateNews:"},
        {"join_empire_from_request", "identifier:repopulateNews:"},
        {"newsNewsTabs", "identifier:getNews:"},
        {"news_mark_as_read", "identifier:markAsRead:"},
        {"wall_comment", "identifier:refreshWall:"},
        {"wall_post", "identifier:refreshWall:"},
        {"delete_wall_post", "identifier:refreshWall:"},
        {"profileWall", "identifier:wallDataReceived:"},
        {"battle_list_battle_action", "identifier:attackStartResult:"},
    });
    return map;
}

// Keyed by the server's option name, with the text in the player's language as the value.
Value XRNewsLayer::translatedPlankReplyOptions() {
    Value table = Value::dictionary();
    for (const auto& option : kReplyOptions) table.setObjectForKey(Value(option.name), Value(text(option.key, option.english)));
    return table;
}

// The node's address as decimal text. It identifies a node only while that node lives, so keys
// must not outlive the planks they were made from.
std::string XRNewsLayer::hashKey(const sg::Node* node) {
    return std::to_string(reinterpret_cast<uintptr_t>(node));
}

sg::NodePtr XRNewsLayer::part(const std::string& path) const { return mV() ? mV()->getChildByNameSequence(path) : nullptr; }

std::shared_ptr<KTMovieClip> XRNewsLayer::holder(const char* name) const { return clipOf(part(name)); }

std::shared_ptr<XRNewsPlank> XRNewsLayer::plankOf(const std::shared_ptr<KTMovieClip>& container) const {
    return container ? std::dynamic_pointer_cast<XRNewsPlank>(container->getChildByName("news")) : nullptr;
}

// Finds the plank now showing an entry, by a key such as "pm_42". Answers null for an entry on
// another page, and for a plank that has since gone, as the map holds weak pointers.
std::shared_ptr<XRNewsPlank> XRNewsLayer::plankFor(const std::string& type, const std::string& id) const {
    auto it = plankNewsMap_.find(type + "_" + id);
    return it == plankNewsMap_.end() ? nullptr : it->second.lock();
}

void XRNewsLayer::click() {
    if (auto shell = baseDelegate()) shell->baseLayerPlayGenericClick(this);
}

void XRNewsLayer::send(const char* action, const Value& params) {
    if (auto f = factory()) f->submitUserActionWithParams(Value(action), params);
}

void XRNewsLayer::ask(const char* identifier, const Value& params) {
    if (auto shell = baseDelegate()) shell->baseLayerGetSceneInformationWithParams(this, Value(identifier), params);
}

void XRNewsLayer::configureWithDictionary(const Value& dictionary) {
    XRLayerBase::configureWithDictionary(dictionary);
    // Stored first, because addSortClip reads the sort settings out of newsData_.
    newsData_ = dictionary;
    // The first option in the server's order is the starting one. It must be set before the fill,
    // which uses it to choose the entries.
    sortOption_ = dictionary["sort"]["order"][0].stringValue();
    sortSet_ = true;
    currentPage_ = 1;
    addSortClip();
    populateNewsAtStartAtPage(newsData_, true, 1);
    auto self = sharedSelfAs<XRNewsLayer>();
    listen(part("news_buttons|wall_btn"), self, "pressWall:params:", Value::dictionary({{"target_pid", "0"}}));
    listen(part("news_buttons|news_btn"), self, "pressNews:params:");
    listen(part("news_buttons|settings_btn"), self, "pressSettings:params:");
    if (auto shell = baseDelegate()) shell->baseLayerSetTitleString(this, text("news_title", "NEWS"));
    updateBadgesWithData(dictionary);
    setCurrentButton("news");
    // Both looks of a tab get the caption, since setCurrentButton only swaps which of the two is
    // visible.
    for (const char* b : {"news_buttons|news_btn", "news_buttons|news_btn_on"})
        setButtonText(part(b), text("news_tab_news", "NEWS"));
    for (const char* b : {"news_buttons|wall_btn", "news_buttons|wall_btn_on"})
        setButtonText(part(b), text("news_tab_wall", "WALL"));
}

void XRNewsLayer::losingFocus() {
    if (textEntryView_) textEntryView_->resignFirstResponder();
}

void XRNewsLayer::movedToForegroundAfterInterval() {
    // Asks for the screen's data again, as the feed may have changed while the app was in the
    // background.
    if (auto f = factory()) f->getInformationForIdentifierWithParams(Value("XRNewsLayer"), Value());
}

void XRNewsLayer::onExit() {
    // Forgets the chosen entry and the plank lookups, so a late reply or selection finds no plank
    // of the closed screen.
    plankSelection_ = Value();
    plankNewsMap_.clear();
    lastSelectedPlank_.reset();
    XRLayerBase::onExit();
}

// ---- the feed ----------------------------------------------------------------------------------

void XRNewsLayer::addSortClip() {
    auto header = holder("header_holder");
    auto sort = clipOf(getAssetForLinkName("sort_container"));
    // Without a header or the asset there is no sort bar, and the feed is still shown.
    if (!header || !sort) return;
    auto self = sharedSelfAs<XRNewsLayer>();
    // The button keeps the sort settings of this moment and hands them to sortPressed as params.
    listen(sort->getChildByNameSequence("sort_clip|sort_btn"), self, "sortPressed:params:", newsData_["sort"]);
    listen(sort->getChildByNameSequence("sort_clip|page_btn"), self, "pageSelect:params:");
    // populateNewsAtStartAtPage looks for this name, and adds the bar again when it is gone.
    header->addChildWithName(sort, "sortClip");
}

// Fills one page, counted from 1, from the given news. A caller showing a page in place of another
// empties the news holder first, as refill and pressNews do. With atStart the list also scrolls
// back to its origin.
void XRNewsLayer::populateNewsAtStartAtPage(const Value& news, bool atStart, int64_t page) {
    if (textEntryView_) textEntryView_->resignFirstResponder();
    currentPage_ = page;
    auto header = holder("header_holder");
    if (header && !header->getChildByName("sortClip")) addSortClip();
    if (auto sort = header ? clipOf(header->getChildByName("sortClip")) : nullptr) {
        setWrapperText(sort->getChildByNameSequence("sort_clip|page_btn|info_txt_wrapper"),
                       format("comm_page_num", "Page %1$d", {Value(page)}));
        setWrapperText(sort->getChildByNameSequence("sort_clip|sort_btn|info_txt_wrapper"), text("comm_sort_by", "Sort by"));
    }
    // The chosen option names a list of accepted values, and sort_on names the entry's field to
    // compare with them. If sort_on were "type" and the list held "pm", just the private messages
    // would pass.
    const Value types = news["sort"]["options"][sortOption_];
    const std::string field = news["sort"]["sort_on"].stringValue();
    auto matches = [&](const Value& entry) {
        const auto list = types.asArray();
        // An option without a list accepts nothing, so the page comes out empty.
        if (!list) return false;
        const std::string value = textOf(entry[field]);
        return std::any_of(list->begin(), list->end(), [&](const Value& t) { return textOf(t) == value; });
    };
    std::vector<Value> entries;
    // Sorts a copy of the list, so the feed passed in keeps its own order.
    if (auto all = news["news"].asArray()) entries.assign(all->begin(), all->end());
    // A time that reads as no number sorts as the oldest, so that the order stays whole.
    auto timeOf = [](const Value& entry) {
        const double t = entry["time"].doubleValue();
        return std::isnan(t) ? -std::numeric_limits<double>::infinity() : t;
    };
    // Newest first. The stable sort keeps entries of equal time in the order they came in, so an
    // entry does not jump between pages from one fill to the next.
    std::stable_sort(entries.begin(), entries.end(), [&](const Value& a, const Value& b) { return timeOf(a) > timeOf(b); });

    // Cleared before any plank is refilled, since the old keys would lead to the entries of the
    // page before.
    plankNewsMap_.clear();
    visibleArray_.clear();
    plankParameterDictionary_ = Value::dictionary();
    // Every plank is filled folded, so none stays unfolded.
    expandedHash_.clear();
    auto self = sharedSelfAs<XRNewsLayer>();
    // The page covers the matches from first up to, but not including, last. Were kPageSize 10,
    // page 3 would take matches 20 to 29.
    const int64_t first = static_cast<int64_t>(kPageSize) * (page - 1), last = static_cast<int64_t>(kPageSize) * page;
    // m counts the entries that pass the filter, k the pooled containers already taken.
    int64_t m = 0;
    size_t k = 0;
    for (const Value& entry : entries) {
        if (!matches(entry)) continue;
        if (m >= first && m < last) {
            // Takes containers from the pool while it has any, and loads new ones after that.
            std::shared_ptr<KTMovieClip> container =
                k < plankContainerPool_.size() ? plankContainerPool_[k++] : clipOf(getAssetForLinkName("news_plank"));
            auto plank = plankOf(container);
            if (!plank) break;
            setText(plank->getChildByNameSequence("more_btn|more_txt_holder|txt"), text("news_more", "(more...)"));
            // Lets plankFor find the plank when a reply names the entry by type and id.
            plankNewsMap_[textOf(entry["type"]) + "_" + textOf(entry["id"])] = plank;
            // A grey plank is one already read; processPlankReplyWithSelection relies on this as
            // well.
            container->setGrayscale(entry["is_read"].boolValue());
            const Value kept = entry.copy();
            // The three tappable parts of a plank all lead to the same entry, each under its own
            // address. A part the plank lacks is skipped.
            for (const auto& [name, handler] : {std::pair{"sections", "plankSelected:withParams:"},
                                                std::pair{"icon_holder", "lieutenantSelected:withParams:"},
                                                std::pair{"more_btn", "moreSelected:withParams:"}}) {
                auto node = plank->getChildByName(name);
                if (!node) continue;
                plankParameterDictionary_.setObjectForKey(Value(hashKey(node.get())), kept);
                listen(node, self, handler);
            }
            plank->populateWithDictionaryAndLoader(entry, self);
            // Rows hang downwards from y -4, one kPlankPitch apart; the count before push_back is
            // this plank's index.
            container->setPosition({0, -kPlankPitch * static_cast<float>(visibleArray_.size()) - 4});
            visibleArray_.push_back(container);
        }
        // Also counts the matches before and after this page, because pageSelect works out the
        // number of pages from the total.
        ++m;
    }
    passedSort_ = m;
    // The containers shown become the pool for the next fill. If three were shown where the pool
    // held five, the other two are let go.
    plankContainerPool_ = visibleArray_;
    auto list = holder("news_holder");
    // The folded height of the page. expandablePlankAtIndexShouldExpand adds an unfolded plank's
    // growth to it and comes back to it on folding.
    pageHeight_ = kPlankPitch * static_cast<float>(visibleArray_.size()) - (list ? list->position().y : 0) + 4;
    if (auto shell = baseDelegate()) shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, pageHeight_, atStart);
    if (!list) return;
    // A container still in a holder is taken out before it is added again, without cleanup because
    // it is to stay in use.
    for (const auto& container : visibleArray_)
        if (container->parent()) container->removeFromParentAndCleanup(false);
    addPlanksToHolderReanimate(visibleArray_, list.get(), true);
}

// Unfolds the tapped plank and folds the one open before, so at most one is unfolded. If both are
// the same plank, it is just folded.
void XRNewsLayer::moreSelectedWithParams(const Value& sender, const Value&) {
    click();
    const std::string tapped = hashKey(nodeOf(sender));
    plankSelection_ = plankParameterDictionary_[tapped];
    std::optional<size_t> unfolded, chosen;
    for (size_t i = 0; i < visibleArray_.size(); ++i) {
        auto plank = plankOf(visibleArray_[i]);
        const std::string key = plank ? hashKey(plank->getChildByName("more_btn").get()) : std::string();
        if (!expandedHash_.empty() && key == expandedHash_) unfolded = i;
        if (key == tapped) chosen = i;
    }
    // Folding goes first: expandedAmount_ holds one plank's growth, and unfolding the next would
    // overwrite the amount needed to move the rows back.
    if (unfolded) expandablePlankAtIndexShouldExpand(*unfolded, false);
    if (chosen && chosen != unfolded) {
        expandablePlankAtIndexShouldExpand(*chosen, true);
        // Set after the fold above, which clears expandedHash_.
        expandedHash_ = tapped;
    }
}

void XRNewsLayer::expandablePlankAtIndexShouldExpand(size_t index, bool expand) {
    // An index past the page, or a container without a news plank, changes nothing.
    if (index >= visibleArray_.size()) return;
    auto plank = plankOf(visibleArray_[index]);
    if (!plank) return;
    float d;
    if (expand) {
        expandedAmount_ = plank->expandWithLoaderPreferredFontSize(sharedSelfAs<Object>(), 10);
        // Lower rows have smaller y values, so unfolding by 30 moves the rows below by -30, and
        // folding moves them back by +30.
        d = -expandedAmount_;
    } else {
        plank->collapseWithLoader(sharedSelfAs<Object>());
        d = expandedAmount_;
        expandedHash_.clear();
    }
    // The rows above the plank stay where they are.
    for (size_t j = index + 1; j < visibleArray_.size(); ++j) {
        const auto p = visibleArray_[j]->position();
        visibleArray_[j]->setPosition({p.x, p.y + d});
    }
    // Folded, the page is as tall as it was filled.
    const float height = expand ? pageHeight_ + expandedAmount_ : pageHeight_;
    // The last argument is false so that the list does not jump to its start under the player's
    // finger.
    if (auto shell = baseDelegate()) shell->baseLayerSetScrollContentHeightAndGotoOrigin(this, height, false);
}

void XRNewsLayer::showList(const Value& rows, const std::string& title, const std::string& current,
                           const char* identifier) {
    // The identifier travels with the list and comes back with the selection, where
    // processSelectionWithSelection uses it to pick the handler.
    if (auto shell = baseDelegate())
        shell->baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
            this, rows, Value(title), Value(current), sharedSelfAs<Object>(),
            Value::dictionary({{"identifier", identifier}}));
}

void XRNewsLayer::sortPressed(const Value&, const Value& params) {
    click();
    showList(params["order"], params["title"].stringValue(), sortOption_, "news_sort");
}

void XRNewsLayer::refill(int64_t page) {
    // The pool still holds the containers, so they survive leaving the holder and can be filled
    // again.
    if (auto list = holder("news_holder")) list->removeAllChildrenWithCleanup(true);
    populateNewsAtStartAtPage(newsData_, false, page);
}

void XRNewsLayer::sortSelection(const Value& selection) {
    const std::string chosen = selection.stringValue();
    // Options are compared by their text, Cancel included. Choosing the current option again
    // leaves the page as it is.
    if (chosen == cancelText() || chosen == sortOption_) return;
    sortOption_ = chosen;
    // Another option lets other entries through, so the old page number no longer fits and the
    // list starts at page 1.
    refill(1);
}

void XRNewsLayer::pageSelect(const Value&, const Value&) {
    click();
    Value rows = Value::array();
    // Rounds up: were the page size 10, 21 matches would give (21 + 9) / 10 = 3 pages. With no
    // matches the list offers just Cancel.
    const int64_t pages = (passedSort_ + static_cast<int64_t>(kPageSize) - 1) / static_cast<int64_t>(kPageSize);
    for (int64_t p = 1; p <= pages; ++p) rows.append(Value(std::to_string(p)));
    rows.append(Value(cancelText()));
    showList(rows, text("comm_select_page", "Select a page"), std::to_string(currentPage_), "news_page_change");
}

void XRNewsLayer::pageChange(const Value& selection) {
    if (selection.stringValue() == cancelText()) return;
    // A selection that reads as less than 1 opens the first page.
    refill(std::max<int64_t>(1, number(selection)));
}

void XRNewsLayer::setCurrentButton(const std::string& tab) {
    for (const char* name : {"news", "wall"}) {
        // The current tab shows its "_btn_on" look and hides the plain button; the other tab does
        // the reverse.
        const bool shown = tab != name;
        setShown(part(std::string("news_buttons|") + name + "_btn"), shown);
        setShown(part(std::string("news_buttons|") + name + "_btn_on"), !shown);
    }
}

void XRNewsLayer::pressNews(const Value&, const Value&) {
    click();
    if (auto header = holder("header_holder")) header->removeAllChildrenWithCleanup(true);
    setCurrentButton("news");
    if (auto list = holder("news_holder")) list->removeAllChildrenWithCleanup(true);
    // The header was emptied above, so the sort bar is built anew, with the sort settings of the
    // latest news.
    addSortClip();
    // Goes back to the page the player was on, with the same sort option.
    populateNewsAtStartAtPage(newsData_, false, currentPage_);
}

void XRNewsLayer::pressSettings(const Value&, const Value&) {
    click();
    ask("XRSettingsPopup", Value::dictionary({{"scroll_to", text("news_alert_settings", "Alert Settings")}}));
}

void XRNewsLayer::updateBadgesWithData(const Value& data) {
    auto self = sharedSelfAs<Object>();
    for (const char* key : {"notification_news", "notification_wall"}) {
        // A count missing from the data leaves its badge as it was.
        if (!data.hasKey(key)) continue;
        // Skips the key's prefix: "notification_news" leaves "news", giving
        // "news_buttons|notifications_news".
        const std::string badge = std::string("news_buttons|notifications_") + (key + std::string("notification_").size());
        if (auto b = std::dynamic_pointer_cast<XRNotificationBadge>(part(badge)))
            b->populateWithDictionaryAndLoader(Value::dictionary({{"notifications", data[key]}}), self);
    }
}

// ---- replies -----------------------------------------------------------------------------------

void XRNewsLayer::identifierRepopulateNews(const Value&, const Value& data) {
    newsData_ = data;
    // The player's sort option outlives a refresh; the server's first one is used only if none has
    // been set yet.
    if (!sortSet_) {
        sortOption_ = data["sort"]["order"][0].stringValue();
        sortSet_ = true;
    }
    refill(currentPage_ > 0 ? currentPage_ : 1);
}

// Unlike identifierRepopulateNews, starts afresh with the server's first sort option and page 1.
void XRNewsLayer::identifierGetNews(const Value&, const Value& data) {
    newsData_ = data;
    sortOption_ = data["sort"]["order"][0].stringValue();
    sortSet_ = true;
    refill(1);
}

void XRNewsLayer::identifierMarkAsRead(const Value&, const Value& data) {
    // The reply's results pass on unchanged: the mark is their "news_mark_as_read".
    const Value mark = data["news_mark_as_read"];
    auto plank = plankFor(textOf(mark["type"]), textOf(mark["id"]));
    // The grey belongs to the container, the plank's parent, as in the fill. If the entry is no
    // longer on the page there is nothing to colour.
    if (auto container = plank ? clipOf(plank->parent() ? plank->parent()->sharedSelfAs<sg::Node>() : nullptr) : nullptr)
        container->setGrayscale(mark["mark_as_read"].boolValue());
}

void XRNewsLayer::identifierAttackStartResult(const Value&, const Value& data) {
    if (data["cannot_battle"].boolValue()) return;
    // The reply opens the battle screen. duelBool_ was set when the fight was requested, and tells
    // which of the two it is.
    if (auto shell = baseDelegate())
        shell->dontUseBaseLayerDontUseThisSceneIdWithParams(this, duelBool_ ? "XRDuelLayer" : "XRInvadeLayer", data);
}

// ---- selection lists ---------------------------------------------------------------------------

void XRNewsLayer::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) { click(); }

void XRNewsLayer::selectionListDoneWithOptionsUserData(const Value&, const Value& option, const Value& userData) {
    // Handles the choice without closing the list; multiselectDoneWithOptionsUserData, for the
    // reply popup, does both.
    processSelectionWithSelection(userData, option);
}

void XRNewsLayer::selectionListClosePopup(const Value& list) {
    if (auto shell = baseDelegate()) {
        shell->baseLayerPlaySound(this, "cancel_and_back_button_press");
        shell->baseLayerSelectionListDone(this, list.asObject());
    }
}

void XRNewsLayer::processSelectionWithSelection(const Value& userData, const Value& selection) {
    // An identifier that matches none of the three is ignored.
    const std::string identifier = userData["identifier"].stringValue();
    if (identifier == "news_sort")
        sortSelection(selection);
    else if (identifier == "news_page_change")
        pageChange(selection);
    else if (identifier == "newsPlankReply")
        processPlankReplyWithSelection(userData, selection);
}

Value XRNewsLayer::multiSelectSoundForSelection(const Value&, const Value& selection) {
    // Cancel gets an empty value in place of a sound name.
    if (selection.stringValue() == cancelText()) return Value();
    return Value("accept_acceptallgifts_and_remove_button_press");
}

void XRNewsLayer::multiselectDoneWithOptionsUserData(const Value& popup, const Value& selection, const Value& userData) {
    // The choice is handled before the popup is reported as done.
    processSelectionWithSelection(userData, selection);
    multiselectDone(popup);
}

void XRNewsLayer::multiselectDone(const Value& popup) {
    if (auto shell = baseDelegate()) shell->baseLayerSelectionListDone(this, popup.asObject());
}

// ---- reply options -----------------------------------------------------------------------------

std::string XRNewsLayer::optionText(const char* option) const {
    // Compares as string_view, since comparing the two char pointers would compare addresses. An
    // unknown name gives an empty text.
    for (const auto& o : kReplyOptions)
        if (std::string_view(o.name) == option) return text(o.key, o.english);
    return {};
}

void XRNewsLayer::plankSelectedWithParams(const Value& sender, const Value&) {
    sg::Node* node = nodeOf(sender);
    // The entry was filed under the address of the plank's "sections" part when the page was
    // filled.
    const Value entry = plankParameterDictionary_[hashKey(node)];
    const std::string type = textOf(entry["type"]);
    if (auto shell = baseDelegate()) {
        if (type == "gift_sent")
            shell->baseLayerPlaySound(this, "gift_response_UI_window");
        else
            shell->baseLayerPlayGenericClick(this);
    }
    const Value table = translatedPlankReplyOptions();
    Value options = Value::array();
    // The server decides which answers each type of entry offers. Their names are turned into the
    // player's language here, and turned back by comparison in processPlankReplyWithSelection.
    if (auto names = newsData_["replies"][type].asArray())
        for (const Value& name : *names) options.append(Value(table.objectForKey(name).stringValue()));
    // Kept for the popup's answer, which brings the chosen text but not the entry.
    plankSelection_ = entry;
    lastSelectedPlank_ = node ? node->sharedSelfAs<sg::Node>() : nullptr;
    // An entry without answers still clicks, but opens no popup.
    if (options.count() == 0) return;
    if (auto shell = baseDelegate())
        shell->baseLayerShowMultiselectPopupWithTitleDelegateUserData(this, options,
                                                                      Value(text("news_responses", "Responses:")),
                                                                      sharedSelfAs<Object>(),
                                                                      Value::dictionary({{"identifier", "newsPlankReply"}}));
}

// Carries out the answer chosen for plankSelection_, then leaves it to the server's reply to
// refresh the feed where the action changes it.
void XRNewsLayer::processPlankReplyWithSelection(const Value&, const Value& selection) {
    const std::string choice = selection.stringValue();
    const Value entry = plankSelection_;
    const std::string type = textOf(entry["type"]);
    // The choice arrives as the shown text, so each option is compared in the player's language,
    // not by its name.
    auto is = [&](const char* option) { return choice == optionText(option); };
    if (is("Cancel")) return;
    // Guild messages go straight to the alliance chat, before the step that marks an entry as
    // read.
    if (is("Reply") && type == "guild") {
        ask("XRChatPopup", Value::dictionary({{"target_id", entry["target_id"]}, {"start_tab", "chatEmpireData"}}));
        return;
    }
    const std::string id = textOf(entry["id"]);
    auto plank = plankFor(type, id);
    auto container = plank && plank->parent() ? dynamic_cast<KTMovieClip*>(plank->parent()) : nullptr;
    // Sent once per entry. The grey is checked besides is_read because identifierMarkAsRead
    // colours the plank without changing the stored entry. If the plank is not on the page,
    // is_read alone decides.
    if (!id.empty() && !(container && container->grayscale()) && !entry["is_read"].boolValue())
        send("news_mark_as_read", entry);
    const Value key = entry["id"];
    if (is("Remove")) {
        send("remove_newsfeed", Value::dictionary({{"key", key}, {"type", entry["type"]}}));
    } else if (is("Accept")) {
        send("accept_gift", Value::dictionary({{"key", key}}));
    } else if (is("Accept ALL Gifts")) {
        send("accept_all_gifts", Value::dictionary({{"key", key}}));
    } else if (is("Send Gift")) {
    } else if (is("Duel") || is("Invade")) {
        // Remembered for identifierAttackStartResult, which opens the duel or the invade screen by
        // it.
        duelBool_ = is("Duel");
        newsLayerStartBattle(
            Value::dictionary({{"duel", duelBool_ ? "1" : "0"}, {"opponent_id", entry["target_id"]}}));
    } else if (is("Reply")) {
        // Where a reply is written depends on the type: on the wall for "player_wall", in the
        // private chat for "pm". Other types do nothing here.
        if (type == "player_wall") {
            setCurrentButton("wall");
            ask("profileWall", XRProfileLayer::profileParams("0"));
        } else if (type == "pm") {
            ask("XRChatPopup", Value::dictionary({{"target_id", entry["target_id"]}, {"start_tab", "chatPrivateData"}}));
        }
    } else if (is("Aid Ally")) {
        ask("XRBossFPSFightLayer", Value::dictionary({{"boss_key", entry["boss_key"]}, {"owner_id", entry["boss_owner_id"]}}));
    } else if (is("Add Ally")) {
        send("join_army_from_request", Value::dictionary({{"key", key}}));
    } else if (is("Add ALL Allies")) {
        send("join_army_from_request_all", Value::dictionary({{"key", key}}));
    } else if (is("Join Empire")) {
        send("join_empire_from_request", Value::dictionary({{"key", key}}));
    } else if (is("View Empire")) {
        send("XREmpireOtherLayer", Value::dictionary({{"guild_id", entry["guild_id"]}}));
    }
}

void XRNewsLayer::newsLayerStartBattle(const Value& params) {
    // Adds the flag to a copy, so the caller's params stay as they were. The answer arrives at
    // identifierAttackStartResult.
    Value request = params.copy();
    request.setObjectForKey(Value("from_outside_battle"), Value(true));
    send("battle_list_battle_action", request);
}

void XRNewsLayer::lieutenantSelectedWithParams(const Value& sender, const Value&) {
    const Value entry = plankParameterDictionary_[hashKey(nodeOf(sender))];
    const std::string type = textOf(entry["type"]);
    // Returns before the click, so tapping the picture of a guild invitation makes no sound.
    if (type == "guild_invite") return;
    click();
    Value id;
    if (type == "player_wall") {
        const auto replies = entry["replies"].asArray();
        // On a wall entry the picture leads to the last one who replied: replies by players 7 and
        // 9 open 9. Without replies it is the entry's own player.
        id = replies && !replies->empty() ? replies->at(replies->count() - 1)["player_id"] : entry["player_id"];
    } else {
        // The first id present wins: the player, then the boss's owner, then the target.
        id = entry.hasKey("player_id") ? entry["player_id"]
             : entry.hasKey("boss_owner_id") ? entry["boss_owner_id"]
                                              : entry["target_id"];
    }
    send("XRProfilePopup", Value::dictionary({{"id", id}}));
}
