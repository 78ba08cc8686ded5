#!/usr/bin/env python3
"""Runs a program under Wine and kills it (SIGKILL) a given time after it has written the
registry values named, as Wine's reg channel shows it writing them.

    scripts/kill-after-writes.py --values FILE --delay MS --log FILE -- WINE PROGRAM [ARGS...]
    scripts/kill-after-writes.py --from-start --delay MS --log FILE -- WINE PROGRAM [ARGS...]

The program must run with WINEDEBUG including +reg: Wine then prints a line
'trace:reg:NtSetValueKey (HANDLE,L"NAME",...)' on standard error as each value is written. Once
every name of FILE (one a line) has been seen so, the program is killed DELAY ms later; with
--from-start, DELAY ms after it was started. Its standard error goes to the log as it comes;
its standard output is dropped.

Prints one line, "STATUS ANCHOR END": the exit status as a shell gives it (137 for the kill),
the ms from the start to the moment every value had been written ("none" when that never came)
and the ms from the start to the end of the program.

The kill is placed from the program's own report, not from its start, as where the writes come
varies from one run to the next by far more than the few ms the moments of interest span.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import threading
import time

# Wine's reg channel, as it prints a value being written (Wine 8).
WRITE = re.compile(rb'trace:reg:NtSetValueKey \([^,]*,L"((?:[^"\\]|\\.)*)"')


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--values", help="file of the value names to wait for, one a line")
    parser.add_argument("--from-start", action="store_true", help="count the delay from the start")
    parser.add_argument("--delay", type=float, required=True, help="ms to wait before the kill")
    parser.add_argument("--log", required=True, help="file for the program's standard error")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    if args.from_start == (args.values is not None):
        parser.error("give either --values or --from-start")

    waiting = set()
    if args.values:
        with open(args.values, "rb") as names:
            waiting = {line.rstrip(b"\r\n") for line in names if line.strip()}
        if not waiting:
            parser.error("no value names in " + args.values)

    start = time.monotonic()
    program = subprocess.Popen(args.command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE)

    def kill():
        try:
            os.kill(program.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(args.delay / 1000, kill)
    anchor = None

    def read(log):
        nonlocal anchor
        for line in program.stderr:
            if log.closed:
                return
            log.write(line)
            if anchor is None and waiting:
                written = WRITE.search(line)
                if written:
                    waiting.discard(written.group(1))
                    if not waiting:
                        anchor = time.monotonic()
                        timer.start()

    if args.from_start:
        timer.start()
    with open(args.log, "wb") as log:
        # The pipe is read as the program writes, so that it never waits on it.
        reader = threading.Thread(target=read, args=(log,), daemon=True)
        reader.start()
        # Waited for without reaping it, so that no later process can have its id when the kill
        # comes late; the kill is then called off.
        os.waitid(os.P_PID, program.pid, os.WEXITED | os.WNOWAIT)
        timer.cancel()
        status = program.wait()
        end = time.monotonic()
        # A process the program started may hold on to its standard error; that is not waited for.
        reader.join(timeout=5)
    status = 128 - status if status < 0 else status
    anchor_ms = "none" if anchor is None else f"{(anchor - start) * 1000:.1f}"
    print(f"{status} {anchor_ms} {(end - start) * 1000:.1f}")


if __name__ == "__main__":
    sys.exit(main())
