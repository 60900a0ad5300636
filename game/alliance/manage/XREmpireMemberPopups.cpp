/*
 * Builds grids of player cards from server rows and carries one tapped card through to a decision.
 * A tap hands its row to the decide popup, which shows the row's options as a selection list and
 * submits the chosen one under the action name that the grids map to their refresh handler, so the
 * reply redraws the cards. Each card fetches its roster picture through the library cache and may
 * be filled later than the grid that holds it.
 */
#include "game/alliance/manage/XREmpireMemberPopups.h"

#include <algorithm>

#include "framework/display/library/KTLibrary.h"
#include "framework/display/render/KTVisit.h"
#include "game/data/XRViewData.h"
#include "platform/foundation/Handlers.h"

// Listeners and reply maps name their handlers by these strings, so a renamed selector must change
// here and where it is bound.
XR_HANDLERS(XREmpireMemberListPopup, XR_HANDLER("identifier:dataRefresh:", identifierDataRefresh),
            XR_HANDLER("actionClose", actionClose), XR_HANDLER("selectedPlayer:withParams:", selectedPlayerWithParams));
XR_HANDLERS(XREmpireManagePopup,
            XR_HANDLER("empireManagePopup:selectedPlayerWithParams:", empireManagePopupSelectedPlayerWithParams));
XR_HANDLERS(XREmpireDecidePopup, XR_HANDLER("selectionListDone:withOptions:userData:", selectionListDoneWithOptionsUserData),
            XR_HANDLER("selectionListClosePopup:", selectionListClosePopup),
            XR_HANDLER("selectionList:selectedOption:userData:", selectionListSelectedOptionUserData));

using namespace empiremanage;
using XRViewData::localized;

// ---- the card ----------------------------------------------------------------------------------

float XREmpirePendingRequestPlayer::clipHeight(const sg::NodePtr& clip) {
    if (!clip) return 0;
    const CGBBox bounds = kt::getBounds(clip.get());
    // A clip with nothing to measure counts as zero height, so it adds nothing to the offset
    // worked out from it.
    if (!bounds.valid()) return 0;
    return bounds.max.y - bounds.min.y;
}

void XREmpirePendingRequestPlayer::populateWithDictionaryAndLoader(const Value& dictionary, const ObjectPtr& loader) {
    // The card may leave the scene before the library arrives: it is held weakly.
    const std::weak_ptr<XREmpirePendingRequestPlayer> weak = sharedSelfAs<XREmpirePendingRequestPlayer>();
    // The loader is held weakly too, so a pending load does not keep the popup alive. The row is
    // captured by value because the caller's reference may be gone by the time the library
    // arrives.
    const std::weak_ptr<Object> weakLoader = loader;
    KTLibraryCache::libraryCache()->loadGraphicsLibraryWithCompletion(
        kMenuLibrary, [weak, weakLoader, dictionary](const KTLibraryPtr& library) {
            if (auto card = weak.lock()) card->showRoster(library, dictionary, weakLoader.lock());
        });
}

void XREmpirePendingRequestPlayer::showRoster(const KTLibraryPtr& library, const Value& dictionary, const ObjectPtr& loader) {
    auto holder = std::dynamic_pointer_cast<KTMovieClip>(getChildByName("icon_holder"));
    // A failed load or a card without icon_holder leaves the card as it was.
    if (!library || !holder) return;
    auto roster = KTMovieClip::movieWithLibraryAndLinkName<KTMovieClip>(library, "plank_roster_main");
    if (!roster) return;
    roster->setPosition({0, 0});
    // The roster card's plank is what shows the player.
    auto plank = std::dynamic_pointer_cast<KTMovieClip>(roster->findChildByName("plank"));
    (plank ? plank : roster)->populateWithDictionaryAndLoader(dictionary, loader);
    // The offset is the roster's height, the button's height and a gap of 8: heights of 150 and 40
    // give 198.
    const float y = clipHeight(roster) + clipHeight(getChildByName("add_remove_btn")) + 8;
    roster->setPosition({holder->holderPosition().x, y});
    // A card filled a second time must lose its earlier roster first, or the two would lie on top
    // of each other.
    holder->removeChildByName("roster");
    holder->addChildWithName(roster, "roster");
}

// ---- the lists ---------------------------------------------------------------------------------

const Value& XREmpireMemberListPopup::dataMap() const {
    // The key is the action that the decide popup submits; if the two differ, a decision no longer
    // redraws the grid.
    static const Value map = Value::dictionary({{"empire_decide_selected_option_action", "identifier:dataRefresh:"}});
    return map;
}

void XREmpireMemberListPopup::configureWithDictionary(const Value& dictionary) {
    XREmpireManagePopupBase::configureWithDictionary(dictionary);
    bindClick(contents(), "close_btn", sharedSelfAs<Object>(), "actionClose");
    setTexts();
    animatePlanksWithHolderOnTimeline(plankArrayFromPlankData(dictionary["planks"]), holder(), centeredContents().get());
}

KTLayerBase::Planks XREmpireMemberListPopup::plankArrayFromPlankData(const Value& rows) {
    Planks planks;
    auto self = sharedSelfAs<Object>();
    for (size_t i = 0; i < rows.count(); ++i) {
        const Value row = rows.at(i);
        auto asset = std::dynamic_pointer_cast<KTMovieClip>(getAssetForLinkName(plankLinkage()));
        // All cards of a grid share one linkage, so if one cannot be made the next would fail too;
        // the cards built so far are still returned.
        if (!asset) break;
        auto plank = fillPlank(asset, row, self);
        // Three cards to a row, with rows going towards negative y. Card 4 is in column 1 of row 1
        // and stands at x = 104, y = -216. The row number relies on integer division.
        asset->setPosition({static_cast<float>(i % 3) * kColumnStep + 4, -kRowStep * static_cast<float>(i / 3) - 1});
        decoratePlank(plank, row);
        // The row travels as the listener's parameters, so the tap handler gets the player's data
        // without looking it up by index.
        if (plank) bindClick(plank, "", self, "selectedPlayer:withParams:", row);
        planks.push_back(asset);
    }
    return planks;
}

