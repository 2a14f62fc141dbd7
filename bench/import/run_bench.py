#!/usr/bin/python3
"""Time ostrivane-cli's mailbox import against two peers on the same file.

Peers: grep -c '^To:' (one pass over the bytes, the floor) and Python's mailbox.mbox iterating
over every message (what a user would script). Prints seconds, MB/s, messages/s, peak memory
(from /usr/bin/time -v) and the ratios.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PY_PEER = "import mailbox, sys\nn = 0\nfor message in mailbox.mbox(sys.argv[1], create=False):\n    n += 1\nprint(n)\n"


def timed(argv):
    """Run argv under /usr/bin/time -v; return (wall seconds, peak RSS in MB, stdout, CPU seconds)."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-v"] + argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(argv), done.stderr.decode(errors="replace")))
    peak = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    cpu = sum(float(m) for m in re.findall(rb"(?:User|System) time \(seconds\): ([0-9.]+)", done.stderr))
    return seconds, (int(peak.group(1)) / 1024.0 if peak else float("nan")), done.stdout.decode(errors="replace"), cpu


def data_folder(cli, root, name, schema, method):
    folder = os.path.join(root, name)
    os.makedirs(folder)
    with open(schema) as lines:
        for line in lines:
            parts = line.rstrip("\n").split("\t")
            subprocess.run([cli, "--data-dir", folder, "new-database"] + parts, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([cli, "--data-dir", folder, "settings", "set", "ParserMethod", str(method)], check=True,
                   stdout=subprocess.DEVNULL)
    return folder


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--messages", type=int, default=100000)
    parser.add_argument("--fixed-method", type=int, default=2, help="ParserMethod of the second import (1 to 4)")
    parser.add_argument("--work", help="folder for the mailbox and data (default: a temporary one, removed)")
    args = parser.parse_args()
    if not os.path.exists("/usr/bin/time"):
        sys.exit("/usr/bin/time is missing: apt-get install time")

    root = args.work or tempfile.mkdtemp(prefix="ostrivane-bench-")
    os.makedirs(root, exist_ok=True)
    try:
        mbox = os.path.join(root, "bench.mbx")
        schema = os.path.join(root, "schema.txt")
        subprocess.run(["/usr/bin/python3", os.path.join(HERE, "generate_mailbox.py"), "--messages", str(args.messages),
                        "--mailbox", mbox, "--schema", schema], check=True)
        # Every peer gets its best of ROUNDS runs, the import each time into fresh databases,
        # so a busy moment of the machine weighs on no side alone.
        rounds = 3
        auto = [data_folder(args.cli, root, "auto%d" % i, schema, 0) for i in range(rounds)]
        fixed = [data_folder(args.cli, root, "fixed%d" % i, schema, args.fixed_method) for i in range(rounds)]
        size_mb = os.path.getsize(mbox) / 1e6
        with open(mbox, "rb") as f:  # warm the page cache so every run reads from memory
            while f.read(1 << 24):
                pass

        runs = []
        best = lambda commands: min((timed(command) for command in commands), key=lambda r: r[0])
        grep = best([["grep", "-c", "^To:", mbox]] * rounds)
        runs.append(("grep -c '^To:'", grep, int(grep[2].strip())))
        py = best([["/usr/bin/python3", "-c", PY_PEER, mbox]] * rounds)
        runs.append(("python mailbox.mbox", py, int(py[2].strip())))
        for label, folders in (("ostrivane import (Auto)", auto),
                               ("ostrivane import (Method %d)" % args.fixed_method, fixed)):
            r = best([[args.cli, "--data-dir", folder, "import", mbox] for folder in folders])
            processed = re.search(r"Processed (\d+) message", r[2])
            filed = re.search(r"Databased (\d+) form\(s\)\n", r[2])
            runs.append(("%s: %s forms" % (label, filed.group(1) if filed else "0"), r,
                         int(processed.group(1)) if processed else 0))

        print("mailbox: %.1f MB, %d messages (%s)" % (size_mb, args.messages, mbox if args.work else "temporary"))
        print("%-40s %8s %8s %9s %12s %9s" % ("run", "wall s", "cpu s", "MB/s", "messages/s", "peak MB"))
        for label, (seconds, peak, _, cpu), messages in runs:
            print("%-40s %8.3f %8.3f %9.1f %12.0f %9.1f" % (label, seconds, cpu, size_mb / seconds, messages / seconds, peak))
        g, p, a, f = (r[1][0] for r in runs)
        gc, pc, ac, fc = (max(r[1][3], 0.01) for r in runs)
        print("ratios (wall / cpu); other work on the machine shows in wall time only")
        print("import Auto / grep:        %6.2f / %6.2f x  (target: at most 3)" % (a / g, ac / gc))
        print("import Method %d / grep:    %6.2f / %6.2f x" % (args.fixed_method, f / g, fc / gc))
        print("python / import Auto:      %6.2f / %6.2f x  (target: at least 10)" % (p / a, pc / ac))
        print("import Auto peak memory:    %6.1f MB  (target: under 100)" % runs[2][1][1])
    finally:
        if not args.work:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
