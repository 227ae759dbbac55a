#!/usr/bin/env python3
"""Synthesises the demo's input: about 10 s of a voice-like tone singing a phrase in C major.

Each note is a fundamental with decaying harmonics shaped by two vowel-like resonances, a
gentle 5 Hz vibrato that sets in after the attack, and a soft attack and release; the phrase
has rests between its lines. Writes a mono 32-bit float WAV at 48 kHz and a JSON file that
lists the notes (start and end in seconds, MIDI note number), which plot_demo.py reads to
draw the expected harmony.

Usage: make_demo_input.py OUT.wav OUT.json
"""
import json
import struct
import sys

import numpy as np

RATE = 48000
LEAD_IN = 0.3  # seconds of silence before the first note

# (MIDI note or None for a rest, seconds): three short lines of a tune in C major.
PHRASE = [
    (64, 0.6), (67, 0.6), (69, 0.6), (67, 0.9), (None, 0.4),
    (64, 0.6), (62, 0.6), (60, 1.2), (None, 0.5),
    (65, 0.6), (69, 0.6), (67, 0.6), (62, 0.6), (60, 1.3),
]
TAIL = 0.3

VIBRATO_HZ = 5.0
VIBRATO_CENTS = 20.0
VIBRATO_ONSET = 0.25  # seconds after a note starts until the vibrato is fully in
ATTACK = 0.06
RELEASE = 0.08
FORMANTS = [(700.0, 130.0), (1150.0, 160.0), (2600.0, 250.0)]  # centre and width in Hz, an "ah"


def midi_to_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def vowel_gain(freq):
    """Gain of the harmonic at `freq`: a gentle roll-off plus resonances."""
    gain = 0.25
    for centre, width in FORMANTS:
        gain += 1.0 / (1.0 + ((freq - centre) / width) ** 2)
    return gain


def sing(note, seconds):
    """One note: harmonic tone with vibrato and a raised-cosine attack and release."""
    t = np.arange(int(round(seconds * RATE))) / RATE
    onset = np.clip(t / VIBRATO_ONSET, 0.0, 1.0)
    cents = VIBRATO_CENTS * onset * np.sin(2 * np.pi * VIBRATO_HZ * t)
    f0 = midi_to_hz(note) * 2.0 ** (cents / 1200.0)
    phase = 2 * np.pi * np.cumsum(f0) / RATE
    tone = np.zeros_like(t)
    for k in range(1, 40):
        freq = k * midi_to_hz(note)
        if freq > 0.45 * RATE:
            break
        tone += vowel_gain(freq) / k ** 0.8 * np.sin(k * phase)
    envelope = np.ones_like(t)
    rise = t < ATTACK
    envelope[rise] = 0.5 - 0.5 * np.cos(np.pi * t[rise] / ATTACK)
    fall = t > seconds - RELEASE
    envelope[fall] = 0.5 - 0.5 * np.cos(np.pi * (seconds - t[fall]) / RELEASE)
    return tone * envelope


def phrase_audio():
    pieces = [np.zeros(int(LEAD_IN * RATE))]
    notes = []
    now = LEAD_IN
    for note, seconds in PHRASE:
        if note is None:
            pieces.append(np.zeros(int(round(seconds * RATE))))
        else:
            pieces.append(sing(note, seconds))
            notes.append({"start": round(now, 6), "end": round(now + seconds, 6), "midi": note})
        now += seconds
    pieces.append(np.zeros(int(TAIL * RATE)))
    audio = np.concatenate(pieces)
    audio *= 0.5 / np.max(np.abs(audio))  # peak at -6 dBFS, room for the voices
    return audio.astype("<f4"), notes


def write_float_wav(path, samples):
    data = samples.tobytes()
    fmt = struct.pack("<IHHIIHH", 16, 3, 1, RATE, RATE * 4, 4, 32)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        out.write(b"fmt " + fmt + b"data" + struct.pack("<I", len(data)) + data)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_demo_input.py OUT.wav OUT.json")
    audio, notes = phrase_audio()
    write_float_wav(sys.argv[1], audio)
    with open(sys.argv[2], "w") as out:
        json.dump({"sample_rate": RATE, "key": 0, "scale": 0, "notes": notes}, out, indent=1)
    print(f"make_demo_input: wrote {sys.argv[1]} ({len(audio) / RATE:.1f} s) and {sys.argv[2]}")


if __name__ == "__main__":
    main()
