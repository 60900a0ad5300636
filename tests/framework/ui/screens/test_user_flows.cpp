// Guided flows over clips on a real shell: the touch gate in the real
// dispatcher, definitions applied and removed, taps on focused clips,
// delays on the test clock and panes scrolled to a focused clip. The
// delegate records every call in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "framework/display/input/KTScrollPane.h"
#include "framework/ui/screens/KTUserFlow.h"
#include "platform/foundation/Handlers.h"
#include "tests/support/ScreenFixture.h"

// Stands in for a screen that listens to clips. It is an Object with a named handler because
// listeners are attached by target and selector, not by function pointer.
class FlowTapLog : public Object {
    XR_OBJECT(FlowTapLog, Object)
public:
    std::vector<std::string> taps;
    // The sender is the clip that was tapped, logged by instance name. Any other sender is logged
    // as "?", so an unexpected call shows up in the comparison.
    void tapped(const Value& sender, const Value&) {
        auto clip = std::dynamic_pointer_cast<KTMovieClip>(sender.asObject());
        taps.push_back(clip ? clip->instanceName() : "?");
    }
};
// Ties the method to the selector text. The same text must be used where the listener is attached
// or removed, and in definitions that match by "selector".
XR_HANDLERS(FlowTapLog, XR_HANDLER("tapped:params:", tapped));

namespace {

// Turns each delegate call into one line of text: the call, the clip's name, the force flag as 0
// or 1, and the params. "focus a 1 -" is a forced focus on clip a with no params. Tests compare
// whole lists, so order counts too.
struct Recorder : KTUserFlowDelegate {
    std::vector<std::string> calls;
    static std::string nameOf(const KTMovieClipPtr& c) { return c->instanceName(); }
    static std::string text(const Value& v) { return v.isNil() ? "-" : v.stringValue(); }
    void onActivateForceFlow(KTUserFlow*) override { calls.push_back("forceFlow on"); }
    void onDeactivateForceFlow(KTUserFlow*) override { calls.push_back("forceFlow off"); }
    void onActivateForceScroll(KTUserFlow*) override { calls.push_back("forceScroll on"); }
    void onDeactivateForceScroll(KTUserFlow*) override { calls.push_back("forceScroll off"); }
    void applyDataForceWithParams(KTUserFlow*, bool force, const Value& params) override {
        calls.push_back("data " + std::to_string(force) + " " + text(params));
    }
    void onFocusClipMcForceWithParams(KTUserFlow*, const KTMovieClipPtr& c, bool force, const Value& params) override {
        calls.push_back("focus " + nameOf(c) + " " + std::to_string(force) + " " + text(params));
    }
    void onBlockClipMc(KTUserFlow*, const KTMovieClipPtr& c) override { calls.push_back("block " + nameOf(c)); }
    void onUnblockClipMc(KTUserFlow*, const KTMovieClipPtr& c) override { calls.push_back("unblock " + nameOf(c)); }
    void onFocusScrollClipMcForceWithParams(KTUserFlow*, const KTMovieClipPtr& c, bool force,
                                            const Value& params) override {
        calls.push_back("focusScroll " + nameOf(c) + " " + std::to_string(force) + " " + text(params));
    }
    void onBlockScrollClipMc(KTUserFlow*, const KTMovieClipPtr& c) override { calls.push_back("blockScroll " + nameOf(c)); }
    void onUnblockScrollClipMc(KTUserFlow*, const KTMovieClipPtr& c) override {
        calls.push_back("unblockScroll " + nameOf(c));
    }
    void onTapFocusClipMcForceWithParams(KTUserFlow*, const KTMovieClipPtr& c, bool force, const Value& params) override {
        calls.push_back("tapFocus " + nameOf(c) + " " + std::to_string(force) + " " + text(params));
    }
    // The calls about the named clips only (the shell has clips of its own).
    std::vector<std::string> about(std::initializer_list<const char*> names) const {
        // The space before the name ties a match to the start of a word: "a" finds "focus a 1 -"
        // but not the letter inside "tapFocus b 1 p".
        std::vector<std::string> out;
        for (auto& c : calls)
            for (auto* n : names)
                if (c.size() > std::string(n).size() && c.find(std::string(" ") + n) != std::string::npos) {
                    out.push_back(c);
                    // A call that matches several of the names is still listed once.
                    break;
                }
        return out;
    }
};

// Parses a flow written in a test. If the text is not a dictionary, the failure shows the parser's
// error and the text, and the test carries on with whatever was returned.
Value parse(std::string_view json) {
    Error error;
    Value v = parseJson(json, &error);
    EXPECT_TRUE(v.isDictionary()) << error.text() << ": " << json;
    return v;
}

// A real shell with the flow object, a recorder and a tap log. The flow comes from
// KTUserFlow::userFlow() and not from the fixture, so it is reset at both ends to keep one test's
// definitions out of the next.
struct Flows : ScreenFixture {
    std::shared_ptr<KTUserFlow> flow;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<FlowTapLog> taps = std::make_shared<FlowTapLog>();

