// The WALL tab of the profile: the header with its entry field and the posts
// with their comments, rebuilt from every wall reply.

#include <algorithm>

#include "framework/display/render/KTVisit.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/shell/XRTextHolders.h"
#include "game/social/profile/XRProfileLayer.h"

using namespace heroes;

// Builds the tab from one reply. The header must be in the holder before the posts are laid out,
// because updatePostsGotoOrigin looks up post_attach beneath wall_header.
void XRProfileLayer::configureWall(const Value& wall) {
    wall_ = wall;
    if (auto bar = tabs()) setSelectedButton(bar->getChildByName("wall_btn"));
    // Clamped before the cast: a max_chars of -1 would otherwise become 4294967295.
    maxChars_ = static_cast<uint32_t>(std::max<int64_t>(0, number(wall["max_chars"])));
    auto holder = menuHolder();
    auto header = std::dynamic_pointer_cast<XRProfileWallHeader>(getAssetForLinkName("menu_wall"));
    if (!holder || !header) return;
    auto self = sharedSelfAs<XRProfileLayer>();
    header->populateWithDictionaryAndLoader(wall, self);
    holder->addChildWithName(header, "wall_header");
    auto input = std::dynamic_pointer_cast<XRLabelWrapper>(header->getChildByName("input_txt_wrapper"));
    if (input) {
        input->setLabelText(text("news_leave_wall_post", "Leave a wall post..."));
        // These values travel with the text entry and come back as the params of
        // wallPostWithParams, which adds the typed body.
        const Value bound = Value::dictionary({{"default", profile::shownText(input)},
                                               {"type", "wall_post"},
                                               {"player_id", wall["player_id"]}});
        listen(input, self, "pressInput:params:", entryContext("wallPost:withParams:", bound));
    }
    updatePostsGotoOrigin(wall, true);
}

// Stacks one row per post downwards from 0 and returns the y below the last one. Rows of height 80
// and 120 sit at 0 and -80, and the result is -200. The screen must handle the press names bound
// here.
float profile::layWallPosts(KTMovieClip& attach, const Value& wall, KTLayerBase& screen, bool deletable) {
    // The old rows go first, so the names post_0, post_1 and so on belong to the new rows alone.
    attach.removeAllChildrenWithCleanup(true);
    auto self = screen.sharedSelfAs<KTLayerBase>();
    float y = 0;
    const auto posts = wall["posts"].asArray();
    for (size_t i = 0; posts && i < posts->count(); ++i) {
        const Value post = posts->at(i);
        auto row = std::dynamic_pointer_cast<XRProfileWallPost>(screen.getAssetForLinkName("plank_post"));
        if (!row) break;
        row->populateWithDictionaryLoaderLimitedTargetSelectorParams(post, self, true, self, "pressProfileImage:params:",
                                                                     post);
        row->setPosition({0, y});
        attach.addChildWithName(row, "post_" + std::to_string(i));
        auto comments = row->getChildByName("comments_wrapper");
        if (comments && comments->isVisible())
            listen(comments, self, "pressExpandComment:params:", Value::dictionary({{"post", post}, {"limited", "0"}}));
        auto reply = std::dynamic_pointer_cast<XRLabelWrapper>(row->getChildByName("reply_wrapper"));
        if (reply) {
            // A comment needs the post's timestamp as well as the wall's player, since the
            // timestamp tells which post it answers.
            const Value bound = Value::dictionary({{"default", profile::shownText(reply)},
                                                   {"type", "comment"},
                                                   {"player_id", wall["player_id"]},
                                                   {"post_time", post["timestamp"]}});
            listen(reply, self, "pressInput:params:", XRProfileLayer::entryContext("wallComment:withParams:", bound));
        }
        auto close = row->getChildByName("close_btn");
        if (deletable)
            listen(close, self, "pressDelete:params:", post);
        else
            setShown(close, false);
        // The height is read after the row is populated, because it depends on the comments shown.
        y -= row->getCommentHeight();
    }
    return y;
}

// Moves the existing rows without rebuilding them, so expanded posts stay expanded. It stops at
// the first missing name and so relies on layWallPosts numbering the rows without gaps.
float profile::restackWallPosts(KTMovieClip& attach) {
    float y = 0;
    for (size_t i = 0;; ++i) {
        auto row = std::dynamic_pointer_cast<XRProfileWallPost>(attach.getChildByName("post_" + std::to_string(i)));
        if (!row) break;
        row->setPosition({0, y});
        y -= row->getCommentHeight();
    }
    return y;
}

bool profile::refillWallPost(const Value& sender, const Value& params, KTLayerBase& screen) {
    auto wrapper = std::dynamic_pointer_cast<sg::Node>(sender.asObject());
    // The pressed wrapper must be a direct child of its post row; otherwise nothing changes, and
    // false tells the caller not to restack.
    auto* row = wrapper ? dynamic_cast<XRProfileWallPost*>(wrapper->parent()) : nullptr;
    if (!row) return false;
    auto self = screen.sharedSelfAs<KTLayerBase>();
    const Value post = params["post"];
    // The current state is passed as the limited flag, which makes the press a toggle: an expanded
    // row is refilled limited, a limited one in full.
    row->populateWithDictionaryLoaderLimitedTargetSelectorParams(post, self, row->postIsExpanded(), self,
                                                                 "pressProfileImage:params:", post);
    return true;
}

// Adds the text to a copy, so the params handed in keep no body from an earlier entry.
Value profile::withBody(const Value& params, const Value& text) {
    Value request = params.copy();
    request.setObjectForKey(Value("body"), text);
    return request;
}

void XRProfileLayer::updatePostsGotoOrigin(const Value& wall, bool gotoOrigin) {
    auto attach = clipOf(content("wall_header|post_attach"));
    if (!attach) return;
    // isSelf_ decides whether the posts get a delete button, so only the owner's own wall offers
    // it.
    setScrollHeight(profile::layWallPosts(*attach, wall, *this, isSelf_), "wall_header|post_attach", gotoOrigin);
}

void XRProfileLayer::restackPosts() {
    auto attach = clipOf(content("wall_header|post_attach"));
    if (!attach) return;
    setScrollHeight(profile::restackWallPosts(*attach), "wall_header|post_attach", false);
}

void XRProfileLayer::pressInput(const Value&, const Value& context) {
    click();
    startTextEntry(context);
}

void XRProfileLayer::wallPostWithParams(const Value& text, const Value& params) {
    send("wall_post", profile::withBody(params, text));
}

void XRProfileLayer::wallCommentWithParams(const Value& text, const Value& params) {
    send("wall_comment", profile::withBody(params, text));
}

void XRProfileLayer::pressDelete(const Value&, const Value& post) {
    send("delete_wall_post", Value::dictionary({{"post_time", post["timestamp"]}}));
}

// A refilled row changes height, so the rows below it must move; the scroll position is not sent
// back to the origin.
void XRProfileLayer::pressExpandComment(const Value& sender, const Value& params) {
    click();
    if (profile::refillWallPost(sender, params, *this)) restackPosts();
}

void XRProfileLayer::pressProfileImage(const Value&, const Value& params) {
    ask("XRProfilePopup", Value::dictionary({{"id", params["post_player_id"]}}));
}
