#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (corpus/): short host sessions in the harness's byte
language (fuzz_lv2_host.cpp), each reaching one kind of trouble. Rerun after changing it."""
import os
import struct

RUN, CONTROL, LINK_CONTROL, LINK_AUDIO, TOGGLE, SIGNAL, BAD = 0, 5, 7, 8, 9, 10, 11
EXACT = 0x80
LEN = {0: 0, 1: 1, 3: 3, 127: 5, 128: 6, 129: 7, 512: 10, 1024: 12, 1280: 13, 4096: 15}
RATE_48K, RATE_8K, RATE_768K, RATE_0, RATE_3, RATE_RAW = 8, 0, 12, 13, 14, 15
SINE, NOISE, SILENCE, RAW = 0, 1, 2, 3
# Controls by number (port - 3).
KEY, SCALE, ON4, DELAY1, SYNC2, WET1, PAN3, JUST, DRY, ECONOMY, TEMPO = 0, 1, 21, 7, 13, 9, 20, 26, 27, 28, 29
IN_RANGE, ROUNDED, SPECIAL, BELOW, RAW_BITS = 0, 1, 2, 3, 4
NAN, INF, DENORMAL, MINUS_ZERO, FLT_MAX, HUGE = 0, 2, 4, 6, 7, 9


def run(length, exact=False):
    return bytes([RUN | (EXACT if exact else 0), LEN[length]])


def control(number, kind, *payload):
    return bytes([CONTROL, number, kind, *payload])


def signal(kind, frequency_byte, level_byte):
    return bytes([SIGNAL, kind, frequency_byte, level_byte])


voiced = signal(SINE, 20, 32)  # 220 Hz at half scale
seeds = {
    "voices_48k": bytes([RATE_48K]) + voiced + run(1280) * 5 + run(129) + run(0),
    "nan_burst_8k": bytes([RATE_8K]) + voiced + run(1280) * 2 + bytes([BAD, 5, NAN]) + run(512)
                    + bytes([BAD, 0, 0]) + run(1280) * 3,
    "huge_input": bytes([RATE_48K]) + signal(SINE, 30, 255) + bytes([BAD, 7, HUGE]) + run(1024) * 4,
    "in_place": bytes([RATE_48K]) + voiced + bytes([LINK_AUDIO, 1, 2]) + run(512) * 4
                + bytes([LINK_AUDIO, 1, 0, LINK_AUDIO, 0, 2]) + run(512) * 4,
    "odd_control_values": bytes([RATE_8K]) + voiced + control(KEY, SPECIAL, NAN) + control(WET1, SPECIAL, INF)
                        + control(DELAY1, SPECIAL, FLT_MAX) + control(TEMPO, SPECIAL, DENORMAL)
                        + control(PAN3, SPECIAL, MINUS_ZERO) + control(SCALE, BELOW, 1, 0) + run(1280) * 4,
    "activation_order": bytes([RATE_8K]) + voiced + run(1280) + bytes([TOGGLE]) + run(512)
                        + bytes([LINK_AUDIO, 2, 1, TOGGLE]) + run(128) + bytes([LINK_AUDIO, 2, 0]) + run(0)
                        + run(1280) + bytes([TOGGLE, TOGGLE]) + run(1280),
    "exact_buffers": bytes([RATE_48K]) + signal(NOISE, 0, 40) + run(1, True) + run(3, True) + run(127, True)
                     + run(129, True) + run(4096, True),
    "null_controls": bytes([RATE_8K]) + voiced + bytes([LINK_CONTROL, DRY, 0, LINK_CONTROL, ON4, 4 * KEY + 1])
                     + run(1280) * 3 + bytes([LINK_CONTROL, DRY, 2]) + run(1280),
    "economy_sync_just": bytes([RATE_48K]) + voiced + control(ECONOMY, ROUNDED, 255) + control(SYNC2, ROUNDED, 60)
                         + control(JUST, ROUNDED, 255) + run(1280) * 2 + control(ECONOMY, ROUNDED, 0) + run(1280) * 3,
    "extreme_rates": bytes([RATE_768K]) + voiced + run(4096) * 2,
    "tiny_rates": bytes([RATE_3]) + voiced + run(1280) + bytes([TOGGLE, TOGGLE]) + run(512),
    "zero_rate": bytes([RATE_0]) + voiced + run(1280),
    "raw_signal": bytes([RATE_8K]) + bytes([SIGNAL, RAW, 0, 0]) + run(128) + bytes(range(256)) * 2,
    "refused_rate_nan": bytes([RATE_RAW]) + struct.pack("<d", float("nan")),
    "refused_rate_negative": bytes([RATE_RAW]) + struct.pack("<d", -48000.0),
    # 7.1e-38 Hz: the idle hold overflows single precision (found by the fuzzer).
    "fuzzed_rate_tiny": bytes([RATE_RAW]) + struct.pack("<d", 7.117503049684694e-38) + voiced + run(1280) * 2,
    "fuzzed_rate_11025": bytes([RATE_RAW]) + struct.pack("<d", 11025.0) + voiced + run(1280) * 3,
}

here = os.path.dirname(os.path.abspath(__file__))
os.makedirs(os.path.join(here, "corpus"), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, "corpus", name), "wb") as out:
        out.write(data)
