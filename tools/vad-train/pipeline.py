#!/usr/bin/python3
"""Trains the voice-activity detector's model and evaluates it on held-out recorded speech.

One command (tools/vad-train/run) does everything, with fixed seeds, in one run of this script
from random weights (a run can also continue an earlier model, ZUB_VAD_TRAIN_INITIAL_MODEL). It:
  1. synthesises speech with espeak-ng and flite (voices, variants, rates, pitches, sentences)
     at 16 kHz, optionally takes part of it from recorded speech (prompts or spoken words of
     several speakers), puts some of it through random microphone and telephone responses and
     some of the synthesised part into a simulated room;
  2. makes non-speech (white, pink, brown and randomly shaped noise, fan noise, hum, machine
     harmonics, tones, beep patterns, sweeps, clicks and impulses, mixtures of these, digital
     silence, dither; in a share of the clips game music, synthetic chords or babble in their
     place), alone for up to 16 s (some of it loud enough to clip) or mixed with the speech at
     SNRs from clean to 0 dB and peak levels from -35 to -3 dBFS, with leading and trailing noise;
  3. labels every 10 ms frame from the clean speech track, aligned with the newest window the
     detector has seen at that frame;
  4. computes the features with the detector's own C++ front end (zub-vad-train features);
  5. trains the 380-64-64-2 network (numpy, mini-batch Adam, keeping the epoch that does best on
     a validation tenth of the clips; the targets optionally mixed with a teacher's frame
     probabilities), optionally raises its speech output's bias, quantises it, checks that the
     fixed-point and float decisions agree, and writes src/speech/vad/KFVadTrainedModel.cpp;
  6. evaluates the built model with the C++ detector on recorded speech from
     pocketsphinx-testdata mixed with noise types never used in training, and on long runs of
     that noise alone; and with evaluation.py on recorded telephone prompts of five speakers in
     babble, music, chords and other noise, and on that noise alone (with
     ZUB_VAD_TRAIN_CANDIDATE_BIASES, evaluation.py's development set first chooses the speech
     bias among the raises that start on no plucked chords, tone, hum or silence, and the model
     is written only if it does better there than ZUB_VAD_TRAIN_BASELINE);
  7. writes the small audio fixtures of the behavioural tests.
"""

import hashlib
import json
import math
import multiprocessing
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
from concurrent.futures import ProcessPoolExecutor

import numpy as np

RATE = 16000
FRAME = 160
BANDS = 20
STACK = 19
HIDDEN = 64
THRESHOLD = 1.6
START_FRAMES = 22
END_FRAMES = 60
# The clips' seed: a run that continues a model draws new clips with a seed of its own. The
# evaluation and the fixtures keep theirs.
SEED = int(os.environ.get("ZUB_VAD_TRAIN_SEED", "20261214"))
FIXED_SEED = 20261214

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TOOL = os.environ.get("ZUB_VAD_TRAIN_TOOL", os.path.join(ROOT, "build/release/tools/vad-train/zub-vad-train"))
WORK = os.environ.get("ZUB_VAD_TRAIN_WORK", os.path.join(ROOT, "build/vad-train-data"))
MODEL_SOURCE = os.environ.get("ZUB_VAD_TRAIN_MODEL_SOURCE",
                              os.path.join(ROOT, "src/speech/vad/KFVadTrainedModel.cpp"))
FIXTURES = os.environ.get("ZUB_VAD_TRAIN_FIXTURES", os.path.join(ROOT, "tests/speech/vad/fixtures"))
TESTDATA = "/usr/share/pocketsphinx/test/data"

TRAIN_CLIPS = int(os.environ.get("ZUB_VAD_TRAIN_CLIPS", "3000"))
# Share of the clips that are noise alone, with no speech. At 0.42 instead of 0.35 (24,000 clips,
# a broadband share of 0.1, the rest as tools/vad-train/run) the detector started on more of the
# development set's music, not less (4 files against 2 at 0.35), and scored lower.
DEFAULT_NOISE_ONLY_SHARE = 0.35
NOISE_ONLY_SHARE = float(os.environ.get("ZUB_VAD_TRAIN_NOISE_SHARE", str(DEFAULT_NOISE_ONLY_SHARE)))
MAX_SECONDS = 16
WORKERS = int(os.environ.get("ZUB_VAD_TRAIN_WORKERS", "3"))
EPOCHS = int(os.environ.get("ZUB_VAD_TRAIN_EPOCHS", "14"))
BATCH = int(os.environ.get("ZUB_VAD_TRAIN_BATCH", "2048"))
PEAK_RATE = float(os.environ.get("ZUB_VAD_TRAIN_RATE", "4e-3"))
# Loss weight of non-speech frames against speech frames: the detector's errors on noise cost
# false starts, which users notice more than a clipped syllable.
NOISE_WEIGHT = float(os.environ.get("ZUB_VAD_TRAIN_NOISE_WEIGHT", "1.5"))
FINE_EPOCHS = int(os.environ.get("ZUB_VAD_TRAIN_FINE_EPOCHS", "3"))
FINE_RATE = float(os.environ.get("ZUB_VAD_TRAIN_FINE_RATE", "1e-3"))
FINE_NOISE_WEIGHT = float(os.environ.get("ZUB_VAD_TRAIN_FINE_NOISE_WEIGHT", "1.0"))
# A model file of an earlier run (the same features): its float network replaces the first
# stage of training, and its normalisation is kept. tools/vad-train/run continues the model of
# its first run (synthetic speech alone) with the recorded words, rooms, loud noise and speech
# bias below; the options are off in a run of its own.
INITIAL_MODEL = os.environ.get("ZUB_VAD_TRAIN_INITIAL_MODEL", "")
# Share of the spoken utterances taken from recorded speech (RECORDED_SOURCE below) in place of a
# synthesiser. The detector then misses less recorded speech; but with 15-40% of prompts, or
# 15-50% of the recorded words of all speakers, it took band-limited noise (telephone band above
# all) for speech more often and lost overall. 15% of the full-band speakers' words gained.
RECORDED_SHARE = float(os.environ.get("ZUB_VAD_TRAIN_RECORDED_SHARE", "0"))
# Synthesised speech and the training features are kept here; several runs with their own WORK
# can share it.
CACHE = os.environ.get("ZUB_VAD_TRAIN_CACHE", WORK)
# Share of the synthesised utterances played into a simulated room (reverberation times 0.1-0.6 s)
# before they are labelled, so that the decaying tails and quiet stretches of recorded speech in
# a room are not new to the detector. With rooms for half of the speech, a model continued
# gained 0.4 points on held-out recordings; from the start on 3000 clips it lost.
REVERB_SHARE = float(os.environ.get("ZUB_VAD_TRAIN_REVERB_SHARE", "0"))
# The highest SNR (dB) at which noise is mixed with speech; the lowest is 0 dB. Lowering it to
# 25 dB did not help on held-out recordings.
SNR_MAX = float(os.environ.get("ZUB_VAD_TRAIN_SNR_MAX", "35"))
# Share of the noise-alone clips made of broadband or band-limited noise at -14 to -2 dBFS, loud
# enough for its peaks to clip. Clipping fills noise with clicks, and without such clips the
# detector took a fifth of loud clipped band-limited noise, or of crackle, for speech.
LOUD_SHARE = float(os.environ.get("ZUB_VAD_TRAIN_LOUD_NOISE_SHARE", "0"))
LOUD_NOISES = ["band", "shaped", "fan", "coloured", "pink", "white"]
# Added to the speech output's bias after training: the detector then trades a little more false
# speech on noise for less missed speech. On recorded prompts mixed with training noise (not the
# held-out set) accuracy rises with it up to 1.0; above 0.75 loud clipped noise starts it more.
SPEECH_BIAS = float(os.environ.get("ZUB_VAD_TRAIN_SPEECH_BIAS", "0"))


# Raises of the speech output's bias tried after training (comma-separated); the one that
# scores best on the development set (evaluation.py) is kept, and the model is written only if
# it scores better there than BASELINE (by default the committed model).
CANDIDATE_BIASES = [float(v) for v in os.environ.get("ZUB_VAD_TRAIN_CANDIDATE_BIASES",
                                                     "").split(",") if v.strip()]
BASELINE = os.environ.get("ZUB_VAD_TRAIN_BASELINE",
                          os.path.join(ROOT, "src/speech/vad/KFVadTrainedModel.cpp"))
