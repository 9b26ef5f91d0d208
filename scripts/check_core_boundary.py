#!/usr/bin/env python3
"""Fails when the code leaves the shape docs/architecture.md draws:

- the core reaches for the window side: a core source that includes a ui/ header or the
  application object, names one of the framework's window classes, or includes a window module
  of the framework outside the few files allowed below;
- a folder includes a folder above it (FLOORS, bottom to top);
- the largest loop of files that include each other grows past MAX_INCLUDE_LOOP;
- the std::function members of core headers grow past MAX_FUNCTION_MEMBERS (a door is a small
  interface, not a bag of callbacks);
- an interface of the core is installed anywhere but the program's wiring (src/ui/ProgramWiring*).

    scripts/check_core_boundary.py [ROOT]    (ROOT: the source tree, default this checkout)

The core is every folder of src/ but ui/, program/ and the video players (src/video/ outside
import/): the application object lives in src/program and its wiring in src/ui.
"""
import pathlib
import re
import sys

# Bottom to top. A file may include files of its own floor and of the floors below it. A folder
# inside another belongs to the outer one's floor unless it is listed itself.
FLOORS = ["src/signal", "src/music", "src/app", "src/audio", "src/model", "src/playback", "src/separation",
          "src/analysis", "src/video/import", "src/services", "src/remote", "src/video", "src/ui", "src/program"]
WINDOW_SIDE = ("src/ui", "src/program", "src/video")
CORE_EXCEPTIONS = ("src/video/import",)

# The largest loop of files including each other today (a .h and its .cpp count as one file).
MAX_INCLUDE_LOOP = 4
# std::function members declared in core headers today.
MAX_FUNCTION_MEMBERS = 59

# Core files that may include a window module of the framework, and why.
GUI_MODULE_ALLOWED = {
    "src/model/SongDocument.h": "the song document is a juce::FileBasedDocument (juce_gui_extra)",
    "src/model/practice/StemsDataModel.h": "the stems model is an ApplicationCommandTarget for the \"StemMixer\" commands",
    "src/playback/SongAudioPlayer.h": "the player registers its transport commands with the ApplicationCommandManager",
    "src/app/AppSettings.cpp": "the settings store keeps the ApplicationCommandManager's key mappings",
    "src/services/FileOpener.cpp": "opening a file reads whether Shift is held (ModifierKeys)",
    "src/model/NotesDataModel.cpp": "a new note takes its colour from the default LookAndFeel",
}
WINDOW_CLASSES = re.compile(r"(?<!\w)(AlertWindow|FileChooser|DialogWindow|NativeMessageBox|PopupMenu)(?!\w)")
WINDOW_HEADER = re.compile(r'^\s*#\s*include\s*"(ui/|program/)')
STRING = re.compile(r'"(?:\\.|[^"\\])*"')
WINDOW_MODULE = re.compile(r"^\s*#\s*include\s*<juce_(gui_basics|gui_extra|opengl)/")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)

# The doors of CoreServices and the setters of the core's models that take the program's
# objects: only the wiring fills them (clearing one at shutdown is no install).
WIRING = re.compile(r"^src/ui/ProgramWiring\w*\.cpp$")
ASSIGNED = r"\s*=(?!=)[ \t]*(?![ \t]|nullptr\b|\{\s*\})"
INSTALLS = [
    re.compile(r"(?:\b(?:services|core)\s*(?:->|\.)|coreServices\s*\(\s*\)\s*\.)\s*(dialogs|mainView|rendererFactory"
               r"|markerPalette|exactGridFitter|analysisLanes|dspCommunicator|programAccess)" + ASSIGNED),
    re.compile(r"\bdocumentServices\s*\.\s*(lanes|playback|window|analysisRuns)" + ASSIGNED),
    re.compile(r"\.\s*(setServices|setHooks|setSeparationRunner|setLabelSetProvider|setTrackInfoCache)\s*\("),
]
# Files besides the wiring that fill a door, and why.
INSTALLS_ALLOWED = {
    "src/analysis/AnalysisServices.cpp": "the analysis side's doors, which the wiring and the command-line tools "
                                         "install through addAnalysisServices",
    "src/ui/WaveformJuceRenderer.cpp": "a waveform view made without a program (a test, a benchmark) draws with the "
                                       "framework's renderer",
}


def code_lines(text):
    """(line number, code) for each line with the comments blanked, so a comment may still say
    what the program does with a window."""
    blank = lambda m: re.sub(r"[^\n]", " ", m.group(0))
    code = re.sub(r"//[^\n]*|/\*.*?\*/", blank, text, flags=re.S)
    return enumerate(code.split("\n"), start=1)


def sources(root):
    """Every .h and .cpp below src/, as (path relative to root, text)."""
    for path in sorted((root / "src").rglob("*")):
        if path.suffix in (".h", ".cpp") and path.is_file():
            yield path.relative_to(root).as_posix(), path.read_text(errors="replace")


