"""The Varnholt distance between triangle meshes, from Python.

The same C++ library as the programs ``varnholt`` and ``varnholt-matrix``: a mesh becomes the
weighted graph of its triangle sides; geodesic distance from sampled base points gives height
functions whose persistence diagrams are compared by a bottleneck distance; the Varnholt
distance is the Hausdorff distance between the two sets of diagrams, a fraction of the
diameters between 0 and 1.

    import varnholt
    a = varnholt.Shape(*varnholt.read_mesh("first.off"), delta=0.1)
    b = varnholt.Shape(*varnholt.read_mesh("second.off"), delta=0.1)
    result = varnholt.distance(a, b)          # Result(distance, pair, comparisons)
    M = varnholt.matrix(["a.off", "b.off", "c.off"], delta=0.1)

Diagrams (``Shape.diagram``) are float64 arrays whose rows are (birth, death) pairs with
birth <= death, as GUDHI and persim read them; ``bottleneck`` compares two of them as the
search does. Figures of diagrams, matchings, matrices and MDS embeddings are in
``varnholt.plot`` (matplotlib and SciPy). ``python -m varnholt`` prints a matrix as CSV.

Base points are drawn from ``seed`` and the mesh's content, as varnholt-matrix draws them, so
the same mesh, delta and seed give the same values in both, to the last bit, on any number of
threads. ``threads`` bounds every thread a call runs, the library's own inside it included.
Long computations release the GIL and stop at Ctrl-C (KeyboardInterrupt).
"""
import os
from typing import List, NamedTuple, Optional, Tuple

import numpy as np

from ._core import INITIAL_EPSILON, Shape, __version__, read_mesh
from ._core import _bottleneck, _distance, _matrix
from ._report import report, report_matrix
from .collection import Collection, Neighbour

__all__ = ["Bottleneck", "Collection", "MatrixResult", "Neighbour", "Result", "Shape", "Statistics", "__version__",
           "bottleneck", "distance", "matrix", "read_mesh", "report", "report_matrix",
           "shape_names"]


def _document(cls, fields):
    """Gives each field of a named tuple its own docstring."""
    for field, text in fields.items():
        getattr(cls, field).__doc__ = text


class Result(NamedTuple):
    """The Varnholt distance of two prepared shapes: ``float(result)`` is the distance, and it
    unpacks as ``distance, pair, comparisons = result``."""

    distance: float
    pair: Tuple[int, int]
    comparisons: int

    def __float__(self):
        return float(self.distance)


_document(Result, {
    'distance': 'The value, a fraction of the diameters between 0 and 1.',
    'pair': 'The realising base points: (vertex id of the first shape, vertex id of the second).',
    'comparisons': 'The base-point diagram comparisons the search made.',
})


def distance(a, b, threads=None, progress=False):
    """The Varnholt distance of the prepared shapes ``a`` (the first graph, whose tolerance the
    search uses) and ``b``, as a ``Result``. ``threads``: at most this many threads (default:
    one per hardware thread); ``progress``: True for a progress bar, or a callable
    ``progress(stage, done, total)``."""
    value, pair, comparisons = _distance(a, b, threads, progress)
    return Result(value, tuple(pair), comparisons)


class Bottleneck(NamedTuple):
    """The bottleneck distance between two diagrams and a matching that shows it."""

    distance: float
    matching: Optional[List[Tuple[Optional[int], Optional[int]]]]
    matching_cost: Optional[float]


_document(Bottleneck, {
    'distance': "The library's value, the one the Varnholt search takes for these diagrams.",
    'matching': "Pairs (i, j): row i of the first diagram with row j of the second; None for a point's own diagonal point. None when no matching was asked for.",
    'matching_cost': 'The largest cost in ``matching``: the least any perfect matching reaches.',
})


def bottleneck(first, second, epsilon=INITIAL_EPSILON, matching=True):
    """The bottleneck distance between two diagrams under varnholt's cost, with a matching.

    ``first``, ``second``: arrays (k, 2) of (birth, death) rows, one dimension's points (as
    ``Shape.diagram`` gives them). A point (b, d) goes either to a point of the other diagram,
    at their L-infinity distance max(|b - b'|, |d - d'|), or to its own diagonal point (b, b),
    at cost |d - b|: the full persistence, not GUDHI's (d - b) / 2 to the nearest diagonal
    point. ``epsilon``: the tolerance under which two costs count as equal (the search uses its
    first shape's ``Shape.epsilon``).

    ``distance`` is the library's value, the one the search takes, computed for ``first``
    against ``second``. ``matching`` is a perfect matching of least largest cost, found apart
    from it (SciPy), and ``matching_cost`` that largest cost: the two agree up to ``epsilon``.
    ``matching=False`` skips the matching (and SciPy).
    """
    value = _bottleneck(first, second, float(epsilon))
    if not matching:
        return Bottleneck(value, None, None)
    from .plot import bottleneck_matching

    cost, pairs = bottleneck_matching(first, second)
    return Bottleneck(value, pairs, cost)


