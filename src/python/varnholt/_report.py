"""The interactive pages of a comparison and of a collection, as varnholt-matrix --report writes
them: one HTML file each that opens offline in a browser (three.js inlined)."""
import os
import tempfile

from ._core import _report_collection, _report_pair


def report(a, b, result, path, names=("first", "second")):
    """Writes the page of the comparison of the prepared shapes ``a`` and ``b`` whose Varnholt
    distance is ``result`` (``varnholt.distance(a, b)``) to ``path``: both meshes coloured by the
    geodesic height from the realising base points, every base point marked and selectable, the
    realising diagrams with their bottleneck matching, the result file's numbers."""
    page = _report_pair(a, b, _pair_tuple(result), str(names[0]), str(names[1]))
    _write_whole(path, page)


def report_matrix(shapes, path, names=None):
    """Writes the page of a collection of prepared shapes to ``path``: the heat map of their
    distances ordered by average-linkage clustering with its dendrogram, the MDS picture, and per
    pair its realising diagrams and matching (and the meshes, for a small collection). The
    earlier shape of each pair is its first graph, as in ``varnholt.matrix``. Returns the
    matrix."""
    import numpy as np

    from . import distance
    from .plot import classical_mds, clustering_order

    shapes = list(shapes)
    if len(shapes) < 2:
        raise ValueError("a collection needs at least two shapes")
    names = ["shape {}".format(k) for k in range(len(shapes))] if names is None else list(names)
    if len(names) != len(shapes):
        raise ValueError("{} names for {} shapes".format(len(names), len(shapes)))
    n = len(shapes)
    M = np.zeros((n, n))
    pairs = []
    for i in range(n):
        for j in range(i + 1, n):
            result = distance(shapes[i], shapes[j])
            M[i, j] = M[j, i] = result.distance
            pairs.append(_pair_tuple(result))
    order, tree = clustering_order(M)
    merges = [(int(a), int(b), float(h)) for a, b, h, _ in tree]
    values = np.array([p[0] for p in pairs])
    q1, q3 = np.quantile(values, [0.25, 0.75])
    top = float(min(values.max(), q3 + 1.5 * (q3 - q1)))
    mds = [(float(x), float(y)) for x, y in classical_mds(M)]
    page = _report_collection(shapes, [str(s) for s in names], pairs, [int(s) for s in order],
                              merges, mds, top)
    _write_whole(path, page)
    return M


def _pair_tuple(result):
    return (float(result.distance), int(result.pair[0]), int(result.pair[1]),
            int(result.comparisons))


def _write_whole(path, content):
    """Writes beside ``path`` and renames, so that a failure leaves an earlier page as it was."""
    path = os.fspath(path)
    directory = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(dir=directory, prefix=os.path.basename(path) + ".tmp-")
    try:
        with os.fdopen(handle, "wb") as out:
            out.write(content)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise
