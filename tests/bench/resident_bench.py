#!/usr/bin/env python3
"""Speed of the resident copy, as ratios against a reference run in the
same go:

  - output throughput: cat of a large file in the resident copy's shell,
    against the same cat in a plain tmux pane of the same size;
  - keystroke latency: a byte's echo round trip through the relay, against
    the same round trip on a bare pty;
  - hot key to the full pop-up frame, and Esc to the repainted shell screen;
  - memory (RSS) of an idle resident copy, against a tmux server with one
    pane.

    tests/bench/resident_bench.py --document build/manual [--megabytes 200]

With --pairs N, only the throughput is measured, N times in alternation
with a plain pane (and with the document given by --before, if any, as a
third run of each round), and the medians of the ratios are given: the
throughput against the plain pane, and the CPU time the resident copy
spent per MB against the tmux server's for the plain pane.

With --key-pairs N, the keys are measured in N rounds, each a run of the
document and one of the --before document in alternating order: the
latency a keystroke's echo gains through the relay (against a bare pty in
the same round), hot key to the full pop-up frame, and Esc and F10 to the
repainted shell screen. Each round gives its medians; the medians of the
rounds are given.
"""

import argparse
import os
import pty
import select
import shutil
import statistics
import subprocess
import tempfile
import time


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def tmux(server, *args):
    # The server's name is this run's own, so that runs side by side do not
    # meet in one server.
    return subprocess.run(["tmux", "-L", "%s-%d" % (server, os.getpid()), "-f", "/dev/null", *args],
                          capture_output=True, text=True).stdout


def timed_cat_in_tmux(server, command, result, size):
    if os.path.exists(result):
        os.unlink(result)
    tmux(server, "start-server", ";", "set-option", "-g", "status", "off", ";",
         "set-option", "-g", "exit-empty", "off", ";",
         "new-session", "-d", "-x", str(size[0]), "-y", str(size[1]), command)
    deadline = time.monotonic() + 600
    while not os.path.exists(result) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.2)
    tmux(server, "kill-server")
    with open(result) as f:
        return float(f.read().split()[0])


def timed_cat_with_cpu(server, command, result, size):
    """Seconds of the cat, and the CPU seconds of the pane's parent: the
    tmux server for a plain pane, the resident copy in a copy's shell."""
    if os.path.exists(result):
        os.unlink(result)
    tmux(server, "start-server", ";", "set-option", "-g", "status", "off", ";",
         "set-option", "-g", "exit-empty", "off", ";",
         "new-session", "-d", "-x", str(size[0]), "-y", str(size[1]), command)
    deadline = time.monotonic() + 600
    while not os.path.exists(result) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.2)
    tmux(server, "kill-server")
    with open(result) as f:
        seconds, ticks_before, ticks_after = f.read().split()
    return float(seconds), (int(ticks_after) - int(ticks_before)) / os.sysconf("SC_CLK_TCK")


def throughput_pairs(document, before, pairs, big, work, runtime, megabytes):
    timer = os.path.join(work, "cputimer.sh")
    result = os.path.join(work, "cpuresult")
    with open(timer, "w") as f:
        f.write("#!/bin/sh\n"
                "cpu() { sed 's/.*) //' /proc/$PPID/stat | awk '{print $12+$13}'; }\n"
                "c0=$(cpu); s=$(date +%%s.%%N); cat %s; e=$(date +%%s.%%N); c1=$(cpu)\n"
                "echo \"$(echo \"$e - $s\" | bc) $c0 $c1\" > %s.tmp; mv %s.tmp %s\n" % (big, result, result, result))
    os.chmod(timer, 0o755)
    runs = {"plain": [], "after": [], "before": []}
    for i in range(pairs):
        order = ["plain", "after", "before"] if i % 2 == 0 else ["before", "after", "plain"]
        for kind in order:
            if kind == "before" and not before:
                continue
            if kind == "plain":
                command = timer
            else:
                command = "env SHELL=%s XDG_RUNTIME_DIR=%s %s TSR:1" % (
                    timer, runtime, document if kind == "after" else before)
            runs[kind].append(timed_cat_with_cpu("tomelark-bench-" + kind, command, result, (80, 25)))
        line = "round %d:" % (i + 1)
        for kind in ("plain", "after", "before"):
            if runs[kind]:
                line += " %s %.2f s, %.2f s CPU;" % (kind, runs[kind][-1][0], runs[kind][-1][1])
        print(line, flush=True)
    for kind in ("after", "before"):
        if not runs[kind]:
            continue
        speed = statistics.median(p[0] / r[0] for p, r in zip(runs["plain"], runs[kind]))
        cpu = statistics.median(r[1] / p[1] for p, r in zip(runs["plain"], runs[kind]) if p[1] > 0)
        print("%s: throughput %.2f of a plain tmux pane's, CPU per MB %.2f of the tmux server's "
              "(medians of %d alternated pairs, %d MB)" % (kind, speed, cpu, pairs, megabytes))


