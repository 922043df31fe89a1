/* Structure of the factor: ordering of a pattern, symbolic factorisation with
 * supernodes, the dense-update groups of the last supernode, the package's
 * dense form, and release.  Built once per pattern; the numeric phase only
 * fills and refactors the values. */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sparsechol.h"

namespace {

/* A record with every array of n (snode n + 1) allocated. */
int CreateFactor(int n, const char *tag, CholFactor **out) {
  *out = nullptr;
  CholFactor *cf = (CholFactor *)std::calloc(1, sizeof(CholFactor));
  if (!cf) return ExitProc(101, tag);
  cf->n = n;
  cf->ncol = n;
  cf->worklen = n;
  cf->tinypivot = 1e-35;
  cf->cachesize = 256;
  cf->cacheunit = 1000;
  cf->reserved = 0;
  if (IntAlloc(n, tag, &cf->instart) || IntAlloc(n, tag, &cf->incount) || DblAlloc(n, tag, &cf->diag) ||
      DblAlloc(n, tag, &cf->sqrtdiag) || IntAlloc(n, tag, &cf->colsub) || IntAlloc(n, tag, &cf->colval) ||
      IntAlloc(n, tag, &cf->collen) || IntAlloc(n, tag, &cf->perm) || IntAlloc(n, tag, &cf->invp) ||
      IntAlloc(n + 1, tag, &cf->snode)) {
    CholFree(&cf);
    return 1;
  }
  *out = cf;
  return 0;
}

/* Last supernodes of at least this order are factored through LAPACK. */
constexpr int kDenseLastMin = 48;

int AllocWork(CholFactor *cf) {
  if (IntAlloc(3 * cf->worklen, "cf, iwork", &cf->iwork)) return 1;
  if (DblAlloc(2 * cf->worklen, "cf, dwork", &cf->dwork)) return 1;
  /* The dense copy is an option: without the memory the packed kernels serve. */
  DblFree(&cf->lastdense);
  // The last supernode runs from its first column to the end. The limit on the square keeps nlast
  // * nlast within an int: 46340 passes, 46341 does not.
  cf->nlast = cf->nsnode > 0 ? cf->n - cf->snode[cf->nsnode - 1] : 0;
  if (cf->nlast >= kDenseLastMin && (long)cf->nlast * cf->nlast <= 2147483647L)
    cf->lastdense = (double *)std::calloc((size_t)cf->nlast * (size_t)cf->nlast, sizeof(double));
  return 0;
}

// The values of a column follow those of the one before: lengths 3, 2, 0 give starts 0, 3, 5.
// collen must be final before the call.
void ColumnStarts(CholFactor *cf) {
  int n = cf->n;
  if (n == 0) return;
  cf->colval[0] = 0;
  for (int j = 1; j < n; j++) cf->colval[j] = cf->colval[j - 1] + cf->collen[j - 1];
}

/* Pattern in permuted numbering: each position a lists the positions b > a
 * adjacent to it, ascending and without repeats; two counting passes. */
int PermutePattern(CholFactor *cf) {
  int n = cf->n, innz = cf->innz;
  int *invp = cf->invp, *cnt = nullptr, *pssub = nullptr, *newsub = nullptr;
  if (IntAlloc(n + 1, "pssub, ChlSymb", &cnt) || IntAlloc(innz, "pssub, ChlSymb", &pssub) ||
      IntAlloc(innz, "pssub, ChlSymb", &newsub)) {
    IntFree(&cnt);
    IntFree(&pssub);
    return 1;
  }
  /* Pass 1: every pair under its larger position. */
  for (int i = 0; i < n; i++) {
    for (int q = cf->instart[i]; q < cf->instart[i] + cf->incount[i]; q++) {
      int a = invp[i], b = invp[cf->insub[q]];
      // Counts are kept one place up, so that the running sums below turn cnt[k] into the start of
      // list k. A pair at positions 4 and 1 counts at cnt[5].
      if (a != b) cnt[(a > b ? a : b) + 1]++;
    }
  }
  for (int k = 0; k < n; k++) cnt[k + 1] += cnt[k];
  for (int i = 0; i < n; i++) {
    for (int q = cf->instart[i]; q < cf->instart[i] + cf->incount[i]; q++) {
      int a = invp[i], b = invp[cf->insub[q]];
      if (a == b) continue;
      int hi = a > b ? a : b, lo = a > b ? b : a;
      pssub[cnt[hi]++] = lo;
    }
  }
  /* cnt[k] is now the end of list k; its start is cnt[k - 1] (0 for k = 0). */
  int total = n > 0 ? cnt[n - 1] : 0;
  /* Pass 2: transpose, visiting the larger positions in increasing order. */
  int *cnt2 = cf->incount;
  // The input counts and starts are no longer needed, and their arrays are reused for the new
  // pattern. A failed allocation above returns before this point and leaves the input pattern
  // intact.
  iZero(n, cnt2);
  for (int q = 0; q < total; q++) cnt2[pssub[q]]++;
  int *start = cf->instart;
  int s = 0;
  for (int k = 0; k < n; k++) {
    start[k] = s;
    s += cnt2[k];
    cnt2[k] = 0;
  }
  for (int hi = 0; hi < n; hi++) {
    int b = hi == 0 ? 0 : cnt[hi - 1];
    for (int q = b; q < cnt[hi]; q++) {
      int lo = pssub[q];
      newsub[start[lo] + cnt2[lo]++] = hi;
    }
  }
  /* Drop repeated pairs (ascending lists: repeats are adjacent). */
  int w = 0;
  // The write position w cannot pass the read position, so the lists close up in place; start[k]
  // is read before it is replaced. A list 3, 3, 5 becomes 3, 5 and w grows by 2.
  for (int k = 0; k < n; k++) {
    int b = start[k], e = start[k] + cnt2[k];
    start[k] = w;
    for (int q = b; q < e; q++)
      if (q == b || newsub[q] != newsub[q - 1]) newsub[w++] = newsub[q];
    cnt2[k] = w - start[k];
  }
  IntFree(&cnt);
  IntFree(&pssub);
  IntFree(&cf->insub);
  cf->insub = newsub;
  cf->innz = w;
  return 0;
}

/* Sorts the first-column list of every supernode by a counting pass. */
int SortSupernodeLists(CholFactor *cf, int *buf, int used) {
  int n = cf->n, ns = cf->nsnode;
  int *rc = nullptr, *tusub = nullptr, *wp = nullptr;
  if (IntAlloc(n + 1, "tusub, ChlSymb", &rc) || IntAlloc(used, "tusub, ChlSymb", &tusub) ||
      IntAlloc(ns, "tusub, ChlSymb", &wp)) {
    IntFree(&rc);
    IntFree(&tusub);
    return 1;
  }
  // Just the first column's list is stored; the later columns of a supernode use its tail. Sorting
  // puts the supernode's own columns in front, so that column f + 1 finds its rows one place after
  // those of f.
  for (int s = 0; s < ns; s++) {
    int f = cf->snode[s];
    for (int q = cf->colsub[f]; q < cf->colsub[f] + cf->collen[f]; q++) rc[buf[q] + 1]++;
  }
  for (int r = 0; r < n; r++) rc[r + 1] += rc[r];
  for (int s = 0; s < ns; s++) {
    int f = cf->snode[s];
    for (int q = cf->colsub[f]; q < cf->colsub[f] + cf->collen[f]; q++) tusub[rc[buf[q]]++] = s;
    wp[s] = cf->colsub[f];
  }
  /* rc[r] is now the end of bucket r. */
  for (int r = 0; r < n; r++) {
    int b = r == 0 ? 0 : rc[r - 1];
    // tusub has kept which supernodes own row r, so buf can be overwritten; taking r in increasing
    // order leaves the lists ascending.
    for (int q = b; q < rc[r]; q++) buf[wp[tusub[q]]++] = r;
  }
  IntFree(&rc);
  IntFree(&tusub);
  IntFree(&wp);
  return 0;
}

/* Context of the comparison of dense-update candidates (one solve at a time). */
const CholFactor *g_cmp_factor = nullptr;
const int *g_cmp_pos = nullptr;
const int *g_cmp_cnt = nullptr;

/* Orders supernodes by their set of rows inside the last supernode, then by number. */
int CompareTails(const void *pa, const void *pb) {
  int a = *(const int *)pa, b = *(const int *)pb;
  const CholFactor *cf = g_cmp_factor;
  int ca = g_cmp_cnt[a], cb = g_cmp_cnt[b];
  // Length comes first, then the rows themselves, which brings equal sets next to each other. The
  // final comparison by number makes the order definite, as qsort does not promise to keep equal
  // items in order.
  if (ca != cb) return ca < cb ? -1 : 1;
  const int *ra = cf->usub + cf->colsub[cf->snode[a]] + g_cmp_pos[a];
  const int *rb = cf->usub + cf->colsub[cf->snode[b]] + g_cmp_pos[b];
  for (int k = 0; k < ca; k++)
    if (ra[k] != rb[k]) return ra[k] < rb[k] ? -1 : 1;
  return a < b ? -1 : (a > b ? 1 : 0);
}

int SameTail(const CholFactor *cf, const int pos[], const int cnt[], int a, int b) {
  if (cnt[a] != cnt[b]) return 0;
  const int *ra = cf->usub + cf->colsub[cf->snode[a]] + pos[a];
  const int *rb = cf->usub + cf->colsub[cf->snode[b]] + pos[b];
  return std::memcmp(ra, rb, sizeof(int) * (size_t)cnt[a]) == 0;
}

}  // namespace

