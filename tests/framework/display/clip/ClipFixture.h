/*
 * Gives each clip test a fresh headless engine and turns a short text description into a live
 * clip. library() has libgen write XML from the description and parses it, and build() then makes
 * the clip of one linked symbol. SetUp installs the recorder, the view and the log sink in
 * process-wide places; TearDown ends the director and empties the shared caches, so one test's
 * frames and shaders do not reach the next.
 */
#pragma once
// A headless engine for clip tests: the director has a (recording) view, the
// main run loop runs on a test clock, libraries come from descriptions.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/display/clip/KTAssetFactory.h"
#include "framework/display/clip/KTMovieClip.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"
#include "platform/scenegraph/GLState.h"
#include "platform/scenegraph/Scene.h"
#include "platform/scenegraph/ShaderProgram.h"
#include "platform/scenegraph/SpriteFrame.h"
#include "platform/scenegraph/Texture.h"
#include "tools/xr-libgen/LibGen.h"

struct RecorderView : sg::View {
    sg::Size sizeInPixels() const override { return sg::Size(64, 64); }
};

struct ClipTest : ::testing::Test {
    TestRunLoop loop;
    gfx::GLRecorder rec;
    std::unique_ptr<gfx::ScopedGL> use;
    std::vector<std::string> logLines;

    void SetUp() override {
        // The recorder has to be current before anything issues GL calls. The state cache may
        // still describe the previous test's recorder, so it is invalidated next.
        use = std::make_unique<gfx::ScopedGL>(rec);
        sg::glstate::invalidateStateCache();
        sg::Director::shared().setView(std::make_shared<RecorderView>());
        setLogSink([this](LogLevel, const std::string& line) { logLines.push_back(line); });
    }
    void TearDown() override {
        // The sink captures this, so it must be gone before the fixture is destroyed.
        setLogSink(nullptr);
        sg::Director::shared().end();
        sg::SpriteFrameCache::shared().removeSpriteFrames();
        sg::AnimationCache::shared().removeAll();
        sg::ShaderCache::shared().removeAll();
        KTLibrary::setUseTallAssets(false);
        // Kept until last, so that GL calls made while the caches are emptied still go to the
        // recorder.
        use.reset();
    }
    // The default name matters to tests that check image paths, which are resolved against its
    // folder, graphics/ui/.
    static KTLibraryPtr library(const std::string& description, const std::string& name = "graphics/ui/test.xml") {
        std::string error;
        std::string xml = libgen::generate(description, &error);
        // EXPECT and not ASSERT, because gtest's fatal checks cannot be used in a function that
        // returns a value; a failure here is recorded and the code runs on.
        EXPECT_EQ(error, "");
        auto lib = KTLibrary::libraryWithFilename(name);
        Error parseError;
        EXPECT_TRUE(lib->parseXML(xml, &parseError)) << parseError.text();
        return lib;
    }
    // Gives null when the symbol's asset is not a KTMovieClip.
    static KTMovieClipPtr build(const KTLibraryPtr& lib, const std::string& symbol) {
        return std::dynamic_pointer_cast<KTMovieClip>(KTAssetFactory::getAssetForDefinitionInLibraryWithTransformationPoint(
            lib->definitionForLinkName(symbol), lib, {0, 0}));
    }
    bool logged(const std::string& part) const {
        for (auto& l : logLines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};
