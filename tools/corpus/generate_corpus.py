#!/usr/bin/python3
"""Generates a corpus of synthesized songs with exact beat, downbeat, chord, key and section truth.

Run with Debian's /usr/bin/python3 (needs python3-mido, python3-numpy, fluidsynth, sox and the
General MIDI soundfonts; scripts/setup.sh corpus installs them). See README.md beside this file.
"""

import argparse
import concurrent.futures
import hashlib
import json
import os
import random
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import annotations  # noqa: E402
import arrangement  # noqa: E402
import drum_kits  # noqa: E402
import harmony  # noqa: E402
import midi_writer  # noqa: E402
import render  # noqa: E402
import song_plan  # noqa: E402
import soundfonts  # noqa: E402
import stems  # noqa: E402
import styles  # noqa: E402

FORMAT_VERSION = 1


def song_seed(mode, seed, index):
    """Independent of worker count; training and held-out sets never share a composition."""
    digest = hashlib.sha256(("%s:%d:%d" % (mode, seed, index)).encode()).digest()
    return int.from_bytes(digest[:8], "little")


def _fit_plan(plan_seed, style, target, lo, hi, tempo_mode, tempo_range=None):
    """Builds the plan, adjusting the bar count until the song length lies in [lo, hi]."""
    n_bars = None
    best = None
    for _ in range(10):
        plan = song_plan.build_plan(random.Random(plan_seed), style, target, n_bars, tempo_mode, tempo_range)
        seconds = song_plan.song_seconds(plan)
        miss = max(lo - seconds, seconds - hi, 0.0)
        if best is None or miss < best[0]:
            best = (miss, plan)
        if miss == 0.0:
            break
        current = sum(s.n_bars for s in plan.sections)
        wanted = max(2, int(round(current * target / seconds)))
        if wanted == current:
            wanted = current + (1 if seconds < lo else -1)
        if wanted < 2:
            break
        n_bars = wanted
    return best[1]


def make_song(job):
    index, opts = job
    rng = random.Random(song_seed(opts["mode"], opts["seed"], index))
    weights = {s: styles.DEFAULT_WEIGHTS.get(s, 1) for s in opts["styles"]}
    style = styles.weighted_choice(rng, weights)
    target = rng.uniform(opts["min_duration"], opts["max_duration"])
    tempo_mode = rng.choice(opts["tempo_modes"]) if opts["tempo_modes"] else None
    soundfont = rng.choice(opts["soundfonts"])
    plan_seed, arrange_seed, render_seed = rng.getrandbits(64), rng.getrandbits(64), rng.getrandbits(64)
    # Drawn last, so the basic vocabulary's songs stay what they were.
    chord_rng = random.Random(rng.getrandbits(64))
    form_rng = random.Random(rng.getrandbits(64))
    velocity_rng = random.Random(rng.getrandbits(64))
    balance_rng = random.Random(rng.getrandbits(64))

    plan = _fit_plan(plan_seed, style, target, opts["min_duration"], opts["max_duration"], tempo_mode,
                     opts.get("tempo_range"))
    if opts.get("section_form") == "song":
        song_plan.distinguish_kinds(form_rng, plan)
    rich = opts.get("vocabulary") == "rich"
    tuning_cents = 0.0
    if rich:
        harmony.enrich_progressions(chord_rng, plan.sections)
        tuning_cents = chord_rng.uniform(-40.0, 40.0) if chord_rng.random() < 0.7 else 0.0
        harmony.invert_more(random.Random(chord_rng.getrandbits(64)), plan.sections)
    if opts.get("tuning_cents") is not None:
        tuning_cents = opts["tuning_cents"]
    drums_only = bool(opts.get("drums_only"))
    stems_rng = random.Random(rng.getrandbits(64))
    kit_rng = random.Random(rng.getrandbits(64))
    kit = None
    if opts.get("drum_kits") and kit_rng.random() < opts["drum_kit_share"]:
        kit = kit_rng.choice(opts["drum_kits"])
    if opts.get("stems"):
        stems.sing_most_sections(plan, stems_rng)
    channels = arrangement.arrange(plan, random.Random(arrange_seed), rich=rich, drums_only=drums_only)
    if opts.get("velocity_curves"):
        arrangement.vary_velocity_curves(channels, velocity_rng)
    if opts.get("register_balance"):
        arrangement.vary_register_balance(channels, balance_rng)
    if opts.get("stems"):
        stems.voice_the_lead(channels, stems_rng)
    name = "song_%05d" % index
    stem = os.path.join(opts["out"], name)
    work = tempfile.mkdtemp(prefix=name + ".", dir=opts["out"])
    try:
        midi_path = os.path.join(work, "song.mid")
        midi_writer.build_midi(plan, channels, tuning_cents).save(midi_path)
        extra = dict(name=name, index=index, seed=opts["seed"], mode=opts["mode"], format_version=FORMAT_VERSION,
                     vocabulary=opts.get("vocabulary", "basic"), tuning_cents=tuning_cents, drums_only=drums_only)
        if opts.get("section_form") == "song":
            extra["section_form"] = "song"
        if opts.get("velocity_curves"):
            extra["velocity_curves"] = True
        if opts.get("register_balance"):
            extra["register_balance"] = True
        if not opts["no_audio"] and opts.get("stems"):
            audio_path = stem + ".wav"
            extra["render"] = stems.render_stems(plan, channels, tuning_cents, soundfont, audio_path,
                                                 song_plan.song_seconds(plan), random.Random(render_seed), work,
                                                 opts["stems"], kit, kit_rng)
            extra["audio"] = os.path.basename(audio_path)
        elif not opts["no_audio"]:
            audio_path = stem + "." + opts["format"]
            extra["render"] = render.render(midi_path, soundfont, audio_path, song_plan.song_seconds(plan),
                                            random.Random(render_seed), work, opts["format"],
                                            opts.get("conditions", False))
            extra["audio"] = os.path.basename(audio_path)
        os.replace(midi_path, stem + ".mid")
        annotations.write_all(plan, channels, stem, extra, no_chords=drums_only)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    meters = []
    for bar in plan.bars:
        if bar.meter not in meters:
            meters.append(bar.meter)
    return dict(name=name, style=style, meters=",".join(meters), tempo_mode=plan.tempo_mode,
                bpm="%.1f" % plan.base_bpm, pickup=plan.pickup_beats, drums=int(styles.has_drums(style)),
                duration="%.3f" % song_plan.song_seconds(plan),
                soundfont="" if opts["no_audio"] else soundfonts.name_of(soundfont))


