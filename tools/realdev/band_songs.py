"""The band set's songs of the albums in use, each with its files in every source.

The sources name songs each their own way (album folders and underscores, album numbers, track
numbers with titles only); a song is matched by its track number and the most similar title, and
a match below MIN_SIMILARITY is no match.
"""

import difflib
import json
import re

from sources import BAND_ALBUMS_USED, BEAT_THIS_ALBUMS

D2C, BEAT_THIS, MSAF = "mattmcvicar/death2chroma", "CPJKU/beat_this_annotations", "urinieto/msaf"
ISOPHONICS = "datasets/Isophonics/references"
TUT = "datasets/BeatlesTUT/references"
MIN_SIMILARITY = 0.8


def _plain(title):
    return re.sub(r"[^a-z0-9]", "", title.lower())


def _similarity(a, b):
    a, b = _plain(a), _plain(b)
    if a and b and (a.startswith(b) or b.startswith(a)):
        return 1.0  # "I_Want_You_She_s_So_Heavy_" is "I_Want_You"
    return difflib.SequenceMatcher(None, a, b).ratio()


def _best(track, title, candidates):
    """The candidate (track, title, name) of the same track with the most similar title, or None."""
    scored = [(_similarity(title, t), name) for n, t, name in candidates if n == track]
    scored.sort(reverse=True)
    return scored[0][1] if scored and scored[0][0] >= MIN_SIMILARITY else None


def _numbered(names, pattern):
    out = []
    for name in names:
        m = re.match(pattern, name)
        if m:
            out.append((int(m.group(1)), m.group(2), name))
    return out


def songs(repos):
    """[{album, album_number, track, title, stem, audio, chords, beats, isophonics, sections}] in album
    order; a source without the song gives None."""
    beat_files = repos.list(BEAT_THIS, "beatles/annotations/beats")
    iso_names = repos.list(MSAF, ISOPHONICS)
    tut = _numbered(repos.list(MSAF, TUT), r"(\d\d)_-_(.*)\.jams$")
    out = []
    for album in BAND_ALBUMS_USED:
        prefix = "beatles_%s_" % BEAT_THIS_ALBUMS[album]
        beats = _numbered([f[len(prefix):] for f in beat_files if f.startswith(prefix)], r"(\d\d)_(.*)\.beats$")
        number = int(BEAT_THIS_ALBUMS[album][:2])
        # The double album's songs carry their disc, in our names and in the annotation files'
        # ("Isophonics_CD1_-_02_-_Dear_Prudence.jams").
        disc = album[-1] if "Disc" in album else ""
        iso = _numbered(iso_names, r"Isophonics_%s(\d\d)_-_(.*)\.jams$" % ("CD%s_-_" % disc if disc else ""))
        for audio in repos.list(D2C, "mp3s-32k/" + album):
            m = re.match(r"(\d\d)-(.*)\.mp3$", audio)
            track, title = int(m.group(1)), m.group(2)
            beat_name = _best(track, title, beats)
            iso_name = _best(track, title, iso)
            tut_name = _best(track, title, tut)
            out.append(dict(
                album=album, album_number=number, track=track, title=title,
                stem="band_%02d%s_%02d_%s" % (number, "cd" + disc if disc else "", track, title),
                audio="mp3s-32k/%s/%s" % (album, audio), chords="chordlabs/%s/%s.lab" % (album, audio[:-4]),
                beats="beatles/annotations/beats/" + prefix + beat_name if beat_name else None,
                isophonics="%s/%s" % (ISOPHONICS, iso_name) if iso_name else None,
                sections="%s/%s" % (TUT, tut_name) if tut_name else None))
    return out


def jams_annotations(repos, path):
    """{namespace: data} of a JAMS file (the first annotation of each namespace)."""
    doc = json.loads(repos.text(MSAF, path))
    out = {}
    for a in doc["annotations"]:
        out.setdefault(a["namespace"], a["data"])
    return out
