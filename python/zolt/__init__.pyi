"""Type stubs of the zolt package."""
import os
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

_Path = Union[str, "os.PathLike[str]"]

OPTION_NAMES: Tuple[str, ...]

class Result:
    # The STAT fields of the Octave/MATLAB function.
    stype: str
    obj: float
    pobj: float
    dobj: float
    stopcode: int
    termcode: int
    iterates: int
    r: float
    mu: float
    pstep: float
    dstep: float
    pnorm: float
    gaphist: npt.NDArray[np.float64]
    infeashist: npt.NDArray[np.float64]
    errors: npt.NDArray[np.float64]
    datanorm: npt.NDArray[np.float64]
    ynorm: float
    boundy: float
    penalty: float
    tracex: float
    reuse: int
    rho: float
    xy: Optional[npt.NDArray[np.float64]]
    xdy: Optional[npt.NDArray[np.float64]]
    xmu: Optional[float]
    outcome: str
    dimacs: npt.NDArray[np.float64]
    boundygrowths: int
    message: str
    # Every solve.
    y: npt.NDArray[np.float64]
    # solve: one entry per row of AC (a list of blocks for an "SDP" row
    # whose sizes are a list); solve_conic and solve_sdpa: one per block.
    X: List[Any]
    # solve_conic only.
    x: npt.NDArray[np.float64]
    s: npt.NDArray[np.float64]
    status: str
    solver_errors: npt.NDArray[np.float64]
    free: str
    msolver: int
    tolerances: npt.NDArray[np.float64]
    # solve and solve_sdpa.
    X_packed: List[npt.NDArray[np.float64]]
    # solve_sdpa only.
    problem: "SDPAProblem"
    def __init__(self, fields: Mapping[str, Any]) -> None: ...
    def as_dict(self) -> Dict[str, Any]: ...

class SDPAProblem:
    m: int
    block_sizes: List[int]
    c: npt.NDArray[np.float64]
    mat: npt.NDArray[np.int64]
    block: npt.NDArray[np.int64]
    i: npt.NDArray[np.int64]
    j: npt.NDArray[np.int64]
    value: npt.NDArray[np.float64]
    def __init__(self, fields: Mapping[str, Any]) -> None: ...
    def matrix(self, k: int, block: int) -> npt.NDArray[np.float64]: ...

def solve(b: npt.ArrayLike, AC: Sequence[Sequence[Any]], options: Optional[Mapping[str, float]] = ...,
          y0: Optional[npt.ArrayLike] = ..., verbose: bool = ...) -> Result: ...
def solve_conic(c: npt.ArrayLike, A: Any, b: npt.ArrayLike, cones: Mapping[str, Any],
                options: Optional[Mapping[str, float]] = ..., verbose: bool = ...) -> Result: ...
def read_sdpa(path: _Path) -> SDPAProblem: ...
def solve_sdpa(path: _Path, verbose: bool = ..., **options: float) -> Result: ...
