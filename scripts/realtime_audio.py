#!/usr/bin/env python3
"""Input and comparison for scripts/check-realtime.sh.

  realtime_audio.py input OUT.wav SECONDS RATE [LEADING_SILENCE_SECONDS]
      Writes a mono 32-bit float WAV: a sung-like phrase (harmonics, vibrato, note changes,
      short rests, all shorter than the plugin's idle hold) whose very first sample is loud,
      optionally after the given seconds of exact silence.
  realtime_audio.py compare CAPTURED.wav OFFLINE.wav OFFLINE_START LENGTH
      Aligns the capture on its first non-zero sample (the first input sample, which the dry
      path passes at once) with frame OFFLINE_START of the offline render and requires LENGTH
      frames of both channels to be equal bit for bit, with the voices audible (the channels
      differing in most frames).
"""
import struct
import sys

import numpy as np


def read_float_wav(path):
    """Returns (rate, frames x channels float32 array) of a 32-bit float WAV (plain or extensible)."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        sys.exit(f"realtime_audio: {path} is not a WAV file")
    position, channels, rate, samples = 12, None, None, None
    while position + 8 <= len(data):
        chunk, size = data[position:position + 4], struct.unpack("<I", data[position + 4:position + 8])[0]
        body = data[position + 8:position + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            if tag != 3 or bits != 32:
                sys.exit(f"realtime_audio: {path} is not 32-bit float")
        elif chunk == b"data":
            samples = np.frombuffer(body, dtype="<f4")
        position += 8 + size + (size & 1)
    if channels is None or samples is None:
        sys.exit(f"realtime_audio: {path} has no format or no data")
    return rate, samples[: len(samples) // channels * channels].reshape(-1, channels)


def write_float_wav(path, samples, rate):
    body = np.asarray(samples, dtype="<f4").tobytes()
    header = b"RIFF" + struct.pack("<I", 36 + len(body)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 3, 1, rate, rate * 4, 4, 32)
    header += b"data" + struct.pack("<I", len(body))
    open(path, "wb").write(header + body)


def phrase(seconds, rate):
    # MIDI notes and lengths in seconds; None is a rest of 0.2 s, shorter than the idle hold.
    tune = [(60, 0.7), (64, 0.5), (67, 0.9), (None, 0.2), (65, 0.6), (69, 0.6), (62, 1.1),
            (None, 0.2), (57, 0.8), (71, 0.4), (72, 1.2), (55, 0.7)]
    out = []
    rng = np.random.default_rng(7)
    while sum(len(part) for part in out) < seconds * rate:
        for note, length in tune:
            count = int(length * rate)
            t = np.arange(count) / rate
            if note is None:
                out.append(np.zeros(count))
                continue
            f0 = 440.0 * 2.0 ** ((note - 69) / 12)
            phase = 2 * np.pi * f0 * (t + 0.004 / 5.0 * np.sin(2 * np.pi * 5.0 * t))
            tone = sum(0.3 / k * np.sin(k * phase + 1.0) for k in range(1, 7))
            envelope = np.minimum(1.0, np.minimum((t + 0.01) / 0.03, (length - t) / 0.03))
            out.append(tone * envelope + rng.uniform(-0.003, 0.003, count))
    return np.concatenate(out)[: int(seconds * rate)]


def make_input(path, seconds, rate, silence=0.0):
    samples = phrase(float(seconds), int(rate))
    assert abs(samples[0]) > 1e-3, "the first sample must be loud"
    samples = np.concatenate([np.zeros(int(float(silence) * int(rate))), samples])
    write_float_wav(path, samples, int(rate))


def compare(captured_path, offline_path, offline_start, length):
    offline_start, length = int(offline_start), int(length)
    _, captured = read_float_wav(captured_path)
    _, offline = read_float_wav(offline_path)
    loud = np.flatnonzero(captured[:, 0] != 0.0)
    if len(loud) == 0:
        sys.exit("realtime_audio: the capture is silent")
    start = loud[0]
    if len(captured) - start < length:
        sys.exit(f"realtime_audio: only {len(captured) - start} frames captured after the first loud one, "
                 f"{length} needed")
    if np.any(offline[:offline_start] != 0.0) or offline[offline_start, 0] == 0.0:
        sys.exit("realtime_audio: the offline render does not start where the input does")
    # The dry path is the same on both channels; the panned voices make them differ.
    voiced = np.count_nonzero(captured[start:start + length, 0] != captured[start:start + length, 1])
    if voiced < length // 2:
        sys.exit(f"realtime_audio: the voices are missing: only {voiced} of {length} frames differ between channels")
    a = captured[start:start + length].view(np.uint32)
    b = offline[offline_start:offline_start + length].view(np.uint32)
    differing = np.flatnonzero(np.any(a != b, axis=1))
    if len(differing):
        first = differing[0]
        sys.exit(f"realtime_audio: {len(differing)} of {length} frames differ from the offline render, "
                 f"first at frame {first}: {captured[start + first]} against {offline[offline_start + first]}")
    print(f"realtime_audio: {length} frames ({length / 48000:.1f} s at 48 kHz) equal to the offline render, "
          f"aligned at capture frame {start}")


if __name__ == "__main__":
    commands = {"input": make_input, "compare": compare}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](*sys.argv[2:])