/* Groups the supernodes before the last one by their set of rows inside the
 * last supernode; the updates of each group into the last supernode are
 * deferred and applied together.  work: 4n ints. */
extern "C" int DetectDenseNodes(CholFactor *cf, int *work) {
  int n = cf->n, ns = cf->nsnode;
  cf->deferred = ns > 0 ? 1 : 0;
  cf->ndgroup = 0;
  cf->ndcols = 0;
  IntFree(&cf->dhead);
  IntFree(&cf->dsub);
  IntFree(&cf->dbeg);
  int *pos = work, *cnt = work + n, *cand = work + 2 * n;
  int c = ns > 0 ? cf->snode[ns - 1] : 0;
  int ncand = 0;
  for (int s = 0; s + 1 < ns; s++) {
    int f = cf->snode[s];
    const int *rows = cf->usub + cf->colsub[f];
    // Rows ascend, so those inside the last supernode, from column c on, form the tail of the list
    // and are found from its end.
    int len = cf->collen[f], p = len;
    while (p > 0 && rows[p - 1] >= c) p--;
    pos[s] = p;
    cnt[s] = len - p;
    if (cnt[s] > 0) cand[ncand++] = s;
  }
  g_cmp_factor = cf;
  g_cmp_pos = pos;
  g_cmp_cnt = cnt;
  if (ncand > 1) std::qsort(cand, (size_t)ncand, sizeof(int), CompareTails);
  int groups = 0;
  for (int k = 0; k < ncand; k++)
    if (k == 0 || !SameTail(cf, pos, cnt, cand[k - 1], cand[k])) groups++;
  if (IntAlloc(groups + 1, "sf->dhead, DetectDenseNodes", &cf->dhead) ||
      IntAlloc(ns, "sf->dsub, DetectDenseNodes", &cf->dsub) || IntAlloc(ns, "sf->dbeg, DetectDenseNodes", &cf->dbeg))
    return 1;
  // Group k takes the places dhead[k] to dhead[k + 1] - 1 of dsub, which names the supernodes, and
  // of dbeg, which tells where in their lists the rows inside the last supernode begin. Candidates
  // A, B, C with A and B alike give dhead 0, 2, 3 and two groups.
  cf->dhead[0] = 0;
  for (int k = 0; k < ncand; k++) {
    int s = cand[k];
    if (k > 0 && !SameTail(cf, pos, cnt, cand[k - 1], s)) cf->dhead[++cf->ndgroup] = k;
    cf->dsub[k] = s;
    cf->dbeg[k] = pos[s];
    cf->ndcols += cf->snode[s + 1] - cf->snode[s];
  }
  if (ncand > 0) cf->dhead[++cf->ndgroup] = ncand;
  return 0;
}

