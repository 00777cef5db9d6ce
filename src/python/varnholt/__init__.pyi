# Types of the package varnholt.
import os
from typing import Callable, List, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._core import INITIAL_EPSILON as INITIAL_EPSILON
from ._core import Shape as Shape
from ._core import __version__ as __version__
from ._core import read_mesh as read_mesh

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Mesh = Union[PathLike, Tuple[npt.ArrayLike, npt.ArrayLike], Shape]
Progress = Union[bool, None, Callable[[str, int, int], object]]

class Result(NamedTuple):
    distance: float
    pair: Tuple[int, int]
    comparisons: int
    def __float__(self) -> float: ...

class Bottleneck(NamedTuple):
    distance: float
    matching: Optional[List[Tuple[Optional[int], Optional[int]]]]
    matching_cost: Optional[float]

class Statistics(NamedTuple):
    mean: npt.NDArray[np.float64]
    minimum: npt.NDArray[np.float64]
    maximum: npt.NDArray[np.float64]
    deviation: npt.NDArray[np.float64]

class MatrixResult(NamedTuple):
    matrix: npt.NDArray[np.float64]
    names: List[str]
    pairs: npt.NDArray[np.int32]
    comparisons: npt.NDArray[np.int64]
    draws: npt.NDArray[np.float64]
    statistics: Optional[Statistics]

def distance(a: Shape, b: Shape, threads: Optional[int] = None,
             progress: Progress = False) -> Result: ...
def bottleneck(first: npt.ArrayLike, second: npt.ArrayLike, epsilon: float = ...,
               matching: bool = True) -> Bottleneck: ...
def matrix(meshes: Sequence[Mesh], delta: Optional[float] = None, seed: int = 1,
           threads: Optional[int] = None, progress: Progress = False, repeats: int = 1,
           details: bool = False) -> Union[npt.NDArray[np.float64], MatrixResult]: ...
def shape_names(meshes: Sequence[Mesh]) -> List[str]: ...

class Neighbour(NamedTuple):
    index: int
    distance: float
    pair: Tuple[int, int]

class Neighbours(List[Neighbour]):
    searches: int
    exact: bool
    lower_bounds: List[float]

class Collection:
    delta: float
    seed: int
    threads: int
    shapes: Optional[List[Shape]]  # None for a collection opened from a cache
    paths: Optional[List[str]]  # from_cache: the collection's list, in order
    cache: Optional[str]  # from_cache: the cache directory
    def __init__(self, meshes: Sequence[Mesh], delta: float, seed: int = 1,
                 threads: Optional[int] = None) -> None: ...
    @classmethod
    def from_cache(cls, cache: PathLike, delta: float, seed: int = 1,
                   meshes: Sequence[PathLike] = (), list_file: Optional[PathLike] = None,
                   threads: Optional[int] = None) -> "Collection": ...
    def __len__(self) -> int: ...
    def nearest(self, shape: Mesh, k: int = 1, budget: Optional[int] = None,
                every_shape: bool = False) -> Neighbours: ...
    def within(self, shape: Mesh, r: float, every_shape: bool = False) -> Neighbours: ...
def report(a: Shape, b: Shape, result: Result, path: PathLike,
           names: Sequence[str] = ("first", "second")) -> None: ...
def report_matrix(shapes: Sequence[Shape], path: PathLike,
                  names: Optional[Sequence[str]] = None) -> npt.NDArray[np.float64]: ...
