/*
 * Runs the application: opens an SDL window or a headless GL context, points the shared director
 * at it, and drives the main run loop until something asks it to stop. parseHostOptions() fills
 * the options, start() builds context, fonts, signal thread and view, and run() turns SDL events
 * into touches, text input and life-cycle calls. A drawn frame comes back through
 * HostView::present() to presentFrame(), which adds overlays, counts frames and takes the
 * screenshot. Stop requests from signals, window close or the frame limit meet in terminate(),
 * which sets quit_ and stops the loop. start() must succeed before run().
 */
#include "platform/app/Host.h"

#include "platform/app/Alert.h"
#include "platform/app/AlertOverlay.h"
#include "platform/app/Input.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Shutdown.h"
#include "platform/graphics/Text.h"
#include "platform/scenegraph/Director.h"

#include <SDL2/SDL.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

namespace app {
namespace {

// Set as the last step of a successful start(), so a failed start leaves it alone; the destructor
// clears it only if it still names that host.
Host* gCurrent = nullptr;

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// Waits for the termination signals on a thread of its own and asks the host
// to stop; nothing runs inside a signal handler.
class SignalWatcher {
public:
    // The thread starts in the constructor body, when stopping_ already exists. It inherits the
    // creator's signal mask, so the termination signals must be blocked before this runs;
    // sigwait() needs them blocked in the waiting thread.
    explicit SignalWatcher(Host& host) : host_(host) {
        thread_ = std::thread([this] {
            sigset_t set = terminationSignals();
            for (;;) {
                int sig = 0;
                if (sigwait(&set, &sig) != 0) continue;
                // Tested after the wait, because the destructor wakes the thread with a signal of
                // its own, which must not be taken for a request to terminate.
                if (stopping_.load()) return;
                logLine(LogLevel::Info, std::string("host: signal ") + strsignal(sig) + ", terminating");
                // The thread goes back to waiting afterwards, so a second signal merely repeats
                // the request. The host must outlive this object.
                host_.terminate();
            }
        });
    }
    ~SignalWatcher() {
        stopping_.store(true);
        // Sent to this one thread rather than to the process: the signal is blocked there, so it
        // stays pending until sigwait() takes it, even if the thread is not waiting yet.
        pthread_kill(thread_.native_handle(), SIGTERM);
        thread_.join();
    }

private:
    Host& host_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The driver behind the headless display runs threads of its own until the
// display is terminated: that happens with the shared services' stop, once
// every context has gone.
void releaseDisplayAtTheEnd() {
    // Makes repeated headless starts register a single stop. The stop clears the flag again, so a
    // host started after the shared services have stopped can register anew.
    static std::atomic<bool> added{false};
    if (added.exchange(true)) return;
    addSharedServiceStop([] {
        added = false;
        if (!gfx::GLContext::releaseHeadlessDisplay())
            logLine(LogLevel::Warning, "host: a GL context outlives the program's end; its driver keeps running");
    });
}

// Accepts whole decimal numbers from 0 to 100000000: "120" passes, while "", "-1" and "12x" fail
// and leave out untouched. A number too long for long comes back from strtol() clamped and is
// refused by the upper limit, which also keeps the cast to int in range.
bool parseInt(const std::string& s, int& out) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < 0 || v > 100000000) return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

// Works on copies and commits both at the end, so on failure args and options are as they were. On
// success args keeps the program name and whatever was not recognised here, in order, for another
// parser.
bool parseHostOptions(std::vector<std::string>& args, HostOptions& options, std::string* error) {
    HostOptions o = options;
    std::vector<std::string> rest;
    auto failWith = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i == 0) {
            rest.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        // Splits at the first '=' only, so "--screenshot=a=b.png" gives the value "a=b.png".
        // Arguments without the leading "--" are never split.
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        // Yields the inline value if there was one, else consumes the next argument by moving i
        // forward; false when the arguments have run out.
        auto takeValue = [&]() -> bool {
            if (inlineValue) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        if (name == "--headless") {
            o.headless = true;
        } else if (name == "--frames") {
            if (!takeValue()) return failWith("--frames needs a number");
            if (!parseInt(value, o.frames)) return failWith("--frames: a count of frames, not \"" + value + "\"");
        } else if (name == "--screenshot") {
            if (!takeValue() || value.empty()) return failWith("--screenshot needs a file name");
            o.screenshot = value;
        } else {
            // Passes on the whole argument, including any "=value", not the split name.
            rest.push_back(arg);
        }
    }
    options = o;
    args = std::move(rest);
    return true;
}

const char* hostOptionsHelp() {
    return "  --headless                no window: draw offscreen\n"
           "  --frames N                stop after N frames (headless: N frames of virtual time)\n"
           "  --screenshot FILE.png     write the last frame as PNG when stopping\n";
}

// The mask applies to the calling thread and is inherited by threads it creates later. Call it
// before other threads start: a thread without the mask could receive the signal and its default
// action would end the process before the watcher sees it.
void blockTerminationSignals() {
    sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// SDL's drivers that open no visible window.
static bool isInvisibleVideoDriver(const char* name) {
    return SDL_strcasecmp(name, "offscreen") == 0 || SDL_strcasecmp(name, "dummy") == 0;
}

// The director's view over the host's context.
class HostView final : public sg::View {
public:
    explicit HostView(Host& host) : host_(host) {}
    sg::Size sizeInPixels() const override {
        auto* c = host_.context();
        // A size of zero stands for a host that has no context.
        return c ? sg::Size(static_cast<float>(c->width()), static_cast<float>(c->height())) : sg::Size(0, 0);
    }
    void present() override;

private:
    Host& host_;
};

namespace {
// Keys that edit or move in text beyond typing, Backspace and Return.
void deliverEditingKey(const SDL_Keysym& key) {
    using Kind = TextInputEvent::Kind;
    const bool shift = (key.mod & KMOD_SHIFT) != 0;
    const bool command = (key.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
    Kind kind;
    switch (key.sym) {
    case SDLK_DELETE: kind = Kind::DeleteForward; break;
    case SDLK_LEFT: kind = Kind::Left; break;
    case SDLK_RIGHT: kind = Kind::Right; break;
    case SDLK_UP: kind = Kind::Up; break;
    case SDLK_DOWN: kind = Kind::Down; break;
    case SDLK_HOME: kind = Kind::Home; break;
    case SDLK_END: kind = Kind::End; break;
    // Letter shortcuts count only with Ctrl or the GUI key held; a plain letter arrives as
    // SDL_TEXTINPUT and would otherwise be handled twice.
    case SDLK_a: if (!command) return; kind = Kind::SelectAll; break;
    case SDLK_x: if (!command) return; kind = Kind::Cut; break;
    case SDLK_c: if (!command) return; kind = Kind::Copy; break;
    case SDLK_v: if (!command) return; kind = Kind::Paste; break;
    default: return;
    }
    TextInputEvent event;
    event.kind = kind;
    event.shift = shift;
    deliverTextInput(event);
}
}  // namespace

struct Host::Impl {
    SDL_Window* window = nullptr;
    // Tells the destructor whether SDL_Quit() is due; it stays false in headless runs and when
    // SDL_Init() fails.
    bool sdlStarted = false;
    std::shared_ptr<HostView> view;
    std::unique_ptr<SignalWatcher> signals;
    AlertOverlay overlay;
    TouchInput touches;
    // Asks the next presentFrame() to keep its pixels although it is not the last counted frame.
    bool captureNext = false;
    // The press began while an alert was up, so its release belongs to the alert, even if the
    // alert has gone by then.
    bool mouseDownOnAlert = false;
};

void HostView::present() { host_.presentFrame(); }

Host::Host(HostOptions options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {}

// Takes things down in reverse dependency: users of the context first, then the context, its
// window, and SDL. Also copes with a start() that failed halfway, since each step checks what
// exists.
Host::~Host() {
    sg::Director& director = sg::Director::shared();
    // Ends the director only while it still shows this host's view, so another host's view is left
    // running.
    if (impl_->view && director.view() == impl_->view) director.end();
    if (AlertCenter::shared().presenter() == &impl_->overlay) AlertCenter::shared().setPresenter(nullptr);
    if (context_) {
        // The overlay's GL objects can be freed only while their context exists and is current.
        context_->makeCurrent();
        impl_->overlay.releaseGL();
    }
    context_.reset();
    if (impl_->window) SDL_DestroyWindow(impl_->window);
    if (impl_->sdlStarted) SDL_Quit();
    // Joins the signal thread while quit_ is still alive, because that thread may be inside
    // terminate().
    impl_->signals.reset();
    if (gCurrent == this) gCurrent = nullptr;
}

Host* Host::current() { return gCurrent; }

// Returns false with a text in error when no context can be had; what was made up to then is left
// for the destructor. Missing fonts or GL extensions only cause a warning.
bool Host::start(std::string* error) {
    // Comes first so that threads begun by SDL or the GL driver inherit the mask.
    blockTerminationSignals();
    const DeviceProfile& dev = device();
    const int w = dev.pixelWidth(), h = dev.pixelHeight();
    std::string err;
    if (options_.headless) {
        context_ = gfx::GLContext::createHeadless(w, h, &err, options_.depthBuffer);
        releaseDisplayAtTheEnd();
    } else {
        // Must precede SDL_Init(), which would otherwise install its own SIGINT and SIGTERM
        // handlers.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            if (error) *error = std::string("SDL: ") + SDL_GetError() + " (no display? --headless draws offscreen)";
            return false;
        }
        impl_->sdlStarted = true;
        // Without a display SDL falls back to drivers that show nothing; a
        // window there would run unseen until killed. Only a driver asked
        // for by name (SDL_VIDEODRIVER) is taken as meant.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        if (driver && isInvisibleVideoDriver(driver) && !(asked && SDL_strcasecmp(asked, driver) == 0)) {
            if (error)
                *error = std::string("no display found (SDL has only its \"") + driver +
                         "\" driver); run with --headless to draw offscreen";
            return false;
        }
        // SDL reads the GL attributes when it creates the window, so they have to be set before
        // that.
        gfx::GLContext::prepareWindowAttributes(options_.depthBuffer);
        impl_->window = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                         SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        if (!impl_->window) {
            if (error) *error = std::string("SDL window: ") + SDL_GetError();
            return false;
        }
        context_ = gfx::GLContext::createForWindow(impl_->window, &err);
        if (context_) {
            SDL_StartTextInput();
            // Only a windowed host presents alerts; presentFrame() likewise skips the overlay when
            // headless.
            AlertCenter::shared().setPresenter(&impl_->overlay);
        }
    }
    if (!context_) {
        if (error) *error = err;
        return false;
    }
    if (!context_->extensions().complete())
        logLine(LogLevel::Warning, "host: the GL driver lacks extensions the engine uses: " + context_->renderer());

    std::string fonts = Paths::bundleFile("fonts");
    std::error_code ec;
    if (fonts.empty() || !std::filesystem::is_directory(fonts, ec)) fonts = gfx::defaultFontsDirectory();
    if (!fonts.empty()) {
        std::string fontError;
        if (!gfx::loadFonts(fonts, &fontError)) logLine(LogLevel::Warning, "host: " + fontError);
    }

    // Started once nothing further can fail. A termination signal that arrived earlier has stayed
    // pending and is picked up now.
    impl_->signals = std::make_unique<SignalWatcher>(*this);
    impl_->view = std::make_shared<HostView>(*this);
    sg::Director& director = sg::Director::shared();
    director.setContentScaleFactor(static_cast<float>(dev.contentScale));
    director.setView(impl_->view);
    gCurrent = this;
    return true;
}

// Called from the signal thread as well as the main one. quit_ is set before the loop is stopped,
// so that run() finds it true when loop.run() returns and does not enter the loop again.
void Host::terminate() {
    quit_.store(true);
    RunLoop::main().stop();
}

namespace {
FrameOverlay& frameOverlaySlot() {
    static FrameOverlay overlay;
    return overlay;
}
}  // namespace

void setFrameOverlay(FrameOverlay overlay) { frameOverlaySlot() = std::move(overlay); }
void drawFrameOverlay() {
    // Calls a copy, so an overlay may replace or clear itself through setFrameOverlay() while it
    // is running.
    if (FrameOverlay overlay = frameOverlaySlot()) overlay();
}

void Host::presentFrame() {
    if (!context_) return;
    drawFrameOverlay();
    if (!options_.headless && impl_->overlay.active()) {
        const DeviceProfile& dev = device();
        impl_->overlay.draw(dev.width(), dev.height(), dev.contentScale);
    }
    ++framesPresented_;
    // With frames = 3 the third present is the last: it is captured if a screenshot is wanted,
    // shown, and then ends the run. Zero frames means no limit.
    const bool last = options_.frames > 0 && framesPresented_ >= static_cast<unsigned>(options_.frames);
    if (!options_.screenshot.empty() && (last || impl_->captureNext)) {
        // Read after the overlays are drawn, so they appear in the picture, and before present(),
        // since the back buffer's content is undefined after a swap.
        lastFrame_ = context_->readPixels();
        impl_->captureNext = false;
    }
    context_->present();
    if (last) terminate();
}

// Returns 1 without a context or when a requested screenshot cannot be written, otherwise 0.
int Host::run(ApplicationDelegate& delegate) {
    if (!context_) return 1;
    RunLoop& loop = RunLoop::main();
    LifeCycle life(delegate);
    Impl& d = *impl_;
    const DeviceProfile& dev = device();

    // The window is created in pixels while touches are in points: a 320x480 screen at scale 2
    // opens at 640x960. The window size is asked for each time rather than assumed.
    auto toPoints = [&](int wx, int wy) {
        int ww = 1, wh = 1;
        SDL_GetWindowSize(d.window, &ww, &wh);
        return windowToView(wx, wy, ww, wh, dev.width(), dev.height());
    };
    TimeChangeWatch timeWatch;
    auto pollEvents = [&] {
        if (!d.window) return;
        const Clock& clock = Clock::current();
        const double calendar = clock.now();
        const time_t seconds = static_cast<time_t>(calendar);
        struct tm local {};
        if (localtime_r(&seconds, &local) && timeWatch.check(calendar, clock.monotonic(), local.tm_yday))
            life.significantTimeChange();
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            const double now = loop.time();
            switch (ev.type) {
            case SDL_QUIT: terminate(); break;
            case SDL_APP_LOWMEMORY: life.memoryWarning(); break;
            case SDL_WINDOWEVENT:
                switch (ev.window.event) {
                case SDL_WINDOWEVENT_CLOSE: terminate(); break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    // The release may never reach a window that lost focus, so open touches are
                    // cancelled before the application hears of the change.
                    d.touches.cancelAll(now);
                    life.focusLost();
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED: life.focusGained(); break;
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    d.touches.cancelAll(now);
                    life.minimised();
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_SHOWN: life.restored(); break;
                default: break;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                // SDL also makes mouse events out of touches; those are dropped here because the
                // finger events below already deliver them.
                if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
                if (d.overlay.active()) {
                    d.mouseDownOnAlert = true;
                    break;
                }
                d.touches.pointerDown(-1, toPoints(ev.button.x, ev.button.y), now, ev.button.clicks);
                break;
            case SDL_MOUSEMOTION:
                if (ev.motion.which == SDL_TOUCH_MOUSEID || !(ev.motion.state & SDL_BUTTON_LMASK)) break;
                d.touches.pointerMoved(-1, toPoints(ev.motion.x, ev.motion.y), now);
                break;
            case SDL_MOUSEBUTTONUP: {
                if (ev.button.which == SDL_TOUCH_MOUSEID || ev.button.button != SDL_BUTTON_LEFT) break;
                sg::Point p = toPoints(ev.button.x, ev.button.y);
                if (d.mouseDownOnAlert) {
                    d.mouseDownOnAlert = false;
                    d.overlay.click(p.x, p.y);
                    break;
                }
                d.touches.pointerUp(-1, p, now);
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // SDL gives finger positions as fractions of the window: x = 0.5 on a
                // 320-point-wide view is 160.
                sg::Point p(static_cast<float>(ev.tfinger.x * dev.width()), static_cast<float>(ev.tfinger.y * dev.height()));
                // The mask keeps the id non-negative, so a finger cannot collide with the mouse,
                // which uses -1.
                const int64_t id = static_cast<int64_t>(ev.tfinger.fingerId) & 0x7FFFFFFFFFFFLL;
                if (d.overlay.active()) {
                    if (ev.type == SDL_FINGERUP) d.overlay.click(p.x, p.y);
                    break;
                }
                if (ev.type == SDL_FINGERDOWN) d.touches.pointerDown(id, p, now);
                else if (ev.type == SDL_FINGERMOTION) d.touches.pointerMoved(id, p, now);
                else d.touches.pointerUp(id, p, now);
                break;
            }
            case SDL_TEXTINPUT:
                if (!d.overlay.active()) deliverTextInput({TextInputEvent::Kind::Insert, ev.text.text});
                break;
            case SDL_KEYDOWN:
                switch (ev.key.keysym.sym) {
                case SDLK_BACKSPACE:
                    if (!d.overlay.active()) deliverTextInput({TextInputEvent::Kind::DeleteBackward, {}});
                    break;
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                    // Return goes to the alert first and becomes text input only when the overlay
                    // does not take it.
                    if (!d.overlay.key(true)) deliverTextInput({TextInputEvent::Kind::Return, {}});
                    break;
                case SDLK_ESCAPE: d.overlay.key(false); break;
                default:
                    if (!d.overlay.active()) deliverEditingKey(ev.key.keysym);
                    break;
                }
                break;
            default: break;
            }
        }
    };

    // Headless with a frame count: virtual time, one interval per frame.
    const bool virtualTime = options_.headless && options_.frames > 0;
    std::unique_ptr<TestClock> clock;
    if (virtualTime) {
        // Starts from the present calendar and loop times, so neither jumps when the virtual clock
        // takes over. Loop and Clock::current() share it and advance together.
        clock = std::make_unique<TestClock>(Clock::system().now(), loop.time());
        loop.setClock(clock.get());
        Clock::setCurrent(clock.get());
    }

    // Events first in every frame, before the director's frame callback.
    TimerId poll = loop.addFrameCallback([&](double) {
        pollEvents();
        if (quit_.load()) loop.stop();
    });
    // Comes after the poll callback and the clock are in place, so what the delegate schedules at
    // launch falls behind the poll and runs on the right clock.
    life.launched();

    if (virtualTime) {
        sg::Director& director = sg::Director::shared();
        unsigned idle = 0;
        while (!quit_.load()) {
            const unsigned before = framesPresented_;
            loop.advance(director.animationInterval());
            // Nothing draws (no animation started): stop rather than spin.
            idle = framesPresented_ == before ? idle + 1 : 0;
            // The count restarts with each presented frame. With --frames 10 the run gives up at
            // the 71st advance in a row that draws nothing.
            if (idle > static_cast<unsigned>(options_.frames) + 60) {
                logLine(LogLevel::Warning, "host: no frame was drawn; is the director's animation started?");
                break;
            }
        }
    } else {
        while (!quit_.load()) loop.run();
    }
    // The callback refers to locals of this function and must not stay in the shared loop after it
    // returns.
    loop.cancel(poll);

    // No frame was captured, as in a run without a frame count or one stopped early: draw one more
    // now, while the application's scene and the view still exist.
    if (!options_.screenshot.empty() && lastFrame_.empty() && sg::Director::shared().view()) {
        d.captureNext = true;
        sg::Director::shared().drawScene(0);
    }
    life.terminate();
    sg::Director::shared().end();

    int code = 0;
    if (!options_.screenshot.empty()) {
        std::string err;
        if (lastFrame_.empty() || !gfx::writePngFile(options_.screenshot, lastFrame_, true, &err)) {
            logLine(LogLevel::Error, "host: cannot write the screenshot " + options_.screenshot + ": " + err);
            code = 1;
        } else {
            logLine(LogLevel::Info, "host: wrote " + options_.screenshot);
        }
    }
    if (virtualTime) {
        // Lets remaining work finish on the virtual clock, then detaches it from both places
        // before the local TestClock is destroyed.
        loop.runUntilIdle();
        Clock::setCurrent(nullptr);
        loop.setClock(nullptr);
    }
    return code;
}

} // namespace app
