#!/usr/bin/env bash
# Synthesises the game's sound effects (assets/FX/<ClipName>.wav) and the background music loop
# (assets/Music/Background.ogg) with sox. Every file is mono, 22050 Hz, 16-bit; the output is the same
# on every run (sox -R fixes the noise generator's seed).
#
# Usage: assets/tools/make-sounds.sh [output-assets-dir]    (default: the assets/ folder of this tree)
# Needs: sox with Ogg Vorbis support (Debian: apt-get install sox; libsox-fmt-base carries Vorbis).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
assets="${1:-$(dirname "$here")}"
fx="$assets/FX"
music="$assets/Music"
mkdir -p "$fx" "$music"

command -v sox >/dev/null || { echo "make-sounds: sox is not installed (apt-get install sox)" >&2; exit 1; }
formats="$(sox --help 2>/dev/null | grep "AUDIO FILE FORMATS" || true)"
[[ " $formats " == *" vorbis "* ]] ||
  { echo "make-sounds: this sox cannot write Ogg Vorbis (apt-get install libsox-fmt-base)" >&2; exit 1; }

rate=22050
# Repeatable noise, no dither, errors only. Intermediate files are 32-bit float so mixing loses nothing.
SOX=(sox -R -D -V1)
RAW=(-r "$rate" -c 1 -e floating-point -b 32)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A fresh file name in the work folder (helpers run in subshells, so no shared counter).
tmpfile() { mktemp --suffix=.wav -p "$work"; }

# tone LEN WAVE FREQ DECAY_DB [sox effects...]: prints the path of a new tone of LEN seconds whose level
# falls exponentially by DECAY_DB over its length (a plucked or struck envelope), closing with a short
# fade so that a tone cut before it has died away does not click.
# FREQ may be a sweep ("800/2000") or a note name ("E6").
tone() {
  local len=$1 wave=$2 freq=$3 depth=$4; shift 4
  local out envRate attack
  out="$(tmpfile)"
  envRate="$(awk -v l="$len" 'BEGIN { printf "%.6f", 1 / l }')"
  # The attack is 1 % of the length but at least 3 ms, so a short tone does not click.
  attack="$(awk -v l="$len" 'BEGIN { a = 0.3 / l; if (a < 1) a = 1; printf "%.3f", a }')"
  "${SOX[@]}" -n "${RAW[@]}" "$out" synth "$len" "$wave" "$freq" \
    synth "$len" exp amod "$envRate" 0 0 "$attack" "$(awk -v d="$depth" 'BEGIN { print d / 2 }')" \
    fade h 0 "$len" "$(awk -v l="$len" 'BEGIN { r = l / 4; if (r > 0.03) r = 0.03; print r }')" "$@"
  echo "$out"
}

# held LEN WAVE FREQ ATTACK RELEASE [sox effects...]: a sustained tone with soft ends.
held() {
  local len=$1 wave=$2 freq=$3 attack=$4 release=$5; shift 5
  local out
  out="$(tmpfile)"
  "${SOX[@]}" -n "${RAW[@]}" "$out" synth "$len" "$wave" "$freq" fade h "$attack" "$len" "$release" "$@"
  echo "$out"
}

# noise LEN COLOUR ATTACK RELEASE [sox effects...]: a burst of noise with soft ends.
noise() {
  local len=$1 colour=$2 attack=$3 release=$4; shift 4
  local out
  out="$(tmpfile)"
  "${SOX[@]}" -n "${RAW[@]}" "$out" synth "$len" "$colour" fade h "$attack" "$len" "$release" "$@"
  echo "$out"
}

# at OFFSET FILE [GAIN_DB]: prints a copy of FILE delayed by OFFSET seconds and scaled by GAIN_DB.
at() {
  local out
  out="$(tmpfile)"
  "${SOX[@]}" "$2" "$out" gain "${3:-0}" pad "$1"
  echo "$out"
}

# finish NAME FILE PEAK_DB [sox effects...]: writes FX/NAME.wav, normalised to PEAK_DB, with silent
# lead-in and tail trimmed and a short fade at the end so it never clicks.
finish() {
  local name=$1 in=$2 peak=$3; shift 3
  "${SOX[@]}" "$in" -r "$rate" -c 1 -e signed-integer -b 16 "$fx/$name.wav" gain -6 "$@" \
    silence 1 1 -60d reverse silence 1 1 -60d fade h 0.01 reverse gain -n "$peak"
}