# Share of the clips whose noise is music (game music of the training package), synthetic
# chords or babble (several recorded talkers of the training speakers at once): all of it
# non-speech. Babble under speech is at least BABBLE_SNR_MIN dB below it; alone, at -65 to -20 dBFS.
TONAL_SHARE = float(os.environ.get("ZUB_VAD_TRAIN_TONAL_SHARE", "0"))
BABBLE_SNR_MIN = float(os.environ.get("ZUB_VAD_TRAIN_BABBLE_SNR_MIN", "5"))
# Share of the clips with speech whose noise is broadband (white, pink, brown or coloured) at 0 to
# 10 dB SNR, in place of the drawn one (not where music, chords or babble take its place). Drawn
# from the other noises at SNRs up to 35 dB, such clips are about 1% of the set, and the detector
# missed half the speech in pink noise at 0 dB. With a share of 0.1 (24,000 clips, the rest as
# tools/vad-train/run) it missed 43% there instead of 52% and gained 0.2 points on the
# development set, but one more noise-only file and three more files started it before the
# speech, and it scored below the model it would have replaced. With 0.25 it missed 36% there
# and gained 0.4 points, but two more noise-only files (music, hum) and seven more files started
# it early, and it scored lower still.
BROADBAND_SHARE = float(os.environ.get("ZUB_VAD_TRAIN_BROADBAND_SHARE", "0"))
BROADBAND_NOISES = ["white", "pink", "brown", "coloured"]
# How often each of music, chords and babble is the one chosen (comma-separated, summing to 1).
# With more music (0.55,0.2,0.25; 24,000 clips, a broadband share of 0.1, the rest as
# tools/vad-train/run) the detector started on no less of the development set's music (3 files
# at a raise of 0.5, against 2 with the default weights), and scored lower.
DEFAULT_TONAL_WEIGHTS = "0.4,0.25,0.35"
TONAL_WEIGHTS_TEXT = os.environ.get("ZUB_VAD_TRAIN_TONAL_WEIGHTS", DEFAULT_TONAL_WEIGHTS)
# Weight of a teacher in the targets of every training stage of the run: the speech target of a
# frame becomes (1 - w) * label + w * p, p being Silero VAD v5's speech probability of the frame
# (tools/vad-train/silero, run on the training clips themselves). Validation, early stopping and
# the class weights keep the labels alone.
TEACHER_WEIGHT = float(os.environ.get("ZUB_VAD_TRAIN_TEACHER_WEIGHT", "0"))
# Frames (10 ms) for which the training targets carry speech on past the end of each labelled
# stretch, within its clip: the detector then holds on through a word's decaying tail, which
# noise buries before the labels end. Validation and the measures keep the labels as they are.
# It did not pay: with 16 frames, false speech 50-250 ms after the speech rose from 13% to 19%
# of those frames (prompts at 10-20 dB SNR), while the last 200 ms of the speech were missed
# barely less (33% to 30%); accuracy stayed where it was, and the plucked-chord loop of the
# detector's tests started it at lower raises of the speech bias.
HANGOVER = int(os.environ.get("ZUB_VAD_TRAIN_HANGOVER", "0"))


def log(message):
    print(time.strftime("%H:%M:%S"), message, flush=True)


# ---------------------------------------------------------------------------------------------
# Speech

VOICES = ["en", "en-us", "en-us-nyc", "en-gb-scotland", "en-gb-x-rp", "en-gb-x-gbclan",
          "en-gb-x-gbcwmd", "en-029", "de", "fr-fr", "fr-be", "es", "es-419", "it", "nl", "pl",
          "pt", "pt-br", "sv", "da", "nb", "fi", "hu", "ro", "el", "tr", "hi", "bn", "ru", "uk",
          "cs", "sk", "hr", "bg", "id", "vi", "cmn", "ja", "ko", "ar", "he", "sw", "af", "cy",
          "ga"]
# Held out from training: used only for the behavioural test fixtures.
FIXTURE_VOICE = "en-us+f2"
# Whispered variants are left out: unvoiced, formant-shaped noise is what the detector must
# learn to ignore, and an assistant is rarely whispered to.
VARIANTS = ["", "+m1", "+m2", "+m3", "+m4", "+m5", "+m6", "+m7", "+m8", "+f1", "+f2", "+f3",
            "+f4", "+f5", "+croak", "+klatt", "+klatt2", "+klatt3", "+klatt4", "+Andy", "+Annie",
            "+Alex", "+Mario", "+belinda", "+grandma", "+grandpa", "+boris", "+edward", "+david",
            "+linda", "+steph", "+iven", "+john", "+victor", "+max", "+adam", "+anika", "+aunty",
            "+benjamin", "+caleb", "+quincy", "+rob", "+travis", "+zac"]
# flite's voices (kal is an 8 kHz voice: band-limited speech) with their usual pitch.
FLITE_VOICES = [("kal16", 105), ("awb", 120), ("rms", 110), ("slt", 170), ("kal", 105)]
FLITE_SHARE = 0.3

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


def to_16k(wav):
    raw = subprocess.run(["sox", "-q", "-D", "-t", "wav", "-", "-t", "raw", "-r", str(RATE), "-e",
                          "signed", "-b", "16", "-c", "1", "-"],
                         input=wav, check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype="<i2").astype(np.float64) / 32768.0


def cached(key, make):
    """Synthesised speech is kept under WORK/speech by its settings, so that reruns with other
    noise or training settings do not synthesise again."""
    path = os.path.join(CACHE, "speech", hashlib.sha1(repr(key).encode()).hexdigest() + ".npy")
    if os.path.exists(path):
        return np.load(path)
    x = make()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + f".{os.getpid()}.{threading.get_ident()}.tmp.npy"
    np.save(tmp, x.astype(np.float32))
    os.replace(tmp, path)
    return x.astype(np.float32)


def synthesise(text, voice, rate, pitch, amplitude=100):
    """espeak-ng speech resampled to 16 kHz by sox, as float64 in [-1, 1)."""
    def make():
        return to_16k(subprocess.run(["espeak-ng", "-v", voice, "-s", str(rate), "-p", str(pitch),
                                      "-a", str(amplitude), "--stdout", text],
                                     check=True, capture_output=True).stdout)
    return cached(("espeak", text, voice, rate, pitch, amplitude), make).astype(np.float64)


def synthesise_flite(text, voice, stretch, f0):
    def make():
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out.wav")
            subprocess.run(["flite", "-voice", voice, "--setf", f"duration_stretch={stretch:.3f}",
                            "--setf", f"int_f0_target_mean={f0:.1f}", "-t", text, "-o", out],
                           check=True, capture_output=True)
            with open(out, "rb") as f:
                return to_16k(f.read())
    return cached(("flite", text, voice, round(stretch, 3), round(f0, 1)), make).astype(np.float64)


def room(rng, x):
    """`x` through a simulated room: a direct path over an exponentially decaying diffuse tail
    (reverberation time 0.1-0.6 s, direct-to-reverberant ratio 0-15 dB), keeping its level."""
    rt60 = rng.uniform(0.1, 0.6)
    n = int(rt60 * RATE)
    t = np.arange(n) / RATE
    tail = rng.standard_normal(n) * np.exp(-6.9 * t / rt60)
    tail[: int(0.002 * RATE)] = 0
    drr = rng.uniform(0, 15)
    tail *= 10 ** (-drr / 20) / (np.sqrt(np.sum(tail ** 2)) + 1e-12)
    response = np.concatenate([[1.0], tail[1:]])
    size = 1 << (len(x) + n - 1).bit_length()
    y = np.fft.irfft(np.fft.rfft(x, size) * np.fft.rfft(response, size), size)[: len(x) + n]
    return y * (np.max(np.abs(x)) / (np.max(np.abs(y)) + 1e-12))


def utterance(rng, recorded_rng, room_rng):
    """One spoken sentence from a random synthesiser, voice, rate and pitch, or now and then
    (drawn from `recorded_rng`, so that the synthesised part of the data stays as it was) a few
    recordings of one speaker; sometimes through a random microphone or channel response, and
    now and then (drawn from `room_rng`) synthesised speech in a simulated room.
    Returns the audio and, for recorded speech, its own 10 ms labels (None when synthetic)."""
    text = sentence(rng)
    if rng.random() < FLITE_SHARE:
        voice, f0 = FLITE_VOICES[rng.integers(len(FLITE_VOICES))]
        x = synthesise_flite(text, voice, rng.uniform(0.75, 1.4), f0 * rng.uniform(0.75, 1.4))
    else:
        voice = VOICES[rng.integers(len(VOICES))] + VARIANTS[rng.integers(len(VARIANTS))]
        if voice.startswith("en-us+f2"):
            voice = "en-us+f3"
        x = synthesise(text, voice, int(rng.integers(110, 260)), int(rng.integers(10, 90)))
    recorded = RECORDED_SHARE > 0 and recorded_rng.random() < RECORDED_SHARE
    if recorded:
        x, labels = recorded_utterance(recorded_rng)
    roll = rng.random()
    if roll < 0.4:
        x = shape(rng, x, spectral_envelope(rng, 1 << (len(x) - 1).bit_length(), depth=15))
    elif roll < 0.5:
        size = 1 << (len(x) - 1).bit_length()
        x = shape(rng, x, band_gain(size, rng.uniform(200, 400), rng.uniform(3000, 4000)))
    if not recorded and REVERB_SHARE > 0 and room_rng.random() < REVERB_SHARE:
        x = room(room_rng, x)
    return x, (labels if recorded else None)


# Recorded speech comes from one of two sources (ZUB_VAD_TRAIN_RECORDED_SOURCE):
#  - "words": the spoken words, letters and syllables of two language-learning games
#    (ktuberling-data, klettres-data): many speakers, adults and children, in some 30 languages,
#    recorded at full bandwidth; a few words of one speaker make an utterance.
#  - "prompts": telephone prompts (four speakers, five languages) in their wideband G.722 form
#    (16 kHz, speech up to 7 kHz): real speech with real pauses, breaths and prosody. The 8 kHz
#    forms are not used: speech with nothing above 4 kHz teaches the detector that band-limited
#    noise is speech. Tones, monkeys and silences are left out.
RECORDED_SOURCE = os.environ.get("ZUB_VAD_TRAIN_RECORDED_SOURCE", "words")
# Only the speakers recorded at full bandwidth (ZUB_VAD_TRAIN_FULL_BAND_WORDS=1): a third of them
# have next to nothing above 4 kHz, like the telephone-band noise the detector must ignore.
FULL_BAND_ONLY = os.environ.get("ZUB_VAD_TRAIN_FULL_BAND_WORDS", "") == "1"
PROMPTS = "/usr/share/asterisk/sounds"
PROMPT_SPEAKERS = ["en_US_f_Allison", "fr_CA_f_June", "it_IT_m_Carlo", "ru_RU_f_IvrvoiceRU",
                   "es_MX_f_Allison"]