def within(name, folder):
    return name == folder or name.startswith(folder + "/")


def is_core(name):
    return not any(within(name, f) for f in WINDOW_SIDE) or any(within(name, f) for f in CORE_EXCEPTIONS)


def floor_of(name):
    """The index in FLOORS of the innermost listed folder holding name; None outside them."""
    best = None
    for index, folder in enumerate(FLOORS):
        if within(name, folder) and (best is None or len(folder) > len(FLOORS[best])):
            best = index
    return best


def window_violations(files):
    found = []
    for name, text in files.items():
        if not is_core(name):
            continue
        for number, line in code_lines(text):
            where = f"{name}:{number}"
            if WINDOW_HEADER.match(line):
                found.append(f"{where}: includes a window-side header: {line.strip()}")
            elif WINDOW_MODULE.match(line) and name not in GUI_MODULE_ALLOWED:
                found.append(f"{where}: includes a window module: {line.strip()}")
            elif match := WINDOW_CLASSES.search(STRING.sub('""', line)):
                found.append(f"{where}: names a window class: {match.group(1)}")
    return found


def include_graph(files):
    """Unit (a path without its extension) -> {unit: the first 'file:line' that includes it}."""
    units = {name.rsplit(".", 1)[0] for name in files}
    graph = {}
    for name, text in files.items():
        unit = name.rsplit(".", 1)[0]
        edges = graph.setdefault(unit, {})
        folder = name.rsplit("/", 1)[0]
        for number, line in code_lines(text):
            match = INCLUDE.match(line)
            if not match:
                continue
            for candidate in ("src/" + match.group(1), folder + "/" + match.group(1)):
                target = re.sub(r"/\./", "/", candidate).rsplit(".", 1)[0]
                if target in units:
                    if target != unit:
                        edges.setdefault(target, f"{name}:{number}")
                    break
    return graph


def floor_violations(graph):
    found = []
    for unit, edges in sorted(graph.items()):
        low = floor_of(unit)
        for target, where in sorted(edges.items()):
            high = floor_of(target)
            if low is not None and high is not None and high > low:
                found.append(f"{where}: {FLOORS[low][4:]}/ includes {target} of {FLOORS[high][4:]}/, a floor above it")
    return found


def largest_loop(graph):
    """The largest set of units that all reach each other through includes (Tarjan, iterative)."""
    index, low, on_stack, stack, best = {}, {}, set(), [], []
    counter = 0
    for root in graph:
        if root in index:
            continue
        work = [(root, iter(graph.get(root, {})))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(graph.get(child, {}))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > len(best):
                    best = sorted(component)
    return best


def function_members(text):
    """The names of the std::function members a header declares (not aliases, not parameters)."""
    code = re.sub(r"//[^\n]*|/\*.*?\*/", " ", text, flags=re.S)
    names = []
    for match in re.finditer(r"std::function\s*<", code):
        end, depth = match.end(), 1
        while end < len(code) and depth:
            depth += {"<": 1, ">": -1}.get(code[end], 0)
            end += 1
        before = code[max(0, match.start() - 80):match.start()]
        if re.search(r"(using\s+\w+\s*=|typedef)\s*$", before):
            continue
        if member := re.match(r"\s*(\w+)\s*(;|=|\{)", code[end:end + 200]):
            names.append(member.group(1))
    return names


def install_violations(files):
    found = []
    for name, text in files.items():
        if WIRING.match(name) or name in INSTALLS_ALLOWED:
            continue
        for number, line in code_lines(text):
            for pattern in INSTALLS:
                if match := pattern.search(STRING.sub('""', line)):
                    found.append(f"{name}:{number}: installs {match.group(1)} outside the program's wiring "
                                 "(src/ui/ProgramWiring*)")
    return found


def violations(root):
    files = dict(sources(root))
    found = window_violations(files)
    graph = include_graph(files)
    found += floor_violations(graph)
    loop = largest_loop(graph)
    if len(loop) > MAX_INCLUDE_LOOP:
        found.append(f"src: {len(loop)} files include each other in a loop (at most {MAX_INCLUDE_LOOP}): "
                     + ", ".join(loop))
    members = [(name, member) for name, text in files.items() if name.endswith(".h") and is_core(name)
               for member in function_members(text)]
    if len(members) > MAX_FUNCTION_MEMBERS:
        found.append(f"src: {len(members)} std::function members in core headers (at most "
                     f"{MAX_FUNCTION_MEMBERS}); give the core a small interface instead")
    found += install_violations(files)
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = violations(root)
    for line in found:
        print(f"core boundary: {line}", file=sys.stderr)
    if found:
        print(f"core boundary: {len(found)} violation(s) of the layers docs/architecture.md draws",
              file=sys.stderr)
        return 1
    print("core boundary: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
