// Sources made on a playback instance and driven fill by fill, from memory
// and streamed through the stream manager over a mock file system whose
// transfers complete when the test says (stream buffers of 2048 bytes).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../stream/MockHooks.h"
#include "SourcesTestSupport.h"
#include "sound/hierarchy/SndHierarchy.h"
#include "sound/lower/SndSourceNode.h"
#include "sound/sources/SndSourceKind.h"
#include "sound/sources/SndSrcFileBase.h"
#include "sound/stream/SndStreamMgr.h"

namespace sourcestest {

constexpr uint32_t kStreamBufferBytes = 2048;

// What a run of fills handed out.
struct Pulled {
  Bytes bytes;                                       // the frames, as handed out
  std::vector<std::pair<uint32_t, uint32_t>> spans;  // start position, frames
  std::vector<std::pair<uint32_t, std::string>> markers;  // frame, label
  SNDRESULT last = SND_DataNeeded;
};

// A playback instance with its source description, and the source made for
// it by the installed factory.
struct Voice {
  Voice(uint32_t codec, uint32_t sourceType, uint16_t loops) {
    memset(&desc, 0, sizeof desc);
    desc.typeWord = uint16_t(sourceType << 2);
    desc.codec = (codec << 16) | 1;
    desc.file = 17;
    inst.pSource = &desc;
    inst.uLoopCount = loops;
  }
  ~Voice() {
    if (src) {
      src->StopSource();
      SndDestroyVoiceSource(src);
    }
  }
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  CSndSourceDescription desc;
  CSndVoiceInstance inst;
  Bytes media;
  CSndSrcNodeBase* src = nullptr;
};

class StreamedSources : public sndtest::StreamEnv {
 protected:
  void SetUp() override {
    StreamEnv::SetUp();
    ASSERT_EQ(CSndLowerEngine::CreatePool(4 * 1024 * 1024), SND_Success);
    SND::StreamMgr::SetFileLocationResolver(&fs);
    SndIODeviceSettings s = DeviceSettings(kStreamBufferBytes, 128 * 1024);
    s.schedulerTypeFlags = SND_SCHEDULER_DEFERRED_LINED_UP;
    s.maxConcurrentIO = 8;
    deviceId = SND::StreamMgr::CreateDevice(s, &deferred);
    ASSERT_NE(deviceId, SND::StreamMgr::SND_INVALID_DEVICE_ID);
    fs.deviceId = deviceId;
  }
  void TearDown() override {
    // The device ends once no transfer is in flight, and it may still start
    // one while it winds down: transfers are completed until it has gone.
    std::atomic<bool> gone{false};
    std::thread destroyer([&] {
      SND::StreamMgr::DestroyDevice(deviceId);
      gone = true;
    });
    while (!gone) {
      deferred.CompleteAll();
      std::this_thread::yield();
    }
    destroyer.join();
    SndPoolUsage u{};
    SND::MemoryMgr::PoolUsage(SND::LowerEnginePoolId(), &u);
    EXPECT_EQ(u.uUsed, 0u) << "lower-engine memory leaked";
    CSndLowerEngine::DestroyPool();
    StreamEnv::TearDown();
  }

  using Maker = std::function<CSndSrcNodeBase*(CSndVoiceInstance*)>;

  // Completes the stream transfers the I/O thread has asked for.
  bool Pump() {
    if (!deferred.WaitForQueued(1)) return false;
    Deliver();
    return true;
  }
  // Completes the queued transfers: all of them, or only the oldest while
  // `oneTransferAtATime` is set, so that the stream never holds a buffer
  // before the source has asked for it and found nothing.
  void Deliver() {
    if (oneTransferAtATime)
      deferred.CompleteOne();
    else
      deferred.CompleteAll();
  }

  // A voice over media bytes as they stand.
  // `make` makes the source (null: the installed factory).
  std::unique_ptr<Voice> MakeFrom(const Bytes& media, uint32_t codec, bool streamed, uint16_t loops,
                                  const Maker& make = nullptr) {
    auto v = std::make_unique<Voice>(codec, streamed ? SND_SOURCE_TYPE_STREAMED : SND_SOURCE_TYPE_IN_MEMORY, loops);
    v->media = media;
    if (streamed) {
      fs.Add("17", v->media);
    } else {
      v->inst.pMedia = v->media.data();
      v->inst.uMediaSize = uint32_t(v->media.size());
    }
    v->src = make ? make(&v->inst) : SndCreateVoiceSource(&v->inst);
    return v;
  }

  // StartOnce until ready (a streamed source waits for its first buffer).
  SNDRESULT Start(Voice& v) {
    for (int i = 0; i < 100; ++i) {
      const SNDRESULT r = v.src->StartOnce();
      if (r != SND_NotReadyYet) return r;
      if (!Pump()) return SND_Fail;
    }
    return SND_Fail;
  }

  // Fills of at most `maxFrames` until the source reports 17 or 2, `frames`
  // have been handed out, or `stop` says so after a fill.
  Pulled Pull(Voice& v, uint32_t maxFrames, uint32_t frames, uint32_t frameBytes,
              const std::function<bool(const Pulled&)>& stop = nullptr) {
    Pulled p;
    uint32_t got = 0, starved = 0;
    while (got < frames && starved < 1000) {
      SndPipelineState st;
      st.buffer.uMaxFrames = uint16_t(maxFrames);
      v.src->GetBuffer(&st);
      p.last = st.eResult;
      if (st.eResult == SND_NoDataReady) {
        ++starved;
        if (!Pump()) break;
        continue;
      }
      const uint32_t n = st.buffer.uValidFrames;
      if (n) {
        const auto* d = static_cast<const uint8_t*>(st.buffer.pData);
        p.bytes.insert(p.bytes.end(), d, d + size_t(n) * frameBytes);
        p.spans.emplace_back(st.buffer.posInfo.uStartPos, n);
        for (uint32_t i = 0; i < st.buffer.uNumMarkers; ++i) {
          const SndBufferMarker& m = st.buffer.pMarkers[i];
          p.markers.emplace_back(st.buffer.posInfo.uStartPos + m.uPositionInBuffer,
                                 m.marker.szLabel ? m.marker.szLabel : "");
        }
        st.buffer.ReleaseMarkers();
        v.src->ReleaseOutput();
        got += n;
      }
      if (st.eResult == SND_NoMoreData || st.eResult == SND_Fail) break;
      if (stop && stop(p)) break;
    }
    return p;
  }

  sndtest::MockFileSystem fs;
  sndtest::MockDeferredHook deferred{fs};
  uint32_t deviceId = SND::StreamMgr::SND_INVALID_DEVICE_ID;
  bool oneTransferAtATime = false;
};

}  // namespace sourcestest