# mix FILE...: prints the sum of the files (shorter ones padded with silence), each scaled by 1/N so the
# sum cannot clip; relative levels are set with `at`'s gain and the result is normalised by `finish`.
mix() {
  local out args=() weight
  out="$(tmpfile)"
  if [ $# -eq 1 ]; then cp "$1" "$out"; echo "$out"; return; fi
  weight="$(awk -v n=$# 'BEGIN { printf "%.6f", 1 / n }')"
  for f in "$@"; do args+=(-v "$weight" "$f"); done
  "${SOX[@]}" -m "${args[@]}" "$out"
  echo "$out"
}

# ---------------------------------------------------------------------------------------------------
# Effects. Each is named after its AudioClips member (values 0-14).

# 0 ButtonTap: a soft, short wooden click.
make_ButtonTap() {
  local body tick grit
  body="$(tone 0.05 sine 520 60)"
  tick="$(tone 0.03 sine 1750 60)"
  grit="$(noise 0.012 whitenoise 0.001 0.01 highpass 2500 lowpass 7000)"
  finish ButtonTap "$(mix "$body" "$(at 0 "$tick" -6)" "$(at 0 "$grit" -16)")" -8
}

# 1 CoinJingle: the classic two-note coin pickup, B5 then a ringing E6 with a little shimmer.
make_CoinJingle() {
  local first second shimmer
  first="$(tone 0.09 square B5 18 lowpass 4500)"
  second="$(tone 0.55 square E6 55 lowpass 4500)"
  shimmer="$(tone 0.45 sine E7 60)"
  finish CoinJingle "$(mix "$first" "$(at 0.075 "$second")" "$(at 0.075 "$shimmer" -14)")" -3 \
    reverb 30 50 40
}

# struck metal: a fundamental with an inharmonic partial, like a small coin.
coinTick() {
  local f=$1 len=${2:-0.09}
  mix "$(tone "$len" sine "$f" 60)" "$(at 0 "$(tone "$len" sine "$(awk -v f="$f" 'BEGIN { print f * 2.76 }')" 70)" -9)"
}

# 2 CoinSlide: a handful of coins sliding onto a pile: quickening ticks over a soft hiss.
make_CoinSlide() {
  local parts=() offsets=(0 0.055 0.1 0.14 0.175 0.205 0.23) freqs=(2100 2350 2250 2600 2480 2800 2950)
  local i
  for i in "${!offsets[@]}"; do
    parts+=("$(at "${offsets[$i]}" "$(coinTick "${freqs[$i]}")" "-$((i / 2))")")
  done
  parts+=("$(at 0 "$(noise 0.3 pinknoise 0.06 0.18 bandpass 4500 1.2q)" -20)")
  finish CoinSlide "$(mix "${parts[@]}")" -4 reverb 20 50 30
}

# 3 CoinTick: one bright metallic tick.
make_CoinTick() {
  finish CoinTick "$(coinTick 2640 0.08)" -6
}

# 4 LevelLose: a gentle falling "wah-wah-wah-waah" on a soft brass-like tone.
make_LevelLose() {
  local notes=(G4 F#4 F4) parts=() i t=0
  for i in "${!notes[@]}"; do
    parts+=("$(at "$t" "$(held 0.34 sawtooth "${notes[$i]}" 0.03 0.1 lowpass 1400 lowpass 1400)")")
    t="$(awk -v t="$t" 'BEGIN { print t + 0.36 }')"
  done
  parts+=("$(at "$t" "$(held 1.0 sawtooth E4 0.04 0.45 lowpass 1200 lowpass 1200 tremolo 5.5 35)")")
  finish LevelLose "$(mix "${parts[@]}")" -4 reverb 35 50 50
}

# 5 LevelWin: a rising major fanfare ending on a bright held chord.
make_LevelWin() {
  local notes=(C5 E5 G5) parts=() i t=0
  for i in "${!notes[@]}"; do
    parts+=("$(at "$t" "$(tone 0.22 square "${notes[$i]}" 30 lowpass 3500)")")
    parts+=("$(at "$t" "$(tone 0.22 sine "${notes[$i]}" 30)" -4)")
    t="$(awk -v t="$t" 'BEGIN { print t + 0.11 }')"
  done
  for nn in C6 E6 G5 C5; do
    parts+=("$(at "$t" "$(tone 0.9 square "$nn" 40 lowpass 3500)" -4)")
    parts+=("$(at "$t" "$(tone 0.9 sine "$nn" 35)" -4)")
  done
  parts+=("$(at "$t" "$(tone 0.7 sine C7 60)" -14)")
  finish LevelWin "$(mix "${parts[@]}")" -3 reverb 40 50 60
}

# 6 MessagePing: a light two-tone ping, up a fourth.
make_MessagePing() {
  local a b
  a="$(mix "$(tone 0.35 sine E6 50)" "$(at 0 "$(tone 0.25 sine E7 60)" -12)")"
  b="$(mix "$(tone 0.5 sine A6 50)" "$(at 0 "$(tone 0.3 sine A7 60)" -12)")"
  finish MessagePing "$(mix "$a" "$(at 0.09 "$b")")" -4 reverb 25 50 40
}

# 7 Slide: a soft airy whoosh for panels sliding in.
make_Slide() {
  local air tone1
  air="$(noise 0.3 pinknoise 0.12 0.16 bandpass 1400 0.7q lowpass 5000)"
  tone1="$(held 0.28 sine 380/900 0.1 0.15)"
  finish Slide "$(mix "$air" "$(at 0 "$tone1" -16)")" -9
}

# 8 DropSlide: a falling whoosh, pitch sweeping down.
make_DropSlide() {
  local sweep air
  sweep="$(held 0.32 sine 1100/280 0.02 0.14)"
  air="$(noise 0.3 pinknoise 0.04 0.2 bandpass 900 0.8q)"
  finish DropSlide "$(mix "$(at 0 "$sweep" -5)" "$air")" -6
}

# marimba NOTE LEN: a wooden bar: fundamental plus the fourth harmonic, quick decay.
marimba() {
  local note=$1 len=${2:-0.45}
  mix "$(tone "$len" sine "$note" 55)" "$(at 0 "$(tone "$(awk -v l="$len" 'BEGIN { print l / 3 }')" sine "$(awk -v n="$note" 'BEGIN { print n * 4 }')" 60)" -14)"
}

# 9 OnTurn: a warm wooden "ding-dong" rising a fourth, to say it is your move.
make_OnTurn() {
  # G5 = 783.99 Hz, C6 = 1046.50 Hz
  finish OnTurn "$(mix "$(marimba 783.99)" "$(at 0.12 "$(marimba 1046.50 0.55)")")" -5 reverb 25 50 40
}

# 10 WaterDroplet: a drop falling into water: a quick upward "bloop" with a tiny second ripple.
make_WaterDroplet() {
  local drop ripple
  drop="$(tone 0.075 sine 700/2100 45)"
  ripple="$(tone 0.05 sine 1300/2700 50)"
  finish WaterDroplet "$(mix "$drop" "$(at 0.055 "$ripple" -12)")" -3 reverb 15 50 30
}

# 11 WrongTap: a short low double buzz.
make_WrongTap() {
  local buzz
  buzz="$(mix "$(held 0.12 square 130 0.004 0.02)" "$(at 0 "$(held 0.12 sawtooth 137 0.004 0.02)" -3)")"
  finish WrongTap "$(mix "$buzz" "$(at 0.16 "$buzz")")" -2 lowpass 2400 lowpass 2400
}

# 12 Sparkle: a shower of high glassy twinkles as the board clears.
make_Sparkle() {
  local offsets=(0 0.04 0.09 0.12 0.17 0.21 0.26 0.3 0.36 0.41 0.47 0.54)
  local notes=(E7 A7 C8 G7 D7 B7 E7 C8 A7 G7 D8 E8)
  local parts=() i
  for i in "${!offsets[@]}"; do
    parts+=("$(at "${offsets[$i]}" "$(tone 0.22 sine "${notes[$i]}" 60)" "-$(( (i * 7) % 9 ))")")
  done
  parts+=("$(at 0 "$(noise 0.6 whitenoise 0.2 0.35 highpass 6000)" -26)")
  finish Sparkle "$(mix "${parts[@]}")" -4 reverb 50 50 70
}

# 13 FourMatched: a bright rising arpeggio over three octaves, ringing out.
make_FourMatched() {
  local notes=(C5 E5 G5 C6 E6 G6 C7) parts=() i t=0 len
  for i in "${!notes[@]}"; do
    len=0.35
    [ "$i" -eq $(( ${#notes[@]} - 1 )) ] && len=0.9
    parts+=("$(at "$t" "$(mix "$(tone "$len" pluck "${notes[$i]}" 45)" "$(at 0 "$(tone "$len" sine "${notes[$i]}" 50)" -3)")")")
    t="$(awk -v t="$t" 'BEGIN { print t + 0.065 }')"
  done
  finish FourMatched "$(mix "${parts[@]}")" -2 reverb 45 50 60
}

# 14 ChatBubble: a round "blip-bloop" as a speech bubble pops up.
make_ChatBubble() {
  local one two
  one="$(tone 0.09 sine 320/720 40)"
  two="$(tone 0.12 sine 520/1040 45)"
  finish ChatBubble "$(mix "$one" "$(at 0.085 "$two" -2)")" -4 reverb 15 50 30
}

clips=(ButtonTap CoinJingle CoinSlide CoinTick LevelLose LevelWin MessagePing Slide DropSlide OnTurn
       WaterDroplet WrongTap Sparkle FourMatched ChatBubble)
for clip in "${clips[@]}"; do
  "make_$clip"
done

# ---------------------------------------------------------------------------------------------------
# Background music: a calm 48-second loop in C major at 80 beats a minute (16 bars of 3 s): a soft pad,
# a round bass, a harp-like eighth-note arpeggio and a sparse bell melody. The part of every note and of
# the reverb that rings past the end of bar 16 is folded back onto the start, so the loop is seamless.

bpm=80
beat="$(awk -v b=$bpm 'BEGIN { print 60 / b }')"
bars=16
loopLen="$(awk -v b="$beat" -v n=$bars 'BEGIN { print b * 4 * n }')"

# MIDI note number to frequency.
hz() { awk -v m="$1" 'BEGIN { printf "%.3f", 440 * 2 ^ ((m - 69) / 12) }'; }
# bar start time, plus an offset in beats.
when() { awk -v bar="$1" -v off="${2:-0}" -v b="$beat" 'BEGIN { printf "%.4f", (bar * 4 + off) * b }'; }

# The chords: root (bass) and the four chord tones of the pad/arpeggio, as MIDI numbers.
#   Cmaj7 Am7 Fmaj7 G6 | Cmaj7 Em7 Fmaj7 G | Am7 Fmaj7 Cmaj7 G | Dm7 Fmaj7 Gsus4 G
chords=(
  "48 60 64 67 71" "45 57 60 64 67" "41 57 60 65 69" "43 59 62 67 64"
  "48 60 64 67 71" "40 55 59 64 67" "41 57 60 65 69" "43 59 62 67 71"
  "45 57 60 64 67" "41 57 60 65 69" "48 60 64 67 71" "43 59 62 67 71"
  "50 57 60 62 65" "41 57 60 65 69" "43 55 60 62 67" "43 55 59 62 67"
)
# Arpeggio shape over the chord tones (indexes 1-4 of a chord; 5 = top tone an octave up).
arp=(1 2 3 4 5 4 3 2)
# A sparse melody: "bar beat midi" triples.
melody=(
  "0 0 76" "0 2 79" "1 0 76" "1 2 72" "2 0 77" "2 2 76" "3 0 74"
  "4 0 76" "4 2 79" "5 0 83" "5 2 79" "6 0 81" "6 2 77" "7 0 74" "7 3 79"
  "8 0 76" "8 2 72" "9 0 77" "9 2 81" "10 0 79" "10 2 76" "11 0 74" "11 2 71"
  "12 0 74" "12 2 77" "13 0 76" "13 2 72" "14 0 74" "15 0 71" "15 2 74"
)

# sumWeighted OUT WEIGHT FILE...: OUT = WEIGHT x (sum of the files).
sumWeighted() {
  local out=$1 weight=$2 args=() f; shift 2
  if [ $# -eq 1 ]; then "${SOX[@]}" -v "$weight" "$1" "$out"; return; fi
  for f in "$@"; do args+=(-v "$weight" "$f"); done
  "${SOX[@]}" -m "${args[@]}" "$out"
}

# layer OUT FILE...: sums many placed notes (in batches, each note at a fixed weight of 1/40, which
# leaves room for the few that overlap) and normalises the layer to -3 dBFS.
layer() {
  local out=$1; shift
  local batch=() merged=() f
  for f in "$@"; do
    batch+=("$f")
    if [ ${#batch[@]} -ge 40 ]; then merged+=("$(tmpfile)"); sumWeighted "${merged[-1]}" 0.025 "${batch[@]}"; batch=(); fi
  done
  if [ ${#batch[@]} -gt 0 ]; then merged+=("$(tmpfile)"); sumWeighted "${merged[-1]}" 0.025 "${batch[@]}"; fi
  sumWeighted "$work/layer.wav" 1 "${merged[@]}"
  "${SOX[@]}" "$work/layer.wav" "$out" gain -n -3
}

barLen="$(awk -v b="$beat" 'BEGIN { print b * 4 }')"
padNotes=() bassNotes=() arpNotes=() melNotes=()
for bar in $(seq 0 $((bars - 1))); do
  read -r root t1 t2 t3 t4 <<<"${chords[$bar]}"
  tones=("$root" "$t1" "$t2" "$t3" "$t4" $((t1 + 12)))
  # Pad: the four chord tones on a mellow triangle, overlapping the next bar a little.
  padLen="$(awk -v l="$barLen" 'BEGIN { print l + 0.8 }')"
  pad="$(mix \
    "$(held "$padLen" triangle "$(hz "$t1")" 0.9 1.2 sinc -1800)" \
    "$(held "$padLen" triangle "$(hz "$t2")" 0.9 1.2 sinc -1800)" \
    "$(held "$padLen" triangle "$(hz "$t3")" 0.9 1.2 sinc -1800)" \
    "$(held "$padLen" sine "$(hz "$t4")" 0.9 1.2)")"
  padNotes+=("$(at "$(when "$bar")" "$pad")")
  # Bass: root on beats 1 and 3 (beat 3 an octave up on every other bar).
  bassNotes+=("$(at "$(when "$bar")" "$(tone 1.4 sine "$(hz "$root")" 24 lowpass 600)")")
  second=$root; [ $((bar % 2)) -eq 1 ] && second=$((root + 12))
  bassNotes+=("$(at "$(when "$bar" 2)" "$(tone 1.4 sine "$(hz "$second")" 24 lowpass 600)")")
  # Arpeggio: eighth notes, plucked.
  for step in "${!arp[@]}"; do
    midi=${tones[${arp[$step]}]}
    off="$(awk -v s="$step" 'BEGIN { print s / 2 }')"
    gainDb=-3; [ $((step % 2)) -eq 0 ] && gainDb=0
    arpNotes+=("$(at "$(when "$bar" "$off")" "$(tone 1.2 pluck "$(hz "$midi")" 40 sinc -2600)" "$gainDb")")
  done
done
for m in "${melody[@]}"; do
  read -r bar b midi <<<"$m"
  f="$(hz "$midi")"
  note="$(mix "$(tone 2.2 sine "$f" 45)" "$(at 0 "$(tone 1.2 sine "$(awk -v f="$f" 'BEGIN { print f * 2 }')" 55)" -15)")"
  melNotes+=("$(at "$(when "$bar" "$b")" "$note")")
done

layer "$work/pad.wav" "${padNotes[@]}"
layer "$work/bass.wav" "${bassNotes[@]}"
layer "$work/arp.wav" "${arpNotes[@]}"
layer "$work/mel.wav" "${melNotes[@]}"

# Layer balance (each layer was normalised to -3 dBFS): pad -9 dB, bass -6 dB, arpeggio -6 dB, melody -10 dB.
"${SOX[@]}" -m -v 0.355 "$work/pad.wav" -v 0.5 "$work/bass.wav" -v 0.5 "$work/arp.wav" -v 0.316 "$work/mel.wav" \
  "$work/dry.wav"
"${SOX[@]}" "$work/dry.wav" "$work/wet.wav" gain -6 pad 0 6 reverb 55 50 85 20 0 0

# Fold the tail past the loop's end back onto its start.
"${SOX[@]}" "$work/wet.wav" "$work/head.wav" trim 0 "$loopLen"
"${SOX[@]}" "$work/wet.wav" "$work/tail.wav" trim "$loopLen"
"${SOX[@]}" -m -v 1 "$work/head.wav" -v 1 "$work/tail.wav" "$work/folded.wav" trim 0 "$loopLen"
"${SOX[@]}" "$work/folded.wav" -r "$rate" -c 1 -C 4 "$music/Background.ogg" gain -n -4

echo "make-sounds: wrote ${#clips[@]} effects to $fx and Background.ogg to $music"
