/*
 * Builds the lists of the chat popup's headers: world and empire chat, message contacts, a private
 * conversation, a room, war chats and a boss. A populate call reads the log's "chats" and stacks
 * one row per entry in the "plank_attach" clip, with y falling from row to row. The base class
 * then calls addSubheader, which the subclasses use for their own caption or icon. An append call
 * measures the rows already there, puts the new one beneath them and lets followNewRow adjust the
 * scroll position. Taps come back through handler names and go on to the header delegate if it
 * responds to the message.
 */
#include "game/social/chat/XRChatHeaders.h"

#include <algorithm>

#include "framework/display/actions/KTTweenActions.h"
#include "framework/display/render/KTVisit.h"
#include "framework/ui/util/KTConstants.h"
#include "game/data/XRLocaleDates.h"
#include "game/data/XRViewData.h"
#include "game/heroes/XRHeroSupport.h"
#include "game/shell/XRTopBarWidgets.h"
#include "game/social/chat/XRChatRows.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/Handlers.h"
#include "platform/foundation/UserDefaults.h"

// Handlers are found by these strings, and the heroes::listen calls further down name the same
// ones. A renamed handler has to change in both places, since the compiler can't match them.
XR_HANDLERS(XRChatPopupHeader, XR_HANDLER("chatUserClick:withParams:", chatUserClickWithParams));
XR_HANDLERS(XRChatPopupHeaderMain, XR_HANDLER("forumClick:withParams:", forumClickWithParams));
XR_HANDLERS(XRChatPopupHeaderMessage, XR_HANDLER("pressMessage:params:", pressMessageParams),
            XR_HANDLER("pressMore:params:", pressMoreParams));

using heroes::clipOf;
using heroes::text;
using heroes::textOf;
using shell::setTextLabel;

namespace {

constexpr const char* kEmptyChat = "Everyone is scared speechless.  Be the first to break the silence!";
constexpr const char* kNoContacts = "You have no contacts.  Chat with someone from their mini-profile to add them to the list!";

// The row's own height: a chat row's or a conversation's, else its bounds.
float rowHeight(const std::shared_ptr<KTMovieClip>& row) {
    // The height comes back unscaled. Callers multiply it by ratio(), because the rows themselves
    // are stretched with setScaleY. The last cast covers a private plank that is itself the row
    // instead of its "plank" child.
    auto plank = row ? row->getChildByName("plank") : nullptr;
    if (auto line = std::dynamic_pointer_cast<XRChatPlank>(plank)) return line->getPlankHeight();
    if (auto conversation = std::dynamic_pointer_cast<XRChatPlayerPlank>(plank)) return conversation->getPlankHeight();
    if (auto message = std::dynamic_pointer_cast<XRChatPrivatePlank>(plank)) return message->getPlankHeight();
    if (auto message = std::dynamic_pointer_cast<XRChatPrivatePlank>(row)) return message->getPlankHeight();
    return chat::heightOf(row);
}

// An empty name counts as missing, so the captions never show a bare "[]".
bool present(const Value& v) { return !v.isNil() && !textOf(v).empty(); }

}  // namespace

// ---- base --------------------------------------------------------------------------------------

float XRChatPopupHeader::ratio() { return kIpadScaleRatio > 0 ? kIpadScaleRatio : 1; }

// Null when the header has no "plank_attach" clip; callers check for that before touching any row.
std::shared_ptr<KTMovieClip> XRChatPopupHeader::rowArea() const { return clipOf(getChildByName("plank_attach")); }

// Gives null when the loader is not a layer or the asset is not a movie clip, so every caller
// checks the result before using it.
std::shared_ptr<KTMovieClip> XRChatPopupHeader::assetOf(const ObjectPtr& loader, const std::string& linkage) {
    KTLayerBase* layer = heroes::layerOf(loader);
    return layer ? clipOf(layer->getAssetForLinkName(linkage)) : nullptr;
}

