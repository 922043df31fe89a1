"""Writing and reading SDPA sparse files (.dat-s) for the benchmark generators.

SDPA convention: minimise c'x subject to sum_i F_i x_i - F_0 positive
semidefinite; the dual is maximise F_0 . Y subject to F_i . Y = c_i, Y psd.
An entry line is `matno block i j value` (1-based, i <= j, matno 0 for F_0);
a negative block size marks a diagonal block.
"""


def _number(v):
    """Shortest text that reads back as the same double ('1', '-0.25')."""
    if v == int(v) and abs(v) < 1e15:
        return str(int(v))
    return repr(float(v))


class SDPAProblem:
    """An SDPA problem built entry by entry.

    Entries are kept in a dict keyed by (matno, block, i, j) with 1-based i <= j,
    so adding to the same position sums and the file is written in sorted order.
    """

    def __init__(self, m, block_sizes, comments=()):
        self.m = m
        self.block_sizes = list(block_sizes)
        self.c = [0.0] * m
        self.entries = {}
        self.comments = list(comments)

    def add(self, matno, block, i, j, value):
        """Adds value at (i, j) of F_matno's block (1-based; the pair is sorted)."""
        if not (0 <= matno <= self.m and 1 <= block <= len(self.block_sizes)):
            raise ValueError(f"entry ({matno}, {block}) outside the problem")
        size = abs(self.block_sizes[block - 1])
        if i > j:
            i, j = j, i
        if not (1 <= i and j <= size) or (self.block_sizes[block - 1] < 0 and i != j):
            raise ValueError(f"entry ({i}, {j}) outside block {block} of size {self.block_sizes[block - 1]}")
        key = (matno, block, i, j)
        self.entries[key] = self.entries.get(key, 0.0) + value

    def text(self):
        lines = [f'"{c}' for c in self.comments]
        lines.append(f"{self.m} = mdim")
        lines.append(f"{len(self.block_sizes)} = nblocks")
        lines.append(" ".join(str(s) for s in self.block_sizes))
        lines.append(" ".join(_number(v) for v in self.c))
        for key in sorted(self.entries):
            v = self.entries[key]
            if v != 0.0:
                lines.append("%d %d %d %d %s" % (key + (_number(v),)))
        return "\n".join(lines) + "\n"

    def write(self, path):
        with open(path, "w") as fh:
            fh.write(self.text())


def read_sdpa(path):
    """Reads an SDPA sparse file: returns (m, block sizes, c, entry list).

    Each entry is (matno, block, i, j, value) as written in the file.
    """
    with open(path) as fh:
        lines = [l for l in fh if l.strip() and l.lstrip()[0] not in "\"*"]
    if len(lines) < 3:
        raise ValueError(f"{path}: too short for an SDPA file")
    clean = str.maketrans(",(){}", "     ")
    m = int(lines[0].translate(clean).split()[0])
    nblocks = int(lines[1].translate(clean).split()[0])
    tokens = " ".join(lines[2:]).translate(clean).split()
    sizes = [int(float(t)) for t in tokens[:nblocks]]
    c = [float(t) for t in tokens[nblocks:nblocks + m]]
    rest = tokens[nblocks + m:]
    if len(sizes) != nblocks or len(c) != m or len(rest) % 5:
        raise ValueError(f"{path}: truncated SDPA file")
    entries = [(int(rest[k]), int(rest[k + 1]), int(rest[k + 2]), int(rest[k + 3]), float(rest[k + 4]))
               for k in range(0, len(rest), 5)]
    return m, sizes, c, entries


def read_graph(path):
    """Reads a graph: returns (number of vertices, sorted list of edges (i, j), 0-based, i < j).

    An SDPA file gives the graph of the off-diagonal nonzeros of F_0's first
    block (the graph of a max-cut problem such as maxG11); any other file is an
    edge list, one `i j` pair of 1-based vertices a line (lines starting with #
    are comments), whose vertices are 1 to the largest number named.
    """
    if path.endswith(".dat-s"):
        _, sizes, _, entries = read_sdpa(path)
        n = abs(sizes[0])
        edges = {(i - 1, j - 1) for k, b, i, j, v in entries if k == 0 and b == 1 and i != j and v != 0.0}
        return n, sorted(edges)
    edges = set()
    with open(path) as fh:
        for number, line in enumerate(fh, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            try:
                i, j = int(words[0]), int(words[1])
            except (ValueError, IndexError):
                raise ValueError(f"{path}:{number}: expected two vertex numbers") from None
            if i < 1 or j < 1:
                raise ValueError(f"{path}:{number}: vertex numbers start at 1")
            if i != j:
                edges.add((min(i, j) - 1, max(i, j) - 1))
    n = max((j for _, j in edges), default=-1) + 1
    return n, sorted(edges)
