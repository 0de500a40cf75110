#!/usr/bin/python3
"""Trains the voice-activity detector's model and evaluates it on held-out recorded speech.

One command (tools/vad-train/run) does everything, with fixed seeds:
  1. synthesises speech with espeak-ng (voices, variants, rates, pitches, sentences) at 16 kHz;
  2. makes non-speech (white, pink, brown noise, fan noise, hum, tones, sweeps, clicks, digital
     silence, dither) and mixes it with the speech at SNRs from clean to 0 dB and peak levels
     from -35 to -3 dBFS, with leading and trailing silence;
  3. labels every 10 ms frame from the clean speech track, aligned with the newest window the
     detector has seen at that frame;
  4. computes the features with the detector's own C++ front end (zub-vad-train features);
  5. trains the 380-64-64-2 network (numpy, mini-batch Adam), quantises it, checks that the
     fixed-point and float decisions agree, and writes src/speech/vad/KFVadTrainedModel.cpp;
  6. evaluates the built model with the C++ detector on recorded speech from
     pocketsphinx-testdata mixed with noise types never used in training, and on long runs of
     that noise alone;
  7. writes the small audio fixtures of the behavioural tests.
"""

import json
import math
import os
import subprocess
import sys
import textwrap
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

RATE = 16000
FRAME = 160
BANDS = 20
STACK = 19
HIDDEN = 64
THRESHOLD = 1.6
START_FRAMES = 22
END_FRAMES = 60
SEED = 20261214

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOL = os.environ.get("ZUB_VAD_TRAIN_TOOL", os.path.join(ROOT, "build/release/tools/vad-train/zub-vad-train"))
WORK = os.environ.get("ZUB_VAD_TRAIN_WORK", os.path.join(ROOT, "build/vad-train-data"))
MODEL_SOURCE = os.path.join(ROOT, "src/speech/vad/KFVadTrainedModel.cpp")
FIXTURES = os.path.join(ROOT, "tests/speech/vad/fixtures")
TESTDATA = "/usr/share/pocketsphinx/test/data"

TRAIN_CLIPS = int(os.environ.get("ZUB_VAD_TRAIN_CLIPS", "1400"))
NOISE_ONLY_SHARE = 0.3
EPOCHS = int(os.environ.get("ZUB_VAD_TRAIN_EPOCHS", "10"))


def log(message):
    print(time.strftime("%H:%M:%S"), message, flush=True)


# ---------------------------------------------------------------------------------------------
# Speech

VOICES = ["en", "en-us", "en-gb-scotland", "en-gb-x-rp", "en-gb-x-gbclan", "en-gb-x-gbcwmd",
          "en-029", "de", "fr", "es", "it", "nl", "pl", "pt", "sv", "hi", "ru", "cs"]
# Held out from training: used only for the behavioural test fixtures.
FIXTURE_VOICE = "en-us+f2"
VARIANTS = ["", "+m1", "+m2", "+m3", "+m4", "+m5", "+m6", "+m7", "+f1", "+f2", "+f3", "+f4",
            "+f5", "+croak", "+klatt", "+klatt2", "+klatt3", "+whisper", "+Andy", "+Annie",
            "+Alex", "+Mario", "+belinda", "+grandma", "+grandpa", "+boris", "+edward"]

WORDS = """the a of and to in is you that it he was for on are as with his they at be this have
from or one had by word but not what all were we when your can said there use an each which she
do how their if will up other about out many then them these so some her would make like him into
time has look two more write go see number no way could people my than first water been call who
oil its now find long down day did get come made may part weather tomorrow city music play stop
timer alarm minutes question answer how far is it to the nearest station what time does the shop
open tell me about the moon capital of france distance population recipe pancakes translate hello
seven twelve forty hundred thousand million kilometres miles degrees celsius fahrenheit today
yesterday morning evening night restaurant coffee train bus airport flight hotel doctor pharmacy
open close remind call message send email calendar meeting birthday football score news radio
volume louder quieter next previous pause resume shuffle repeat light kitchen bedroom garden""".split()

FIXED_SENTENCES = [
    "What is the weather like in Edinburgh tomorrow morning?",
    "How far is it from Paris to Berlin by train?",
    "Set a timer for twelve minutes, please.",
    "Who wrote the first book about the moon landing?",
    "Tell me the population of Canada and the capital of Australia.",
    "Play some quiet music in the kitchen.",
    "Remind me to call the doctor at four thirty.",
    "What does the word serendipity mean?",
    "Convert seventy two degrees Fahrenheit to Celsius.",
    "Is the pharmacy on the high street open on Sunday?",
]


def sentence(rng):
    if rng.random() < 0.3:
        return FIXED_SENTENCES[rng.integers(len(FIXED_SENTENCES))]
    words = [WORDS[i] for i in rng.integers(len(WORDS), size=int(rng.integers(3, 14)))]
    text = " ".join(words)
    if rng.random() < 0.3:
        cut = int(rng.integers(1, len(words)))
        text = " ".join(words[:cut]) + ", " + " ".join(words[cut:])
    return text.capitalize() + ("?" if rng.random() < 0.4 else ".")