// Returns 1 on success and 0 on failure. Walks the columns in elimination order: a column's rows
// are its own pattern joined with the rows of the supernodes queued at it, and it either extends
// the last supernode or opens a new one. A supernode is queued at the smallest row below it, whose
// column then passes its rows on.
extern "C" int ChlSymb(CholFactor *cf, long fill) {
  int n = cf->n;
  for (int k = 0; k < n; k++) cf->invp[cf->perm[k]] = k;
  if (PermutePattern(cf)) return 0;
  if (fill < 0 || fill + n > 2147483647L) return ExitProc(101, "usub, ChlSymb"), 0;

  int *buf = nullptr, *head = nullptr, *nextsn = nullptr, *mark = nullptr;
  int ok = 0;
  if (IntAlloc((int)(fill + n), "usub, ChlSymb", &buf) || IntAlloc(n, "link, ChlSymb", &head) ||
      IntAlloc(n, "link, ChlSymb", &nextsn) || IntAlloc(n, "mark, ChlSymb", &mark))
    goto done;
  {
    // head[p] starts the queue of supernodes waiting for column p, nextsn links it, and n ends it.
    for (int k = 0; k < n; k++) head[k] = nextsn[k] = n;
    int *gather = buf + fill;
    int nsnode = 0, used = 0;
    int *snode = cf->snode, *colsub = cf->colsub, *collen = cf->collen;
    snode[0] = 0;
    for (int j = 0; j < n; j++) {
      int k = cf->incount[j];
      const int *rows = cf->insub + cf->instart[j];
      // Nothing is queued here, so the rows are the column's own pattern. That list ascends, which
      // makes rows[0] the row to queue at.
      if (head[j] == n) {
        if (used + k > fill) {
          ExitProc(100, nullptr);
          goto done;
        }
        snode[nsnode + 1] = snode[nsnode] + 1;
        collen[j] = k;
        colsub[j] = used;
        for (int q = 0; q < k; q++) buf[used + q] = rows[q];
        if (k > 0) {
          nextsn[nsnode] = head[rows[0]];
          head[rows[0]] = nsnode;
        }
        nsnode++;
        used += k;
      } else {
        int cnt = 0, inchain = 0;
        mark[j] = 1;
        for (int q = 0; q < k; q++) {
          mark[rows[q]] = 1;
          gather[cnt++] = rows[q];
        }
        for (int s = head[j]; s != n; s = nextsn[s]) {
          if (s == nsnode - 1) inchain = 1;
          int f = snode[s];
          for (int q = colsub[f]; q < colsub[f] + collen[f]; q++) {
            int r = buf[q];
            if (r > j && !mark[r]) {
              mark[r] = 1;
              gather[cnt++] = r;
            }
          }
        }
        mark[j] = 0;
        int p = n;
        for (int q = 0; q < cnt; q++) {
          mark[gather[q]] = 0;
          if (gather[q] < p) p = gather[q];
        }
        int f = nsnode > 0 ? snode[nsnode - 1] : 0;
        // The last supernode, starting at f, contributes collen[f] - (j - f) rows beyond j, and
        // these are already gathered. An equal count therefore means an equal set, and j can join.
        // With f = 4, collen[f] = 5 and j = 6 that is 3 rows.
        if (inchain && cnt == collen[f] - (j - f)) {
          int b = colsub[j - 1], e = b + collen[j - 1], q = b;
          while (q < e && buf[q] != j) q++;
          if (q == e) {
            ExitProc(100, nullptr);
            goto done;
          }
          // Moving j to the front of the previous column's list lets column j use the rest of it,
          // so joining takes no new room.
          iSwap(b, q, buf);
          snode[nsnode] += 1;
          colsub[j] = colsub[j - 1] + 1;
          collen[j] = collen[j - 1] - 1;
          if (buf[colsub[j] - 1] != j) {
            ExitProc(100, nullptr);
            goto done;
          }
          if (p != n) {
            // The queue of column j has been walked already, so the supernode's link may be reused
            // for its next queue.
            nextsn[nsnode - 1] = head[p];
            head[p] = nsnode - 1;
          }
        } else {
          if (used + cnt > fill) {
            ExitProc(100, nullptr);
            goto done;
          }
          snode[nsnode + 1] = snode[nsnode] + 1;
          colsub[j] = used;
          collen[j] = cnt;
          for (int q = 0; q < cnt; q++) buf[used + q] = gather[q];
          if (p != n) {
            nextsn[nsnode] = head[p];
            head[p] = nsnode;
          }
          nsnode++;
          used += cnt;
        }
      }
      if (collen[j] + 1 == n - j) {
        /* Column j is full to the last row: the rest is one dense supernode. */
        for (int i = j + 1; i < n; i++) {
          // With n = 10, j = 6 and 3 rows, columns 7, 8 and 9 get lengths 2, 1 and 0. The last
          // column meets the condition at the latest, with no rows.
          colsub[i] = colsub[i - 1] + 1;
          collen[i] = collen[i - 1] - 1;
          snode[nsnode] += 1;
        }
        break;
      }
    }
    cf->nsnode = nsnode;
    // DetectDenseNodes reads usub as ascending rows, so sorting and copying come before it.
    if (SortSupernodeLists(cf, buf, used)) goto done;
    if (cf->subcap < used || !cf->usub) {
      IntFree(&cf->usub);
      if (IntAlloc(used > 0 ? used : 1, "sf->usub, ChlSymb", &cf->usub)) goto done;
      cf->subcap = used;
    }
    for (int q = 0; q < used; q++) cf->usub[q] = buf[q];
    IntFree(&buf);
    int *tmp = nullptr;
    if (IntAlloc(4 * n, "i1nrow, ChlSymb", &tmp)) goto done;
    int info = DetectDenseNodes(cf, tmp);
    IntFree(&tmp);
    if (info) goto done;
    ColumnStarts(cf);
    for (int k = 0; k < n; k++) cf->invp[cf->perm[k]] = k;
    if (AllocWork(cf)) goto done;
    ok = 1;
  }
done:
  IntFree(&buf);
  IntFree(&head);
  IntFree(&nextsn);
  IntFree(&mark);
  return ok;
}

