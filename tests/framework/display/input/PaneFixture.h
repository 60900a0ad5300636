#pragma once
// A running scene for pane and holder tests, touches injected through the
// engine's dispatcher, and content nodes of a fixed size.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/display/input/KTMovieClipHelper.h"
#include "framework/display/input/KTScrollPane.h"
#include "framework/display/render/KTClipRender.h"
#include "framework/display/render/KTVisit.h"
#include "platform/app/DeviceProfile.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/Scene.h"

namespace panetest {

class TestScene : public sg::Scene, public KTVisitHooks {
public:
    sg::Node* visitNode() override { return this; }
    bool isScene() const override { return true; }
};

// A leaf whose bounds are its box, whatever recomputes them.
class Box : public sg::Node, public KTVisitHooks {
public:
    Box(float w, float h) : box_{{0, 0}, {w, h}} {}
    sg::Node* visitNode() override { return this; }
    CGBBox getBounds() override { return box_; }
    void resetBounds() override {}
    void fixBoundsUpwards() override { kt::fixBoundsUpwardsRect(this, box_.rect()); }

private:
    CGBBox box_;
};

inline std::shared_ptr<Box> box(float w, float h, sg::Point at = {}) {
    auto b = std::make_shared<Box>(w, h);
    b->setPosition(at);
    return b;
}

// A clip answering touches inside (0, 0, w, h) of itself.
inline std::shared_ptr<KTMovieClip> clipAt(float x, float y, float w, float h) {
    auto c = std::make_shared<KTMovieClip>();
    c->setPosition({x, y});
    kt::setBounds(c.get(), CGBBox{{0, 0}, {w, h}});
    return c;
}

// A pane whose window is (0, 0, w, h) of itself, set up as construction does.
inline std::shared_ptr<KTMovieClip> pane(bool x, bool y, float w, float h, sg::Point at = {}) {
    auto p = std::make_shared<KTMovieClip>();
    p->setPosition(at);
    p->setCanScrollX(x);
    p->setCanScrollY(y);
    p->setScrollRect({{0, 0}, {w, h}});
    KTScrollPane::forceScrollContentSize(*p, {w, h}, true);
    p->setScrollEnabled(true);
    return p;
}

struct Fixture : ::testing::Test {
    gfx::GLRecorder rec;
    std::unique_ptr<gfx::ScopedGL> use;
    std::unique_ptr<TestRunLoop> loop;
    std::shared_ptr<TestScene> scene;
    app::DeviceProfile savedDevice = app::device();
    intptr_t nextId = 1;

    void SetUp() override {
        loop = std::make_unique<TestRunLoop>();
        use = std::make_unique<gfx::ScopedGL>(rec);
        sg::glstate::invalidateStateCache();
        KTClipRender::install();
        KTMovieClipHelper::install();
        KTScrollPane::install();
        KTMovieClipHelper::sharedHelper().reset();
        sg::Director::shared().setWinSize({320, 480});
        sg::Director::shared().setContentScaleFactor(1);
        scene = std::make_shared<TestScene>();
        sg::Director::shared().runWithScene(scene);
        sg::Director::shared().drawScene(0);
    }
    void TearDown() override {
        scene.reset();
        sg::Director::shared().end();
        KTMovieClipHelper::sharedHelper().reset();
        app::setDevice(savedDevice);
        use.reset();
        loop.reset();
    }
    // Physics frames of 1/60 s (a tablet) or 1/30 s (a phone).
    void tablet(bool on) {
        app::DeviceProfile d = savedDevice;
        d.idiom = on ? app::DeviceIdiom::Tablet : app::DeviceIdiom::Phone;
        app::setDevice(d);
    }
    void add(const std::shared_ptr<KTMovieClip>& parent, const sg::NodePtr& child, const std::string& name, int z = 0) {
        parent->addChildWithNameZ(child, name, z);
    }
    // Touches at GL points (origin bottom left).
    sg::TouchPtr touchAt(float x, float y) {
        return std::make_shared<sg::Touch>(nextId++, sg::Director::shared().convertToUI({x, y}));
    }
    void down(const sg::TouchPtr& t) { sg::Director::shared().touchDispatcher().touchesBegan({t}, nullptr); }
    void move(const sg::TouchPtr& t, float x, float y) {
        t->moveTo(sg::Director::shared().convertToUI({x, y}), 0);
        sg::Director::shared().touchDispatcher().touchesMoved({t}, nullptr);
    }
    void up(const sg::TouchPtr& t) { sg::Director::shared().touchDispatcher().touchesEnded({t}, nullptr); }
    // A finger put down at a point, dragged by the steps, then lifted.
    void drag(float x, float y, std::initializer_list<sg::Point> steps, bool lift = true) {
        auto t = touchAt(x, y);
        down(t);
        for (auto s : steps) {
            x += s.x;
            y += s.y;
            move(t, x, y);
        }
        if (lift) up(t);
    }
};

}  // namespace panetest
