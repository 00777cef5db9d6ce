"""Plots of shapes, distances and matrices (matplotlib; the clustering needs SciPy).

Each function draws on ``ax`` when given, else on a new figure, and returns the axes it drew
on. Nothing here is imported by ``import varnholt``: matplotlib loads only when a plot is made.
"""
import numpy as np


def _axes(ax):
    if ax is not None:
        return ax
    import matplotlib.pyplot as plt

    _, ax = plt.subplots()
    return ax


def _base_number(shape, vertex):
    """The base-point number of a vertex id: a vertex sampled twice keeps its later number."""
    numbers = np.flatnonzero(np.asarray(shape.base_points) == vertex)
    if numbers.size == 0:
        raise ValueError("vertex {} is no base point of the shape".format(vertex))
    return int(numbers[-1])


def _diagonal_frame(ax, points):
    top = max([1.0] + [float(np.max(p)) for p in points if len(p)])
    ax.plot([0, top], [0, top], color="0.6", linewidth=0.8, zorder=0)
    ax.set_xlabel("first height of the pair")
    ax.set_ylabel("second height of the pair")
    ax.set_aspect("equal", adjustable="datalim")


def diagram(shape, r, ax=None):
    """The H0 points (the essential pair among them) and the H1 points of base point number r."""
    ax = _axes(ax)
    h0, h1 = shape.diagram(r)
    ax.scatter(h0[:, 0], h0[:, 1], s=18, color="tab:blue", label="H0 ({})".format(len(h0)))
    ax.scatter(h1[:, 0], h1[:, 1], s=18, marker="^", color="tab:red",
               label="H1 ({})".format(len(h1)))
    _diagonal_frame(ax, [h0, h1])
    ax.set_title("base point {} (vertex {})".format(r, int(shape.base_points[r])))
    ax.legend(loc="lower right")
    return ax


def bottleneck_matching(first, second):
    """A matching of smallest largest cost between two diagrams, with varnholt's costs: the
    L-infinity distance between points, and y - x (in absolute value) from (x, y) to its own
    diagonal point (x, x).

    Returns (cost, pairs), pairs a list of (i, j): i a row of ``first`` or None for a diagonal
    point, j a row of ``second`` or None; pairs of two diagonal points are left out."""
    from scipy.optimize import linear_sum_assignment

    first = np.asarray(first, dtype=float).reshape(-1, 2)
    second = np.asarray(second, dtype=float).reshape(-1, 2)
    p, q = len(first), len(second)
    n = p + q
    if n == 0:
        return 0.0, []
    cost = np.full((n, n), np.inf)
    if p and q:
        cost[:p, :q] = np.maximum(np.abs(first[:, None, 0] - second[None, :, 0]),
                                  np.abs(first[:, None, 1] - second[None, :, 1]))
    for i in range(p):
        cost[i, q + i] = abs(first[i, 1] - first[i, 0])
    for j in range(q):
        cost[p + j, j] = abs(second[j, 1] - second[j, 0])
    cost[p:, q:] = 0.0
    candidates = np.unique(cost[np.isfinite(cost)])
    lo, hi = 0, len(candidates) - 1
    while lo < hi:  # the smallest threshold that admits a perfect matching
        mid = (lo + hi) // 2
        if _perfect(cost <= candidates[mid]):
            hi = mid
        else:
            lo = mid + 1
    admissible = cost <= candidates[lo]
    rows, columns = linear_sum_assignment(np.where(admissible, np.where(np.isfinite(cost), cost, 0), 1e9))
    pairs = []
    for i, j in zip(rows, columns):
        a = i if i < p else None
        b = j if j < q else None
        if a is not None or b is not None:
            pairs.append((a, b))
    return float(candidates[lo]), pairs


def _perfect(admissible):
    from scipy.sparse import csr_matrix
    from scipy.sparse.csgraph import maximum_bipartite_matching

    match = maximum_bipartite_matching(csr_matrix(admissible.astype(np.int8)), perm_type="column")
    return bool(np.all(match >= 0))


