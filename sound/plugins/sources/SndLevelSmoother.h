// A level that moves toward its target by a fixed step per frame (10
// linear units a second at the output rate: a full-scale change takes
// 0.1 s) and then holds it.
#pragma once

#include <math.h>
#include <stdint.h>

struct SndLevelSmoother {
  float step = 0.0f;
  float signedStep = 0.0f;
  float target = 0.0f;
  float current = 0.0f;
  uint32_t counter = 0;
  uint32_t steps = 0;

  // Standing at `level`, for a step of 10 / rate.
  void Start(float level, uint32_t sampleRate) {
    *this = SndLevelSmoother{};
    step = 10.0f / float(sampleRate ? sampleRate : 48000);
    signedStep = -step;
    target = current = level;
  }
  // A new target: the whole steps of the distance, then the target itself.
  void Retarget(float level) {
    target = level;
    counter = 0;
    const double distance = double(target) - double(current);
    const double q = fabs(distance) / double(step);
    steps = q >= 4294967295.0 ? UINT32_MAX : q > 0 ? uint32_t(q) : 0;
    signedStep = distance > 0 ? step : -step;
  }
  float Next() {
    if (counter < steps) {
      ++counter;
      current += signedStep;
    } else {
      current = target;
    }
    return current;
  }
};
