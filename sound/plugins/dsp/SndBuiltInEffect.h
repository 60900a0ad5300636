// What the built-in effects and their parameter objects have in common: an
// in-place effect of type 3 that follows no moved media and answers a time
// skip with 45 without touching its state; a parameter object whose Init
// loads the defaults (then the bank's block, if any), whose Clone is a copy
// with every change flag raised and whose Term destroys it. Both live in
// the plug-in allocator's memory.
#pragma once

#include "sound/core/SndPluginInterfaces.h"
#include "sound/plugins/dsp/SndParamBlockReader.h"

class CSndBuiltInEffect : public SND::ISndPluginInPlaceEffect {
 public:
  // Frees what the effect allocated, then destroys and frees the effect.
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override {
    ReleaseMemory(allocator);
    SndPluginDelete(allocator, this);
    return SND_Success;
  }
  SNDRESULT GetInfo(SndPluginInfo* out) override {
    *out = SndPluginInfo{SND_PLUGIN_TYPE_EFFECT, 1, 0, {0, 0}};
    return SND_Success;
  }
  SNDRESULT SkipFrames(uint32_t /*frames*/) override { return SND_DataReady; }

 protected:
  // Every block the effect holds, given back through the allocator.
  virtual void ReleaseMemory(SND::ISndPluginMemAlloc* /*allocator*/) {}
};

// Derived: default-constructible to its defaults, copyable, and (where it
// has change flags) with a MarkChanged() that raises them all. Base: the
// class that holds the values and reads them (SetParam, SetParamBlock),
// when several parameter objects share one layout.
template <class Derived, class Base = SND::ISndPluginParams>
class CSndBuiltInParams : public Base {
 public:
  using Base::Base;
  SND::ISndPluginParams* Clone(SND::ISndPluginMemAlloc* allocator) override {
    Derived* copy = SndPluginNew<Derived>(allocator, static_cast<const Derived&>(*this));
    if (copy) copy->MarkChanged();
    return copy;
  }
  SNDRESULT Init(SND::ISndPluginMemAlloc* /*allocator*/, const void* block, uint32_t size) override {
    Derived& self = static_cast<Derived&>(*this);
    self = Derived();
    if (size != 0) self.SetParamBlock(block, size);
    return SND_Success;
  }
  SNDRESULT Term(SND::ISndPluginMemAlloc* allocator) override {
    SndPluginDelete(allocator, static_cast<Derived*>(this));
    return SND_Success;
  }
  void MarkChanged() {}
};
