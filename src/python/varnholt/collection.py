"""The nearest shapes of a query in a collection of prepared shapes, exactly.

    import varnholt
    shapes = varnholt.Collection(["a.off", "b.off", "c.off"], delta=0.1)
    for n in shapes.nearest("query.off", k=2):
        print(n.index, n.distance, n.pair)

The same answers as ``varnholt-matrix query``: the k smallest values of the query's row (the
query the first graph of every pair, ties in list order), found from lower bounds on every
shape's distance and few Varnholt searches.

A collection that varnholt-matrix has prepared in its cache (``--cache DIR``) opens without
preparing again, and gives the answers of ``varnholt-matrix query`` over that cache, positions
included:

    shapes = varnholt.Collection.from_cache("cache", delta=0.1, list_file="meshes.txt")
"""
import os
from typing import NamedTuple, Tuple

from ._core import Shape, _Collection, read_mesh


class Neighbour(NamedTuple):
    """A shape of the collection near the query: its ``index`` in the collection's list, its
    Varnholt ``distance`` from the query (the first graph) and the realising ``pair``."""

    index: int
    distance: float
    pair: Tuple[int, int]


Neighbour.index.__doc__ = "The shape's place in the collection's list, from 0."
Neighbour.distance.__doc__ = "The Varnholt distance from the query, the query the first graph."
Neighbour.pair.__doc__ = ("The realising base points: (vertex id of the query, vertex id of the "
                          "shape).")


class Neighbours(list):
    """The neighbours found, nearest first, with ``searches``: the Varnholt searches made, and
    ``lower_bounds``: per rank, the least value the rank's distance can have (the distances
    themselves, unless a budget ended the search: then ``exact`` is False)."""

    def __init__(self, items, searches, exact, lower_bounds):
        super().__init__(items)
        self.searches = searches
        self.exact = exact
        self.lower_bounds = lower_bounds


class Collection:
    """Prepared shapes to ask for the nearest ones of a query.

    ``meshes``: paths, ``(vertices, faces)`` pairs or ``varnholt.Shape`` objects, in the
    collection's order; paths and pairs are prepared with ``delta`` and ``seed`` as
    varnholt-matrix prepares them (a ``Shape`` keeps its own). ``threads``: candidates searched
    side by side (default: one per core); the answers do not depend on it.
    """

    def __init__(self, meshes, delta, seed=1, threads=None):
        self._settings(delta, seed, threads)
        self.shapes = [self._shape(m) for m in meshes]
        self.paths = None
        self.cache = None
        self._collection = _Collection(self.shapes)

    @classmethod
    def from_cache(cls, cache, delta, seed=1, meshes=(), list_file=None, threads=None):
        """The collection that varnholt-matrix prepared in its cache directory ``cache``.

        The cache holds preparations and the collection index keyed by mesh content, not a
        list of meshes, so the collection's list is given as to ``varnholt-matrix query``:
        the mesh paths ``meshes``, then those of ``list_file`` (one path a line; blank lines
        and lines starting with '#' skipped). A shape's index in an answer is its place in
        that list, from 0, as the program's ``position``. Each mesh is read to find its
        preparation (``delta``, ``seed``); the shapes' cells come from the index, the
        preparations are loaded from the cache when a query searches them. The cache is only
        read: a mesh whose preparation it lacks raises ValueError, as does a refused cache
        file (with the program's message).
        """
        self = cls.__new__(cls)
        self._settings(delta, seed, threads)
        if not self.delta > 0:
            raise ValueError("the radius delta must be a positive number, not %r" % (delta,))
        paths = [_path_text(m) for m in meshes]
        if list_file is not None:
            paths += _listed_paths(list_file)
        self.shapes = None
        self.paths = paths
        self.cache = _path_text(cache)
        self._collection = _Collection(self.cache, [read_mesh(p) for p in paths], paths,
                                       self.seed, self.delta)
        return self

    def _settings(self, delta, seed, threads):
        self.delta = float(delta)
        self.seed = int(seed)
        self.threads = 0 if threads is None else int(threads)

    def __len__(self):
        return len(self._collection)

    def nearest(self, shape, k=1, budget=None, every_shape=False):
        """The ``k`` shapes nearest to ``shape`` (a path, a pair or a Shape), nearest first.

        ``budget``: at most this many Varnholt searches (at least k); the answer's
        ``lower_bounds`` then say where each rank's distance lies. ``every_shape``: search
        every shape instead (the brute-force row; the same answer).
        """
        found = self._collection.nearest(self._shape(shape), int(k),
                                         0 if budget is None else int(budget), self.threads,
                                         bool(every_shape))
        return self._neighbours(found)

    def within(self, shape, r, every_shape=False):
        """Every shape whose distance from ``shape`` is below ``r``, nearest first."""
        found = self._collection.within(self._shape(shape), float(r), self.threads,
                                        bool(every_shape))
        return self._neighbours(found)

    def _shape(self, mesh):
        if isinstance(mesh, Shape):
            return mesh
        if isinstance(mesh, (str, bytes)) or hasattr(mesh, "__fspath__"):
            return Shape(*read_mesh(_path_text(mesh)), delta=self.delta, seed=self.seed)
        vertices, faces = mesh
        return Shape(vertices, faces, delta=self.delta, seed=self.seed)

    @staticmethod
    def _neighbours(found):
        items, searches, exact = found
        return Neighbours([Neighbour(i, d, tuple(p)) for i, d, p, _ in items], searches, exact,
                          [b for _, _, _, b in items])


def _path_text(path):
    """A str, bytes or os.PathLike path as a str (bytes that are not UTF-8 kept as the file
    system's)."""
    return os.fsdecode(os.fspath(path))


def _listed_paths(list_file):
    """The mesh paths of a list file, read as varnholt-matrix reads its ``--list``: one a line,
    blanks around it dropped, blank lines and lines starting with '#' skipped."""
    with open(_path_text(list_file), "rb") as lines:
        listed = [line.strip(b" \t\r\n") for line in lines]
    return [os.fsdecode(line) for line in listed if line and not line.startswith(b"#")]
