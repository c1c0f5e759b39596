"""Tags the wheel for the platform of the binaries it carries.

The package is pure Python, but the binaries in surfmend/bin are built for
one platform: the wheel says so with the tag py3-none-PLATFORM, taken from
SURFMEND_WHEEL_PLATFORM. The version is the project's, from
SURFMEND_VERSION. build_wheels.sh sets both.
"""

import os

from setuptools import setup
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel


class BinaryDistribution(Distribution):
    """Platform files: the package goes to the wheel's root, as platlib."""

    def has_ext_modules(self) -> bool:
        return True


class BinaryWheel(bdist_wheel):
    def get_tag(self) -> tuple:
        return "py3", "none", os.environ["SURFMEND_WHEEL_PLATFORM"]


setup(
    version=os.environ["SURFMEND_VERSION"],
    distclass=BinaryDistribution,
    cmdclass={"bdist_wheel": BinaryWheel},
)