// Subclasses override this to choose the row art for each line; the base uses one plank for all of
// them and ignores both arguments.
std::string XRChatPopupHeader::getPlankNameForChatWithDictionary(const Value&, const Value&) const { return "plank_chat"; }

// Used for both the first fill and appended lines. The log argument supplies the colour tables, so
// on append the entry itself has to carry "color_mappings" for the line to be coloured.
std::shared_ptr<KTMovieClip> XRChatPopupHeader::lineRow(const std::string& linkage, const Value& line, const Value& log,
                                                       const ObjectPtr& loader) {
    auto row = assetOf(loader, linkage);
    if (!row) return nullptr;
    row->setScaleY(ratio());
    auto plank = clipOf(row->getChildByName("plank"));
    if (!plank) return row;
    plank->populateWithDictionaryAndLoader(line, loader);
    // Only lines with a player id above 1 react to a tap. The whole line travels with the listener
    // and reaches the delegate as it is.
    if (heroes::number(line["player_id"]) > 1)
        heroes::listen(plank, sharedSelfAs<XRChatPopupHeader>(), "chatUserClick:withParams:", line);
    const Value mapping = log["color_mappings"];
    if (!mapping.isNil() && !line["mapping_key"].isNil() && !line["color_key"].isNil()) {
        // The colour is looked up in two steps: the line's "mapping_key" selects a table and its
        // "color_key" an entry in it. If either key or the entry is missing, or the colour can't
        // be parsed, the label keeps the colour it already has.
        const Value colour = mapping[textOf(line["mapping_key"])][textOf(line["color_key"])];
        sg::Color3B c;
        if (!colour.isNil() && chat::parseColour(colour, c))
            if (auto info = chat::textLabelOf(plank->getChildByName("info_txt_wrapper"))) info->setTextColor(c);
    }
    return row;
}

void XRChatPopupHeader::populateWithDictionaryAndLoader(const Value& log, const ObjectPtr& loader) {
    auto area = rowArea();
    if (!area) return;
    // An empty log shows a single "empty" row and gets no pad. Both cases end in addSubheader.
    const Value chats = chat::listOf(log["chats"]);
    if (chats.count() == 0) {
        if (auto row = assetOf(loader, getEmptyPlank())) {
            row->setPosition({0, 0});
            setTextLabel(row->getChildByNameSequence("plank|txt"), text("chat_popup_empty_chat_text", kEmptyChat));
            area->addChildWithName(row, "empty");
        }
    } else {
        float y = kFirstRowY;
        for (size_t i = 0; i < chats.count(); ++i) {
            const Value line = chats[i];
            auto row = lineRow(getPlankNameForChatWithDictionary(line, log), line, log, loader);
            // A line without a row takes up no height, so the next one moves up into its place,
            // but its index is still used up in the "plank_%d" names.
            if (!row) continue;
            row->setPosition({0, y});
            area->addChildWithName(row, stringWithFormat("plank_%d", static_cast<int>(i)));
            // y falls by the height as drawn. With a ratio of 2, a 30-unit row at y = -10 puts the
            // next one at -70.
            y -= rowHeight(row) * ratio();
        }
        // The pad sits directly below the last row. An empty clip stands in when the asset is
        // missing, so a child named "chat_pad" is there either way for append to remove.
        auto pad = assetOf(loader, "chat_pad");
        if (!pad) pad = std::make_shared<KTMovieClip>();
        pad->setPosition({0, y});
        area->addChildWithName(pad, "chat_pad");
        area->setScrollPosition({0, 0});
    }
    addSubheader(log, loader);
}

