#pragma once
// The mission tests' fixture: the mission libraries of tests/game/missions/
// layouts, and the server's entries (areas, jobs, bosses, stages) built
// field by field, so that a case names exactly the progress, levels and
// locks it is about. The screens get them as xr-client does: in an
// envelope, through the game's data factory and its parsers.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "game/heroes/records/XRMissionRecords.h"
#include "game/missions/XRJobsLayer.h"
#include "tests/support/FeatureFixture.h"

namespace missiontest {

using Fields = std::initializer_list<std::pair<const char*, Value>>;

inline Value dictionaryOf(Fields fields) {
    Value d = Value::dictionary();
    for (const auto& [key, value] : fields) d.setObjectForKey(Value(key), value);
    return d;
}

inline Value withFields(Value d, Fields fields) {
    for (const auto& [key, value] : fields) d.setObjectForKey(Value(key), value);
    return d;
}

// ---- the server's entries ----

// A job of an area's "quests": named "Job ID", a gun on the map, open and
// not yet worked (0 of 4 at level 0), unless the case says otherwise.
inline Value quest(int64_t id, Fields fields = {}) {
    return withFields(dictionaryOf({{"id", id},
                                    {"name", Value("Job " + std::to_string(id))},
                                    {"map_icon", "gun"},
                                    {"unlocked", 1},
                                    {"progress", 0},
                                    {"progress_req", 4},
                                    {"progress_level", 0}}),
                      fields);
}

// A challenge job ("excavation" on the map), done as far as the fields say.
inline Value challengeQuest(int64_t id, Fields fields = {}) {
    return withFields(quest(id, {{"map_icon", "excavation"}}), fields);
}

// A required item or hero as the server lists it: owned of needed ("amt").
inline Value requirement(int64_t id, Value category, int owned, int needed, Fields fields = {}) {
    return withFields(dictionaryOf({{"id", id},
                                    {"item_category", std::move(category)},
                                    {"name", Value("Item " + std::to_string(id))},
                                    {"owned", owned},
                                    {"amt", needed}}),
                      fields);
}

// A secret job of an area's "subjobs".
inline Value subjob(int64_t id, bool unlocked, bool worked = true) {
    return dictionaryOf({{"id", id}, {"name", Value("Secret " + std::to_string(id))}, {"unlocked", unlocked}, {"worked", worked}});
}

// The area entry of the sample area N (1 plain, 2 detailed, 3 animated):
// its stage (50 energy), the next stage with its subway icon, the jobs,
// and the fields given at the top ("lastQuestId", "subjobs").
inline Value area(int n, std::vector<Value> quests, Fields fields = {}, Fields stageFields = {}) {
    const std::string library = "maps/area_" + std::to_string(n) + "/area_" + std::to_string(n) + ".xml";
    Value stage = withFields(dictionaryOf({{"id", n},
                                           {"area_library", Value(library)},
                                           {"new_job_model", n >= 2 ? 1 : 0},
                                           {"current_player_energy", 50}}),
                             stageFields);
    return withFields(dictionaryOf({{"stage", stage},
                                    {"nextStage", dictionaryOf({{"id", n + 1}, {"subway_icon", "icon_subway"}})},
                                    {"quests", Value::array(std::move(quests))}}),
                      fields);
}

// An entry of the stage list, named "Area ID"; a locked one names the job that opens it.
inline Value stage(int64_t id, bool locked = false) {
    Value d = dictionaryOf({{"id", id}, {"name", Value("Area " + std::to_string(id))}, {"locked", locked ? 1 : 0}});
    if (locked) d = withFields(d, {{"unlock_quest", "Docks"}, {"unlock_stage", "Harbor"}});
    return d;
}

// The stage list of areas 1 to COUNT, all open.
inline Value stages(int count, Fields fields = {}) {
    std::vector<Value> list;
    for (int i = 1; i <= count; ++i) list.push_back(stage(i));
    return withFields(dictionaryOf({{"stages", Value::array(std::move(list))}}), fields);
}

// ---- records, for the tests of one record or clip without a screen ----

// A job record: id, name and icon given, the rest as the case says.
inline Value jobRecord(int64_t id, Fields fields = {}) {
    Value d = dictionaryOf(fields);
    d.setObjectForKey(Value("job_id"), Value(id));
    if (d["name_txt"].isNil()) d.setObjectForKey(Value("name_txt"), Value("Job " + std::to_string(id)));
    if (d["icon"].isNil()) d.setObjectForKey(Value("icon"), Value("icon_gun"));
    if (d["progress_ratio"].isNil()) d.setObjectForKey(Value("progress_ratio"), Value(0.0));
    if (d["job_level"].isNil()) d.setObjectForKey(Value("job_level"), Value(0));
    return XRJobItem::dictionaryWithDictionary(d)->asValue();
}

struct MissionsTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/missions/layouts");
    }

    // The map screen as the server's reply opens it (the stage list and the
    // area), its library loaded and the area shown.
    std::shared_ptr<XRJobsLayer> showMap(const Value& areaEntry, const Value& stageList = stages(3)) {
        auto screen = showResults<XRJobsLayer>(Value::dictionary({{"stage_list", stageList}, {"XRJobsLayer", areaEntry}}));
        if (screen) loop->runUntil([&] { return screen->currentArea() != nullptr; }, 5.0);
        return screen;
    }
    // The server's answer to "set_stage": another area for the map, shown
    // once its library is loaded.
    void setStage(const std::shared_ptr<XRJobsLayer>& screen, const Value& areaEntry) {
        const auto before = screen->currentArea();
        reply("set_stage", areaEntry);
        loop->runUntil([&] { return screen->currentArea() && screen->currentArea() != before; }, 5.0);
    }
    // The shell's own popups library (the mastered, slide-in and reward popups).
    void useShellPopups() {
        library("pop_ups/popups.xml", xrtest::readWholeFile(xrtest::sourceTree() / "tests/game/shell/layouts/popups.txt"));
    }
    // What a screen last handed the shell as local data (as the map hands
    // it the boss phone) goes on through the shell's own routing; false
    // when nothing was handed.
    bool passOnLocalData() {
        const auto handed = delegate->callsNamed("dontUseBaseLayer:localDataReceived:");
        if (handed.empty()) return false;
        shell->XRDataFactoryScene::dontUseBaseLayerLocalDataReceived(nullptr, handed.back().args.at(0));
        settle();
        return true;
    }
    // The message a shell popup's button sends, as the out-of-cash popup's
    // JOBS sends "more_quests": through the shell's own routing, with the
    // empty parameters the popup gives.
    void shellMessage(const std::string& identifier) {
        shell->XRDataFactoryScene::dontUseBaseLayerHandleReceivedDataForIdentifier(nullptr, Value::dictionary(), identifier);
        settle();
    }
    static std::shared_ptr<KTMovieClip> at(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
        return root ? std::dynamic_pointer_cast<KTMovieClip>(root->getChildByNameSequence(path)) : nullptr;
    }
    static std::string textAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
        return root ? text(root->getChildByNameSequence(path)) : std::string();
    }
    // The label of the timeline section the clip is in.
    static std::string labelOf(const std::shared_ptr<KTMovieClip>& clip) {
        std::string label;
        if (clip)
            for (const auto& [index, frame] : clip->indexedFrameLabels())
                if (index <= clip->currentFrame()) label = frame->label;
        return label;
    }
    // Sends the job buttons' taps through the listeners, as a tap does.
    void clickJob(const std::shared_ptr<XRJobsLayer>& screen, int n) {
        click(screen->currentArea()->getChildByName("job_" + std::to_string(n)));
    }
    // Taps a button of a bar as the shell's sub-navigation shows it.
    void clickBar(const std::shared_ptr<XRJobsLayer>& screen, const std::shared_ptr<KTMovieClip>& bar,
                  const std::shared_ptr<KTMovieClip>& button) {
        if (!bar->parent()) screen->mV()->addChildWithName(bar, "bar_" + std::to_string(reinterpret_cast<uintptr_t>(bar.get())));
        click(button);
    }
    std::vector<Value> submittedParams(const std::string& id) const {
        std::vector<Value> out;
        for (const auto& [action, params] : dataFactory->submitted)
            if (action == id) out.push_back(params);
        return out;
    }
    // Runs the director for that long on the test clock.
    void seconds(double s) { frames(static_cast<int>(s * 60.0 + 0.5)); }
};

}  // namespace missiontest
