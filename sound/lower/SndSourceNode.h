// The source contract: every object a voice reads its audio from derives
// from CSndSrcNodeBase, the head of the voice's processing chain; sources
// that decode media derive from CSndSrcBaseEx, which keeps the play position,
// the loop region and counter, the markers and the loudness envelope, and
// hands out buffers. The sources themselves live above the lower engine
// (sound/sources): they install their factory here when they are linked, so
// the voice context creates them through SndCreateVoiceSource without linking
// them. Everything here runs on the audio thread.
#pragma once

#include "sound/core/SndEffectMedia.h"
#include "sound/lower/SndPipelineNode.h"
#include "sound/lower/SndVoiceInstance.h"

// Results of a source's fill (in the pipeline state's result) and start.
//   fill: 45 data ready, 17 this buffer is the last, 46 nothing this time
//         (starvation or no whole block), 43 not filled yet, 2 failure.
//   start: 1 ready, 63 not ready yet (call again next frame), 2, 7 bad
//          media, 52 no memory.

// Seek request bits of the playback instance (uSeekRequest).
enum : uint8_t {
  SND_SEEK_PENDING = 0x1,
  SND_SEEK_BY_PERCENT = 0x2,
  SND_SEEK_SNAP_TO_MARKER = 0x4,
};

// The "lvd " payload: gain at 0, gain at 4, point count at 8, offset in dB
// at 12, then 6-byte points {u32 sample position, u16 attenuation}.
constexpr uint32_t SND_ENVELOPE_HEADER_BYTES = 16;
constexpr uint32_t SND_ENVELOPE_POINT_BYTES = 6;

class CSndSrcNodeBase : public CSndPipelineNode, public ISndVoiceSource {
 public:
  explicit CSndSrcNodeBase(CSndVoiceInstance* instance) : m_instance(instance) {}
  ~CSndSrcNodeBase() override {}
  CSndSrcNodeBase(const CSndSrcNodeBase&) = delete;
  CSndSrcNodeBase& operator=(const CSndSrcNodeBase&) = delete;

  // --- pipeline-node operations --------------------------------------------
  void ReleaseOutput() override {}
  // Consumes frames without sound (virtual voices). This base fills a
  // private buffer of that many frames through GetBuffer and releases it.
  SNDRESULT SkipFrames(uint32_t* ioFrames) override;
  void EnterVirtual(uint32_t /*behaviour*/) override {}
  SNDRESULT LeaveVirtual(uint32_t /*behaviour*/, bool /*useSeek*/) override { return SND_Success; }
  // ExecuteSeek when the playback instance has a seek pending; else 1.
  SNDRESULT Seek() override;
  float GetInputPitch() override { return m_instance->fPitch; }
  void SetInput(CSndPipelineNode* /*input*/) override {}

  // --- what the pitch node calls (ISndVoiceSource) --------------------------
  void ReleaseBuffer() override { ReleaseOutput(); }

  // --- source operations ---------------------------------------------------
  virtual SNDRESULT StartSource() = 0;
  virtual SNDRESULT StopSource() = 0;
  // Fills the state's buffer; the outcome goes into the state's result.
  virtual void GetBuffer(SndPipelineState* state) = 0;
  // Milliseconds of the whole playback, loops included; 0 for endless.
  virtual float GetDuration() = 0;
  // The pass being played becomes the last.
  virtual SNDRESULT StopLooping() = 0;
  virtual void* GetPluginParams() { return nullptr; }
  // A source plug-in's running parameters (a CSndPluginParamHolder), which
  // game parameters drive; null for every other source.
  virtual void* GetParamTarget() { return nullptr; }
  virtual bool HasStartFade() { return m_instance->bPlayFadeIsFadeIn != 0; }
  // Media moved in memory (a bank defragmented).
  virtual bool CanRelocateMedia() { return false; }
  virtual SNDRESULT RelocateMedia(const uint8_t* /*newMedia*/, const uint8_t* /*oldMedia*/) {
    return SND_NotImplemented;
  }
  // The chain reads the media memory directly and must follow a move.
  virtual bool PipelineReadsMedia() { return false; }
  // A source plug-in: the media it took by index, and the plug-in that
  // reads them (null for every other source).
  virtual SndEffectMediaList* PluginMediaList() { return nullptr; }
  virtual SND::ISndPlugin* MediaPlugin() { return nullptr; }
  // The envelope data points into the media memory and must follow a move.
  virtual bool EnvelopeInMedia() { return m_envelope != nullptr; }
  virtual SNDRESULT ExecuteSeek() = 0;
  // Loudness (dB, <= 0) at the play position less `lookBack` frames.
  virtual float GetEnvelope(uint32_t /*lookBack*/) { return 0.0f; }

  // --- called by the voice -------------------------------------------------
  // 1 at once when already started; else StartSource, and 1 marks it started.
  SNDRESULT StartOnce();
  // Leaves the position store, tells the playback instance the source ended
  // with `code`, then StopSource.
  void StopAndNotify(uint32_t code);
  // Duration and start notifications (the playback instance, the playing
  // ID's duration callback, the position store).
  void NotifyStarted();
  void NotifyStopped();
  void NotifyPaused();
  void NotifyResumed(float rate);

