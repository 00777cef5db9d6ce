"""threads= bounds every thread a call runs, the library's own inside it included; the values
never depend on it."""
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import varnholt

# Runs in a child with numpy's BLAS on one thread, so that the threads counted are varnholt's:
# the most entries /proc/self/task held while the call ran, the sampling thread and the
# interpreter's own thread included.
SAMPLER = textwrap.dedent("""
    import os, sys, threading
    import varnholt
    most = [0]
    running = [True]
    def sample():
        while running[0]:
            most[0] = max(most[0], len(os.listdir("/proc/self/task")))
    watcher = threading.Thread(target=sample)
    watcher.start()
    meshes = sys.argv[3:]
    if sys.argv[1] == "matrix":
        varnholt.matrix(meshes, 0.05, threads=int(sys.argv[2]))
    else:
        a = varnholt.Shape(*varnholt.read_mesh(meshes[0]), 0.05, threads=int(sys.argv[2]))
        varnholt.distance(a, a, threads=int(sys.argv[2]))
    running[0] = False
    watcher.join()
    print(most[0])
""")
ONE_THREAD_BLAS = {"OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1", "MKL_NUM_THREADS": "1"}


def most_threads(call, threads, meshes):
    environment = dict(os.environ, **ONE_THREAD_BLAS)
    environment.pop("VARNHOLT_THREADS", None)
    done = subprocess.run([sys.executable, "-c", SAMPLER, call, str(threads), *map(str, meshes)],
                          env=environment, capture_output=True, text=True, check=True)
    return int(done.stdout)


@pytest.mark.parametrize("call", ["matrix", "shape and distance"])
@pytest.mark.parametrize("threads", [1, 2, 3])
def test_threads_bound_every_thread_of_the_call(examples, call, threads):
    meshes = [examples / "bumpy_sphere.off", examples / "torus.off", examples / "sphere.off"]
    counted = most_threads(call, threads, meshes)
    # The interpreter's thread waits while the call's threads compute; the sampler is one more.
    assert counted <= threads + 2, counted


def test_a_shape_left_alone_spreads_over_the_threads_the_others_leave(examples):
    # One mesh far larger than the others: it is prepared on more than one thread.
    meshes = [examples / "bumpy_sphere.off", examples / "octahedron.off"]
    assert most_threads("matrix", 4, meshes) > 1 + 2


def test_values_do_not_depend_on_the_threads(examples):
    meshes = [examples / name for name in ("bumpy_sphere.off", "torus.off", "sphere.off")]
    one = varnholt.matrix(meshes, 0.1, threads=1, details=True)
    for threads in (2, 5):
        other = varnholt.matrix(meshes, 0.1, threads=threads, details=True)
        assert np.array_equal(one.matrix, other.matrix)
        assert np.array_equal(one.pairs, other.pairs)
        assert np.array_equal(one.comparisons, other.comparisons)


@pytest.mark.parametrize("threads, error", [(0, ValueError), (-2, ValueError), ("4", TypeError),
                                            (2.5, TypeError)])
def test_a_bad_thread_count_is_refused(examples, threads, error):
    with pytest.raises(error, match="threads"):
        varnholt.matrix([examples / "sphere.off"] * 2, 0.2, threads=threads)


def most_program_threads(command):
    """The most threads /proc listed for the running program, sampled until it ends."""
    environment = dict(os.environ)
    environment.pop("VARNHOLT_THREADS", None)
    program = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    most = 0
    while program.poll() is None:
        try:
            most = max(most, len(os.listdir("/proc/{}/task".format(program.pid))))
        except FileNotFoundError:
            break
    assert program.wait() == 0
    return most


@pytest.mark.parametrize("threads", [1, 2, 3])
def test_the_programs_threads_bound_every_thread_of_its_run(matrix_binary, examples, tmp_path,
                                                             threads):
    meshes = [examples / "bumpy_sphere.off", examples / "torus.off", examples / "sphere.off"]
    command = [matrix_binary, "-d", "0.05", "-t", str(threads), "-o", str(tmp_path / "m.csv"),
               *map(str, meshes)]
    # One more: the thread that waits for a signal to remove the run's temporary files.
    assert most_program_threads(command) <= threads + 1


def test_the_programs_large_shape_left_alone_spreads_over_its_threads(matrix_binary, examples,
                                                                      tmp_path):
    meshes = [examples / "bumpy_sphere.off", examples / "octahedron.off"]
    command = [matrix_binary, "-d", "0.03", "-t", "4", "-o", str(tmp_path / "m.csv"),
               *map(str, meshes)]
    assert most_program_threads(command) > 2 + 1
