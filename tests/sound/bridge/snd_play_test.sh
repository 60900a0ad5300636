#!/usr/bin/env bash
# snd-play over the example content: every bank loads and the run exits 0;
# malformed banks are refused with a code and a non-zero exit, never a
# crash or a hang.   usage: snd_play_test.sh SND_BANKGEN SND_PLAY
set -u
gen=$1 play=$2
dir=$(mktemp -d /tmp/xr-snd-play-XXXXXX)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$gen" --example "$dir" >/dev/null || fail "snd-bankgen --example"
out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --event play_tone_low --event not_loaded \
      --sound click --sound no_such_sound --seconds 0.2) || fail "example run exited $?: $out"
grep -q "bank Example.bnk (ID [0-9]*): result 1" <<<"$out" || fail "Example.bnk did not load: $out"
grep -q "event play_tone_low: playing ID [1-9]" <<<"$out" || fail "event not posted: $out"
grep -q "event not_loaded: playing ID 0" <<<"$out" || fail "unloaded event posted: $out"
grep -q "sound no_such_sound: playing ID [1-9]" <<<"$out" || fail "no click fallback: $out"

# --trace: a game sound makes one voice on game object 100 under the master
# bus, posts its play command, and the voice ends when the run stops (the
# bus is the master bus: the test of the bridge checks the same voice).
out=$(timeout 240 "$play" --base "$dir" --sound click --trace) || fail "voice trace run exited $?: $out"
[ "$(grep -c '^voice created: ' <<<"$out")" = 1 ] || fail "want one voice: $out"
grep -Eq "^voice created: node [0-9]+ game object 100 playing ID [1-9][0-9]* bus [1-9][0-9]*$" <<<"$out" \
  || fail "no voice on a bus: $out"
grep -Eq "^voice play posted: node [0-9]+ game object 100 " <<<"$out" || fail "no play command: $out"
grep -Eq "^voice ended: node [0-9]+ game object 100 " <<<"$out" || fail "voice never ended: $out"

# --trace shows the event's sound reaching voice creation on game object 100;
# the grouping node's events play its first sound and drive the tree.
out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --event play_tone_low --trace) || fail "trace run exited $?: $out"
grep -Eq "^play: node [0-9]+ game object 100 playing ID [1-9][0-9]* sample offset [0-9]+$" <<<"$out" \
  || fail "no trace line: $out"
out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --event set_group_volume --event play_group \
      --event pause_group --event resume_group --event stop_group --event set_music_battle \
      --event set_intensity_high --event set_threat --trace) || fail "group run exited $?: $out"
[ "$(grep -c '^play: ' <<<"$out")" = 1 ] || fail "group events: want one play: $out"

# A state that changes while the group plays reaches its voice, which
# gathers its parameters again (once a frame while the state fades).
out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --event play_group --state music_state=battle \
      --seconds 0.3 --trace) || fail "state run exited $?: $out"
grep -Eq "^voice regathered: node [0-9]+ game object 100 playing ID [1-9][0-9]*$" <<<"$out" \
  || fail "the voice did not hear the state: $out"

# Game parameters and states run in order with the posts; bad forms are refused.
out=$(timeout 240 "$play" --base "$dir" --param sfx_volume=40/250 --state music_state=battle --bank Example.bnk \
      --event play_tone_high --param threat=75 --seconds 0.1) || fail "param/state run exited $?: $out"
grep -q "param sfx_volume = 40 over 250 ms: result 1" <<<"$out" || fail "no param line: $out"
grep -q "state music_state = battle: result 1" <<<"$out" || fail "no state line: $out"
grep -q "param threat = 75 over 0 ms: result 1" <<<"$out" || fail "no param without fade: $out"
[ "$(grep -n . <<<"$out" | grep -m1 "event play_tone_high" | cut -d: -f1)" -gt \
  "$(grep -n . <<<"$out" | grep -m1 "state music_state" | cut -d: -f1)" ] || fail "steps out of order: $out"
for bad in "--param =1" "--param x" "--param x=" "--param x=1/" "--param x=1/-5" "--state g" "--state =s" "--state g="; do
  out=$(timeout 240 "$play" --base "$dir" $bad 2>&1); rc=$?
  [ "$rc" = 2 ] || fail "'$bad': exit $rc (want 2): $out"
done
"$gen" --malformed param-slot "$dir/Audio/iOS/Slot.bnk" || fail "snd-bankgen --malformed param-slot"
out=$(timeout 240 "$play" --base "$dir" --bank Slot.bnk 2>&1) || fail "param-slot bank: exit $?: $out"
grep -q "bank Slot.bnk (ID [0-9]*): result 1" <<<"$out" || fail "param-slot bank did not load: $out"

