#pragma once
// The mission tests' fixture: the mission libraries of tests/game/missions/
// layouts, and records built field by field (as the data layer hands them
// on), so that a case names exactly the ratios, levels and locks it is about.

#include <initializer_list>
#include <utility>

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

// A job record: id, name and icon given, the rest as the case says.
inline Value job(int64_t id, Fields fields = {}) {
    Value d = dictionaryOf(fields);
    d.setObjectForKey(Value("job_id"), Value(id));
    if (d["name_txt"].isNil()) d.setObjectForKey(Value("name_txt"), Value("Job " + std::to_string(id)));
    if (d["icon"].isNil()) d.setObjectForKey(Value("icon"), Value("icon_gun"));
    if (d["progress_ratio"].isNil()) d.setObjectForKey(Value("progress_ratio"), Value(0.0));
    if (d["job_level"].isNil()) d.setObjectForKey(Value("job_level"), Value(0));
    return XRJobItem::dictionaryWithDictionary(d)->asValue();
}

inline Value boss(const char* state, Fields fields = {}) {
    Value d = dictionaryOf(fields);
    d.setObjectForKey(Value("state"), Value(state));
    if (d["state_txt"].isNil()) d.setObjectForKey(Value("state_txt"), Value("BOSS"));
    return XRJobBossItem::dictionaryWithDictionary(d)->asValue();
}

inline Value secretJob(int64_t id, bool locked, bool attract = false) {
    return XRSecretJobItem::dictionaryWithDictionary(
               dictionaryOf({{"secret_job_id", id},
                             {"name_txt", Value("Secret " + std::to_string(id))},
                             {"locked", locked},
                             {"attract_mode", attract}}))
        ->asValue();
}

// An area record of the sample area N (1 plain, 2 detailed, 3 animated).
inline Value area(int n, std::vector<Value> jobs, Fields fields = {}) {
    Value d = dictionaryOf(fields);
    const std::string library = "maps/area_" + std::to_string(n) + "/area_" + std::to_string(n) + ".xml";
    d.setObjectForKey(Value("stage_id"), Value(n));
    if (d["stage_area"].isNil()) d.setObjectForKey(Value("stage_area"), Value(library));
    d.setObjectForKey(Value("next_stage_id"), Value(n + 1));
    if (d["current_job"].isNil() && !jobs.empty()) d.setObjectForKey(Value("current_job"), jobs.front()["job_id"]);
    if (d["currentPlayerEnergy"].isNil()) d.setObjectForKey(Value("currentPlayerEnergy"), Value(50));
    if (d["subway_locked"].isNil()) d.setObjectForKey(Value("subway_locked"), Value(false));
    if (d["subway_icon"].isNil()) d.setObjectForKey(Value("subway_icon"), Value("icon_subway"));
    if (d["detailed"].isNil()) d.setObjectForKey(Value("detailed"), Value(n >= 2));
    d.setObjectForKey(Value("jobs"), Value::array(std::move(jobs)));
    return XRJobAreaItem::dictionaryWithDictionary(d)->asValue();
}

inline Value stage(int64_t id, bool locked = false) {
    return XRJobStageItem::dictionaryWithDictionary(
               dictionaryOf({{"stage_id", id}, {"locked", locked}, {"name", Value("Area " + std::to_string(id))},
                             {"unlock_quest", locked ? Value("Docks") : Value()},
                             {"unlock_stage", locked ? Value("Harbor") : Value()}}))
        ->asValue();
}

inline Value stages(int count, Fields fields = {}) {
    Value d = dictionaryOf(fields);
    std::vector<Value> list;
    for (int i = 1; i <= count; ++i) list.push_back(stage(i));
    d.setObjectForKey(Value("stages"), Value::array(std::move(list)));
    return d;
}

struct MissionsTest : featuretest::FeatureFixture {
    void SetUp() override {
        FeatureFixture::SetUp();
        useLibraries("tests/game/missions/layouts");
    }

    // The map screen on an area, its library loaded and the area shown.
    std::shared_ptr<XRJobsLayer> showMap(const Value& areaRecord, const Value& header = stages(3)) {
        auto screen = showView<XRJobsLayer>(Value::dictionary({{"stages", header}, {"jobs", areaRecord}}));
        if (screen) loop->runUntil([&] { return screen->currentArea() != nullptr; }, 5.0);
        return screen;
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