PROMPT_TONES = ("beep", "beeperr", "ascending-2tone", "descending-2tone", "tt-monkeys")
PROMPT_EXCLUDED = tuple(tone + ".g722" for tone in PROMPT_TONES)
# Telephone prompts of three other speakers (asterisk-prompt-es-co, asterisk-prompt-fr-armelle,
# asterisk-prompt-it-menardi-wav; 8 kHz GSM and PCM): whole sentences, the way people ask the
# application things, for the development set beside its words. Never trained on.
DEV_PROMPT_SPEAKERS = ["es", "fr", "it_IT_f_Menardi"]
DEV_PROMPT_FORMATS = (".gsm", ".wav")
WORD_ROOTS = ["/usr/share/ktuberling/sounds", "/usr/share/klettres"]
WORD_FORMATS = (".ogg", ".wav", ".opus")
_speakers = []
_by_role = {}
# Every fifth word speaker (ktuberling-data, klettres-data, sorted by folder) is kept for the
# development set that picks models; the others may be trained on. The asterisk-core-sounds
# prompts and pocketsphinx-testdata are held out from training and model choice alike: they
# measure.
DEV_SPEAKER_EVERY = 5


# Recorded phrases (ZUB_VAD_TRAIN_PHRASES=1), for training alone: the spoken descriptions of a
# drawing program's stamps (tuxpaint-stamps-default), recorded by volunteers at 44.1 kHz in a
# dozen languages, a "speaker" per language. Whole short sentences, unlike the words above: an
# utterance takes one to three of them. They join the training speakers of the recorded words
# (and so the talkers of training babble). Three languages are kept for the development set,
# whatever the run's options (their recordings are the least full-band of the package: the
# full-band choice would leave them out of training anyway).
PHRASES = os.environ.get("ZUB_VAD_TRAIN_PHRASES", "") == "1"
STAMPS = "/usr/share/tuxpaint/stamps"
DEV_PHRASE_LANGUAGES = ("ca", "el", "ro")
STAMP_DESCRIPTION = re.compile(r"_desc(?:_([A-Za-z_]+))?\.(?:ogg|wav)$")
# Languages with fewer descriptions are left out: their few files would be heard over and over.
PHRASE_FILES_MIN = 50


class Phrases(list):
    """The recorded phrases of one language: a speaker's files whose utterances take one to
    three of them."""


_phrases = {}


def phrase_speakers(role="train"):
    """The stamp descriptions of each language of a role ("train" or "dev") with at least
    PHRASE_FILES_MIN of them, sorted by language; the folder is read once per role."""
    with _speakers_lock:
        if role not in _phrases:
            _phrases[role] = _phrase_speakers(role)
        return _phrases[role]


def _phrase_speakers(role):
    by_language = {}
    for directory, _, files in os.walk(STAMPS):
        for f in files:
            m = STAMP_DESCRIPTION.search(f)
            if m:
                by_language.setdefault(m.group(1) or "en", []).append(os.path.join(directory, f))
    speakers = [Phrases(sorted(files)) for language, files in sorted(by_language.items())
                if len(files) >= PHRASE_FILES_MIN
                and (language in DEV_PHRASE_LANGUAGES) == (role == "dev")]
    if not speakers:
        sys.exit(f"no recorded phrases in {STAMPS}: run tools/vad-train/setup")
    return speakers


# Guards the lists above: threads that made clips at once used to fill them at once, and a list
# could then hold every speaker two or three times, which moved development speakers into
# training.
_speakers_lock = threading.RLock()


def all_recorded_speakers():
    """(folder, sorted files) of each recorded speaker of RECORDED_SOURCE, sorted by folder."""
    with _speakers_lock:
        return _all_recorded_speakers()


def _all_recorded_speakers():
    if not _speakers:
        if RECORDED_SOURCE == "prompts":
            roots = [os.path.join(PROMPTS, speaker) for speaker in PROMPT_SPEAKERS]
        else:
            roots = [os.path.join(root, d) for root in WORD_ROOTS if os.path.isdir(root)
                     for d in sorted(os.listdir(root)) if os.path.isdir(os.path.join(root, d))]
        for root in roots:
            found = []
            for directory, _, files in os.walk(root):
                if os.path.basename(directory) == "silence":
                    continue
                found += [os.path.join(directory, f) for f in files
                          if (f.endswith(".g722") and f not in PROMPT_EXCLUDED)
                          or (RECORDED_SOURCE != "prompts" and f.endswith(WORD_FORMATS))]
            if found:
                _speakers.append((root, sorted(found)))
        if not _speakers:
            sys.exit(f"no recorded speech for source {RECORDED_SOURCE!r}: run "
                     f"tools/vad-train/setup")
    return _speakers


def prompt_files(name, formats):
    """The sorted prompt files in `formats` of one speaker's folder under PROMPTS, its silences
    and tones left out."""
    return sorted(os.path.join(directory, f)
                  for directory, _, files in os.walk(os.path.join(PROMPTS, name))
                  if os.path.basename(directory) != "silence"
                  for f in files
                  if f.endswith(formats) and os.path.splitext(f)[0] not in PROMPT_TONES)


def dev_prompt_speakers():
    """The prompt files of each development prompt speaker."""
    speakers = [prompt_files(name, DEV_PROMPT_FORMATS) for name in DEV_PROMPT_SPEAKERS]
    for name, files in zip(DEV_PROMPT_SPEAKERS, speakers):
        if not files:
            sys.exit(f"no prompts in {os.path.join(PROMPTS, name)}: run tools/vad-train/setup")
    return speakers


def recorded_speakers(role="train"):
    """The recorded files of each speaker of a role: "train" (what training may use) or "dev"
    (the development set's speakers)."""
    if RECORDED_SOURCE == "prompts":
        sys.exit("the telephone prompts are held out for evaluation and are not trained on")
    with _speakers_lock:
        return _recorded_speakers(role)


def _recorded_speakers(role):
    if role in _by_role:
        return _by_role[role]
    speakers = all_recorded_speakers()
    chosen = [files for i, (_, files) in enumerate(speakers)
              if (i % DEV_SPEAKER_EVERY == 2) == (role == "dev")]
    if PHRASES and role == "train":
        chosen += phrase_speakers()
    # The split is made before the full-band choice, so that it does not depend on it.
    _by_role[role] = [files for files in chosen
                      if not FULL_BAND_ONLY or high_band_db(files) > -25]
    return _by_role[role]


def high_band_db(files):
    """How far (dB) a speaker's speech above 4 kHz lies under its speech at 300-3400 Hz, the
    median over a dozen of its recordings: about -15 to -25 dB at full bandwidth, far lower for
    recordings made through a telephone or at a low sampling rate."""
    freqs = np.fft.rfftfreq(512, 1 / RATE)
    ratios = []
    for path in files[:: max(1, len(files) // 12)]:
        x = recording(path)
        n = len(x) // 512
        if n < 8:
            continue
        power = np.abs(np.fft.rfft(x[: n * 512].reshape(n, 512) * np.hanning(512))) ** 2
        energy = power.sum(axis=1)
        spectrum = power[energy > energy.max() * 1e-3].sum(axis=0)
        ratios.append(10 * np.log10(spectrum[freqs > 4000].sum() /
                                    (spectrum[(freqs > 300) & (freqs < 3400)].sum() + 1e-20)
                                    + 1e-12))
    return float(np.median(ratios)) if ratios else -100.0


def recording(path):
    """A recording at 16 kHz (mono) with its background cut to 50 ms before its first word and
    100 ms after its last."""
    def make():
        form = ["-f", "g722"] if path.endswith(".g722") else []
        raw = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", *form,
                              "-i", path, "-f", "s16le", "-ar", str(RATE), "-ac", "1", "-"],
                             check=True, capture_output=True).stdout
        x = np.frombuffer(raw, dtype="<i2").astype(np.float64) / 32768
        active = recording_activity(x, quietest=10)[0]
        if not active.any():
            return np.zeros(0)
        first = max(0, int(np.argmax(active)) * FRAME - 800)
        last = min(len(x), (len(active) - int(np.argmax(active[::-1]))) * FRAME + 1600)
        return x[first:last]
    key = (("prompt", os.path.relpath(path, PROMPTS)) if path.endswith(".g722")
           else ("recording", path))
    return cached(key, make).astype(np.float64)


