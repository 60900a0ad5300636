// The WALL tab of the news screen: the player's own wall, laid out with the
// profile's wall clips, and the post, comment and delete requests.

#include <algorithm>

#include "game/heroes/XRHeroSupport.h"
#include "game/shell/XRScreenCalls.h"
#include "game/shell/XRTextHolders.h"
#include "game/social/news/XRNewsLayer.h"
#include "game/social/profile/XRProfileLayer.h"

using namespace heroes;

void XRNewsLayer::pressWall(const Value&, const Value& params) {
    click();
    setCurrentButton("wall");
    ask("profileWall", Value::dictionaryUntilAbsent(
                           {{"target_pid", params["target_pid"]}, {"type", params["type"]}, {"money", params["money"]}}));
}

// Both holders are emptied because the tabs share them: news planks would otherwise stay under the
// wall, and a second "wall_header" would join the first.
void XRNewsLayer::identifierWallDataReceived(const Value&, const Value& data) {
    for (const char* name : {"news_holder", "header_holder"})
        if (auto h = holder(name)) h->removeAllChildrenWithCleanup(true);
    configureWall(data);
}

void XRNewsLayer::configureWall(const Value& wall) {
    // The clamp must come before the cast, since -1 would otherwise turn into 4294967295 and lift
    // the limit. It also runs before the early return, so the limit changes even when the header
    // clip is missing.
    maxChars_ = static_cast<uint32_t>(std::max<int64_t>(0, number(wall["max_chars"])));
    auto header = std::dynamic_pointer_cast<XRProfileWallHeader>(getAssetForLinkName("menu_wall"));
    auto headerHolder = holder("header_holder");
    if (!header || !headerHolder) return;
    auto self = sharedSelfAs<XRNewsLayer>();
    header->populateWithDictionaryAndLoader(wall, self);
    // Has to happen before updatePostsGotoOrigin, which finds the attach point through the path
    // "header_holder|wall_header|post_attach" and gives up without it.
    headerHolder->addChildWithName(header, "wall_header");
    if (auto input = std::dynamic_pointer_cast<XRLabelWrapper>(header->getChildByName("input_txt_wrapper"))) {
        input->setLabelText(text("news_leave_wall_post", "Leave a wall post..."));
        // Built after the label is set, because "default" is read back from the text the label
        // shows.
        const Value bound = Value::dictionary(
            {{"default", profile::shownText(input)}, {"type", "wall_post"}, {"player_id", wall["player_id"]}});
        // The context names the method to receive the text and carries the bound values.
        // pressInput hands it to the text entry, and textEntryViewDoneContext passes it to
        // profile::runEntry.
        listen(input, self, "pressInput:params:", XRProfileLayer::entryContext("wallPost:withParams:", bound));
    }
    updatePostsGotoOrigin(wall, true);
}

void XRNewsLayer::setWallScrollHeight(float y, float extra, bool gotoOrigin) {
    auto headerHolder = holder("header_holder");
    auto attach = headerHolder ? headerHolder->getChildByNameSequence("wall_header|post_attach") : nullptr;
    if (!attach) return;
    // Positions run negative downwards, so subtracting them adds height: with the holder at -10,
    // the attach point at -120, y at -400 and extra 4, the height is 10 + 120 + 400 + 4 = 534.
    shell::setScrollHeight(this, -headerHolder->position().y - attach->position().y - y + extra, gotoOrigin);
}

void XRNewsLayer::updatePostsGotoOrigin(const Value& wall, bool gotoOrigin) {
    auto attach = clipOf(part("header_holder|wall_header|post_attach"));
    if (!attach) return;
    setWallScrollHeight(profile::layWallPosts(*attach, wall, *this, true), 0, gotoOrigin);
}

void XRNewsLayer::identifierRefreshWall(const Value&, const Value& data) { updatePostsGotoOrigin(data, false); }

void XRNewsLayer::pressExpandComment(const Value& sender, const Value& params) {
    click();
    auto attach = clipOf(part("header_holder|wall_header|post_attach"));
    // The test order matters: without an attach point the post isn't refilled, and a refill that
    // returns false leaves the stacking and scroll height as they were.
    if (!attach || !profile::refillWallPost(sender, params, *this)) return;
    setWallScrollHeight(profile::restackWallPosts(*attach), 4, false);
}

void XRNewsLayer::pressInput(const Value&, const Value& context) {
    click();
    // Entry starts from an empty string, not from the prompt on the label; the prompt travels in
    // the context as "default".
    if (textEntryView_) textEntryView_->startWithTextAndKeyboardTypeAndReturnKeyTypeAndContext("", 0, 7, context);
}

void XRNewsLayer::textEntryViewDoneContext(KTTextEntryView& view, const Value& context) {
    profile::runEntry(*this, view.text(), context);
}

void XRNewsLayer::wallPostWithParams(const Value& text, const Value& params) {
    send("wall_post", profile::withBody(params, text));
}

void XRNewsLayer::wallCommentWithParams(const Value& text, const Value& params) {
    send("wall_comment", profile::withBody(params, text));
}

// The post is identified to the server by its timestamp alone, sent as "post_time".
void XRNewsLayer::pressDelete(const Value&, const Value& post) {
    send("delete_wall_post", Value::dictionary({{"post_time", post["timestamp"]}}));
}

void XRNewsLayer::pressProfileImage(const Value&, const Value& params) {
    ask("XRProfilePopup", Value::dictionary({{"id", params["post_player_id"]}}));
}
