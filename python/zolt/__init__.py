"""ZOLT: semidefinite programming by the dual-scaling interior-point method.

Functions:

* ``solve(b, AC, options=None, y0=None, verbose=True)`` -- the form of the
  Octave/MATLAB function ``zolt``: maximise b'y subject to the rows of AC
  (``("SDP", sizes, A)``, ``("LP", n, A)``, ``("LB", m, lower)``,
  ``("UB", m, upper)``, ``("FIXED", indices, values)``).
* ``solve_conic(c, A, b, cones, options=None, verbose=True)`` -- the standard
  conic form ``minimise c'x subject to A x = b, x in K`` that SeDuMi and CVXOPT
  users know, with K a product of a free part, a nonnegative orthant,
  second-order cones and semidefinite cones.
* ``read_sdpa(path)`` and ``solve_sdpa(path, **options)`` -- SDPA sparse files,
  read by the same reader as the ``zolt`` command.

Options are the OPTIONS fields of the Octave/MATLAB function (``maxit``,
``gaptol``, ``print``, ...; ``zolt.OPTION_NAMES`` lists them).  Progress prints
through ``sys.stdout``; ``verbose=False`` silences one call.  Bad input raises
``ValueError`` or ``TypeError`` and nothing is solved.
"""
from __future__ import annotations

import math
import numbers
import os
from typing import Any, Dict, List, Mapping, Optional, Sequence

import numpy as np

from . import _core

__all__ = ["solve", "solve_conic", "read_sdpa", "solve_sdpa", "Result", "SDPAProblem", "OPTION_NAMES"]

#: The option names, in the order the solver applies them.
OPTION_NAMES: tuple = tuple(_core.setting_names())

_INT32_MAX = 2**31 - 1


class Result:
    """The outcome of a solve.

    Attributes are named like the STAT fields of the Octave/MATLAB function
    (``stype``, ``obj``, ``pobj``, ``dobj``, ``stopcode``, ``termcode``,
    ``iterates``, ``r``, ``mu``, ``pstep``, ``dstep``, ``pnorm``, ``gaphist``,
    ``infeashist``, ``errors``, ``datanorm``, ``ynorm``, ``boundy``,
    ``penalty``, ``tracex``, ``reuse``, ``rho``, ``xy``, ``xdy``, ``xmu``,
    ``outcome``, ``dimacs``, ``boundygrowths``), with ``message`` (what the
    outcome means and what to try), ``y`` and ``X`` beside them;
    ``solve_conic`` adds ``x``, ``s``, ``status`` and its own meaning of
    ``errors``, ``pobj``, ``dobj`` and ``message`` (see its docstring).
    ``as_dict()`` gives them all as a dict.
    """

    def __init__(self, fields: Mapping[str, Any]):
        self.__dict__.update(fields)

    def as_dict(self) -> Dict[str, Any]:
        """All fields as a new dict."""
        return dict(self.__dict__)

    def __repr__(self) -> str:
        head = self.__dict__.get("status", self.__dict__.get("stype"))
        return "<zolt.Result %s obj=%.10g iterates=%s>" % (head, self.__dict__.get("obj", float("nan")),
                                                           self.__dict__.get("iterates"))


class SDPAProblem:
    """An SDPA problem as read: minimise c'x subject to
    F_1 x_1 + ... + F_m x_m - F_0 positive semidefinite.

    ``m``, ``block_sizes`` (negative for a diagonal block), ``c`` and the
    nonzeros as parallel arrays ``mat``, ``block``, ``i``, ``j``, ``value``
    (0-based; i <= j; repeated entries add up).
    """

    def __init__(self, fields: Mapping[str, Any]):
        self.m: int = fields["m"]
        self.block_sizes: List[int] = list(fields["block_sizes"])
        self.c: np.ndarray = fields["c"]
        self.mat: np.ndarray = fields["mat"]
        self.block: np.ndarray = fields["block"]
        self.i: np.ndarray = fields["i"]
        self.j: np.ndarray = fields["j"]
        self.value: np.ndarray = fields["value"]

    def matrix(self, k: int, block: int) -> np.ndarray:
        """F_k of one block as a full symmetric array (a diagonal block as
        its diagonal)."""
        if not 0 <= k <= self.m:
            raise ValueError("matrix number %d outside 0 ... %d" % (k, self.m))
        if not 0 <= block < len(self.block_sizes):
            raise ValueError("block number %d outside 0 ... %d" % (block, len(self.block_sizes) - 1))
        n = self.block_sizes[block]
        sel = (self.mat == k) & (self.block == block)
        if n < 0:
            out = np.zeros(-n)
            np.add.at(out, self.i[sel], self.value[sel])
            return out
        out = np.zeros((n, n))
        i, j, v = self.i[sel], self.j[sel], self.value[sel]
        np.add.at(out, (i, j), v)
        off = i != j
        np.add.at(out, (j[off], i[off]), v[off])
        return out

    def __repr__(self) -> str:
        return "<zolt.SDPAProblem m=%d blocks=%s nonzeros=%d>" % (self.m, self.block_sizes, len(self.value))


