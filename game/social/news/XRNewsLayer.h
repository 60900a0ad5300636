/*
 * Declares the layer that holds the state of both tabs and takes the button presses, list choices,
 * text entry and server answers that change it. Handlers take loose Value arguments, and the wall
 * code registers one by a selector string such as "pressInput:params:", so renaming a method means
 * changing the strings that name it. On the wall, a press only sends a request or opens the text
 * entry; the screen is rebuilt when a data handler such as identifierWallDataReceived runs.
 * Children are looked up by name or by a "|" path and may be missing, so the wall code tests each
 * lookup before using it.
 */
#pragma once
// The news screen: the NEWS tab lists the player's news entries of one
// category, newest first, 30 to a page, each offering the replies the
// server allows for its kind; the WALL tab shows the player's own wall.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/text/KTTextEntryView.h"
#include "game/social/news/XRNewsClips.h"

class XRNewsLayer : public XRLayerBase, public KTTextEntryViewDelegate {
    XR_OBJECT(XRNewsLayer, XRLayerBase)
public:
    static constexpr size_t kPageSize = 30;
    static constexpr float kPlankPitch = 76;
    // Limit in force until a wall is configured; configureWall then replaces it in maxChars_ with
    // the wall's own "max_chars".
    static constexpr uint32_t kDefaultMaxChars = 256;

    std::string libraryName() const override { return "news/menu_news.xml"; }
    bool initWithDictionary(const Value& dictionary) override;
    const Value& dataMap() const override;
    bool isOwnDelegate() const override { return true; }
    void configureWithDictionary(const Value& dictionary) override;
    void losingFocus() override;
    void movedToForegroundAfterInterval() override;
    void onExit() override;
    // Option names to their display texts, read afresh from the localisation table.
    static Value translatedPlankReplyOptions();

    // ---- the feed ----
    void addSortClip();
    void populateNewsAtStartAtPage(const Value& news, bool atStart, int64_t page);
    void moreSelectedWithParams(const Value& sender, const Value& params);
    void expandablePlankAtIndexShouldExpand(size_t index, bool expand);
    void sortPressed(const Value& sender, const Value& params);
    void sortSelection(const Value& selection);
    void pageSelect(const Value& sender, const Value& params);
    void pageChange(const Value& selection);
    void setCurrentButton(const std::string& tab);
    void pressNews(const Value& sender, const Value& params);
    void pressSettings(const Value& sender, const Value& params);
    void updateBadgesWithData(const Value& data);

    // ---- replies ----
    void identifierRepopulateNews(const Value& identifier, const Value& data);
    void identifierGetNews(const Value& identifier, const Value& data);
    void identifierMarkAsRead(const Value& identifier, const Value& data);
    void identifierAttackStartResult(const Value& identifier, const Value& data);

    // ---- selection lists and the reply popup ----
    void selectionListSelectedOptionUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListDoneWithOptionsUserData(const Value& list, const Value& option, const Value& userData);
    void selectionListClosePopup(const Value& list);
    void processSelectionWithSelection(const Value& userData, const Value& selection);
    Value multiSelectSoundForSelection(const Value& popup, const Value& selection);
    void multiselectDoneWithOptionsUserData(const Value& popup, const Value& selection, const Value& userData);
    void multiselectDone(const Value& popup);

    // ---- reply options ----
    void plankSelectedWithParams(const Value& sender, const Value& params);
    void lieutenantSelectedWithParams(const Value& sender, const Value& params);
    void processPlankReplyWithSelection(const Value& userData, const Value& selection);
    void newsLayerStartBattle(const Value& params);

    // ---- the wall ----
    void pressWall(const Value& sender, const Value& params);
    void identifierWallDataReceived(const Value& identifier, const Value& data);
    // Lays out the posts again under the header that is already there. The header, its input
    // binding and the character limit stay as the last configureWall left them.
    void identifierRefreshWall(const Value& identifier, const Value& data);
    // Expects an empty "header_holder": it adds a new "wall_header" without removing an earlier
    // one, and later lookups find the header by that name.
    void configureWall(const Value& wall);
    // Pass true for a newly built wall and false for a change to one already on show. The flag
    // goes on unchanged to the scroll height call.
    void updatePostsGotoOrigin(const Value& wall, bool gotoOrigin);
    void pressInput(const Value& sender, const Value& params);
    void wallPostWithParams(const Value& text, const Value& params);
    void wallCommentWithParams(const Value& text, const Value& params);
    void pressDelete(const Value& sender, const Value& params);
    // Refills the one post the press came from, then restacks the others around its new height,
    // with no request to the server.
    void pressExpandComment(const Value& sender, const Value& params);
    void pressProfileImage(const Value& sender, const Value& params);

