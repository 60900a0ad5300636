// Guided-flow and tutorial view data through the factory's real dispatch.

#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "platform/foundation/Json.h"
#include "framework/display/library/KTCacheProvider.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "game/data/KTServerURLs.h"
#include "game/data/XRLocalizedText.h"
#include "game/data/XRServerDataFactory.h"
#include "game/heroes/records/XRLieutenantItem.h"

using namespace datatest;

namespace {

// Runs replies through the real factory and catches their side effects: files asked for land in
// the cache recorder, added texts in a list. The user flow, the cache provider and the text hooks
// are shared by the whole process, so SetUp replaces or clears them and TearDown undoes that.
class FlowDataTest : public DataTest {
protected:
    // Notes each URL and reports success without fetching anything or calling back.
    struct Recorder : KTCacheProvider {
        std::vector<std::string> asked;
        bool getFileOfTypeWithCallbackTargetAndSelectorAndParams(const std::string& url, int32_t, std::weak_ptr<Object>,
                                                                 const std::string&, const Value&) override {
            asked.push_back(url);
            return true;
        }
    };

    void SetUp() override {
        DataTest::SetUp();
        // The flow is a single shared object; definitions left in it would show up in instances().
        KTUserFlow::userFlow()->reset();
        factory = make<XRServerDataFactory>();
        transport = std::make_shared<FixtureTransport>();
        factory->setJsonClass(transport);
        delegate = std::make_shared<RecordingDelegate>();
        factory->assignDelegate(delegate);
        // The current provider has to be read before the next line replaces it, or TearDown would
        // have nothing to put back.
        previousCache = KTCacheFactory::cacheProvider();
        KTCacheFactory::setCacheProvider(cache);
        KTServerURLs::setServerURLsClass<XRServerURLs>();
        // The callback captures this fixture, so it must be removed before the fixture is
        // destroyed; TearDown does so first.
        XRLocalizedText::install({.addPairs = [this](const Value& pairs) { added.push_back(pairs); }});
    }
    void TearDown() override {
        XRLocalizedText::reset();
        KTCacheFactory::setCacheProvider(previousCache);
        KTUserFlow::userFlow()->reset();
        DataTest::TearDown();
    }

    // The reply to the action, delivered through the dispatch; what the delegate got.
    size_t answer(const std::string& action, std::string_view envelope) {
        transport->setReply(action, envelope);
        // The delegate's list keeps growing, so the count before the call is subtracted to leave
        // the deliveries of this one reply.
        const size_t before = delegate->received.size();
        factory->submitUserActionWithParams(Value(action), Value());
        loop.runUntilIdle();
        return delegate->received.size() - before;
    }

    // The "instance" names in the order the flow holds them, which is what the ordering tests
    // compare.
    static std::vector<std::string> instances() {
        std::vector<std::string> out;
        for (const Value& d : KTUserFlow::userFlow()->mFocusDefinitions()) out.push_back(d["instance"].stringValue());
        return out;
    }

    std::shared_ptr<XRServerDataFactory> factory;
    std::shared_ptr<FixtureTransport> transport;
    std::shared_ptr<RecordingDelegate> delegate;
    // Created with the fixture, so that it exists when SetUp installs it.
    std::shared_ptr<Recorder> cache = std::make_shared<Recorder>();
    std::shared_ptr<KTCacheProvider> previousCache;
    std::vector<Value> added;
};

}  // namespace

// Each later definition is put ahead of those before it as a block, keeping its own order inside:
// x, then y1 y2 x, then z y1 y2 x.
TEST_F(FlowDataTest, LaterDefinitionsStepsComeFirstAndOnlyTheFirstDefinitionsKeysStay) {
    answer("KTUserFlow", R"({"action":"KTUserFlow","results":{"flow_ui_definitions":[
        {"forceFlow":true,"focusDefinition":{"instance":"x"}},
        {"forceScrollInactive":true,"focusDefinitions":[{"instance":"y1"},{"instance":"y2"}]},
        {"focusDefinition":{"instance":"z"}}]}})");
    EXPECT_EQ(instances(), (std::vector<std::string>{"z", "y1", "y2", "x"}));
    // forceFlow comes from the first definition and survives the two that follow.
    EXPECT_TRUE(KTUserFlow::userFlow()->mForceFlowActive());
    EXPECT_FALSE(KTUserFlow::userFlow()->mForceScrollActive());
}

