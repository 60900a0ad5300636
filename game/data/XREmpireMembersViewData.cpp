// An alliance's creation, banner choice and list, its settings popup with the
// management entries, the pending join requests and the member list, the
// accept/reject picker, posted news and a changed description.

#include "game/data/XRServerDataFactory.h"
#include "game/data/XRViewData.h"

using namespace XRViewData;

namespace {

// Builds an array of display texts from pairs of localization key and English text. The array
// keeps the order of the pairs, so the order written at a call is the order of the entries in
// pickerOptions.
Value localizedList(std::initializer_list<std::pair<const char*, const char*>> texts) {
    Value out = Value::array();
    for (const auto& [key, english] : texts) out.append(Value(localized(key, english)));
    return out;
}

// The entry under the parser's own identifier.
Value entryOf(const Value& results, const char* identifier) { return results.objectForKey(identifier); }

}  // namespace

// ---- player rows ---------------------------------------------------------------------------------------

const Value& XRServerDataFactory::playerRowTranslations() {
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid for callers. The member rows, the request rows and the tower slots of the war building
    // share this one table, and a change here reaches them all.
    static const Value t = Value::dictionary({{Value("rarity"), Value("general_rarity")},
                                              {Value("stars"), Value("general_stars")},
                                              {Value("rank_id"), Value("rank_idx")}});
    return t;
}

// Builds one player record in three layers: the row run through the populate operation, then the
// caller's fields set over it, then the class word. The result is wrapped as an XRLieutenantItem
// at the end. A later layer wins where keys meet, so a caller's field replaces a value of the same
// name that came from the row.
Value XRServerDataFactory::playerRowRecord(const Value& row, const Value& translations,
                                           std::initializer_list<RowField> fields, const Value& classFallback,
                                           std::string_view parser) {
    Value record = recordOperation("XRMutableLieutenantItem", "populateForServer:withTranslations:", row, translations);
    // When the populate operation gives no dictionary, a copy of the raw row stands in, so the
    // fields below still have a record to be set on. The row itself is not written to.
    if (!record.isDictionary()) record = writableCopy(row);
    for (const RowField& field : fields) {
        // An absent optional field is skipped, which leaves whatever the populated record already
        // holds under that key. An absent required field is handed to requireValue with the parser
        // and key names, so the report can be traced to its source.
        if (field.value.isAbsent()) {
            if (field.required) requireValue(field.value, parser, field.key);
            continue;
        }
        record.setObjectForKey(Value(field.key), field.value);
    }
    // An absent fallback switches the class step off altogether: the record then keeps the class
    // it got from the steps above. Invisible war slots use this.
    if (!classFallback.isAbsent()) {
        // The class is read from the raw row, not from the record, because the populate step or a
        // field may have changed it there. The fallback takes the same path through
        // classNameForClassId as a sent id. Callers pass either a number, such as 2 for war slots,
        // or a word, such as "enforcer" for member rows.
        const Value classId = row.objectForKey("class");
        record.setObjectForKey(Value("class"), Value(classNameForClassId(classId.isAbsent() ? classFallback : classId)));
    }
    return recordWithDictionary("XRLieutenantItem", record);
}

