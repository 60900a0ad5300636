/*
 * Polls the current motion device from repeating timers on the main run loop and hands each
 * reading to the consumer's handler. Rotation rate and attitude have separate intervals and
 * timers, and a timer id of 0 means stopped.
 */
#include "platform/services/Motion.h"

#include <mutex>

namespace svc {

namespace {
std::mutex deviceMutex;
std::shared_ptr<MotionDevice> currentDevice;
}  // namespace

MotionDevice::~MotionDevice() = default;

std::shared_ptr<MotionDevice> MotionDevice::current() {
    std::lock_guard lock(deviceMutex);
    // Made on demand, also after setCurrent(nullptr), so callers get a device to read.
    if (!currentDevice) currentDevice = std::make_shared<LocalMotionDevice>();
    return currentDevice;
}

void MotionDevice::setCurrent(std::shared_ptr<MotionDevice> device) {
    std::lock_guard lock(deviceMutex);
    currentDevice = std::move(device);
}

Motion::~Motion() {
    stopGyroUpdates();
    stopDeviceMotionUpdates();
}

bool Motion::gyroAvailable() const { return MotionDevice::current()->gyroAvailable(); }
bool Motion::deviceMotionAvailable() const { return MotionDevice::current()->deviceMotionAvailable(); }

bool Motion::startGyroUpdates(std::function<void(const RotationRate&)> handler) {
    stopGyroUpdates();
    // The earlier updates have ended even when this refuses. Writing the test as !(x > 0) also
    // turns away a NaN interval.
    if (!handler || !gyroAvailable() || !(gyroInterval_ > 0)) return false;
    gyroTimer_ = RunLoop::main().every(gyroInterval_, [handler = std::move(handler)] {
        // Looked up at each tick, so a newly set device takes over without a restart.
        handler(MotionDevice::current()->rotationRate());
    });
    return true;
}

void Motion::stopGyroUpdates() {
    if (gyroTimer_) RunLoop::main().cancel(gyroTimer_);
    gyroTimer_ = 0;
}

bool Motion::startDeviceMotionUpdates(std::function<void(const Attitude&)> handler) {
    stopDeviceMotionUpdates();
    if (!handler || !deviceMotionAvailable() || !(attitudeInterval_ > 0)) return false;
    // The interval is read here; a later change waits for the next start.
    attitudeTimer_ = RunLoop::main().every(attitudeInterval_, [handler = std::move(handler)] {
        handler(MotionDevice::current()->attitude());
    });
    return true;
}

void Motion::stopDeviceMotionUpdates() {
    if (attitudeTimer_) RunLoop::main().cancel(attitudeTimer_);
    attitudeTimer_ = 0;
}

}  // namespace svc