  CSndVoiceInstance* Instance() const { return m_instance; }
  bool Started() const { return (m_flags & kStarted) != 0; }
  bool WaitsForPrebuffering() const { return (m_flags & kWaitForPrebuffering) != 0; }
  // The envelope ("lvd " payload) or null, and its size in bytes.
  const uint8_t* EnvelopeData() const { return m_envelope; }
  uint32_t EnvelopeSize() const { return m_envelopeSize; }
  // The two gains of the envelope header (1.0 without envelope data).
  float EnvelopeGain(uint32_t which) const;

 protected:
  enum : uint8_t { kStarted = 0x1, kWaitForPrebuffering = 0x2 };

  const uint8_t* m_envelope = nullptr;
  uint32_t m_envelopeSize = 0;
  CSndVoiceInstance* m_instance;
  uint8_t m_flags = 0;
};

class CSndSrcBaseEx : public CSndSrcNodeBase {
 public:
  explicit CSndSrcBaseEx(CSndVoiceInstance* instance)
      : CSndSrcNodeBase(instance), m_loopsRemaining(instance->uLoopCount) {}
  // StopSource frees the markers; a source destroyed without it must not
  // leak them.
  ~CSndSrcBaseEx() override { m_markers.Term(); }

  SNDRESULT SkipFrames(uint32_t* ioFrames) override;
  // After a seek, positions reach the position store when tracked.
  SNDRESULT Seek() override;
  SNDRESULT StopSource() override;
  float GetDuration() override;
  SNDRESULT StopLooping() override {
    m_loopsRemaining = 1;
    return SND_Success;
  }
  float GetEnvelope(uint32_t lookBack) override;
  virtual uint32_t GetSampleRate() { return m_instance->uSampleRate; }
  // A pass ended: on a looping pass the count goes down. 17 when `last`,
  // else 45.
  virtual SNDRESULT OnLoopComplete(bool last);

  uint32_t TotalFrames() const { return m_totalFrames; }
  uint32_t Position() const { return m_position; }
  uint32_t LoopStart() const { return m_loopStart; }
  uint32_t LoopEnd() const { return m_loopEnd; }
  uint16_t LoopsRemaining() const { return m_loopsRemaining; }
  const SndSourceMarkerList& Markers() const { return m_markers; }

 protected:
  // The first frame after the pass being played: loop end + 1 on a looping
  // pass, the total on the last.
  uint32_t PassEnd() const { return m_loopsRemaining == 1 ? m_totalFrames : m_loopEnd + 1; }
  // How many frames a fill may produce: at most `maxFrames` and never past
  // the end of the pass.
  uint32_t FramesAllowed(uint32_t maxFrames) const;
  // Hands out `frames` frames at `data` for position `position` and moves
  // the play position, wrapping at the loop end.
  void SubmitBuffer(SndPipelineState* state, void* data, uint32_t frames, uint32_t position);
  // The frame the playback instance's seek request aims at; sets the loops
  // remaining to match (loop folding, snap to marker).
  uint32_t ComputeSeekTarget();
  // The media's layout from its header: frames, data bytes and where they
  // start, the loop region (end inclusive).
  void SetMediaLayout(uint32_t totalFrames, uint32_t dataSize, uint32_t dataOffset, uint32_t loopStart,
                      uint32_t loopEnd) {
    m_totalFrames = totalFrames;
    m_dataSize = dataSize;
    m_dataOffset = dataOffset;
    m_loopStart = loopStart;
    m_loopEnd = loopEnd;
  }
  // Publishes the media format in the playback instance.
  void PublishFormat(uint32_t sampleRate, SndChannelConfig config, uint16_t sampleFormat);
  // The request done: seek value 0 and the request bits cleared.
  void ClearSeekRequest();
  // Keeps a loudness envelope chunk (not copied).
  void SetEnvelope(const uint8_t* data, uint32_t size) {
    m_envelope = data;
    m_envelopeSize = data ? size : 0;
  }

  uint32_t m_totalFrames = 0;
  uint32_t m_position = 0;
  uint32_t m_dataSize = 0;
  uint32_t m_dataOffset = 0;
  uint32_t m_loopStart = 0;
  uint32_t m_loopEnd = 0;  // inclusive
  SndSourceMarkerList m_markers;
  uint32_t m_envelopeCursor = 0;
  uint16_t m_loopsRemaining;  // 0 forever, 1 the last pass, n passes left
};

// --- the factory seam ----------------------------------------------------------

// Makes the source for a playback instance from its source description
// (source type and codec), or null.
typedef CSndSrcNodeBase* (*SndVoiceSourceFactory)(CSndVoiceInstance* instance);

// Installed by the sources library when it is linked; null uninstalls.
void SndSetVoiceSourceFactory(SndVoiceSourceFactory factory);
SndVoiceSourceFactory SndGetVoiceSourceFactory();

// The installed factory's source. Without a factory, or when it makes
// nothing, the playback instance is told its source ended with code 1 and
// the result is null.
CSndSrcNodeBase* SndCreateVoiceSource(CSndVoiceInstance* instance);
// Destroys a source made by the factory (the lower-engine pool).
void SndDestroyVoiceSource(CSndSrcNodeBase* source);

// Storage for sources: 16-byte-aligned blocks of the lower-engine pool.
void* SndAllocVoiceSource(size_t bytes);

// Fills what a source reads of a playback instance (media, loop count, seek
// request, source description, notification flags, pitch) from the
// hierarchy's instance.
void SndLoadVoiceInstance(CSndVoiceInstance* view, CSndPBI* pbi);