def _options(options: Optional[Mapping[str, Any]]) -> Dict[str, float]:
    if options is None:
        return {}
    if not isinstance(options, Mapping):
        raise TypeError("options must be a dict of option names and numbers, not %s" % type(options).__name__)
    out = {}
    for name, value in options.items():
        if not isinstance(name, str):
            raise TypeError("option names must be strings, not %r" % (name,))
        if name not in OPTION_NAMES:
            raise ValueError("unknown option %r; the options are: %s" % (name, ", ".join(OPTION_NAMES)))
        if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
            raise TypeError("option %r must be a real number, not %r" % (name, value))
        value = float(value)
        if not math.isfinite(value):
            raise ValueError("option %r must be a finite number, not %r" % (name, value))
        out[name] = value
    return out


def _real_vector(v: Any, name: str) -> np.ndarray:
    try:
        a = np.asarray(v)
    except (ValueError, TypeError):  # ragged nested lists and the like
        raise ValueError("%s must be a vector of real numbers, not a ragged sequence" % name) from None
    if a.dtype.kind == "c":
        raise TypeError("%s must be real, not complex" % name)
    if a.dtype.kind not in "biuf":
        raise TypeError("%s must be an array of real numbers, not of %s" % (name, a.dtype))
    a = np.asarray(a, dtype=np.float64)
    if a.ndim == 2 and 1 in a.shape:
        a = a.reshape(-1)
    if a.ndim != 1:
        raise ValueError("%s must be a vector, not an array of shape %s" % (name, a.shape))
    return np.ascontiguousarray(a)


def _count(v: Any, name: str) -> int:
    if isinstance(v, (bool, np.bool_)) or not isinstance(v, numbers.Integral):
        raise TypeError("%s must be an integer, not %r" % (name, v))
    if not -2**63 <= int(v) < 2**63:
        raise ValueError("%s = %d does not fit a 64-bit integer" % (name, int(v)))
    return int(v)


def _sizes(v: Any, name: str) -> List[int]:
    if v is None:
        return []
    if isinstance(v, numbers.Integral) and not isinstance(v, (bool, np.bool_)):
        return [int(v)]
    if isinstance(v, np.ndarray):
        if v.dtype.kind not in "iu":
            raise TypeError("%s must hold integers, not %s" % (name, v.dtype))
        v = v.reshape(-1).tolist()
    if not isinstance(v, (list, tuple)):
        raise TypeError("%s must be a list of integers, not %s" % (name, type(v).__name__))
    return [_count(x, "each entry of " + name) for x in v]


def _csc(A: Any, m: int, n: int):
    import scipy.sparse as sp

    if sp.issparse(A):
        if A.dtype.kind == "c":
            raise TypeError("A must be real, not complex")
        if A.dtype.kind not in "biuf":
            raise TypeError("A must hold real numbers, not %s" % A.dtype)
        A = sp.csc_matrix(A, dtype=np.float64)
    else:
        try:
            a = np.asarray(A)
        except (ValueError, TypeError):  # ragged nested lists and the like
            raise ValueError("A must be a matrix of real numbers or a scipy.sparse matrix, not a ragged sequence") \
                from None
        if a.dtype.kind == "c":
            raise TypeError("A must be real, not complex")
        if a.dtype.kind not in "biuf":
            raise TypeError("A must be a matrix of real numbers or a scipy.sparse matrix, not of %s" % a.dtype)
        if a.ndim == 1 and m == 1:
            a = a.reshape(1, -1)
        if a.ndim != 2:
            raise ValueError("A must be a matrix, not an array of shape %s" % (a.shape,))
        A = sp.csc_matrix(a.astype(np.float64))
    if A.shape != (m, n):
        raise ValueError("A has shape %s, but b has %d entries and c has %d, so A must be %d x %d"
                         % (A.shape, m, n, m, n))
    A.sum_duplicates()
    A.sort_indices()
    itype = np.int32 if A.nnz <= _INT32_MAX and n < _INT32_MAX else np.int64
    return (np.ascontiguousarray(A.indptr, dtype=itype), np.ascontiguousarray(A.indices, dtype=itype),
            np.ascontiguousarray(A.data, dtype=np.float64))


