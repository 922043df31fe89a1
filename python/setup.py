"""Builds the zolt package: the compiled module zolt._core comes from the
project's CMake build (the engine, the SDPA reader and the shared settings
live in the folders beside this one), the rest is plain Python."""
import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class CMakeBuild(build_ext):
    """Configures the project with this Python and builds only the module."""

    def build_extension(self, ext):
        build_dir = os.environ.get("ZOLT_PYTHON_BUILD_DIR", os.path.join(ROOT, "build-python"))
        jobs = os.environ.get("JOBS", str(os.cpu_count() or 1))
        subprocess.check_call(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                               "-DZOLT_BUILD_TESTS=OFF", "-DPython3_EXECUTABLE=" + sys.executable])
        subprocess.check_call(["cmake", "--build", build_dir, "--target", "zolt_python", "-j", jobs])
        built = glob.glob(os.path.join(build_dir, "python", "zolt", "_core*.so"))
        if len(built) != 1:
            raise RuntimeError("the build made %d modules zolt._core in %s" % (len(built), build_dir))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    name="zolt",
    version="0.1.0",
    description="Semidefinite programming by the dual-scaling interior-point method",
    packages=["zolt"],
    package_data={"zolt": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("zolt._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.8",
    install_requires=["numpy", "scipy"],
    zip_safe=False,
)
