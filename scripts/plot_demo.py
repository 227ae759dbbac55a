#!/usr/bin/env python3
"""Draws the demo figure: spectrograms of the input and of Velmora's output, with the
harmony the plugin should sing drawn over the output.

The expected lines follow the harmony mapping for the default settings (key C major, voices
+2, +4 and -7 scale degrees from the sung note, voice 4 off). The sung notes come from the
JSON that make_demo_input.py writes; for any other input they are estimated from the input
itself with a plain autocorrelation pitch tracker.

Usage: plot_demo.py INPUT.wav OUTPUT.wav FIGURE.png [NOTES.json]
"""
import json
import struct
import sys

import numpy as np

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

KEY, SCALE = 0, 0
VOICES = [(+2, "voice 1: +2 degrees", "#00d0ff"), (+4, "voice 2: +4 degrees", "#7dff5a"),
          (-7, "voice 3: \u22127 degrees (octave below)", "#ff5ad2")]
SCALE_DEGREES = [
    [0, 2, 4, 5, 7, 9, 11], [0, 2, 3, 5, 7, 8, 10], [0, 2, 3, 5, 7, 8, 11],
    [0, 2, 3, 5, 7, 9, 11], [0, 2, 3, 5, 7, 9, 10], [0, 1, 3, 5, 7, 8, 10],
    [0, 2, 4, 6, 7, 9, 11], [0, 2, 4, 5, 7, 9, 10], [0, 1, 3, 5, 6, 8, 10],
]
NOTE_NAMES = ["C", "C\u266f", "D", "E\u266d", "E", "F", "F\u266f", "G", "A\u266d", "A", "B\u266d", "B"]
F_LOW, F_HIGH = 80.0, 4000.0