def solve_conic(c: Any, A: Any, b: Any, cones: Mapping[str, Any], options: Optional[Mapping[str, Any]] = None,
                verbose: bool = True) -> Result:
    """Solve  minimise c'x  subject to  A x = b,  x in K.

    ``cones`` is a dict ``{"f": k, "l": n, "q": [q1, ...], "s": [s1, ...]}``
    (any key may be left out): x holds k free entries, then n nonnegative
    ones, then each second-order cone ``{(t, u): t >= |u|}`` of q_i entries,
    then each semidefinite block of order s_i as its s_i * s_i entries column
    by column, as SeDuMi lays them out.  The parts of c and of every row of A
    that belong to a semidefinite block must be symmetric.

    ``c`` (n values) and ``b`` (m values) are real vectors; ``A`` is an m x n
    ``scipy.sparse`` matrix or a dense array.  ``options`` are the solver's
    OPTIONS (``zolt.OPTION_NAMES``); ``verbose=False`` prints nothing.

    The result has ``x``, ``y``, ``s`` (the slack c - A'y), ``X`` (the
    semidefinite blocks of x as full matrices), ``status`` -- "optimal",
    "primal infeasible", "dual infeasible", "inaccurate" or "not converged",
    decided from measures recomputed from the data -- with ``message``
    saying what it means, ``pobj`` = c'x, ``dobj`` = ``obj`` = b'y, and
    ``errors``, the six DIMACS measures normalised as the library's own
    (|Ax - b|_2 and the cone violation of x over 1 + |b|_2; the free part of
    s and its cone violation over 1 + |c|_2; the gap and x's over
    1 + |c'x| + |b'y|).  "optimal" needs the first two within the option
    ``infptol`` (default 1e-4), the next two within ``inftol`` (1e-6) and
    the gaps within 10 ``gaptol``, the tolerances the solver's own outcome
    uses; ``tolerances`` gives the three in force.  The solver's own
    statistics (``iterates``, ``stopcode``, ``gaphist``, ``outcome``,
    ``dimacs``, ``solver_errors``, ...) refer to the form it solved:
    ``msolver`` variables after the free part's equations were eliminated
    (``free`` tells how the free part was handled).

    Raises ValueError or TypeError for bad input, MemoryError when memory
    runs out, RuntimeError when the solver cannot be set up.
    """
    if not isinstance(cones, Mapping):
        raise TypeError("cones must be a dict with keys 'f', 'l', 'q', 's', not %s" % type(cones).__name__)
    unknown = [k for k in cones if k not in ("f", "l", "q", "s")]
    if unknown:
        raise ValueError("unknown cone key %r; the keys are 'f', 'l', 'q' and 's'" % (unknown[0],))
    f = _count(cones.get("f", 0) or 0, "cones['f']")
    l = _count(cones.get("l", 0) or 0, "cones['l']")
    q = _sizes(cones.get("q"), "cones['q']")
    s = _sizes(cones.get("s"), "cones['s']")
    c = _real_vector(c, "c")
    b = _real_vector(b, "b")
    m, n = b.shape[0], c.shape[0]
    colstart, rows, values = _csc(A, m, n)
    opts = _options(options)
    fields = _core.solve_conic(m, n, colstart, rows, values, b, c, f, l, q, s, opts, bool(verbose))
    x = fields["x"]
    X = []
    at = f + l + sum(q)
    for k in s:
        X.append(x[at:at + k * k].reshape((k, k), order="F").copy())
        at += k * k
    fields["X"] = X
    return Result(fields)


# ---- solve: the form of the Octave/MATLAB function ----

