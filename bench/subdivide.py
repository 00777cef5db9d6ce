#!/usr/bin/python3
"""Midpoint subdivision of a triangle mesh in OFF: every triangle becomes four.

    /usr/bin/python3 bench/subdivide.py IN.off OUT.off [TIMES]

Each edge gets one new vertex at its midpoint (shared by both triangles on it), so a closed
mesh of V vertices, E edges and F faces becomes one of V + E vertices and 4F faces. The
benchmark's largest mesh is bunny00_subdivided subdivided twice (about 2.4 million vertices);
it is made on demand and not kept in the repository.
"""
import sys


def read_off(path):
    with open(path) as f:
        words = f.read().split()
    if words[0] != "OFF":
        sys.exit(f"{path}: not an OFF file")
    v, f_count = int(words[1]), int(words[2])
    at = 4
    points = [(float(words[at + 3 * i]), float(words[at + 3 * i + 1]), float(words[at + 3 * i + 2]))
              for i in range(v)]
    at += 3 * v
    faces = []
    for _ in range(f_count):
        n = int(words[at])
        faces.append((int(words[at + 1]), int(words[at + 2]), int(words[at + 3])))
        at += n + 1
    return points, faces


def subdivide(points, faces):
    points = list(points)
    midpoint = {}

    def middle(a, b):
        key = (a, b) if a < b else (b, a)
        m = midpoint.get(key)
        if m is None:
            p, q = points[a], points[b]
            m = len(points)
            points.append(((p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2))
            midpoint[key] = m
        return m

    finer = []
    for a, b, c in faces:
        ab, bc, ca = middle(a, b), middle(b, c), middle(c, a)
        finer += [(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)]
    return points, finer


def write_off(path, points, faces):
    with open(path, "w") as out:
        out.write(f"OFF\n{len(points)} {len(faces)} 0\n")
        out.writelines(f"{x!r} {y!r} {z!r}\n" for x, y, z in points)
        out.writelines(f"3 {a} {b} {c}\n" for a, b, c in faces)


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    times = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    points, faces = read_off(sys.argv[1])
    for _ in range(times):
        points, faces = subdivide(points, faces)
    write_off(sys.argv[2], points, faces)
    print(f"{sys.argv[2]}: {len(points)} vertices, {len(faces)} faces")


if __name__ == "__main__":
    main()
