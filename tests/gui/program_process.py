"""Starts the program under test so that it never outlives the test script: the GUI tests share
one X display, and a test that fails leaves no window or tooltip there for the next one."""
import atexit
import subprocess


def start_program(args, **popen_args):
    process = subprocess.Popen(args, **popen_args)
    atexit.register(_end, process)
    return process


def _end(process):
    if process.poll() is None:
        process.kill()
        process.wait()
