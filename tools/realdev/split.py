"""The two parts of the real set, fixed before any figure was looked at: "dev" to choose every
threshold and setting on, "heldback" to report on. Band songs: odd track numbers of each album are
development, even ones held back, so every album and both sides of each record are in both parts.
The other recordings: by kind, so that each part has some of most kinds."""

PARTS = ("dev", "heldback")

HELD_BACK_CLIPS = {
    "tutorial-expressive", "course-debussy", "course-happybirthday", "course-poulenc", "course-queen",
    "course-zagerevans"}


def band_part(song):
    return "dev" if song["track"] % 2 else "heldback"


def other_part(clip_id):
    return "heldback" if clip_id in HELD_BACK_CLIPS else "dev"
