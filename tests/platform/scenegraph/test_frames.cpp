// Sprite-sheet manifests into the sprite-frame cache, frame animations with
// split times and their frame-displayed notification, and the caches.
#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/scenegraph/Actions.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/Scheduler.h"
#include "platform/scenegraph/Sprite.h"
#include "platform/scenegraph/SpriteFrame.h"

using namespace sg;

namespace {

// Builds a texture in memory, four bytes a pixel, all of them 255. The picture itself does not
// matter to these tests; the size does, since texture coordinates are pixel positions divided by
// it.
TexturePtr sheetTexture(int w, int h) {
    gfx::Image img;
    img.width = w;
    img.height = h;
    img.pixels.assign(static_cast<size_t>(w * h * 4), 255);
    auto t = std::make_shared<Texture2D>();
    t->initWithImage(img);
    return t;
}

// A format 2 sheet with two usable records, the second of them rotated, and two malformed ones: a
// frame text with a single pair of numbers, and a record that is a string instead of a dictionary.
// The alias is a second name for hero_0.png and not a frame of its own.
const char* kSheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>frames</key><dict>
    <key>hero_0.png</key><dict>
      <key>aliases</key><array><string>hero_idle.png</string></array>
      <key>frame</key><string>{{2,4},{30,40}}</string>
      <key>offset</key><string>{1,-2}</string>
      <key>rotated</key><false/>
      <key>sourceSize</key><string>{34,48}</string>
    </dict>
    <key>hero_1.png</key><dict>
      <key>frame</key><string>{{40,4},{40,30}}</string>
      <key>offset</key><string>{0,0}</string>
      <key>rotated</key><true/>
      <key>sourceSize</key><string>{30,40}</string>
    </dict>
    <key>broken.png</key><dict>
      <key>frame</key><string>{{1,2}}</string>
    </dict>
    <key>notarecord.png</key><string>x</string>
  </dict>
  <key>metadata</key><dict>
    <key>format</key><integer>2</integer>
    <key>textureFileName</key><string>hero.png</string>
  </dict>
</dict></plist>)";

// Format 3 states the same facts under other keys: textureRect for frame, spriteOffset for offset,
// spriteSourceSize for sourceSize and textureRotated for rotated. This sheet names no texture
// file, so the caller has to supply the texture.
const char* kSheetV3 = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>frames</key><dict>
    <key>coin.png</key><dict>
      <key>aliases</key><array><string>money.png</string></array>
      <key>spriteOffset</key><string>{0,0}</string>
      <key>spriteSize</key><string>{16,16}</string>
      <key>spriteSourceSize</key><string>{16,16}</string>
      <key>textureRect</key><string>{{64,0},{16,16}}</string>
      <key>textureRotated</key><false/>
    </dict>
  </dict>
  <key>metadata</key><dict><key>format</key><integer>3</integer></dict>
</dict></plist>)";

// The three caches are shared by the whole process. They are emptied after each test, because
// frames left behind would change the counts and lookups of the next one.
struct Frames : ::testing::Test {
    void TearDown() override {
        SpriteFrameCache::shared().removeSpriteFrames();
        AnimationCache::shared().removeAll();
        TextureCache::shared().removeAllTextures();
    }
};

}  // namespace

