#pragma once
// The process's one audio session. On this desktop platform it only
// records what it is asked: every call answers success, the session
// reports no audio input, and it never interrupts by itself (tests raise
// interruptions and audio input). Properties and results use four-character codes.
//
// Plain C++ without exceptions; safe to call from any thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/FourCC.h"

namespace audio {

// Properties (value types in brackets).
constexpr uint32_t kPropertyCategory = fourCC("acat");          // uint32 category
constexpr uint32_t kPropertyMixWithOthers = fourCC("cmix");     // uint32
constexpr uint32_t kPropertySampleRate = fourCC("hwsr");        // float64, preferred hardware rate
constexpr uint32_t kPropertyBufferDuration = fourCC("iobd");    // float32 seconds, preferred I/O buffer
constexpr uint32_t kPropertyInputAvailable = fourCC("aiav");    // uint32, read only

// Categories.
constexpr uint32_t kCategorySoloAmbient = fourCC("solo");
constexpr uint32_t kCategoryAmbient = fourCC("ambi");
constexpr uint32_t kCategoryMedia = fourCC("medi");
constexpr uint32_t kCategoryPlayAndRecord = fourCC("plar");
constexpr uint32_t kCategoryRecord = fourCC("reca");

// Results.
constexpr int32_t kNoError = 0;
constexpr int32_t kAlreadyInitialized = static_cast<int32_t>(fourCC("init"));
constexpr int32_t kUnknownProperty = static_cast<int32_t>(fourCC("pty?"));
constexpr int32_t kBadPropertySize = static_cast<int32_t>(fourCC("!siz"));

// Interruption states.
constexpr uint32_t kEndInterruption = 0;
constexpr uint32_t kBeginInterruption = 1;

class Session {
public:
    using InterruptionListener = void (*)(void* clientData, uint32_t state);
    using PropertyListener = void (*)(void* clientData, uint32_t property, uint32_t size, const void* value);

    static Session& shared();

    // Registers the interruption listener; a second call answers kAlreadyInitialized.
    int32_t initialize(InterruptionListener listener, void* clientData);
    int32_t addPropertyListener(uint32_t property, PropertyListener listener, void* clientData);
    int32_t setProperty(uint32_t property, uint32_t size, const void* value);
    int32_t getPropertySize(uint32_t property, uint32_t* size);
    int32_t getProperty(uint32_t property, uint32_t* size, void* value);
    int32_t setActive(bool active);
    bool active() const;

    // ---- tests ----------------------------------------------------------------------
    struct Call {
        std::string operation;  // "initialize", "addPropertyListener", "setProperty", "getProperty", "setActive"
        uint32_t property = 0;
        std::vector<uint8_t> value;  // as set, or the active flag
    };
    std::vector<Call> calls() const;
    // Tells the registered interruption listener, on the calling thread.
    void raiseInterruption(uint32_t state);
    // Audio input appears (non-zero) or goes: the input-available property
    // answers it and its listeners hear of it, on the calling thread.
    void raiseInputAvailable(uint32_t available);
    // Forgets listeners, properties and recorded calls.
    void reset();

private:
    Session() = default;
    struct Property {
        uint32_t id;
        std::vector<uint8_t> value;
    };
    Property* find(uint32_t id);

    mutable std::mutex mutex_;
    bool initialized_ = false;
    bool active_ = false;
    InterruptionListener interruption_ = nullptr;
    void* interruptionData_ = nullptr;
    std::vector<Property> properties_;
    std::vector<Call> calls_;
    struct Listener {
        uint32_t property;
        PropertyListener fn;
        void* clientData;
    };
    std::vector<Listener> listeners_;
    uint32_t inputAvailable_ = 0;
};

}  // namespace audio