// Serves both the member list and the pending requests. The members flag picks the picker's
// choices, title and identifier as well as the key the name is read from: player_name for members,
// name for requests. Rows are gathered first and sorted once at the end.
Value XRServerDataFactory::empirePlayerRows(const Value& rows, bool members, bool withImages,
                                            const Value& allianceName, std::string_view parser) {
    // Made once, outside the row loop, and set on each row's record, so all rows of one list offer
    // the same choices. Only the member list has promote, demote and remove.
    const Value options =
        members ? localizedList({{"comm_view_stats", "View Stats"}, {"empire_promote", "Promote"},
                                 {"empire_demote", "Demote"}, {"comm_remove", "Remove"}, {"comm_cancel", "Cancel"}})
                : localizedList({{"comm_view_stats", "View Stats"}, {"comm_accept", "Accept"},
                                 {"comm_reject", "Reject"}, {"comm_cancel", "Cancel"}});
    const Value title = members ? Value(localized("empire_promote_demote_remove", "Promote/Demote/Remove"))
                                : Value(localized("pending_requests", "Pending Requests"));
    // Goes out with each row as pickerIdentifier. The two words are also the result identifiers
    // that the manage and pending request parsers below look up, so they need to stay in step.
    const Value identifier = Value(members ? "XREmpireManagePopup" : "XREmpirePendingRequestsPopup");
    // Member lists come as a list from a decision, as a dictionary otherwise.
    std::vector<Value> records;
    // Turns one row into a record and appends it. Both shapes of input below go through it, so the
    // fields cannot drift apart between a list and a dictionary.
    auto add = [&](const Value& row) {
        // Used twice: as the formatted text in lvl_txt, where level 12 gives "LV12" with the
        // English format, and as a plain whole number in level.
        const Value level = row.objectForKey("player_level");
        // The third value of a field says whether it is required. The two image fields tie it to
        // withImages: with false the value is absent and also optional, so it is skipped instead
        // of being reported as missing. The rank entry is left out for requests in the same way.
        records.push_back(playerRowRecord(
            row, playerRowTranslations(),
            {
                {"name_txt", row.objectForKey(members ? "player_name" : "name")},
                {"image_filename", withImages ? row.objectForKey("player_lt") : Value(), withImages},
                {"image_small_filename", withImages ? row.objectForKey("player_lt_small") : Value(), withImages},
                {"lvl_txt", Value(localized("comm_player_level_format_str", "LV%1$@", {level}))},
                {"level", Value(static_cast<long long>(level.longValue()))},
                {"empire_txt", allianceName, false},
                // The member's rank in the alliance (0 member, 1 officer, 2 leader) for the rank star.
                {"empirePlayerItem",
                 members ? Value::dictionary({{Value("rank"), Value(static_cast<long long>(row.objectForKey("rank").longValue()))}})
                         : Value(),
                 false},
                {"player_id", row.objectForKey("player_id")},
                {"symbol", row.objectForKey("symbol")},
                {"pickerOptions", options},
                {"pickerTitle", title},
                {"pickerIdentifier", identifier},
            },
            Value("enforcer"), parser));
    };
    if (auto list = rows.asArray()) {
        for (const Value& row : *list) add(row);
    } else {
        // Only the rows of the dictionary are used. Its keys are dropped, since the player id is
        // read from each row.
        forEachValue(rows, [&](const Value&, const Value& row) { add(row); });
    }
    // Sorting comes after both branches, so the order shown does not depend on which shape the
    // rows came in.
    sortByLevelThenName(records);
    return Value::array(std::move(records));
}

// ---- the views -----------------------------------------------------------------------------------------

Value XRServerDataFactory::getEmpireCreatePopupDictionary(const Value& results) {
    // A missing cost becomes 20 and a missing max_chars becomes 0. The banners are passed on only
    // when success is true; otherwise the popup gets an empty array, even if banners were sent.
    const Value entry = entryOf(results, "XREmpireCreatePopup");
    const Value cost = entry.objectForKey("cost");
    const Value maxChars = entry.objectForKey("max_chars");
    return Value::dictionaryUntilAbsent({
        {Value("cost"), cost.isAbsent() ? Value(20) : cost},
        {Value("max_chars"), maxChars.isAbsent() ? Value(0) : maxChars},
        {Value("banners"), entry.objectForKey("success").boolValue() ? entry.objectForKey("banners") : Value::array()},
    });
}

// Passes the banner choices on together with the index of the present one. Unlike the create
// popup, it does not look at a success flag and sets no default values.
Value XRServerDataFactory::getEmpireChangeBannerPopupDictionary(const Value& results) {
    const Value entry = entryOf(results, "XREmpireChangeBannerPopup");
    return Value::dictionaryUntilAbsent({{Value("banners"), entry.objectForKey("banners")},
                                         {Value("cur_banner_index"), entry.objectForKey("cur_banner_index")}});
}