TEST_F(Frames, ManifestRecordsBecomeFrames) {
    Error error;
    Value manifest = parsePropertyList(std::string(kSheet), &error);
    ASSERT_TRUE(manifest.isDictionary()) << error.description();
    auto tex = sheetTexture(128, 64);
    auto& cache = SpriteFrameCache::shared();
    EXPECT_EQ(cache.addSpriteFramesWithDictionary(manifest, tex), 2);  // the malformed ones are skipped
    auto f0 = cache.spriteFrameByName("hero_0.png");
    ASSERT_NE(f0, nullptr);
    EXPECT_EQ(f0->rectInPixels(), Rect(2, 4, 30, 40));
    EXPECT_EQ(f0->offsetInPixels(), Point(1, -2));
    EXPECT_EQ(f0->originalSizeInPixels(), Size(34, 48));
    EXPECT_FALSE(f0->isRotated());
    EXPECT_EQ(f0->texture(), tex);
    EXPECT_TRUE(cache.spriteFrameByName("hero_1.png")->isRotated());
    EXPECT_EQ(cache.spriteFrameByName("broken.png"), nullptr);
    // Format 2 sheets name aliases too.
    EXPECT_EQ(cache.spriteFrameByName("hero_idle.png"), f0);

    // A trimmed frame is placed within its untrimmed box by its offset.
    auto s = Sprite::createWithSpriteFrameName("hero_0.png");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->contentSize(), Size(34, 48));
    EXPECT_EQ(s->offsetPosition(), Point(3, 2));  // (34-30)/2 + 1, (48-40)/2 - 2
    // The quad covers the trimmed picture and not the whole box: it starts at x = 3 and its top is
    // at y = 2 + 40 = 42.
    EXPECT_EQ(s->quad().bl.vertices.x, 3);
    EXPECT_EQ(s->quad().tr.vertices.y, 42);
    EXPECT_FLOAT_EQ(s->quad().tl.texCoords.u, 2.0f / 128);
    // Texture v runs down from the top of the sheet, so the top-left corner takes the rectangle's
    // y of 4 as it is.
    EXPECT_FLOAT_EQ(s->quad().tl.texCoords.v, 4.0f / 64);
    // A rotated frame's texture rectangle is turned a quarter in the sheet.
    s->setDisplayFrame(cache.spriteFrameByName("hero_1.png"));
    // The record says 40 by 30, but the turned picture fills 30 across and 40 down in the sheet.
    // The sprite's top-left corner is therefore found at the right edge, 40 + 30, and its
    // bottom-right corner at the lower edge, 4 + 40.
    EXPECT_FLOAT_EQ(s->quad().tl.texCoords.u, (40.0f + 30) / 128);
    EXPECT_FLOAT_EQ(s->quad().br.texCoords.v, (4.0f + 40) / 64);
    EXPECT_TRUE(s->isFrameDisplayed(*cache.spriteFrameByName("hero_1.png")));

    // The second sheet is added beside the first, so the cache now holds frames of both formats.
    cache.addSpriteFramesWithDictionary(parsePropertyList(std::string(kSheetV3)), tex);
    EXPECT_EQ(cache.spriteFrameByName("money.png"), cache.spriteFrameByName("coin.png"));
    EXPECT_EQ(cache.spriteFrameByName("coin.png")->rectInPixels(), Rect(64, 0, 16, 16));

    // Frames nobody holds go with a purge; held ones stay.
    auto held = cache.spriteFrameByName("coin.png");
    // Drops the sprite and the pointer to hero_0.png, so that coin.png is the one frame the test
    // still holds when the purge runs.
    s.reset();
    f0.reset();
    Director::shared().purgeCachedData();
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.spriteFrameByName("coin.png"), held);
}

TEST_F(Frames, UnsupportedOrMissingManifestsAddNothing) {
    auto tex = sheetTexture(4, 4);
    auto& cache = SpriteFrameCache::shared();
    // An empty dictionary has no records and a plain text is no dictionary; both add 0 frames.
    EXPECT_EQ(cache.addSpriteFramesWithDictionary(Value::dictionary(), tex), 0);
    EXPECT_EQ(cache.addSpriteFramesWithDictionary(Value("frames"), tex), 0);
    Value v = parsePropertyList(std::string(kSheet));
    // Changes nothing but the format of a sheet whose records are known to load, so the 0 below is
    // due to that number alone.
    v["metadata"].setObjectForKey(Value("format"), Value(7));
    EXPECT_EQ(cache.addSpriteFramesWithDictionary(v, tex), 0);
    Error error;
    EXPECT_FALSE(cache.addSpriteFramesWithFile("/nonexistent/sheet.plist", &error));
    EXPECT_FALSE(error.description().empty());
    // A folder's name (a manifest named by an empty text under a folder) is refused, not read.
    const std::string folder = std::filesystem::temp_directory_path().string();
    Error folderError;
    EXPECT_FALSE(cache.addSpriteFramesWithFile(folder, &folderError));
    EXPECT_FALSE(folderError.description().empty());
    // The overload that is given a texture must refuse the folder too, though it has no need to
    // find an image.
    EXPECT_FALSE(cache.addSpriteFramesWithFile(folder, tex, &folderError));
}

