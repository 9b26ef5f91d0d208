#!/usr/bin/env python3
"""Fails when the core reaches for the window side: a core source that includes a ui/ header or
the application object, names one of the framework's window classes, or includes a window module
of the framework outside the few files allowed below.

    scripts/check_core_boundary.py [ROOT]    (ROOT: the source tree, default this checkout)

The core is src/model, src/audio, src/analysis, src/separation, src/signal, src/app, src/remote and
src/video/import (the soundtrack import); the
application object lives in src/program and its wiring in src/ui, both outside the core.
"""
import pathlib
import re
import sys

CORE_DIRS = ["src/model", "src/audio", "src/analysis", "src/separation", "src/signal", "src/app", "src/remote",
             "src/video/import"]
# Core files that may include a window module of the framework, and why.
GUI_MODULE_ALLOWED = {
    "src/model/SongDocument.h": "the song document is a juce::FileBasedDocument (juce_gui_extra)",
    "src/model/practice/StemsDataModel.h": "the stems model is an ApplicationCommandTarget for the \"StemMixer\" commands",
    "src/audio/SongAudioPlayer.h": "the player registers its transport commands with the ApplicationCommandManager",
    "src/app/AppSettings.cpp": "the settings store keeps the ApplicationCommandManager's key mappings",
    "src/app/FileOpener.cpp": "opening a file reads whether Shift is held (ModifierKeys)",
    "src/model/NotesDataModel.cpp": "a new note takes its colour from the default LookAndFeel",
}
WINDOW_CLASSES = re.compile(r"(?<!\w)(AlertWindow|FileChooser|DialogWindow|NativeMessageBox|PopupMenu)(?!\w)")
WINDOW_HEADER = re.compile(r'^\s*#\s*include\s*"(ui/|program/)')
STRING = re.compile(r'"(?:\\.|[^"\\])*"')
WINDOW_MODULE = re.compile(r"^\s*#\s*include\s*<juce_(gui_basics|gui_extra|opengl)/")


def code_lines(text):
    """(line number, code) for each line with the comments blanked, so a comment may still say
    what the program does with a window."""
    blank = lambda m: re.sub(r"[^\n]", " ", m.group(0))
    code = re.sub(r"//[^\n]*|/\*.*?\*/", blank, text, flags=re.S)
    return enumerate(code.split("\n"), start=1)


def violations(root):
    found = []
    for folder in CORE_DIRS:
        for path in sorted((root / folder).rglob("*")):
            name = path.relative_to(root).as_posix()
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in code_lines(path.read_text(errors="replace")):
                where = f"{name}:{number}"
                if WINDOW_HEADER.match(line):
                    found.append(f"{where}: includes a window-side header: {line.strip()}")
                elif WINDOW_MODULE.match(line) and name not in GUI_MODULE_ALLOWED:
                    found.append(f"{where}: includes a window module: {line.strip()}")
                elif match := WINDOW_CLASSES.search(STRING.sub('""', line)):
                    found.append(f"{where}: names a window class: {match.group(1)}")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = violations(root)
    for line in found:
        print(f"core boundary: {line}", file=sys.stderr)
    if found:
        print(f"core boundary: {len(found)} violation(s); the core must not reach the window side "
              "(docs/architecture.md)", file=sys.stderr)
        return 1
    print("core boundary: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
