"""Where the real development set comes from: public repositories holding real recordings with
human annotations, each at a fixed commit, with its licence. Nothing here is committed audio: the
set is built on the developer's machine (build_set.py) and stays there, since the recordings
belong to their owners.

Each repository is read from a local git copy (a clone, or the workplace's snapshot of it); the
builder looks for REPO_DIR/<owner>+<name>/repo, or takes --repo owner/name=PATH.
"""

# (owner/name, commit, licence of what is read from it, what is read)
REPOSITORIES = {
    "mattmcvicar/death2chroma": (
        "6387bd313778038da798900ba8002b89aafeb77c",
        "recordings: commercial, their owners'; chord labels: Isophonics (academic use)",
        "mp3s-32k/<album>/<NN>-<title>.mp3 (16 kHz mono MP3) and chordlabs/<album>/<NN>-<title>.lab,"
        " chords aligned to that audio; the files are gone from the repository's head"),
    "CPJKU/beat_this_annotations": (
        "c3c47fd37d3074d9f8119f18bbf460f909609f22",
        "MIT",
        "beatles/annotations/beats/*.beats: beat times with their position in the bar, on the"
        " timeline of the Isophonics annotations; the other folders' */annotations/beats/*.beats for"
        " the density of annotated tempi (annotated_tempi.py), no audio"),
    "urinieto/msaf": (
        "0777e5e1fecbf3b3817e5e08bf3cbe4557d4498a",
        "MIT (the tool); annotations: Isophonics and TUT",
        "datasets/Isophonics/references/*.jams (chords, keys, beats on the Isophonics timeline) and"
        " datasets/BeatlesTUT/references/*.jams (sections); both removed from the head later"),
    "TempoBeatDownbeat/tutorial": (
        "afb0ee92db696e5444ce51ddf1646d137059c79a",
        "CC BY-NC-SA 4.0 (the book); the example recordings are their owners'",
        "book/assets/ch2_basics/audio/*.flac with *.beats (time, beat in bar)"),
    "marc-philipp-knechtle/mir": (
        "f7a6db15aa8989aac3f9c7efbf71ff3e74579787",
        "CC BY-NC-SA 4.0 (the course); the recordings are their owners'",
        "data/C6/*.wav with beat, measure and section annotations (.csv)"),
    "librosa/librosa-data": (
        "ec42e6072eb39d06e05f49ced6fcd19dd99e3e39",
        "each recording's own: public domain, CC BY 3.0, CC BY-NC (its .txt beside it)",
        "audio/*.ogg without annotations, for listening checks"),
}

# The band set's albums, in order. Only the later ones are used here: the earlier albums are held
# back for review and are never unpacked, analysed or scored by these tools.
BAND_ALBUMS_USED = (
    "Revolver", "Sgt_Pepper_s_Lonely_Hearts_Club_Band", "Magical_Mystery_Tour",
    "The_White_Album_Disc_1", "The_White_Album_Disc_2", "Abbey_Road", "Let_It_Be")
BAND_ALBUMS_HELD_FOR_REVIEW = (
    "Please_Please_Me", "With_The_Beatles", "A_Hard_Day_s_Night", "Beatles_For_Sale", "Help_",
    "Rubber_Soul")

# beat_this names each album by its number and a name of its own.
BEAT_THIS_ALBUMS = {
    "Revolver": "07_Revolver", "Sgt_Pepper_s_Lonely_Hearts_Club_Band": "08_Sgt_Peppers_Lonely_Hearts_Club_Band",
    "Magical_Mystery_Tour": "09_Magical_Mystery_Tour", "The_White_Album_Disc_1": "10_CD1_The_Beatles",
    "The_White_Album_Disc_2": "10_CD2_The_Beatles", "Abbey_Road": "11_Abbey_Road", "Let_It_Be": "12_Let_It_Be"}

# Recordings of other kinds: (id, kind, repository, audio path, beats path or None, beat format,
# downbeats path or None, sections path or None). Beat formats: "numbered" (time and beat in bar),
# "times" (one time a line).
TUTORIAL = "TempoBeatDownbeat/tutorial"
COURSE = "marc-philipp-knechtle/mir"
T = "book/assets/ch2_basics/audio/"
C6 = "data/C6/FMP_C6_Audio_"
OTHER_CLIPS = (
    ("tutorial-easy", "pop with drums", TUTORIAL, T + "easy_example.flac", T + "easy_example.beats", "numbered", None, None),
    ("tutorial-expressive", "solo guitar", TUTORIAL, T + "expressive_example.flac", T + "expressive_example.beats", "numbered", None, None),
    ("tutorial-nonwestern", "drum ensemble", TUTORIAL, T + "nonwestern_example.flac", T + "nonwestern_example.beats", "numbered", None, None),
    ("course-borodin", "string quartet", COURSE, C6 + "Borodin-sec39_RWC.wav", C6 + "Borodin-sec39_RWC_quarter.csv", "times",
     C6 + "Borodin-sec39_RWC_measure.csv", None),
    ("course-debussy", "violin and piano", COURSE, C6 + "Debussy_SonataViolinPianoGMinor-02-sec135-SMD189.wav",
     C6 + "Debussy_SonataViolinPianoGMinor-02-sec135-SMD189_quarter.csv", "times",
     C6 + "Debussy_SonataViolinPianoGMinor-02-sec135-SMD189_measure.csv", None),
    ("course-shostakovich", "orchestra", COURSE, C6 + "Shostakovich_Waltz-02-Theme_IncreasingTempo.wav",
     C6 + "Shostakovich_Waltz-02-Theme_IncreasingTempo_beat.csv", "times",
     C6 + "Shostakovich_Waltz-02-Theme_IncreasingTempo_measure.csv", None),
    ("course-happybirthday", "voice and piano", COURSE, C6 + "HappyBirthday.wav", C6 + "HappyBirthday_tactus.csv", "times",
     C6 + "HappyBirthday_measure.csv", None),
    ("course-tango", "tango", COURSE, C6 + "PorUnaCabeza.wav", C6 + "PorUnaCabeza_quarter.csv", "times", None, None),
    ("course-faure", "piano", COURSE, C6 + "Faure_Op015-01-sec0-12_SMD126.wav", C6 + "Faure_Op015-01-sec0-12_SMD126.csv", "times", None, None),
    ("course-poulenc", "piano", COURSE, C6 + "Poulenc_Valse-sec0-15_SMD114.wav", C6 + "Poulenc_Valse-sec0-15_SMD114.csv", "times", None, None),
    ("course-chopin", "piano", COURSE, C6 + "Chopin.wav", C6 + "Chopin.csv", "times", None, None),
    ("course-queen", "band", COURSE, C6 + "Queen_AnotherOneBitesTheDust-Singing.wav",
     C6 + "Queen_AnotherOneBitesTheDust-Singing.csv", "times", None, None),
    ("course-brahms", "orchestra", COURSE, C6 + "Brahms_HungarianDances-05_Ormandy.mp3", None, None, None,
     C6 + "Brahms_HungarianDances-05_Ormandy.csv"),
    ("course-zagerevans", "band", COURSE, C6 + "ZagerEvans_InTheYear2525.mp3", None, None, None,
     C6 + "ZagerEvans_InTheYear2525.csv"),
)

LISTENING = "librosa/librosa-data"
