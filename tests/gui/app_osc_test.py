#!/usr/bin/python3
"""Remote control over real OSC: the program runs a generated song; "External Connections..." from
the Edit menu opens the editor, whose "Receive OSC" tab switches the input on at a free port and
whose "Send OSC" tab adds an output to a port where Debian's oscdump listens. Then oscsend asks
for the volume (the reply reaches oscdump), sets the speed to 3.0 (the program takes 2.0 and
echoes it), toggles playing (the program plays and says so) and asks for the bar and beat. The
input listens on the loopback address only. The "MIDI" and "MIDI Commands" tabs show the MIDI
connections (no devices here: the machine has no ALSA sequencer, which the log says once).
Screenshots of every tab.

Usage: app_osc_test.py PATH_TO_LYROVANT SCREENSHOT_FOLDER
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gui_support as gui  # noqa: E402
from gui_support import Session, click_song, fail, find_window, read_log, xdo  # noqa: E402

TITLE_BAR = 30  # the editor window's own title bar
TAB_BAR = 30
TABS = 4  # Receive OSC, Send OSC, MIDI, MIDI Commands
PAGE = 4 + TAB_BAR + 16  # the pages' content inset inside the window's content


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def set_field(x, y, text):
    xdo("mousemove", x, y)
    xdo("click", "1")
    time.sleep(0.2)
    xdo("key", "ctrl+a")
    xdo("type", text)
    xdo("key", "Return")
    time.sleep(0.3)


def main():
    for tool in ("oscsend", "oscdump"):
        if shutil.which(tool) is None:
            fail(tool + " is missing (Debian's liblo-tools; scripts/setup.sh test installs it)")
    home = tempfile.mkdtemp(prefix="lyrovant-gui-osc-")
    dump = None
    try:
        song = click_song(home)
        s = Session(home, song)
        s.wait_loaded()
        gui.close_start_up_tip(home)
        wid, ex, ey, ew, eh = gui.open_external_connections(s, home, "osc_edit_menu.png")
        top = ey + TITLE_BAR

        # Receive OSC: a free port, then the switch.
        port = free_port()
        set_field(ex + 4 + 16 + 140 + 40, top + PAGE + 28 + 8 + 14, str(port))
        xdo("mousemove", ex + 4 + 16 + 12, top + PAGE + 14)
        xdo("click", "1")
        if not gui.wait_log(home, s.p, "OSC: listening on 127.0.0.1:%d" % port, timeout=10):
            gui.window_shot(find_window("External Connections"), "osc_receive_failed.png")
            fail("the input did not start listening on 127.0.0.1:%d" % port, read_log(home))
        time.sleep(0.5)
        gui.window_shot(find_window("External Connections"), "osc_receive_tab.png")

        # Only the loopback address listens.
        sockets = subprocess.run(["ss", "-uln"], capture_output=True, text=True).stdout
        listening = [line for line in sockets.splitlines() if (":%d " % port) in line]
        if not listening or any("127.0.0.1:%d" % port not in line for line in listening):
            fail("the input does not listen on the loopback address only:\n" + "\n".join(listening))

        # Send OSC: a new output (127.0.0.1, sending the program's messages) to oscdump's port.
        reply_port = free_port()
        dump_file = os.path.join(home, "oscdump.txt")
        dump = subprocess.Popen(["oscdump", "-L", str(reply_port)], stdout=open(dump_file, "w"), stderr=subprocess.STDOUT)
        time.sleep(0.5)
        def click_tab(index):
            # The tabs share the bar's width.
            xdo("mousemove", ex + 4 + int((index + 0.5) * (ew - 8) / TABS), top + 4 + TAB_BAR // 2)
            xdo("click", "1")

        click_tab(1)
        time.sleep(0.5)
        rows_top = top + 4 + TAB_BAR + 8 + 24
        # The stored output "default" is row one; "Add output" sits under the rows.
        xdo("mousemove", ex + 4 + 16 + 60, rows_top + 30 + 8 + 14)
        xdo("click", "1")
        time.sleep(0.8)
        set_field(ex + 4 + 16 + 30 + 6 + 120 + 6 + 120 + 6 + 30, rows_top + 30 + 15, str(reply_port))
        time.sleep(0.5)
        gui.window_shot(find_window("External Connections"), "osc_send_tab.png")

        def osc(*args):
            subprocess.run(["oscsend", "127.0.0.1", str(port)] + list(args), check=True)

        def seen(text, timeout=10):
            deadline = time.time() + timeout
            while time.time() < deadline:
                if text in open(dump_file, errors="replace").read():
                    return True
                time.sleep(0.1)
            return False

        osc("/volume")
        if not seen("/volume f "):
            fail("no /volume reply reached oscdump:\n" + open(dump_file).read(), read_log(home))
        osc("/speed", "f", "3.0")
        if not seen("/speed f 2.0"):
            fail("the speed 3.0 did not come back as 2.0:\n" + open(dump_file).read(), read_log(home))
        osc("/togglePlaying")
        if not seen("/play i 1"):
            fail("/togglePlaying did not play:\n" + open(dump_file).read(), read_log(home))
        osc("/barBeat")
        if not seen("/barBeat iif "):
            fail("no /barBeat reply:\n" + open(dump_file).read(), read_log(home))
        # A datagram that is no OSC is logged, nothing else.
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as raw:
            raw.sendto(b"garbage", ("127.0.0.1", port))
        if not gui.wait_log(home, s.p, "- (7bytes with invalid format)", timeout=10):
            fail("the invalid datagram was not logged", read_log(home))
        print(open(dump_file).read())

        # The MIDI tabs: the default input and output, no devices, and the command list with Learn.
        click_tab(2)
        time.sleep(0.8)
        gui.window_shot(find_window("External Connections"), "midi_tab.png")
        click_tab(3)
        time.sleep(0.8)
        gui.window_shot(find_window("External Connections"), "midi_commands_tab.png")
        log = read_log(home)
        if not os.path.exists("/dev/snd/seq") and log.count("MIDI: no ALSA sequencer") != 1:
            fail("the missing sequencer was not logged exactly once:\n" + log)

        gui.key_to(find_window("External Connections"), "Escape")
        s.quit()
        # The connections are kept in the settings.
        settings = gui.settings_text(home)
        if 'oscConnPort="%d"' % port not in settings or 'oscConnIsActive="1"' not in settings:
            fail("the OSC input was not stored in the settings")
        if "MidiConnectionsDefs" not in settings or "MidiToCommandMap" not in settings:
            fail("the MIDI connections and command map were not stored in the settings")
    finally:
        if dump is not None:
            dump.kill()
            dump.wait()
        shutil.rmtree(home, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
