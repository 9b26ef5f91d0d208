#!/usr/bin/python3
"""Runs a command on a virtual X display of its own: own_display.py COMMAND [ARG...]

A GUI test looks at the whole screen, so two on one display would see each other's windows; each on
its own display lets them run side by side. Xvfb picks a free display number itself (-displayfd),
so parallel starts never race for one. The display lives exactly as long as the command: it is
ended when the command ends, and the kernel ends it if this script is killed (a CTest timeout).
"""
import ctypes
import os
import select
import signal
import subprocess
import sys
import tempfile

SCREEN = "1280x800x24"
START_SECONDS = 30
PR_SET_PDEATHSIG = 1


def end_with_parent():
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def start_display():
    read_end, write_end = os.pipe()
    # The server's messages go to a file: a pipe nobody reads would stall it once full.
    messages = tempfile.TemporaryFile()
    # -noreset: the server must not reset when its last client leaves (a test starts the program
    # several times, and a client connecting during a reset is dropped).
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
                               "-nolisten", "tcp", "-noreset"],
                              pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=messages,
                              preexec_fn=end_with_parent)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], START_SECONDS)
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            server.kill()
            server.wait()
            messages.seek(0)
            sys.exit("own_display: Xvfb did not start: " + messages.read().decode(errors="replace"))
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: own_display.py COMMAND [ARG...]")
    server, display = start_display()
    env = dict(os.environ, DISPLAY=display)
    env.pop("XAUTHORITY", None)
    try:
        code = subprocess.call(sys.argv[1:], env=env)
    finally:
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
    sys.exit(code if code >= 0 else 128 - code)


if __name__ == "__main__":
    main()
