/*
 * Builds a scene from images computed at run time: four bouncing discs, a spinning square and a
 * title that fades in. makeDemoScene draws each image in pixels at the content scale, spriteOf
 * turns it into a sprite through the texture cache, and the sprite is scaled back down to points.
 * The scene listens for taps from onEnter to onExit, and the alert a tap raises can replace the
 * scene with a newly built one.
 */
#include "DemoScene.h"

#include "platform/app/Alert.h"
#include "platform/graphics/Text.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/Texture.h"
#include "platform/scenegraph/Touch.h"

#include <cmath>

namespace client {
namespace {

// A filled disc with a soft edge, premultiplied.
gfx::Image disc(int size, gfx::Color4B c) {
    gfx::Image img;
    img.width = img.height = size;
    img.premultiplied = true;
    img.hasAlpha = true;
    img.pixels.resize(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
    const double r = size / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // The half-pixel offset measures from the pixel's centre, which keeps the disc
            // symmetric.
            const double d = std::hypot(x + 0.5 - r, y + 0.5 - r);
            // Coverage falls from 1 to 0 over the last pixel of the radius. With size 96 and an
            // opaque colour, a pixel centre 47.75 from the middle gets 48 - 47.75 = 0.25, stored
            // as alpha 63; beyond the radius it is 0.
            const double a = std::clamp(r - d, 0.0, 1.0) * c.a / 255.0;
            uint8_t* p = img.at(x, y);
            p[0] = static_cast<uint8_t>(c.r * a);
            p[1] = static_cast<uint8_t>(c.g * a);
            p[2] = static_cast<uint8_t>(c.b * a);
            p[3] = static_cast<uint8_t>(255 * a);
        }
    return img;
}

gfx::Image square(int size, gfx::Color4B c) {
    gfx::Image img;
    img.width = img.height = size;
    img.premultiplied = true;
    img.hasAlpha = true;
    img.pixels.resize(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        // Alpha is fixed at 255 and c.a is not read, so the colours need no multiplying to count
        // as premultiplied.
        img.pixels[i] = c.r;
        img.pixels[i + 1] = c.g;
        img.pixels[i + 2] = c.b;
        img.pixels[i + 3] = 255;
    }
    return img;
}

// Callers put the pixel size or the scale in the key, so an image drawn for another scale gets its
// own entry. The result is null when no texture could be made, and callers then leave that sprite
// out.
std::shared_ptr<sg::Sprite> spriteOf(const gfx::Image& img, const std::string& key) {
    auto texture = sg::TextureCache::shared().addImage(img, key);
    return texture ? sg::Sprite::createWithTexture(texture) : nullptr;
}

// Moves a node back and forth between two points forever.
void pingPong(const std::shared_ptr<sg::Node>& node, sg::Point delta, float seconds) {
    auto there = sg::EaseInOut::create(sg::MoveBy::create(seconds, delta), 2);
    auto back = sg::EaseInOut::create(sg::MoveBy::create(seconds, sg::Point(-delta.x, -delta.y)), 2);
    // The node owns its running action, so a strong pointer here would form a cycle and keep the
    // node alive. Each round ends by starting a new sequence, until the node is gone.
    std::weak_ptr<sg::Node> weak = node;
    auto again = sg::CallFunc::create([weak, delta, seconds](sg::Node*) {
        if (auto n = weak.lock()) pingPong(n, delta, seconds);
    });
    node->runAction(sg::Sequence::create({there, back, again}));
}

// Shows an alert for a tap.
class TapAlert : public sg::StandardTouchDelegate {
public:
    void touchesEnded(const sg::TouchSet& touches, const sg::TouchEvent*) override {
        // A tap while an alert is already in front is ignored, so alerts do not pile up.
        if (touches.empty() || app::AlertCenter::shared().frontAlert()) return;
        auto alert = app::AlertView::create("xr-client", "The game is not here yet.\nThis is the client's own scene.",
                                            {}, "OK", {"Again"});
        alert->setHandler([](int index) {
            if (index == 1) sg::Director::shared().replaceScene(makeDemoScene());
        });
        alert->show();
    }
};

class DemoScene : public sg::Scene {
public:
    void onEnter() override {
        sg::Scene::onEnter();
        // The member keeps the delegate so that onExit can remove the same object by its address.
        tap_ = std::make_shared<TapAlert>();
        sg::Director::shared().touchDispatcher().addStandardDelegate(tap_, 0);
    }
    void onExit() override {
        sg::Director::shared().touchDispatcher().removeDelegate(tap_.get());
        sg::Scene::onExit();
    }

private:
    std::shared_ptr<TapAlert> tap_;
};

} // namespace

std::shared_ptr<sg::Scene> makeDemoScene() {
    auto& director = sg::Director::shared();
    const sg::Size win = director.winSize();
    const float scale = director.contentScaleFactor();
    auto scene = std::make_shared<DemoScene>();

    scene->addChild(sg::LayerColor::create({24, 28, 48, 255}), -1);

    // Pixel sizes follow the content scale; sprites are then drawn in points.
    const int ball = static_cast<int>(48 * scale);
    const gfx::Color4B colours[] = {{235, 80, 70, 255}, {250, 190, 60, 255}, {80, 200, 120, 255}, {70, 150, 240, 255}};
    for (int i = 0; i < 4; ++i) {
        auto s = spriteOf(disc(ball, colours[i]), "demo-disc-" + std::to_string(i) + "@" + std::to_string(ball));
        if (!s) continue;
        s->setScale(1 / scale);
        // The discs stand at 0.2, 0.4, 0.6 and 0.8 of the width and rise from 0.3 to 0.6 of the
        // height. Their one-way times run from 0.8 to 1.25 seconds, so they drift out of step.
        s->setPosition(sg::Point(win.width * (0.2f + 0.2f * i), win.height * 0.3f));
        scene->addChild(s, 1);
        pingPong(s, sg::Point(0, win.height * 0.3f), 0.8f + 0.15f * i);
    }

    auto box = spriteOf(square(static_cast<int>(64 * scale), {255, 255, 255, 255}), "demo-square@" + std::to_string(scale));
    if (box) {
        box->setScale(1 / scale);
        // The square is drawn white so that this tint shows as its exact colour.
        box->setColor({255, 120, 200});
        box->setPosition(sg::Point(win.width / 2, win.height * 0.72f));
        box->schedule("spin", [weak = std::weak_ptr<sg::Sprite>(box)](float dt) {
            // Scaling by dt gives a full turn in four seconds at any frame rate, and fmod keeps
            // the angle from growing without limit. The weak pointer avoids a cycle, as the box
            // holds this callback.
            if (auto b = weak.lock()) b->setRotation(std::fmod(b->rotation() + 90 * dt, 360.0f));
        });
        scene->addChild(box, 2);
    }

    gfx::TextStyle style;
    // The text is rendered in pixels, so every length in the style is multiplied by the scale, to
    // be undone by the label's own scale.
    style.fontSize = 22 * scale;
    style.bold = true;
    style.color = {255, 255, 255, 255};
    style.strokeWidth = 2 * scale;
    style.strokeColor = {10, 10, 30, 255};
    style.shadow = true;
    style.shadowOffsetX = 2 * scale;
    style.shadowOffsetY = 2 * scale;
    style.shadowBlur = 2 * scale;
    gfx::Image title = gfx::renderText("xr-client", style);
    if (!title.empty()) {
        auto label = spriteOf(title, "demo-title@" + std::to_string(scale));
        if (label) {
            label->setScale(1 / scale);
            label->setPosition(sg::Point(win.width / 2, win.height * 0.9f));
            // The label starts invisible so that the one-second fade has no flash of full opacity
            // before it.
            label->setOpacity(0);
            label->runAction(sg::FadeIn::create(1.0f));
            scene->addChild(label, 3);
        }
    }
    return scene;
}

} // namespace client