// Measures from the highest row top to the lowest row bottom, whatever the order of the children.
// Rows at 0 and -40 with heights 40 and 30 give top 0, bottom -70 and a result of 70. Every movie
// clip in the area counts, the pad and the "empty" row included, so callers remove those first.
float XRChatPopupHeader::rowsHeight() const {
    // From the rows' own heights: a row's bounds may reach past its spacer.
    auto area = rowArea();
    if (!area) return 0;
    float top = 0, bottom = 0;
    bool any = false;
    for (const auto& child : area->children()) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(child);
        if (!clip) continue;
        const float y = clip->position().y;
        // Time rows are recognised by their name prefix and have a fixed height that is not
        // multiplied by ratio(), just as the private list steps past them when it fills.
        const float h = clip->instanceName().rfind("time_", 0) == 0 ? XRChatPopupHeaderPrivate::kTimeRowHeight
                                                                    : rowHeight(clip) * ratio();
        // The first clip sets both limits. Starting from the zeros instead would count the space
        // above a list whose first row lies below 0.
        top = any ? std::max(top, y) : y;
        bottom = any ? std::min(bottom, y - h) : y - h;
        any = true;
    }
    return any ? top - bottom : 0;
}

// Gives the number for the next appended row's name. It counts time rows as well, so in a private
// conversation the numbers can skip.
size_t XRChatPopupHeader::namedRowCount() const {
    auto area = rowArea();
    return area ? area->subclips().size() : 0;
}

// a is the height of the rows before the new one, u the new row's height and b the scroll y read
// before it was added. Heights are already scaled. A list at rest sits at scroll 0, where both the
// fill and the glide end.
void XRChatPopupHeader::followNewRow(float a, float u, float b, bool hadRows, float gap) {
    auto area = rowArea();
    if (!area) return;
    const float visible = area->scrollRect().size.height;
    const sg::Point at = area->scrollPosition();
    // Within 5 units of rest, and with rows taller than the visible area, the list glides to the
    // new row. It starts at most one row height away: a current y of -90 with u = 40 starts at
    // -40, while a y of 0 needs no glide.
    if (b > -5 && a + u > visible) {
        const float y = std::max(at.y, -u);
        area->setScrollPosition({at.x, y});
        if (y < 0) {
            // An earlier glide may still be running when lines arrive quickly; left alone, it
            // would go on moving the scroll position alongside the new one.
            area->stopAllActions();
            area->runAction(KTScrollTo::actionWithDurationTo(kGlideSeconds, {0, 0}));
        }
    } else if (a + u > visible) {
        // The reader has scrolled away from rest, so there is no glide. The position moves on by
        // the new row's height plus the gap: from -100 with u = 40 and gap 4 it goes to -144.
        area->setScrollPosition({at.x, at.y - u - gap});
    } else if (!hadRows) {
        // Everything fits and this is the first row, so the scroll starts at the first row's
        // offset. Later rows that still fit leave it alone.
        area->setScrollPosition({0, kFirstRowY});
    }
}

// The entry holds the new line under "data" and also takes the place of the log when the plank
// name and the colours are chosen.
void XRChatPopupHeader::appendWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) {
    auto area = rowArea();
    if (!area) return;
    // Both clips have to go before measuring: rowsHeight and namedRowCount would otherwise count
    // them and place or number the new row wrongly.
    area->removeChildByName("empty");
    area->removeChildByName("chat_pad");
    kt::updateBoundsFromChildren(area.get());
    const float a = rowsHeight();
    // Read before the row is added, so followNewRow judges where the reader was, not where the
    // longer list leaves the scroll.
    const float b = area->scrollPosition().y;
    const Value line = entry["data"];
    auto row = lineRow(getPlankNameForChatWithDictionary(line, entry), line, entry, loader);
    if (!row) return;
    // The row goes one unit below the measured height. With 70 units of rows and a new row of 40,
    // the row lands at -71 and the pad at -110.
    row->setPosition({0, -1 - a});
    area->addChildWithName(row, "plank_" + std::to_string(namedRowCount()));
    const float u = rowHeight(row) * ratio();
    auto pad = assetOf(loader, "chat_pad");
    if (!pad) pad = std::make_shared<KTMovieClip>();
    pad->setPosition({0, -a - u});
    area->addChildWithName(pad, "chat_pad");
    followNewRow(a, u, b, a > 0, 0);
}

// Clears the icon as well as the rows. The subheader stays until attachSubheader replaces it.
void XRChatPopupHeader::removeScrollChildren() {
    if (auto area = rowArea()) area->removeAllChildren();
    if (auto icon = clipOf(getChildByName("icon_holder"))) icon->removeAllChildren();
}

