"""Calls release the GIL: two threads' calls are seen running at the same moment.

Nothing here measures time. The proof is a state that only concurrency can produce: the library
writes ``out[3]`` first and ``out[-1]`` last, in increasing order, so an output whose element 3
is written while its last element still holds the prefill belongs to a call that is running. A
third Python thread (which needs the GIL for every line it runs) reads, in this order, element 3
of A, element 3 of B, the last element of A, the last element of B. If both element 3s are
written and both last elements are not, then call A was running from the first read to the
third, call B from the second to the fourth, so both ran at once, while the observer, holding
the GIL, ran between them. With the GIL held through a call that state cannot be observed at
all, so the test fails (after a bounded number of rounds) instead of flaking.
"""

from __future__ import annotations

import threading

import numpy as np

import quorvil

N = 1 << 22
PREFILL = np.float32(100.0)  # outside the library's output range (|x| <= 6.4282436)
ROUNDS = 200  # upper bound; a run with the GIL released stops at the first round it sees
BARRIER_TIMEOUT = 600  # only so that a broken run fails instead of hanging; never expected


def random_walk(seed):
    steps = np.random.default_rng(seed).standard_normal(N)
    return (1000.0 + np.cumsum(steps)).astype(np.float32)


def test_two_threads_are_inside_the_library_at_the_same_time():
    series = [random_walk(1), random_walk(2)]
    expected = [quorvil.compute(s, 10, 40) for s in series]

    running = [None, None]  # the out array each worker is computing into
    results = [[], []]
    seen = threading.Event()
    finished = threading.Event()
    decision = {"round": 0, "stop": False}

    def decide():  # runs once per round, in one thread, while both workers wait
        decision["round"] += 1
        decision["stop"] = seen.is_set() or decision["round"] > ROUNDS

    start = threading.Barrier(2, timeout=BARRIER_TIMEOUT)
    end = threading.Barrier(2, action=decide, timeout=BARRIER_TIMEOUT)

    def worker(k):
        while True:
            out = np.full(N, PREFILL, dtype=np.float32)
            start.wait()
            running[k] = out
            quorvil.compute(series[k], 10, 40, out=out)
            results[k].append(out)
            end.wait()
            if decision["stop"]:
                return

    def observer():
        while not finished.is_set():
            a, b = running
            if a is None or b is None:
                continue
            a_first = a[3]
            b_first = b[3]
            a_last = a[-1]
            b_last = b[-1]
            if (a_first != PREFILL and b_first != PREFILL
                    and a_last == PREFILL and b_last == PREFILL):
                seen.set()
                return

    threads = [threading.Thread(target=worker, args=(k,)) for k in (0, 1)]
    watcher = threading.Thread(target=observer)
    watcher.start()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    finished.set()
    watcher.join()

    assert seen.is_set(), ("in %d rounds no moment was seen with both calls running: the "
                           "GIL is held during the call" % ROUNDS)
    # Running side by side changed nothing: every call gave the single-threaded bits.
    for k in (0, 1):
        for out in results[k]:
            assert np.isnan(out[:3]).all()
            assert np.array_equal(out[3:].view(np.uint32), expected[k][3:].view(np.uint32))
