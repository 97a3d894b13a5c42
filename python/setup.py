"""Tags the wheel for the one platform whose libraries it holds: py3-none-<platform>.

Everything else is in pyproject.toml. The package has no extension module, so setuptools would
call it pure (py3-none-any); but the libraries inside are native, so the wheel is platform
specific (Root-Is-Purelib: false, installed into platlib) for the platform that make_wheel.py
writes into setup.cfg, and it serves every Python 3 because the libraries are called through
ctypes.
"""

from setuptools import setup
from setuptools.dist import Distribution

try:
    from setuptools.command.bdist_wheel import bdist_wheel  # setuptools 70.1 and later
except ImportError:
    from wheel.bdist_wheel import bdist_wheel


class NativeLibraries(Distribution):
    def has_ext_modules(self):
        return True


class PlatformWheel(bdist_wheel):
    def finalize_options(self):
        super().finalize_options()
        if not self.plat_name_supplied:
            raise SystemExit("a quorvil wheel holds one platform's libraries: build it with "
                             "scripts/build-wheels.sh or the CMake build, not from python/")

    def get_tag(self):
        # As given: bdist_wheel would turn the dots of a compound tag such as
        # manylinux_2_17_x86_64.manylinux2014_x86_64 into underscores.
        return "py3", "none", self.plat_name


setup(distclass=NativeLibraries, cmdclass={"bdist_wheel": PlatformWheel})
