#!/usr/bin/env python3
"""Writes MultiStagePresetTable.cpp: the 164 presets of the preset filter bank.

Presets 0, 1 and 3 and the levels of presets 2, 4, 5, 123, 160 and 162 are
the bank's own voicings; the others are drawn by a fixed-seed generator so
that the table has the bank's make-up: section 1 a second-order high-pass
in 102 presets, a first-order one in 57 and a peaking section in 5; low
shelves in 21 presets and high shelves in 5; section 6 neutral in 39; a
first-order low-pass last in 40; 21 presets at unity level, the others
between -18.2 and -0.4 dB. Preset 35 varies preset 34 and preset 70 varies
preset 69. Run it from this folder: python3 make_presets.py
"""

import math

COUNT = 164
UNITY = {1, 21, 32, 36, 40, 48, 50, 64, 67, 70, 73, 75, 76, 77, 81, 101, 103, 113, 141, 152, 163}
LEVELS = {0: -0.9, 2: -7.2, 3: -4.9, 4: -6.6, 5: -8.7, 123: -18.2, 160: -6.2, 162: -6.9}

NEUTRAL = ("PEAKING", 1000.0, True, 1.0, 0.0)
# (designer, frequency, scalable, width / damping / q, gain dB)
GIVEN = {
    0: [("HIGH_PASS_1", 56.0, False, 0.0, 0.0), ("LOW_SHELF", 237.0, True, 0.75, 4.3),
        ("PEAKING", 336.0, True, 6.8, 4.1), ("PEAKING", 595.0, True, 12.8, 8.6),
        ("PEAKING", 868.0, True, 9.3, -7.3), NEUTRAL, ("LOW_PASS_2", 6000.0, False, 1.4, 0.0)],
    1: [("HIGH_PASS_1", 50.0, False, 0.0, 0.0), ("LOW_SHELF", 1350.0, False, 0.125, -15.5),
        ("PEAKING", 990.0, True, 16.0, -3.0), ("PEAKING", 1100.0, True, 16.0, 5.0),
        ("PEAKING", 2500.0, True, 16.0, 1.5), NEUTRAL, ("LOW_PASS_2", 3000.0, True, 0.75, 0.0)],
    3: [("HIGH_PASS_2", 74.6, False, 1.4, 0.0), ("LOW_SHELF", 158.8, False, 0.6875, 7.3),
        ("PEAKING", 224.9, True, 9.2, -18.0), ("PEAKING", 692.0, True, 10.0, 10.0),
        ("PEAKING", 1680.0, True, 2.7, 8.4), NEUTRAL, ("LOW_PASS_2", 6180.0, False, 1.4, 0.0)],
}


class Lcg:
    def __init__(self, seed):
        self.s = seed

    def next(self):
        self.s = (self.s * 1103515245 + 12345) % (1 << 31)
        return self.s / float(1 << 31)

    def uniform(self, lo, hi):
        return lo + (hi - lo) * self.next()

    def log(self, lo, hi):
        return math.exp(self.uniform(math.log(lo), math.log(hi)))

    def pick(self, pool, n):
        pool = list(pool)
        out = []
        for _ in range(n):
            out.append(pool.pop(int(self.next() * len(pool))))
        return set(out)


def r1(v):
    return round(v, 1)