# Kinds of array, as the problem builder of the library names them.
_NONE, _REAL, _COMPLEX, _TEXT, _OTHER = 0, 1, 2, 3, 4


def _kind_of(dtype) -> int:
    if dtype.kind == "c":
        return _COMPLEX
    if dtype.kind in "biuf":
        return _REAL
    return _OTHER


def _describe(v: Any, one_d: str = "row", sparse_data: bool = False):
    """An argument as the problem builder sees it: (kind, sparse, rows,
    cols, values, colstart, rowind, text).  A 1-D array is a row or a
    column as ``one_d`` says; with ``sparse_data`` a dense real matrix is
    turned into compressed columns (the form "SDP" and "LP" data take)."""
    import scipy.sparse as sp

    if v is None:
        return (_NONE, False, 0, 0, None, None, None, None)
    if isinstance(v, str):
        return (_TEXT, False, 1 if v else 0, len(v), None, None, None, v)
    if sp.issparse(v):
        kind = _kind_of(v.dtype)
        rows, cols = v.shape
        if kind != _REAL:
            return (kind, True, rows, cols, None, None, None, None)
        A = sp.csc_matrix(v, dtype=np.float64, copy=True)
        A.sum_duplicates()
        A.sort_indices()
        return (_REAL, True, rows, cols, np.ascontiguousarray(A.data, dtype=np.float64),
                np.ascontiguousarray(A.indptr, dtype=np.int64), np.ascontiguousarray(A.indices, dtype=np.int64), None)
    try:
        a = np.asarray(v)
    except (ValueError, TypeError):  # ragged nested lists and the like
        return (_OTHER, False, 1, 1, None, None, None, None)
    kind = _kind_of(a.dtype)
    if a.ndim == 0:
        shape = (1, 1)
    elif a.ndim == 1:
        shape = (1, a.shape[0]) if one_d == "row" else (a.shape[0], 1)
    else:
        shape = (a.shape[0], int(np.prod(a.shape[1:])))
    if kind != _REAL:
        return (kind, False, shape[0], shape[1], None, None, None, None)
    a = a.astype(np.float64).reshape(shape, order="F")
    if sparse_data:
        return _describe(sp.csc_matrix(a))
    return (_REAL, False, shape[0], shape[1], np.ascontiguousarray(a.reshape(-1, order="F")), None, None, None)


def _row_kind(tag: Any) -> str:
    return tag if isinstance(tag, str) else ""