    // ---- text entry ----
    std::optional<bool> textEntryViewExpands(KTTextEntryView&) override { return true; }
    std::optional<int> textEntryViewAutoCorrect(KTTextEntryView&) override { return 2; }
    // Reads the member at the time of the call, so the view gets the limit of the wall configured
    // last, not the one in force when the view was made.
    std::optional<uint32_t> textEntryViewMaxChars(KTTextEntryView&) override { return maxChars_; }
    void textEntryViewDoneContext(KTTextEntryView& view, const Value& context) override;

    // ---- state ----
    const std::string& sortOption() const { return sortOption_; }
    int64_t currentPage() const { return currentPage_; }
    int64_t passedSort() const { return passedSort_; }
    float pageHeight() const { return pageHeight_; }
    uint32_t maxChars() const { return maxChars_; }
    // Returned by reference, so a caller that triggers a change to the list while looping over it
    // must take a copy first.
    const std::vector<std::shared_ptr<KTMovieClip>>& visibleArray() const { return visibleArray_; }
    const std::shared_ptr<KTTextEntryView>& textEntryView() const { return textEntryView_; }
    // The plank of an entry ("type" and "id"), while its page shows.
    std::shared_ptr<XRNewsPlank> plankFor(const std::string& type, const std::string& id) const;
    // A child of the interface ("news_buttons|wall_btn").
    sg::NodePtr part(const std::string& path) const;
    // The key a clip's entry is kept under: its address in decimal.
    static std::string hashKey(const sg::Node* node);

private:
    void click();
    // Used for wall actions that change something: "wall_post", "wall_comment" and
    // "delete_wall_post". Requests that open or fetch something, such as "profileWall", go through
    // ask instead.
    void send(const char* action, const Value& params);
    void ask(const char* identifier, const Value& params);
    void showList(const Value& rows, const std::string& title, const std::string& current, const char* identifier);
    void refill(int64_t page);
    // Here y is the bottom of the stacked posts relative to their attach point, negative below it,
    // and extra is added to the height as it is. Does nothing while no wall header is in place.
    void setWallScrollHeight(float y, float extra, bool gotoOrigin);
    // The result can be null, so test it before use, as the wall code does.
    std::shared_ptr<KTMovieClip> holder(const char* name) const;
    std::shared_ptr<XRNewsPlank> plankOf(const std::shared_ptr<KTMovieClip>& container) const;
    std::string optionText(const char* option) const;

    Value newsData_;
    std::string sortOption_;
    bool sortSet_ = false;
    int64_t currentPage_ = 0;
    int64_t passedSort_ = 0;
    // Both lists hold strong references, so a clip stays alive while it is in either one, even
    // after it has left the scene.
    std::vector<std::shared_ptr<KTMovieClip>> visibleArray_, plankContainerPool_;
    Value plankParameterDictionary_ = Value::dictionary();
    // The pointers are weak, so the map doesn't keep planks alive. A key can outlast its plank,
    // and a found entry must still be locked and tested.
    std::map<std::string, std::weak_ptr<XRNewsPlank>> plankNewsMap_;
    Value plankSelection_;
    // Weak for the same reason: the selected plank may be gone by the time an answer or a list
    // choice arrives.
    std::weak_ptr<sg::Node> lastSelectedPlank_;
    std::string expandedHash_;
    float expandedAmount_ = 0;
    float pageHeight_ = 0;
    bool duelBool_ = false;
    uint32_t maxChars_ = kDefaultMaxChars;
    // May be null, in which case pressInput plays its click and opens nothing.
    std::shared_ptr<KTTextEntryView> textEntryView_;
};
