#!/usr/bin/env python3
"""Writes one OFF mesh in every other format the reader takes, for the format tests.

    mesh_variants.py MESH.off OUTDIR

writes, with the stem NAME of MESH.off:
    NAME.ascii.ply, NAME.le.ply, NAME.be.ply, NAME.obj
        the same vertices in the same order and the same triangles (each OFF face's first
        three ids), coordinates as the doubles the OFF file holds: shortest round-trip text,
        or float64 in the binary PLY files;
    NAME.ascii.stl, NAME.binary.stl
        the triangles as facets (the binary file's corners rounded to float32);
    NAME.ascii.stl.off, NAME.binary.stl.off
        the OFF files of the meshes the STL files weld to: equal corners (the binary file's
        after rounding) made one vertex, numbered in order of first appearance.

    mesh_variants.py --seams MESH.off OUTDIR
writes NAME.seams.ascii.ply, NAME.seams.le.ply and NAME.seams.obj, the mesh split at every
edge as exporters split it at UV seams: each face with vertices of its own, in face order
(zero coordinates of every copy but the first written as -0), after a vertex that no face
uses; and NAME.ascii.stl, NAME.binary.stl with their OFF files, as above. Welded, the split
files read to the mesh of NAME.ascii.stl.

    mesh_variants.py --quads OUTDIR
writes a cube of six quads, quads.ascii.ply, quads.le.ply and quads.obj, and quads.fan.off:
the cube's fan triangles (i0, i1, i2), (i0, i2, i3) as an OFF file.
Only the standard library; runs with any Python 3.
"""
import os
import struct
import sys


def read_off(path):
    words = []
    with open(path) as f:
        f.readline()  # the keyword
        for line in f:
            words.extend(line.split())
    v, f_count = int(words[0]), int(words[1])
    pos = 3
    points = []
    for _ in range(v):
        points.append(tuple(float(w) for w in words[pos:pos + 3]))
        pos += 3
    faces = []
    for _ in range(f_count):
        n = int(words[pos])
        faces.append(tuple(int(w) for w in words[pos + 1:pos + 1 + n]))
        pos += 1 + n
    return points, faces


def text(x):
    return repr(float(x))


def write_off(path, points, faces):
    with open(path, "w") as f:
        f.write("OFF\n%d %d 0\n" % (len(points), len(faces)))
        for p in points:
            f.write(" ".join(text(c) for c in p) + "\n")
        for face in faces:
            f.write("%d %s\n" % (len(face), " ".join(str(i) for i in face)))


def ply_header(encoding, points, faces, coordinate_type):
    # An extra vertex property before x and a comment, as exporters write them.
    return ("ply\r\nformat %s 1.0\r\ncomment made by mesh_variants.py\r\n"
            "element vertex %d\r\nproperty uchar flags\r\nproperty %s x\r\nproperty %s y\r\n"
            "property %s z\r\nelement face %d\r\nproperty list uchar int vertex_indices\r\n"
            "end_header\r\n" % (encoding, len(points), coordinate_type, coordinate_type,
                                coordinate_type, len(faces))).encode()


def write_ply_ascii(path, points, faces):
    with open(path, "wb") as f:
        f.write(ply_header("ascii", points, faces, "double"))
        for p in points:
            f.write(("7 " + " ".join(text(c) for c in p) + "\n").encode())
        for face in faces:
            f.write(("%d %s\n" % (len(face), " ".join(str(i) for i in face))).encode())


def write_ply_binary(path, points, faces, order):
    encoding = "binary_little_endian" if order == "<" else "binary_big_endian"
    with open(path, "wb") as f:
        f.write(ply_header(encoding, points, faces, "float64"))
        for p in points:
            f.write(struct.pack(order + "Bddd", 7, *p))
        for face in faces:
            f.write(struct.pack(order + "B%di" % len(face), len(face), *face))


def write_obj(path, points, faces):
    with open(path, "w") as f:
        f.write("# made by mesh_variants.py\no mesh\n")
        for p in points:
            f.write("v " + " ".join(text(c) for c in p) + "\n")
        f.write("g faces\nusemtl none\n")
        for k, face in enumerate(faces):
            # Every reference form, and relative ones.
            refs = []
            for j, i in enumerate(face):
                form = (k + j) % 4
                if form == 0:
                    refs.append(str(i + 1))
                elif form == 1:
                    refs.append("%d/1" % (i + 1))
                elif form == 2:
                    refs.append("%d//1" % (i - len(points)))
                else:
                    refs.append("%d/1/1" % (i + 1))
            f.write("f " + " ".join(refs) + "\n")


