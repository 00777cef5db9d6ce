"""Builds the extension module varnholt._core from the graph library's sources.

The version is the one of CMakeLists.txt, so that the package, the programs and their manual
pages carry one number. The arithmetic flags are the programs': no fused multiply-adds, so that
every value is the same as varnholt-matrix's to the last bit.
"""
import glob
import os
import re

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as cmake:
        match = re.search(r"project\(varnholt\s+VERSION\s+([0-9.]+)", cmake.read())
    if not match:
        raise RuntimeError("CMakeLists.txt names no project version")
    return match.group(1)


AREAS = ["system", "store", "geodesics", "persistence", "bottleneck", "search", "mesh"]
BUILD_BASE = "build-python"


def library_sources():
    sources = [path for area in AREAS for path in sorted(glob.glob(f"src/{area}/*.cpp"))]
    return sources + ["src/python/core.cpp"]


def include_root():
    """A folder where src/<area> is varnholt/<area>, the path the sources include it by."""
    root = os.path.join(HERE, BUILD_BASE, "include-root")
    os.makedirs(os.path.join(root, "varnholt"), exist_ok=True)
    for area in AREAS:
        link = os.path.join(root, "varnholt", area)
        if not os.path.islink(link):
            os.symlink(os.path.join(HERE, "src", area), link)
    return root


ParallelCompile("VARNHOLT_BUILD_JOBS", default=0).install()

setup(
    version=project_version(),
    packages=["varnholt"],
    package_data={"varnholt": ["*.pyi", "py.typed"]},
    package_dir={"": "src/python"},
    ext_modules=[
        Pybind11Extension(
            "varnholt._core",
            library_sources(),
            include_dirs=[include_root()],
            cxx_std=17,
            extra_compile_args=["-O2", "-ffp-contract=off", "-fvisibility=hidden"],
            define_macros=[("VARNHOLT_VERSION", '"{}"'.format(project_version()))],
        )
    ],
    cmdclass={"build_ext": build_ext},
    # Not build/: that is CMake's build folder.
    options={"build": {"build_base": BUILD_BASE}},
    zip_safe=False,
)