def parse_args(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--out", required=True, help="output folder (created if missing)")
    p.add_argument("--songs", type=int, default=10, help="number of songs (default 10)")
    p.add_argument("--seed", type=int, default=1, help="corpus seed: the same seed gives the same corpus")
    p.add_argument("--start-index", type=int, default=0, help="index of the first song (to extend a corpus)")
    p.add_argument("--min-duration", type=float, default=30.0, help="shortest song in seconds (default 30)")
    p.add_argument("--max-duration", type=float, default=240.0, help="longest song in seconds (default 240)")
    p.add_argument("--workers", type=int, default=os.cpu_count() or 1, help="songs rendered in parallel")
    p.add_argument("--soundfont", action="append", default=None,
                   help="training sound, repeatable: a soundfont (FluidSynth), a TiMidity++ configuration "
                        "(.cfg) or 'synth' (default: FluidR3_GM, TimGM6mb and freepats)")
    p.add_argument("--held-out", metavar="SOUND", nargs="?", const=soundfonts.HELD_OUT, default=None,
                   help="held-out set: render only with this sound (default MuseScore General; 'synth' is "
                        "the generator's own synthesizer, the held-out engine) and compose songs a training "
                        "corpus with the same seed never has")
    p.add_argument("--conditions", choices=["auto", "on", "off"], default="auto",
                   help="recording conditions (room, compression, lo-fi EQ, wobble, MP3); auto: training "
                        "songs only")
    p.add_argument("--velocity-curves", action="store_true",
                   help="bend each part's velocities by a random curve (accents flatter than the soundfonts play them)")
    p.add_argument("--register-balance", action="store_true",
                   help="balance each part's low and high notes and each drum differently (a quiet bass "
                        "under even picking, a loud hi-hat)")
    p.add_argument("--tempo-range", default=None, metavar="LO,HI",
                   help="draw every song's base tempo (BPM of the beat) from LO-HI instead of its style's range")
    p.add_argument("--styles", default=",".join(styles.DEFAULT_STYLES),
                   help="comma-separated styles (%s)" % ", ".join(sorted(styles.STYLES)))
    p.add_argument("--tempo-modes", default="",
                   help="comma-separated subset of %s (default: mixed)" % ", ".join(song_plan.TEMPO_MODES))
    p.add_argument("--chord-vocabulary", choices=["basic", "rich"], default="basic",
                   help="rich: power chords, sixths, augmented, diminished sevenths and minor-major sevenths "
                        "beside the progressions' chords, more inversions, any comping sound in any register, "
                        "and tunings of -40 to +40 cents (the chord models' corpus); basic (default) keeps "
                        "the songs of earlier corpora")
    p.add_argument("--section-form", choices=["basic", "song"], default="basic",
                   help="song: every kind of section has chords of its own and its own parts and dynamic, "
                        "as in a song (the section evaluation's corpus); basic (default) keeps the songs "
                        "of earlier corpora")
    p.add_argument("--tuning-cents", type=float, default=None,
                   help="detune every song by this many cents (-100 to 100) instead")
    p.add_argument("--drums-only", action="store_true",
                   help="only the drum kit plays and the chord truth is N (no-chord material); needs styles "
                        "with drums")
    p.add_argument("--stems", type=int, choices=[4, 6], default=None,
                   help="also render every song once per stem group (drums, bass, the rest, vocals; 6: and "
                        "guitar, piano) into NAME.stems/, adding up to the mix; the lead line is sung by a "
                        "General MIDI voice; no recording conditions or noise; WAV only")
    p.add_argument("--drum-kits", choices=["training", "held-out"], default=None,
                   help="with --stems: a recorded Hydrogen drum kit plays the drums of --drum-kit-share of the "
                        "songs, one drawn per song from the training kits or from the kits training never "
                        "hears (%s)" % ", ".join(drum_kits.HELD_OUT))
    p.add_argument("--drum-kit-share", type=float, default=0.6,
                   help="the share of songs whose drums a recorded kit plays (default 0.6)")
    p.add_argument("--format", choices=["wav", "flac"], default="wav")
    p.add_argument("--no-audio", action="store_true", help="write MIDI and annotations only")
    args = p.parse_args(argv)

    if args.songs < 1:
        p.error("--songs must be at least 1")
    if args.start_index < 0:
        p.error("--start-index must not be negative")
    if args.workers < 1:
        p.error("--workers must be at least 1")
    if not 0 < args.min_duration <= args.max_duration:
        p.error("need 0 < --min-duration <= --max-duration")
    chosen = [s for s in args.styles.split(",") if s]
    unknown = [s for s in chosen if s not in styles.STYLES]
    if unknown or not chosen:
        p.error("unknown style(s): %s" % ", ".join(unknown) if unknown else "no style given")
    args.styles = chosen
    modes = [m for m in args.tempo_modes.split(",") if m]
    if any(m not in song_plan.TEMPO_MODES for m in modes):
        p.error("tempo modes are %s" % ", ".join(song_plan.TEMPO_MODES))
    args.tempo_modes = modes
    if args.tuning_cents is not None and not -100.0 <= args.tuning_cents <= 100.0:
        p.error("--tuning-cents must lie within -100 to 100")
    if args.drums_only and not all(styles.has_drums(s) for s in chosen):
        p.error("--drums-only needs styles with drums")
    if args.stems and args.conditions == "on":
        p.error("--stems renders without recording conditions: they do not add up")
    if args.stems and args.format != "wav":
        p.error("--stems writes WAV files")
    if args.drum_kits and not args.stems:
        p.error("--drum-kits needs --stems")
    if not 0.0 <= args.drum_kit_share <= 1.0:
        p.error("--drum-kit-share must lie within 0-1")
    if args.held_out and args.soundfont:
        p.error("--held-out renders with its own soundfont only; drop --soundfont")
    if args.tempo_range is not None:
        try:
            lo, hi = (float(x) for x in args.tempo_range.split(","))
        except ValueError:
            p.error("--tempo-range needs LO,HI in BPM")
        if not styles.MIN_BPM <= lo <= hi <= styles.MAX_BPM:
            p.error("--tempo-range must lie within %g-%g BPM" % (styles.MIN_BPM, styles.MAX_BPM))
        args.tempo_range = (lo, hi)
    return args


def main(argv=None):
    args = parse_args(sys.argv[1:] if argv is None else argv)
    if not args.held_out:
        mode = "train"
    else:
        # The held-out engine composes its own songs, unlike the held-out soundfont's.
        mode = "held-out-engine" if args.held_out == soundfonts.HELD_OUT_ENGINE else "held-out"
    pool = [args.held_out] if args.held_out else (args.soundfont or soundfonts.TRAINING)
    conditions = not args.stems and (args.conditions == "on" or (args.conditions == "auto" and mode == "train"))
    try:
        pool = soundfonts.check(pool) if not args.no_audio else pool
    except FileNotFoundError as e:
        print("generate_corpus: %s" % e, file=sys.stderr)
        return 2
    kits = []
    if args.drum_kits and not args.no_audio:
        kits = drum_kits.pool(args.drum_kits)
        if not kits:
            print("generate_corpus: no %s drum kits under %s (scripts/setup.sh corpus installs "
                  "hydrogen-drumkits)" % (args.drum_kits, drum_kits.KITS_DIR), file=sys.stderr)
            return 2
    needed = soundfonts.tools_for(pool) + (["lame"] if conditions else [])
    missing_tools = [t for t in needed if shutil.which(t) is None]
    if missing_tools and not args.no_audio:
        print("generate_corpus: %s not found (scripts/setup.sh corpus installs it)" % ", ".join(missing_tools),
              file=sys.stderr)
        return 2
    never = [s for s in soundfonts.NEVER_TRAINED if s in pool or os.path.abspath(s) in pool]
    if mode == "train" and not args.no_audio and never:
        print("generate_corpus: warning: training with the held-out sound %s" % ", ".join(never), file=sys.stderr)
    try:
        os.makedirs(args.out, exist_ok=True)
    except OSError as e:
        print("generate_corpus: cannot create the output folder: %s" % e, file=sys.stderr)
        return 2
    opts = dict(out=os.path.abspath(args.out), seed=args.seed, mode=mode, styles=args.styles,
                tempo_modes=args.tempo_modes, min_duration=args.min_duration, max_duration=args.max_duration,
                soundfonts=sorted(pool), format=args.format, no_audio=args.no_audio, conditions=conditions,
                tempo_range=args.tempo_range, vocabulary=args.chord_vocabulary, tuning_cents=args.tuning_cents,
                drums_only=args.drums_only, section_form=args.section_form, velocity_curves=args.velocity_curves,
                register_balance=args.register_balance, stems=args.stems, drum_kits=kits,
                drum_kit_share=args.drum_kit_share)
    jobs = [(i, opts) for i in range(args.start_index, args.start_index + args.songs)]

    rows, failures = [], []
    if args.workers == 1:
        results = []
        for job in jobs:
            try:
                results.append((job[0], make_song(job), None))
            except Exception as e:  # one bad song must not lose the rest
                results.append((job[0], None, e))
    else:
        with concurrent.futures.ProcessPoolExecutor(max_workers=args.workers) as ex:
            futures = {ex.submit(make_song, job): job[0] for job in jobs}
            results = []
            for f in concurrent.futures.as_completed(futures):
                try:
                    results.append((futures[f], f.result(), None))
                except Exception as e:
                    results.append((futures[f], None, e))
    for index, row, error in sorted(results, key=lambda r: r[0]):
        if error is None:
            rows.append(row)
            print("%s  %-7s %-9s %-6s %6s bpm  %7s s" % (row["name"], row["style"], row["meters"],
                                                          row["tempo_mode"], row["bpm"], row["duration"]))
        else:
            failures.append(index)
            print("song_%05d failed: %s" % (index, error), file=sys.stderr)

    _write_manifest(args, opts, rows)
    if failures:
        print("generate_corpus: %d of %d songs failed" % (len(failures), len(jobs)), file=sys.stderr)
        return 1
    return 0


def _write_manifest(args, opts, rows):
    """corpus.tsv lists the songs of this run; corpus.json records how they were made."""
    name = "corpus.tsv" if args.start_index == 0 else "corpus_from_%05d.tsv" % args.start_index
    cols = ["name", "style", "drums", "meters", "tempo_mode", "bpm", "pickup", "duration", "soundfont"]
    text = "\t".join(cols) + "\n" + "".join("\t".join(str(r[c]) for c in cols) + "\n" for r in rows)
    path = os.path.join(opts["out"], name)
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)
    info = dict(opts, format_version=FORMAT_VERSION, songs=args.songs, start_index=args.start_index,
                soundfonts=[soundfonts.name_of(s) for s in opts["soundfonts"]])
    info.pop("out")
    info["drum_kits"] = [os.path.basename(os.path.dirname(k)) for k in opts["drum_kits"]]
    path = os.path.join(opts["out"], "corpus.json")
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(info, f, indent=1, sort_keys=True)
    os.replace(path + ".tmp", path)


if __name__ == "__main__":
    sys.exit(main())
