#!/usr/bin/python3
"""Small random SDPA problems of many shapes, deterministic from (shape, seed),
for the campaign of bench/outcome_campaign.py.

File convention: minimise c'x s.t. Z = sum F_i x_i - F_0 psd; its dual
maximise F_0 . X s.t. F_i . X = c_i, X psd.  Orders up to 30, m up to 60.

  interior          strictly feasible both sides (x0 with Z psd, X0 positive definite)
  degen_x           X forced singular: F_1 = w w' with c_1 = 0
  degen_z           every Z singular: F_i v = 0 and F_0 v = 0
  primal_infeas     a dual ray X_r: F_i . X_r = 0, F_0 . X_r > 0
  dual_infeas       a primal ray d: sum F_i d_i psd, c'd < 0 (c'x unbounded below)
  both_infeas       both rays
  mixed_lp, order1, pure_lp, tiny_m, m_large   block structures and sizes
  duplicate, dup_inconsistent, free_split      F_m = F_1 (c_m = c_1 or not), F_m = -F_1
  eq_pairs          equalities as pairs of rows of a diagonal block
  scaled            rows scaled by 1e-8 ... 1e8, blocks by diagonal congruences
  zero_obj, f0_zero                            c = 0, F_0 = 0
  uniform_tiny, uniform_huge                   all data times 1e-8, 1e8
  barely_infeas, barely_feas                   the dual ray's margin 1e-5, -1e-5

    random_sdpa.py SHAPE SEED OUT.dat-s
"""
import sys
import numpy as np

SHAPES = ["interior", "degen_x", "degen_z", "primal_infeas", "dual_infeas", "both_infeas",
          "mixed_lp", "order1", "duplicate", "dup_inconsistent", "free_split", "eq_pairs",
          "scaled", "tiny_m", "m_large", "zero_obj", "f0_zero", "pure_lp",
          "uniform_tiny", "uniform_huge", "barely_infeas", "barely_feas"]


def blocks(rng, shape):
    if shape == "order1":
        k = rng.integers(1, 6)
        sizes = [1] * k + ([int(rng.integers(2, 5))] if rng.random() < 0.5 else [])
        if rng.random() < 0.5:
            sizes.append(-int(rng.integers(1, 4)))
        return sizes
    if shape == "pure_lp":
        return [-int(rng.integers(2, 25))]
    nb = int(rng.integers(1, 4))
    big = rng.random() < 0.1
    sizes = [int(rng.integers(1, 31 if big else 9)) for _ in range(nb)]
    if shape == "mixed_lp" or rng.random() < 0.3:
        sizes.append(-int(rng.integers(1, 12)))
    return sizes


def sym(rng, n, density):
    a = rng.standard_normal((n, n)) * (rng.random((n, n)) < density)
    a = np.triu(a)
    a = a + np.triu(a, 1).T
    if not a.any():
        i, j = rng.integers(0, n, 2)
        a[i, j] = a[j, i] = 1.0
    return a


def randmat(rng, sizes, density):
    return [sym(rng, abs(n), density) if n > 0 else np.diag(rng.standard_normal(-n) * (rng.random(-n) < max(density, 0.5)))
            for n in sizes]


def psd(rng, sizes, rank_frac=1.0, shift=0.1):
    out = []
    for n in sizes:
        k = abs(n)
        if n < 0:
            d = rng.random(k) + shift
            if rank_frac < 1:
                d[rng.random(k) > rank_frac] = 0.0
            out.append(np.diag(d))
        else:
            r = max(1, int(round(k * rank_frac))) if rank_frac < 1 else k
            g = rng.standard_normal((k, r))
            out.append(g @ g.T / r + (shift * np.eye(k) if rank_frac >= 1 else 0))
    return out


def dot(A, B):
    return sum(float(np.sum(a * b)) for a, b in zip(A, B))


def comb(F, x):
    return [sum(x[i] * F[i][j] for i in range(len(x))) for j in range(len(F[0]))]


