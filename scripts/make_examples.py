#!/usr/bin/env python3
"""Writes the example meshes of examples/: a sphere, a torus, a bumpy sphere and an octahedron.

Deterministic: the same files on every run. Coordinates are written as the shortest decimal
text that reads back to the same double.
"""
import math
import os
import sys


def icosahedron():
    t = (1.0 + math.sqrt(5.0)) / 2.0
    vertices = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0),
                (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
                (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11),
             (1, 5, 9), (5, 11, 4), (11, 10, 2), (10, 7, 6), (7, 1, 8),
             (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9),
             (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    return [normalised(v) for v in vertices], faces


def normalised(v):
    length = math.sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2])
    return (v[0] / length, v[1] / length, v[2] / length)


def subdivide(vertices, faces):
    """Splits every triangle into four, with the new vertices pushed onto the unit sphere."""
    vertices = list(vertices)
    midpoints = {}

    def midpoint(a, b):
        key = (min(a, b), max(a, b))
        if key not in midpoints:
            pa, pb = vertices[a], vertices[b]
            vertices.append(normalised(((pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2, (pa[2] + pb[2]) / 2)))
            midpoints[key] = len(vertices) - 1
        return midpoints[key]

    result = []
    for a, b, c in faces:
        ab, bc, ca = midpoint(a, b), midpoint(b, c), midpoint(c, a)
        result += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
    return vertices, result


def icosphere(levels):
    vertices, faces = icosahedron()
    for _ in range(levels):
        vertices, faces = subdivide(vertices, faces)
    return vertices, faces


def torus(major_steps, minor_steps, major_radius, minor_radius):
    vertices, faces = [], []
    for i in range(major_steps):
        u = 2 * math.pi * i / major_steps
        for j in range(minor_steps):
            v = 2 * math.pi * j / minor_steps
            r = major_radius + minor_radius * math.cos(v)
            vertices.append((r * math.cos(u), r * math.sin(u), minor_radius * math.sin(v)))
    for i in range(major_steps):
        for j in range(minor_steps):
            a = i * minor_steps + j
            b = ((i + 1) % major_steps) * minor_steps + j
            c = ((i + 1) % major_steps) * minor_steps + (j + 1) % minor_steps
            d = i * minor_steps + (j + 1) % minor_steps
            faces += [(a, b, c), (a, c, d)]
    return vertices, faces


def bumpy(vertices, bumps, height):
    """Raises the sphere around a few fixed directions, so that its diagrams show branches."""
    result = []
    for v in vertices:
        lift = 0.0
        for b in bumps:
            cosine = v[0] * b[0] + v[1] * b[1] + v[2] * b[2]
            lift += height * max(0.0, cosine) ** 16
        result.append((v[0] * (1 + lift), v[1] * (1 + lift), v[2] * (1 + lift)))
    return result


def octahedron():
    vertices = [(1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0), (0, 0, 1), (0, 0, -1)]
    faces = [(0, 2, 4), (2, 1, 4), (1, 3, 4), (3, 0, 4),
             (2, 0, 5), (1, 2, 5), (3, 1, 5), (0, 3, 5)]
    return vertices, faces


def write_off(path, vertices, faces):
    with open(path, "w") as out:
        out.write("OFF\n%d %d 0\n" % (len(vertices), len(faces)))
        for v in vertices:
            out.write("%s %s %s\n" % tuple(repr(float(c)) for c in v))
        for f in faces:
            out.write("3 %d %d %d\n" % f)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "examples")
    os.makedirs(folder, exist_ok=True)
    sphere = icosphere(3)
    write_off(os.path.join(folder, "sphere.off"), *sphere)
    write_off(os.path.join(folder, "torus.off"), *torus(40, 16, 1.0, 0.4))
    fine = icosphere(4)
    bumps = [normalised(b) for b in [(1, 0, 0), (-1, 0.3, 0.2), (0, 1, 0), (0.2, -0.4, 1)]]
    write_off(os.path.join(folder, "bumpy_sphere.off"), bumpy(fine[0], bumps, 0.6), fine[1])
    write_off(os.path.join(folder, "octahedron.off"), *octahedron())


if __name__ == "__main__":
    main()