// The sent key "list" becomes "empires" in the view. Both fields go through requiredDictionary
// under this parser's name, so neither has a default here.
Value XRServerDataFactory::getEmpireListDictionary(const Value& results) {
    const Value entry = entryOf(results, "XREmpireListLayer");
    return requiredDictionary("getEmpireListDictionary:",
                              {{"empires", entry.objectForKey("list")}, {"cost", entry.objectForKey("cost")}});
}

// Builds the eight menu entries in display order, then adds the news, the description and the
// player's own rank. The rank sits beside the authorizationLevel of the entries, which are all
// listed here whatever that rank is.
Value XRServerDataFactory::getEmpireSettingsPopupDictionary(const Value& results) {
    const Value entry = entryOf(results, "XREmpireSettingsPopup");
    // Makes one menu entry from its identifier, its localized text, its level and any extra pairs.
    // The extras stand between the identifier and the level, and that order matters for the loop
    // below.
    auto plank = [](const char* identifier, const char* key, const char* english, unsigned level,
                    std::initializer_list<std::pair<Value, Value>> further = {}) {
        std::vector<std::pair<Value, Value>> entries{{Value("info"), Value(localized(key, english))},
                                                     {Value("identifier"), Value(identifier)}};
        entries.insert(entries.end(), further.begin(), further.end());
        entries.emplace_back(Value("authorizationLevel"), Value(level));
        Value out = Value::dictionary();
        for (const auto& [k, v] : entries) {
            // Stops at the first absent value, so the pairs after it are left out too. If guild_id
            // is missing, the requests entry keeps info, identifier and notifications but has no
            // guild_id and no authorizationLevel.
            if (v.isAbsent()) break;
            out.setObjectForKey(k, v);
        }
        return out;
    };
    // The last argument before any extras is the authorizationLevel: 1 for requests, invitations
    // and news, 2 for managing members, the description, recruitment and the banner, and 0 for
    // quitting.
    const Value planks = Value::array({
        plank("requests", "pending_requests", "Pending Requests", 1,
              {{Value("notifications"), Value(static_cast<long long>(entry.objectForKey("num_requests").longValue()))},
               {Value("guild_id"), entry.objectForKey("guild_id")}}),
        plank("invitePlayers", "empire_invite_caps", "INVITE PLAYERS TO JOIN EMPIRE", 1),
        plank("postNews", "empire_post_news_caps", "POST NEWS", 1),
        plank("manageMembers", "empire_promote_demote_remove", "Promote/Demote/Remove", 2),
        plank("setDescription", "empire_set_desc_caps", "ENTER DESCRIPTION", 2),
        plank("openRecruitment", "open_recruitment", "OPEN RECRUITMENT", 2,
              {{Value("value"), entry.objectForKey("open_recruitment")}}),
        plank("changeBanner", "change_banners", "CHANGE BANNER", 2),
        plank("quitEmpire", "empire_quit_empire_caps", "QUIT THIS EMPIRE", 0),
    });
    return Value::dictionaryUntilAbsent({
        {Value("planks"), planks},
        {Value("recent_news"), empireNewsAsArray(entry.objectForKey("empire_recent_news"))},
        {Value("description"), entry.objectForKey("empire_description")},
        {Value("playerEmpireRank"), Value(static_cast<long long>(entry.objectForKey("player_empire_rank").longValue()))},
    });
}

// No alliance name is passed, so these rows carry no empire_txt of their own making. Images are
// switched off as well.
Value XRServerDataFactory::getEmpirePendingRequestPopupDictionary(const Value& results) {
    const Value entry = entryOf(results, "XREmpirePendingRequestsPopup");
    return Value::dictionary({{Value("planks"), empirePlayerRows(entry.objectForKey("requests"), false, false, Value(),
                                                                 "getEmpirePendingRequestPopupDictionary:")}});
}

