#!/usr/bin/env python3
"""Writes SpatialDirectionFilters.inc: the eight-pole ear filters of the
direction table and of the fixed loudspeaker records.

Each ear gets a smooth magnitude response: the ear facing the source a
slight presence lift and an elevation-dependent pinna notch, the far ear a
head-shadow low-pass that closes as the source moves to the other side. The
power response is turned into an autocorrelation, Levinson's recursion fits
an order-8 all-pole filter to it, and the poles are pulled inward a little
(bandwidth expansion) so that the table and every blend the interpolated
lookup forms stay stable. Straight ahead stays uncoloured, and the left
horizontal entry (and the side speaker) keep their measured sets, which this
script copies. Run it from this folder: python3 make_direction_filters.py
"""
import math

RATE = 44100.0
BINS = 1024
ORDER = 8
EXPANSION = 0.94

# (elevation, azimuth) per table entry, the left half only.
ENTRIES = [(-90, 0)] + [(-60, a) for a in range(0, 181, 30)] + [(-30, a) for a in range(15, 166, 30)] + \
          [(0, a) for a in range(0, 181, 30)] + [(30, a) for a in range(15, 166, 30)] + \
          [(60, a) for a in range(0, 181, 30)] + [(90, 0)]
assert len(ENTRIES) == 35

LEFT_HORIZONTAL = ([-0.1315, -0.0388, -0.4062, 0.2260, 0.0079, 0.0649, 0.0994, -0.0470],
                   [1.3072, -0.8645, 0.9248, -0.7789, 0.6857, -0.4653, -0.1082, 0.1719])


def power_response(elevation, azimuth, near):
    """|H(f)|^2 on BINS frequencies from 0 to Nyquist."""
    lateral = math.sin(math.radians(azimuth)) * math.cos(math.radians(elevation))
    rear = -math.cos(math.radians(azimuth)) * math.cos(math.radians(elevation))
    shadow = 0.0 if near else max(0.0, lateral)
    cutoff = 16000.0 * (1.0 - 0.8 * shadow) - 2500.0 * max(0.0, rear)
    notch = 6500.0 + 45.0 * (elevation + 90.0)
    out = []
    for i in range(BINS):
        f = (i + 0.5) * RATE / 2.0 / BINS
        g = 1.0 / (1.0 + (f / cutoff) ** 4)
        if near:
            g *= 1.0 + 0.6 * lateral * math.exp(-((f - 3000.0) / 1800.0) ** 2)
        g *= 1.0 - 0.5 * math.exp(-((f - notch) / 900.0) ** 2)
        out.append(g * g + 1e-4)
    return out


def all_pole(power):
    r = []
    for k in range(ORDER + 1):
        r.append(sum(p * math.cos(math.pi * (i + 0.5) / BINS * k) for i, p in enumerate(power)) / BINS)
    a = [1.0] + [0.0] * ORDER
    e = r[0]
    for m in range(1, ORDER + 1):
        k = -sum(a[j] * r[m - j] for j in range(m)) / e
        a = [a[j] + k * a[m - j] if 0 < j < m else a[j] for j in range(m)] + [k] + a[m + 1:]
        e *= 1.0 - k * k
    # y = x + sum c_j y[n-j]: c_j = -a_j, poles pulled toward the centre.
    return [-a[j] * EXPANSION ** j for j in range(1, ORDER + 1)]


def entry_filters(index, elevation, azimuth):
    if (elevation, azimuth) == (0, 0):
        return [0.0] * ORDER, [0.0] * ORDER
    if (elevation, azimuth) == (0, 90):
        return LEFT_HORIZONTAL
    return all_pole(power_response(elevation, azimuth, True)), all_pole(power_response(elevation, azimuth, False))


def fmt(values):
    return ", ".join("%.6ff" % v for v in values)


def main():
    lines = ["// Written by make_direction_filters.py: do not edit by hand.",
             "// Per entry: source-side ear, then far ear, eight coefficients each."]
    lines.append("const float kSpDirectionCoefficients[35][2][8] = {")
    for i, (e, a) in enumerate(ENTRIES):
        near, far = entry_filters(i, e, a)
        lines.append("    {{%s},\n     {%s}},  // %d: %d/%d" % (fmt(near), fmt(far), i, e, a))
    lines.append("};")
    # Centre, front-side and rear-side loudspeakers (elevation 0).
    lines.append("const float kSpSpeakerCoefficients[3][2][8] = {")
    for name, azimuth in (("centre", 0.0), ("front side", 30.0), ("rear side", 110.0)):
        near = all_pole(power_response(0, azimuth, True))
        far = all_pole(power_response(0, azimuth, False))
        lines.append("    {{%s},\n     {%s}},  // %s" % (fmt(near), fmt(far), name))
    lines.append("};")
    with open("SpatialDirectionFilters.inc", "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
