#!/usr/bin/python3
"""Installs the build into a temporary prefix and checks what a desktop needs of it: the program,
its data folder and runtime library, a valid desktop entry, MIME definitions that give song
documents and playlists their types, the icon in the XDG icon theme, and documentation whose
links lead to pages installed beside it.

Usage: install_test.py BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

BUILD = sys.argv[1]
# A Markdown link's target, without its #anchor.
LINK = re.compile(r"\]\(([^)#\s]+)(?:#[^)]*)?\)")


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def broken_links(doc_dir):
    """The relative links of the Markdown pages under doc_dir that lead to nothing installed."""
    broken = []
    for folder, _, names in os.walk(doc_dir):
        for name in (n for n in names if n.endswith(".md")):
            page = os.path.join(folder, name)
            with open(page, encoding="utf-8") as f:
                targets = LINK.findall(f.read())
            for target in targets:
                if "://" not in target and not os.path.exists(os.path.join(folder, target)):
                    broken.append("%s -> %s" % (os.path.relpath(page, doc_dir), target))
    return broken


def main():
    prefix = tempfile.mkdtemp(prefix="lyrovant-install-")
    try:
        run = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], capture_output=True, text=True)
        if run.returncode != 0:
            fail("cmake --install failed:\n" + run.stdout + run.stderr)

        program = os.path.join(prefix, "bin", "lyrovant")
        if not os.access(program, os.X_OK):
            fail("no program at " + program)
        expected = ["share/lyrovant/models/beats.onnx", "share/lyrovant/demo/Demo Song.ogg", "share/lyrovant/assets4.dat",
                    "lib/lyrovant/libonnxruntime.so.1", "share/icons/hicolor/scalable/apps/lyrovant.svg",
                    "share/mime/packages/lyrovant.xml", "share/applications/lyrovant.desktop",
                    "share/doc/lyrovant/README.md"]
        for path in expected:
            if not os.path.isfile(os.path.join(prefix, path)):
                fail("not installed: " + path)
        broken = broken_links(os.path.join(prefix, "share/doc/lyrovant"))
        if broken:
            fail("documentation links that lead nowhere: " + ", ".join(broken))
        clicks = os.listdir(os.path.join(prefix, "share/lyrovant/metro_audio"))
        if len([c for c in clicks if c.endswith(".wav")]) != 14:
            fail("metronome sounds installed: %s" % sorted(clicks))

        entry = os.path.join(prefix, "share/applications/lyrovant.desktop")
        check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        if check.returncode != 0 or check.stdout.strip():
            fail("desktop entry:\n" + check.stdout + check.stderr)
        lines = dict(line.split("=", 1) for line in open(entry).read().splitlines() if "=" in line)
        types = lines.get("MimeType", "").split(";")
        for t in ("application/x-lyrovant-song", "application/x-lyrovant-playlist", "audio/mpeg", "audio/flac",
                  "video/mp4"):
            if t not in types:
                fail("the desktop entry does not open " + t)
        if lines.get("Icon") != "lyrovant" or not lines.get("Exec", "").startswith("lyrovant "):
            fail("Exec/Icon: %s / %s" % (lines.get("Exec"), lines.get("Icon")))

        mime = os.path.join(prefix, "share/mime")
        update = subprocess.run(["update-mime-database", "-V", mime], capture_output=True, text=True)
        if update.returncode != 0 or "warning" in (update.stdout + update.stderr).lower():
            fail("MIME definitions:\n" + update.stdout + update.stderr)
        globs = open(os.path.join(mime, "globs2")).read()
        for glob, t in (("*.song", "application/x-lyrovant-song"), ("*.lvpl", "application/x-lyrovant-playlist")):
            if "%s:%s" % (t, glob) not in globs:
                fail("%s is not typed %s" % (glob, t))
        print("install layout, desktop entry and MIME types pass")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


main()