// The header passes itself as the first argument, so one delegate can serve several headers. A
// delegate that doesn't respond to the message is skipped.
void XRChatPopupHeader::chatUserClickWithParams(const Value&, const Value& line) {
    if (auto d = chatHeaderDelegate(); d && d->respondsTo("chatPopupHeader:chatUserClick:"))
        d->perform("chatPopupHeader:chatUserClick:", {Value(ObjectPtr(shared_from_this())), line});
}

std::shared_ptr<KTMovieClip> XRChatPopupHeader::attachSubheader(const ObjectPtr& loader, const std::string& linkage) {
    auto attach = clipOf(getChildByName("subheader_attach"));
    auto clip = assetOf(loader, linkage);
    if (!attach || !clip) return nullptr;
    // Removing the old clip first keeps a single subheader in place when the header is filled
    // again.
    attach->removeChildByName("subheader");
    attach->addChildWithName(clip, "subheader");
    return clip;
}

void XRChatPopupPrimaryHeader::setPMNotifications(uint32_t count) {
    if (auto badge = clipOf(getChildByName("notifications_msg")))
        badge->populateWithDictionaryAndLoader(Value::dictionary({{"notifications", static_cast<long long>(count)}}), nullptr);
}

// ---- WORLD and EMPIRE --------------------------------------------------------------------------

namespace {
// "Chatting with" and "[name]" side by side, centred on the width.
void showChattingWith(const std::shared_ptr<KTMovieClip>& sub, const std::string& name, float width) {
    if (!sub) return;
    auto first = chat::textLabelOf(sub->getChildByName("chatting_with_txt"));
    auto second = chat::textLabelOf(sub->getChildByName("empire_txt"));
    const std::string lead = text("chat_popup_chatting_with_text", "Chatting with");
    const std::string bracketed = "[" + name + "]";
    // Both texts are measured on one line before the boxes are set, because the starting x depends
    // on their combined width.
    const float w1 = chat::oneLineWidth(first, lead), w2 = chat::oneLineWidth(second, bracketed);
    chat::setBox(first, w1, first ? first->dimensions().height : 0, &lead);
    chat::setBox(second, w2, second ? second->dimensions().height : 0, &bracketed);
    // The origin is the middle of the subheader, and the width cancels out to -(w1 + w2) / 2. With
    // width 300 and texts of 80 and 60, the first lands at -70 and the second at 10.
    const float x = (width - (w1 + w2)) * 0.5f - width / 2;
    if (auto n = sub->getChildByName("chatting_with_txt")) n->setPosition({x, n->position().y});
    if (auto n = sub->getChildByName("empire_txt")) n->setPosition({x + w1, n->position().y});
}
}  // namespace

void XRChatPopupHeaderMain::addSubheader(const Value& log, const ObjectPtr& loader) {
    auto icon = getChildByName("icon_holder");
    // A "standard" in the log marks an empire chat: its picture is shown grey and faint, with the
    // empire's name if there is one. Without it the header shows the globe and the forum link.
    if (!log["standard"].isNil()) {
        heroes::loadImage(loader, icon, log["standard"]);
        if (icon) icon->setOpacity(90);
        heroes::setGrey(icon, true);
        if (present(log["empire_name"]))
            showChattingWith(attachSubheader(loader, "subheader_empire"), textOf(log["empire_name"]), kCentreWidth);
        return;
    }
    heroes::loadImage(loader, icon, Value("common_graphics/icon_globe.jpg"));
    if (icon) icon->setOpacity(90);
    auto sub = attachSubheader(loader, "subheader_main");
    if (!sub) return;
    setTextLabel(sub->getChildByName("txt"), text("chat_popup_check_out_forums_text", "Check out the"));
    auto link = clipOf(sub->getChildByName("forum_link"));
    if (!link) return;
    setTextLabel(link->getChildByName("forum_btn_link_name"), "<u>" + text("chat_popup_forum_link_name", "Forums") + "</u>");
    heroes::listen(link, sharedSelfAs<XRChatPopupHeaderMain>(), "forumClick:withParams:");
}