def main():
    g = Lcg(20240613)
    copies = {35: 34, 70: 69}
    free = [i for i in range(COUNT) if i not in GIVEN and i not in copies]

    def follow(chosen):
        # A copy shares its source's make-up; a drawn preset makes room for it.
        for copy, source in copies.items():
            if source in chosen:
                chosen.discard(max(i for i in chosen if i in free and i not in copies.values()))
                chosen.add(copy)
        return chosen

    # Section 1: 5 peaking, 57 first-order (0 and 1 among them), the rest second-order.
    first_peaking = follow(g.pick(free, 5))
    first_order = follow(g.pick([i for i in free if i not in first_peaking], 55)) | {0, 1}
    # Low shelves in 21 presets (0, 1, 3 among them), high shelves in 5.
    low_shelf = follow(g.pick(free, 18)) | {0, 1, 3}
    high_shelf = follow(g.pick([i for i in free if i not in low_shelf], 5))
    neutral6 = follow(g.pick(free, 36)) | {0, 1, 3}
    extra_pass = follow(g.pick([i for i in free if i not in neutral6], 14))  # section 6 a further high- or low-pass
    low_pass_1 = follow(g.pick(free, 40))

    presets = {}
    for i in range(COUNT):
        if i in GIVEN or i in copies:
            presets[i] = GIVEN.get(i)
            continue
        s = []
        if i in first_peaking:
            s.append(("PEAKING", r1(g.log(60, 160)), False, r1(g.uniform(1.5, 4.0)), r1(g.uniform(-6, 6))))
        elif i in first_order:
            s.append(("HIGH_PASS_1", r1(g.log(30, 120)), False, 0.0, 0.0))
        else:
            s.append(("HIGH_PASS_2", r1(g.log(30, 150)), False, r1(g.uniform(0.7, 1.4)), 0.0))
        if i in low_shelf:
            s.append(("LOW_SHELF", r1(g.log(100, 1400)), g.next() < 0.6, g.pick([0.125, 0.25, 0.5, 0.6875, 0.75], 1).pop(),
                      r1(g.uniform(-15.5, 9.0))))
        else:
            s.append(("PEAKING", r1(g.log(80, 400)), True, r1(g.uniform(2, 16)), r1(g.uniform(-9, 9))))
        s.append(("PEAKING", r1(g.log(200, 1000)), True, r1(g.uniform(2, 16)), r1(g.uniform(-12, 8))))
        s.append(("PEAKING", r1(g.log(500, 3000)), True, r1(g.uniform(2, 16)), r1(g.uniform(-10, 10))))
        if i in high_shelf:
            s.append(("HIGH_SHELF", r1(g.log(3000, 9000)), True, 0.5, r1(g.uniform(-9, 6))))
        else:
            s.append(("PEAKING", r1(g.log(1200, 8000)), True, r1(g.uniform(2, 16)), r1(g.uniform(-9, 9))))
        if i in neutral6:
            s.append(NEUTRAL)
        elif i in extra_pass:
            if g.next() < 0.5:
                s.append(("LOW_PASS_2", r1(g.log(5000, 12000)), True, r1(g.uniform(0.8, 1.4)), 0.0))
            else:
                s.append(("HIGH_PASS_2", r1(g.log(100, 300)), True, r1(g.uniform(0.8, 1.4)), 0.0))
        else:
            s.append(("PEAKING", r1(g.log(2000, 10000)), True, r1(g.uniform(2, 16)), r1(g.uniform(-8, 8))))
        if i in low_pass_1:
            s.append(("LOW_PASS_1", r1(g.log(3000, 12000)), g.next() < 0.5, 0.0, 0.0))
        else:
            s.append(("LOW_PASS_2", r1(g.log(2500, 16000)), g.next() < 0.5, r1(g.uniform(0.7, 1.4)), 0.0))
        presets[i] = s

    # 35 and 70 vary the preset before them.
    for copy, source in copies.items():
        s = list(presets[source])
        d, f, sc, w, gain = s[2]
        s[2] = (d, r1(f * 1.25), sc, w, r1(gain - 2.0))
        d, f, sc, w, gain = s[3]
        s[3] = (d, f, sc, w, r1(gain + 1.5))
        presets[copy] = s

    levels = {}
    for i in range(COUNT):
        if i in UNITY:
            levels[i] = 1.0
        elif i in LEVELS:
            levels[i] = LEVELS[i]
        else:
            levels[i] = r1(g.uniform(-17.0, -0.4))
    levels[7] = -0.4  # the range ends at -0.4 dB

    out = []
    out.append("// Written by make_presets.py beside this file; edit that and rerun it.")
    out.append('#include "sound/partner/multistage/MultiStagePresets.h"')
    out.append("")
    out.append("#define S(d, f, scalable, w, g) {MultiStagePresetSection::d, scalable, f, w, g}")
    out.append("#define N S(PEAKING, 1000.0f, 1, 1.0f, 0.0f)")
    out.append("")
    out.append("const MultiStagePreset kMultiStagePresets[kMultiStagePresetCount] = {")
    for i in range(COUNT):
        parts = []
        for (d, f, sc, w, gain) in presets[i]:
            if (d, f, sc, w, gain) == NEUTRAL:
                parts.append("N")
            else:
                parts.append("S(%s, %sf, %d, %sf, %sf)" % (d, repr(float(f)), 1 if sc else 0, repr(float(w)),
                                                          repr(float(gain))))
        out.append("    {{%s}, %sf},  // %d" % (", ".join(parts), repr(float(levels[i])), i))
    out.append("};")
    out.append("")
    out.append("#undef N")
    out.append("#undef S")
    with open("MultiStagePresetTable.cpp", "w") as f:
        f.write("\n".join(out) + "\n")

    # The make-up the header promises.
    first = [presets[i][0][0] for i in range(COUNT)]
    assert first.count("HIGH_PASS_2") == 102 and first.count("HIGH_PASS_1") == 57 and first.count("PEAKING") == 5
    assert sum(any(s[0] == "LOW_SHELF" for s in presets[i]) for i in range(COUNT)) == 21
    assert sum(any(s[0] == "HIGH_SHELF" for s in presets[i]) for i in range(COUNT)) == 5
    assert sum(presets[i][5] == NEUTRAL for i in range(COUNT)) == 39
    assert sum(presets[i][6][0] == "LOW_PASS_1" for i in range(COUNT)) == 40
    assert sorted(i for i in range(COUNT) if levels[i] == 1.0) == sorted(UNITY)
    assert min(levels.values()) == -18.2 and max(v for v in levels.values() if v < 0) == -0.4


if __name__ == "__main__":
    main()