Value XRServerDataFactory::getEmpireManagePopupDictionary(const Value& results) {
    Value entry = entryOf(results, "XREmpireManagePopup");
    // The same popup can be filled from a refresh, which arrives under another identifier. The
    // refresh is read only when the popup's own entry is absent, so the popup's entry wins if both
    // are there.
    if (entry.isAbsent()) entry = entryOf(results, "empireManageDataRefresh");
    const Value name = entry.objectForKey("name");
    // The name is taken from the alliance entry, not from the single members, and is set on each
    // row as empire_txt.
    return Value::dictionaryUntilAbsent({
        {Value("planks"), empirePlayerRows(entry.objectForKey("members"), true, false, name.isAbsent() ? Value("") : name,
                                           "getEmpireManagePopupDictionary:")},
        {Value("sortAndPage"), entry.objectForKey("sort_page_data")},
    });
}

// The choices are fixed, so the results are not read. The texts use the same keys as the pending
// request rows, without the "View Stats" choice.
Value XRServerDataFactory::getEmpireDecidePopupDictionary(const Value&) {
    return Value::dictionary({{Value("pickerOptions"), localizedList({{"comm_accept", "Accept"},
                                                                      {"comm_reject", "Reject"},
                                                                      {"comm_cancel", "Cancel"}})}});
}

// The announcements sit one level down, inside announcement_made. They go through the same
// conversion as recent_news in the settings popup, so both lists have lines of the same form.
Value XRServerDataFactory::getEmpirePostNewsResult(const Value& results) {
    return Value::dictionary(
        {{Value("news"), empireNewsAsArray(results.objectForKey("announcement_made").objectForKey("announcements"))}});
}

Value XRServerDataFactory::getEmpireSetDescriptionDictionary(const Value& results) {
    return Value::dictionaryUntilAbsent(
        {{Value("description"), entryOf(results, "empire_set_description_action").objectForKey("new_description")}});
}

// Turns each news line into a date text and a message. It is used by two views in this class and
// is also registered as a parser of its own.
Value XRServerDataFactory::empireNewsAsArray(const Value& news) {
    return mapList(news, [&](const Value& line) {
        // A line without a time or a message gives an absent value instead of a half-filled entry.
        // The null test comes first, so the keys are asked for only on a line that is there.
        if (line.isNull() || !line.hasKey("time") || !line.hasKey("msg")) return Value();
        return Value::dictionary({{Value("date"), Value(getDateFromTimestamp(line.objectForKey("time")))},
                                  {Value("text"), line.objectForKey("msg")}});
    });
}

// Ties each parser name, with its closing colon, to its method. Some of the same names are also
// written as text in the calls to requiredDictionary and empirePlayerRows, so a renamed parser has
// to be changed in both places.
XR_VIEW_DATA_PARSERS(EmpireMembersViewData,
                     XR_HANDLER("getEmpireCreatePopupDictionary:", getEmpireCreatePopupDictionary),
                     XR_HANDLER("getEmpireCreateActionResult:", getEmpireCreateActionResult),
                     XR_HANDLER("getEmpireChangeBannerPopupDictionary:", getEmpireChangeBannerPopupDictionary),
                     XR_HANDLER("getEmpireListDictionary:", getEmpireListDictionary),
                     XR_HANDLER("getEmpireSettingsPopupDictionary:", getEmpireSettingsPopupDictionary),
                     XR_HANDLER("getEmpirePendingRequestPopupDictionary:", getEmpirePendingRequestPopupDictionary),
                     XR_HANDLER("getEmpireManagePopupDictionary:", getEmpireManagePopupDictionary),
                     XR_HANDLER("getEmpireDecidePopupDictionary:", getEmpireDecidePopupDictionary),
                     XR_HANDLER("getEmpirePostNewsResult:", getEmpirePostNewsResult),
                     XR_HANDLER("getEmpireSetDescriptionDictionary:", getEmpireSetDescriptionDictionary),
                     XR_HANDLER("empireNewsAsArray:", empireNewsAsArray));
