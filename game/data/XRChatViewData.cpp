// The chat popup's data: one view per channel, the view of a single message
// with its age text, the room list, the preview-channel choice and the
// results of sending a message.

#include <cmath>

#include "game/data/XRGameSeams.h"
#include "game/data/XRLocalizedText.h"
#include "game/data/XRServerDataFactory.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Format.h"
#include "platform/foundation/KeyText.h"

namespace {

// Built once, on the first call, and shared by every later one. The same table serves chat
// messages and both player records, so a change to an entry affects all three.
const Value& channelTranslations() {
    static const Value t =
        Value::dictionary({{Value("rarity"), Value("general_rarity")}, {Value("stars"), Value("general_stars")},
                           {Value("image"), Value("general")}, {Value("image_large"), Value("general_large")}});
    return t;
}

// Whole units of an age, as an unsigned 32-bit count (a negative age 0).
uint32_t whole(double seconds, double unit) {
    // Partial units are dropped, never rounded up: 7199 seconds in hours is 1.9997 and counts as
    // 1.
    const double n = std::floor(seconds / unit);
    // Written as a negated comparison so that a NaN also ends here; a plain n <= 0 would let it
    // through to the cast.
    if (!(n > 0)) return 0;
    // Converting a double beyond the range of uint32_t is undefined, so larger ages are capped
    // before the cast.
    return n >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(n);
}

// Enters (key, value) pairs in order up to the first absent value.
void addUntilAbsent(const Value& out, std::initializer_list<std::pair<const char*, Value>> entries) {
    // The order of entries matters: an absent value also keeps out everything listed after it. A
    // message without "msg", for example, gets name_txt but none of info_txt, time_txt, time, lt
    // or unread. Put optional fields last, or copy them separately.
    for (const auto& [key, value] : entries) {
        if (value.isAbsent()) return;
        out.setObjectForKey(keyText(key), value);
    }
}

// A null is a value here and is copied like any other, unless skipNull is set; then the key is
// left out, just as for an absent value.
void copyIfPresent(const Value& out, const Value& from, const char* key, bool skipNull = false) {
    const Value v = from.objectForKey(key);
    if (v.isAbsent() || (skipNull && v.isNull())) return;
    out.setObjectForKey(keyText(key), v);
}

}  // namespace

// Tries the largest unit first and returns at the first that fits, so only one unit is shown. An
// age of 200000 seconds is 2 whole days and gives "2 Days ago"; 100000 gives "1 Day ago"; 7500
// gives "2h ago"; 59 gives "Just Now". A time ahead of the local clock counts as 0 in every unit
// and also reads "Just Now". The text is fixed when it is built and does not age with the view.
std::string XRServerDataFactory::formatTimestampForChat(const Value& time) {
    const double d = secondsSince1970() - time.doubleValue();
    if (const uint32_t days = whole(d, 86400); days >= 2) {
        return stringWithFormat(XRLocalizedText::localizedString("sdf_days_word_ago", "%1$d Days ago"), days);
    } else if (days == 1) {
        return XRLocalizedText::localizedString("sdf_day_word_ago", "1 Day ago");
    }
    if (const uint32_t hours = whole(d, 3600); hours >= 1) {
        return stringWithFormat(XRLocalizedText::localizedString("sdf_hours_uint_ago", "%1$dh ago"), hours);
    }
    if (const uint32_t minutes = whole(d, 60); minutes >= 1) {
        return stringWithFormat(XRLocalizedText::localizedString("sdf_minutes_uint_ago", "%1$dm ago"), minutes);
    }
    return XRLocalizedText::localizedString("sdf_just_now", "Just Now");
}