TEST_F(FlowDataTest, AUserFlowReplyDeliversNothingAndStillAddsTextsAndFetchesFilesInOrder) {
    // The delegate is still called once, with an empty dictionary; the texts and files go to the
    // hooks instead.
    const size_t delivered = answer("KTUserFlow", R"({"action":"KTUserFlow","results":{
        "localize_keys":{"tut_hello":"Hello"},"download_files":["tut/a.png","tut/b.png"]}})");
    // The reply gives no entry.
    ASSERT_EQ(delivered, 1u);
    EXPECT_EQ(delegate->received.back(), Value::dictionary()) << toJson(delegate->received.back());
    EXPECT_TRUE(KTUserFlow::userFlow()->mFocusDefinitions().empty());
    // All pairs of localize_keys arrive in one call.
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]["tut_hello"].stringValue(), "Hello");
    ASSERT_EQ(cache->asked.size(), 2u);
    // The provider is asked for a full URL, so the test looks for the path inside it.
    EXPECT_NE(cache->asked[0].find("tut/a.png"), std::string::npos);
    EXPECT_NE(cache->asked[1].find("tut/b.png"), std::string::npos);
}

// The smallest case: one definition, in the singular "focusDefinition" form that holds a step
// directly instead of a list.
TEST_F(FlowDataTest, ASingleDefinitionIsAppliedWithItsOneStep) {
    answer("KTUserFlow", R"({"action":"KTUserFlow","results":{"flow_ui_definitions":[
        {"focusDefinition":{"instance":"only"}}]}})");
    EXPECT_EQ(instances(), (std::vector<std::string>{"only"}));
}

// The reply supplies the player's name, the skip flag and the equipped general. The player's
// numbers and the whole other side are absent from it and must be filled in by the client.
TEST_F(FlowDataTest, TheTutorialViewHasBothFixedSides) {
    ASSERT_EQ(answer("XRTutorialPopup", R"({"action":"XRTutorialPopup","results":{"XRHomeLayer":{
        "name":"Ava","allow_skip":true,"equipped_general":{"img":"h/p.png","img_lg":"h/p_lg.png","rarity":"rare"}}}})"),
              1u);
    // The results are keyed by XRHomeLayer, but the view is delivered under the action's name.
    const Value view = delegate->received.back()["XRTutorialPopup:0"];
    ASSERT_TRUE(view.isDictionary()) << toJson(delegate->received.back());
    EXPECT_TRUE(view["allow_skip"].boolValue());
    const Value player = view["player"];
    EXPECT_EQ(player["name"].stringValue(), "Ava");
    const Value lt = player["lt"];
    // The cast succeeds only for a real record; a plain dictionary with the same keys would fail
    // here.
    EXPECT_TRUE(std::dynamic_pointer_cast<XRLieutenantItem>(lt.asDictionary()));
    // "img" read as the portrait, "img_lg" as the large one.
    EXPECT_EQ(lt["image_small_filename"].stringValue(), "h/p.png");
    EXPECT_EQ(lt["image_filename"].stringValue(), "h/p_lg.png");
    const std::pair<const char*, int64_t> numbers[] = {{"lvl", 1}, {"brank", 1}, {"contribution", 98}, {"gold", 3000},
                                                       {"player_favor_points", 20}};
    // The kind is checked as well as the value, so 98 given as text would not pass.
    for (const auto& [key, value] : numbers) {
        EXPECT_TRUE(player[key].isInteger()) << key;
        EXPECT_EQ(player[key].longValue(), value) << key;
    }
    EXPECT_EQ(player["energyData"], Value::dictionary({{"currentValue", 15}, {"maxValue", 15}, {"baseValue", 15}}));
    EXPECT_EQ(player["healthData"]["maxValue"].longValue(), 100);

    // Nothing in the reply describes this side, so the name is only required to be present, while
    // the numbers are exact.
    const Value other = view["other"];
    EXPECT_FALSE(other["name"].stringValue().empty());
    EXPECT_EQ(other["contribution"].longValue(), 314);
    EXPECT_EQ(other["leader_rank"].longValue(), 1);
    const Value rival = other["lt"];
    EXPECT_TRUE(std::dynamic_pointer_cast<XRLieutenantItem>(rival.asDictionary()));
    // rfind with position 0 can match only at the start, so this tests the folder prefix and
    // leaves the file name open.
    EXPECT_EQ(rival["image_small_filename"].stringValue().rfind("lieutenant_portraits/lieutenant_art/small/", 0), 0u);
    EXPECT_EQ(rival["image_full_filename"].stringValue().rfind("lieutenant_portraits/lieutenant_art/full/", 0), 0u);
}
