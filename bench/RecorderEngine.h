#pragma once
// The engine without a GL context for benchmarks: GL calls go to a recorder
// and the director draws into a small view, so that only our own work is
// timed. Logging is cut to errors while it lives.
#include <memory>

#include "platform/foundation/Log.h"
#include "platform/graphics/GLRecorder.h"
#include "platform/scenegraph/Director.h"

namespace benchgl {

struct RecorderView : sg::View {
    sg::Size sizeInPixels() const override { return sg::Size(64, 64); }
};

struct Engine {
    gfx::GLRecorder rec;
    gfx::ScopedGL use{rec};
    Engine() {
        setLogLevel(LogLevel::Error);
        sg::Director::shared().setView(std::make_shared<RecorderView>());
    }
    ~Engine() { sg::Director::shared().end(); }
};

}  // namespace benchgl
