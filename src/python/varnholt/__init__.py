"""The Varnholt distance between triangle meshes, from Python.

The same C++ library as the programs ``varnholt`` and ``varnholt-matrix``: a mesh becomes the
weighted graph of its triangle sides; geodesic distance from sampled base points gives height
functions whose persistence diagrams are compared by a bottleneck distance; the Varnholt
distance is the Hausdorff distance between the two sets of diagrams, a fraction of the
diameters between 0 and 1.

    import varnholt
    a = varnholt.Shape(*varnholt.read_mesh("first.off"), delta=0.1)
    b = varnholt.Shape(*varnholt.read_mesh("second.off"), delta=0.1)
    result = varnholt.distance(a, b)

Base points are drawn from ``seed`` and the mesh's content, as varnholt-matrix draws them, so
the same mesh, delta and seed give the same values in both. Long computations release the GIL
and stop at Ctrl-C (KeyboardInterrupt).
"""
from ._core import Shape, read_mesh
from ._core import _distance, _matrix

__all__ = ["Result", "Shape", "distance", "matrix", "read_mesh"]


class Result:
    """The Varnholt distance of two prepared shapes.

    ``distance``: the value (a fraction of the diameters); ``pair``: the realising base points
    as (vertex id of the first shape, vertex id of the second); ``comparisons``: the base-point
    diagram comparisons the search made.
    """

    __slots__ = ("distance", "pair", "comparisons")

    def __init__(self, distance, pair, comparisons):
        self.distance = distance
        self.pair = pair
        self.comparisons = comparisons

    def __repr__(self):
        return "Result(distance={!r}, pair={!r}, comparisons={!r})".format(
            self.distance, self.pair, self.comparisons)


def distance(a, b):
    """The Varnholt distance of the prepared shapes ``a`` (the first graph) and ``b``."""
    value, pair, comparisons = _distance(a, b)
    return Result(value, tuple(pair), comparisons)


def matrix(meshes, delta, seed=1, threads=None, progress=False):
    """The symmetric matrix of Varnholt distances of a collection, as varnholt-matrix makes it.

    ``meshes``: paths, or ``(vertices, faces)`` pairs, in the collection's order (the earlier
    of two meshes is the first graph of their pair). ``threads``: worker threads (default: one
    per core); the values do not depend on it. ``progress``: show a progress bar (tqdm, where
    installed; plain text otherwise).
    """
    from ._progress import progress_reporter

    items = []
    for mesh in meshes:
        if isinstance(mesh, (str, bytes)) or hasattr(mesh, "__fspath__"):
            items.append(_path_text(mesh))
        else:
            vertices, faces = mesh
            items.append((vertices, faces))
    reporter = progress_reporter() if progress else None
    try:
        return _matrix(items, float(delta), int(seed), 0 if threads is None else int(threads),
                       reporter)
    finally:
        if reporter is not None:
            reporter.close()


def _path_text(path):
    import os

    path = os.fspath(path)
    return os.fsdecode(path) if isinstance(path, bytes) else path
