#!/usr/bin/python3
"""A collection of mesh variants for the nearest-shape benchmark, written as OFF files.

    /usr/bin/python3 bench/make_collection.py OUT_DIR COUNT [SEED] [BASE.off ...]

Each variant is one of the base meshes (by default the bundled sphere, torus and bumpy sphere
and an octahedron subdivided three times) changed by a random chain of one to three steps:
Gaussian noise on the vertices (a share of the mean edge length), midpoint subdivision (only
below 3000 vertices), decimation by vertex clustering on a grid, an axis-wise scaling, and holes
(the faces near a few random vertices removed). Only the largest connected piece of what is left
is kept, without unused vertices, so that every file is a connected graph. Variant i of a seed
is the same on every run; the list of the files is written to OUT_DIR/meshes.txt.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")
DEFAULT_BASES = ["sphere.off", "torus.off", "bumpy_sphere.off", "octahedron.off"]
SUBDIVIDE_BELOW = 3000  # vertices: larger meshes are not subdivided, to keep the set small
SMALL_BASE = 200  # vertices: a base this small is subdivided up to this size first


def read_off(path):
    with open(path) as f:
        words = f.read().split()
    v, f_count = int(words[1]), int(words[2])
    at = 4
    points = np.array(words[at:at + 3 * v], dtype=float).reshape(v, 3)
    at += 3 * v
    faces = []
    for _ in range(f_count):
        n = int(words[at])
        faces.append([int(words[at + 1]), int(words[at + 2]), int(words[at + 3])])
        at += n + 1
    return points, np.array(faces, dtype=np.int64)


def write_off(path, points, faces):
    with open(path, "w") as out:
        out.write(f"OFF\n{len(points)} {len(faces)} 0\n")
        out.writelines(f"{x!r} {y!r} {z!r}\n" for x, y, z in points.tolist())
        out.writelines(f"3 {a} {b} {c}\n" for a, b, c in faces.tolist())


def mean_edge(points, faces):
    edges = np.concatenate([faces[:, [0, 1]], faces[:, [1, 2]], faces[:, [2, 0]]])
    return float(np.linalg.norm(points[edges[:, 0]] - points[edges[:, 1]], axis=1).mean())


def subdivide(points, faces):
    edges = np.sort(np.concatenate([faces[:, [0, 1]], faces[:, [1, 2]], faces[:, [2, 0]]]), axis=1)
    unique, inverse = np.unique(edges, axis=0, return_inverse=True)
    inverse = inverse.reshape(-1)
    mid = len(points) + inverse.reshape(3, -1)  # per face: ab, bc, ca
    ab, bc, ca = mid[0], mid[1], mid[2]
    a, b, c = faces[:, 0], faces[:, 1], faces[:, 2]
    finer = np.concatenate([np.stack(t, axis=1) for t in
                            [(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)]])
    midpoints = (points[unique[:, 0]] + points[unique[:, 1]]) / 2
    return np.concatenate([points, midpoints]), finer


def largest_piece(points, faces):
    """The largest edge-connected piece, its vertices renumbered in their old order."""
    faces = faces[(faces[:, 0] != faces[:, 1]) & (faces[:, 1] != faces[:, 2]) &
                  (faces[:, 2] != faces[:, 0])]
    if len(faces) == 0:
        return points, faces
    parent = np.arange(len(points))

    def find(x):
        while parent[x] != x:
            parent[x] = parent[parent[x]]
            x = parent[x]
        return x

    for a, b, c in faces.tolist():
        ra, rb, rc = find(a), find(b), find(c)
        parent[rb] = ra
        parent[find(rc)] = ra
    roots = np.array([find(v) for v in range(len(points))])
    used = np.zeros(len(points), dtype=bool)
    used[faces.reshape(-1)] = True
    counts = np.bincount(roots[used], minlength=len(points))
    keep_root = int(np.argmax(counts))
    keep = used & (roots == keep_root)
    renumber = -np.ones(len(points), dtype=np.int64)
    renumber[keep] = np.arange(int(keep.sum()))
    faces = faces[keep[faces[:, 0]]]
    return points[keep], renumber[faces]


def noise(rng, points, faces):
    scale = rng.uniform(0.02, 0.3) * mean_edge(points, faces)
    return points + rng.normal(0.0, scale, points.shape), faces


def decimate(rng, points, faces):
    cell = rng.uniform(1.2, 2.5) * mean_edge(points, faces)
    keys = np.floor((points - points.min(axis=0)) / cell).astype(np.int64)
    unique, inverse = np.unique(keys, axis=0, return_inverse=True)
    inverse = inverse.reshape(-1)
    sums = np.zeros((len(unique), 3))
    np.add.at(sums, inverse, points)
    centres = sums / np.bincount(inverse)[:, None]
    return largest_piece(centres, inverse[faces])


def scale(rng, points, faces):
    return points * rng.uniform(0.7, 1.4, 3), faces


def holes(rng, points, faces):
    radius = rng.uniform(1.5, 4.0) * mean_edge(points, faces)
    centres = points[rng.choice(len(points), size=rng.integers(1, 4), replace=False)]
    near = np.zeros(len(faces), dtype=bool)
    corners = points[faces].mean(axis=1)
    for c in centres:
        near |= np.linalg.norm(corners - c, axis=1) < radius
    if near.all():
        return points, faces
    return largest_piece(points, faces[~near])


def subdivide_step(rng, points, faces):
    if len(points) >= SUBDIVIDE_BELOW:
        return points, faces
    return subdivide(points, faces)


STEPS = [noise, decimate, scale, holes, subdivide_step]


def base_meshes(paths):
    bases = []
    for path in paths:
        points, faces = read_off(path)
        while len(points) < SMALL_BASE:
            points, faces = subdivide(points, faces)
        bases.append((os.path.splitext(os.path.basename(path))[0], points, faces))
    return bases


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out_dir, count = sys.argv[1], int(sys.argv[2])
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    paths = sys.argv[4:] or [os.path.join(EXAMPLES, name) for name in DEFAULT_BASES]
    bases = base_meshes(paths)
    os.makedirs(out_dir, exist_ok=True)
    names = []
    for i in range(count):
        rng = np.random.default_rng([seed, i])
        name, points, faces = bases[i % len(bases)]
        for step in rng.choice(len(STEPS), size=rng.integers(1, 4), replace=False):
            points, faces = STEPS[step](rng, points, faces)
        path = os.path.join(out_dir, f"{name}-{i:05d}.off")
        write_off(path, points, faces)
        names.append(path)
    with open(os.path.join(out_dir, "meshes.txt"), "w") as out:
        out.writelines(p + "\n" for p in names)
    print(f"{out_dir}: {count} meshes")


if __name__ == "__main__":
    main()
