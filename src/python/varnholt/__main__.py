"""python -m varnholt: the matrix of a few meshes as CSV on standard output.

For collections, caches, shards and every output file, varnholt-matrix is the program; this is
the package's own short way to the same values.
"""
import argparse
import csv
import sys

import varnholt


def _shortest(value):
    """The shortest text that reads back as the value, as varnholt-matrix writes it."""
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m varnholt",
        description="The Varnholt distance matrix of the meshes, as CSV on standard output "
                    "(the values varnholt-matrix gives for the same delta and seed).")
    parser.add_argument("meshes", nargs="+", metavar="MESH", help="mesh files (two or more)")
    parser.add_argument("-d", "--delta", type=float, required=True,
                        help="sampling radius, a fraction of each mesh's diameter")
    parser.add_argument("-s", "--seed", type=int, default=1, help="base-point seed (default 1)")
    parser.add_argument("-t", "--threads", type=int, default=None,
                        help="threads in all (default: one per hardware thread)")
    parser.add_argument("--progress", action="store_true", help="a progress bar on stderr")
    parser.add_argument("--version", action="version", version=varnholt.__version__)
    options = parser.parse_args(argv)
    try:
        result = varnholt.matrix(options.meshes, options.delta, seed=options.seed,
                                 threads=options.threads, progress=options.progress,
                                 details=True)
    except (OSError, ValueError, TypeError) as error:
        print("ERROR: {}".format(error), file=sys.stderr)
        return 1
    out = csv.writer(sys.stdout, lineterminator="\n")
    out.writerow([""] + result.names)
    for name, row in zip(result.names, result.matrix):
        out.writerow([name] + [_shortest(value) for value in row])
    return 0


if __name__ == "__main__":
    sys.exit(main())
