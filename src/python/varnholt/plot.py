"""Figures of shapes, distances and matrices for a paper (matplotlib; the clustering and the
matchings need SciPy).

Each function draws on ``ax`` when given, else on a new figure sized for what it shows, and
returns the axes it drew on; a new figure's layout leaves room for every label, so that a plain
``savefig`` keeps them. Diagram axes are birth and death, both heights: geodesic distances from
the base point as fractions of the shape's diameter. Nothing here is imported by
``import varnholt``: matplotlib loads only when a plot is made.
"""
import numpy as np

FIRST_COLOUR = "#1f5fa8"   # the first shape of a pair: open markers, drawn over the second
SECOND_COLOUR = "#d9641e"  # the second shape: filled markers
MARKERS = {"H0": "o", "H1": "^"}


def _new_figure(width, height):
    import matplotlib.pyplot as plt

    return plt.figure(figsize=(width, height), layout="constrained")


def _axes(ax, width=4.2, height=4.0):
    if ax is not None:
        return ax
    return _new_figure(width, height).add_subplot()


def _base_number(shape, vertex):
    """The base-point number of a vertex id: a vertex sampled twice keeps its later number."""
    numbers = np.flatnonzero(np.asarray(shape.base_points) == vertex)
    if numbers.size == 0:
        raise ValueError("vertex {} is no base point of the shape".format(vertex))
    return int(numbers[-1])


def _diagonal_frame(ax, points):
    top = max([0.0] + [float(np.max(p)) for p in points if len(p)])
    top = top * 1.05 if top > 0 else 1.0
    ax.plot([0, top], [0, top], color="0.55", linewidth=0.8, zorder=0)
    ax.set_xlim(-0.02 * top, top)
    ax.set_ylim(-0.02 * top, top)
    ax.set_xlabel("birth (height)")
    ax.set_ylabel("death (height)")
    ax.set_aspect("equal", adjustable="box")


def diagram(shape, r, ax=None, name=None):
    """The persistence diagram of base point number ``r``: its H0 points (the essential pair
    among them, ringed) and H1 points as (birth, death); ``name`` titles it."""
    ax = _axes(ax)
    h0, h1 = shape.diagram(r)
    ax.scatter(h0[:, 0], h0[:, 1], s=22, marker=MARKERS["H0"], color=FIRST_COLOUR,
               label="H0 ({})".format(len(h0)), zorder=3)
    ax.scatter(h1[:, 0], h1[:, 1], s=26, marker=MARKERS["H1"], color=SECOND_COLOUR,
               label="H1 ({})".format(len(h1)), zorder=3)
    ax.scatter(h0[-1:, 0], h0[-1:, 1], s=90, facecolors="none", edgecolors="0.2",
               linewidths=0.9, label="essential pair", zorder=4)
    _diagonal_frame(ax, [h0, h1])
    where = "base point {} (vertex {})".format(r, int(shape.base_points[r]))
    ax.set_title("{}: {}".format(name, where) if name else where)
    ax.legend(loc="lower right", fontsize="small", frameon=False)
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


def matching(a, b, result, ax=None, names=("first shape", "second shape")):
    """The two diagrams that realise ``result`` (base point result.pair[0] of ``a``,
    result.pair[1] of ``b``) with a bottleneck matching of each dimension drawn between them:
    a solid line joins matched points, a dashed one a point sent to its own diagonal point.
    ``a``'s points are open markers drawn over ``b``'s filled ones, so that points the two
    diagrams share stay visible. ``names``: the two shapes' names, for the legend and title."""
    ax = _axes(ax, 4.8, 4.6)
    first = a.diagram(_base_number(a, result.pair[0]))
    second = b.diagram(_base_number(b, result.pair[1]))
    for dimension, label in enumerate(("H0", "H1")):
        p, q = first[dimension], second[dimension]
        _, pairs = bottleneck_matching(p, q)
        for i, j in pairs:
            if i is not None and j is not None:
                ax.plot([p[i, 0], q[j, 0]], [p[i, 1], q[j, 1]], color="0.35", linewidth=0.7,
                        gid="match", zorder=1)
            else:
                x, y = (p[i] if i is not None else q[j])
                ax.plot([x, x], [y, x], color="0.35", linewidth=0.7, linestyle="--",
                        gid="diagonal", zorder=1)
        ax.scatter(p[:, 0], p[:, 1], s=60, marker=MARKERS[label], facecolors="none",
                   edgecolors=FIRST_COLOUR, linewidths=1.1,
                   label="{} {} ({})".format(names[0], label, len(p)), zorder=3)
        ax.scatter(q[:, 0], q[:, 1], s=16, marker=MARKERS[label], color=SECOND_COLOUR,
                   label="{} {} ({})".format(names[1], label, len(q)), zorder=2)
    _diagonal_frame(ax, list(first) + list(second))
    ax.set_title("{} vs {}: distance {:.4g}\nbase points at vertex {} and vertex {}".format(
        names[0], names[1], result.distance, *result.pair), fontsize="medium")
    ax.legend(loc="lower right", fontsize="x-small", frameon=False)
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