// More than a conversion: each finished view is also handed to the shared chat cache, so calling
// this has an effect beyond the returned value.
Value XRServerDataFactory::getSingleChatWithTranslations(const Value& message, const Value& translations) {
    Value lt = heroRecord(message, translations);
    const Value general = message.objectForKey("general");
    // Set after heroRecord has built the record, so the message's own "general" decides
    // image_small_filename.
    if (!general.isNil()) setRecordField(lt, "image_small_filename", general);

    Value view = Value::dictionary();
    const Value time = message.objectForKey("time");
    const Value unread = message.objectForKey("unread");
    // Only these six fields depend on each other's presence and order. Those below are copied one
    // by one, so a missing one costs nothing else.
    addUntilAbsent(view, {{"name_txt", message.objectForKey("name")},
                          {"info_txt", message.objectForKey("msg")},
                          {"time_txt", Value(formatTimestampForChat(time))},
                          {"time", time},
                          {"lt", lt},
                          {"unread", unread.isAbsent() ? Value(0) : unread}});
    copyIfPresent(view, message, "player_id", true);
    if (Value guild = message.objectForKey("guild_name"); !guild.isAbsent()) {
        view.setObjectForKey(keyText("empire_txt"), guild);
    }
    for (const char* key : {"target_id", "own_preview", "text_color", "mapping_key", "color_key", "hash"}) {
        copyIfPresent(view, message, key);
    }
    // Must come after the last field is set, so that the cache is given the complete view. The
    // channel is taken from the message itself, not from the action being parsed.
    KTChatCache::sharedCache()->addChatFromDictionaryInChannelWithType(view, message.objectForKey("channel_name"), "");
    return view;
}

// The shared base of the channel views: reads the part of the reply stored under the action's name
// and renames or copies its fields. Optional fields are left out when absent, while "chats" is
// always present.
Value XRServerDataFactory::getChatDataForAction(const Value& results, const std::string& action) {
    const Value e = results.objectForKey(action);
    Value view = Value::dictionary();

    // A count at the top of the reply wins over one inside the action: 3 at the top and 5 inside
    // gives 3. The presence of "unread_messages" alone picks the branch, so if it lacks num_unread
    // the view gets no count at all; the 0 applies only when neither place has the key.
    Value unread;
    if (results.hasKey("unread_messages")) {
        unread = results.objectForKey("unread_messages").objectForKey("num_unread");
    } else if (e.hasKey("unread_messages")) {
        unread = e.objectForKey("unread_messages").objectForKey("num_unread");
    } else {
        unread = Value(0);
    }

    std::vector<Value> chats;
    // A chat_log that is missing or not an array leaves the list empty. Messages keep the server's
    // order, and each also enters the chat cache through getSingleChatWithTranslations().
    if (auto log = e.objectForKey("chat_log").asArray()) {
        chats.reserve(log->count());
        for (const Value& message : *log) chats.push_back(getSingleChatWithTranslations(message, channelTranslations()));
    }
    view.setObjectForKey(Value("chats"), Value::array(std::move(chats)));
    if (!unread.isAbsent()) view.setObjectForKey(Value("unread_messages"), unread);
    copyIfPresent(view, e, "channel", true);
    copyIfPresent(view, e, "chat_action", true);
    copyIfPresent(view, e, "player_id");
    copyIfPresent(view, e, "error");
    if (Value standard = e.objectForKey("standard"); !standard.isAbsent()) {
        // The server sends the bare name and the view needs a file name: "crest" becomes
        // "crest.png".
        view.setObjectForKey(Value("standard"), Value(stringWithFormat("%@.png", standard)));
    }
    copyIfPresent(view, e, "max_chars");
    if (Value name = e.objectForKey("name"); !name.isAbsent()) view.setObjectForKey(Value("empire_name"), name);
    for (const char* key : {"room_name", "room_channel_type", "pubnub_key", "player_empire_name",
                            "opponent_empire_name", "color_mappings"}) {
        copyIfPresent(view, e, key);
    }
    if (Value p1 = e.objectForKey("player1"); !p1.isAbsent()) {
        Value player = Value::dictionary();
        addUntilAbsent(player, {{"player_id", p1.objectForKey("player_id")},
                                {"name_txt", p1.objectForKey("name")},
                                {"lt", heroRecord(p1, channelTranslations())}});
        view.setObjectForKey(Value("player1"), player);
    }
    if (Value p2 = e.objectForKey("player2"); !p2.isAbsent()) {
        Value player = Value::dictionary();
        // Has two fields more than player1, both entered before "lt", so moving an entry changes
        // which fields survive a missing value.
        addUntilAbsent(player, {{"player_id", p2.objectForKey("player_id")},
                                {"name_txt", p2.objectForKey("name")},
                                {"empire_txt", p2.objectForKey("guild_name")},
                                {"level_txt", p2.objectForKey("level")},
                                {"lt", heroRecord(p2, channelTranslations())}});
        view.setObjectForKey(Value("player2"), player);
    }
    // A channel without block data leaves the key out.
    copyIfPresent(view, e, "chat_block_data");
    return view;
}

