#pragma once
// The progression tests' fixture: the goals and stats libraries, the test
// clock in seconds, and a shell delegate of the goals popups that also
// answers "achievementLayerOpened:".

#include <cmath>
#include <string>
#include <vector>

#include "platform/foundation/Handlers.h"
#include "tests/support/FeatureFixture.h"

namespace progressiontest {

// What the shell does for the goals popups beyond the recording delegate.
class GoalsShell : public featuretest::RecordingDelegate {
    XR_OBJECT(progressiontest::GoalsShell, featuretest::RecordingDelegate)
public:
    std::vector<std::string> opened;  // the popups' classes, in order
    void achievementLayerOpened(const Value& popup) {
        auto object = popup.asObject();
        opened.push_back(object ? object->className() : std::string());
    }
    void openAchievements(const Value&) { ++openCount; }
    int openCount = 0;
};

struct ProgressionFixture : featuretest::FeatureFixture {
    std::shared_ptr<GoalsShell> goals;
    std::shared_ptr<featuretest::FeatureShell> makeShell() override {
        goals = std::make_shared<GoalsShell>();
        delegate = goals;
        return goals;
    }
    decltype(KTAssetFactory::makers().label) standIns;
    // Real labels: rows size their texts and colour their bonus.
    void SetUp() override {
        standIns = KTAssetFactory::makers().label;
        KTLabel::install();
        FeatureFixture::SetUp();
        useLibraries("tests/game/heroes/progression/layouts");
    }
    void TearDown() override {
        FeatureFixture::TearDown();
        goals.reset();
        KTAssetFactory::makers().label = standIns;
    }
    void seconds(double s) { frames(static_cast<int>(std::lround(s / sg::Director::shared().animationInterval()))); }
    std::shared_ptr<KTMovieClip> clipAt(const std::shared_ptr<KTMovieClip>& root, const std::string& path) {
        return root ? std::dynamic_pointer_cast<KTMovieClip>(root->getChildByNameSequence(path)) : nullptr;
    }
    // The popups the shell closed, by class.
    int closes(const char* name) const { return static_cast<int>(delegate->callsNamed(name).size()); }
};

}  // namespace progressiontest

XR_HANDLERS(progressiontest::GoalsShell, XR_HANDLER("achievementLayerOpened:", achievementLayerOpened),
            XR_HANDLER("openAchievements:", openAchievements));
