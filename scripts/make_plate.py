#!/usr/bin/env python3
"""Writes a perforated plate: a flat square grid of SIDE x SIDE vertices, one unit apart, whose
cells are split into two triangles, with every cell of odd column and odd row left out.

    make_plate.py SIDE OUT.off

Each hole is a cycle of the mesh's graph, so the plate's diagrams have about SIDE^2 / 4
one-dimensional points: 841 at SIDE 60 (3,600 vertices), 1,521 at SIDE 80. Deterministic.
"""
import sys


def plate(side):
    vertices = [(x, y) for y in range(side) for x in range(side)]
    faces = []
    for y in range(side - 1):
        for x in range(side - 1):
            if x % 2 == 1 and y % 2 == 1:
                continue  # a hole
            a = y * side + x
            faces.append((a, a + 1, a + side + 1))
            faces.append((a, a + side + 1, a + side))
    return vertices, faces


def main():
    if len(sys.argv) != 3 or not sys.argv[1].isdigit() or int(sys.argv[1]) < 2:
        sys.exit("usage: make_plate.py SIDE OUT.off  (SIDE a whole number, at least 2)")
    vertices, faces = plate(int(sys.argv[1]))
    with open(sys.argv[2], "w") as out:
        out.write("OFF\n%d %d 0\n" % (len(vertices), len(faces)))
        out.writelines("%d %d 0\n" % v for v in vertices)
        out.writelines("3 %d %d %d\n" % f for f in faces)


if __name__ == "__main__":
    main()
