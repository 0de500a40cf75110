#!/usr/bin/python3
"""Measures voice-activity models side by side on recorded speech and real noise.

    tools/vad-train/evaluation.py [--set held-out|dev] MODEL [MODEL ...]

MODEL is a model source (src/speech/vad/KFVadTrainedModel.cpp or one written by the pipeline) or
a model file of the pipeline (model.bin), run in the C++ detector (zub-vad-train decide), or
"silero": the Silero VAD v5 reference (tools/vad-train/silero/silero.mjs under Node, installed by
tools/vad-train/setup), a frame being speech when its probability is 0.5 or more. Silero gets two
rows: "silero" starts at its first frame of speech (what a caller of the model alone would do),
"silero+handler" starts where our application's handler would on its decisions (the rule our
detector's rows use). All run on the same files:
  - speech files: utterances of recorded speakers (one to three telephone prompts of one of five
    speakers in five languages for "held-out"; for "dev", two to seven spoken words of a
    development speaker, one to three 8 kHz telephone prompts of one of three other speakers in
    three languages, or one to three spoken descriptions of drawing stamps in one of three
    languages, recorded at full bandwidth) between 0.5-1.5 s of leading and 1.2-2 s of trailing
    room tone, mixed at 0, 5, 10 and 20 dB SNR into each of seven noises: babble (four to seven
    other talkers at once: other speakers of the held-out prompts, or other development speakers
    of words), pink, brown, band-limited, mains hum, clicks and synthetic chords;
  - noise-only files of 30 s: music (a package never trained on), chords, babble, and the noises
    above alone, at -40 to -20 dBFS (babble at -40 to -30 dBFS).
Frames are 10 ms; 50 ms on either side of a label change are not scored. A start is what the
application's handler does with the detector's decisions (22 speech frames in a row). The time
per 10 ms frame is the C++ detector's in bench/vad.cpp; Silero's is measured here (Node, WASM,
one thread) and printed with its rows.
The "held-out" set is never used for training or for choosing models; "dev" chooses models.
"""

import json
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pipeline as P  # noqa: E402

SNRS = (0, 5, 10, 20)
NOISES = ("babble", "pink", "brown", "band", "hum", "click", "chord")
SEEDS = {"held-out": 7331, "dev": 4242}
# Speech files per set: each is mixed into every noise at every SNR.
UTTERANCES = {"held-out": 34, "dev": 16}
# Utterances of the development prompt speakers, after those above.
PROMPT_UTTERANCES = {"held-out": 0, "dev": 12}
# Utterances of the development phrase speakers, after the prompts: whole sentences recorded at
# full bandwidth, like the held-out prompts and unlike the 8 kHz development prompts.
PHRASE_UTTERANCES = {"held-out": 0, "dev": 12}
NOISE_ONLY = {
    "held-out": ["music"] * 6 + ["chord"] * 3 + ["babble"] * 3 +
                ["pink", "brown", "band", "hum", "click", "telephone-band", "crackle", "beeps"],
    # Each kind at each of its three levels, music three times over: one or two starts among
    # a dozen files swayed the choice between models as much as any setting did.
    "dev": ["music"] * 9 + ["chord"] * 6 + ["babble"] * 6 +
           ["pink"] * 3 + ["brown"] * 3 + ["band"] * 3 + ["hum"] * 3 + ["click"] * 3,
}
NOISE_ONLY_SECONDS = 30


def prompt_speakers():
    """The telephone prompts of each of the five speakers (asterisk-core-sounds, G.722)."""
    speakers = [files for files in (P.prompt_files(name, (".g722",))
                                    for name in P.PROMPT_SPEAKERS) if files]
    if len(speakers) < 2:
        sys.exit("no telephone prompts: run tools/vad-train/setup")
    return speakers


def speech_sources(which):
    """Target speakers, and the talkers that babble may be made of for each target (other
    speakers of the same set, never the target)."""
    if which == "held-out":
        return prompt_speakers(), 3
    # All the development speakers, whatever the training's choice of speakers.
    return [files for i, (_, files) in enumerate(P.all_recorded_speakers())
            if i % P.DEV_SPEAKER_EVERY == 2], 7


