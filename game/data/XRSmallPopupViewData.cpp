// The data of the small popups: the generic message popup and its queued
// variant, the unlock, achievement and slide-in notices, and the help and
// FAQ topics of the settings.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

namespace {

// The first of the keys that the dictionary has, under its own name.
void copyFirstOf(const Value& out, const Value& from, std::initializer_list<const char*> keys) {
    // The order of the keys is their priority, and the loop ends at the first hit, so at most one
    // of them reaches the view. With none present the view is left as it was.
    for (const char* key : keys) {
        const Value v = from.objectForKey(key);
        if (!v.isAbsent()) {
            out.setObjectForKey(Value(key), v);
            return;
        }
    }
}

// An absent value adds no key, so readers of the view can tell "not sent" from a value that was
// sent empty.
void copyAs(const Value& out, const char* key, const Value& v) {
    if (!v.isAbsent()) out.setObjectForKey(Value(key), v);
}

// Only absence leads to the second key: a first value that is present but empty still wins.
Value either(const Value& from, const char* first, const char* second) {
    Value v = from.objectForKey(first);
    return v.isAbsent() ? from.objectForKey(second) : v;
}

}  // namespace

Value XRServerDataFactory::getGenericDictionary(const Value& results) {
    const Value popup = results.objectForKey("popup");
    // The popup's fields may be nested under "popup" or lie at the top of the reply. Once the
    // nested form is present, the top level is not looked at, not even for fields that the popup
    // lacks.
    const Value& g = popup.isAbsent() ? results : popup;
    Value view = Value::dictionary();
    copyAs(view, "genericSound", g.objectForKey("genericSound"));
    copyAs(view, "message", either(g, "msg", "message"));
    copyAs(view, "title", either(g, "title", "header"));
    // The image is wrapped in an inventory item record, since the view hands it over as "item" and
    // not as a plain image name. If no record comes back, copyAs leaves the key out.
    if (Value image = either(g, "image", "img"); !image.isAbsent()) {
        Value item = recordOperation("XRInventoryItem", "populateItemFromServer:withTranslations:",
                                     Value::dictionary({{Value("image"), image}}), Value());
        copyAs(view, "item", item);
    }
    copyAs(view, "close_chat", g.objectForKey("close_chat"));
    // The button settings count only when show_buttons is true; overrides, actions and params sent
    // without it are dropped.
    if (g.objectForKey("show_buttons").boolValue()) {
        view.setObjectForKey(Value("show_buttons"), g.objectForKey("show_buttons"));
        copyAs(view, "yes_override", g.objectForKey("yes_override"));
        copyAs(view, "cancel_override", g.objectForKey("cancel_override"));
        // The close and cancel buttons each get one target, with action before scene before
        // message: given close_scene and close_message, the view has just close_scene. The key
        // name is kept, as it tells which sort of target it is.
        copyFirstOf(view, g, {"close_action", "close_scene", "close_message"});
        copyAs(view, "close_params", g.objectForKey("close_params"));
        copyFirstOf(view, g, {"cancel_action", "cancel_scene", "cancel_message"});
        copyAs(view, "cancel_params", g.objectForKey("cancel_params"));
    }
    return view;
}

// The name falls back to an empty text, so the view has it in every case, while stage_id is
// missing when the server did not send it.
Value XRServerDataFactory::getUnlockPopupDictionary(const Value& results) {
    Value view = Value::dictionary();
    copyAs(view, "stage_id", results.objectForKey("stage_id"));
    const Value name = results.objectForKey("name");
    view.setObjectForKey(Value("name"), name.isAbsent() ? Value("") : name);
    return view;
}

Value XRServerDataFactory::getAchievementClaimedPopupDictionary(const Value& results) {
    Value view = Value::dictionary();
    copyAs(view, "msg", results.objectForKey("msg"));
    copyAs(view, "img", results.objectForKey("img"));
    return view;
}

// Renames two fields for the view: img becomes "image_filename" and msg becomes "info_txt". The
// timeout keeps its name and has no default here.
Value XRServerDataFactory::getSlideInPopupDictionary(const Value& results) {
    Value view = Value::dictionary();
    copyAs(view, "image_filename", results.objectForKey("img"));
    copyAs(view, "info_txt", results.objectForKey("msg"));
    copyAs(view, "timeout", results.objectForKey("timeout"));
    return view;
}

// The help popup's topics; the help popup shows their titles in upper case
// (on copies: the reply keeps its own entries), the FAQ popup as sent.
static Value helpTopics(const Value& results, bool upperCaseTitles) {
    const Value help = results.objectForKey("XRSettingsHelpPopup");
    const Value topics = help.objectForKey("help_data");
    Value view = Value::dictionary();
    // Topics that are not an array take the other branch and go on untouched, even when upper case
    // was asked for.
    if (auto list = topics.asArray(); list && upperCaseTitles) {
        std::vector<Value> planks;
        planks.reserve(list->count());
        for (const Value& topic : *list) {
            // The copy must come before the title is set, or the change would show up in the
            // reply. An entry that is no dictionary passes as it is, and a title that is no text
            // keeps its form.
            Value copy = topic.isDictionary() ? topic.copy() : topic;
            if (Value title = topic.objectForKey("title"); title.isText()) {
                copy.setObjectForKey(Value("title"), Value(XRViewData::upperCase(title.asText())));
            }
            planks.push_back(copy);
        }
        view.setObjectForKey(Value("planks"), Value::array(std::move(planks)));
    } else {
        copyAs(view, "planks", topics);
    }
    copyAs(view, "topic", help.objectForKey("topic"));
    return view;
}

// Both popups read the same "XRSettingsHelpPopup" entry of the reply and differ just in the case
// of the titles.
Value XRServerDataFactory::getSettingsHelpPopupDictionary(const Value& results) { return helpTopics(results, true); }

Value XRServerDataFactory::getSettingsFAQPopupDictionary(const Value& results) { return helpTopics(results, false); }