// Returns 1 with the record in out, or 0 with out null. lists holds the neighbours of node 0, then
// those of node 1 and so on, counts[i] of them for node i. A pair may be given from either side or
// from both, and a node listed as its own neighbour is ignored.
extern "C" int SymbProc(const int counts[], const int lists[], int n, CholFactor **out) {
  *out = nullptr;
  if (n < 1 || !counts) return ExitProc(100, "pattern, SymbProc"), 0;
  long innz = 0;
  for (int i = 0; i < n; i++) {
    if (counts[i] < 0) return ExitProc(100, "pattern, SymbProc"), 0;
    innz += counts[i];
  }
  // The bound keeps twice the pair count, the room that OrderGraphCreate computes, inside an int:
  // 2000000000 at most.
  if (innz > 1000000000L || (innz > 0 && !lists)) return ExitProc(100, "pattern, SymbProc"), 0;
  for (long q = 0; q < innz; q++)
    if (lists[q] < 0 || lists[q] >= n) return ExitProc(100, "pattern, SymbProc"), 0;

  CholFactor *cf = nullptr;
  if (CreateFactor(n, "sdt->sf, SymbProc", &cf)) return 0;
  cf->innz = (int)innz;
  if (IntAlloc(cf->innz, "cf, SymbProc", &cf->insub)) {
    CholFree(&cf);
    return 0;
  }
  for (int i = 0, s = 0; i < n; i++) {
    cf->instart[i] = s;
    cf->incount[i] = counts[i];
    s += counts[i];
  }
  for (long q = 0; q < innz; q++) cf->insub[q] = lists[q];

  /* Degrees (held in perm meanwhile) and the quotient graph. */
  int *degree = cf->perm;
  iZero(n, degree);
  int pairs = 0;
  for (int i = 0; i < n; i++) {
    for (int q = cf->instart[i]; q < cf->instart[i] + counts[i]; q++) {
      int j = cf->insub[q];
      // Self pairs are left out and repeats counted, just as OrderGraphAddPair stores them, so the
      // lists fill their room to the last slot.
      if (j == i) continue;
      degree[i]++;
      degree[j]++;
      pairs++;
    }
  }
  OrderGraph *g = nullptr;
  if (OrderGraphCreate(n, pairs, &g) || InitMmd(g, degree)) {
    OrderGraphFree(&g);
    CholFree(&cf);
    return 0;
  }
  for (int i = 0; i < n; i++)
    for (int q = cf->instart[i]; q < cf->instart[i] + counts[i]; q++) OrderGraphAddPair(g, i, cf->insub[q]);
  // InitMmd has taken over the degrees by now, so perm is free to receive the order.
  int ordered = GetOrder(g, cf->perm);
  long fill = g->fill;
  OrderGraphFree(&g);
  if (!ordered || !ChlSymb(cf, fill)) {
    CholFree(&cf);
    return 0;
  }
  // CholAllocValues returns 1 also when the present room is enough, so success is judged by
  // comparing valcap with the end of the last column.
  CholAllocValues(cf, "cf, PspSymb");
  if (cf->valcap < cf->colval[n - 1] + cf->collen[n - 1]) {
    CholFree(&cf);
    return 0;
  }
  *out = cf;
  return 1;
}

