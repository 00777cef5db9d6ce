"""Ctrl-C stops a long matrix computation within about a second, and no thread is left running."""
import os
import signal
import threading
import time

import numpy as np
import pytest

import varnholt


def os_threads():
    return len(os.listdir("/proc/self/task"))


@pytest.fixture
def ctrl_c_raises():
    """Ctrl-C raises KeyboardInterrupt even where the process started with SIGINT ignored
    (`nohup ... &`), where Python leaves it ignored; the earlier handling comes back after."""
    earlier = signal.signal(signal.SIGINT, signal.default_int_handler)
    yield
    signal.signal(signal.SIGINT, earlier)


def test_keyboard_interrupt_stops_a_long_matrix(examples, ctrl_c_raises):
    # About 8 s of work on a quiet machine, so that it is still running when Ctrl-C comes
    # however late the timer's thread is woken; an interrupted run costs only the 0.5 s.
    meshes = [examples / "bumpy_sphere.off"] * 4 + [examples / "sphere.off"] * 12
    threads_before = os_threads()
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        varnholt.matrix(meshes, 0.004, threads=2)
    stopped = time.monotonic() - started
    timer.join()
    assert stopped < 0.5 + 3.0, stopped
    assert os_threads() == threads_before  # the library's worker threads have ended too
    # The library is usable at once after the interruption.
    shape = varnholt.Shape(*varnholt.read_mesh(examples / "octahedron.off"), 0.5)
    assert varnholt.distance(shape, shape).distance == 0.0


@pytest.mark.parametrize("call", [
    lambda fifo: varnholt.read_mesh(fifo),
    lambda fifo: varnholt.matrix([fifo, fifo], 0.5),
])
def test_keyboard_interrupt_stops_a_read_that_waits_for_a_writer(tmp_path, call, ctrl_c_raises):
    fifo = tmp_path / "mesh.off"
    os.mkfifo(fifo)
    threads_before = os_threads()
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        call(fifo)  # no writer ever opens the FIFO
    timer.join()
    assert os_threads() == threads_before


def test_a_mesh_through_a_fifo_reads_as_the_file_does(examples, tmp_path):
    fifo = tmp_path / "mesh.off"
    os.mkfifo(fifo)
    source = (examples / "octahedron.off").read_bytes()

    def write():
        with open(fifo, "wb") as out:
            out.write(source)

    writer = threading.Thread(target=write)
    writer.start()
    vertices, faces = varnholt.read_mesh(fifo)
    writer.join()
    expected = varnholt.read_mesh(examples / "octahedron.off")
    assert np.array_equal(vertices, expected[0]) and np.array_equal(faces, expected[1])