    void SetUp() override {
        ScreenFixture::SetUp();
        flow = KTUserFlow::userFlow();
        flow->reset();
        // Attached after the reset, so nothing the reset reports ends up in the new recorder.
        flow->setDelegate(recorder);
    }
    void TearDown() override {
        // Done while the shell and its clips still exist.
        flow->reset();
        ScreenFixture::TearDown();
    }
    // A tappable clip (a 40-point box) on the shell, tracked by the flows.
    std::shared_ptr<KTMovieClip> button(const std::string& name, float x, float y, const std::string& linkage = "",
                                        const std::shared_ptr<KTMovieClip>& parent = nullptr) {
        std::shared_ptr<KTMovieClip> clip;
        // Without a linkage the clip is built bare. With one it comes out of the shell's own
        // library, which gives it a linkage name that definitions can match.
        if (linkage.empty()) clip = std::make_shared<KTMovieClip>();
        else clip = KTMovieClip::movieWithLibraryAndLinkName(shell->mV()->library(), linkage);
        clip->setPosition({x, y});
        clip->addChildWithName(std::make_shared<KTMovieClip>(), "art");
        // The clip draws nothing, so its bounds are set by hand to make it hittable. At x 10 and x
        // 100, boxes 40 wide span 10 to 50 and 100 to 140, so a tap on one cannot land on the
        // other.
        kt::setBounds(clip.get(), CGBBox{{0, 0}, {40, 40}});
        (parent ? parent : shell->mV())->addChildWithName(clip, name);
        // Attached last, because the flows judge a clip when it starts taking taps. By then its
        // name and parent must be set, or it would not match its definition.
        KTClipEvents::attachEventListener(*clip, "ON_CLICK", taps, "tapped:params:");
        return clip;
    }
    // A 100-point scrolling pane on the shell over 600 points of content.
    std::shared_ptr<KTMovieClip> pane(const std::string& name) {
        auto clip = std::make_shared<KTMovieClip>();
        clip->setInstanceName(name);  // named before the flows first hear of it
        clip->setCanScrollX(true);
        clip->setCanScrollY(true);
        clip->setScrollRect({{0, 0}, {100, 100}});
        // Keeps the pane from working out its own content size, so the 600 points forced below
        // stand. Against a 100-point window that leaves 500 points to scroll on each axis.
        clip->setScrollAutoSize(false);
        clip->setPosition({0, 200});
        KTScrollPane::forceScrollContentSize(*clip, {600, 600}, true);
        clip->setScrollEnabled(true);
        shell->mV()->addChildWithName(clip, name);
        return clip;
    }
};

}  // namespace