// Returns 0 on success and 1 on failure, the opposite of SymbProc. One supernode covers the n
// columns, so neither an ordering nor a symbolic pass is needed.
extern "C" int CholDenseSymb(int n, CholFactor **out) {
  *out = nullptr;
  if (n < 1) return 1;
  CholFactor *cf = nullptr;
  if (CreateFactor(n, nullptr, &cf)) return 1;
  cf->innz = (int)((long)n * (n - 1) / 2);
  IntFree(&cf->instart);
  IntFree(&cf->incount);
  for (int k = 0; k < n; k++) cf->perm[k] = k;
  /* The permutation, its inverse, the column starts and the row lists are
   * all the identity: share one array. */
  IntFree(&cf->invp);
  IntFree(&cf->colsub);
  cf->sharedperm = 1;
  cf->invp = cf->perm;
  cf->colsub = cf->perm;
  // usub starts one entry into perm, so usub[q] is q + 1 and column j, starting at j, lists j + 1
  // onward. For n = 4 column 1 has two rows, usub[1] = 2 and usub[2] = 3.
  cf->usub = cf->perm + 1;
  cf->subcap = n - 1;
  for (int j = 0; j < n; j++) cf->collen[j] = n - 1 - j;
  ColumnStarts(cf);
  cf->nsnode = 1;
  cf->snode[0] = 0;
  cf->snode[1] = n;
  int *tmp = nullptr;
  if (IntAlloc(4 * n, "i1nrow, ChlSymb", &tmp) || DetectDenseNodes(cf, tmp) || AllocWork(cf)) {
    IntFree(&tmp);
    CholFree(&cf);
    return 1;
  }
  IntFree(&tmp);
  CholAllocValues(cf, "cf, PspSymb");
  if ((long)cf->valcap < (long)n * (n - 1) / 2) {
    CholFree(&cf);
    return 1;
  }
  *out = cf;
  return 0;
}