def to_float32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def weld(corners_of_facets):
    ids, points, triangles = {}, [], []
    for corners in corners_of_facets:
        triangle = []
        for c in corners:
            key = tuple(0.0 if x == 0 else x for x in c)
            if key not in ids:
                ids[key] = len(points)
                points.append(c)
            triangle.append(ids[key])
        triangles.append(tuple(triangle))
    return points, triangles


def write_stl(out, name, points, faces):
    triangles = [face[:3] for face in faces]
    corners = [[points[i] for i in t] for t in triangles]
    with open(os.path.join(out, name + ".ascii.stl"), "w") as f:
        f.write("solid %s\n" % name)
        for c in corners:
            f.write("  facet normal 0 0 0\n    outer loop\n")
            for p in c:
                f.write("      vertex %s\n" % " ".join(text(x) for x in p))
            f.write("    endloop\n  endfacet\n")
        f.write("endsolid %s\n" % name)
    write_off(os.path.join(out, name + ".ascii.stl.off"), *weld(corners))
    rounded = [[tuple(to_float32(x) for x in p) for p in c] for c in corners]
    with open(os.path.join(out, name + ".binary.stl"), "wb") as f:
        f.write(b"solid " + name.encode().ljust(74, b" "))  # a header that begins with solid
        f.write(struct.pack("<I", len(rounded)))
        for c in rounded:
            f.write(struct.pack("<12fH", 0, 0, 0, *[x for p in c for x in p], 0))
    write_off(os.path.join(out, name + ".binary.stl.off"), *weld(rounded))


def cube():
    points = [(x, y, z) for z in (0.0, 1.0) for y in (0.0, 1.0) for x in (0.0, 1.0)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    return points, quads


def split_at_seams(points, triangles):
    seen = set()
    split_points = [(1e3, -1e3, 0.5)]  # used by no face
    split_faces = []
    for face in triangles:
        ids = []
        for i in face:
            p = points[i]
            if i in seen:
                p = tuple(-0.0 if x == 0 else x for x in p)
            seen.add(i)
            ids.append(len(split_points))
            split_points.append(p)
        split_faces.append(tuple(ids))
    return split_points, split_faces


def write_seams(source, out):
    name = os.path.splitext(os.path.basename(source))[0]
    points, faces = read_off(source)
    triangles = [face[:3] for face in faces]
    split_points, split_faces = split_at_seams(points, triangles)
    base = os.path.join(out, name + ".seams")
    write_ply_ascii(base + ".ascii.ply", split_points, split_faces)
    write_ply_binary(base + ".le.ply", split_points, split_faces, "<")
    write_obj(base + ".obj", split_points, split_faces)
    write_stl(out, name, points, triangles)


def fail(message):
    sys.stderr.write("mesh_variants.py: %s\n" % message)
    return 1


def main(argv):
    if len(argv) == 4 and argv[1] == "--seams":
        if not os.path.isdir(argv[3]):
            return fail("%s: no such directory (make it first)" % argv[3])
        write_seams(argv[2], argv[3])
        return 0
    if len(argv) == 3 and not os.path.isdir(argv[2]):
        return fail("%s: no such directory (make it first)" % argv[2])
    if len(argv) == 3 and argv[1] == "--quads":
        out = argv[2]
        points, quads = cube()
        write_ply_ascii(os.path.join(out, "quads.ascii.ply"), points, quads)
        write_ply_binary(os.path.join(out, "quads.le.ply"), points, quads, "<")
        write_obj(os.path.join(out, "quads.obj"), points, quads)
        fan = [(q[0], q[k], q[k + 1]) for q in quads for k in range(1, len(q) - 1)]
        write_off(os.path.join(out, "quads.fan.off"), points, fan)
        return 0
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    source, out = argv[1], argv[2]
    name = os.path.splitext(os.path.basename(source))[0]
    try:
        points, faces = read_off(source)
    except OSError as error:
        return fail("%s: %s" % (source, error.strerror))
    triangles = [face[:3] for face in faces]
    base = os.path.join(out, name)
    write_ply_ascii(base + ".ascii.ply", points, triangles)
    write_ply_binary(base + ".le.ply", points, triangles, "<")
    write_ply_binary(base + ".be.ply", points, triangles, ">")
    write_obj(base + ".obj", points, triangles)
    write_stl(out, name, points, triangles)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