def read_wav(path):
    """Any PCM or float WAV as mono float64 (channels averaged) and its rate."""
    data = open(path, "rb").read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"plot_demo: {path} is not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
            fmt = (tag, channels, rate, bits)
        elif kind == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise SystemExit(f"plot_demo: {path} has no fmt or data chunk")
    tag, channels, rate, bits = fmt
    if (tag, bits) == (3, 32):
        x = np.frombuffer(samples, "<f4").astype(np.float64)
    elif (tag, bits) == (3, 64):
        x = np.frombuffer(samples, "<f8")
    elif (tag, bits) == (1, 16):
        x = np.frombuffer(samples, "<i2") / 32768.0
    elif (tag, bits) == (1, 32):
        x = np.frombuffer(samples, "<i4") / 2147483648.0
    elif (tag, bits) == (1, 24):
        b = np.frombuffer(samples, np.uint8).reshape(-1, 3).astype(np.int32)
        x = ((b[:, 0] | b[:, 1] << 8 | b[:, 2] << 16) << 8 >> 8) / 8388608.0
    else:
        raise SystemExit(f"plot_demo: {path}: WAV format {tag} with {bits} bits is not supported")
    x = x[: len(x) // channels * channels].reshape(-1, channels).mean(axis=1)
    return x, rate


def hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def note_name(note):
    return f"{NOTE_NAMES[note % 12]}{note // 12 - 1}"


def harmony(notes):
    """Each note's voice notes, as the plugin maps them: the last in-scale note is the
    reference while the sung one is out of the scale, the tonic before any."""
    row = SCALE_DEGREES[SCALE]
    last = None
    out = []
    for n in notes:
        rel = (n["midi"] - KEY) % 12
        if rel in row:
            last = n["midi"]
        reference = last if last is not None else KEY + 60
        r = (reference - KEY) % 12
        d = row.index(r)
        voices = []
        for interval, _, _ in VOICES:
            t = interval + d
            index, octave = (t + 7, -12) if t < 0 else (t % 7, 12 * (t // 7))
            voices.append(n["midi"] + octave + row[index] - r)
        out.append(voices)
    return out


def estimate_notes(x, rate):
    """Sung notes of an arbitrary input: autocorrelation pitch every 10 ms, rounded to the
    nearest note, runs of one note at least 80 ms long."""
    size, hop = 2048, rate // 100
    window = np.hanning(size)
    loudest = np.max(np.abs(x)) + 1e-12
    lags = np.arange(int(rate / 1000.0), int(rate / 70.0))
    track = []
    for start in range(0, len(x) - size, hop):
        frame = x[start:start + size] * window
        if np.sqrt(np.mean(frame ** 2)) < 0.01 * loudest:
            track.append(None)
            continue
        spectrum = np.fft.rfft(frame, 2 * size)
        r = np.fft.irfft(np.abs(spectrum) ** 2)[: size]
        r = r / (r[0] + 1e-12)
        candidates = r[lags]
        if candidates.max() < 0.5:
            track.append(None)
            continue
        lag = lags[np.argmax(candidates >= 0.9 * candidates.max())]  # the shortest strong period
        track.append(int(round(69 + 12 * np.log2(rate / lag / 440.0))))
    notes, i = [], 0
    while i < len(track):
        j = i
        while j < len(track) and track[j] == track[i]:
            j += 1
        if track[i] is not None and (j - i) * hop >= 0.08 * rate:
            start, end = (i * hop + size / 2) / rate, (j * hop + size / 2) / rate
            if notes and notes[-1]["midi"] == track[i] and start - notes[-1]["end"] < 0.1:
                notes[-1]["end"] = end  # one note broken by a few doubtful frames
            else:
                notes.append({"start": start, "end": end, "midi": track[i]})
        i = j
    return notes


def spectrogram(x, rate):
    """Power in dB relative to the loudest bin, rows limited to the plotted band."""
    size, hop = 4096, 256
    padded = np.pad(x, (size // 2, size // 2))
    frames = np.lib.stride_tricks.sliding_window_view(padded, size)[::hop] * np.hanning(size)
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    band = (freqs >= F_LOW * 0.9) & (freqs <= F_HIGH * 1.1)
    db = 10 * np.log10(power[:, band] + 1e-20)
    db -= db.max()
    times = np.arange(frames.shape[0]) * hop / rate
    return times, freqs[band], np.clip(db, -80, 0)


def note_axis(ax):
    ax.set_yscale("log")
    ax.set_ylim(F_LOW, F_HIGH)
    ticks = [n for n in range(36, 108) if n % 12 in (0, 7) and F_LOW <= hz(n) <= F_HIGH]
    ax.set_yticks([hz(n) for n in ticks])
    ax.set_yticklabels([f"{note_name(n)}  {hz(n):.0f} Hz" for n in ticks])
    ax.minorticks_off()
    ax.yaxis.grid(True, color="white", alpha=0.15, linewidth=0.6)
    ax.set_ylabel("pitch (note and frequency)")


def draw(path_in, path_out, path_png, notes_json):
    x, rate = read_wav(path_in)
    y, out_rate = read_wav(path_out)
    if notes_json:
        notes = json.load(open(notes_json))["notes"]
        source = "the phrase as synthesised"
    else:
        notes = estimate_notes(x, rate)
        source = "notes estimated from the input"
    voices = harmony(notes)

    fig, axes = plt.subplots(2, 1, figsize=(13, 9), sharex=True, constrained_layout=True)
    for ax, signal, signal_rate, title in (
        (axes[0], x, rate, "Input"),
        (axes[1], y, out_rate, "Output, default settings (left + right)"),
    ):
        times, freqs, db = spectrogram(signal, signal_rate)
        mesh = ax.pcolormesh(times, freqs, db.T, shading="auto", cmap="magma", vmin=-80, vmax=0,
                             rasterized=True)
        note_axis(ax)
        ax.set_facecolor("black")  # the output runs on past the input's end: silence beyond it
        ax.set_title(title, loc="left", fontsize=12)
    fig.colorbar(mesh, ax=axes, label="level (dB below the loudest)", shrink=0.6)

    # Each note's name sits on its fundamental, the lowest bright line of the note.
    for n in notes:
        axes[0].text((n["start"] + n["end"]) / 2, hz(n["midi"]) * 1.03, note_name(n["midi"]),
                     color="white", ha="center", va="bottom", fontsize=9,
                     bbox=dict(boxstyle="round,pad=0.15", facecolor="black", alpha=0.55, linewidth=0))
    for n, targets in zip(notes, voices):
        span = [n["start"], n["end"]]
        axes[1].plot(span, [hz(n["midi"])] * 2, color="white", linestyle=":", linewidth=1.4)
        for target, (_, _, colour) in zip(targets, VOICES):
            axes[1].plot(span, [hz(target)] * 2, color=colour, linewidth=1.6, linestyle=(0, (5, 3)))
    handles = [plt.Line2D([], [], color="white", linestyle=":", label="sung note")]
    handles += [plt.Line2D([], [], color=c, linewidth=1.6, linestyle=(0, (5, 3)), label=label) for _, label, c in VOICES]
    # Below the output, so that it covers none of it.
    axes[1].set_xlabel("time (s)")
    axes[1].legend(handles=handles, loc="upper center", bbox_to_anchor=(0.5, -0.13), ncol=len(handles),
                   fontsize=9, facecolor="black", framealpha=0.85, labelcolor="white",
                   title=f"expected harmony ({source})", title_fontsize=9)
    axes[1].get_legend().get_title().set_color("white")
    fig.suptitle("Velmora: key C major, voices +2, +4 and \u22127 scale degrees, voice 4 off",
                 fontsize=13)
    fig.savefig(path_png, dpi=100)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit("usage: plot_demo.py INPUT.wav OUTPUT.wav FIGURE.png [NOTES.json]")
    draw(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) == 5 else None)
    print(f"plot_demo: wrote {sys.argv[3]}")


if __name__ == "__main__":
    main()