// Returns 0 after a new allocation and 1 otherwise, so callers look at valcap. Old values are
// dropped, not copied, and valcap is cleared first so that a failure leaves it at 0.
extern "C" int CholAllocValues(CholFactor *cf, const char *tag) {
  long s = 0;
  for (int j = 0; j < cf->n; j++) s += cf->collen[j];
  if (cf->valcap >= s) return 1;
  DblFree(&cf->values);
  cf->valcap = 0;
  if (s > 2147483647L || DblAlloc((int)s, tag, &cf->values)) return 1;
  cf->valcap = (int)s;
  return 0;
}

extern "C" void CholFree(CholFactor **pcf) {
  CholFactor *cf = *pcf;
  if (!cf) return;
  IntFree(&cf->instart);
  IntFree(&cf->incount);
  IntFree(&cf->insub);
  DblFree(&cf->diag);
  DblFree(&cf->sqrtdiag);
  IntFree(&cf->colval);
  IntFree(&cf->collen);
  DblFree(&cf->values);
  // With shared arrays these three pointers lead into perm, which is freed once below; usub is not
  // even the start of a block.
  if (cf->sharedperm) {
    cf->invp = nullptr;
    cf->colsub = nullptr;
    cf->usub = nullptr;
  } else {
    IntFree(&cf->invp);
    IntFree(&cf->colsub);
    IntFree(&cf->usub);
  }
  IntFree(&cf->perm);
  IntFree(&cf->snode);
  IntFree(&cf->dhead);
  IntFree(&cf->dsub);
  IntFree(&cf->dbeg);
  IntFree(&cf->iwork);
  DblFree(&cf->dwork);
  DblFree(&cf->lastdense);
  std::free(cf);
  *pcf = nullptr;
}