def _checked_names(M, names):
    M = np.asarray(M, dtype=float)
    names = [str(name) for name in names]
    if M.ndim != 2 or M.shape != (len(names), len(names)):
        raise ValueError("the matrix is {} but there are {} names".format(M.shape, len(names)))
    return M, names


def _label_size(count):
    """Tick labels small enough for `count` rows at the figure size matrix() chooses."""
    return max(5.0, min(9.0, 180.0 / max(count, 1)))


def matrix(M, names, ax=None, cmap="viridis", values=None, label="Varnholt distance"):
    """The heat map of M ordered by average-linkage clustering, its dendrogram above the
    columns and a colour bar at the right; row names at the left, column names below. A new
    figure grows with the number of shapes. ``values``: write each cell's value (default: when
    there are at most 12 shapes). Returns the heat map's axes."""
    from scipy.cluster.hierarchy import dendrogram

    M, names = _checked_names(M, names)
    n = len(names)
    order, tree = clustering_order(M)
    longest = max([len(name) for name in names] + [1])
    if ax is None:
        side = min(16.0, 2.2 + 0.3 * n + 0.06 * longest)
        figure = _new_figure(side + 0.9, side + 0.6)
        grid = figure.add_gridspec(2, 2, height_ratios=[0.22, 1], width_ratios=[1, 0.045])
        ax = figure.add_subplot(grid[1, 0])
        top = figure.add_subplot(grid[0, 0], sharex=None)
        bar = figure.add_subplot(grid[1, 1])
    else:
        from mpl_toolkits.axes_grid1 import make_axes_locatable

        divider = make_axes_locatable(ax)
        top = divider.append_axes("top", size="22%", pad=0.05)
        bar = divider.append_axes("right", size="4.5%", pad=0.1)
    shown = M[np.ix_(order, order)]
    image = ax.imshow(shown, cmap=cmap, interpolation="nearest", aspect="auto")
    size = _label_size(n)
    ax.set_xticks(range(n))
    ax.set_xticklabels([names[i] for i in order], rotation=90, fontsize=size)
    ax.set_yticks(range(n))
    ax.set_yticklabels([names[i] for i in order], fontsize=size)
    ax.tick_params(length=0)
    if values is None:
        values = n <= 12
    if values:
        middle = (np.nanmin(shown) + np.nanmax(shown)) / 2
        for i in range(n):
            for j in range(n):
                ax.text(j, i, "{:.2f}".format(shown[i, j]), ha="center", va="center",
                        fontsize=size * 0.85,
                        color="white" if shown[i, j] < middle else "black")
    if tree is not None:
        dendrogram(tree, orientation="top", ax=top, no_labels=True, color_threshold=0,
                   above_threshold_color="0.3")
        top.set_xlim(0, 10 * n)  # the leaves stand at 5, 15, ...: over the columns
    top.set_axis_off()
    ax.figure.colorbar(image, cax=bar, label=label)
    return ax


def classical_mds(M, dimensions=2):
    """Classical (Torgerson) multidimensional scaling of a distance matrix: an (n, dimensions)
    array, columns beyond what the matrix holds being zero."""
    M = np.asarray(M, dtype=float)
    n = len(M)
    centring = np.eye(n) - np.full((n, n), 1.0 / n)
    gram = -0.5 * centring @ (M * M) @ centring
    values, vectors = np.linalg.eigh(gram)
    top = np.argsort(values)[::-1][:dimensions]
    coordinates = np.zeros((n, dimensions))
    coordinates[:, :len(top)] = vectors[:, top] * np.sqrt(np.clip(values[top], 0.0, None))
    return coordinates