def noise(rng, kind, n, which, others):
    if kind == "babble":
        return P.babble(rng, n, others)
    if kind == "pink":
        return P.coloured(rng, n, 1)
    if kind == "brown":
        return P.coloured(rng, n, 2)
    if kind == "band":
        low = rng.uniform(100, 2000)
        return P.band_noise(rng, n, low, min(7900, low * rng.uniform(2, 6)))
    if kind == "hum":
        return P.unit(P.hum(n, [50, 60][rng.integers(2)], int(rng.integers(3, 12))) +
                      0.05 * P.coloured(rng, n, 1))
    if kind == "click":
        return P.clicks(rng, n)
    if kind == "chord":
        return P.chords(rng, n)
    if kind == "music":
        return P.music(rng, n, which)
    return P.held_out_noise(rng, kind, n)


def speech_file(which, u):
    """The mixtures of the `u`th utterance of a set into every noise at every SNR."""
    rng = np.random.default_rng([SEEDS[which], u])
    speakers, most = speech_sources(which)
    if u < UTTERANCES[which]:
        target = u % len(speakers)
        count = int(rng.integers(1 if which == "held-out" else 2, most + 1))
        x, active = P.recorded_utterance(rng, [speakers[target]], count)
        others = [s for i, s in enumerate(speakers) if i != target]
    else:
        prompts = (P.dev_prompt_speakers() if u < UTTERANCES[which] + PROMPT_UTTERANCES[which]
                   else P.phrase_speakers("dev"))
        x, active = P.recorded_utterance(rng, [prompts[u % len(prompts)]], int(rng.integers(1, 4)))
        others = speakers
    x = x[: len(active) * P.FRAME]
    floor = np.percentile(np.mean(x.reshape(-1, P.FRAME) ** 2, axis=1), 5)
    lead = int(rng.uniform(0.5, 1.5) * P.RATE) // P.FRAME * P.FRAME
    trail = int(rng.uniform(1.2, 2.0) * P.RATE) // P.FRAME * P.FRAME
    # The recording's own background goes on through the padding.
    clean = np.concatenate([rng.standard_normal(lead) * np.sqrt(floor), x,
                            rng.standard_normal(trail) * np.sqrt(floor)])
    segments = P.smooth(np.concatenate([np.zeros(lead // P.FRAME, dtype=bool), active,
                                        np.zeros(trail // P.FRAME, dtype=bool)]),
                        fill=15, drop=3)
    made = []
    for kind in NOISES:
        for snr in SNRS:
            n = noise(rng, kind, len(clean), which, others)
            audio = P.mix(clean, segments, n, snr, rng.uniform(-30, -6), False)
            frames = len(audio) // P.FRAME
            made.append((audio[: frames * P.FRAME], P.frame_labels(segments, frames),
                         (kind, snr)))
    return made


def speech_kind(which, index):
    """What the `index`th speech file of a set is made of: "words" of a development speaker,
    telephone "prompts" or recorded "phrases" (speech_file makes every utterance's mixtures one
    after the other)."""
    utterance = index // (len(NOISES) * len(SNRS))
    if which == "dev" and utterance < UTTERANCES[which]:
        return "words"
    return ("prompts" if utterance < UTTERANCES[which] + PROMPT_UTTERANCES[which]
            else "phrases")


def speech_files(which):
    """(clips, labels, meta) of the speech files of a set, the same on every call."""
    from concurrent.futures import ThreadPoolExecutor
    speech_sources(which)  # the lists of speakers are made once, before the threads
    with ThreadPoolExecutor(max_workers=P.WORKERS) as pool:
        made = [m for part in pool.map(lambda u: speech_file(which, u),
                                       range(UTTERANCES[which] + PROMPT_UTTERANCES[which]
                                             + PHRASE_UTTERANCES[which]))
                for m in part]
    return [m[0] for m in made], [m[1] for m in made], [m[2] for m in made]


def noise_only_files(which):
    rng = np.random.default_rng(SEEDS[which] + 1)
    speakers, _ = speech_sources(which)
    clips, kinds = [], []
    for i, kind in enumerate(NOISE_ONLY[which]):
        n = NOISE_ONLY_SECONDS * P.RATE
        levels = (-40, -35, -30) if kind == "babble" else (-40, -30, -20)
        level = levels[i % len(levels)]
        clips.append(P.to_int16(noise(rng, kind, n, which, speakers) * 10 ** (level / 20)))
        kinds.append(f"{kind}@{level}")
    return clips, kinds


_files = {}


def set_name(which):
    """A set's name in the cache: what changes its files changes the name."""
    prompts, phrases = PROMPT_UTTERANCES[which], PHRASE_UTTERANCES[which]
    return (f"{which}-{SEEDS[which]}-{UTTERANCES[which]}" + (f"+{prompts}" if prompts else "") +
            (f"+{phrases}p" if phrases else "") + f"-n{len(NOISE_ONLY[which])}")


def files(which):
    """The files of a set, kept in the pipeline's cache once made."""
    if which in _files:
        return _files[which]
    path = os.path.join(P.CACHE, f"evaluation-{set_name(which)}.npz")
    if os.path.exists(path):
        with np.load(path) as z:
            def split(samples, lengths):
                return np.split(samples, np.cumsum(lengths)[:-1])
            clips = split(z["clips"], z["lengths"])
            labels = [c.astype(bool) for c in split(z["labels"], z["lengths"] // P.FRAME)]
            meta = [(k, int(s)) for k, s in zip(z["kinds"], z["snrs"])]
            noise = split(z["noise"], z["noise_lengths"])
            _files[which] = ((clips, labels, meta), (noise, [str(k) for k in z["noise_kinds"]]))
        return _files[which]
    P.log(f"making the {which} evaluation files")
    (clips, labels, meta), (noise, kinds) = speech_files(which), noise_only_files(which)
    os.makedirs(P.CACHE, exist_ok=True)
    tmp = path + ".tmp.npz"
    np.savez(tmp, clips=np.concatenate(clips), lengths=np.array([len(c) for c in clips]),
             labels=np.concatenate(labels), kinds=np.array([k for k, _ in meta]),
             snrs=np.array([s for _, s in meta]), noise=np.concatenate(noise),
             noise_lengths=np.array([len(c) for c in noise]), noise_kinds=np.array(kinds))
    os.replace(tmp, path)
    _files[which] = ((clips, labels, meta), (noise, kinds))
    return _files[which]


def model_binary(path):
    """A model file the C++ tool reads, for a model source or model file."""
    if not path.endswith(".cpp"):
        return path
    t = P.source_tables(path, P.NORM_TABLES + P.FLOAT_TABLES + P.QUANT_TABLES + ["quantScales"])
    out = os.path.join(P.WORK, "eval-" + os.path.basename(path) + ".bin")
    P.write_model_binary(out + ".tmp", [t[n] for n in P.NORM_TABLES],
                         [t[n] for n in P.FLOAT_TABLES], [t[n] for n in P.QUANT_TABLES],
                         t["quantScales"])
    os.replace(out + ".tmp", out)
    return out


SILERO = "silero"
SILERO_THRESHOLD = 0.5
SILERO_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "silero", "silero.mjs")
# Where tools/vad-train/setup installed the runner's packages.
SILERO_MODULES = os.environ.get("ZUB_VAD_TRAIN_SILERO_MODULES",
                                os.path.join(P.WORK, "silero", "node_modules"))


def silero_probabilities(name, clips):
    """Silero v5's speech probability of every 10 ms frame of every clip, and its time per frame
    in microseconds; kept in the work folder (keyed by the set's name) once made."""
    out = os.path.join(P.CACHE, f"silero-{name}.f32")
    timing = out + ".json"
    if not (os.path.exists(out) and os.path.exists(timing)):
        P.log(f"running Silero v5 on {name}")
        # One Node process (one thread each) per part of the clips, the parts run at once.
        parts = np.array_split(np.arange(len(clips)), max(1, min(P.WORKERS, len(clips))))
        runs = []
        for k, part in enumerate(parts):
            samples, lengths = P.write_clips(f"silero-{name}-{k}", [clips[i] for i in part])
            runs.append((subprocess.Popen(
                ["node", SILERO_SCRIPT, "--modules", SILERO_MODULES, "--lengths", lengths,
                 samples, f"{out}.{k}"], stderr=subprocess.PIPE, text=True), samples, lengths))
        stats = []
        for run, samples, lengths in runs:
            _, err = run.communicate()
            if run.returncode != 0:
                sys.exit(err.strip() or "silero.mjs failed")
            stats.append(json.loads(err.strip().splitlines()[-1]))
            # The part's copy of its clips (8 GB for 24,000 clips) is not needed again.
            for path in (samples, lengths):
                os.remove(path)
        with open(out + ".tmp", "wb") as f:
            for k in range(len(parts)):
                with open(f"{out}.{k}", "rb") as part:
                    f.write(part.read())
                os.remove(f"{out}.{k}")
        os.replace(out + ".tmp", out)
        frames = sum(s["frames"] for s in stats)
        with open(timing + ".tmp", "w") as f:
            json.dump({"frames": frames, "us_per_frame":
                       sum(s["us_per_frame"] * s["frames"] for s in stats) / max(1, frames)}, f)
        os.replace(timing + ".tmp", timing)
    with open(timing) as f:
        us_per_frame = json.load(f)["us_per_frame"]
    p = np.fromfile(out, dtype="<f4")
    frames = [len(c) // P.FRAME for c in clips]
    if len(p) != sum(frames):
        sys.exit(f"{out} has {len(p)} frames, expected {sum(frames)}: delete it and run again")
    return np.split(p, np.cumsum(frames)[:-1]), us_per_frame


def first_frame_start(decisions):
    """The first speech frame, or None: a start for a caller of a detector without our handler's
    run of speech frames."""
    return int(np.argmax(decisions)) if decisions.any() else None


def handler_start(decisions):
    return P.handler_states(decisions)[0]


def detector_decisions(model, which, clips, noise_clips):
    """Frame decisions on the speech files and the noise-only files, how starts are found in them,
    and the time per frame where this evaluation measures it."""
    if model in (SILERO, SILERO + "+handler"):
        name = set_name(which)
        speech, us = silero_probabilities(name, clips)
        noise, _ = silero_probabilities(name + "-noise", noise_clips)
        start = first_frame_start if model == SILERO else handler_start
        return ([p >= SILERO_THRESHOLD for p in speech], [p >= SILERO_THRESHOLD for p in noise],
                start, us)
    binary = model_binary(model)
    return (P.decide(f"evaluation-{which}", clips, binary),
            P.decide(f"evaluation-{which}-noise", noise_clips, binary), handler_start, None)


def measure(model, which="held-out"):
    """The evaluation's figures of one model on a set."""
    (clips, labels, meta), (noise_clips, noise_kinds) = files(which)
    decisions, noise_decisions, start_of, us_per_frame = detector_decisions(
        model, which, clips, noise_clips)
    right = total = 0
    by_snr, by_noise, by_speech = {}, {}, {}
    early = 0
    # Files that start before the speech, by noise and SNR: babble under speech at 10 dB or
    # more below it is the babble that must not start the detector.
    early_by_noise = {kind: {str(snr): 0 for snr in SNRS} for kind in NOISES}
    for i, (d, lab, (kind, snr)) in enumerate(zip(decisions, labels, meta)):
        r, t = P.accuracy_outside_boundaries(d, lab)
        right, total = right + r, total + t
        speech = speech_kind(which, i)
        for key, table in ((snr, by_snr), (kind, by_noise), (speech, by_speech)):
            a, b = table.get(key, (0, 0))
            table[key] = (a + r, b + t)
        start = start_of(d)
        if start is not None and start <= int(np.argmax(lab)):
            early += 1
            early_by_noise[kind][str(snr)] += 1
    not_babble = [v for k, v in by_noise.items() if k != "babble"]
    started = [k for d, k in zip(noise_decisions, noise_kinds) if start_of(d) is not None]
    return {
        "set": which,
        "files": len(clips),
        "accuracy": right / total,
        "accuracy_by_snr": {str(k): a / b for k, (a, b) in sorted(by_snr.items())},
        "accuracy_by_noise": {k: a / b for k, (a, b) in by_noise.items()},
        "accuracy_by_speech": {k: a / b for k, (a, b) in by_speech.items()},
        "accuracy_all_but_babble": sum(a for a, _ in not_babble) / sum(b for _, b in not_babble),
        "noise_only_files": len(noise_clips),
        "noise_only_speech_frames": float(np.mean(np.concatenate(noise_decisions))),
        "noise_only_starts": len(started),
        "noise_only_started": started,
        "starts_before_speech": early,
        "starts_before_speech_by_noise": early_by_noise,
        "files_per_noise_and_snr": len(clips) // (len(NOISES) * len(SNRS)),
        "us_per_frame": us_per_frame,
    }


def plucked_chord_cycle():
    """One 8 s cycle of plucked chords (C, A minor, F and G major triads, one every 2 s) of
    harmonic notes decaying after each pluck: the loop of the detector's behavioural tests."""
    chords = ((261.63, 329.63, 392.00), (220.00, 261.63, 329.63), (174.61, 220.00, 261.63),
              (196.00, 246.94, 293.66))
    t = np.arange(8 * P.RATE) / P.RATE
    since = np.fmod(t, 2.0)
    which = (t // 2).astype(int)
    x = np.zeros(len(t))
    for c, notes in enumerate(chords):
        at = which == c
        for f0 in notes:
            for k in range(1, 9):
                x[at] += np.exp(-since[at] / 0.8) * np.sin(2 * np.pi * f0 * k * t[at]) / k
    return np.clip(np.round(2048 * x), -32768, 32767)


def looped(loop, seconds, dbfs):
    """`seconds` of `loop` repeated at an RMS level of `dbfs`."""
    gain = 32768 * 10 ** (dbfs / 20) / np.sqrt(np.mean(np.square(loop, dtype=np.float64)))
    return np.clip(np.round(np.resize(loop, int(seconds * P.RATE)) * gain),
                   -32768, 32767).astype(np.int16)


def sine(seconds, frequency, dbfs, harmonics=1):
    t = np.arange(int(seconds * P.RATE)) / P.RATE
    x = sum(np.sin(2 * np.pi * frequency * k * t) / k for k in range(1, harmonics + 1))
    return np.clip(np.round(32768 * 10 ** (dbfs / 20) * np.sqrt(2) * x),
                   -32768, 32767).astype(np.int16)


def never_start_clips():
    """(name, audio) of the sounds on which the detector's behavioural tests require that no
    utterance starts, those that need no fixture file."""
    chords = plucked_chord_cycle()
    return ([(f"plucked chords at {level} dBFS", looped(chords, 20, level))
             for level in (-40, -30, -20)] +
            [("1 kHz tone at -20 dBFS", sine(10, 1000, -20)),
             ("50 Hz hum at -20 dBFS", sine(10, 50, -20, 5)),
             ("digital silence", np.zeros(10 * P.RATE, dtype=np.int16))])


def never_start_failures(model):
    """The names of the never-start sounds on which `model` starts an utterance."""
    names, clips = zip(*never_start_clips())
    decisions = P.decide("never-start", list(clips), model_binary(model))
    return [name for name, d in zip(names, decisions) if handler_start(d) is not None]


def score(result):
    """What picks a model on the development set: frame accuracy, less twelve points times the
    share of noise-only files that start (a point per file of a dozen) and half a point per 1% of
    files that start before the speech."""
    return (result["accuracy"] - 0.12 * result["noise_only_starts"] / result["noise_only_files"]
            - 0.5 * result["starts_before_speech"] / result["files"])


def row(name, r):
    snr = " / ".join(f"{100 * r['accuracy_by_snr'][str(s)]:.1f}" for s in SNRS)
    if r["us_per_frame"] is not None:
        name += f" ({r['us_per_frame']:.0f} µs per frame)"
    return (f"| {name} | {100 * r['accuracy']:.1f}% | {snr} | "
            f"{100 * r['accuracy_all_but_babble']:.1f}% | "
            f"{100 * r['noise_only_speech_frames']:.1f}% | "
            f"{r['noise_only_starts']} of {r['noise_only_files']} | "
            f"{r['starts_before_speech']} of {r['files']} |")


HEADER = ("| detector | accuracy | 0 / 5 / 10 / 20 dB | all but babble | noise-only frames "
          "called speech | noise-only files with a start | files that start before the speech "
          "does |\n|---|---|---|---|---|---|---|")


def main(argv):
    which = "held-out"
    if argv[:1] == ["--set"]:
        which, argv = argv[1], argv[2:]
    if which not in SEEDS or not argv:
        sys.exit(__doc__)
    os.makedirs(P.WORK, exist_ok=True)
    models = [m for path in argv for m in ([path, path + "+handler"] if path == SILERO else [path])]
    results = [(path, measure(path, which)) for path in models]
    for path, r in results:
        print(json.dumps({"model": path, **r}, indent=1))
    print(HEADER)
    for path, r in results:
        print(row(os.path.basename(path), r))


if __name__ == "__main__":
    main(sys.argv[1:])