// While a flow waits, even the clip it is going to focus is refused and the delegate hears
// nothing. Once the time is up the whole flow applies at once.
TEST_F(Flows, ADelayRefusesEveryTouchUntilItPassesThenReevaluatesEverything) {
    auto a = button("a", 10, 10), b = button("b", 100, 10);
    auto pane = std::make_shared<KTMovieClip>();
    pane->setInstanceName("list");
    pane->setCanScrollY(true);
    pane->setScrollRect({{0, 0}, {100, 100}});
    pane->setScrollEnabled(true);
    shell->mV()->addChildWithName(pane, "list");
    // Making the clips has already caused calls. They are dropped so that the later check for an
    // empty list is about the delay alone.
    recorder->calls.clear();
    flow->applyFlow(parse(R"({"delay": 1.5, "forceFlow": true, "focusDefinition": {"instance": "a"}})"));
    EXPECT_EQ(flow->mDelaysActive(), 1);
    EXPECT_FALSE(flow->allowTouchOnClip(*a));
    tap(a);
    EXPECT_TRUE(taps->taps.empty());
    // The delay is 1.5 s: at 1.4 the flow still waits, and the further 0.2 below takes the clock
    // to 1.6.
    loop->advance(1.4);
    EXPECT_FALSE(flow->allowTouchOnClip(*a));
    EXPECT_TRUE(recorder->calls.empty());
    loop->advance(0.2);
    EXPECT_EQ(flow->mDelaysActive(), 0);
    // Each clip already on the shell is judged afresh: a is focused, b is blocked because the flow
    // is forced, and the pane is free because nothing holds scrolling back.
    EXPECT_EQ(recorder->about({"a", "b", "list"}),
              (std::vector<std::string>{"focus a 1 -", "block b", "unblockScroll list"}));
    EXPECT_EQ(recorder->calls.front(), "forceFlow on");
    tap(a);
    tap(b);
    EXPECT_EQ(taps->taps, (std::vector<std::string>{"a"}));
}

// Each case starts with definitions for a and b, applies a second flow and counts what is left.
TEST_F(Flows, DefinitionsAreReplacedAddedAndRemovedByTheRemoveKeys) {
    auto a = button("a", 10, 10), b = button("b", 100, 10);
    struct Case {
        const char* name;
        const char* flow;
        size_t left;
    };
    const char* start = R"({"focusDefinitions": [{"instance": "a"}, {"instance": "b"}]})";
    // A flow replaces the earlier definitions unless removePreviousDefinitions is false, so a
    // remove key on its own still ends at 0. With replacing off, adding c gives 2 + 1 = 3. When
    // both the single and the list form of the remove key are present, only the single one is
    // used: b goes, a stays, and 1 is left.
    const Case cases[] = {
        {"no focus definitions clear them", R"({})", 0},
        {"unless nothing is to be replaced", R"({"removePreviousDefinitions": false})", 2},
        {"remove keys need replacing off", R"({"removeFocusDefinition": {"instance": "a"}})", 0},
        {"one removed", R"({"removePreviousDefinitions": false, "removeFocusDefinition": {"instance": "a"}})", 1},
        {"the single form first",
         R"({"removePreviousDefinitions": false, "removeFocusDefinition": {"instance": "b"},
             "removeFocusDefinitions": [{"instance": "a"}]})", 1},
        {"a list", R"({"removePreviousDefinitions": false, "removeFocusDefinitions": [{"instance": "a"}, {"instance": "b"}]})", 0},
        {"added", R"({"removePreviousDefinitions": false, "focusDefinition": {"instance": "c"}})", 3},
        {"replaced", R"({"focusDefinition": {"instance": "c"}})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This flow replaces whatever the previous case left behind, so the order of the cases
        // does not matter.
        flow->applyFlow(parse(start));
        ASSERT_EQ(flow->mFocusDefinitions().size(), 2u);
        flow->applyFlow(parse(c.flow));
        EXPECT_EQ(flow->mFocusDefinitions().size(), c.left);
    }
    // Removal compares selector, instance and linkage only.
    flow->applyFlow(parse(R"({"focusDefinition": {"instance": "a", "params": 1}})"));
    EXPECT_TRUE(flow->removeFocusDefinition(parse(R"({"instance": "a", "params": 2})")));
    EXPECT_FALSE(flow->removeFocusDefinition(parse(R"({"instance": "a", "linkage": "x"})")));
}