def spawn(argv, env):
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(argv[0], argv, env)
    return pid, fd


def read_until(fd, needle, timeout=5.0):
    data = b""
    deadline = time.monotonic() + timeout
    while needle not in data and time.monotonic() < deadline:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                data += os.read(fd, 65536)
            except OSError:
                break
    return data


def last_byte_after(fd, send, quiet=0.15):
    """Sends bytes; the time until the last byte that answers them."""
    start = time.monotonic()
    os.write(fd, send)
    last = None
    while True:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            break
        os.read(fd, 65536)
        last = time.monotonic()
    return (last - start) if last else float("nan")


def echo_round_trips(fd, count=400):
    times = []
    for i in range(count):
        byte = bytes([97 + i % 26])
        start = time.perf_counter()
        os.write(fd, byte)
        got = b""
        while byte not in got:
            select.select([fd], [], [], 1.0)
            got += os.read(fd, 4096)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def echo_added(document, env, work):
    """Median echo round trip through the copy less the same on a bare pty,
    the two measured one after the other."""
    raw_cat = os.path.join(work, "rawcat.sh")
    with open(raw_cat, "w") as f:
        f.write("#!/bin/sh\nstty raw -echo\nexec cat\n")
    os.chmod(raw_cat, 0o755)
    pid, fd = spawn([raw_cat], env)
    time.sleep(0.3)
    bare = echo_round_trips(fd, 200)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    os.close(fd)
    pid, fd = spawn([document, "TSR:1"], dict(env, SHELL=raw_cat))
    read_until(fd, b"to view document.")
    time.sleep(0.3)
    relayed = echo_round_trips(fd, 200)
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    os.close(fd)
    return relayed - bare


def pop_ups(document, env, cycles=8):
    """Medians of hot key to the full frame, Esc and F10 to the shell's
    repainted screen. Esc leaves a pop-up that shows the document at once
    (/NOMENU); F10 leaves the document reached from the hot-key menu, and
    the next pop-up comes back to it."""
    pid, fd = spawn([document, "TSR:1 /NOMENU"], dict(env, SHELL="/bin/sh"))
    read_until(fd, b"to view document.")
    time.sleep(0.3)
    ups, escs, f10s = [], [], []
    for _ in range(cycles):
        ups.append(last_byte_after(fd, b"\x1b\x04"))
        escs.append(last_byte_after(fd, b"\x1b"))
    os.write(fd, b"echo pop-up-left\n")
    if b"pop-up-left\r\n" not in read_until(fd, b"pop-up-left\r\n"):
        raise SystemExit("Esc did not leave the pop-up")
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    os.close(fd)
    pid, fd = spawn([document, "TSR:1"], dict(env, SHELL="/bin/sh"))
    read_until(fd, b"to view document.")
    time.sleep(0.3)
    last_byte_after(fd, b"\x1b\x04")
    last_byte_after(fd, b"1")
    last_byte_after(fd, b"\x1b[21~")
    for _ in range(cycles):
        last_byte_after(fd, b"\x1b\x04")
        f10s.append(last_byte_after(fd, b"\x1b[21~"))
    # The shell has the keys again: F10 left the pop-up.
    os.write(fd, b"echo pop-up-left\n")
    if b"pop-up-left\r\n" not in read_until(fd, b"pop-up-left\r\n"):
        raise SystemExit("F10 did not leave the pop-up")
    os.kill(pid, 15)
    os.waitpid(pid, 0)
    os.close(fd)
    return statistics.median(ups), statistics.median(escs), statistics.median(f10s)