def matching(a, b, result, ax=None):
    """The two diagrams that realise ``result`` (base point result.pair[0] of a, result.pair[1]
    of b), with a bottleneck matching of each dimension drawn between them; a point matched to
    the diagonal is joined to its diagonal point by a dashed line."""
    ax = _axes(ax)
    first = a.diagram(_base_number(a, result.pair[0]))
    second = b.diagram(_base_number(b, result.pair[1]))
    styles = [("H0", "o"), ("H1", "^")]
    for dimension, (label, marker) in enumerate(styles):
        p, q = first[dimension], second[dimension]
        _, pairs = bottleneck_matching(p, q)
        for i, j in pairs:
            if i is not None and j is not None:
                ax.plot([p[i, 0], q[j, 0]], [p[i, 1], q[j, 1]], color="0.3", linewidth=0.8,
                        gid="match")
            else:
                x, y = (p[i] if i is not None else q[j])
                ax.plot([x, x], [y, x], color="0.3", linewidth=0.8, linestyle="--",
                        gid="diagonal")
        ax.scatter(p[:, 0], p[:, 1], s=20, marker=marker, color="tab:blue",
                   label="first {} ({})".format(label, len(p)))
        ax.scatter(q[:, 0], q[:, 1], s=20, marker=marker, color="tab:orange",
                   label="second {} ({})".format(label, len(q)))
    _diagonal_frame(ax, list(first) + list(second))
    ax.set_title("distance {:.6g}: vertex {} --- vertex {}".format(result.distance, *result.pair))
    ax.legend(loc="lower right", fontsize="small")
    return ax


def clustering_order(M):
    """The leaf order of the average-linkage tree of the distance matrix M, and the tree."""
    from scipy.cluster.hierarchy import dendrogram, linkage
    from scipy.spatial.distance import squareform

    M = np.asarray(M, dtype=float)
    if len(M) < 2:
        return list(range(len(M))), None
    tree = linkage(squareform(M, checks=False), method="average")
    return dendrogram(tree, no_plot=True)["leaves"], tree


def matrix(M, names, ax=None):
    """The heat map of M ordered by average-linkage clustering, its dendrogram at the left
    and a colour bar; returns the heat map's axes."""
    from scipy.cluster.hierarchy import dendrogram
    from mpl_toolkits.axes_grid1 import make_axes_locatable

    M = np.asarray(M, dtype=float)
    names = list(names)
    if M.shape != (len(names), len(names)):
        raise ValueError("the matrix is {} but there are {} names".format(M.shape, len(names)))
    ax = _axes(ax)
    order, tree = clustering_order(M)
    image = ax.imshow(M[np.ix_(order, order)], cmap="viridis", interpolation="nearest")
    ax.set_xticks(range(len(order)))
    ax.set_xticklabels([names[i] for i in order], rotation=90)
    ax.set_yticks(range(len(order)))
    ax.set_yticklabels([names[i] for i in order])
    divider = make_axes_locatable(ax)
    if tree is not None:
        left = divider.append_axes("left", size="25%", pad=0.6)
        dendrogram(tree, orientation="left", ax=left, no_labels=True, color_threshold=0,
                   above_threshold_color="0.3")
        left.invert_yaxis()  # the heat map's first row is at the top
        left.set_axis_off()
    bar = divider.append_axes("right", size="5%", pad=0.1)
    ax.figure.colorbar(image, cax=bar, label="Varnholt distance")
    return ax


def classical_mds(M, dimensions=2):
    """Classical (Torgerson) multidimensional scaling of a distance matrix."""
    M = np.asarray(M, dtype=float)
    n = len(M)
    centring = np.eye(n) - np.full((n, n), 1.0 / n)
    gram = -0.5 * centring @ (M * M) @ centring
    values, vectors = np.linalg.eigh(gram)
    top = np.argsort(values)[::-1][:dimensions]
    return vectors[:, top] * np.sqrt(np.clip(values[top], 0.0, None))


def mds(M, names, ax=None):
    """The shapes placed in the plane by classical MDS of M, each labelled with its name."""
    ax = _axes(ax)
    names = list(names)
    coordinates = classical_mds(M)
    ax.scatter(coordinates[:, 0], coordinates[:, 1], s=24, color="tab:blue")
    for (x, y), name in zip(coordinates, names):
        ax.annotate(name, (x, y), textcoords="offset points", xytext=(4, 4), fontsize="small")
    ax.set_aspect("equal", adjustable="datalim")
    ax.set_title("classical MDS of the distance matrix")
    return ax