for kind in truncated chunk-size item-count item-size version media-offset attenuation-curves attenuation-slot; do
  "$gen" --malformed "$kind" "$dir/Audio/iOS/Bad.bnk" || fail "snd-bankgen --malformed $kind"
  out=$(timeout 240 "$play" --base "$dir" --bank Bad.bnk 2>&1); rc=$?
  [ "$rc" = 1 ] || fail "$kind: exit $rc (want 1): $out"
  grep -q "bank Bad.bnk (ID [0-9]*): result [0-9]*" <<<"$out" || fail "$kind: no result line: $out"
  grep -q "result 1$" <<<"$out" && fail "$kind: loaded: $out"
done

# The example's ADPCM and streamed sounds post; banks with broken media load
# (media are checked when a voice starts) and their events post.
[ -f "$dir/Audio/iOS/3000.smd" ] || fail "no streamed media file"
out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --event play_adpcm --event play_stream --seconds 0.1) \
  || fail "media run exited $?: $out"
grep -q "event play_adpcm: playing ID [1-9]" <<<"$out" || fail "ADPCM event not posted: $out"
grep -q "event play_stream: playing ID [1-9]" <<<"$out" || fail "streamed event not posted: $out"
for kind in rate-0 block-align 24-bit odd-last-chunk cue-count short-lvd; do
  "$gen" --malformed "$kind" "$dir/Audio/iOS/BadMedia.bnk" || fail "snd-bankgen --malformed $kind"
  out=$(timeout 240 "$play" --base "$dir" --bank BadMedia.bnk --event play_tone_low --seconds 0.1 2>&1) \
    || fail "$kind: exit $?: $out"
  grep -q "bank BadMedia.bnk (ID [0-9]*): result 1" <<<"$out" || fail "$kind: bank did not load: $out"
  grep -q "event play_tone_low: playing ID [1-9]" <<<"$out" || fail "$kind: event not posted: $out"
done

# --out captures the mix: the chord (C4 left at 261.63 in single precision,
# G4 right, half a second of 16-bit sine at 0.4 of full scale) from the
# first frame on, at the gain of
# its path (three fast 0 dB conversions of 0.99903899 each: the voice's
# volume, its path level and the master bus; full scale 32767), within one
# step, then silence. Headless runs render as fast as they can; two give the
# same bytes.
check_chord() {
  od -An -v -t d2 -j 46 "$1" | awk '
    { for (k = 1; k <= NF; k++) s[n++] = $k }
    function media(i, c,   x) {
      x = 0.4 * 32767 * sin(6.283185307179586 * (c ? 392.0 : 261.6300048828125) * i / 48000)
      return x < 0 ? -int(-x + 0.5) : int(x + 0.5)
    }
    END {
      if (n < 48000) { print "short capture: " n " samples"; exit 1 }
      f = 0.99903899 ^ 3
      for (i = 0; i < n / 2; i++) for (c = 0; c < 2; c++) {
        want = i < 24000 ? media(i, c) * f * 32767 / 32768 : 0
        d = s[2 * i + c] - want
        if (d > 1.001 || d < -1.001) { print "frame " i " channel " c ": " s[2 * i + c] ", want " want; exit 1 }
      }
    }' || return 1
}
for name in x y; do
  out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --event play_chord --seconds 2 --out "$dir/$name.wav" \
        --headless 2>&1) || fail "--out run exited $?: $out"
  grep -q "capture $dir/$name.wav: result 1" <<<"$out" || fail "no capture line: $out"
done
[ "$(stat -c %s "$dir/x.wav")" = $((46 + 94 * 1024 * 4)) ] || fail "want 2 s of stereo: $(stat -c %s "$dir/x.wav") bytes"
check_chord "$dir/x.wav" || fail "x.wav is not the chord"
cmp -s "$dir/x.wav" "$dir/y.wav" || fail "two headless runs differ"
# Music: the example's segment plays its 5 s sine from the first sample (the
# pre-entry plays) and stops at its end, sample 240000; then silence. The
# level is the path's, measured here; two headless runs give the same bytes.
check_music() {
  od -An -v -t d2 -j 46 "$1" | awk '
    { for (k = 1; k <= NF; k++) s[n++] = $k }
    END {
      if (n < 2 * 288000) { print "short capture: " n " samples"; exit 1 }
      for (i = 0; i < 240000; i++) { w = sin(6.283185307179586 * 330 * i / 48000); sw += s[2 * i] * w; ww += w * w }
      a = sw / ww
      if (a < 1000) { print "no sine: amplitude " a; exit 1 }
      for (i = 0; i < 288000; i++) {
        want = i < 240000 ? a * sin(6.283185307179586 * 330 * i / 48000) : 0
        d = s[2 * i] - want
        if (d > 2 + a * 0.001 || d < -2 - a * 0.001) { print "sample " i ": " s[2 * i] ", want " want; exit 1 }
      }
    }' || return 1
}
for name in m n; do
  out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --event play_music --seconds 6 --headless \
        --out "$dir/$name.wav" 2>&1) || fail "music run exited $?: $out"
done
check_music "$dir/m.wav" || fail "m.wav is not the music"
cmp -s "$dir/m.wav" "$dir/n.wav" || fail "two headless music runs differ"
out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --event play_music --seconds 6 --headless --trace) \
  || fail "music trace run exited $?: $out"
# Samples count from the engine's start: the callbacks fall where the cues
# lie after the entry (2 s to the verse, 4 s to the exit).
entry=$(sed -n 's/^music entry: value 1024 playing ID [1-9][0-9]* sample \([0-9]*\)$/\1/p' <<<"$out")
[ -n "$entry" ] || fail "no entry: $out"
grep -Eq "^music user cue: value [0-9]+ playing ID [1-9][0-9]* sample $((entry + 96000))$" <<<"$out" \
  || fail "no user cue: $out"
grep -Eq "^music exit: value 2048 playing ID [1-9][0-9]* sample $((entry + 192000))$" <<<"$out" || fail "no exit: $out"
[ "$(grep -c '^music bar: ' <<<"$out")" = 2 ] || fail "want two bars: $out"
[ "$(grep -c '^music beat: ' <<<"$out")" = 8 ] || fail "want eight beats: $out"

# Music containers: the playlist selects its three segments in turn and
# plays them a bar (96000 samples) apart; the switch reports its transition
# into the segment of "battle" (track 2901).
out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --event play_music_playlist --seconds 7 --headless \
      --trace) || fail "playlist trace run exited $?: $out"
[ "$(grep -c '^music playlist selection: ' <<<"$out")" = 3 ] || fail "want three selections: $out"
entries=$(sed -n 's/^music entry: value 1024 playing ID [1-9][0-9]* sample \([0-9]*\)$/\1/p' <<<"$out" | tr '\n' ' ')
read -r e1 e2 e3 <<<"$entries"
[ -n "${e3:-}" ] && [ $((e2 - e1)) = 96000 ] && [ $((e3 - e2)) = 96000 ] || fail "segments not a bar apart: $out"
out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --state music_state=battle --event play_music_switch \
      --seconds 1 --headless --trace) || fail "switch trace run exited $?: $out"
grep -Eq "^music transition: value 16384 playing ID [1-9][0-9]* sample [0-9]+$" <<<"$out" || fail "no transition: $out"
grep -Eq "^voice created: node 2901 " <<<"$out" || fail "battle's segment not playing: $out"

# Codec 4: the tone in the bank plays its three passes (1.5 s of C4 and G4
# at 0.4 of full scale) and is silent after them; the streamed mono sound
# is heard from "3001.smd".
[ -f "$dir/Audio/iOS/3001.smd" ] || fail "no streamed codec-4 file"
levels() { # file, first frame, last frame (exclusive), channels: the RMS and the peak
  od -An -v -t d2 -j 46 "$1" | awk -v a="$2" -v b="$3" -v ch="$4" '
    { for (k = 1; k <= NF; k++) { i = int(n / ch); if (i >= a && i < b) { s += $k * $k; m++; p = ($k < 0 ? -$k : $k) > p ? ($k < 0 ? -$k : $k) : p }; n++ } }
    END { printf "%d %d\n", m ? sqrt(s / m) : 0, p }'
}
out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --event play_tone_c4 --seconds 2 --out "$dir/c4.wav" \
      --headless 2>&1) || fail "codec-4 run exited $?: $out"
grep -q "event play_tone_c4: playing ID [1-9]" <<<"$out" || fail "codec-4 event not posted: $out"
for pass in 0 1 2; do
  read -r rms peak <<<"$(levels "$dir/c4.wav" $((pass * 24000 + 500)) $((pass * 24000 + 23500)) 2)"
  [ "$rms" -gt 8500 ] && [ "$rms" -lt 10000 ] || fail "codec-4 pass $pass: RMS $rms, want about 9260"