def _spread_labels(ax, texts, tries=200):
    """Places labels (annotations in offset points) one after the other, from the lowest point
    up, each moved upwards until it overlaps none placed before it; measured on the figure as
    it is laid out."""
    figure = ax.figure
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    points_per_pixel = 72.0 / figure.dpi

    def box(text):
        return text.get_window_extent(renderer).expanded(1.04, 1.1)

    placed = []
    for text in sorted(texts, key=lambda t: (t.xy[1], t.xy[0])):
        current = box(text)
        for _ in range(tries):
            if not any(current.overlaps(other) for other in placed):
                break
            x, y = text.get_position()
            text.set_position((x, y + current.height * 0.35 * points_per_pixel))
            current = box(text)
        placed.append(current)


def mds(M, names, ax=None):
    """The shapes placed in the plane by classical MDS of M, each labelled with its name (labels
    moved apart where they would overlap); the axes say what share of the scaled matrix's
    variance each dimension holds."""
    M, names = _checked_names(M, names)
    ax = _axes(ax, 5.0, 4.6)
    coordinates = classical_mds(M)
    ax.scatter(coordinates[:, 0], coordinates[:, 1], s=28, color=FIRST_COLOUR, zorder=3)
    texts = [ax.annotate(name, (x, y), textcoords="offset points", xytext=(5, 4),
                         fontsize="small") for (x, y), name in zip(coordinates, names)]
    n = len(M)
    centring = np.eye(n) - np.full((n, n), 1.0 / n)
    values = np.clip(np.linalg.eigvalsh(-0.5 * centring @ (M * M) @ centring)[::-1], 0, None)
    total = values.sum()
    shares = [values[k] / total if total > 0 and k < len(values) else 0.0 for k in range(2)]
    ax.set_xlabel("MDS dimension 1 ({:.0%} of the variance)".format(shares[0]))
    ax.set_ylabel("MDS dimension 2 ({:.0%})".format(shares[1]))
    ax.set_aspect("equal", adjustable="datalim")
    ax.margins(0.15)
    ax.set_title("classical MDS of the distance matrix", fontsize="medium")
    _spread_labels(ax, texts)
    return ax


def mesh(shape, r, ax=None):
    """The surface of ``shape`` coloured by the geodesic height from base point number r (a
    fraction of the diameter), shaded by a light from the viewer's side, every base point marked
    (r larger, in red), with a colour bar. ``ax``, when given, must be a 3-D axes."""
    import matplotlib
    import matplotlib.pyplot as plt
    from mpl_toolkits.mplot3d.art3d import Poly3DCollection

    from ._core import _heights, _mesh

    vertices, faces = _mesh(shape)
    heights = _heights(shape, r)
    if ax is None:
        ax = plt.figure().add_subplot(projection="3d")
    triangles = vertices[faces]
    normals = np.cross(triangles[:, 1] - triangles[:, 0], triangles[:, 2] - triangles[:, 0])
    lengths = np.linalg.norm(normals, axis=1, keepdims=True)
    light = np.abs(normals @ np.array([0.3, -0.5, 0.8]) / np.where(lengths > 0, lengths, 1)[:, 0])
    scale = matplotlib.colors.Normalize(0.0, float(heights.max()))
    colours = matplotlib.colormaps["viridis"](scale(heights[faces].mean(axis=1)))
    colours[:, :3] *= (0.55 + 0.45 * light)[:, None]
    # Edges in the faces' colours: without them antialiasing leaves seams between faces.
    ax.add_collection3d(Poly3DCollection(triangles, facecolors=colours, edgecolors=colours,
                                         linewidths=0.3, zorder=1))
    # matplotlib sorts whole collections, not points, by depth: the base points are drawn over
    # the surface, those behind it too.
    ax.computed_zorder = False
    base = np.asarray(shape.base_points)
    ax.scatter(*vertices[base].T, color="black", s=6, depthshade=False, label="base points",
               zorder=2)
    ax.scatter(*vertices[base[r]][:, None], color="tab:red", s=40, depthshade=False,
               label="base point {} (vertex {})".format(r, int(base[r])), zorder=3)
    low, high = vertices.min(axis=0), vertices.max(axis=0)
    ax.set_xlim(low[0], high[0])
    ax.set_ylim(low[1], high[1])
    ax.set_zlim(low[2], high[2])
    ax.set_box_aspect(np.maximum(high - low, 1e-12 * np.max(high - low)))
    ax.set_axis_off()
    mappable = matplotlib.cm.ScalarMappable(norm=scale, cmap="viridis")
    ax.figure.colorbar(mappable, ax=ax, shrink=0.7,
                       label="height from base point {}, a fraction of the diameter".format(r))
    ax.legend(loc="upper left", fontsize="small")
    return ax
