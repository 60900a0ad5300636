// The popup queue: delivery in the registered order, one queue worked at a
// time, the order's last identifier ending the waiting, and popups that
// close themselves when handed their entry.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/ui/screens/KTPopupQueue.h"
#include "platform/foundation/Log.h"

namespace {

class Receiver : public KTPopupQueueDelegate {
public:
    void popupQueueIdentifierReadyParams(KTPopupQueue* queue, const std::string& identifier, const Value& data) override {
        got.push_back(identifier + "/" + data["tag"].stringValue());
        if (onReady) onReady(*queue);
    }
    std::vector<std::string> got;
    std::function<void(KTPopupQueue&)> onReady;
};

struct PopupQueueTest : ::testing::Test {
    std::shared_ptr<KTPopupQueue> queue = std::make_shared<KTPopupQueue>();
    std::shared_ptr<Receiver> receiver = std::make_shared<Receiver>();
    std::vector<std::string> logLines;
    void SetUp() override {
        queue->setPopupQueueDelegate(receiver);
        setLogSink([this](LogLevel, const std::string& line) { logLines.push_back(line); });
    }
    void TearDown() override { setLogSink(nullptr); }
    bool add(const std::string& identifier, const std::string& tag) {
        return queue->addIdentifierWithParams(identifier, Value::dictionary({{"tag", tag}}));
    }
    // Closes each popup as the shell would, until the queue rests.
    void closeAll() {
        for (int i = 0; i < 20 && queue->queueActive(); ++i) queue->advanceQueue();
    }
};

}  // namespace

TEST_F(PopupQueueTest, DeliversInTheRegisteredOrderKeepingArrivalOrderPerIdentifier) {
    queue->addIdentifiersForQueue({"first", "second", "third"}, "rewards");
    EXPECT_TRUE(add("third", "a"));
    EXPECT_TRUE(add("first", "b"));
    EXPECT_TRUE(add("second", "c"));
    EXPECT_TRUE(add("first", "d"));
    EXPECT_FALSE(add("elsewhere", "e"));  // no registered queue: normal routing
    EXPECT_EQ(queue->currentQueue(), "rewards");
    queue->finishedAddingIdentifiers();
    // One entry out; the rest wait for the shell to close that popup.
    EXPECT_EQ(receiver->got, (std::vector<std::string>{"first/b"}));
    EXPECT_TRUE(queue->queueActive());
    // Added while active: re-ordered, but the delivery is not restarted.
    EXPECT_TRUE(add("first", "f"));
    queue->finishedAddingIdentifiers();
    EXPECT_EQ(receiver->got.size(), 1u);
    closeAll();
    EXPECT_EQ(receiver->got, (std::vector<std::string>{"first/b", "first/d", "first/f", "second/c", "third/a"}));
    EXPECT_FALSE(queue->queueActive());
    EXPECT_FALSE(queue->currentQueue());
}

TEST_F(PopupQueueTest, OnlyTheQueueOfTheLastAdditionSurvivesTheOrdering) {
    queue->addIdentifiersForQueue({"levelUp", "unlock"}, "progress");
    queue->addIdentifiersForQueue({"story", "reward"}, "events");
    EXPECT_EQ(queue->isIdentifierAddedToQueue("reward"), "events");
    add("levelUp", "1");
    add("reward", "2");
    add("unlock", "3");  // the last addition names the queue worked
    queue->finishedAddingIdentifiers();
    closeAll();
    EXPECT_EQ(receiver->got, (std::vector<std::string>{"levelUp/1", "unlock/3"}));
    int dropped = 0;
    for (auto& l : logLines) dropped += l.find("drops reward") != std::string::npos;
    EXPECT_EQ(dropped, 1);
}

TEST_F(PopupQueueTest, TheOrdersLastIdentifierEndsTheWaiting) {
    queue->addIdentifiersForQueue({"popup", "done"}, "q");
    add("done", "1");
    add("done", "2");
    queue->finishedAddingIdentifiers();
    // Only entries of the last identifier are pending: the first one handed
    // out leaves the queue idle, so a later reply starts at once.
    EXPECT_EQ(receiver->got, (std::vector<std::string>{"done/1"}));
    EXPECT_FALSE(queue->queueActive());
    EXPECT_FALSE(queue->currentQueue());
    add("popup", "3");
    queue->finishedAddingIdentifiers();
    EXPECT_EQ(receiver->got, (std::vector<std::string>{"done/1", "popup/3"}));
    EXPECT_TRUE(queue->queueActive());
}

TEST_F(PopupQueueTest, AdvancingAnEmptyQueueLeavesItIdle) {
    queue->addIdentifiersForQueue({"a"}, "q");
    queue->setCurrentQueue("q");
    queue->setQueueActive(true);
    queue->advanceQueue();
    EXPECT_FALSE(queue->queueActive());
    EXPECT_FALSE(queue->currentQueue());
    EXPECT_TRUE(receiver->got.empty());
    queue->addIdentifiersForQueue({}, "q");  // an empty order unregisters
    EXPECT_EQ(queue->getQueueOrder("q"), nullptr);
}

TEST_F(PopupQueueTest, APopupThatClosesItselfWhenHandedItsEntryGetsEachEntryOnce) {
    queue->addIdentifiersForQueue({"a", "b", "c"}, "q");
    // The popup closes at once, inside the hand-out, asking for the next.
    receiver->onReady = [](KTPopupQueue& q) { q.advanceQueue(); };
    add("c", "3");
    add("a", "1");
    add("b", "2");
    queue->finishedAddingIdentifiers();
    EXPECT_EQ(receiver->got, (std::vector<std::string>{"a/1", "b/2", "c/3"}));
    EXPECT_TRUE(queue->popupQueue().empty());
    EXPECT_FALSE(queue->queueActive());
}