// Three clips share the name "ok" and differ in linkage: one has none, one has "popup" and one has
// "screen".
TEST_F(Flows, DefinitionsMatchByInstanceLinkageAndSelector) {
    auto plain = button("ok", 10, 10);
    auto linked = button("ok", 60, 10, "popup", nullptr);
    linked->setInstanceName("ok");
    auto other = button("ok", 110, 10, "screen");
    other->setInstanceName("ok");
    // The table below means something only if the clip from the library really carries its linkage
    // name.
    ASSERT_EQ(linked->linkageName(), "popup");
    struct Case {
        const char* definition;
        bool plain, linked, other;
    };
    // Linkage rules out only clips that have one of their own: "popup" refuses the "screen" clip
    // but lets the plain one through. A selector is compared with the clip's listener. A
    // definition with none of the three keys, such as one with only params, matches nothing.
    const Case cases[] = {
        {R"({"instance": "ok"})", true, true, true},
        {R"({"instance": "ok", "linkage": "popup"})", true, true, false},
        {R"({"linkage": "screen"})", true, false, true},
        {R"({"selector": "tapped:params:"})", true, true, true},
        {R"({"selector": "other:"})", false, false, false},
        {R"({"instance": "nope"})", false, false, false},
        {R"({"params": {"x": 1}})", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition);
        Value d = parse(c.definition);
        EXPECT_EQ(flow->compareClipWithFocusDefinition(*plain, d), c.plain);
        EXPECT_EQ(flow->compareClipWithFocusDefinition(*linked, d), c.linked);
        EXPECT_EQ(flow->compareClipWithFocusDefinition(*other, d), c.other);
    }
}

// An entry with params but no way to name a clip is a message to the delegate, not a focus
// definition.
TEST_F(Flows, AParamsOnlyDefinitionGoesToTheDelegateAndIsNotStored) {
    recorder->calls.clear();
    flow->applyFlow(parse(R"({"forceFlow": true, "focusDefinitions": [{"params": "hello"}, {"instance": "a"}]})"));
    EXPECT_EQ(recorder->calls.at(0), "forceFlow on");
    // The 1 is the force flag, already in effect when the data goes out, since "forceFlow on" was
    // recorded first.
    EXPECT_EQ(recorder->calls.at(1), "data 1 hello");
    ASSERT_EQ(flow->mFocusDefinitions().size(), 1u);
    EXPECT_EQ(flow->mFocusDefinitions()[0]["instance"].stringValue(), "a");
}

// The definition says "false" for onTapRemoveFocus, so it outlives the tap on its own clip and can
// be counted at the end.
TEST_F(Flows, ForceFlowLetsOnlyFocusedClipsBeTouched) {
    auto a = button("a", 10, 10), b = button("b", 100, 10);
    flow->applyFlow(parse(R"({"forceFlow": true, "focusDefinition": {"instance": "a", "params": "p",
                              "onTapRemoveFocus": "false"}})"));
    EXPECT_FALSE(flow->allowTouchOnClip(*b));
    recorder->calls.clear();
    tap(b);
    tap(a);
    EXPECT_EQ(taps->taps, (std::vector<std::string>{"a"}));
    // The refused tap on b leaves no trace here either: the delegate hears only about a, with the
    // params of its definition.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"tapFocus a 1 p"}));
    EXPECT_EQ(flow->mFocusDefinitions().size(), 1u);
    // Opens the gate while the forced flow is still in place, even for a clip that no definition
    // names.
    flow->setForceAllowTouch(true);
    EXPECT_TRUE(flow->allowTouchOnClip(*b));
}

// This flow is not forced, so b can be tapped. Its listener runs as usual, and the tap also ends
// the flow, focus and scroll definitions alike.
TEST_F(Flows, ATapOutsideTheFlowClearsItAndUnblocksEveryClip) {
    auto a = button("a", 10, 10), b = button("b", 100, 10);
    flow->applyFlow(parse(R"({"focusDefinition": {"instance": "a"}, "scrollDefinition": {"instance": "list"}})"));
    recorder->calls.clear();
    tap(b);
    EXPECT_EQ(taps->taps, (std::vector<std::string>{"b"}));
    EXPECT_TRUE(flow->mFocusDefinitions().empty());
    EXPECT_TRUE(flow->mScrollDefinitions().empty());
    EXPECT_EQ(recorder->about({"a", "b"}), (std::vector<std::string>{"unblock a", "unblock b"}));
    // With removeDefinitionsOnNonFocusTap false they stay.
    flow->applyFlow(parse(R"({"removeDefinitionsOnNonFocusTap": false, "focusDefinition": {"instance": "a"}})"));
    // The same tap again, now under a flow that says to keep its definitions.
    tap(b);
    EXPECT_EQ(flow->mFocusDefinitions().size(), 1u);
}

