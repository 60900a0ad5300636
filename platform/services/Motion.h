#pragma once
// The device's motion sensors: the gyroscope's rotation rate and the
// device's attitude. A consumer makes its own Motion (as a phone program
// makes its motion manager), sets the interval it wants and starts updates;
// each sample is read from the current motion device on the main run loop at
// that interval and handed to the consumer's handler there. The local device
// has no sensors and reports motion unavailable (updates then never come);
// tests install a device whose readings they set.

#include <functional>
#include <memory>

#include "platform/foundation/RunLoop.h"

namespace svc {

struct RotationRate {
    double x = 0, y = 0, z = 0;  // radians per second about each axis
};

struct Attitude {
    double roll = 0, pitch = 0, yaw = 0;  // radians
};

// What the sensors read now.
class MotionDevice {
public:
    virtual ~MotionDevice();
    virtual bool gyroAvailable() const = 0;
    virtual bool deviceMotionAvailable() const = 0;
    virtual RotationRate rotationRate() const = 0;
    virtual Attitude attitude() const = 0;

    // The device motion is read from (the local one unless a test set another).
    static std::shared_ptr<MotionDevice> current();
    static void setCurrent(std::shared_ptr<MotionDevice> device);
};

// A desktop or headless machine: no sensors.
class LocalMotionDevice : public MotionDevice {
public:
    bool gyroAvailable() const override { return false; }
    bool deviceMotionAvailable() const override { return false; }
    RotationRate rotationRate() const override { return {}; }
    Attitude attitude() const override { return {}; }
};

// Readings set by hand (tests, or a host that feeds a real sensor).
class InjectedMotionDevice : public MotionDevice {
public:
    bool gyroAvailable() const override { return true; }
    bool deviceMotionAvailable() const override { return true; }
    RotationRate rotationRate() const override { return rate_; }
    Attitude attitude() const override { return attitude_; }
    void setRotationRate(RotationRate r) { rate_ = r; }
    void setAttitude(Attitude a) { attitude_ = a; }

private:
    RotationRate rate_;
    Attitude attitude_;
};

// One consumer's updates. Stopping (or destroying it) ends them.
class Motion {
public:
    Motion() = default;
    ~Motion();
    Motion(const Motion&) = delete;
    Motion& operator=(const Motion&) = delete;

    bool gyroAvailable() const;
    bool deviceMotionAvailable() const;
    void setGyroUpdateInterval(double seconds) { gyroInterval_ = seconds; }
    double gyroUpdateInterval() const { return gyroInterval_; }
    void setDeviceMotionUpdateInterval(double seconds) { attitudeInterval_ = seconds; }
    double deviceMotionUpdateInterval() const { return attitudeInterval_; }

    // Nothing happens when the sensor is unavailable; false then.
    bool startGyroUpdates(std::function<void(const RotationRate&)> handler);
    void stopGyroUpdates();
    bool isGyroActive() const { return gyroTimer_ != 0; }
    bool startDeviceMotionUpdates(std::function<void(const Attitude&)> handler);
    void stopDeviceMotionUpdates();
    bool isDeviceMotionActive() const { return attitudeTimer_ != 0; }

private:
    double gyroInterval_ = 0.1, attitudeInterval_ = 0.1;
    TimerId gyroTimer_ = 0, attitudeTimer_ = 0;
};

}  // namespace svc