def recorded_utterance(rng, speakers=None, count=None):
    """A few recordings of one speaker (one to four prompts, or two to seven words) with 50-600 ms
    of room tone at their own background level between them, and its 10 ms labels: each
    recording is labelled against its own background, the room tone is not speech. A recording
    longer than 8 s is cut to a random 8 s of it."""
    speakers = speakers or recorded_speakers()
    files = speakers[rng.integers(len(speakers))]
    if count is None:
        count = (rng.integers(1, 5) if RECORDED_SOURCE == "prompts" else
                 rng.integers(1, 4) if isinstance(files, Phrases) else rng.integers(2, 8))
    parts, labels = [], []
    for _ in range(int(count)):
        x = recording(files[rng.integers(len(files))])
        x = x[: len(x) // FRAME * FRAME]
        if len(x) == 0:
            continue
        active, floor = recording_activity(x)
        if len(x) > 8 * RATE:
            at = int(rng.integers(0, (len(x) - 8 * RATE) // FRAME)) * FRAME
            x, active = x[at:at + 8 * RATE], active[at // FRAME:(at + 8 * RATE) // FRAME]
        if parts:
            gap = int(rng.uniform(0.05, 0.6) * RATE) // FRAME * FRAME
            parts.append(rng.standard_normal(gap) * math.sqrt(floor))
            labels.append(np.zeros(gap // FRAME, dtype=bool))
        parts.append(x)
        labels.append(active)
    if not parts:
        return np.zeros(RATE // 10), np.zeros(RATE // 10 // FRAME, dtype=bool)
    return np.concatenate(parts), np.concatenate(labels)


def recording_activity(x, quietest=5):
    """Labels of a recording over its own background, before gap filling, and the background's
    power (the `quietest` percent of its 10 ms segments, or 45 dB under the peak for recordings
    cut close to their words): speech is within 50 dB of the loudest segment and 12 dB above the
    background."""
    n = len(x) // FRAME
    energy = np.mean(x[: n * FRAME].reshape(n, FRAME) ** 2, axis=1) + 1e-12
    peak = energy.max() if n else 1e-12
    floor = min(np.percentile(energy, quietest), peak * 10 ** -4.5) if n else 1e-12
    return (energy > peak * 1e-5) & (energy > floor * 10 ** 1.2), floor


def activity(clean, floor_db=-50.0):
    """Per 10 ms segment: speech when its energy is within 50 dB of the loudest segment.
    Gaps under 150 ms are filled and bursts under 30 ms dropped."""
    return smooth(raw_activity(clean, floor_db), fill=15, drop=3)


def raw_activity(clean, floor_db=-50.0):
    n = len(clean) // FRAME
    energy = np.mean(clean[: n * FRAME].reshape(n, FRAME) ** 2, axis=1)
    peak = energy.max() if n else 0.0
    return energy > max(peak * 10 ** (floor_db / 10), 1e-10)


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


def spectral_envelope(rng, size, depth=30):
    """Amplitude gains over the bins of an rfft of `size`: a smooth random curve through 4-12
    log-spaced anchors with levels down to -`depth` dB."""
    f = np.fft.rfftfreq(size, 1 / RATE)
    anchors = np.geomspace(40, RATE / 2, int(rng.integers(4, 13)))
    levels = rng.uniform(-depth, 0, len(anchors))
    db = np.interp(np.log(np.maximum(f, 20)), np.log(anchors), levels)
    return 10 ** (db / 20)


def band_gain(size, low, high, slope_db_per_octave=48):
    """Amplitude gains of a band-pass from `low` to `high` Hz with sloped edges."""
    f = np.maximum(np.fft.rfftfreq(size, 1 / RATE), 1.0)
    below = np.maximum(0, np.log2(low / f)) * slope_db_per_octave
    above = np.maximum(0, np.log2(f / high)) * slope_db_per_octave
    return 10 ** (-np.minimum(below + above, 90) / 20)


def shape(rng, x, gains):
    """`x` filtered by the rfft gains (of a transform of len(gains) * 2 - 2 points)."""
    size = 2 * (len(gains) - 1)
    padded = np.zeros(size)
    padded[: len(x)] = x[:size]
    return np.fft.irfft(np.fft.rfft(padded) * gains, size)[: len(x)]


def shaped_noise(rng, n):
    """Gaussian noise through a random smooth spectrum, often band-limited as well."""
    size = 1 << (n - 1).bit_length()
    gains = spectral_envelope(rng, size)
    if rng.random() < 0.5:
        low = math.exp(rng.uniform(math.log(20), math.log(2500)))
        high = min(7900, low * math.exp(rng.uniform(math.log(1.5), math.log(40))))
        gains = gains * band_gain(size, low, high, rng.uniform(12, 96))
    return unit(shape(rng, rng.standard_normal(n), gains))


def impulses(rng, n):
    """Random impulses (ticks, crackle, static) at 0.5 to 400 a second with random decays and
    heavy-tailed sizes, often filtered, often over hiss."""
    x = np.zeros(n)
    density = math.exp(rng.uniform(math.log(0.5), math.log(400)))
    tau = rng.uniform(1, 25)
    length = int(min(200, 6 * tau + 2))
    pulse = np.exp(-np.arange(length) / tau)
    if rng.random() < 0.5:
        pulse = pulse * np.sin(2 * np.pi * rng.uniform(500, 7000) * np.arange(length) / RATE)
    count = max(1, int(density * n / RATE))
    for p in rng.integers(0, n - length, size=count):
        x[p:p + length] += rng.choice([-1, 1]) * rng.lognormal(0, 0.8) * pulse
    x = unit(x)
    size = 1 << (n - 1).bit_length()
    if rng.random() < 0.5:
        x = unit(shape(rng, x, spectral_envelope(rng, size)))
    if rng.random() < 0.7:
        x = x + 10 ** (rng.uniform(-30, 0) / 20) * shaped_noise(rng, n)
    return unit(x)


def pattern(rng, n):
    """Beeps, alarms, ringing and dial tones: sine, dual-tone or buzzy tones switched on and off
    at a regular or random rhythm, over a little noise."""
    x = np.zeros(n)
    period = rng.uniform(0.15, 2.5)
    duty = rng.uniform(0.05, 0.9)
    regular = rng.random() < 0.6
    fixed = rng.uniform(250, 5000)
    at = int(rng.integers(0, int(period * RATE)))
    while at < n:
        length = min(int(duty * period * RATE * (1 if regular else rng.uniform(0.3, 1.7))),
                     n - at)
        t = np.arange(length) / RATE
        f = fixed if rng.random() < 0.7 else rng.uniform(250, 5000)
        kind = rng.integers(3)
        if kind == 0:
            burst = np.sin(2 * np.pi * f * t)
        elif kind == 1:
            burst = np.sin(2 * np.pi * f * t) + np.sin(2 * np.pi * f * rng.uniform(1.1, 1.6) * t)
        else:
            burst = sum(np.sin(2 * np.pi * f / 3 * k * t) / k for k in (1, 3, 5, 7)
                        if f / 3 * k < RATE / 2)
        ramp = min(length // 2, int(rng.uniform(0.001, 0.02) * RATE))
        if ramp > 0:
            burst[:ramp] *= np.linspace(0, 1, ramp)
            burst[len(burst) - ramp:] *= np.linspace(1, 0, ramp)
        x[at:at + length] = burst
        gap = period * RATE * (1 - duty) * (1 if regular else rng.uniform(0.3, 2.0))
        at += length + max(int(gap), int(0.02 * RATE))
    return unit(unit(x) + 10 ** (rng.uniform(-50, -10) / 20) * coloured(rng, n, rng.uniform(0, 2)))


def harmonic(rng, n):
    """A steady harmonic machine sound (motor, transformer, engine) at 40-500 Hz with a slow
    wobble, a random spectral tilt, over noise."""
    t = np.arange(n) / RATE
    f0 = math.exp(rng.uniform(math.log(40), math.log(500)))
    freq = f0 * (1 + rng.uniform(0, 0.02) * np.sin(2 * np.pi * rng.uniform(0.1, 2) * t))
    phase = 2 * np.pi * np.cumsum(freq) / RATE
    tilt = rng.uniform(0, 2)
    x = sum(np.sin(k * phase + rng.uniform(0, 6.3)) / k ** tilt
            for k in range(1, int(min(40, RATE / 2 / f0 / 1.05)) + 1))
    return unit(unit(x) + 10 ** (rng.uniform(-40, 0) / 20) * coloured(rng, n, rng.uniform(0, 2)))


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
                "clicks", "bursts", "modulated", "silence", "dither", "shaped", "impulses",
                "pattern", "harmonic", "mixture"]
# The wider families (random spectra, impulses, tone patterns, machines, mixtures) are drawn more
# often than the narrow ones.
NOISE_WEIGHTS = np.array([1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0.5, 0.5, 4, 3, 3, 2, 3],
                         dtype=np.float64)
NOISE_WEIGHTS /= NOISE_WEIGHTS.sum()


def train_noise(rng, kind, n):
    """Unit-RMS noise of a training type (digital silence and dither are returned at their
    absolute scale and flagged); a quarter of the non-silent ones swell and fade."""
    noise, absolute = plain_train_noise(rng, kind, n)
    if not absolute and kind != "modulated" and rng.random() < 0.25:
        rate = math.exp(rng.uniform(math.log(0.05), math.log(4)))
        depth = rng.uniform(0.3, 1.0)
        t = np.arange(n) / RATE
        envelope = 1 - depth * (0.5 + 0.5 * np.sin(2 * np.pi * rate * t + rng.uniform(0, 6.3)))
        noise = unit(noise * envelope)
    return noise, absolute


def plain_train_noise(rng, kind, n):
    if kind == "shaped":
        return shaped_noise(rng, n), False
    if kind == "impulses":
        return impulses(rng, n), False
    if kind == "pattern":
        return pattern(rng, n), False
    if kind == "harmonic":
        return harmonic(rng, n), False
    if kind == "mixture":
        kinds = [k for k in TRAIN_NOISES if k not in ("silence", "dither", "mixture")]
        x = np.zeros(n)
        for _ in range(int(rng.integers(2, 4))):
            part, _ = plain_train_noise(rng, kinds[rng.integers(len(kinds))], n)
            x += 10 ** (rng.uniform(-20, 0) / 20) * part
        return unit(x), False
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


# ---------------------------------------------------------------------------------------------
# Music, chords and babble: sounds full of tones and voices that are not speech to the user.

# Game music, by package: tracker modules, Ogg Vorbis and Opus tracks (chiptune, orchestral,
# electronic, blues) for training, other tracker modules and recorded tracks for the development
# set, MP3 tracks held out for evaluation.
MUSIC_ROOTS = {"train": ["/usr/share/games/tecnoballz/musics", "/usr/share/games/powermanga/sound",
                         "/usr/share/games/wesnoth/1.16/data/core/music",
                         "/usr/share/games/warzone2100/music",
                         "/usr/share/games/lincity-ng/music"],
               "dev": ["/usr/share/games/frozen-bubble/snd", "/usr/share/games/chromium-bsu/wav"],
               "held-out": ["/usr/share/games/asc/music"]}
MUSIC_PACKAGES = {"train": "tecnoballz-data, powermanga-data, wesnoth-1.16-music, "
                           "warzone2100-music, lincity-ng-data",
                  "dev": "fb-music-high, chromium-bsu-data", "held-out": "asc-music"}
MUSIC_FORMATS = (".ogg", ".opus", ".mod", ".xm", ".s3m", ".it", ".mp3", ".flac", ".wav")
_music = {}


def music_files(role):
    if role not in _music:
        found = []
        for root in MUSIC_ROOTS[role]:
            for directory, _, files in os.walk(root):
                found += [os.path.join(directory, f) for f in files
                          if f.lower().endswith(MUSIC_FORMATS)
                          and (not f.endswith(".wav") or f.startswith("music"))]
        found = sorted(set(found))
        if not found:
            sys.exit(f"no music for {role} ({MUSIC_PACKAGES[role]}): run tools/vad-train/setup")
        _music[role] = found
    return _music[role]


def music_track(path):
    """A whole music file at 16 kHz mono (at most its first 4 minutes), silence trimmed."""
    def make():
        raw = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i",
                              path, "-t", "240", "-f", "s16le", "-ar", str(RATE), "-ac", "1", "-"],
                             check=True, capture_output=True).stdout
        x = np.frombuffer(raw, dtype="<i2").astype(np.float64) / 32768
        n = len(x) // FRAME
        if n == 0:
            return np.zeros(0)
        energy = np.mean(x[: n * FRAME].reshape(n, FRAME) ** 2, axis=1)
        active = np.nonzero(energy > energy.max() * 1e-4)[0]
        return x[active[0] * FRAME:(active[-1] + 1) * FRAME] if len(active) else np.zeros(0)
    return cached(("music", path), make).astype(np.float64)


def music(rng, n, role):
    """`n` samples of a random stretch of a random track of the role's package, unit RMS."""
    files = music_files(role)
    for _ in range(10):
        x = music_track(files[rng.integers(len(files))])
        if len(x) > RATE:
            break
    if len(x) < n:
        x = np.resize(x, n)
    at = int(rng.integers(0, len(x) - n + 1))
    return unit(x[at:at + n] + 1e-7 * rng.standard_normal(n))


def chords(rng, n):
    """Synthetic music: chords of harmonic notes (plucked, struck or held, some with vibrato)
    changing every 0.25-2 s, often with a melody over them, over a little noise."""
    x = np.zeros(n)
    at = 0
    base = int(rng.integers(40, 64))
    tilt = rng.uniform(0.5, 2)
    harmonics = int(rng.integers(3, 14))
    decay = rng.uniform(0.15, 3) if rng.random() < 0.7 else None
    melody = rng.random() < 0.6
    while at < n:
        length = min(int(rng.uniform(0.25, 2) * RATE), n - at)
        t = np.arange(length) / RATE
        root = base + int(rng.integers(-7, 8))
        shape_ = [[0, 4, 7], [0, 3, 7], [0, 4, 7, 10], [0, 3, 7, 10], [0, 5, 7], [0, 4, 7, 11]]
        notes = [root + k for k in shape_[rng.integers(len(shape_))]]
        if melody:
            notes.append(root + 12 + int(rng.choice([0, 2, 4, 5, 7, 9, 11])))
        envelope = np.exp(-t / decay) if decay else np.minimum(1, t / 0.03)
        for note in notes:
            f0 = 440 * 2 ** ((note - 69) / 12)
            vibrato = 1 + (0.004 * np.sin(2 * np.pi * 5.5 * t) if rng.random() < 0.3 else 0)
            phase = 2 * np.pi * np.cumsum(f0 * vibrato) / RATE
            for k in range(1, harmonics + 1):
                if k * f0 < RATE / 2 - 200:
                    x[at:at + length] += envelope * np.sin(k * phase + rng.uniform(0, 6.3)) / \
                        k ** tilt
        at += length
    return unit(unit(x) + 10 ** (rng.uniform(-60, -25) / 20) * coloured(rng, n, 1))


def talker(rng, n, files):
    """One talker's stream: recordings of `files` (a fixed sixteen of them, spread over the
    list, so that a few decodings serve every stream) one after another with short pauses."""
    files = files[:: max(1, len(files) // 16)]
    x = np.zeros(n)
    at = int(rng.integers(0, RATE // 2))
    while at < n:
        r = recording(files[rng.integers(len(files))])
        if len(r) == 0:
            at += RATE // 10
            continue
        r = unit(r)[: n - at]
        x[at:at + len(r)] = r
        at += len(r) + int(rng.uniform(0.02, 0.3) * RATE)
    return x


def babble(rng, n, speakers, talkers=None):
    """Several talkers at once (4-7, each a random speaker of `speakers`, lists of files) at
    levels within a few dB of each other, unit RMS."""
    count = talkers or int(rng.integers(4, 8))
    x = np.zeros(n)
    for _ in range(count):
        files = speakers[rng.integers(len(speakers))]
        x += 10 ** (rng.uniform(-4, 4) / 20) * talker(rng, n, files)
    return unit(x + 1e-6 * rng.standard_normal(n))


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


TONAL_NOISES = ["music", "chords", "babble"]


def tonal_weights(text):
    """The weights of ZUB_VAD_TRAIN_TONAL_WEIGHTS, or None when they are not a share for each
    of TONAL_NOISES summing to 1."""
    try:
        weights = np.array([float(w) for w in text.split(",")])
    except ValueError:
        return None
    ok = (len(weights) == len(TONAL_NOISES) and np.all(weights >= 0) and
          abs(weights.sum() - 1) < 1e-6)
    return weights if ok else None


TONAL_WEIGHTS = tonal_weights(TONAL_WEIGHTS_TEXT)
if TONAL_WEIGHTS is None:
    sys.exit(f"ZUB_VAD_TRAIN_TONAL_WEIGHTS must be {len(TONAL_NOISES)} weights of 0 or more "
             f"summing to 1, not {TONAL_WEIGHTS_TEXT}")
# Whether the weights differ from the default ones, however they are written.
CUSTOM_TONAL_WEIGHTS = not np.allclose(TONAL_WEIGHTS, tonal_weights(DEFAULT_TONAL_WEIGHTS))


def tonal_noise(rng, kind, n):
    if kind == "music":
        return music(rng, n, "train")
    if kind == "chords":
        return chords(rng, n)
    return babble(rng, n, recorded_speakers("train"))


def make_training_clip(index):
    rng = np.random.default_rng([SEED, index])
    recorded_rng = np.random.default_rng([SEED, index, 1])
    room_rng = np.random.default_rng([SEED, index, 2])
    noise_only = rng.random() < NOISE_ONLY_SHARE
    loud_rng = np.random.default_rng([SEED, index, 4])
    loud = noise_only and LOUD_SHARE > 0 and loud_rng.random() < LOUD_SHARE
    recorded = []  # (first 10 ms segment, labels) of each recorded utterance
    if noise_only:
        # Long enough for the running mean to settle on the noise.
        clean = np.zeros(int(rng.uniform(2, MAX_SECONDS) * RATE))
    else:
        # Now and then a long stretch of noise before the speech.
        lead = rng.uniform(3, 8) if rng.random() < 0.15 else rng.uniform(0.2, 2.5)
        parts = [np.zeros(int(lead * RATE))]
        at = len(parts[0])
        for _ in range(int(rng.integers(1, 4))):
            x, labels = utterance(rng, recorded_rng, room_rng)
            if labels is not None:
                # Recorded speech starts on a segment boundary so that its labels line up.
                pad = -at % FRAME
                parts.append(np.zeros(pad))
                at += pad
                recorded.append((at // FRAME, labels))
            parts.append(x)
            parts.append(np.zeros(int(rng.uniform(0.1, 1.5) * RATE)))
            at += len(x) + len(parts[-1])
        parts.append(np.zeros(int(rng.uniform(0.3, 2.5) * RATE)))
        clean = np.concatenate(parts)[: int(MAX_SECONDS * RATE)]
    n = len(clean)
    if np.any(clean):
        # Synthetic speech is labelled against the clip's loudest segment; recorded speech
        # against its own background.
        raw = raw_activity(clean)
        for first, labels in recorded:
            span = raw[first:first + len(labels)]
            span[:] = labels[: len(span)]
        segments = smooth(raw, fill=15, drop=3)
    else:
        segments = np.zeros(n // FRAME, dtype=bool)
    kind = TRAIN_NOISES[rng.choice(len(TRAIN_NOISES), p=NOISE_WEIGHTS)]
    if loud:
        kind = LOUD_NOISES[loud_rng.integers(len(LOUD_NOISES))]
    # Drawn from a generator of its own, so that the other clips stay as they were.
    tonal_rng = np.random.default_rng([SEED, index, 5])
    broadband = False
    if TONAL_SHARE > 0 and not loud and tonal_rng.random() < TONAL_SHARE:
        kind = TONAL_NOISES[tonal_rng.choice(len(TONAL_NOISES), p=TONAL_WEIGHTS)]
        noise, absolute = tonal_noise(tonal_rng, kind, n), False
    else:
        broadband_rng = np.random.default_rng([SEED, index, 6])
        broadband = (BROADBAND_SHARE > 0 and segments.any() and
                     broadband_rng.random() < BROADBAND_SHARE)
        if broadband:
            kind = BROADBAND_NOISES[broadband_rng.integers(len(BROADBAND_NOISES))]
        noise, absolute = train_noise(rng, kind, n)
    if segments.any():
        snr = None if rng.random() < 0.1 else rng.uniform(0, SNR_MAX)
        if broadband:
            snr = broadband_rng.uniform(0, 10)
        if kind == "babble" and snr is not None:
            snr = max(snr, BABBLE_SNR_MIN)
        audio = mix(clean, segments, noise, snr, rng.uniform(-35, -3), absolute)
    else:
        level = 10 ** (rng.uniform(-75, -5) / 20)
        if kind == "babble":
            level = 10 ** (tonal_rng.uniform(-65, -20) / 20)
        if loud:
            level = 10 ** (loud_rng.uniform(-14, -2) / 20)
        audio = to_int16(noise if absolute else noise * level)
    # A quiet room floor under most clips, so that digital silence stays the exception.
    if rng.random() < 0.7 and kind not in ("silence", "dither"):
        floor = coloured(rng, n, rng.uniform(0, 2)) * 10 ** (rng.uniform(-80, -55) / 20)
        audio = to_int16(audio / 32768 + floor)
    frames = n // FRAME
    recorded_frames = sum(min(len(labels), max(0, frames - first)) for first, labels in recorded)
    return audio[: frames * FRAME], frame_labels(segments, frames), kind, recorded_frames


def training_clips(count):
    """make_training_clip of clips 0 ... count-1, made in WORKERS processes: making a clip is
    mostly Python, which threads would run one at a time. Each clip draws from generators seeded
    with its index alone, so the clips are the same whichever process makes them."""
    if RECORDED_SHARE > 0:
        # Made once here, so that the workers inherit the lists instead of each making them.
        recorded_speakers("train")
    context = multiprocessing.get_context("fork")
    with ProcessPoolExecutor(max_workers=WORKERS, mp_context=context) as pool:
        return list(pool.map(make_training_clip, range(count), chunksize=16))


# ---------------------------------------------------------------------------------------------
# The C++ tool

def write_clips(name, clips):
    samples = os.path.join(WORK, name + ".s16")
    lengths = os.path.join(WORK, name + ".len")
    # Clip by clip: a copy of all of them at once would double what training holds in memory.
    with open(samples, "wb") as f:
        for c in clips:
            f.write(np.asarray(c).astype("<i2", copy=False).tobytes())
    np.array([len(c) for c in clips], dtype="<i8").tofile(lengths)
    return samples, lengths


def features(name, clips, norm):
    """The raw band energies, the normalised features and the silence flags of every frame of
    the clips from the third on, mapped from the tool's output file rather than read into
    memory."""
    norm_path = os.path.join(WORK, name + ".norm")
    out = os.path.join(WORK, name + ".f32")
    np.asarray(norm, dtype="<f4").tofile(norm_path)
    # Each clip runs through a fresh detector, so parts of the clips can run through the tool at
    # once and their features be put one after the other.
    parts = np.array_split(np.arange(len(clips)), max(1, min(WORKERS, len(clips))))
    runs = []
    for k, part in enumerate(parts):
        samples, lengths = write_clips(f"{name}-{k}", [clips[i] for i in part])
        runs.append((subprocess.Popen([TOOL, "features", norm_path, samples, lengths,
                                       f"{out}.{k}"]), samples, lengths))
    for run, samples, lengths in runs:
        if run.wait() != 0:
            sys.exit(f"zub-vad-train features failed on {samples}")
    with open(out + ".tmp", "wb") as f:
        for k, (_, samples, lengths) in enumerate(runs):
            with open(f"{out}.{k}", "rb") as part:
                shutil.copyfileobj(part, f, 1 << 24)
            for path in (f"{out}.{k}", samples, lengths):
                os.remove(path)
    os.replace(out + ".tmp", out)
    if os.path.getsize(out) == 0:
        data = np.zeros((0, 2 * BANDS + 1), dtype="<f4")
    else:
        data = np.memmap(out, dtype="<f4", mode="r").reshape(-1, 2 * BANDS + 1)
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


def stack_index(clip_frames):
    """Row indices into the feature table of the 19 stacked frames for every decision t >= 2
    of clips of `clip_frames` 10 ms frames, following the detector's history rule (the oldest
    frame repeated at the start)."""
    index, base = [], 0
    offsets = np.arange(-20, -1)  # feature frames t-20 ... t-2
    for frames in clip_frames:
        t = np.arange(2, frames)[:, None]
        index.append((base + np.maximum(t + offsets, 0)).astype(np.int32))
        base += frames - 2
    # 32-bit rows halve the table, which is 19 rows per decision frame.
    if base >= 2 ** 31:
        sys.exit(f"{base} feature rows do not fit a 32-bit index")
    return np.concatenate(index)


def held(labels, clip_frames, frames):
    """`labels` (decision frames t >= 2 of clips of `clip_frames` frames, one after the other)
    with each stretch of speech carried on for `frames` more frames, never into the next clip."""
    clip = np.repeat(np.arange(len(clip_frames)), np.asarray(clip_frames) - 2)
    out = labels.copy()
    for k in range(1, frames + 1):
        out[k:] |= labels[:-k] & (clip[k:] == clip[:-k])
    return out


def running_mean_features(raw, silent, clips, initial):
    """The running-mean normalisation in float32, as the detector does it (for statistics), for
    all clips at once, frame by frame."""
    frames = np.array([len(c) // FRAME - 2 for c in clips])
    starts = np.concatenate([[0], np.cumsum(frames)[:-1]])
    out = np.empty_like(raw)
    mean = np.tile(np.asarray(initial, dtype=np.float32), (len(clips), 1))
    decay, rate = np.float32(0.997), np.float32(0.003)
    for k in range(int(frames.max())):
        live = np.nonzero(frames > k)[0]
        rows = starts[live] + k
        update = ~silent[rows]
        moved = mean[live] * decay + rate * raw[rows]
        mean[live] = np.where(update[:, None], moved, mean[live])
        out[rows] = raw[rows] - mean[live]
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


def predict(network, feats, index, batch=65536):
    """The class probabilities `network` gives the stacked frames of `index`, a batch at a time
    so that the stacked inputs are never all in memory."""
    return np.concatenate([network(feats[index[s:s + batch]].reshape(-1, STACK * BANDS))
                           for s in range(0, len(index), batch)])


def train(feats, index, labels, weights, valid_index, valid_labels, rng, epochs, peak_rate,
          initial=None):
    """Mini-batch Adam with a short warm-up and a cosine decay from `peak_rate`, from random
    weights or from `initial`; the parameters of the epoch with the best validation accuracy
    are kept."""
    inputs = STACK * BANDS
    params = initial or [
        rng.normal(0, 1 / math.sqrt(inputs), (HIDDEN, inputs)), np.zeros(HIDDEN),
        rng.normal(0, 1 / math.sqrt(HIDDEN), (HIDDEN, HIDDEN)), np.zeros(HIDDEN),
        rng.normal(0, 1 / math.sqrt(HIDDEN), (2, HIDDEN)), np.zeros(2)]
    params = [p.astype(np.float32) for p in params]
    m = [np.zeros_like(p) for p in params]
    v = [np.zeros_like(p) for p in params]
    step, batch = 0, BATCH
    n = len(labels)
    steps = epochs * ((n + batch - 1) // batch)
    warmup = min(1000, steps // 20)
    # Labels may be soft (a probability of speech per frame).
    speech = labels.astype(np.float32)
    target = np.stack([1 - speech, speech], axis=1)
    best, best_params = -1.0, params
    for epoch in range(epochs):
        order = rng.permutation(n)
        total = 0.0
        for s in range(0, n, batch):
            lr = peak_rate * min(1.0, (step + 1) / warmup) * (
                0.5 * (1 + math.cos(math.pi * step / steps))) + 2e-5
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
        probabilities = predict(lambda x: forward(params, x)[2], feats, valid_index)
        accuracy = float(np.mean(decisions_of(probabilities) == valid_labels))
        log(f"epoch {epoch + 1}/{epochs}: loss {total / n:.4f}, validation accuracy "
            f"{accuracy:.4f}")
        if accuracy > best:
            best, best_params = accuracy, [p.copy() for p in params]
    return best_params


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


NORM_TABLES = ["initialRunningMean", "featureOffsets", "featureScales"]
FLOAT_TABLES = ["floatWeights1", "floatBiases1", "floatWeights2", "floatBiases2", "floatWeights3",
                "floatBiases3"]
QUANT_TABLES = ["quantWeights1", "quantBiases1", "quantWeights2", "quantBiases2", "quantWeights3",
                "quantBiases3"]


def source_tables(path, names):
    """The named tables of a model source written by write_model_source, as float arrays."""
    with open(path) as f:
        text = f.read()
    tables = {}
    for name in names:
        found = re.search(r"\." + name + r" = \{\{([^}]*)\}\}", text)
        if not found:
            sys.exit(f"{path} has no {name}")
        tables[name] = np.array([float(v.strip().rstrip("f")) for v in found.group(1).split(",")
                                 if v.strip()])
    return tables


def read_model(path):
    """The normalisation and float network of a model file written by write_model_binary, or of
    a model source written by write_model_source (so that a committed model can be continued)."""
    inputs = STACK * BANDS
    shapes = [(HIDDEN, inputs), (HIDDEN,), (HIDDEN, HIDDEN), (HIDDEN,), (2, HIDDEN), (2,)]
    count = 3 * BANDS + sum(math.prod(s) for s in shapes)
    if path.endswith(".cpp"):
        tables = source_tables(path, NORM_TABLES + FLOAT_TABLES)
        data = np.concatenate(list(tables.values())).astype(np.float32)
    else:
        data = np.fromfile(path, dtype="<f4", count=count)
    if len(data) != count:
        sys.exit(f"{path} does not hold a model of this network's shape")
    norm = [data[i * BANDS:(i + 1) * BANDS].copy() for i in range(3)]
    params, at = [], 3 * BANDS
    for shape in shapes:
        size = math.prod(shape)
        params.append(data[at:at + size].reshape(shape).copy())
        at += size
    return norm, params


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
            "false_speech_by_level": [round(float(np.mean(d)), 4) for d in ds],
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

def dataset():
    """The training clips' features, labels and normalisation, and the validation clips (the
    last tenth) themselves; kept in CACHE and reused when ZUB_VAD_TRAIN_REUSE is set. When
    training continues from an earlier model, its normalisation is kept."""
    tag = f"-{RECORDED_SOURCE}{RECORDED_SHARE:g}" if RECORDED_SHARE > 0 else ""
    tag += "-fullband" if RECORDED_SHARE > 0 and FULL_BAND_ONLY else ""
    tag += "-phrases" if RECORDED_SHARE > 0 and PHRASES else ""
    tag += f"-room{REVERB_SHARE:g}" if REVERB_SHARE > 0 else ""
    tag += f"-noise{NOISE_ONLY_SHARE:g}" if NOISE_ONLY_SHARE != DEFAULT_NOISE_ONLY_SHARE else ""
    tag += f"-snr{SNR_MAX:g}" if SNR_MAX != 35 else ""
    tag += f"-loud{LOUD_SHARE:g}" if LOUD_SHARE > 0 else ""
    tag += f"-broadband{BROADBAND_SHARE:g}" if BROADBAND_SHARE > 0 else ""
    tag += (f"-tonal{TONAL_SHARE:g}-b{BABBLE_SNR_MIN:g}-m{len(MUSIC_ROOTS['train'])}"
            if TONAL_SHARE > 0 else "")
    tag += ("-w" + "_".join(f"{w:g}" for w in TONAL_WEIGHTS)
            if TONAL_SHARE > 0 and CUSTOM_TONAL_WEIGHTS else "")
    tag += "-split"
    tag += "-teacher" if TEACHER_WEIGHT > 0 else ""
    if INITIAL_MODEL:
        # The features are normalised with the initial model's own normalisation: the name
        # carries a digest of it, so that another model of the same file name never reuses them.
        digest = hashlib.sha1(np.concatenate(read_model(INITIAL_MODEL)[0]).astype("<f8")
                              .tobytes()).hexdigest()[:12]
        tag += "-norm" + os.path.splitext(os.path.basename(INITIAL_MODEL))[0] + "-" + digest
    tag += f"-seed{SEED}" if SEED != FIXED_SEED else ""
    path = os.path.join(CACHE, f"dataset-{TRAIN_CLIPS}{tag}.npz")
    if os.environ.get("ZUB_VAD_TRAIN_REUSE") and os.path.exists(path):
        log(f"reusing {path}")
        with np.load(path) as z:
            data = dict(z)
        lengths = data.pop("valid_lengths")
        data["valid_clips"] = np.split(data.pop("valid_samples"), np.cumsum(lengths)[:-1])
        return data

    log(f"synthesising {TRAIN_CLIPS} training clips")
    made = training_clips(TRAIN_CLIPS)
    clips = [c for c, _, _, _ in made]
    labels = np.concatenate([lab[2:] for _, lab, _, _ in made])
    seconds = sum(len(c) for c in clips) / RATE
    recorded_seconds = sum(r for _, _, _, r in made) * FRAME / RATE
    log(f"{seconds / 60:.1f} min of audio, {len(labels)} frames, {labels.mean():.1%} speech, "
        f"{recorded_seconds / 60:.1f} min of recorded speech")

    if INITIAL_MODEL:
        norm = read_model(INITIAL_MODEL)[0]
    else:
        norm = normalisation(clips)
    # The exact features the network sees at run time.
    feats = np.ascontiguousarray(features("train", clips, np.concatenate(norm))[1])
    valid_clips = clips[int(0.9 * TRAIN_CLIPS):]
    data = {"feats": feats, "labels": labels, "norm": np.array(norm),
            "clip_frames": np.array([len(c) // FRAME for c in clips]),
            "seconds": np.float64(seconds), "recorded_seconds": np.float64(recorded_seconds),
            "kinds": np.array([k for _, _, k, _ in made])}
    if TEACHER_WEIGHT > 0:
        import evaluation
        probabilities, _ = evaluation.silero_probabilities(f"train-{TRAIN_CLIPS}{tag}", clips)
        # The same decision frames as the labels (the detector decides from its third frame).
        data["teacher"] = np.concatenate([p[2:] for p in probabilities]).astype(np.float32)
        if len(data["teacher"]) != len(labels):
            sys.exit("the teacher's frames do not line up with the labels")
    tmp = path + ".tmp.npz"
    np.savez(tmp, valid_samples=np.concatenate(valid_clips),
             valid_lengths=np.array([len(c) for c in valid_clips]), **data)
    os.replace(tmp, path)
    data["valid_clips"] = valid_clips
    return data


def normalisation(clips):
    """Initial running mean, feature offsets and scales from the training clips."""
    # Pass 1: raw energies give the initial running mean.
    identity = np.concatenate([np.zeros(BANDS), np.zeros(BANDS), np.ones(BANDS)])
    raw, _, silent = features("train", clips, identity)
    initial_mean = raw[~silent].mean(axis=0).astype(np.float32)
    # Pass 2 (in numpy): statistics after the running mean give the affine normalisation.
    centred = running_mean_features(raw, silent, clips, initial_mean)
    mu, sigma = centred.mean(axis=0), centred.std(axis=0) + 1e-3
    scales = (1 / sigma).astype(np.float32)
    offsets = (-mu / sigma).astype(np.float32)
    return [initial_mean, offsets, scales]


def initial_model_text(path):
    """The model training continued from, as its own provenance comment describes it: its clips
    and its training stages (just its file name if it has no such comment)."""
    name = os.path.basename(path)
    if not path.endswith(".cpp"):
        return name
    text = ""
    with open(path) as f:
        for line in f:
            if not line.startswith("// "):
                continue
            part = line[3:].rstrip("\n")
            text += part if text.endswith("-") or not text else " " + part
    clips = re.search(r"from (\d+ clips \(\d+ min).*?\) of ([a-z ]*speech)", text)
    stages = re.search(r"best validation accuracy: (.*?)\), quantised", text)
    if not clips or not stages:
        return name
    return (f"a model first trained on {clips.group(1)}) of {clips.group(2)} "
            f"({stages.group(1)})")


def seconds_text(value):
    return "none" if value is None else f"{value:.2f} s"


def choose_speech_bias(norm, params):
    """The speech output's bias raise among CANDIDATE_BIASES that scores best on the development
    set, of those that start on none of the sounds the detector's tests say must never start;
    exits without writing a model when none of them beats BASELINE there."""
    import evaluation
    results = {"candidates": []}
    best = None
    for bias in CANDIDATE_BIASES:
        candidate = [p.copy() for p in params]
        candidate[5][1] += np.float32(bias)
        quantised, qscales = quantise(candidate)
        path = os.path.join(WORK, f"candidate-{bias:g}.bin")
        write_model_binary(path, norm, candidate, quantised, qscales)
        r = evaluation.measure(path, "dev")
        r["speech_bias"], r["score"] = bias, evaluation.score(r)
        r["never_start_failures"] = evaluation.never_start_failures(path)
        results["candidates"].append(r)
        log(f"candidate with speech bias {bias:g}: development score {r['score']:.4f} "
            + evaluation.row("", r))
        if r["never_start_failures"]:
            log("  not eligible: starts on " + ", ".join(r["never_start_failures"]))
        elif best is None or r["score"] > best["score"]:
            best = r
    baseline = evaluation.measure(BASELINE, "dev")
    baseline["score"] = evaluation.score(baseline)
    results["baseline"] = baseline
    log(f"baseline {BASELINE}: development score {baseline['score']:.4f} "
        + evaluation.row("", baseline))
    results_path = os.path.join(WORK, "development.json")
    with open(results_path + ".tmp", "w") as f:
        json.dump(results, f, indent=1)
    os.replace(results_path + ".tmp", results_path)
    if best is None or best["score"] <= baseline["score"]:
        log(f"no eligible candidate beats the baseline on the development set; {MODEL_SOURCE} "
            "unchanged")
        sys.exit(0)
    return best["speech_bias"], results


def main():
    started = time.time()
    os.makedirs(WORK, exist_ok=True)

    data = dataset()
    feats, labels, norm = data["feats"], data["labels"], data["norm"]
    clip_frames, valid_clips = data["clip_frames"], data["valid_clips"]
    seconds, speech_share = float(data["seconds"]), float(labels.mean())
    index = stack_index(clip_frames)
    assert len(index) == len(labels) == len(feats)

    split = len(clip_frames) - len(valid_clips)
    valid_rows = int(sum(f - 2 for f in clip_frames[:split]))
    # The training rows come first: slices of the tables, not copies of them.
    train_rows = slice(0, valid_rows)
    valid = slice(valid_rows, len(labels))
    log(f"training on {valid_rows} frames, validating on {len(labels) - valid_rows}")
    speech = labels
    if HANGOVER > 0:
        speech = held(labels, clip_frames, HANGOVER)
        log(f"targets carry speech on for {HANGOVER} frames past each labelled stretch: "
            f"{speech.mean():.1%} speech, against {labels.mean():.1%} labelled")
    targets = speech
    if TEACHER_WEIGHT > 0:
        targets = ((1 - TEACHER_WEIGHT) * speech + TEACHER_WEIGHT * data["teacher"]).astype(
            np.float32)
        log(f"targets mix the labels with the teacher's probabilities (weight "
            f"{TEACHER_WEIGHT:g}); they agree on {np.mean((data['teacher'] >= 0.5) == labels):.2%}"
            " of frames")
    initial = None
    if INITIAL_MODEL:
        initial = read_model(INITIAL_MODEL)[1]
        log(f"starting from the float network of {INITIAL_MODEL}")
    else:
        weights = np.where(speech, 1.0, NOISE_WEIGHT).astype(np.float32)
        initial = train(feats, index[train_rows], targets[train_rows], weights[train_rows],
                        index[valid], labels[valid], np.random.default_rng(SEED + 1), EPOCHS,
                        PEAK_RATE)
    # Then a few epochs at a lower rate with the classes weighted evenly, which wins back speech
    # that the noise-weighted stage gave up.
    weights = np.where(speech, 1.0, FINE_NOISE_WEIGHT).astype(np.float32)
    params = train(feats, index[train_rows], targets[train_rows], weights[train_rows],
                   index[valid], labels[valid], np.random.default_rng(SEED + 1), FINE_EPOCHS,
                   FINE_RATE, initial) if FINE_EPOCHS > 0 else initial

    speech_bias = SPEECH_BIAS
    dev_results = None
    if CANDIDATE_BIASES:
        speech_bias, dev_results = choose_speech_bias(norm, params)
    if speech_bias:
        params[5] = params[5].copy()
        params[5][1] += np.float32(speech_bias)
        log(f"speech output's bias raised by {speech_bias:g}")
    quantised, qscales = quantise(params)
    float_decisions = decisions_of(predict(lambda x: forward(params, x)[2], feats, index[valid]))
    fixed_decisions = decisions_of(predict(lambda x: quantised_forward(quantised, qscales, x),
                                           feats, index[valid]))
    agreement = float(np.mean(float_decisions == fixed_decisions))
    valid_accuracy = float(np.mean(fixed_decisions == labels[valid]))
    log(f"validation accuracy {valid_accuracy:.4f}, fixed/float agreement {agreement:.5f}")
    if agreement < 0.995:
        sys.exit(f"fixed-point decisions agree on only {agreement:.2%} of frames")

    model_path = os.path.join(WORK, "model.bin")
    write_model_binary(model_path, norm, params, quantised, qscales)
    # The C++ detector itself on the validation clips: its decisions must match the numpy form.
    cxx = np.concatenate([d[2:] for d in decide("valid", valid_clips, model_path)])
    cxx_agreement = float(np.mean(cxx == fixed_decisions))
    log(f"C++ detector agrees with the numpy fixed-point network on {cxx_agreement:.5f}")

    log("evaluating on held-out recordings and noise")
    results = evaluate(model_path, np.random.default_rng(FIXED_SEED + 2))
    import evaluation
    recorded = evaluation.measure(model_path, "held-out")
    results["recorded_held_out"] = recorded
    if dev_results:
        results["development"] = dev_results
    log(evaluation.HEADER + "\n" + evaluation.row("this model", recorded))
    results.update({"train_minutes": seconds / 60, "train_clips": TRAIN_CLIPS,
                    "recorded_minutes": float(data.get("recorded_seconds", 0.0)) / 60,
                    "train_frames": valid_rows, "speech_share": speech_share,
                    "validation_accuracy": valid_accuracy, "fixed_float_agreement": agreement,
                    "cxx_numpy_agreement": cxx_agreement, "scales": qscales,
                    "minutes": (time.time() - started) / 60})
    with open(os.path.join(WORK, "results.json"), "w") as f:
        json.dump(results, f, indent=2)
    log(json.dumps(results, indent=2))

    noise_line = ", ".join(f"{k} {v['false_speech_rate']:.2%} ({v['false_starts']} starts)"
                           for k, v in results["noise"].items())
    continued = (f"continued from the float network and normalisation of "
                 f"{initial_model_text(INITIAL_MODEL)}, for"
                 if INITIAL_MODEL else f"{EPOCHS} epochs from {PEAK_RATE:g} with non-speech "
                 f"frames weighted x{NOISE_WEIGHT:g}, then")
    recorded_minutes = float(data.get("recorded_seconds", 0.0)) / 60
    recorded_text = ""
    if RECORDED_SHARE > 0:
        source = (f"recorded prompts in {len(PROMPT_SPEAKERS)} languages (asterisk-core-sounds, "
                  f"wideband G.722)" if RECORDED_SOURCE == "prompts" else
                  f"recorded words of {len(recorded_speakers())} speakers (ktuberling-data, "
                  f"klettres-data)" if not PHRASES else
                  f"recorded words and phrases of {len(recorded_speakers())} speakers and "
                  f"languages (ktuberling-data, klettres-data, tuxpaint-stamps-default)")
        recorded_text = (f", and in {RECORDED_SHARE:.0%} of the utterances "
                         f"({recorded_minutes:.0f} min) {source}, labelled against their own "
                         f"background")
    bias_text = (f", its speech output's bias raised by {speech_bias:g}" if speech_bias else
                 f", its speech output's bias as trained" if CANDIDATE_BIASES else "")
    if CANDIDATE_BIASES:
        bias_text += (f" (chosen on the development set among raises of "
                      f"{', '.join(f'{b:g}' for b in CANDIDATE_BIASES)})")
    loud_text = (f"; {LOUD_SHARE:.0%} of the noise alone broadband or band-limited at -14 to "
                 f"-2 dBFS, clipping" if LOUD_SHARE > 0 else "")
    broadband_text = (f"; in {BROADBAND_SHARE:.0%} of the clips with speech and such noise, white, "
                      f"pink, brown or coloured noise at 0 to 10 dB SNR"
                      if BROADBAND_SHARE > 0 else "")
    teacher_text = (f", targets mixing the labels with Silero VAD v5's frame probabilities, weight "
                    f"{TEACHER_WEIGHT:g}" if TEACHER_WEIGHT > 0 else "")
    if HANGOVER > 0:
        teacher_text += (f", the labels' speech carried on {HANGOVER * 10} ms past each "
                         f"stretch in the targets")
    room_text = (f", {REVERB_SHARE:.0%} of the synthesised utterances in a simulated room "
                 f"(reverberation times 0.1-0.6 s)" if REVERB_SHARE > 0 else "")
    weights_text = ("/".join(f"{100 * w:.0f}" for w in TONAL_WEIGHTS) + "% of these clips; "
                    if CUSTOM_TONAL_WEIGHTS else "")
    tonal_text = (f"; in {TONAL_SHARE:.0%} of the clips in place of these, game music "
                  f"({MUSIC_PACKAGES['train']}), synthetic chords or babble of the training "
                  f"speakers ({weights_text}under speech at least {BABBLE_SNR_MIN:g} dB below "
                  f"it)" if TONAL_SHARE > 0 else "")
    provenance = f"""The detector's trained model: made by tools/vad-train/run (seed {SEED}) from
{TRAIN_CLIPS} clips ({seconds / 60:.0f} min, {len(labels)} frames, {speech_share:.0%} speech, {NOISE_ONLY_SHARE:.0%} of the clips noise alone for 2-{MAX_SECONDS} s) of {'' if RECORDED_SHARE > 0 else 'synthetic '}speech: espeak-ng
({len(VOICES)} voices x {len(VARIANTS)} variants, rates 110-260, pitches 10-90) and flite
({len(FLITE_VOICES)} voices, durations x0.75-1.4, pitches x0.75-1.4){recorded_text}; half of it through a
random microphone or telephone response{room_text};
mixed with white, pink, brown and other coloured noise,
band-limited and randomly shaped noise, fan noise, hum, machine harmonics, tones, tone bursts,
beep and alarm patterns, sweeps, clicks and random impulses, swelling noise, mixtures of these,
digital silence and dither at SNRs from clean to 0 dB and peaks from -35 to -3 dBFS (noise alone
at -75 to -5 dBFS{loud_text}){broadband_text}{tonal_text}. Features from the detector's own front end; 380-64-64-2 network trained with
Adam (batch {BATCH}, each stage with a warm-up and a cosine decay, keeping its epoch with the best
validation accuracy: {continued} {FINE_EPOCHS} epochs from {FINE_RATE:g} weighted x{FINE_NOISE_WEIGHT:g}{teacher_text}){bias_text}, quantised
with scales that keep every row's worst-case sum inside 32 bits.
Validation (10% of clips, speech as in training): frame accuracy {valid_accuracy:.2%}; fixed-point and float
decisions agree on {agreement:.2%} of frames.
Held-out evaluation ({results['clips']} mixtures of pocketsphinx-testdata recordings with noise
types never trained on, 0-20 dB SNR): frame accuracy {results['frame_accuracy']:.2%} outside
50 ms of label boundaries; handler start latency median {seconds_text(results['start_latency_median'])},
end latency median {seconds_text(results['end_latency_median'])} (thresholds 1.6 / 22 / 60).
False speech on 60 s runs of held-out noise at -50..-10 dBFS: {noise_line}."""
    write_model_source(norm, params, quantised, qscales, provenance)
    write_fixtures(np.random.default_rng(FIXED_SEED + 3))
    log(f"done in {(time.time() - started) / 60:.1f} min")


if __name__ == "__main__":
    if sys.argv[1:] == ["--fixtures-only"]:
        write_fixtures(np.random.default_rng(FIXED_SEED + 3))
    else:
        main()
