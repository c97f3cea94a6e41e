#!/usr/bin/python3
"""Times binp.load, to_meshio and save on one model file, and shows that the
arrays are not copied: anonymous memory (RssAnon) grows by far less than the
file, and no array owns its data.

    /usr/bin/python3 python/bench/bench_load.py FILE [--reps R] [--save]
"""

import argparse
import gc
import os
import statistics
import sys
import tempfile
import time

import binp


def anonymous_kib():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("RssAnon:"):
                return int(line.split()[1])
    return -1


def arrays(model):
    for name, field in binp.Model._layout.items():
        if field.kind == "array" and name in model.__dict__:
            yield getattr(model, name)


def timed(function, reps):
    times = []
    result = None
    for _ in range(reps):
        result = None
        gc.collect()
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return result, times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--save", action="store_true", help="also time save and compare the bytes")
    args = parser.parse_args()
    size = os.path.getsize(args.file)
    print(f"{args.file}: {size / 2**20:.1f} MiB")

    before = anonymous_kib()
    model, times = timed(lambda: binp.load(args.file), args.reps)
    grown = anonymous_kib() - before
    owned = sum(a.flags.owndata for a in arrays(model))
    print(f"load:      best {min(times) * 1e3:7.1f} ms, median {statistics.median(times) * 1e3:7.1f} ms "
          f"({model.nNodes} nodes, {model.nSolid} solids); anonymous memory +{grown / 1024:.1f} MiB; "
          f"arrays owning their data: {owned}")

    mesh, times = timed(lambda: binp.to_meshio(model), args.reps)
    print(f"to_meshio: best {min(times) * 1e3:7.1f} ms, median {statistics.median(times) * 1e3:7.1f} ms; "
          f"points copied: {mesh.points is not model.node_xyz}")

    if args.save:
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "copy.binp")
            _, times = timed(lambda: model.save(out), 1)
            with open(args.file, "rb") as a, open(out, "rb") as b:
                same = a.read() == b.read()
            print(f"save:      {times[0] * 1e3:7.1f} ms; same bytes: {same}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
