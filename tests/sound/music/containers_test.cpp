// Music containers read from banks and their choices: transition rules and
// their look-ups, playlist trees, the playlist cursor's selections and the
// switch container's game-sync preparation.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "sound/core/SndPlayingIds.h"
#include "sound/core/SndRandom.h"
#include "sound/music/SndMusicContainers.h"
#include "tests/sound/music/MusicTestEnv.h"

namespace musictest {
namespace containers_test {
namespace {

using sndcontent::MusicPlaylist;
using sndcontent::MusicPlaylistItem;
using sndcontent::MusicRule;
using sndcontent::MusicSwitch;
using sndcontent::kMusicAny;

constexpr uint32_t kA = 2801, kB = 2802, kC = 2803, kD = 2804;
// kSwitch equals kPlaylist + 1, the ID several tests give their second playlist. No test here uses
// both, and a new one has to keep them apart.
constexpr uint32_t kPlaylist = 2810, kSwitch = 2811;

// Fields other than the two ID lists keep MusicRule's defaults, so tests that care about fades,
// sync or entry set them afterwards.
MusicRule Rule(std::vector<uint32_t> from, std::vector<uint32_t> to) {
  MusicRule r;
  r.sources = std::move(from);
  r.destinations = std::move(to);
  return r;
}

// Items form a flat list in depth-first order, and children counts only the direct ones. Group(1,
// 2), Leaf, Group(3, 1), Leaf is a root holding a leaf and a group, which holds the last leaf.
// Mode 0 plays the children in order, and a loop count of 0 repeats forever.
MusicPlaylistItem Group(uint32_t id, uint32_t children, uint32_t mode = 0, uint16_t loops = 1) {
  MusicPlaylistItem i;
  i.itemId = id;
  i.childCount = children;
  i.mode = mode;
  i.loopCount = loops;
  return i;
}
// The default of 50000 is the neutral weight: a group whose children all carry it is not marked as
// weighted.
MusicPlaylistItem Leaf(uint32_t id, uint32_t segment, uint32_t weight = 50000) {
  MusicPlaylistItem i;
  i.itemId = id;
  i.segment = segment;
  i.weight = weight;
  return i;
}

class ContainersTest : public MusicTest {
 protected:
  // Returns the load result instead of asserting it, so a test can also check that a bad body is
  // refused. A test that loads a second playlist passes another bank ID.
  SNDRESULT LoadPlaylist(const MusicPlaylist& p, uint32_t bank = 0xBA002800) {
    BankWriter w(bank);
    AddBuses(w);
    w.addMusicPlaylist(p);
    return LoadMemory(w.build(), bank);
  }
  // The type is checked before the cast, so a missing node and a node of another kind both come
  // back as null.
  CSndMusicPlaylistNode* Playlist(uint32_t id = kPlaylist) {
    CSndHierarchyNode* n = Node(id);
    return n && n->NodeType() == SND_NODE_MUSIC_PLAYLIST ? static_cast<CSndMusicPlaylistNode*>(n) : nullptr;
  }
  // The segments a cursor yields (0 for the end), at most n.
  static std::vector<uint32_t> Walk(CSndMusicPlaylistCursor& c, size_t n) {
    std::vector<uint32_t> out;
    // The end is itself a position: the cursor is still valid with segment 0, and only the next
    // Advance makes it invalid. A finished list therefore leaves a trailing 0, while a list that
    // loops forever is stopped by n alone.
    while (c.valid && out.size() < n) {
      out.push_back(c.currentSegment);
      c.Advance();
    }
    return out;
  }
  // Each call walks kPlaylist with a fresh cursor, so whatever carries over between two calls is
  // kept outside the cursor. The start is checked with EXPECT because a fatal ASSERT cannot be
  // used in a function that returns a value.
  std::vector<uint32_t> Play(size_t n, SndPlayingID id = 0) {
    CSndMusicPlaylistCursor c;
    EXPECT_EQ(c.Start(Playlist(), id), SND_Success);
    c.EndSnapshot();
    return Walk(c, n);
  }
};

TEST_F(ContainersTest, RuleLookUps) {
  MusicPlaylist p;
  p.id = kPlaylist;
  p.rules = {Rule({kA}, {kB}), Rule({kMusicAny}, {kC}), Rule({kD, kA}, {kMusicAny})};
  ASSERT_EQ(LoadPlaylist(p), SND_Success);
  CSndMusicPlaylistNode* n = Playlist();
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->ruleCount, 3u);
  // The last matching rule wins: A->B fits rule 0 exactly, yet rule 2 (D or A to any) is returned.
  // B->A fits none of the three and gets rule 0 as the fallback.
  struct Case {
    uint32_t from, to, rule;
  } cases[] = {{kA, kB, 2}, {kB, kC, 1}, {kD, kB, 2}, {kB, kA, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(n->FindTransitionRule(c.from, c.to), &n->rules[c.rule]) << c.from << "->" << c.to;

  // Without rules: null, and the default rule where a rule must be had.
  MusicPlaylist bare;
  bare.id = kPlaylist + 1;
  ASSERT_EQ(LoadPlaylist(bare, 0xBA002801), SND_Success);
  CSndMusicPlaylistNode* none = Playlist(kPlaylist + 1);
  EXPECT_EQ(none->FindTransitionRule(kA, kB), nullptr);
  const SndMusicTransitionRule* d = none->RuleOrDefault(kA, kB);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->source.SyncType(), SND_SYNC_EXIT_CUE);
  EXPECT_TRUE(d->source.PlayPostExit());
  EXPECT_EQ(d->source.fadeOutMs, 0);
  EXPECT_EQ(d->destination.flags, SND_ENTRY_CUE);
  EXPECT_EQ(d->destination.fadeInMs, 0);
  EXPECT_EQ(d->segment, nullptr);
}

TEST_F(ContainersTest, RuleFieldsAndTransitionSegment) {
  MusicPlaylist p;
  p.id = kPlaylist;
  MusicRule r = Rule({kB, kA}, {kC});
  r.fadeOut = {500, 2, -250};
  r.syncType = 2 | 0x40;  // only the low five bits count
  r.cueFilter = 77;
  r.playPostExit = true;
  r.fadeIn = {300, 1, 100};
  r.jumpToItem = 9;
  r.entryType = 3 | 8;
  r.matchSourceCue = true;
  r.hasSegment = true;
  r.segment = {kD, {10, 4, 20}, {30, 4, -40}, true, false};
  p.rules = {r};
  ASSERT_EQ(LoadPlaylist(p), SND_Success);
  const SndMusicTransitionRule& got = Playlist()->rules[0];
  ASSERT_EQ(got.sourceCount, 2u);
  EXPECT_EQ(got.sourceIDs[0], kA);  // sorted
  // Offsets are written in milliseconds and kept in samples at 48 per millisecond: -250 becomes
  // -12000, and likewise 100 becomes 4800 and -40 becomes -1920.
  EXPECT_EQ(got.source.fadeOutOffset, -12000);
  EXPECT_EQ(got.source.SyncType(), SND_SYNC_NEXT_BAR);
  EXPECT_TRUE(got.source.PlayPostExit());
  EXPECT_EQ(got.destination.fadeInOffset, 4800);
  // The whole flags word is compared, so any further bit let through from the entry type would
  // fail here.
  EXPECT_EQ(got.destination.flags, SND_ENTRY_RANDOM_USER_CUE | SND_DEST_MATCH_SOURCE_CUE);
  EXPECT_EQ(got.destination.jumpToItem, 9u);
  ASSERT_NE(got.segment, nullptr);
  EXPECT_EQ(got.segment->segmentID, kD);
  EXPECT_EQ(got.segment->fadeOut.offset, -1920);
  EXPECT_EQ(got.segment->flags, 1);
}

TEST_F(ContainersTest, RulesThroughAncestorsStopAtTheStopNode) {
  // Switch W over playlist P over segment S.
  BankWriter w(0xBA002802);
  AddBuses(w);
  w.addMusicSegment(ExampleSegment(kA, {}));
  MusicPlaylist p;
  p.id = kPlaylist;
  p.body.children = {kA};
  p.items = {Group(1, 1), Leaf(2, kA)};
  w.addMusicPlaylist(p);
  MusicSwitch s;
  s.id = kSwitch;
  s.body.children = {kPlaylist};
  s.rules = {Rule({kC}, {kC}), Rule({kMusicAny}, {kPlaylist}), Rule({kMusicAny}, {kA}),
             Rule({kSwitch}, {kMusicAny}), Rule({kMusicAny}, {kSwitch})};
  w.addMusicSwitch(s);
  ASSERT_EQ(LoadMemory(w.build(), 0xBA002802), SND_Success);
  auto* sw = static_cast<CSndMusicSwitchNode*>(Node(kSwitch));
  ASSERT_NE(sw, nullptr);
  CSndHierarchyNode* seg = Node(kA);
  // Only rule 1 (through P) and rule 2 (S itself) can match S below W.
  sw->rules[2].destinationIDs[0] = kB;
  bool via = true;
  EXPECT_EQ(sw->FindTransitionRuleForNodes(sw, 0, nullptr, kA, seg, &via), &sw->rules[1]);
  EXPECT_TRUE(via);
  // With its destination restored, rule 2 wins again as the later rule, and via turns false
  // because S itself was named.
  sw->rules[2].destinationIDs[0] = kA;
  EXPECT_EQ(sw->FindTransitionRuleForNodes(sw, 0, nullptr, kA, seg, &via), &sw->rules[2]);
  EXPECT_FALSE(via);
  // Rules naming the stop node never match by ancestry: with rules 1 and 2
  // out of the way, the look-up falls back to rule 0.
  sw->rules[1].destinationIDs[0] = kB;
  sw->rules[2].destinationIDs[0] = kB;
  sw->rules[3].sourceIDs[0] = kB;
  via = true;
  // Rule 0 asks for C on both sides and fits neither segment. It comes back purely as the
  // fallback, which is why via keeps the value set above.
  EXPECT_EQ(sw->FindTransitionRuleForNodes(sw, kA, seg, kA, seg, &via), &sw->rules[0]);
  EXPECT_TRUE(via);  // not written when nothing matched
  // Without a segment the walk starts at the container: a list with no
  // segment to play matches a rule naming it, through the list.
  sw->rules[1].destinationIDs[0] = kPlaylist;
  via = false;
  EXPECT_EQ(sw->FindTransitionRuleForNodes(sw, 0, nullptr, 0, Node(kPlaylist), &via), &sw->rules[1]);
  EXPECT_TRUE(via);
}

TEST_F(ContainersTest, PlaylistTrees) {
  MusicPlaylist p;
  p.id = kPlaylist;
  // The first item describes the root itself, so the root's two children are leaf 2 and group 3.
  p.items = {Group(1, 2), Leaf(2, kA), Group(3, 1, 2), Leaf(4, kB, 30000)};
  ASSERT_EQ(LoadPlaylist(p), SND_Success);
  CSndPlaylistGroup& root = Playlist()->root;
  ASSERT_EQ(root.childCount, 2u);
  EXPECT_TRUE(root.containsSegment);
  // The 30000 leaf lies one level further down, so a group's weighted mark depends on its direct
  // children only.
  EXPECT_FALSE(root.weighted);
  ASSERT_TRUE(root.children[0]->IsLeaf());
  EXPECT_EQ(static_cast<CSndPlaylistLeaf*>(root.children[0])->segmentID, kA);
  ASSERT_FALSE(root.children[1]->IsLeaf());
  auto* g = static_cast<CSndPlaylistGroup*>(root.children[1]);
  EXPECT_EQ(g->parent, &root);
  EXPECT_EQ(g->mode, SND_PLAYLIST_RANDOM_CONTINUOUS);
  ASSERT_EQ(g->childCount, 1u);
  EXPECT_TRUE(g->weighted);  // its child weighs 30000
  EXPECT_TRUE(g->containsSegment);
  EXPECT_EQ(static_cast<CSndPlaylistLeaf*>(g->children[0])->segmentID, kB);

  // A group that counts more children than follow refuses the body.
  MusicPlaylist bad;
  bad.id = kPlaylist + 1;
  // Group 3 claims three children but a single item is left. The load has to fail and must not
  // leave a node behind under this ID.
  bad.items = {Group(1, 2), Leaf(2, kA), Group(3, 3), Leaf(4, kB)};
  EXPECT_NE(LoadPlaylist(bad, 0xBA002801), SND_Success);
  EXPECT_EQ(Playlist(kPlaylist + 1), nullptr);
}

TEST_F(ContainersTest, DeepTreesNeedNoStack) {
  MusicPlaylist p;
  p.id = kPlaylist;
  // Each group holds just the next one, giving 20000 levels above a single leaf. Recursing once
  // per level while building or walking the tree could exhaust the stack. Reaching the trailing 0
  // also makes the cursor climb back out of every level.
  for (uint32_t i = 0; i < 20000; ++i) p.items.push_back(Group(i + 1, 1));
  p.items.push_back(Leaf(99999, kA));
  ASSERT_EQ(LoadPlaylist(p), SND_Success);
  EXPECT_EQ(Play(2), (std::vector<uint32_t>{kA, 0}));
}

// Mirrors the engine's generator so that tests can predict its draws. The seed is advanced in
// place with 32-bit wraparound, and bits 16 to 30 are the result: seed 1 becomes 2745024 and
// yields 41.
uint32_t ModelRand15(uint32_t& seed) {
  seed = seed * 214013u + 2531011u;
  return (seed >> 16) & 0x7FFF;
}

TEST_F(ContainersTest, CursorSelections) {
  MusicPlaylist p;
  p.id = kPlaylist;
  // Sequence continuous, two loops: A B C A B C, then the end (0).
  p.items = {Group(1, 3, SND_PLAYLIST_SEQUENCE_CONTINUOUS, 2), Leaf(2, kA), Leaf(3, kB), Leaf(4, kC)};
  ASSERT_EQ(LoadPlaylist(p), SND_Success);
  EXPECT_EQ(Play(100), (std::vector<uint32_t>{kA, kB, kC, kA, kB, kC, 0}));

  // A leaf's own loop count plays it again before the group moves on.
  MusicPlaylist twice;
  twice.id = kPlaylist + 1;
  MusicPlaylistItem a = Leaf(2, kA);
  a.loopCount = 2;
  twice.items = {Group(1, 2), a, Leaf(3, kB)};
  ASSERT_EQ(LoadPlaylist(twice, 0xBA002801), SND_Success);
  CSndMusicPlaylistCursor c;
  ASSERT_EQ(c.Start(Playlist(kPlaylist + 1), 0), SND_Success);
  EXPECT_EQ(Walk(c, 100), (std::vector<uint32_t>{kA, kA, kB, 0}));

  // Random, two loops: a cycle lasts until every child has played once,
  // and the list ends after the second.
  MusicPlaylist random;
  random.id = kPlaylist + 2;
  random.items = {Group(1, 3, SND_PLAYLIST_RANDOM_CONTINUOUS, 2), Leaf(2, kA), Leaf(3, kB), Leaf(4, kC)};
  ASSERT_EQ(LoadPlaylist(random, 0xBA002802), SND_Success);
  // The cursor has already run off the end of the previous list; Start has to make it usable
  // again.
  ASSERT_EQ(c.Start(Playlist(kPlaylist + 2), 0), SND_Success);
  const std::vector<uint32_t> picks = Walk(c, 1000);
  ASSERT_FALSE(picks.empty());
  EXPECT_EQ(picks.back(), 0u);
  std::set<uint32_t> cycle;
  int cycles = 0;
  // Children may repeat within a cycle, so its length varies: A A B A C closes one at C. The bound
  // leaves out the trailing 0. An empty set afterwards shows that the list ended right on the pick
  // that completed the second cycle.
  for (size_t i = 0; i + 1 < picks.size(); ++i) {
    cycle.insert(picks[i]);
    if (cycle.size() == 3) {
      ++cycles;
      cycle.clear();
    }
  }
  EXPECT_EQ(cycles, 2);
  EXPECT_TRUE(cycle.empty());
}

TEST_F(ContainersTest, StepGroupsPlayOneChildPerPassAndRememberIt) {
  MusicPlaylist p;
  p.id = kPlaylist;
  // Group 2 takes a single child from A, B, C whenever the root reaches it, then D follows. Two
  // root loops therefore give A D and B D, leaving C for the next play.
  p.items = {Group(1, 2, SND_PLAYLIST_SEQUENCE_CONTINUOUS, 2), Group(2, 3, SND_PLAYLIST_SEQUENCE_STEP),
             Leaf(3, kA), Leaf(4, kB), Leaf(5, kC), Leaf(6, kD)};
  ASSERT_EQ(LoadPlaylist(p), SND_Success);
  EXPECT_EQ(Play(100), (std::vector<uint32_t>{kA, kD, kB, kD, 0}));
  // The next play goes on where the step group stopped.
  EXPECT_EQ(Play(2), (std::vector<uint32_t>{kC, kD}));
}

TEST_F(ContainersTest, RandomLoopCounts) {
  CSndPlaylistLeaf leaf;
  leaf.loopCount = 3;
  leaf.loopMin = -1;
  leaf.loopMax = 1;
  for (uint32_t seed : {1u, 77u, 12345u, 999999u}) {
    SndRandomSetSeed(seed);
    uint32_t model = seed;
    // The range -1 to 1 around 3 allows 2, 3 or 4 loops, chosen by one draw. With seed 1 the draw
    // is 41, 41 % 3 is 2, and the count is 4.
    EXPECT_EQ(SndMusicPlaylistLoopCount(&leaf), 2 + int(ModelRand15(model) % 3)) << seed;
  }
  // No range, or forever: the plain count without a draw.
  const uint32_t before = g_SndRandomSeed;
  leaf.loopMin = leaf.loopMax = 0;
  EXPECT_EQ(SndMusicPlaylistLoopCount(&leaf), 3);
  // A count of 0 means forever and wins over the range, although -2 to 0 is a real one.
  leaf.loopCount = 0;
  leaf.loopMin = -2;
  EXPECT_EQ(SndMusicPlaylistLoopCount(&leaf), 0);
  // A maximum below the minimum keeps the plain count.
  leaf.loopCount = 2;
  leaf.loopMin = 1;
  leaf.loopMax = -1;
  EXPECT_EQ(SndMusicPlaylistLoopCount(&leaf), 2);
  EXPECT_EQ(g_SndRandomSeed, before);
}

TEST_F(ContainersTest, WeightedPicksFollowTheModel) {
  MusicPlaylist p;
  p.id = kPlaylist;
  const uint32_t weights[] = {10000, 30000, 60000};
  p.items = {Group(1, 3, SND_PLAYLIST_RANDOM_CONTINUOUS, 0), Leaf(2, kA, weights[0]), Leaf(3, kB, weights[1]),
             Leaf(4, kC, weights[2])};
  ASSERT_EQ(LoadPlaylist(p), SND_Success);
  // The seed is set after loading and right before playing, because the model below counts its
  // draws from this point.
  SndRandomSetSeed(4242);
  const std::vector<uint32_t> got = Play(1000);
  uint32_t seed = 4242;
  const uint32_t segs[] = {kA, kB, kC};
  for (size_t i = 0; i < got.size(); ++i) {
    // Each pick takes two draws, the first forming the high 15 bits. It needs its own statement:
    // the operands of | have no fixed evaluation order, so two calls in one expression could swap.
    const uint32_t hi = ModelRand15(seed);
    const uint32_t r = ((hi << 15) | ModelRand15(seed)) % 100000;
    // Starting at -1 gives each child exactly as many values as its weight. The sums run 9999,
    // 39999, 99999, so r = 9999 still picks A, 10000 picks B and 40000 picks C.
    int64_t sum = -1;
    int pick = 0;
    for (int c = 0; c < 3; ++c) {
      sum += weights[c];
      if (sum >= int64_t(r)) {
        pick = c;
        break;
      }
    }
    ASSERT_EQ(got[i], segs[pick]) << "pick " << i;
  }
  EXPECT_EQ(got.size(), 1000u);
}

TEST_F(ContainersTest, AvoidRepeatAndShuffle) {
  MusicPlaylist p;
  p.id = kPlaylist;
  MusicPlaylistItem g = Group(1, 3, SND_PLAYLIST_RANDOM_CONTINUOUS, 0);
  // With three children and the last two barred, a single choice remains from the third pick on,
  // so the check starts at index 2.
  g.avoidRepeat = 2;
  p.items = {g, Leaf(2, kA), Leaf(3, kB), Leaf(4, kC)};
  ASSERT_EQ(LoadPlaylist(p), SND_Success);
  std::vector<uint32_t> got = Play(10000);
  ASSERT_EQ(got.size(), 10000u);
  for (size_t i = 2; i < got.size(); ++i)
    ASSERT_TRUE(got[i] != got[i - 1] && got[i] != got[i - 2]) << i;

  MusicPlaylist s;
  s.id = kPlaylist + 1;
  MusicPlaylistItem sg = Group(1, 4, SND_PLAYLIST_RANDOM_CONTINUOUS, 0);
  sg.shuffle = true;
  s.items = {sg, Leaf(2, kA), Leaf(3, kB), Leaf(4, kC), Leaf(5, kD)};
  ASSERT_EQ(LoadPlaylist(s, 0xBA002801), SND_Success);
  CSndMusicPlaylistCursor c;
  ASSERT_EQ(c.Start(Playlist(kPlaylist + 1), 0), SND_Success);
  got = Walk(c, 400);
  ASSERT_EQ(got.size(), 400u);
  for (size_t i = 0; i < got.size(); i += 4) {
    std::set<uint32_t> cycle(got.begin() + i, got.begin() + i + 4);
    ASSERT_EQ(cycle.size(), 4u) << "cycle at " << i;
    // A shuffled cycle must not open with the child that closed the previous one, even though the
    // new cycle could otherwise choose any of the four.
    if (i) ASSERT_NE(got[i], got[i - 1]);
  }
}

// Passed as the callback cookie. A selected value of 0xFFFF leaves the cursor's own choice
// untouched, and calls beyond the last answer change nothing.
struct SelectScript {
  std::vector<std::pair<uint32_t, uint32_t>> answers;  // {selected, done} by call
  size_t call = 0;
};

void OnSelect(uint32_t type, SndCallbackInfo* info) {
  if (type != SND_CB_PLAYLIST_SELECT) return;
  auto* s = static_cast<SelectScript*>(info->pCookie);
  // The wider type is valid only for selection callbacks, so the type check above has to come
  // first.
  auto* sel = reinterpret_cast<SndPlaylistSelectInfo*>(info);
  if (s->call < s->answers.size()) {
    if (s->answers[s->call].first != 0xFFFFu) sel->selected = s->answers[s->call].first;
    sel->itemDone = s->answers[s->call].second;
  }
  ++s->call;
}

TEST_F(ContainersTest, TheGameMayChangeOrEndASelection) {
  MusicPlaylist p;
  p.id = kPlaylist;
  // The root loops forever, so the 0 expected at the end can come only from the third answer.
  p.items = {Group(1, 3, SND_PLAYLIST_SEQUENCE_CONTINUOUS, 0), Leaf(2, kA), Leaf(3, kB), Leaf(4, kC)};
  ASSERT_EQ(LoadPlaylist(p), SND_Success);
  SelectScript script;
  // Index 2 is used (the sequence itself stays at its own choice), 7
  // (beyond the count) is ignored, then the level ends.
  script.answers = {{2, 0}, {7, 0}, {0xFFFFu, 1}};
  SndPostBlock post = {100, 2899, 0, {0, 0, 0}, nullptr};
  ASSERT_EQ(SndPlayingIdRegister(g_snd.playingIds, &post, &OnSelect, &script, SND_CB_PLAYLIST_SELECT, 1),
            SND_Success);
  uint32_t mask;
  SndPlayingIdAddInstance(g_snd.playingIds, 2899, &mask);
  // The sequence picks index 0 and the script turns it into 2, giving C. The sequence then moves
  // on from its own 0 to 1, where the 7 is ignored, giving B.
  EXPECT_EQ(Play(10, 2899), (std::vector<uint32_t>{kC, kB, 0}));
  SndPlayingIdReleaseInstance(g_snd.playingIds, 2899);
}

TEST_F(ContainersTest, JumpsToLeavesAndGroups) {
  MusicPlaylist p;
  p.id = kPlaylist;
  p.items = {Group(1, 3, SND_PLAYLIST_SEQUENCE_CONTINUOUS, 1), Leaf(2, kA), Group(3, 2), Leaf(4, kB),
             Leaf(5, kC), Leaf(6, kD)};
  ASSERT_EQ(LoadPlaylist(p), SND_Success);
  CSndMusicPlaylistCursor c;
  ASSERT_EQ(c.Start(Playlist(), 0), SND_Success);
  // Jumps take item IDs, not segment IDs. Item 5 is C, the last child of group 3, so the walk
  // finishes that group and goes on to D in the root.
  ASSERT_EQ(c.JumpTo(5), SND_Success);
  EXPECT_EQ(Walk(c, 10), (std::vector<uint32_t>{kC, kD, 0}));
  // The cursor ran past its end in the walk above, and a jump revives it. Jumping to a group
  // starts at its first child, here B.
  ASSERT_EQ(c.JumpTo(3), SND_Success);
  EXPECT_EQ(Walk(c, 10), (std::vector<uint32_t>{kB, kC, kD, 0}));
  EXPECT_EQ(c.JumpTo(77), SND_Fail);
}

}  // namespace
}  // namespace containers_test
}  // namespace musictest
