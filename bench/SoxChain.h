// A chain of libsox effects called directly (no files), on stereo buffers
// of interleaved 32-bit samples: an effect that handles one channel gets
// one instance per channel, as libsox's own chain does, on deinterleaved
// samples. The benchmark peer of the built-in effects.
#pragma once

#include <benchmark/benchmark.h>
#include <sox.h>
#include <stdlib.h>

#include <string>
#include <vector>

class SoxChain {
 public:
  SoxChain(std::vector<std::vector<std::string>> effects, double rate, uint32_t frames, const sox_sample_t* input)
      : frames_(frames), input_(input) {
    static const bool ready = [] {
      sox_get_globals()->verbosity = 0;  // stats reports at its stop otherwise
      return sox_init() == SOX_SUCCESS;
    }();
    (void)ready;
    for (auto& args : effects) {
      const sox_effect_handler_t* handler = sox_find_effect(args[0].c_str());
      const bool multi = handler->flags & SOX_EFF_MCHAN;
      Stage stage;
      for (uint32_t c = 0; c < (multi ? 1u : 2u); ++c) {
        sox_effect_t* e = sox_create_effect(handler);
        std::vector<char*> argv;
        for (size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
        sox_effect_options(e, int(argv.size()), argv.data());
        e->in_signal = e->out_signal = sox_signalinfo_t{rate, multi ? 2u : 1u, 32, 0, nullptr};
        e->handler.start(e);
        stage.flows.push_back(e);
      }
      stages_.push_back(stage);
    }
    in_.resize(2 * frames);
    out_.resize(2 * frames);
    monoIn_.resize(frames);
    monoOut_.resize(frames);
  }
  ~SoxChain() {
    for (Stage& s : stages_)
      for (sox_effect_t* e : s.flows) {
        e->handler.stop(e);
        e->handler.kill(e);
        free(e->priv);
        free(e);
      }
  }
  void Process() {
    const sox_sample_t* from = input_;
    for (Stage& s : stages_) {
      if (s.flows.size() == 1) {
        size_t isamp = 2 * frames_, osamp = 2 * frames_;
        s.flows[0]->handler.flow(s.flows[0], from, out_.data(), &isamp, &osamp);
      } else {
        for (uint32_t c = 0; c < 2; ++c) {
          for (uint32_t i = 0; i < frames_; ++i) monoIn_[i] = from[i * 2 + c];
          size_t isamp = frames_, osamp = frames_;
          s.flows[c]->handler.flow(s.flows[c], monoIn_.data(), monoOut_.data(), &isamp, &osamp);
          for (uint32_t i = 0; i < frames_; ++i) out_[i * 2 + c] = monoOut_[i];
        }
      }
      in_.swap(out_);
      from = in_.data();
    }
    benchmark::DoNotOptimize(in_[0]);
  }

 private:
  struct Stage {
    std::vector<sox_effect_t*> flows;
  };
  uint32_t frames_;
  const sox_sample_t* input_;
  std::vector<Stage> stages_;
  std::vector<sox_sample_t> in_, out_, monoIn_, monoOut_;
};
