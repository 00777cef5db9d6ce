"""Builds the extension module varnholt._core with CMake, the build of the programs.

The module, its flags and the library's sources are the ones CMakeLists.txt describes (target
varnholt_python), so that every value is the same as varnholt-matrix's to the last bit; the
version is the project's, so that the package, the programs and their manual pages carry one
number. The build folder is build-python/cmake; VARNHOLT_BUILD_JOBS=N compiles N sources at a
time (default: one per CPU).
"""
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
# Not build/: that is CMake's build folder of the programs.
BUILD_BASE = "build-python"


def project_version():
    with open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8") as cmake:
        match = re.search(r"project\(varnholt\s+VERSION\s+([0-9.]+)", cmake.read())
    if not match:
        raise RuntimeError("CMakeLists.txt names no project version")
    return match.group(1)


class CMakeBuild(build_ext):
    """Configures the project for this interpreter, builds the module target, and copies the
    module to where setuptools packs it."""

    def build_extension(self, ext):
        build_dir = os.path.join(HERE, BUILD_BASE, "cmake")
        jobs = os.environ.get("VARNHOLT_BUILD_JOBS") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "-S", HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                        "-DVARNHOLT_TESTS=OFF", "-DVARNHOLT_BENCH=OFF",
                        "-DVARNHOLT_PYTHON_MODULE=ON",
                        "-DVARNHOLT_PYTHON_INTERPRETER=" + sys.executable],
                       check=True)
        subprocess.run(["cmake", "--build", build_dir, "--target", "varnholt_python",
                        "-j", jobs], check=True)
        built = os.path.join(build_dir, "src", "python", "varnholt",
                             os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    packages=["varnholt"],
    package_data={"varnholt": ["*.pyi", "py.typed"]},
    package_dir={"": "src/python"},
    ext_modules=[Extension("varnholt._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}},
    zip_safe=False,
)