def _unpacked(packed: np.ndarray, n: int) -> np.ndarray:
    """The full symmetric matrix of a packed triangle: entry (i, j), i <= j,
    at j(j+1)/2 + i."""
    X = np.zeros((n, n))
    if n:
        i, j = np.triu_indices(n)
        X[i, j] = packed[j * (j + 1) // 2 + i]
        X[j, i] = X[i, j]
    return X


def solve(b: Any, AC: Sequence[Sequence[Any]], options: Optional[Mapping[str, Any]] = None, y0: Any = None,
          verbose: bool = True) -> Result:
    """Solve the problem of the Octave/MATLAB function ``[STAT, y, X] =
    zolt(b, AC, OPTIONS, y0)``:

        maximise b'y  subject to  C_j - sum_i y_i A_ij psd for every block j,
        c - A'y >= 0,  lower <= y <= upper,  y_k = v_k for fixed variables.

    ``b`` holds the m objective coefficients.  ``AC`` is a list of rows:

    * ``("SDP", sizes, A)``: semidefinite blocks of the orders in ``sizes``
      (an integer or a list).  ``A`` has m + 1 columns -- A_1 ... A_m, then
      C -- and, block after block, the packed upper triangle of each matrix:
      entry (i, j), i <= j, of a block of order s in row j(j+1)/2 + i of its
      s(s+1)/2 rows (values as they are, off-diagonal ones not doubled).
    * ``("LP", n, A)``: the inequalities A[:, :m] y <= A[:, m], n rows.
    * ``("LB", m, lower)`` and ``("UB", m, upper)``: a bound on every y_i.
    * ``("FIXED", indices, values)``: y_k = value for the variable numbers
      k in 1 ... m.

    ``A`` is a ``scipy.sparse`` matrix or a dense array; ``options`` a dict
    of the OPTIONS fields (``zolt.OPTION_NAMES``); ``y0`` a start point of
    b's shape; ``verbose=False`` prints nothing.

    The result has the STAT fields as attributes (see ``Result``), ``y``,
    and ``X`` with one entry per row of AC: for an "SDP" row the full
    symmetric block (a list of them when ``sizes`` is a list), for "LP" the
    x of its inequalities, for "LB"/"UB" the m multipliers of the bounds,
    for "FIXED" the multipliers of the fixed variables.  ``X_packed`` holds
    each row's X as the Octave function returns it (an "SDP" row's blocks
    packed one after the other).

    Bad input raises TypeError or ValueError with the Octave function's
    message, preceded by the row of AC it is about; nothing is solved.
    MemoryError when memory runs out; RuntimeError when the solve cannot
    produce a result (set-up failure, infeasible start point).
    """
    if not isinstance(AC, (list, tuple)):
        raise TypeError("ZOLT: 2ND input must be a cell array. AC must be a list of rows (type, dimension, data), "
                        "not %s" % type(AC).__name__)
    rows = []
    for i, row in enumerate(AC):
        if isinstance(row, (str, bytes)) or not isinstance(row, Sequence) or len(row) != 3:
            raise ValueError("ZOLT: dimension of 2ND cell array is p x 3. AC[%d] is not a row (type, dimension, data)"
                             % i)
        tag, dim, data = row
        kind = _row_kind(tag)
        data_form = "column" if kind in ("SDP", "LP", "LB", "UB") else "row"
        rows.append((_describe(tag), _describe(dim, "row"),
                     _describe(data, data_form, sparse_data=kind in ("SDP", "LP"))))
    if options is not None and not isinstance(options, Mapping):
        raise TypeError("3RD input `OPTIONS' should be a structure. options must be a dict of option names and "
                        "numbers, not %s" % type(options).__name__)
    opts = _options(options)
    fields = _core.solve(_describe(b, "column"), rows, None if y0 is None else _describe(y0, "column"), opts,
                         bool(verbose))
    X = []
    for (tag, dim, _), packed in zip(AC, fields["X_packed"]):
        if tag != "SDP":
            X.append(packed)
            continue
        sizes = np.asarray(dim).reshape(-1).astype(np.int64)
        blocks, at = [], 0
        for n in sizes:
            blocks.append(_unpacked(packed[at:at + n * (n + 1) // 2], int(n)))
            at += n * (n + 1) // 2
        X.append(blocks if np.ndim(dim) > 0 else blocks[0])
    fields["X"] = X
    return Result(fields)



def read_sdpa(path: "os.PathLike[str] | str") -> SDPAProblem:
    """Read an SDPA sparse file (``.dat-s``) with the command line's reader.

    Raises FileNotFoundError when the file does not exist and ValueError,
    with the file name and line, when it is not a valid SDPA file.
    """
    path = os.fspath(path)
    if not isinstance(path, str):
        raise TypeError("path must be a file name")
    if not os.path.exists(path):
        raise FileNotFoundError("no such file: %r" % path)
    return SDPAProblem(_core.read_sdpa(path))


def solve_sdpa(path: "os.PathLike[str] | str", verbose: bool = True, **options: Any) -> Result:
    """Solve the SDPA sparse file at ``path`` as the ``zolt`` command does.

    Keyword arguments are the solver's OPTIONS (``maxit=200, gaptol=1e-8``;
    ``zolt.OPTION_NAMES``).  The problem is read as the solver's form
    (maximise b'y, C - sum y_i A_i psd, with b = c, A_i = F_i, C = -F_0 and
    y = -x), so ``obj``, ``pobj`` and ``dobj`` are the negatives of the SDPA
    objectives.  ``X`` has one entry per block of the file: a full symmetric
    array for a semidefinite block, the diagonal for a diagonal block
    (``X_packed`` holds the packed triangles); ``problem`` is the problem as
    read (see ``read_sdpa``).
    """
    path = os.fspath(path)
    if not isinstance(path, str):
        raise TypeError("path must be a file name")
    opts = _options(options)
    if not os.path.exists(path):
        raise FileNotFoundError("no such file: %r" % path)
    fields = _core.solve_sdpa(path, opts, bool(verbose))
    fields["problem"] = SDPAProblem(fields["problem"])
    return Result(fields)
