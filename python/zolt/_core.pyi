"""Type stubs of the compiled core (zolt._core); use the functions of zolt."""
from typing import Any, Dict, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

def setting_names() -> List[str]: ...
def solve_conic(m: int, n: int, colstart: npt.NDArray[np.int32] | npt.NDArray[np.int64],
                rows: npt.NDArray[np.int32] | npt.NDArray[np.int64], values: npt.NDArray[np.float64],
                b: npt.NDArray[np.float64], c: npt.NDArray[np.float64], f: int, l: int, q: List[int],
                s: List[int], options: Dict[str, float], verbose: bool) -> Dict[str, Any]: ...
# An array as the problem builder sees it: (kind, sparse, rows, cols,
# values, colstart, rowind, text).
_Described = Tuple[int, bool, int, int, Optional[npt.NDArray[np.float64]], Optional[npt.NDArray[np.int64]],
                   Optional[npt.NDArray[np.int64]], Optional[str]]
def solve(b: _Described, AC: List[Tuple[_Described, _Described, _Described]], y0: Optional[_Described],
          options: Dict[str, float], verbose: bool) -> Dict[str, Any]: ...
def read_sdpa(path: str) -> Dict[str, Any]: ...
def solve_sdpa(path: str, options: Dict[str, float], verbose: bool) -> Dict[str, Any]: ...
def live_blocks() -> int: ...