void XREmpireMemberListPopup::identifierDataRefresh(const Value&, const Value& data) {
    // An empty reply keeps the present cards rather than clearing the grid.
    if (data.count() == 0) return;
    auto list = holder();
    if (!list) return;
    // The new cards take the same positions as the old ones, so the holder is emptied before they
    // are added.
    list->removeAllChildren();
    animatePlanksNowWithHolder(plankArrayFromPlankData(data["planks"]), list);
}

void XREmpireMemberListPopup::actionClose() {
    playClick();
    closeWithCloseLabel();
}

void XREmpireMemberListPopup::openDecide(const Value& row) {
    // The row is passed on whole because the decide popup reads its picker title, options,
    // identifier and player_id from it.
    if (auto d = baseDelegate()) d->dontUseBaseLayerDontUseThisPopupIdWithParams(this, "XREmpireDecidePopup", row);
}

void XREmpireMemberListPopup::selectedPlayerWithParams(const Value&, const Value& row) { openDecide(row); }

void XREmpirePendingRequestsPopup::setTexts() {
    setTextAt(contents(), "title", localized("pending_requests_caps", "PENDING REQUESTS"));
    setTextAt(contents(), "txt", localized("pending_requests_text", "Select to Approve/Remove"));
}

void XREmpireManagePopup::setTexts() {
    setTextAt(contents(), "title", localized("manage_members", "MANAGE MEMBERS"));
    setTextAt(contents(), "txt", localized("promote_demote_kick", "Select to Promote/Demote/Kick"));
}

void XREmpireManagePopup::decoratePlank(const std::shared_ptr<KTMovieClip>& plank, const Value& row) {
    setTextAt(plank, "add_remove_btn|btn|txt", localized("comm_modify_caps", "MODIFY"));
    // Rank 1 shows frame 1 of the star and any higher rank frame 2; below 1 the star stays on the
    // frame it has.
    const int64_t rank = row["empirePlayerItem"]["rank"].longValue();
    if (rank < 1) return;
    if (auto star = clipAt(plank, "star")) star->gotoAndStop(Value(std::min<int64_t>(rank, 2)));
}

void XREmpireManagePopup::selectedPlayerWithParams(const Value&, const Value& row) {
    empireManagePopupSelectedPlayerWithParams(Value(ObjectPtr(sharedSelfAs<Object>())), row);
}

void XREmpireManagePopup::empireManagePopupSelectedPlayerWithParams(const Value&, const Value& row) { openDecide(row); }

// ---- deciding ----------------------------------------------------------------------------------

void XREmpireDecidePopup::configureWithDictionary(const Value& dictionary) {
    XRPopupBase::configureWithDictionary(dictionary);
    row_ = dictionary;
    auto self = sharedSelfAs<Object>();
    fillPlank(clipAt(mV(), "player"), dictionary, self);
    const Value options = dictionary["pickerOptions"];
    // The first option starts as the current one, or nil when there are none. The identifier and
    // player_id go along as user data and come back with the choice, so the done handler can build
    // its request from its arguments alone.
    if (auto d = baseDelegate())
        d->baseLayerShowSelectionListWithTitleCurrentSelectionDelegateUserData(
            this, options, dictionary["pickerTitle"], options.count() > 0 ? options.at(0) : Value(), self,
            Value::dictionary({{"identifier", dictionary["pickerIdentifier"]}, {"player_id", dictionary["player_id"]}}));
}

// Options are recognised by their displayed text, so the cancel and stats entries in the row must
// equal the localized strings used here. Cancel or no option sends nothing, and the stats entry
// opens the profile instead of submitting.
void XREmpireDecidePopup::selectionListDoneWithOptionsUserData(const Value&, const Value& option, const Value& userData) {
    const std::string chosen = option.stringValue();
    if (option.isNil() || chosen == localized("comm_cancel", "Cancel")) return;
    if (chosen == localized("comm_view_stats", "View Stats")) {
        if (auto d = baseDelegate())
            d->baseLayerGetSceneInformationWithParams(this, Value("XRProfilePopup"),
                                                      Value::dictionary({{"id", userData["player_id"]}}));
        return;
    }
    // Any other choice is sent as the very text that was shown, not as a code.
    if (auto f = factory())
        f->submitUserActionWithParams(Value("empire_decide_selected_option_action"),
                                      Value::dictionary({{"player_id", userData["player_id"]},
                                                         {"selected_action", Value(chosen)},
                                                         {"identifier", userData["identifier"]}}));
}

void XREmpireDecidePopup::selectionListClosePopup(const Value& list) {
    auto d = baseDelegate();
    if (!d) return;
    d->baseLayerPlaySound(this, "cancel_and_back_button_press");
    d->baseLayerSelectionListDone(this, list.asObject());
    // Frames count from 0, so a clip of 20 frames gives 19; without a clip, or with no frames, it
    // is 0.
    const int last = mV() ? std::max(0, mV()->frameCount() - 1) : 0;
    d->basePopupCloseWithAnimationEnd(this, Value("close"), Value(static_cast<int64_t>(last)));
}

// Moving the selection only clicks; nothing is submitted until the list reports that it is done.
void XREmpireDecidePopup::selectionListSelectedOptionUserData(const Value&, const Value&, const Value&) {
    if (auto d = baseDelegate()) d->baseLayerPlayGenericClick(this);
}