TEST_F(Flows, TapsRemoveFocusAsTheirDefinitionSays) {
    auto a = button("a", 10, 10), b = button("b", 100, 10);
    // The remove text is pasted into the flow as raw JSON. That is why some entries carry their
    // own quotes: "false" as a string and false as a boolean are separate cases.
    struct Case {
        const char* remove;
        std::vector<std::string> left;
    };
    // Clip a is the one tapped. "others" keeps only its definition, "self" drops only that one,
    // and false keeps all three in either form. Every other value in the table clears the list,
    // including a dictionary that has "self" inside it.
    const Case cases[] = {
        {R"("others")", {"a"}}, {R"("self")", {"b", "c"}}, {R"("false")", {"a", "b", "c"}},
        {"false", {"a", "b", "c"}}, {"true", {}}, {R"("anything")", {}}, {R"({"how": "self"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remove);
        flow->applyFlow(parse(std::string(R"({"focusDefinitions": [{"instance": "a", "onTapRemoveFocus": )") +
                              c.remove + R"(}, {"instance": "b"}, {"instance": "c"}]})"));
        tap(a);
        std::vector<std::string> left;
        for (auto& d : flow->mFocusDefinitions()) left.push_back(d["instance"].stringValue());
        EXPECT_EQ(left, c.left);
    }
    // An "onTapFlow" is applied after the removal.
    flow->applyFlow(parse(R"({"focusDefinition": {"instance": "a", "onTapRemoveScroll": true,
                              "onTapFlow": {"removePreviousDefinitions": false, "focusDefinition": {"instance": "b"}}},
                              "scrollDefinition": {"instance": "list"}})"));
    tap(a);
    // The tapped definition has no onTapRemoveFocus and stays, and the flow it carries adds b
    // without replacing, which makes 2. The scroll definition is gone because of
    // onTapRemoveScroll.
    EXPECT_EQ(flow->mFocusDefinitions().size(), 2u);
    EXPECT_TRUE(flow->mScrollDefinitions().empty());
}

// With acceptAllTaps the gate lets through clips that no definition names, even in a forced flow.
TEST_F(Flows, AnAcceptAllTapsDefinitionLingersUntilTheNextFlowChangesTheFocus) {
    auto a = button("a", 10, 10), b = button("b", 100, 10);
    flow->applyFlow(parse(R"({"forceFlow": true, "focusDefinition": {"instance": "a", "acceptAllTaps": true,
                              "onTapRemoveFocus": "self", "params": "all"}})"));
    EXPECT_TRUE(flow->mAcceptAllTaps());
    EXPECT_TRUE(flow->allowTouchOnClip(*b));
    recorder->calls.clear();
    tap(b);  // a tap on no matching clip counts as one on the accepting definition
    // The clip reported is the one really tapped, b, while the params come from the definition of
    // a.
    EXPECT_EQ(recorder->calls.front(), "tapFocus b 1 all");
    EXPECT_TRUE(flow->mFocusDefinitions().empty());
    // "self" removed the accepting definition with the tap, yet the flag stays set. Only the next
    // flow's focus definitions turn it off.
    EXPECT_TRUE(flow->mAcceptAllTaps());
    flow->applyFlow(parse(R"({"forceFlow": true, "focusDefinition": {"instance": "a"}})"));
    EXPECT_FALSE(flow->mAcceptAllTaps());
    EXPECT_FALSE(flow->allowTouchOnClip(*b));
}

