// The engine's local notification centre: delivery by name in registration
// order on the posting thread, removal by name or whole, removal from inside
// a callback, and removal waiting for a delivery running on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "sound/platform/SndNotificationCenter.h"

namespace {

// The centre hands back the registered pointer as void*, so a Recorder must be registered by its
// own address for the cast to hold. Names are copied into strings and do not depend on the
// poster's pointer.
struct Recorder {
  std::vector<std::string> heard;
  static void Hear(void* o, const char* name) { static_cast<Recorder*>(o)->heard.push_back(name); }
};

TEST(SndNotificationCenter, DeliversByNameInOrderAndRemovesByNameOrWhole) {
  CSndNotificationCenter& c = CSndNotificationCenter::Local();
  // The count is compared with this starting value, not with zero, so observers registered
  // elsewhere do not disturb the test.
  const uint32_t before = c.ObserverCount();
  Recorder a, b;
  ASSERT_TRUE(c.AddObserver(&a, "one", &Recorder::Hear));
  ASSERT_TRUE(c.AddObserver(&a, "two", &Recorder::Hear));
  ASSERT_TRUE(c.AddObserver(&b, "one", &Recorder::Hear));
  c.Post("one");
  c.Post("two");
  c.Post("three");
  EXPECT_EQ(a.heard, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(b.heard, (std::vector<std::string>{"one"}));
  // Only the "one" registration of a goes. The next post reaches b alone, so both lists end at two
  // entries.
  c.RemoveObserver(&a, "one");
  c.Post("one");
  EXPECT_EQ(a.heard.size(), 2u);
  EXPECT_EQ(b.heard.size(), 2u);
  // A null name drops all the registrations of that observer, which must happen before the local
  // recorders go out of scope.
  c.RemoveObserver(&a, nullptr);
  c.RemoveObserver(&b, nullptr);
  c.Post("two");
  EXPECT_EQ(a.heard.size(), 2u);
  EXPECT_EQ(c.ObserverCount(), before);
}

TEST(SndNotificationCenter, AnObserverMayRemoveItselfFromItsCallback) {
  CSndNotificationCenter& c = CSndNotificationCenter::Local();
  const uint32_t before = c.ObserverCount();
  struct Self {
    int calls = 0;
    static void Hear(void* o, const char*) {
      auto* s = static_cast<Self*>(o);
      ++s->calls;
      // This removal runs inside the delivery it would otherwise wait for, so waiting here would
      // deadlock.
      CSndNotificationCenter::Local().RemoveObserver(s, nullptr);
    }
  } s;
  Recorder after;
  c.AddObserver(&s, "ping", &Self::Hear);
  c.AddObserver(&after, "ping", &Recorder::Hear);
  c.Post("ping");
  c.Post("ping");
  EXPECT_EQ(s.calls, 1);
  // The observer behind the removed one must still hear the first ping, as well as the second.
  EXPECT_EQ(after.heard.size(), 2u);
  c.RemoveObserver(&after, nullptr);
  EXPECT_EQ(c.ObserverCount(), before);
}

TEST(SndNotificationCenter, RemovalWaitsForADeliveryOnAnotherThread) {
  CSndNotificationCenter& c = CSndNotificationCenter::Local();
  struct Slow {
    std::atomic<bool> inside{false}, release{false}, finished{false};
    static void Hear(void* o, const char*) {
      auto* s = static_cast<Slow*>(o);
      s->inside = true;
      while (!s->release) std::this_thread::yield();
      s->finished = true;
    }
  } slow;
  c.AddObserver(&slow, "slow", &Slow::Hear);
  std::thread poster([&] { c.Post("slow"); });
  while (!slow.inside) std::this_thread::yield();
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    c.RemoveObserver(&slow, nullptr);
    removed = true;
  });
  // The removal cannot end before the delivery does.
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  // A non-fatal check: leaving the test here would destroy threads that are still joinable, which
  // ends the process.
  EXPECT_FALSE(removed);
  slow.release = true;
  remover.join();
  // Checked before the poster is joined, so only the removal's own waiting can guarantee that the
  // callback has finished.
  EXPECT_TRUE(slow.finished);
  poster.join();
}

}  // namespace
