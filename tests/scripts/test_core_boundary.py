"""The core-boundary check finds each kind of reach for the window side, each include of a
floor above, a loop of includes or a bag of callbacks past today's size, and each door filled
outside the wiring, in small trees; lets through what the code may do; and passes on this
checkout."""
import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
CHECK = ROOT / "scripts" / "check_core_boundary.py"
spec = importlib.util.spec_from_file_location("check_core_boundary", CHECK)
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


def check_tree(files):
    """The check's result on a tree holding only these files (path: text)."""
    with tempfile.TemporaryDirectory() as folder:
        for name, text in files.items():
            path = pathlib.Path(folder) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return run_check(folder)


class CoreBoundaryCheck(unittest.TestCase):
    # (file, text, the violation it must report or None when the file is fine)
    CASES = [
        ("src/model/A.cpp", '#include "ui/MainWindow.h"\n', "includes a window-side header"),
        ("src/audio/B.cpp", '  #  include "program/TheApp.h"\n', "includes a window-side header"),
        ("src/app/FileOpener.cpp", '#include "ui/FrameworkDialogs.h"\n', "includes a window-side header"),
        ("src/signal/C.cpp", '#include "ui/ProgramWiring.h"\n', "includes a window-side header"),
        ("src/analysis/D.cpp", "void f() { juce::AlertWindow::showMessageBoxAsync(); }\n", "names a window class: AlertWindow"),
        ("src/separation/E.h", "std::unique_ptr<juce::FileChooser> chooser;\n", "names a window class: FileChooser"),
        ("src/model/F.cpp", "juce::PopupMenu m;\n", "names a window class: PopupMenu"),
        ("src/separation/G.cpp", "#include <juce_gui_basics/juce_gui_basics.h>\n", "includes a window module"),
        ("src/audio/H.cpp", "#include <juce_opengl/juce_opengl.h>\n", "includes a window module"),
        ("src/model/Fine1.cpp", "// shown in a PopupMenu by the lane\nint x;\n", None),
        ("src/model/Fine2.cpp", "/* the ui's\n   AlertWindow asks */\nint y;\n", None),
        ("src/model/Fine3.cpp", 'auto s = "PopupMenu";\n', None),
        ("src/model/Fine4.cpp", "class PopupMenuEntry {};\n", None),
        ("src/model/SongDocument.h", "#include <juce_gui_extra/juce_gui_extra.h>\n", None),
        ("src/program/TheApp.cpp", '#include "ui/MainWindow.h"\njuce::PopupMenu m;\n', None),
        ("src/app/TheAppCommands.cpp", '#include "program/TheApp.h"\n', "includes a window-side header"),
        ("src/app/ProgramWiring.cpp", '#include "ui/MainWindow.h"\n', "includes a window-side header"),
        ("src/ui/View.cpp", "#include <juce_gui_basics/juce_gui_basics.h>\njuce::PopupMenu m;\n", None),
        ("src/program/TheApp.cpp", "services->dialogs = dialogs.get();\n", "installs dialogs outside the program's wiring"),
        ("src/ui/View.cpp", "coreServices().mainView = &view;\n", "installs mainView outside the program's wiring"),
        ("src/model/G.cpp", "core.documentServices.playback = this;\n", "installs playback outside the program's wiring"),
        ("src/program/TheApp.cpp", "models.stems.setSeparationRunner (std::move (engine));\n", "installs setSeparationRunner"),
        ("src/program/TheApp.cpp", "services->dialogs = nullptr;\nif (services->dialogs == nullptr) {}\n", None),
        ("src/ui/ProgramWiring.cpp", "services.dialogs = dialogs.get();\nstems.setSeparationRunner (r);\n", None),
        ("src/ui/ProgramWiringLyrics.cpp", "lyrics.setHooks (std::move (hooks));\n", None),
    ]

    # (the files of a tree, the violation it must report or None when the tree is fine)
    TREES = [
        ({"src/model/A.cpp": '#include "playback/SongAudioPlayer.h"\n', "src/playback/SongAudioPlayer.h": ""},
         "model/ includes src/playback/SongAudioPlayer of playback/, a floor above it"),
        ({"src/app/A.cpp": '#include "music/KeyNames.h"\n#include "app/B.h"\n', "src/music/KeyNames.h": "",
          "src/app/B.h": ""}, None),
        ({"src/video/import/A.cpp": '#include "video/players/P.h"\n', "src/video/players/P.h": ""},
         "video/import/ includes src/video/players/P of video/, a floor above it"),
        ({"src/video/players/P.cpp": '#include "video/import/A.h"\n', "src/video/import/A.h": ""}, None),
        ({"src/audio/A.cpp": '#include "B.h"\n', "src/audio/B.h": '#include "model/M.h"\n', "src/model/M.h": ""},
         "src/audio/B.h:1: audio/ includes src/model/M of model/"),
        ({"src/model/H.h": "struct H {\n    using Callback = std::function<void (int)>;\n"
                           "    void call (std::function<void()> f, int x);\n    Callback done;\n};\n"}, None),
    ]

    def assert_tree(self, files, expected, *also):
        """The tree passes (expected None) or fails naming expected and every text in also."""
        result = check_tree(files)
        if expected is None:
            self.assertEqual(result.returncode, 0, result.stderr)
        else:
            self.assertEqual(result.returncode, 1)
            for text in (expected, *also):
                self.assertIn(text, result.stderr)

    def test_each_tree(self):
        for files, expected in self.TREES:
            with self.subTest(files=sorted(files)):
                self.assert_tree(files, expected)

    def test_a_loop_or_the_callbacks_may_not_grow_past_todays(self):
        def loop(size):
            return {f"src/ui/L{i}.h": f'#include "ui/L{(i + 1) % size}.h"\n' for i in range(size)}

        def callbacks(count):
            members = "".join(f"    std::function<void()> on{i};\n" for i in range(count))
            return {"src/model/Bag.h": "struct Bag\n{\n" + members + "};\n",
                    "src/ui/View.h": "std::function<void()> a, b;\nstd::function<void()> onClick;\n" * 40}

        cases = [(loop(check.MAX_INCLUDE_LOOP), None),
                 (loop(check.MAX_INCLUDE_LOOP + 1), f"{check.MAX_INCLUDE_LOOP + 1} files include each other"),
                 (callbacks(check.MAX_FUNCTION_MEMBERS), None),
                 (callbacks(check.MAX_FUNCTION_MEMBERS + 1), f"{check.MAX_FUNCTION_MEMBERS + 1} std::function members")]
        for files, expected in cases:
            with self.subTest(expected=expected, files=len(files)):
                self.assert_tree(files, expected)

    def test_each_case_alone(self):
        for name, text, expected in self.CASES:
            with self.subTest(file=name):
                self.assert_tree({name: text}, expected, f"{name}:")

    def test_this_checkout_holds_the_boundary(self):
        result = run_check(ROOT)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