void XRChatPopupHeaderMain::forumClickWithParams(const Value&, const Value& params) {
    if (auto d = chatHeaderDelegate(); d && d->respondsTo("chatPopupHeader:forumClick:"))
        d->perform("chatPopupHeader:forumClick:", {Value(ObjectPtr(shared_from_this())), params});
}

// ---- MESSAGE -----------------------------------------------------------------------------------

void XRChatPopupHeaderMessage::populateWithDictionaryAndLoader(const Value& log, const ObjectPtr& loader) {
    auto area = rowArea();
    if (!area) return;
    // This list replaces the base fill completely: it starts at y = 0 and has no pad, subheader or
    // scroll reset.
    const Value chats = chat::listOf(log["chats"]);
    if (chats.count() == 0) {
        if (auto row = assetOf(loader, "plank_no_contacts")) {
            setTextLabel(row->getChildByNameSequence("plank|txt"), text("chat_popup_no_contacts_text", kNoContacts));
            area->addChildWithName(row, "empty");
        }
        return;
    }
    auto self = sharedSelfAs<XRChatPopupHeaderMessage>();
    float y = 0;
    for (size_t i = 0; i < chats.count(); ++i) {
        auto row = assetOf(loader, "plank_players");
        // Every row uses the same asset, so if one can't be made the rest can't either, and the
        // loop stops instead of skipping.
        if (!row) break;
        row->setScaleY(ratio());
        row->setPosition({0, y});
        if (auto plank = clipOf(row->getChildByName("plank"))) {
            plank->populateWithDictionaryAndLoader(chats[i], loader);
            heroes::listen(plank, self, "pressMessage:params:", chats[i]);
            // No parameters are attached to the button; pressMoreParams finds the row from the
            // button's place in the tree.
            heroes::listen(plank->getChildByName("more_btn"), self, "pressMore:params:");
        }
        area->addChildWithName(row, stringWithFormat("plank_%d", static_cast<int>(i)));
        y -= rowHeight(row) * ratio();
    }
}

void XRChatPopupHeaderMessage::pressMessageParams(const Value&, const Value& conversation) {
    if (auto d = chatHeaderDelegate(); d && d->respondsTo("chatPopupHeader:messageClick:"))
        d->perform("chatPopupHeader:messageClick:", {Value(ObjectPtr(shared_from_this())), conversation});
}

void XRChatPopupHeaderMessage::pressMoreParams(const Value& button, const Value&) {
    // The row is the button's row clip (button, plank, row): the listener keeps no row alive.
    auto clip = std::dynamic_pointer_cast<sg::Node>(button.asObject());
    // This relies on the button being a direct child of the plank and the plank a direct child of
    // the row. An extra clip between them would send the wrong node to the delegate.
    sg::Node* plank = clip ? clip->parent() : nullptr;
    sg::Node* rowNode = plank ? plank->parent() : nullptr;
    if (!rowNode) return;
    const Value row(ObjectPtr(rowNode->shared_from_this()));
    if (auto d = chatHeaderDelegate(); d && d->respondsTo("chatPopupHeader:moreClick:"))
        d->perform("chatPopupHeader:moreClick:", {Value(ObjectPtr(shared_from_this())), row});
}

// ---- a private conversation --------------------------------------------------------------------

