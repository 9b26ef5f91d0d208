"""The core-boundary check finds each kind of reach for the window side in a small tree, lets
through what the core may do, and passes on this checkout."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
CHECK = ROOT / "scripts" / "check_core_boundary.py"


def run_check(root):
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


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
    ]

    def test_each_case_alone(self):
        for name, text, expected in self.CASES:
            with self.subTest(file=name), tempfile.TemporaryDirectory() as folder:
                path = pathlib.Path(folder) / name
                path.parent.mkdir(parents=True)
                path.write_text(text)
                result = run_check(folder)
                if expected is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(f"{name}:", result.stderr)
                    self.assertIn(expected, result.stderr)

    def test_this_checkout_holds_the_boundary(self):
        result = run_check(ROOT)
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
