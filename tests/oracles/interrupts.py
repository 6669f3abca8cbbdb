"""An interrupt delivered from outside the interpreter, as Ctrl-C is, for the
loops that only a signal check can end.

POSIX: SIGALRM from an interval timer. Windows has no interval timers; there a
console's Ctrl-C runs on a thread of the system's that holds no GIL and trips
SIGINT, and so does a native timer here: its callback is
PyErr_SetInterruptEx itself, called with SIGINT (the x64 calling convention
passes the timer's parameter as the first argument)."""

import contextlib
import signal
import sys


@contextlib.contextmanager
def after(seconds, handler):
    """Runs `handler` as the signal's handler `seconds` from now."""
    signum = signal.SIGINT if sys.platform == "win32" else signal.SIGALRM
    previous = signal.signal(signum, handler)
    disarm = _native_timer(seconds) if sys.platform == "win32" else _interval_timer(seconds)
    try:
        yield
    finally:
        disarm()
        signal.signal(signum, previous)


def _interval_timer(seconds):
    signal.setitimer(signal.ITIMER_REAL, seconds)
    return lambda: signal.setitimer(signal.ITIMER_REAL, 0)


def _native_timer(seconds):
    import ctypes
    from ctypes import wintypes

    kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
    kernel32.CreateTimerQueueTimer.argtypes = [
        ctypes.POINTER(wintypes.HANDLE), wintypes.HANDLE, ctypes.c_void_p, ctypes.c_void_p,
        wintypes.DWORD, wintypes.DWORD, wintypes.ULONG]
    kernel32.DeleteTimerQueueTimer.argtypes = [wintypes.HANDLE, wintypes.HANDLE, wintypes.HANDLE]
    trip = ctypes.cast(ctypes.pythonapi.PyErr_SetInterruptEx, ctypes.c_void_p)
    timer = wintypes.HANDLE()
    once = 0x8  # WT_EXECUTEONLYONCE
    if not kernel32.CreateTimerQueueTimer(ctypes.byref(timer), None, trip, signal.SIGINT,
                                          int(seconds * 1000), 0, once):
        raise ctypes.WinError(ctypes.get_last_error())
    # INVALID_HANDLE_VALUE: returns once a callback under way has finished.
    return lambda: kernel32.DeleteTimerQueueTimer(None, timer, wintypes.HANDLE(-1))