class Statistics(NamedTuple):
    """Per pair of meshes, over the draws of ``matrix(..., repeats=R)``, as varnholt-matrix's
    ``--stats`` table gives them; each an (n, n) array."""

    mean: np.ndarray
    minimum: np.ndarray
    maximum: np.ndarray
    deviation: np.ndarray


_document(Statistics, {
    'mean': 'The mean distance over the draws.',
    'minimum': 'The least distance of any draw.',
    'maximum': 'The largest distance of any draw.',
    'deviation': 'The sample standard deviation (divided by R - 1).',
})


class MatrixResult(NamedTuple):
    """A matrix with what varnholt-matrix's long table tells of each pair."""

    matrix: np.ndarray
    names: List[str]
    pairs: np.ndarray
    comparisons: np.ndarray
    draws: np.ndarray
    statistics: Optional[Statistics]


_document(MatrixResult, {
    'matrix': '(n, n) Varnholt distances of the first draw, as ``matrix()`` returns it alone.',
    'names': "The meshes' names, as varnholt-matrix names them (``shape_names``).",
    'pairs': "(n, n, 2) int: pairs[i, j] the realising base points, (vertex of mesh i, vertex of mesh j); the earlier mesh of a pair is its search's first shape. -1 on the diagonal.",
    'comparisons': "(n, n) int: the base-point diagram comparisons each pair's search made.",
    'draws': '(R, n, n): the matrix of every draw, draw d with seed + d.',
    'statistics': 'Over the draws when there are several, else None.',
})


def matrix(meshes, delta=None, seed=1, threads=None, progress=False, repeats=1, details=False,
           weld=None):
    """The symmetric matrix of Varnholt distances of a collection, as varnholt-matrix makes it.

    ``meshes``: paths (str, bytes or os.PathLike), ``(vertices, faces)`` pairs or prepared
    ``Shape``s, in the collection's order (the earlier of two meshes is the first graph of
    their pair). A prepared Shape is used as it is, with its own delta and seed; ``delta`` is
    needed for the others. ``threads``: at most this many threads in all (default: one per
    hardware thread); the values do not depend on it. ``progress``: True for a progress bar
    (tqdm, where installed; plain text otherwise), or a callable ``progress(stage, done,
    total)``. ``repeats``: independent draws of the base points, draw d with seed + d, as
    varnholt-matrix's ``--repeats``; the matrix is the first draw's. ``details``: return a
    ``MatrixResult`` (names, realising pairs, comparison counts, draws, statistics) instead
    of the matrix alone. ``weld``: how mesh files are read, as in ``read_mesh`` (None: PLY,
    OBJ and STL welded, OFF as listed; True: OFF welded too; False: PLY and OBJ as listed).

    The matrix is not a metric: the triangle inequality can fail between three shapes.
    """
    items = list(meshes)
    draws, first, second, comparisons = _matrix(items, delta, seed, _count(repeats, "repeats"),
                                                 threads, progress, weld)
    if not details:
        return draws[0]
    pairs = np.stack([first[0], second[0]], axis=-1)
    return MatrixResult(draws[0], shape_names(items), pairs, comparisons[0], draws,
                        _statistics(draws) if len(draws) > 1 else None)


def _count(value, name):
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)):
        raise TypeError("{} must be a whole number, not {}".format(name, type(value).__name__))
    return int(value)


def _statistics(draws):
    # Summed draw after draw, as varnholt-matrix's --stats table sums them, so that the values
    # are its values to the last bit.
    total = np.zeros_like(draws[0])
    for draw in draws:
        total = total + draw
    mean = total / float(len(draws))
    squares = np.zeros_like(draws[0])
    for draw in draws:
        squares = squares + (draw - mean) * (draw - mean)
    deviation = np.sqrt(squares / (len(draws) - 1.0))
    return Statistics(mean, draws.min(axis=0), draws.max(axis=0), deviation)


def shape_names(meshes):
    """The names varnholt-matrix gives a collection: a file's name without its extension, with
    as many parent directories of its absolute path put in front as tell it from the others
    (``a/scan``, ``b/scan``); ``mesh i`` for arrays and prepared Shapes."""
    parts = []
    for i, mesh in enumerate(meshes):
        if isinstance(mesh, (str, bytes)) or hasattr(mesh, "__fspath__"):
            path = os.path.normpath(os.path.abspath(os.fsdecode(os.fspath(mesh))))
            folders, file_name = os.path.split(path)
            names = [os.path.splitext(file_name)[0]]
            while folders and os.path.basename(folders):
                names.append(os.path.basename(folders))
                folders = os.path.dirname(folders)
            parts.append(names)
        else:
            parts.append(["mesh {}".format(i)])
    depth = [1] * len(parts)

    def name(k):
        return "/".join(reversed(parts[k][:depth[k]]))

    while True:
        holders = {}
        for k in range(len(parts)):
            holders.setdefault(name(k), []).append(k)
        collided = [k for group in holders.values() if len(group) > 1 for k in group
                    if depth[k] < len(parts[k])]
        if not collided:
            return [name(k) for k in range(len(parts))]
        for k in collided:
            depth[k] += 1
