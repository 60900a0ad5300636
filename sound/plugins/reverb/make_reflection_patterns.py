#!/usr/bin/env python3
"""Writes SndRoomReverbPatterns.cpp: the room reverb's 31 reflection patterns.

Each row of reflection_patterns.txt names a pattern with the tap count and the
first and last tap time of each side. Taps that were voiced by hand (the
whole of "Cathedral", the openings and last taps of "Large Room") stand as
written below; every other tap is drawn by a fixed generator, so the table
is the same on every run: times are whole multiples of 1/48 ms strictly
between the side's first and last time, sorted and distinct, with signed
gains that fall off with time.

Run it from this folder and commit its output beside it.
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))

# (ms, gain) taps voiced by hand: {(index, side): (opening taps, closing taps)}.
VOICED = {
    (9, 0): ([(65.8958, 0.5938), (67.3958, 0.676), (68.8958, -0.3875), (70.3958, 0.2215), (71.8958, -0.1256),
              (150.7083, 0.2293), (152.2083, 0.2637), (153.7083, -0.1503)], []),
    (9, 1): ([(138.2708, 0.3724), (139.7708, 0.4236), (141.2708, -0.2437), (158.4375, 0.4265), (159.9375, 0.484),
              (161.4375, -0.2781), (161.6875, -0.3862), (163.1875, -0.4191), (164.6875, 0.2388)], []),
    (23, 0): ([(27.75, 0.3889), (27.7708, 0.1218), (27.7917, 0.0528), (29.25, 0.6202)], [(124.4792, 0.0522)]),
    (23, 1): ([(27.75, 0.5332), (27.7708, 0.1678), (27.7917, 0.0729), (30.75, 0.3428)], [(125.9792, -0.0698)]),
}


class Draws:
    """A 32-bit linear congruential generator: the same numbers for the same seed."""

    def __init__(self, seed):
        self.x = seed & 0xFFFFFFFF

    def next(self):
        self.x = (self.x * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.x

    def unit(self):
        return self.next() / 4294967296.0


def side_taps(index, side, count, first_ms, last_ms):
    voiced = VOICED.get((index, side))
    if voiced and len(voiced[0]) == count:
        return [(t, g, True) for t, g in voiced[0]]
    draws = Draws(0x5EED0000 + index * 2 + side)
    head = voiced[0] if voiced else [(first_ms, None)]
    tail = voiced[1] if voiced else [(last_ms, None)]
    lo = round(head[-1][0] * 48)
    hi = round(tail[0][0] * 48)
    wanted = count - len(head) - len(tail)
    ticks = set()
    while len(ticks) < wanted:
        ticks.add(lo + 1 + draws.next() % (hi - lo - 1))
    span = max(1.0, last_ms - first_ms)

    def gain(ms):
        level = 0.7 * (1.0 - 0.85 * (ms - first_ms) / span) * (0.35 + 0.65 * draws.unit())
        return round(level if draws.next() & 1 else -level, 4)

    taps = []
    for t, g in head:
        taps.append((t, g if g is not None else gain(t), g is not None))
    for k in sorted(ticks):
        taps.append((k / 48.0, gain(k / 48.0), False))
    for t, g in tail:
        taps.append((t, g if g is not None else gain(t), g is not None))
    if not voiced:  # the first and last drawn taps sit on the grid
        taps[0] = (round(first_ms * 48) / 48.0, taps[0][1], False)
        taps[-1] = (round(last_ms * 48) / 48.0, taps[-1][1], False)
    return taps


def literal(value):
    text = repr(float(f"{value:.9g}"))
    return text + "f"


def main():
    rows = []
    with open(os.path.join(HERE, "reflection_patterns.txt")) as f:
        for line in f:
            if line.strip():
                i, name, lc, lf, ll, rc, rf, rl = line.strip().split("|")
                rows.append((int(i), name, int(lc), float(lf), float(ll), int(rc), float(rf), float(rl)))
    out = [
        "// Written by make_reflection_patterns.py from reflection_patterns.txt: do not edit.",
        '#include "sound/plugins/reverb/SndRoomReverb.h"',
        "",
        "namespace {",
        "",
    ]
    for i, name, lc, lf, ll, rc, rf, rl in rows:
        for side, (count, first, last) in enumerate(((lc, lf, ll), (rc, rf, rl))):
            taps = side_taps(i, side, count, first, last)
            assert len(taps) == count
            times = [t for t, _, _ in taps]
            assert times == sorted(times) and len(set(times)) == len(times)
            out.append(f"const DSP::ReflectionTap kPattern{i}{'LR'[side]}[{count}] = {{")
            for t, g, _ in taps:
                out.append(f"    {{{literal(t)}, {literal(g)}}},")
            out.append("};")
        out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const SndReflectionPattern SndRoomReverbReflectionPatterns[kSndRoomReverbPatternCount] = {")
    for i, name, lc, _, _, rc, _, _ in rows:
        out.append(f'    {{"{name}", {lc}, kPattern{i}L, {rc}, kPattern{i}R}},')
    out.append("};")
    with open(os.path.join(HERE, "SndRoomReverbPatterns.cpp"), "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