std::shared_ptr<KTMovieClip> XRChatPopupHeaderPrivate::privateRow(const Value& line, const Value& log,
                                                                 const ObjectPtr& loader, float& height) {
    const Value player1 = log["player1"];
    // Both ids are compared as text, so a number and a string with the same digits match. The nil
    // check keeps a line without an id from matching a player1 without one.
    const bool own = textOf(line["player_id"]) == textOf(player1["player_id"]) && !line["player_id"].isNil();
    auto row = assetOf(loader, own ? "plank_private_1" : "plank_private_2");
    if (!row) return nullptr;
    row->setScaleY(ratio());
    auto plank = std::dynamic_pointer_cast<XRChatPrivatePlank>(row->getChildByName("plank"));
    if (plank) {
        // Name and picture data come from the player's record in the log; the line itself supplies
        // only the text.
        plank->populateWithDictionaryAndLoaderAndString(own ? player1 : log["player2"], loader, textOf(line["info_txt"]));
        heroes::listen(plank, sharedSelfAs<XRChatPopupHeader>(), "chatUserClick:withParams:", line);
        // Unlike rowHeight, this height is already scaled, so callers use it directly. It is left
        // untouched when no row can be made.
        height = plank->getPlankHeight() * ratio();
    } else {
        height = chat::heightOf(row) * ratio();
    }
    return row;
}

void XRChatPopupHeaderPrivate::populateWithDictionaryAndLoader(const Value& log, const ObjectPtr& loader) {
    const Value player2 = log["player2"];
    // The name, empire and title frame belong to the other player and are set before the area
    // check, so they are filled even when there are no rows.
    setTextLabel(getChildByName("name_txt"), textOf(player2["name_txt"]));
    setTextLabel(getChildByName("empire_txt"), textOf(player2["empire_txt"]));
    heroes::listen(getChildByName("title_frame"), sharedSelfAs<XRChatPopupHeader>(), "chatUserClick:withParams:", player2);
    auto area = rowArea();
    if (!area) return;
    const Value chats = chat::listOf(log["chats"]);
    if (chats.count() == 0) {
        if (auto row = assetOf(loader, "plank_empty")) {
            setTextLabel(row->getChildByNameSequence("plank|txt"), text("chat_popup_no_contacts_text", kNoContacts));
            area->addChildWithName(row, "empty");
        }
        return;
    }
    float y = kFirstRowY;
    for (size_t i = 0; i < chats.count(); ++i) {
        const Value line = chats[i];
        float h = 0;
        if (auto row = privateRow(line, log, loader, h)) {
            row->setPosition({0, y});
            area->addChildWithName(row, stringWithFormat("plank_%d", static_cast<int>(i)));
            y -= h;
        }
        const Value next = i + 1 < chats.count() ? chats[i + 1] : Value();
        // A time row closes a group of lines: after the last line, before a line without a time,
        // or when the next line comes more than kTimeGap later. A difference of exactly kTimeGap
        // stays in the same group.
        if (next.isNil() || next["time"].isNil() || next["time"].doubleValue() > line["time"].doubleValue() + kTimeGap) {
            addTimePlankWithLoader(line["time"], loader, y);
            y -= kTimeRowHeight;
        }
    }
    area->setScrollPosition({0, 0});
}

void XRChatPopupHeaderPrivate::addTimePlankWithLoader(const Value& time, const ObjectPtr& loader, float y) {
    auto area = rowArea();
    auto row = assetOf(loader, "time_txt_plank");
    if (!area || !row) return;
    setTextLabel(row->getChildByName("txt"), XRViewData::userLocaleDate(time.doubleValue(), XRViewData::DateStyle::MediumDateShortTime));
    row->setPosition({0, y});
    // The "time_" prefix is what rowsHeight looks for to give this row its fixed height, so the
    // two have to change together.
    area->addChildWithName(row, "time_" + textOf(time));
}

void XRChatPopupHeaderPrivate::appendWithDictionaryAndLoader(const Value& entry, const ObjectPtr& loader) {
    auto area = rowArea();
    if (!area) return;
    area->removeChildByName("empty");
    // There is no pad to remove here, since the private list never adds one. No time row is added
    // for an appended line either.
    kt::updateBoundsFromChildren(area.get());
    const float g = rowsHeight();
    const float b = area->scrollPosition().y;
    float w = 0;
    auto row = privateRow(entry["data"], entry, loader, w);
    if (!row) return;
    // Later rows sit 4 units higher than the measured height: with 70 units of rows, the new one
    // goes to -66. The same 4 is passed to followNewRow as the gap.
    row->setPosition({0, g == 0 ? kFirstRowY : 4 - g});
    area->addChildWithName(row, "plank_" + std::to_string(namedRowCount()));
    followNewRow(g, w, b, g > 0, 4);
}

