#!/usr/bin/python3
"""Conversions side by side in one process: binp.convert of one model file K
times one after another, then K times in K Python threads at once (each run
on one thread of its own, and again with the default thread count), taking
turns R times; the decks of every run must be the same bytes.

    /usr/bin/python3 python/bench/bench_threads.py FILE [--runs K] [--reps R]
"""

import argparse
import os
import statistics
import tempfile
import threading
import time

import binp


def run_all(model, folder, runs, threads, together):
    decks = [os.path.join(folder, f"deck{k}.inp") for k in range(runs)]
    statuses = [None] * runs

    def convert(k):
        statuses[k] = binp.convert(model, decks[k], threads=threads)[0]

    start = time.perf_counter()
    if together:
        workers = [threading.Thread(target=convert, args=(k,)) for k in range(runs)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
    else:
        for k in range(runs):
            convert(k)
    wall = time.perf_counter() - start
    assert statuses == [0] * runs, statuses
    contents = []
    for deck in decks:
        with open(deck, "rb") as f:
            contents.append(f.read())
        os.remove(deck)
    return wall, contents


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("model")
    parser.add_argument("--runs", type=int, default=4)
    parser.add_argument("--reps", type=int, default=3)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        reference = None
        for threads, name in ((1, "one thread each"), (0, "default threads each")):
            apart, together = [], []
            for _ in range(args.reps):
                for side_by_side, times in ((False, apart), (True, together)):
                    wall, contents = run_all(args.model, folder, args.runs, threads, side_by_side)
                    reference = reference or contents[0]
                    assert all(c == reference for c in contents), "decks differ"
                    times.append(wall)
            a, t = statistics.median(apart), statistics.median(together)
            print(f"{args.runs} conversions, {name}: one after another median {a:.3f} s, "
                  f"in {args.runs} Python threads median {t:.3f} s ({t / a:.2f} x); decks equal")


if __name__ == "__main__":
    main()