def synthesise(text, voice, rate, pitch, amplitude=100):
    """espeak-ng speech resampled to 16 kHz by sox, as float64 in [-1, 1)."""
    espeak = subprocess.run(["espeak-ng", "-v", voice, "-s", str(rate), "-p", str(pitch),
                             "-a", str(amplitude), "--stdout", text],
                            check=True, capture_output=True).stdout
    raw = subprocess.run(["sox", "-q", "-D", "-t", "wav", "-", "-t", "raw", "-r", str(RATE), "-e",
                          "signed", "-b", "16", "-c", "1", "-"],
                         input=espeak, check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<i2").astype(np.float64) / 32768.0


def activity(clean, floor_db=-50.0):
    """Per 10 ms segment: speech when its energy is within 50 dB of the loudest segment.
    Gaps under 150 ms are filled and bursts under 30 ms dropped."""
    n = len(clean) // FRAME
    energy = np.mean(clean[: n * FRAME].reshape(n, FRAME) ** 2, axis=1)
    peak = energy.max() if n else 0.0
    active = energy > max(peak * 10 ** (floor_db / 10), 1e-10)
    return smooth(active, fill=15, drop=3)


def smooth(active, fill, drop):
    active = active.copy()
    runs = runs_of(active)
    for value, start, end in runs:
        inner = start > 0 and end < len(active)
        if not value and inner and end - start < fill:
            active[start:end] = True
    for value, start, end in runs_of(active):
        if value and end - start < drop:
            active[start:end] = False
    return active


def runs_of(values):
    runs = []
    start = 0
    for i in range(1, len(values) + 1):
        if i == len(values) or values[i] != values[start]:
            runs.append((bool(values[start]), start, i))
            start = i
    return runs


def frame_labels(segments, frames):
    """Label of decision t: the 10 ms segment at the middle of the newest window the detector
    has seen (samples 160t - 240 ... 160t - 80), i.e. segment t - 1.5 rounded to t - 2/t - 1:
    speech when either of the two segments it straddles is speech."""
    labels = np.zeros(frames, dtype=bool)
    seg = np.concatenate([segments, np.zeros(max(0, frames - len(segments)), dtype=bool)])
    for t in range(2, frames):
        labels[t] = seg[t - 2] or seg[t - 1]
    return labels


# ---------------------------------------------------------------------------------------------
# Non-speech

def coloured(rng, n, exponent):
    """Noise with power spectrum 1/f^exponent (0 white, 1 pink, 2 brown), unit RMS."""
    size = 1 << (n + 1024 - 1).bit_length()  # a power of two keeps the transform fast
    spectrum = np.fft.rfft(rng.standard_normal(size))
    f = np.arange(len(spectrum), dtype=np.float64)
    f[0] = 1
    spectrum /= f ** (exponent / 2)
    spectrum[0] = 0
    x = np.fft.irfft(spectrum)[:n]
    return x / (np.sqrt(np.mean(x ** 2)) + 1e-12)


def band_noise(rng, n, low, high):
    size = 1 << (n - 1).bit_length()
    spectrum = np.fft.rfft(rng.standard_normal(size))
    f = np.fft.rfftfreq(size, 1 / RATE)
    spectrum[(f < low) | (f > high)] = 0
    x = np.fft.irfft(spectrum, size)[:n]
    return x / (np.sqrt(np.mean(x ** 2)) + 1e-12)


def unit(x):
    return x / (np.sqrt(np.mean(x ** 2)) + 1e-12)


def tone(n, freq, phase=0.0):
    return unit(np.sin(2 * np.pi * freq * np.arange(n) / RATE + phase))


def hum(n, base, harmonics):
    t = np.arange(n) / RATE
    return unit(sum(np.sin(2 * np.pi * base * k * t) / k ** 0.7 for k in range(1, harmonics + 1)))


def sweep(rng, n):
    t = np.arange(n) / RATE
    f0, f1 = sorted(rng.uniform(80, 6000, size=2))
    period = rng.uniform(0.5, 4.0)
    phase = (t % period) / period
    freq = f0 * (f1 / f0) ** phase
    return unit(np.sin(2 * np.pi * np.cumsum(freq) / RATE))


def clicks(rng, n):
    x = np.zeros(n)
    count = int(rng.integers(1, 12) * n / RATE)
    for p in rng.integers(0, n - 64, size=count):
        length = int(rng.integers(2, 60))
        x[p:p + length] = rng.uniform(-1, 1) * np.exp(-np.arange(length) / rng.uniform(2, 20))
    return unit(x + 1e-6 * rng.standard_normal(n))


def fan(rng, n, low=None, high=None):
    cutoff = rng.uniform(150, 1500) if high is None else rng.uniform(low, high)
    x = band_noise(rng, n, 20, cutoff)
    blade = rng.uniform(10, 40)
    return unit(x * (1 + 0.15 * np.sin(2 * np.pi * blade * np.arange(n) / RATE)) +
                0.2 * tone(n, blade * rng.integers(2, 6)))


TRAIN_NOISES = ["white", "pink", "brown", "coloured", "band", "fan", "hum", "tone", "sweep",
                "clicks", "bursts", "modulated", "silence", "dither"]


def train_noise(rng, kind, n):
    """Unit-RMS noise of a training type (digital silence and dither are returned at their
    absolute scale and flagged)."""
    if kind == "white":
        return coloured(rng, n, 0), False
    if kind == "pink":
        return coloured(rng, n, 1), False
    if kind == "brown":
        return coloured(rng, n, 2), False
    if kind == "coloured":
        return coloured(rng, n, rng.uniform(-1, 2.5)), False
    if kind == "band":
        low = rng.uniform(20, 2500)
        return band_noise(rng, n, low, min(7900, low * rng.uniform(1.5, 10))), False
    if kind == "bursts":  # tone bursts of random lengths, pitches and gaps
        x = np.zeros(n)
        at = int(rng.integers(0, RATE // 2))
        while at < n:
            length = min(int(rng.uniform(0.03, 0.6) * RATE), n - at)
            x[at:at + length] = np.sin(2 * np.pi * rng.uniform(150, 5000) * np.arange(length) /
                                       RATE)
            at += length + int(rng.uniform(0.05, 1.5) * RATE)
        return unit(x + 0.003 * rng.standard_normal(n)), False
    if kind == "modulated":  # noise swelling and fading at 0.2-8 Hz
        rate = rng.uniform(0.2, 8)
        envelope = 0.2 + (0.5 + 0.5 * np.sin(2 * np.pi * rate * np.arange(n) / RATE))
        return unit(coloured(rng, n, rng.uniform(0, 2)) * envelope), False
    if kind == "fan":
        return fan(rng, n), False
    if kind == "hum":
        return hum(n, [50, 60][rng.integers(2)], int(rng.integers(1, 8))), False
    if kind == "tone":
        return tone(n, rng.uniform(100, 5000), rng.uniform(0, 6.3)), False
    if kind == "sweep":
        return sweep(rng, n), False
    if kind == "clicks":
        return clicks(rng, n), False
    if kind == "silence":
        return np.zeros(n), True
    # dither: triangular, about one least significant bit
    return (rng.uniform(-1, 1, n) + rng.uniform(-1, 1, n)) * rng.uniform(0.5, 2) / 32768, True


HELD_OUT_NOISES = ["telephone-band", "blue", "fan-high", "hum-buzz", "rumble", "beeps",
                   "crackle", "whine"]


def held_out_noise(rng, kind, n):
    """Noise types never used in training."""
    if kind == "telephone-band":
        return band_noise(rng, n, 300, 3400)
    if kind == "blue":
        return coloured(rng, n, -1)
    if kind == "fan-high":
        return fan(rng, n, 1800, 3500)
    if kind == "hum-buzz":  # square-ish mains buzz at 100 Hz with noise
        t = np.arange(n) / RATE
        return unit(np.sign(np.sin(2 * np.pi * 100 * t)) * 0.5 + 0.2 * coloured(rng, n, 1))
    if kind == "rumble":  # slowly swelling brown noise, like passing traffic
        envelope = 0.4 + 0.6 * (0.5 + 0.5 * np.sin(2 * np.pi * np.arange(n) / RATE / 7.0))
        return unit(coloured(rng, n, 2) * envelope + 0.1 * coloured(rng, n, 0))
    if kind == "crackle":  # dense small crackles over high-passed hiss, like rain
        x = 0.3 * band_noise(rng, n, 2000, 7900)
        for p in rng.integers(0, n - 16, size=int(40 * n / RATE)):
            x[p:p + 16] += rng.uniform(-3, 3) * np.exp(-np.arange(16) / 3.0)
        return unit(x)
    if kind == "whine":  # a motor's sawtooth whine at 180 Hz with its wobble, over noise
        t = np.arange(n) / RATE
        freq = 180 * (1 + 0.01 * np.sin(2 * np.pi * 0.5 * t))
        phase = np.cumsum(freq) / RATE
        return unit(2 * (phase % 1) - 1 + 0.3 * coloured(rng, n, 1))
    # beeps: 200 ms tones of 440..2000 Hz every second
    x = np.zeros(n)
    for start in range(0, n, RATE):
        length = min(RATE // 5, n - start)
        x[start:start + length] = np.sin(2 * np.pi * rng.uniform(440, 2000) *
                                         np.arange(length) / RATE)
    return unit(x + 0.01 * rng.standard_normal(n))


# ---------------------------------------------------------------------------------------------
# Mixing

def to_int16(x):
    return np.clip(np.round(x * 32768), -32768, 32767).astype(np.int16)


def mix(speech, segments, noise, snr_db, peak_dbfs, noise_is_absolute):
    """Speech scaled to a peak of `peak_dbfs`, noise scaled to `snr_db` below the speech's
    active power (None: clean)."""
    peak = np.max(np.abs(speech)) + 1e-12
    speech = speech * (10 ** (peak_dbfs / 20) / peak)
    out = speech.copy()
    if noise_is_absolute:
        out += noise
    elif snr_db is not None:
        active = np.repeat(segments, FRAME)[: len(speech)]
        padded = np.zeros(len(speech), dtype=bool)
        padded[: len(active)] = active
        power = np.mean(speech[padded] ** 2) if padded.any() else np.mean(speech ** 2)
        out += noise * math.sqrt(power / 10 ** (snr_db / 10))
    return to_int16(out)


def make_training_clip(index):
    rng = np.random.default_rng([SEED, index])
    lead = int(rng.uniform(0.2, 2.0) * RATE)
    trail = int(rng.uniform(0.3, 2.0) * RATE)
    parts = [np.zeros(lead)]
    if rng.random() >= NOISE_ONLY_SHARE:
        for _ in range(int(rng.integers(1, 3))):
            voice = VOICES[rng.integers(len(VOICES))] + VARIANTS[rng.integers(len(VARIANTS))]
            text = sentence(rng)
            if voice.startswith("en-us+f2"):
                voice = "en-us+f3"
            parts.append(synthesise(text, voice, int(rng.integers(110, 260)),
                                    int(rng.integers(10, 90))))
            parts.append(np.zeros(int(rng.uniform(0.1, 1.2) * RATE)))
    parts.append(np.zeros(trail))
    clean = np.concatenate(parts)
    n = len(clean)
    if n > 12 * RATE:
        clean = clean[: 12 * RATE]
        n = len(clean)
    segments = activity(clean) if np.any(clean) else np.zeros(n // FRAME, dtype=bool)
    kind = TRAIN_NOISES[rng.integers(len(TRAIN_NOISES))]
    noise, absolute = train_noise(rng, kind, n)
    peak_dbfs = rng.uniform(-35, -3)
    if segments.any():
        snr = None if rng.random() < 0.15 else rng.uniform(0, 35)
        audio = mix(clean, segments, noise, snr, peak_dbfs, absolute)
    else:
        level = 10 ** (rng.uniform(-75, -15) / 20)
        audio = to_int16(noise if absolute else noise * level)
    # A quiet room floor under most clips, so that digital silence stays the exception.
    if rng.random() < 0.7 and kind not in ("silence", "dither"):
        floor = coloured(rng, n, rng.uniform(0, 2)) * 10 ** (rng.uniform(-80, -55) / 20)
        audio = to_int16(audio / 32768 + floor)
    frames = n // FRAME
    return audio[: frames * FRAME], frame_labels(segments, frames), kind


# ---------------------------------------------------------------------------------------------
# The C++ tool

def write_clips(name, clips):
    samples = os.path.join(WORK, name + ".s16")
    lengths = os.path.join(WORK, name + ".len")
    np.concatenate(clips).astype("<i2").tofile(samples)
    np.array([len(c) for c in clips], dtype="<i8").tofile(lengths)
    return samples, lengths


def features(name, clips, norm):
    samples, lengths = write_clips(name, clips)
    norm_path = os.path.join(WORK, name + ".norm")
    out = os.path.join(WORK, name + ".f32")
    np.asarray(norm, dtype="<f4").tofile(norm_path)
    subprocess.run([TOOL, "features", norm_path, samples, lengths, out], check=True)
    data = np.fromfile(out, dtype="<f4").reshape(-1, 2 * BANDS + 1)
    return data[:, :BANDS], data[:, BANDS:2 * BANDS], data[:, 2 * BANDS] > 0


def decide(name, clips, model_path):
    samples, lengths = write_clips(name, clips)
    out = os.path.join(WORK, name + ".u8")
    subprocess.run([TOOL, "decide", model_path, str(THRESHOLD), samples, lengths, out],
                   check=True)
    decisions = np.fromfile(out, dtype=np.uint8).astype(bool)
    result, start = [], 0
    for c in clips:
        frames = len(c) // FRAME
        result.append(decisions[start:start + frames])
        start += frames
    return result


def stack_index(clips):
    """Row indices into the feature table of the 19 stacked frames for every decision t >= 2,
    following the detector's history rule (the oldest frame repeated at the start)."""
    index, base = [], 0
    offsets = np.arange(-20, -1)  # feature frames t-20 ... t-2
    for c in clips:
        frames = len(c) // FRAME
        t = np.arange(2, frames)[:, None]
        index.append(base + np.maximum(t + offsets, 0))
        base += frames - 2
    return np.concatenate(index).astype(np.int64)


def running_mean_features(raw, silent, clips, initial):
    """The running-mean normalisation in float32, as the detector does it (for statistics)."""
    out = np.empty_like(raw)
    base = 0
    decay, rate = np.float32(0.997), np.float32(0.003)
    for c in clips:
        frames = len(c) // FRAME - 2
        mean = np.array(initial, dtype=np.float32)
        for k in range(base, base + frames):
            if not silent[k]:
                mean = mean * decay
                mean = mean + rate * raw[k]
            out[k] = raw[k] - mean
        base += frames
    return out


# ---------------------------------------------------------------------------------------------
# The network

def sigmoid(x):
    return 1 / (1 + np.exp(-np.clip(x, -60, 60)))


def forward(params, x):
    w1, b1, w2, b2, w3, b3 = params
    h1 = sigmoid(x @ w1.T + b1)
    h2 = sigmoid(h1 @ w2.T + b2)
    z = h2 @ w3.T + b3
    z = z - z.max(axis=1, keepdims=True)
    p = np.exp(z)
    return h1, h2, p / p.sum(axis=1, keepdims=True)


def train(feats, index, labels, weights, rng):
    inputs = STACK * BANDS
    params = [rng.normal(0, 1 / math.sqrt(inputs), (HIDDEN, inputs)), np.zeros(HIDDEN),
              rng.normal(0, 1 / math.sqrt(HIDDEN), (HIDDEN, HIDDEN)), np.zeros(HIDDEN),
              rng.normal(0, 1 / math.sqrt(HIDDEN), (2, HIDDEN)), np.zeros(2)]
    params = [p.astype(np.float32) for p in params]
    m = [np.zeros_like(p) for p in params]
    v = [np.zeros_like(p) for p in params]
    step, batch = 0, 1024
    n = len(labels)
    target = np.stack([~labels, labels], axis=1).astype(np.float32)
    for epoch in range(EPOCHS):
        lr = 3e-3 * (0.5 * (1 + math.cos(math.pi * epoch / EPOCHS))) + 1e-4
        order = rng.permutation(n)
        total = 0.0
        for s in range(0, n, batch):
            b = order[s:s + batch]
            x = feats[index[b]].reshape(len(b), inputs)
            h1, h2, p = forward(params, x)
            w = weights[b][:, None]
            total += float(-np.sum(w * target[b] * np.log(p + 1e-9)))
            dz = (p - target[b]) * w / len(b)
            g3 = dz.T @ h2
            gb3 = dz.sum(0)
            dh2 = dz @ params[4] * h2 * (1 - h2)
            g2 = dh2.T @ h1
            gb2 = dh2.sum(0)
            dh1 = dh2 @ params[2] * h1 * (1 - h1)
            g1 = dh1.T @ x
            gb1 = dh1.sum(0)
            grads = [g1 + 1e-5 * params[0], gb1, g2 + 1e-5 * params[2], gb2, g3, gb3]
            step += 1
            for i, g in enumerate(grads):
                m[i] = 0.9 * m[i] + 0.1 * g
                v[i] = 0.999 * v[i] + 0.001 * g * g
                mh = m[i] / (1 - 0.9 ** step)
                vh = v[i] / (1 - 0.999 ** step)
                params[i] = (params[i] - lr * mh / (np.sqrt(vh) + 1e-8)).astype(np.float32)
        log(f"epoch {epoch + 1}/{EPOCHS}: loss {total / n:.4f}")
    return params


def quantise(params):
    """Per layer the smallest scale s with every int16 weight in range and every row's
    worst-case sum (|input| at most 32768 for layer 1, 2000 after a sigmoid) plus its bias
    inside 32 bits."""
    limits = [32768, 2000, 2000]
    quantised, scales = [], []
    for layer, limit in enumerate(limits):
        w = params[2 * layer].astype(np.float64)
        b = params[2 * layer + 1].astype(np.float64)
        s = max(np.max(np.abs(w)) / (2000 * 32000),
                np.max((np.abs(w).sum(1) * limit / 2000 + np.abs(b)) / (2 ** 31 - 1) * 1.001))
        s = float(np.float32(s))
        wq = np.round(w / (2000 * s)).astype(np.int64)
        bq = np.round(b / s).astype(np.int64)
        worst = np.abs(wq).sum(1) * limit + np.abs(bq)
        assert worst.max() <= 2 ** 31 - 1 and np.abs(wq).max() <= 32767
        quantised += [wq.astype(np.int16), bq.astype(np.int32)]
        scales.append(s)
    return quantised, scales


def quantised_forward(quantised, scales, x):
    """The fixed-point network as the detector runs it (no saturation: the scales rule it out)."""
    def q(v):
        v = np.float32(2000) * v.astype(np.float32)
        return np.trunc(np.clip(v, -32768, 32767)).astype(np.int64)
    h = x
    for layer in range(3):
        acc = q(h) @ quantised[2 * layer].astype(np.int64).T + quantised[2 * layer + 1]
        z = acc.astype(np.float32) * np.float32(scales[layer])
        h = sigmoid(z.astype(np.float64)).astype(np.float32) if layer < 2 else z
    z = h - h.max(axis=1, keepdims=True)
    p = np.exp(z.astype(np.float64))
    return p / p.sum(axis=1, keepdims=True)


def decisions_of(p):
    return (p[:, 0] == 0) | (p[:, 1] >= THRESHOLD * p[:, 0])


def write_model_binary(path, norm, params, quantised, scales):
    with open(path, "wb") as f:
        for table in norm:
            np.asarray(table, dtype="<f4").tofile(f)
        for p in params:
            np.asarray(p, dtype="<f4").tofile(f)
        for i, p in enumerate(quantised):
            np.asarray(p, dtype="<i2" if i % 2 == 0 else "<i4").tofile(f)
        np.asarray(scales, dtype="<f4").tofile(f)


def c_float(value):
    text = str(np.float32(value))  # the shortest text that reads back as the same float32
    if not any(c in text for c in ".e"):
        text += ".0"
    return text + "f"


def c_floats(values):
    return ", ".join(c_float(v) for v in np.asarray(values, dtype=np.float32).ravel())


def c_ints(values):
    return ", ".join(str(int(v)) for v in np.asarray(values).ravel())


def wrap(text, indent="    "):
    lines, line = [], indent
    for item in text.split(", "):
        piece = item + ","
        if len(line) + len(piece) + 1 > 100:
            lines.append(line.rstrip())
            line = indent
        line += piece + " "
    lines.append(line.rstrip())
    return "\n".join(lines)


def write_model_source(norm, params, quantised, scales, provenance):
    names = [("initialRunningMean", norm[0], c_floats), ("featureOffsets", norm[1], c_floats),
             ("featureScales", norm[2], c_floats)]
    for i, (n, p) in enumerate(zip(["floatWeights1", "floatBiases1", "floatWeights2",
                                    "floatBiases2", "floatWeights3", "floatBiases3"], params)):
        names.append((n, p, c_floats))
    for n, p in zip(["quantWeights1", "quantBiases1", "quantWeights2", "quantBiases2",
                     "quantWeights3", "quantBiases3"], quantised):
        names.append((n, p, c_ints))
    names.append(("quantScales", scales, c_floats))
    body = "\n".join(f"    .{n} = {{{{\n{wrap(f(v), '        ')}\n    }}}}," for n, v, f in names)
    lines = textwrap.wrap(" ".join(provenance.split()), 96)
    comment = "\n".join("// " + line for line in lines)
    text = f"""// Generated by tools/vad-train/run; do not edit by hand.
//
{comment}

#include "speech/vad/KFVadModel.h"

// clang-format off
constinit const KFVadModel kTrainedVadModel = {{
{body}
}};
// clang-format on

const KFVadModel& KFVadBuiltInModel() {{ return kTrainedVadModel; }}
"""
    tmp = MODEL_SOURCE + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, MODEL_SOURCE)


# ---------------------------------------------------------------------------------------------
# Evaluation

def read_testdata():
    """The recordings of pocketsphinx-testdata as (name, int16 samples)."""
    recordings = []
    for directory, _, files in sorted(os.walk(TESTDATA)):
        for name in sorted(files):
            path = os.path.join(directory, name)
            if name.endswith(".wav"):
                raw = subprocess.run(["sox", "-q", path, "-t", "raw", "-r", str(RATE), "-e",
                                      "signed", "-b", "16", "-c", "1", "-"],
                                     check=True, capture_output=True).stdout
            elif name.endswith(".raw"):
                with open(path, "rb") as f:
                    raw = f.read()
            else:
                continue
            recordings.append((os.path.relpath(path, TESTDATA),
                               np.frombuffer(raw, dtype="<i2").astype(np.float64) / 32768))
    return recordings


def recorded_activity(x):
    """Speech segments of a recording with its own background: within 45 dB of the loudest
    segment and 12 dB above the quietest tenth."""
    n = len(x) // FRAME
    energy = np.mean(x[: n * FRAME].reshape(n, FRAME) ** 2, axis=1) + 1e-12
    floor = np.percentile(energy, 10)
    active = (energy > energy.max() * 10 ** -4.5) & (energy > floor * 10 ** 1.2)
    return smooth(active, fill=15, drop=3)


def handler_states(decisions):
    """KFVADHandler over 20 ms buffers: (start frame, end frame) or None."""
    speech = silence = 0
    start = None
    for t, d in enumerate(decisions):
        speech, silence = (speech + 1, 0) if d else (0, silence + 1)
        if t % 2 == 0:
            continue  # state changes only at the end of a two-frame buffer
        if start is None and speech >= START_FRAMES:
            start = t + 1
        elif start is not None and silence >= END_FRAMES:
            return start, t + 1
    return start, None


def accuracy_outside_boundaries(decisions, labels, margin=5):
    keep = np.ones(len(labels), dtype=bool)
    changes = np.nonzero(np.diff(labels.astype(np.int8)))[0] + 1
    for c in changes:
        keep[max(0, c - margin):c + margin] = False
    return int(np.sum(decisions[keep] == labels[keep])), int(keep.sum())


def evaluate(model_path, rng):
    recordings = read_testdata()
    clips, labels, meta = [], [], []
    for name, speech in recordings:
        for kind in HELD_OUT_NOISES:
            for snr in (20, 10, 5, 0):
                lead = int(rng.uniform(0.5, 1.5) * RATE)
                trail = int(rng.uniform(1.2, 2.0) * RATE)
                clean = np.concatenate([np.zeros(lead), speech, np.zeros(trail)])
                segments = np.concatenate([np.zeros(lead // FRAME, dtype=bool),
                                           recorded_activity(speech),
                                           np.zeros(len(clean) // FRAME, dtype=bool)])
                segments = segments[: len(clean) // FRAME]
                # The recording's own background continues through the padding.
                background = speech[: int(0.1 * RATE)]
                bg = np.resize(background - background.mean(), lead + trail) * 0.5
                clean[:lead] = bg[:lead]
                clean[lead + len(speech):] = bg[lead:lead + trail]
                noise = held_out_noise(rng, kind, len(clean))
                audio = mix(clean, segments, noise, snr, rng.uniform(-30, -6), False)
                frames = len(audio) // FRAME
                clips.append(audio[: frames * FRAME])
                labels.append(frame_labels(segments, frames))
                meta.append((name, kind, snr, lead, lead + len(speech)))
    decisions = decide("eval", clips, model_path)
    right = total = 0
    by_snr, by_kind = {}, {}
    starts, ends, missed_starts, missed_ends = [], [], 0, 0
    for d, lab, (name, kind, snr, _, _) in zip(decisions, labels, meta):
        r, t = accuracy_outside_boundaries(d, lab)
        right, total = right + r, total + t
        for key, table in ((snr, by_snr), (kind, by_kind)):
            a, b = table.get(key, (0, 0))
            table[key] = (a + r, b + t)
        onset = int(np.argmax(lab))
        offset = len(lab) - int(np.argmax(lab[::-1]))
        start, end = handler_states(d)
        if start is None:
            missed_starts += 1
            continue
        starts.append((start - onset) * 0.01)
        if end is None:
            missed_ends += 1
        else:
            ends.append((end - offset) * 0.01)

    noise_results = {}
    for kind in HELD_OUT_NOISES:
        noise = held_out_noise(rng, kind, 60 * RATE)
        runs = [to_int16(noise * 10 ** (level / 20)) for level in (-50, -40, -30, -20, -10)]
        ds = decide("noise-" + kind, runs, model_path)
        noise_results[kind] = {
            "false_speech_rate": float(np.mean(np.concatenate(ds))),
            "false_starts": sum(handler_states(d)[0] is not None for d in ds),
            "runs": len(ds)}
    return {
        "clips": len(clips),
        "frame_accuracy": right / total,
        "frame_accuracy_by_snr": {str(k): a / b for k, (a, b) in sorted(by_snr.items())},
        "frame_accuracy_by_noise": {k: a / b for k, (a, b) in by_kind.items()},
        "start_latency_median": float(np.median(starts)) if starts else None,
        "start_latency_p90": float(np.percentile(starts, 90)) if starts else None,
        "end_latency_median": float(np.median(ends)) if ends else None,
        "end_latency_p90": float(np.percentile(ends, 90)) if ends else None,
        "missed_starts": missed_starts,
        "missed_ends": missed_ends,
        "noise": noise_results,
    }


# ---------------------------------------------------------------------------------------------
# Fixtures of the behavioural tests

def write_wav(path, samples):
    import wave
    tmp = path + ".tmp"
    with wave.open(tmp, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.asarray(samples, dtype="<i2").tobytes())
    os.replace(tmp, path)


def write_fixtures(rng):
    os.makedirs(FIXTURES, exist_ok=True)
    speech = synthesise("How far is it to the nearest railway station from here?",
                        FIXTURE_VOICE, 165, 55)
    # Trimmed where the energy is within 40 dB of the loudest segment: the synthesiser's faint
    # tail after the last word does not count as speech.
    segments = activity(speech, floor_db=-40.0)
    first = int(np.argmax(segments)) * FRAME
    last = (len(segments) - int(np.argmax(segments[::-1]))) * FRAME
    trimmed = speech[first:last]
    trimmed = trimmed * (10 ** (-6 / 20) / np.max(np.abs(trimmed)))
    write_wav(os.path.join(FIXTURES, "speech.wav"), to_int16(trimmed))
    write_wav(os.path.join(FIXTURES, "pink-noise.wav"),
              to_int16(coloured(rng, 2 * RATE, 1) * 10 ** (-25 / 20)))
    write_wav(os.path.join(FIXTURES, "white-noise.wav"),
              to_int16(coloured(rng, 2 * RATE, 0) * 10 ** (-25 / 20)))


# ---------------------------------------------------------------------------------------------

def main():
    started = time.time()
    os.makedirs(WORK, exist_ok=True)
    rng = np.random.default_rng(SEED)

    log(f"synthesising {TRAIN_CLIPS} training clips")
    with ThreadPoolExecutor(max_workers=6) as pool:
        made = list(pool.map(make_training_clip, range(TRAIN_CLIPS)))
    clips = [c for c, _, _ in made]
    labels = np.concatenate([lab[2:] for _, lab, _ in made])
    seconds = sum(len(c) for c in clips) / RATE
    speech_share = float(labels.mean())
    log(f"{seconds / 60:.1f} min of audio, {len(labels)} frames, {speech_share:.1%} speech")

    # Pass 1: raw energies give the initial running mean.
    identity = np.concatenate([np.zeros(BANDS), np.zeros(BANDS), np.ones(BANDS)])
    raw, _, silent = features("train", clips, identity)
    initial_mean = raw[~silent].mean(axis=0).astype(np.float32)
    # Pass 2 (in numpy): statistics after the running mean give the affine normalisation.
    centred = running_mean_features(raw, silent, clips, initial_mean)
    mu, sigma = centred.mean(axis=0), centred.std(axis=0) + 1e-3
    scales = (1 / sigma).astype(np.float32)
    offsets = (-mu / sigma).astype(np.float32)
    norm = [initial_mean, offsets, scales]
    # Pass 3: the exact features the network sees at run time.
    _, feats, _ = features("train", clips, np.concatenate(norm))
    feats = feats.astype(np.float32)
    index = stack_index(clips)
    assert len(index) == len(labels) == len(feats)

    split = int(0.9 * TRAIN_CLIPS)
    valid_rows = sum(len(c) // FRAME - 2 for c in clips[:split])
    train_rows = np.arange(valid_rows)
    valid = np.arange(valid_rows, len(labels))
    weights = np.ones(len(labels), dtype=np.float32)
    log(f"training on {len(train_rows)} frames, validating on {len(valid)}")
    params = train(feats, index[train_rows], labels[train_rows], weights[train_rows],
                   np.random.default_rng(SEED + 1))

    x_valid = feats[index[valid]].reshape(len(valid), -1)
    float_decisions = decisions_of(forward(params, x_valid)[2])
    quantised, qscales = quantise(params)
    fixed_decisions = decisions_of(quantised_forward(quantised, qscales, x_valid))
    agreement = float(np.mean(float_decisions == fixed_decisions))
    valid_accuracy = float(np.mean(fixed_decisions == labels[valid]))
    log(f"validation accuracy {valid_accuracy:.4f}, fixed/float agreement {agreement:.5f}")
    if agreement < 0.995:
        sys.exit(f"fixed-point decisions agree on only {agreement:.2%} of frames")

    model_path = os.path.join(WORK, "model.bin")
    write_model_binary(model_path, norm, params, quantised, qscales)
    # The C++ detector itself on the validation clips: its decisions must match the numpy form.
    cxx = np.concatenate([d[2:] for d in decide("valid", clips[split:], model_path)])
    cxx_agreement = float(np.mean(cxx == fixed_decisions))
    log(f"C++ detector agrees with the numpy fixed-point network on {cxx_agreement:.5f}")

    log("evaluating on held-out recordings and noise")
    results = evaluate(model_path, np.random.default_rng(SEED + 2))
    results.update({"train_minutes": seconds / 60, "train_clips": TRAIN_CLIPS,
                    "train_frames": int(len(train_rows)), "speech_share": speech_share,
                    "validation_accuracy": valid_accuracy, "fixed_float_agreement": agreement,
                    "cxx_numpy_agreement": cxx_agreement, "scales": qscales,
                    "minutes": (time.time() - started) / 60})
    with open(os.path.join(WORK, "results.json"), "w") as f:
        json.dump(results, f, indent=2)
    log(json.dumps(results, indent=2))

    noise_line = ", ".join(f"{k} {v['false_speech_rate']:.2%} ({v['false_starts']} starts)"
                           for k, v in results["noise"].items())
    provenance = f"""The detector's trained model: made by tools/vad-train/run (seed {SEED}) from
{TRAIN_CLIPS} clips ({seconds / 60:.0f} min, {len(labels)} frames, {speech_share:.0%} speech) of
espeak-ng speech ({len(VOICES)} voices x {len(VARIANTS)} variants, rates 110-260, pitches 10-90)
mixed with white, pink, brown and other coloured noise, band-limited noise, fan noise, hum,
tones, tone bursts, sweeps, clicks, swelling noise, digital silence and dither at SNRs from clean to 0 dB and peaks from -35 to -3 dBFS. Features from the
detector's own front end; 380-64-64-2 network trained with Adam ({EPOCHS} epochs), quantised with
scales that keep every row's worst-case sum inside 32 bits.
Validation (synthetic, 10% of clips): frame accuracy {valid_accuracy:.2%}; fixed-point and float
decisions agree on {agreement:.2%} of frames.
Held-out evaluation ({results['clips']} mixtures of pocketsphinx-testdata recordings with noise
types never trained on, 0-20 dB SNR): frame accuracy {results['frame_accuracy']:.2%} outside
50 ms of label boundaries; handler start latency median {results['start_latency_median']} s,
end latency median {results['end_latency_median']} s (thresholds 1.6 / 22 / 60).
False speech on 60 s runs of held-out noise at -50..-10 dBFS: {noise_line}."""
    write_model_source(norm, params, quantised, qscales, provenance)
    write_fixtures(np.random.default_rng(SEED + 3))
    log(f"done in {(time.time() - started) / 60:.1f} min")


if __name__ == "__main__":
    if sys.argv[1:] == ["--fixtures-only"]:
        write_fixtures(np.random.default_rng(SEED + 3))
    else:
        main()