// Builds on the ordinary channel view and adds "contacts", which is always an array; entries that
// are not dictionaries are dropped.
Value XRServerDataFactory::getChatContactListData(const Value& results) {
    Value view = getChatDataForAction(results, "chatContactList");
    Value contacts = Value::array();
    if (auto list = results.objectForKey("chatContactList").objectForKey("contacts").asArray()) {
        for (const Value& contact : *list)
            if (contact.isDictionary()) contacts.append(contact);
    }
    view.setObjectForKey(Value("contacts"), contacts);
    return view;
}

// Treats each top-level key of the reply as the name of a parser row and gathers the resulting
// views under "data". A reply that is not a dictionary yields an empty "data".
Value XRServerDataFactory::getChatPopupDictionary(const Value& results) {
    // Works on a copy, because "common" is removed next and the caller's reply must keep it.
    Value input = results.isDictionary() ? results.copy() : Value::dictionary();
    input.asDictionary()->removeObjectForKey(Value("common"));
    Value data = Value::dictionary();
    const auto keys = input.asDictionary();
    // Walks by index over the same dictionary the parsers receive, so a parser must not add or
    // remove its top-level keys.
    for (size_t i = 0; i < keys->count(); ++i) {
        const Value key = keys->keyAt(i);
        const Value row = parsers().objectForKey(key);
        const Value selector = row.objectForKey("selector");
        // Keys without a parser (such as "unread_messages", which the channel
        // views read themselves) are left out; so are user actions, whose
        // parser chooses an identifier from a whole reply, and the popup's own
        // rows, which would run this parser on the same data without end.
        if (!selector.isText() || row.boolForKey("isUserAction") ||
            selector.asText() == "getChatPopupDictionary:") {
            continue;
        }
        // The parser gets the whole input, not just the value under its key: the channel views
        // look up their own action in it and also read the top-level "unread_messages".
        Value view = runParser(selector.asText(), input, false);
        if (!view.isAbsent()) data.setObjectForKey(key, view);
    }
    return Value::dictionary({{Value("data"), data}});
}

// Takes the whole envelope, not its "results" like the parsers around it, and returns an
// identifier instead of a view. Anything without room list data counts as room contents.
Value XRServerDataFactory::determineChatRoomData(const Value& envelope) {
    return Value(envelope.objectForKey("results").hasKey("chatRoomListData") ? "chatRoomListData"
                                                                              : "chatRoomContentsData");
}

// The same list can arrive as the answer to leaving a room, hence the second key. Both output keys
// are always set: rooms that are not an array become an empty one, and "disabled" defaults to
// false.
Value XRServerDataFactory::getChatRoomListData(const Value& results) {
    Value list = results.objectForKey("chatRoomListData");
    if (list.isAbsent()) list = results.objectForKey("leave_chat_room");
    const Value rooms = list.objectForKey("rooms");
    const Value disabled = list.objectForKey("disabled");
    return Value::dictionary({{Value("rooms"), rooms.isArray() ? rooms.copy() : Value::array()},
                              {Value("disabled"), disabled.isAbsent() ? Value(false) : disabled}});
}

// An answer without "success" is reported as 0, so the key is always there to test.
Value XRServerDataFactory::getSubmitChatCommonDictionary(const Value& results, const char* action) {
    const Value success = results.objectForKey(action).objectForKey("success");
    return Value::dictionary({{Value("success"), success.isAbsent() ? Value(0) : success}});
}

Value XRServerDataFactory::getPreviewChannelDictionary(const Value& results) {
    const Value v = results.objectForKey("preview_channels");
    // Each setting the server sent, whichever others it left out: a missing
    // "allow_empire" must not drop "allow_chatrooms".
    Value out = Value::dictionary();
    for (const char* key : {"available_channels", "selected_channel", "allow_empire", "allow_chatrooms"})
        copyIfPresent(out, v, key);
    return out;
}