TEST_F(Flows, ScrollDefinitionsBlockPanesAndScrollThemToAFocusedClip) {
    // The local variable hides the helper of the same name, hence the this->.
    auto pane = this->pane("list");
    // Far outside the 100-point window, so the pane has to move to show it.
    auto target = button("target", 300, -250, "", pane);
    EXPECT_EQ(recorder->about({"list"}), (std::vector<std::string>{"unblockScroll list"}));
    EXPECT_TRUE(flow->allowTouchOnClip(*pane));
    flow->applyFlow(parse(R"({"forceScrollInactive": true})"));
    EXPECT_FALSE(flow->allowTouchOnClip(*pane));
    // A definition that matches the pane and has its own forceScrollInactive set to false opens it
    // again.
    flow->applyFlow(parse(R"({"scrollDefinition": {"instance": "list", "forceScrollInactive": false}})"));
    EXPECT_TRUE(flow->allowTouchOnClip(*pane));

    // Each of the nine alignments starts from here, so the distances do not depend on the case
    // before.
    sg::Point origin = pane->scrollPosition();
    for (const char* align : {"left", "center", "right"}) {
        for (const char* valign : {"top", "center", "bottom"}) {
            SCOPED_TRACE(std::string(align) + " " + valign);
            // Ends the scroll of the previous round, which could otherwise go on moving the pane
            // after it has been put back.
            pane->stopAllActions();
            pane->setScrollPosition(origin);
            // Where the target's definition puts the pane: the anchor in the pane's space.
            CGBBox b = kt::getBounds(target.get());
            // The point of the target to line up, in its own space. For a box from 0 to 40, left,
            // center and right give 0, 20 and 40. Vertically y grows upwards, so top is the larger
            // value.
            float ax = std::string(align) == "left" ? b.min.x : std::string(align) == "right" ? b.max.x : (b.min.x + b.max.x) / 2;
            float ay = std::string(valign) == "top" ? b.max.y : std::string(valign) == "bottom" ? b.min.y : (b.min.y + b.max.y) / 2;
            // Where in the 100-point window that point belongs: 0, 50 or 100 across and, with the
            // sign turned round, 0, -50 or -100 down.
            float ex = std::string(align) == "left" ? 0 : std::string(align) == "right" ? 100 : 50;
            float ey = std::string(valign) == "top" ? 0 : std::string(valign) == "bottom" ? -100 : -50;
            sg::Point p = pane->convertToNodeSpace(target->convertToWorldSpace({ax, ay}));
            // Scrolling down is positive while y in the pane grows upwards, so p.y is subtracted.
            // The 5 and 7 are the offsets in the flow. With p at (300, -250), left and bottom give
            // 300 + 5 + 0 = 305 and 7 + 250 - 100 = 157, before the pane's own left and top limits
            // are added. The top limit counts only when it is negative.
            sg::Point expected{p.x + 5 + ex + pane->scrollLeft(), 7 - p.y + ey + std::min(0.f, pane->scrollTop())};
            // The longer axis sets the duration. A distance of 300 at 0.002 s per point takes 0.6
            // s, or 36 frames at 60 a second, so the first check comes after 18.
            float distance = std::max(std::fabs(expected.x - origin.x), std::fabs(expected.y - origin.y));
            flow->applyFlow(parse(std::string(R"({"scrollDefinition": {"instance": "list", "offsetX": 5, "offsetY": 7,
                "scrollTime": 0.002, "scrollToFocusDefinition": {"instance": "target", "align": ")") +
                                  align + R"(", "valign": ")" + valign + R"("}}})"));
            // scrollTime is seconds per point: halfway through, not there yet.
            frames(static_cast<int>(distance * 0.002f * 60 / 2));
            // At least one axis must still be more than a point away, which a pane that jumped
            // straight to its target would fail.
            EXPECT_GT(std::max(std::fabs(pane->scrollPosition().x - expected.x),
                               std::fabs(pane->scrollPosition().y - expected.y)), 1.f);
            // Both halves are cut down to whole frames, and the 4 extra make up for what that
            // loses.
            frames(static_cast<int>(distance * 0.002f * 60 / 2) + 4);
            EXPECT_NEAR(pane->scrollPosition().x, expected.x, 1e-3);
            EXPECT_NEAR(pane->scrollPosition().y, expected.y, 1e-3);
        }
    }
    // A pane that only scrolls vertically keeps its x.
    pane->stopAllActions();
    pane->setCanScrollX(false);
    // An x that is neither 0 nor the 40 asked for below, so that a pane left alone can be told
    // from one that was moved.
    pane->setScrollPosition({-3, origin.y});
    flow->applyFlow(parse(R"({"scrollDefinition": {"instance": "list", "scrollToX": 40, "scrollToY": -30}})"));
    frames(30);
    EXPECT_EQ(pane->scrollPosition().x, -3);
    // Absolute targets are shifted by the same negative top limit as the aligned ones.
    EXPECT_NEAR(pane->scrollPosition().y, -30 + std::min(0.f, pane->scrollTop()), 1e-3);
}