done
read -r rms peak <<<"$(levels "$dir/c4.wav" 72000 96256 2)"
[ "$peak" -le 1 ] || fail "codec-4 tone not silent after three passes: peak $peak"
out=$(timeout 240 "$play" --base "$dir" --bank Example.bnk --event play_stream_c4 --seconds 1 --out "$dir/s4.wav" \
      --headless 2>&1) || fail "streamed codec-4 run exited $?: $out"
read -r rms peak <<<"$(levels "$dir/s4.wav" 1000 40000 2)"
[ "$rms" -gt 1000 ] || fail "streamed codec-4 sound not heard: RMS $rms"

# Codec 10 (AAC): the stereo tone in the bank (0.5 s of E4 and B4 at 0.4 of
# full scale, decoded once the worker has opened it) and the mono sound
# streamed from "3002.smd".
[ -f "$dir/Audio/iOS/3002.smd" ] || fail "no streamed AAC file"
# A headless run renders as fast as it can while the worker opens the media
# on its own thread, so the sound may start well into the capture: 6 s are
# captured and the sound is looked for after its onset.
onset_of() {
  od -An -v -t d2 -j 46 "$1" | awk '
    { for (k = 1; k <= NF; k++) { if (($k > 1000 || $k < -1000) && !found) { print int(n / 2); found = 1 }; n++ } }'
}
out=$(timeout 240 "$play" --base "$dir" --headless --bank Example.bnk --event play_tone_aac --seconds 6 \
      --out "$dir/aac.wav" 2>&1) || fail "AAC run exited $?: $out"
grep -q "event play_tone_aac: playing ID [1-9]" <<<"$out" || fail "AAC event not posted: $out"
# The tone lasts its 24000 frames from its onset, then silence.
onset=$(onset_of "$dir/aac.wav")
[ -n "$onset" ] && [ "$onset" -lt 240000 ] || fail "AAC tone not heard within 5 s: onset '$onset'"
read -r rms peak <<<"$(levels "$dir/aac.wav" $((onset + 1000)) $((onset + 23000)) 2)"
[ "$rms" -gt 8500 ] && [ "$rms" -lt 10000 ] || fail "AAC tone: RMS $rms, want about 9270"
read -r rms peak <<<"$(levels "$dir/aac.wav" $((onset + 25000)) 288000 2)"
[ "$peak" -le 1 ] || fail "AAC tone not silent after it: peak $peak"
out=$(timeout 240 "$play" --base "$dir" --headless --bank Example.bnk --event play_stream_aac --seconds 6 \
      --out "$dir/saac.wav" 2>&1) || fail "streamed AAC run exited $?: $out"
onset=$(onset_of "$dir/saac.wav")
[ -n "$onset" ] && [ "$onset" -lt 240000 ] || fail "streamed AAC sound not heard within 5 s: onset '$onset'"
read -r rms peak <<<"$(levels "$dir/saac.wav" $((onset + 1000)) $((onset + 36000)) 2)"
[ "$rms" -gt 1000 ] || fail "streamed AAC sound not heard: RMS $rms"

# The sounds on source plug-ins: the tone for its second, the sweep for its
# two seconds and the synthesiser until the run ends.
for ev in source_tone:48000 source_sweep:96000 source_synth:0; do
  name=${ev%%:*} length=${ev##*:}
  out=$(timeout 240 "$play" --base "$dir" --headless --bank Example.bnk --event "$name" --seconds 2.5 \
        --out "$dir/$name.wav" 2>&1) || fail "$name run exited $?: $out"
  grep -q "event $name: playing ID [1-9]" <<<"$out" || fail "$name not posted: $out"
  [ "$length" = 0 ] && length=110000
  read -r rms peak <<<"$(levels "$dir/$name.wav" 2048 $((length - 2048)) 2)"
  [ "$rms" -gt 1000 ] || fail "$name not heard: RMS $rms"
  if [ "$length" -lt 110000 ]; then
    read -r rms peak <<<"$(levels "$dir/$name.wav" $((length + 6144)) 115000 2)"
    [ "$peak" -le 1 ] || fail "$name not silent after its end: peak $peak"
  fi
done

out=$(timeout 240 "$play" --base "$dir/missing" 2>&1); rc=$?
[ "$rc" = 1 ] || fail "missing base: exit $rc: $out"
grep -q "did not start" <<<"$out" || fail "missing base: no message: $out"
echo "snd-play: 1 passed, 0 failed"