def key_pairs(document, before, pairs, work, env):
    names = ("key latency added", "hot key to frame", "Esc to shell", "F10 to shell")
    runs = {"after": [], "before": []}
    for i in range(pairs):
        order = ["after", "before"] if i % 2 == 0 else ["before", "after"]
        for kind in order:
            if kind == "before" and not before:
                continue
            path = document if kind == "after" else before
            runs[kind].append((echo_added(path, env, work),) + pop_ups(path, env))
        line = "round %d:" % (i + 1)
        for kind in ("after", "before"):
            if runs[kind]:
                line += " %s %s;" % (kind, ", ".join("%.3f ms" % (v * 1e3) for v in runs[kind][-1]))
        print(line, flush=True)
    for kind in ("after", "before"):
        if not runs[kind]:
            continue
        medians = [statistics.median(r[k] for r in runs[kind]) for k in range(len(names))]
        print("%s (medians of %d rounds): %s" % (
            kind, len(runs[kind]), "; ".join("%s %.3f ms" % (n, m * 1e3) for n, m in zip(names, medians))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--document", required=True)
    parser.add_argument("--megabytes", type=int, default=200)
    parser.add_argument("--pairs", type=int, default=0)
    parser.add_argument("--key-pairs", type=int, default=0)
    parser.add_argument("--before", default="")
    args = parser.parse_args()
    document = os.path.abspath(args.document)
    work = tempfile.mkdtemp(prefix="tomelark-bench-")
    runtime = tempfile.mkdtemp(prefix="tomelark-run-")
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, TERM="xterm-256color", LANG="C.UTF-8")
    try:
        if args.key_pairs:
            key_pairs(document, os.path.abspath(args.before) if args.before else "", args.key_pairs, work, env)
            return
        big = os.path.join(work, "big.txt")
        line = b"The quick brown fox jumps over the lazy dog 0123456789 \x1b[1mbold\x1b[0m.\n"
        with open(big, "wb") as f:
            chunk = line * (1 << 14)
            for _ in range(args.megabytes * (1 << 20) // len(chunk)):
                f.write(chunk)
        if args.pairs:
            throughput_pairs(document, os.path.abspath(args.before) if args.before else "", args.pairs,
                             big, work, runtime, args.megabytes)
            return

        # Throughput: the same timed cat, in a plain pane and in the shell of
        # a resident copy in a pane of the same size.
        timer = os.path.join(work, "timer.sh")
        result = os.path.join(work, "result")
        with open(timer, "w") as f:
            f.write("#!/bin/sh\ns=$(date +%%s.%%N); cat %s; e=$(date +%%s.%%N)\n"
                    "echo \"$e - $s\" | bc > %s.tmp; mv %s.tmp %s\n" % (big, result, result, result))
        os.chmod(timer, 0o755)
        plain = timed_cat_in_tmux("tomelark-bench-plain", timer, result, (80, 25))
        resident = timed_cat_in_tmux(
            "tomelark-bench-resident",
            "env SHELL=%s XDG_RUNTIME_DIR=%s %s TSR:1" % (timer, runtime, document), result, (80, 25))
        print("throughput: %d MB, plain tmux pane %.2f s, resident copy %.2f s; ratio %.2f "
              "(resident throughput / tmux throughput)" % (args.megabytes, plain, resident, plain / resident))

        # Latency: cat in raw mode echoes each byte.
        raw_cat = os.path.join(work, "rawcat.sh")
        with open(raw_cat, "w") as f:
            f.write("#!/bin/sh\nstty raw -echo\nexec cat\n")
        os.chmod(raw_cat, 0o755)
        pid, fd = spawn([raw_cat], env)
        time.sleep(0.3)
        bare = echo_round_trips(fd)
        os.kill(pid, 9)
        os.waitpid(pid, 0)
        pid, fd = spawn([document, "TSR:1"], dict(env, SHELL=raw_cat))
        read_until(fd, b"to view document.")
        time.sleep(0.5)
        relayed = echo_round_trips(fd)
        print("echo round trip (median): bare pty %.3f ms, through the relay %.3f ms; added %.3f ms, "
              "ratio %.2f" % (bare * 1e3, relayed * 1e3, (relayed - bare) * 1e3, relayed / bare))
        idle_rss = rss_kb(pid)
        os.kill(pid, 15)
        os.waitpid(pid, 0)

        # Pop-up and pop-down, with sh as the shell.
        pid, fd = spawn([document, "TSR:1 /NOMENU"], dict(env, SHELL="/bin/sh"))
        read_until(fd, b"to view document.")
        time.sleep(0.5)
        ups, downs = [], []
        for _ in range(10):
            ups.append(last_byte_after(fd, b"\x1b\x04"))
            downs.append(last_byte_after(fd, b"\x1b"))
        up, down = statistics.median(ups), statistics.median(downs)
        os.kill(pid, 15)
        os.waitpid(pid, 0)
        print("hot key to the full pop-up frame %.1f ms (median of 10); Esc to the repainted shell "
              "screen %.1f ms (the Esc waits 50 ms to be told from a sequence)" % (up * 1e3, down * 1e3))

        # Memory: the idle copy against a tmux server with one pane.
        tmux("tomelark-bench-rss", "start-server", ";", "new-session", "-d", "-x", "80", "-y", "25", "/bin/sh")
        time.sleep(0.5)
        server_pid = int(tmux("tomelark-bench-rss", "display-message", "-p", "#{pid}").strip() or 0)
        server_rss = rss_kb(server_pid) if server_pid else 0
        tmux("tomelark-bench-rss", "kill-server")
        print("idle RSS: resident copy %d kB, tmux server with one pane %d kB; ratio %.2f"
              % (idle_rss, server_rss, idle_rss / server_rss if server_rss else float("nan")))
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    main()