TEST_F(Frames, AnimateShowsFramesAtSplitTimesAndTellsUserInfo) {
    auto tex = sheetTexture(64, 16);
    std::vector<SpriteFramePtr> sf;
    for (int i = 0; i < 3; ++i) sf.push_back(SpriteFrame::create(tex, Rect(16.0f * i, 0, 16, 16)));
    // Frame 1 lasts two units: split times 0, 1/4, 3/4 of 0.4 s.
    auto anim = std::make_shared<Animation>(
        std::vector<AnimationFramePtr>{std::make_shared<AnimationFrame>(sf[0], 1),
                                       std::make_shared<AnimationFrame>(sf[1], 2, Value::dictionary({{"hit", 1}})),
                                       std::make_shared<AnimationFrame>(sf[2], 1)},
        0.1f);
    // Makes the sprite return to what it showed before the animation; without it the last frame
    // would stay.
    anim->setRestoreOriginalFrame(true);
    AnimationCache::shared().addAnimation(anim, "walk");
    ASSERT_EQ(AnimationCache::shared().animationByName("walk"), anim);

    // The sprite starts on the cell at x = 48, which no frame of the animation uses. So shown()
    // gives 3 for the original picture and 0 to 2 for the animation's frames.
    auto sprite = Sprite::createWithTexture(tex, Rect(48, 0, 16, 16));
    // The sprite has no parent to enter it, and its actions would stay paused without this call.
    sprite->onEnter();
    std::vector<Value> infos;
    // The observer writes to a local through a reference and the center is shared, so it has to be
    // removed before this test returns.
    ObserverId obs = NotificationCenter::defaultCenter().addObserver(
        kAnimationFrameDisplayedNotification, Callback([&](const Value& userInfo) { infos.push_back(userInfo); }));
    auto animate = Animate::create(anim);
    // The delay units add up to 1 + 2 + 1 = 4, at 0.1 s each.
    EXPECT_NEAR(animate->duration(), 0.4f, 1e-6);
    sprite->runAction(animate);
    auto shown = [&] { return sprite->textureRect().origin.x / 16; };
    sharedScheduler().update(0);
    EXPECT_EQ(shown(), 0);
    sharedScheduler().update(0.09f);
    EXPECT_EQ(shown(), 0);
    sharedScheduler().update(0.02f);  // 0.11 s: past 1/4
    EXPECT_EQ(shown(), 1);
    // Two frames have been shown but one notification came, since the first frame carries no user
    // info.
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0]["hit"].intValue(), 1);
    // The index of the frame to show next, not of the one on display.
    EXPECT_EQ(animate->nextFrame(), 2u);
    // The third frame starts at 3/4 of 0.4 s = 0.3 s.
    sharedScheduler().update(0.2f);  // 0.31 s: the last frame
    EXPECT_EQ(shown(), 2);
    sharedScheduler().update(0.1f);  // done: the original frame comes back
    EXPECT_EQ(shown(), 3);
    EXPECT_EQ(sprite->numberOfRunningActions(), 0u);
    EXPECT_EQ(infos.size(), 1u);
    NotificationCenter::defaultCenter().removeObserver(obs);
    sprite->onExit();
}

TEST_F(Frames, AnimateOverFramesWithoutDelayStillShowsAFrame) {
    auto tex = sheetTexture(48, 16);
    std::vector<AnimationFramePtr> frames;
    // With 0 delay units in each frame the total is 0 as well, so split times cannot be worked out
    // as shares of the total.
    for (int i = 0; i < 2; ++i)
        frames.push_back(std::make_shared<AnimationFrame>(SpriteFrame::create(tex, Rect(16.0f * i, 0, 16, 16)), 0));
    auto anim = std::make_shared<Animation>(frames, 0.1f);
    auto sprite = Sprite::createWithTexture(tex, Rect(32, 0, 16, 16));
    auto animate = Animate::create(anim);
    // Started and stepped by hand instead of through the scheduler, so that a single update with
    // progress 0 is what gets tested.
    animate->startWithTarget(sprite.get());
    animate->update(0);
    // Every frame starts at once, so the walk ends on the last one.
    EXPECT_EQ(sprite->textureRect().origin.x, 16);
    // Both frames have been passed, so the index stands one past the last.
    EXPECT_EQ(animate->nextFrame(), 2u);
}