// ---- chat room, war, boss ----------------------------------------------------------------------

void XRChatPopupHeaderRoom::addSubheader(const Value& log, const ObjectPtr&) {
    setTextLabel(getChildByName("name_txt"), textOf(log["room_name"]));
}

void XRChatPopupHeaderWar::populateWithDictionaryAndLoader(const Value& log, const ObjectPtr& loader) {
    const std::pair<const char*, std::string> labels[] = {
        {"war_btn", text("chat_popup_main_war_title", "WAR CHAT")},
        {"empire_btn", text("chat_popup_empire_caps", "EMPIRE")},
        {"war_log_btn", text("chat_popup_war_log_caps", "WAR LOG")},
    };
    for (const auto& [name, caption] : labels) {
        setTextLabel(getChildByName(name), caption);
        // Each button has a second clip with the suffix "_on", which gets the same caption so the
        // text doesn't change when the two are swapped.
        setTextLabel(getChildByName(std::string(name) + "_on"), caption);
    }
    XRChatPopupHeader::populateWithDictionaryAndLoader(log, loader);
}

// A line counts as our own side only if both empire names are known and its "empire_txt" equals
// "empire_name"; anything else gets the opponent's plank. On append, d is the entry, so it needs
// both names too.
std::string XRChatPopupHeaderWarVs::getPlankNameForChatWithDictionary(const Value& line, const Value& d) const {
    if (!d["empire_name"].isNil() && !d["opponent_name"].isNil() && textOf(line["empire_txt"]) == textOf(d["empire_name"]))
        return "plank_chat_war_own";
    return "plank_chat_war_other";
}

void XRChatPopupHeaderWarVs::addSubheader(const Value& log, const ObjectPtr& loader) {
    if (log["empire_name"].isNil() || log["opponent_name"].isNil()) return;
    if (auto sub = attachSubheader(loader, "subheader_war")) {
        // The numbered placeholders let a translation put the two names in a different order.
        const std::string shown = heroes::format("chat_popup_eve_header", "%1$@ VS %2$@",
                                                 {Value(XRViewData::upperCase(textOf(log["empire_name"]))),
                                                  Value(XRViewData::upperCase(textOf(log["opponent_name"])))});
        auto label = chat::textLabelOf(sub->getChildByName("txt"));
        chat::setBox(label, XRChatPopupHeaderMain::kCentreWidth, label ? label->dimensions().height : 0, &shown);
    }
}

// Shares the "Chatting with" layout of the main header but leaves the icon alone.
void XRChatPopupHeaderWarEmpire::addSubheader(const Value& log, const ObjectPtr& loader) {
    if (present(log["empire_name"]))
        showChattingWith(attachSubheader(loader, "subheader_empire"), textOf(log["empire_name"]),
                         XRChatPopupHeaderMain::kCentreWidth);
}

// Reuses the war subheader's art with one name in place of the "VS" pair.
void XRChatPopupHeaderWarLog::addSubheader(const Value& log, const ObjectPtr& loader) {
    if (log["empire_name"].isNil()) return;
    if (auto sub = attachSubheader(loader, "subheader_war")) {
        const std::string shown = XRViewData::upperCase(textOf(log["empire_name"]));
        auto label = chat::textLabelOf(sub->getChildByName("txt"));
        chat::setBox(label, XRChatPopupHeaderMain::kCentreWidth, label ? label->dimensions().height : 0, &shown);
    }
}

// The boss chat takes its title from "room_name", like the room header, but shows it in an
// attached subheader; without a name nothing is attached.
void XRChatPopupHeaderBoss::addSubheader(const Value& log, const ObjectPtr& loader) {
    if (log["room_name"].isNil()) return;
    if (auto sub = attachSubheader(loader, "subheader_boss")) setTextLabel(sub->getChildByName("txt"), textOf(log["room_name"]));
}