TEST_F(Flows, AClipIsFocusedOrBlockedWhenItTakesTapsAndUnblockedWhenItStops) {
    // A guided step that points at a button of a screen still loading: the
    // button is focused (the pointer goes to it) the moment it can be tapped,
    // and the others are blocked, with no further flow to re-evaluate them.
    flow->applyFlow(parse(R"({"forceFlow": true, "focusDefinition": {"instance": "claim", "params": "here"}})"));
    recorder->calls.clear();
    // The flow was applied before either clip existed. Attaching the listener inside button is
    // what makes the flow judge each of them, so claim is reported before close.
    auto claim = button("claim", 10, 10), close = button("close", 100, 10);
    EXPECT_EQ(recorder->about({"claim", "close"}), (std::vector<std::string>{"focus claim 1 here", "block close"}));
    tap(close);
    tap(claim);
    EXPECT_EQ(taps->taps, (std::vector<std::string>{"claim"}));
    // A button that stops taking taps loses the pointer.
    recorder->calls.clear();
    // Needs the same target and selector that button attached. With its only listener gone, the
    // clip no longer takes taps.
    KTClipEvents::removeEventListener(*claim, "ON_CLICK", taps.get(), "tapped:params:");
    EXPECT_EQ(recorder->about({"claim"}), (std::vector<std::string>{"unblock claim"}));
}

TEST_F(Flows, DefinitionsThatAreNoDictionaryMatchNothing) {
    auto list = pane("list");
    auto target = button("target", 300, -250, "", list);
    const sg::Point origin = list->scrollPosition();
    // A focus target sent as a bare name scrolls the pane nowhere.
    flow->applyFlow(parse(R"({"scrollDefinition": {"instance": "list", "scrollTime": 0.002,
                              "scrollToFocusDefinition": "target"}})"));
    // 120 frames are 2 s, far more than a scroll of 300 points at 0.002 s each would need, so a
    // pane still at its origin was never set moving.
    frames(120);
    EXPECT_EQ(list->scrollPosition().x, origin.x);
    EXPECT_EQ(list->scrollPosition().y, origin.y);
    // A bare name among the scroll definitions frees no pane from a block.
    recorder->calls.clear();
    // The text "list" is the pane's own name, but a string is not read as a definition, and
    // neither is a number. Nothing exempts the pane, so it is blocked.
    flow->applyFlow(parse(R"({"forceScrollInactive": true, "scrollDefinitions": ["list", 3]})"));
    EXPECT_EQ(recorder->about({"list"}), (std::vector<std::string>{"blockScroll list"}));
    EXPECT_FALSE(flow->allowTouchOnClip(*list));
}

// The delegate only hears about a flow. The gate does its work without one, and each step that
// would report something must cope with null.
TEST_F(Flows, WithNoDelegateFlowsStillGateTouches) {
    auto a = button("a", 10, 10), b = button("b", 100, 10);
    auto list = pane("list");
    flow->setDelegate(nullptr);
    flow->applyFlow(parse(R"({"forceFlow": true, "forceScrollInactive": true, "focusDefinition": {"instance": "a"}})"));
    EXPECT_FALSE(flow->allowTouchOnClip(*list));
    tap(b);
    tap(a);
    EXPECT_EQ(taps->taps, (std::vector<std::string>{"a"}));
    // Turns both gates off. The flow also names no focus, so the definition of a goes, and b can
    // be tapped again.
    flow->applyFlow(parse(R"({"forceFlow": false, "forceScrollInactive": false})"));
    EXPECT_TRUE(flow->allowTouchOnClip(*list));
    tap(b);
    EXPECT_EQ(taps->taps, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Flows, AResetDropsADelayedFlowStillWaiting) {
    // A tutorial left while its next step waits: the step never blocks the
    // screen the player is on afterwards.
    auto a = button("a", 10, 10), b = button("b", 100, 10);
    flow->applyFlow(parse(R"({"delay": 1, "forceFlow": true, "focusDefinition": {"instance": "a"}})"));
    flow->reset();
    // Set again after the reset, so the rest of the test runs with a recorder attached.
    flow->setDelegate(recorder);
    // Well past the 1 s delay. Had the waiting flow survived the reset, it would have focused a
    // and refused the tap on b below.
    loop->advance(2);
    EXPECT_TRUE(flow->mFocusDefinitions().empty());
    tap(b);
    EXPECT_EQ(taps->taps, (std::vector<std::string>{"b"}));
}