def make(shape, seed):
    rng = np.random.default_rng([SHAPES.index(shape), seed])
    sizes = blocks(rng, shape)
    ntot = sum(abs(n) * (abs(n) + 1) // 2 if n > 0 else -n for n in sizes)
    if shape == "tiny_m":
        m = int(rng.integers(1, 3))
    elif shape == "m_large":
        m = int(rng.integers(sum(abs(n) for n in sizes) + 1, max(sum(abs(n) for n in sizes) + 2, min(61, ntot + 5))))
    else:
        m = int(rng.integers(1, min(60, max(2, ntot)) + 1))
    density = float(rng.choice([0.1, 0.3, 1.0]))
    F = [randmat(rng, sizes, density) for _ in range(m)]
    x0 = rng.standard_normal(m)
    S0 = psd(rng, sizes)
    X0 = psd(rng, sizes)
    if shape == "degen_z":
        # Every Z is singular: F_i v = 0 and F_0 v = 0 for a v in block 1.
        j = 0
        k = abs(sizes[j])
        if sizes[j] > 0 and k > 1:
            v = rng.standard_normal(k)
            v /= np.linalg.norm(v)
            P = np.eye(k) - np.outer(v, v)
            for i in range(m):
                F[i][j] = P @ F[i][j] @ P
            S0[j] = P @ S0[j] @ P
        else:
            S0 = psd(rng, sizes, rank_frac=0.5)
    forced = False
    if shape == "degen_x":
        # X fixed rank deficient: F_1 = w w' with c_1 = 0 forces X w = 0.
        j = int(rng.integers(0, len(sizes)))
        k = abs(sizes[j])
        if sizes[j] > 0 and k > 1:
            w = rng.standard_normal(k)
            w /= np.linalg.norm(w)
            P = np.eye(k) - np.outer(w, w)
            X0[j] = P @ X0[j] @ P
            F[0] = [np.zeros_like(a) for a in F[0]]
            F[0][j] = np.outer(w, w)
            forced = True
        else:
            X0 = psd(rng, sizes, rank_frac=0.5)
    if shape in ("duplicate", "dup_inconsistent", "free_split") and m >= 2:
        i, k = 0, m - 1
        F[k] = [(-a if shape == "free_split" else a.copy()) for a in F[i]]
    c = np.array([dot(F[i], X0) for i in range(m)])
    if forced:
        c[0] = 0.0  # w' X0 w = 0 exactly, not its rounding
    if shape == "dup_inconsistent" and m >= 2:
        c[m - 1] += 1.0 + abs(c[m - 1])
    if shape == "zero_obj":
        c = np.zeros(m)
        # X = 0 is the only feasible X when some combination of F is pd;
        # either way the optimal value is 0 when x is feasible.
    Z0 = S0
    if shape == "eq_pairs":
        # Rows a'x - g >= 0 and -a'x + g >= 0 in a diagonal block: equalities.
        q = int(rng.integers(1, min(m, 4) + 1))
        A = rng.standard_normal((q, m))
        g = A @ x0
        sizes.append(-2 * q)
        for i in range(m):
            F[i].append(np.diag(np.concatenate([A[:, i], -A[:, i]])))
        Z0 = S0 + [np.zeros((2 * q, 2 * q))]
        X0 = X0 + [np.diag(rng.random(2 * q) + 0.1)]
        c = np.array([dot(F[i], X0) for i in range(m)])
    F0 = [z - s for z, s in zip(comb(F, x0), Z0)]
    if shape == "f0_zero":
        F0 = [np.zeros_like(a) for a in F0]
    if shape in ("primal_infeas", "barely_infeas", "barely_feas"):
        # X_r psd with F_i . X_r = 0 and F_0 . X_r > 0.
        Xr = psd(rng, sizes, rank_frac=float(rng.choice([0.3, 1.0])))
        nr = dot(Xr, Xr)
        for i in range(m):
            t = dot(F[i], Xr) / nr
            F[i] = [a - t * b for a, b in zip(F[i], Xr)]
        c = np.array([dot(F[i], X0) for i in range(m)])  # the dual stays feasible
        t = dot(F0, Xr) / nr
        margin = {"primal_infeas": 1.0, "barely_infeas": 1e-5, "barely_feas": -1e-5}[shape]
        F0 = [a + (margin - t) * b for a, b in zip(F0, Xr)]
    if shape in ("dual_infeas", "both_infeas"):
        # d with sum F_i d_i = P psd and c'd < 0: no X (F_i . X = c_i, X psd).
        d = rng.standard_normal(m)
        d[0] = 1.0
        if shape == "both_infeas":
            # P and X_r psd with P . X_r = 0 (orthogonal ranges), so that F
            # can be made orthogonal to X_r without changing sum F_i d_i.
            P, Xr = [], []
            for n in sizes:
                k = abs(n)
                Q = np.linalg.qr(rng.standard_normal((k, k)))[0] if n > 0 else np.eye(k)
                cut = int(rng.integers(0, k + 1))
                Pa, Xa = Q[:, :cut], Q[:, cut:]
                P.append(Pa @ np.diag(rng.random(cut) + 0.1) @ Pa.T)
                Xr.append(Xa @ np.diag(rng.random(k - cut) + 0.1) @ Xa.T)
            if dot(Xr, Xr) == 0 or dot(P, P) == 0:
                P = [p + x for p, x in zip(P, Xr)]
                Xr = None
        else:
            P = psd(rng, sizes, rank_frac=float(rng.choice([0.3, 1.0])))
            Xr = None
        rest = comb(F[1:], d[1:]) if m > 1 else [np.zeros_like(a) for a in P]
        F[0] = [p - r for p, r in zip(P, rest)]
        if Xr is not None:
            nr = dot(Xr, Xr)
            for i in range(m):
                t = dot(F[i], Xr) / nr
                F[i] = [a - t * b for a, b in zip(F[i], Xr)]
        c = rng.standard_normal(m)
        c[0] -= (c @ d) + 1.0 + abs(c @ d) * 0.5
        F0 = [z - s for z, s in zip(comb(F, x0), S0)]  # x0 feasible (unless X_r)
        if Xr is not None:
            F0 = [a + (1.0 - dot(F0, Xr) / nr) * b for a, b in zip(F0, Xr)]
    if shape == "scaled":
        ex = rng.integers(-8, 9, size=m)
        for i in range(m):
            F[i] = [a * 10.0 ** ex[i] for a in F[i]]
            c[i] *= 10.0 ** ex[i]
        # a congruence per block and an overall scale of F_0 and c
        for j, n in enumerate(sizes):
            D = np.diag(10.0 ** rng.integers(-3, 4, size=abs(n)))
            for i in range(m):
                F[i][j] = D @ F[i][j] @ D
            F0[j] = D @ F0[j] @ D
        s0 = 10.0 ** int(rng.integers(-4, 5))
        F0 = [a * s0 for a in F0]
        for i in range(m):
            F[i] = [a * s0 for a in F[i]]
    if shape in ("uniform_tiny", "uniform_huge"):
        f = 1e-8 if shape == "uniform_tiny" else 1e8
        F0 = [a * f for a in F0]
        F = [[a * f for a in Fi] for Fi in F]
        c = c * f
    return m, sizes, c, [F0] + F


def fmt(v):
    return repr(float(v))


def write(path, m, sizes, c, mats):
    with open(path, "w") as f:
        f.write("%d\n%d\n%s\n%s\n" % (m, len(sizes), " ".join(str(n) for n in sizes), " ".join(fmt(v) for v in c)))
        for k, M in enumerate(mats):
            for j, (a, n) in enumerate(zip(M, sizes)):
                idx = range(abs(n))
                for p in idx:
                    for q in (range(p, abs(n)) if n > 0 else [p]):
                        if a[p, q] != 0:
                            f.write("%d %d %d %d %s\n" % (k, j + 1, p + 1, q + 1, fmt(a[p, q])))


if __name__ == "__main__":
    shape, seed, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    write(out, *make(shape, seed))
