/* Fill-reducing ordering: multiple minimum degree on a quotient graph with
 * supervariables (indistinguishable nodes merged), external degrees, element
 * absorption, mass elimination and outmatching, driven by integer bucket
 * lists.  All node lists share one store of twice the number of input pairs:
 * a new element's list takes the room of the lists it replaces, and
 * OrderCompact closes the gaps instead of reallocating. */
#include <cstdio>
#include <cstdlib>

#include "sparsechol.h"

/* ---------------- Bucket lists ---------------- */

extern "C" int BucketCreate(int nitems, int maxkey, DegreeBuckets **out) {
  *out = nullptr;
  DegreeBuckets *b = (DegreeBuckets *)std::calloc(1, sizeof(DegreeBuckets));
  if (!b) return ExitProc(101, "xt, GetOrder");
  b->nitems = nitems;
  b->maxkey = maxkey;
  // The value maxkey + 1 marks an item that is in no list, and nitems, one past the last item,
  // ends a chain and stands for an exhausted cursor. With 5 items and maxkey 6 these marks are 7
  // and 5.
  b->nokey = maxkey + 1;
  b->cursor = nitems;
  b->minkey = b->nokey;
  b->count = 0;
  if (IntAlloc(maxkey + 1, "xt, GetOrder", &b->head) || IntAlloc(nitems, "xt, GetOrder", &b->key) ||
      IntAlloc(nitems, "xt, GetOrder", &b->next) || IntAlloc(nitems, "xt, GetOrder", &b->prev)) {
    BucketFree(&b);
    return 1;
  }
  for (int k = 0; k <= maxkey; k++) b->head[k] = nitems;
  for (int i = 0; i < nitems; i++) {
    b->key[i] = b->nokey;
    b->next[i] = nitems;
    b->prev[i] = nitems;
  }
  *out = b;
  return 0;
}

extern "C" void BucketFree(DegreeBuckets **pb) {
  DegreeBuckets *b = *pb;
  if (!b) return;
  IntFree(&b->head);
  IntFree(&b->key);
  IntFree(&b->next);
  IntFree(&b->prev);
  std::free(b);
  *pb = nullptr;
}

extern "C" int BucketNext(DegreeBuckets *b) {
  int none = b->nitems;
  if (b->cursor == none) return 0;
  int nx = b->next[b->cursor];
  if (nx != none) {
    b->cursor = nx;
    return 1;
  }
  for (int k = b->key[b->cursor] + 1; k <= b->maxkey; k++) {
    if (b->head[k] != none) {
      b->cursor = b->head[k];
      return 1;
    }
  }
  b->cursor = none;
  return 0;
}

extern "C" int BucketRemove(DegreeBuckets *b, int item) {
  int none = b->nitems;
  if (item < 0 || item >= none || b->key[item] == b->nokey) return 1;
  if (b->count <= 0) return ExitProc(100, nullptr);
  b->count--;
  // The cursor must leave the item while its link and key are still valid. A walk therefore goes
  // on by itself after a removal, and a caller that stepped again would skip an item.
  if (b->cursor == item) BucketNext(b);
  int k = b->key[item];
  int p = b->prev[item], nx = b->next[item];
  if (p != none)
    b->next[p] = nx;
  else
    b->head[k] = nx;
  if (nx != none) b->prev[nx] = p;
  b->key[item] = b->nokey;
  b->next[item] = none;
  b->prev[item] = none;
  // The minimum moves when its own bucket runs empty, and the search goes upward because nothing
  // lies below it. With buckets 2 and 5 filled, losing the last item of 2 makes the minimum 5.
  if (b->head[k] == none && k == b->minkey) {
    b->minkey = b->nokey;
    for (int kk = k + 1; kk <= b->maxkey; kk++) {
      if (b->head[kk] != none) {
        b->minkey = kk;
        break;
      }
    }
  }
  return 0;
}

extern "C" int BucketInsert(DegreeBuckets *b, int item, int key) {
  int none = b->nitems;
  if (item < 0 || item >= none || key < 0 || key > b->maxkey) return ExitProc(100, nullptr);
  if (b->key[item] != b->nokey) BucketRemove(b, item);
  int h = b->head[key];
  b->next[item] = h;
  b->prev[item] = none;
  if (h != none) b->prev[h] = item;
  b->head[key] = item;
  b->key[item] = key;
  b->count++;
  if (key < b->minkey) b->minkey = key;
  return 0;
}

extern "C" int BucketFirst(DegreeBuckets *b) {
  if (b->minkey == b->nokey) {
    b->cursor = b->nitems;
    if (b->count != 0) ExitProc(100, nullptr);
    return 0;
  }
  b->cursor = b->head[b->minkey];
  return 1;
}

extern "C" int BucketCurrent(DegreeBuckets *b, int *item, int *key) {
  if (b->cursor == b->nitems) return 0;
  *item = b->cursor;
  *key = b->key[b->cursor];
  return 1;
}

/* ---------------- Quotient graph storage ---------------- */

extern "C" int OrderGraphCreate(int n, int npairs, OrderGraph **out) {
  const char *tag = "od, PspSymbo";
  *out = nullptr;
  OrderGraph *g = (OrderGraph *)std::calloc(1, sizeof(OrderGraph));
  if (!g) return ExitProc(101, tag);
  g->n = n;
  g->room = 2 * npairs;
  g->first = n;
  g->last = n;
  if (IntAlloc(g->room, tag, &g->store) || IntAlloc(n, tag, &g->start) || IntAlloc(n, tag, &g->length) ||
      IntAlloc(n, tag, &g->capacity) || IntAlloc(n, tag, &g->elements) || IntAlloc(n, tag, &g->prev) ||
      IntAlloc(n, tag, &g->next)) {
    OrderGraphFree(&g);
    return 1;
  }
  *out = g;
  return 0;
}

extern "C" void OrderGraphFree(OrderGraph **pg) {
  OrderGraph *g = *pg;
  if (!g) return;
  IntFree(&g->store);
  IntFree(&g->start);
  IntFree(&g->length);
  IntFree(&g->capacity);
  IntFree(&g->elements);
  IntFree(&g->prev);
  IntFree(&g->next);
  std::free(g);
  *pg = nullptr;
}

// Gives node i room for degree[i] neighbours directly behind node i - 1 and chains the nodes in
// that storage order; the lists stay empty until OrderGraphAddPair fills them. Degrees 2, 1, 1
// give starts 0, 2, 3 and 4 used slots, the room for two pairs.
extern "C" int InitMmd(OrderGraph *g, const int degree[]) {
  int n = g->n;
  if (n == 0) {
    g->used = 0;
    return 0;
  }
  g->start[0] = 0;
  for (int i = 1; i < n; i++) g->start[i] = g->start[i - 1] + degree[i - 1];
  for (int i = 0; i < n; i++) {
    g->capacity[i] = degree[i];
    g->length[i] = 0;
    g->elements[i] = 0;
    g->prev[i] = i == 0 ? n : i - 1;
    g->next[i] = i == n - 1 ? n : i + 1;
  }
  g->first = 0;
  g->last = n - 1;
  g->used = g->start[n - 1] + degree[n - 1];
  g->fill = 0;
  if (g->room < g->used) return ExitProc(101, "InitMmd");
  return 0;
}

extern "C" int OrderGraphAddPair(OrderGraph *g, int i, int j) {
  if (i == j) return 0;
  if (i < 0 || j < 0 || i >= g->n || j >= g->n) return ExitProc(100, nullptr);
  if (g->length[i] >= g->capacity[i] || g->length[j] >= g->capacity[j]) return ExitProc(100, nullptr);
  g->store[g->start[i] + g->length[i]++] = j;
  g->store[g->start[j] + g->length[j]++] = i;
  return 0;
}

// Slides the lists of the remaining nodes down over the gaps. This works in place because the
// chain runs in order of increasing start, so writing cannot overtake reading. Starts and
// capacities change, so values read before the call are stale afterwards.
extern "C" int OrderCompact(OrderGraph *g, const int status[]) {
  int n = g->n;
  int pos = 0, newfirst = n, newlast = n;
  int *st = g->store;
  for (int x = g->first; x != n;) {
    int nx = g->next[x];
    if (status[x] != 0) {
      int s = g->start[x], ep = g->elements[x], len = g->length[x];
      int keep = pos;
      // The front part of a list names elements and is kept while they have status 3; the rest
      // names variables, kept while their status is not 0.
      for (int p = s; p < s + ep; p++)
        if (status[st[p]] == 3) st[keep++] = st[p];
      int newep = keep - pos;
      for (int p = s + ep; p < s + len; p++)
        if (status[st[p]] != 0) st[keep++] = st[p];
      g->start[x] = pos;
      g->elements[x] = newep;
      g->length[x] = keep - pos;
      g->capacity[x] = keep - pos;
      pos = keep;
      g->prev[x] = newlast;
      g->next[x] = n;
      if (newlast != n)
        g->next[newlast] = x;
      else
        newfirst = x;
      newlast = x;
    }
    x = nx;
  }
  g->first = newfirst;
  g->last = newlast;
  g->used = pos;
  return 0;
}

// Moves v's list to the free end with room for size entries, compacting first if that end is too
// short. status[v] must not be 0, or the compaction drops v from the chain; EliminateNode
// therefore sets it to 3 before the call.
extern "C" int OdAdd(OrderGraph *g, const int status[], int v, int size) {
  int n = g->n;
  if (g->capacity[v] >= size) return 0;
  if (g->room - g->used < size) {
    OrderCompact(g, status);
    if (g->room - g->used < size) return ExitProc(101, "OdAdd");
  }
  int p = g->prev[v], nx = g->next[v];
  // The room given up lies directly behind the predecessor's and is added to it. Without a
  // predecessor it stays idle until the next compaction.
  if (p != n) g->capacity[p] += g->capacity[v];
  int s = g->start[v];
  for (int k = 0; k < g->length[v]; k++) g->store[g->used + k] = g->store[s + k];
  g->start[v] = g->used;
  g->capacity[v] = size;
  g->used += size;
  /* Move v to the end of the storage order. */
  if (p != n)
    g->next[p] = nx;
  else
    g->first = nx;
  if (nx != n)
    g->prev[nx] = p;
  else
    g->last = p;
  g->prev[v] = g->last;
  g->next[v] = n;
  if (g->last != n)
    g->next[g->last] = v;
  else
    g->first = v;
  g->last = v;
  return 0;
}

/* ---------------- Multiple minimum degree ---------------- */

namespace {

// status is 0 for a node that is numbered, merged or absorbed, 1 for an active variable, 2 for an
// outmatched one and 3 for an element. rlen counts the nodes merged into a representative, chain
// links them up to the end mark n, and oinfo names the outmatching node. Between eliminations
// marker rests at 1 for status 0 and at 0 otherwise, so one test skips both dead and already seen
// nodes.
struct Mmd {
  OrderGraph *g;
  DegreeBuckets *b;
  int n;
  int *order;
  int numbered;
  int *status, *marker, *rlen, *chain, *oinfo, *passflag;
  int *passlist, *reach, *flag, *elist, *examined, *cstack, *mgroup;
  int nreach, nelem;
};

/* Reach set of v (front of the reach buffer), its adjacent elements (back of
 * the buffer) and its degree in input nodes; prunes v's variable part. */
long ComputeReach(Mmd &M, int v) {
  OrderGraph *g = M.g;
  int n = M.n, *st = g->store, *marker = M.marker, *status = M.status;
  // The two ends of the buffer cannot meet: reached variables and elements are distinct nodes
  // other than v, so together they number at most n - 1.
  int nr = 0, ne = 0;
  M.nreach = 0;
  M.nelem = 0;
  if (g->length[v] == 0) return M.rlen[v];
  marker[v] = 1;
  int s = g->start[v], ep = g->elements[v], len = g->length[v];
  for (int p = s; p < s + ep; p++) {
    int e = st[p];
    if (status[e] == 0) continue;
    M.reach[n - 1 - ne++] = e;
    marker[e] = 1;
    int es = g->start[e], el = g->length[e];
    for (int q = es; q < es + el; q++) {
      int w = st[q];
      if (status[w] != 0 && !marker[w]) {
        M.reach[nr++] = w;
        marker[w] = 1;
      }
    }
  }
  // A variable already reached through an element is dropped from the list, as the element stands
  // for that edge. Repeats and dead nodes go by the same marker test.
  int keep = s + ep;
  for (int p = s + ep; p < s + len; p++) {
    int w = st[p];
    if (!marker[w]) {
      st[keep++] = w;
      marker[w] = 1;
      M.reach[nr++] = w;
    }
  }
  g->length[v] = keep - s;
  marker[v] = 0;
  // A node counts together with those merged into it, v's own included: rlen 1 for v and two
  // reached nodes with rlen 0 and 2 give 2 + 1 + 0 + 2 = 5.
  long d = nr + M.rlen[v];
  for (int k = 0; k < nr; k++) {
    marker[M.reach[k]] = 0;
    d += M.rlen[M.reach[k]];
  }
  for (int k = 0; k < ne; k++) marker[M.reach[n - 1 - k]] = 0;
  M.nreach = nr;
  M.nelem = ne;
  return d;
}

// d is the number of entries below the diagonal in v's column, and each merged node that follows
// has one fewer. With d = 5 and one merged node, fill grows by 5 + 4 = 9.
int NumberChain(Mmd &M, int v, long d) {
  int n = M.n;
  if (M.numbered >= n) return ExitProc(100, nullptr);
  M.order[M.numbered++] = v;
  M.g->fill += d;
  for (int x = M.chain[v]; x != n; x = M.chain[x]) {
    if (M.numbered >= n) return ExitProc(100, nullptr);
    d--;
    M.order[M.numbered++] = x;
    M.g->fill += d;
  }
  return 0;
}

/* The first member of the group becomes the representative. */
int MergeVariables(Mmd &M, const int group[], int k) {
  if (k <= 0) return M.n;
  int p = group[0];
  if (k == 1) return p;
  int n = M.n;
  for (int i = 1; i < k; i++) M.rlen[p] += M.rlen[group[i]] + 1;
  M.status[p] = 1;
  int tail = p;
  while (M.chain[tail] != n) tail = M.chain[tail];
  for (int i = 1; i < k; i++) {
    int q = group[i];
    M.status[q] = 0;
    M.marker[q] = 1;
    M.chain[tail] = q;
    tail = q;
    while (M.chain[tail] != n) tail = M.chain[tail];
    M.rlen[q] = 0;
  }
  return p;
}

// Numbers v and turns it into an element whose list is its reach set, replacing the elements next
// to it. The reach set must be taken before those elements get status 0, because ComputeReach
// skips them from then on. On return M.reach still holds the nodes whose degrees may have changed,
// for RunMmd to collect.
int EliminateNode(Mmd &M, int v) {
  OrderGraph *g = M.g;
  int n = M.n, *st = g->store, *status = M.status, *marker = M.marker, *flag = M.flag;
  long d = ComputeReach(M, v);
  int r = M.nreach, ne = M.nelem;
  BucketRemove(M.b, v);
  int numbered0 = M.numbered;
  if (NumberChain(M, v, d)) return 1;

  for (int k = 0; k < ne; k++) {
    int e = M.reach[n - 1 - k];
    status[e] = 0;
    marker[e] = 1;
  }
  marker[v] = 1;
  for (int k = 0; k < r; k++) marker[M.reach[k]] = 1;

  int nE = 0;
  for (int idx = 0; idx < r;) {
    int u = M.reach[idx];
    if (status[u] != 1 && status[u] != 2) return ExitProc(100, nullptr);
    int s = g->start[u], ep = g->elements[u], len = g->length[u];
    int keep = s;
    for (int p = s; p < s + ep; p++) {
      int e = st[p];
      if (status[e] == 3) {
        st[keep++] = e;
        if (!flag[e]) {
          flag[e] = 1;
          M.elist[nE++] = e;
        }
      }
    }
    int newep = keep - s;
    for (int p = s + ep; p < s + len; p++)
      if (!marker[st[p]]) st[keep++] = st[p];
    int newlen = keep - s;
    g->elements[u] = newep;
    g->length[u] = newlen;
    if (newlen > 0) {
      // u was reached through v or through an absorbed element, and that entry has just been
      // dropped, so a slot is free for v.
      if (newlen >= g->capacity[u]) return ExitProc(100, nullptr);
      int pos = s + newep;
      // v must end the element part, so the first variable moves to the back: e, a, b becomes e,
      // v, b, a.
      if (pos < s + newlen) st[s + newlen] = st[pos];
      st[pos] = v;
      g->elements[u]++;
      g->length[u]++;
      idx++;
    } else {
      /* Adjacent to nothing but the new element: numbered with v. */
      if (NumberChain(M, u, d - (M.numbered - numbered0))) return 1;
      // u keeps its bucket entry for now; RunMmd discards it there on seeing status 0. The last
      // reached node takes its place in the buffer, so idx stays to examine that one.
      status[u] = 0;
      marker[u] = 1;
      M.reach[idx] = M.reach[r - 1];
      r--;
    }
  }
  for (int k = 0; k < nE; k++) flag[M.elist[k]] = 0;
  M.nreach = r;

  if (r > 0) {
    status[v] = 3;
    g->elements[v] = 0;
    g->length[v] = 0;
    if (g->capacity[v] < r && OdAdd(g, status, v, r)) return 1;
    st = g->store;
    for (int k = 0; k < r; k++) st[g->start[v] + k] = M.reach[k];
    g->length[v] = r;

    int nex = 0;
    for (int k = 0; k < nE; k++) {
      int e = M.elist[k];
      if (status[e] != 3) continue;
      marker[e] = 1;
      int ncand = 0, nmg = 0, covered = 1;
      int es = g->start[e], el = g->length[e], keep = es;
      for (int p = es; p < es + el; p++) {
        int w = st[p];
        if (status[w] == 0) continue;
        st[keep++] = w;
        if (marker[w]) {
          M.cstack[ncand++] = w;
          if (!flag[w]) {
            // w joins the group if its list names nothing but e, v and nodes already gone. Such
            // nodes have the same neighbours and can be numbered together.
            int ws = g->start[w], wl = g->length[w], all = 1;
            for (int q = ws; q < ws + wl && all; q++)
              if (!marker[st[q]]) all = 0;
            if (all) M.mgroup[nmg++] = w;
            flag[w] = 1;
            M.examined[nex++] = w;
          }
        } else {
          covered = 0;
        }
      }
      marker[e] = 0;
      g->length[e] = keep - es;
      if (nmg > 0) {
        /* The member found last represents the group. */
        for (int a = 0, z = nmg - 1; a < z; a++, z--) {
          int t = M.mgroup[a];
          M.mgroup[a] = M.mgroup[z];
          M.mgroup[z] = t;
        }
        int p = MergeVariables(M, M.mgroup, nmg);
        status[p] = 1;
        for (int c = 0; c < ncand; c++) {
          // The representative sees just e and v, and w lies in both, so w reaches whatever p
          // reaches. It can wait behind p with status 2 and needs no degree meanwhile.
          int w = M.cstack[c];
          if (w != p && status[w] != 0) {
            status[w] = 2;
            M.oinfo[w] = p;
          }
        }
      }
      // With v covering 1, 2, 3, an element covering 2, 3 adds no edge and is absorbed, while one
      // covering 2, 7 stays.
      if (covered) {
        status[e] = 0;
        marker[e] = 1;
      }
    }
    for (int k = 0; k < nex; k++) flag[M.examined[k]] = 0;
  } else {
    status[v] = 0;
    marker[v] = 1;
  }
  marker[v] = status[v] == 0 ? 1 : 0;
  for (int k = 0; k < r; k++) {
    int w = M.reach[k];
    marker[w] = status[w] == 0 ? 1 : 0;
  }
  return 0;
}

int UpdateDegrees(Mmd &M, const int list[], int k) {
  for (int i = 0; i < k; i++) {
    int u = list[i];
    if (M.status[u] == 2) {
      int o = M.oinfo[u];
      // Once the outmatching node is numbered, merged or an element, u competes by its own degree
      // again.
      if (o == M.n || M.status[o] == 0 || M.status[o] == 3) M.status[u] = 1;
    }
    if (M.status[u] == 1) {
      long d = ComputeReach(M, u);
      // The key is the external degree, without the nodes merged into u: a result of 5 with rlen 1
      // gives key 4.
      if (BucketInsert(M.b, u, (int)(d - M.rlen[u]))) return 1;
    } else {
      BucketRemove(M.b, u);
    }
  }
  return 0;
}

void ReportNoNewNodes(Mmd &M) {
  std::printf("\n No new nodes e=%d  n=%d", M.numbered, M.n);
  std::printf(" Node status: ");
  for (int i = 0; i < M.n; i++) {
    if (M.status[i] == 1) std::printf("A\n");
    if (M.status[i] == 2) std::printf("\n O%d: rlen=%d oinfo=%d\n", i, M.rlen[i], M.oinfo[i]);
  }
  std::fflush(stdout);
  ExitProc(100, nullptr);
}

int RunMmd(Mmd &M) {
  OrderGraph *g = M.g;
  int n = M.n;
  for (int i = 0; i < n; i++) {
    M.rlen[i] = 0;
    M.chain[i] = n;
    M.oinfo[i] = n;
    M.marker[i] = 0;
    M.passflag[i] = 0;
    g->elements[i] = 0;
  }
  for (int i = 0; i < n; i++) {
    if (g->length[i] > 0) {
      M.status[i] = 1;
      if (BucketInsert(M.b, i, g->length[i])) return 1;
    } else {
      M.status[i] = 0;
      M.marker[i] = 1;
      M.order[M.numbered++] = i;
    }
  }
  while (M.numbered < n) {
    int v, k, kmin;
    if (!BucketFirst(M.b) || !BucketCurrent(M.b, &v, &kmin)) {
      ReportNoNewNodes(M);
      return 1;
    }
    // A pass eliminates nodes of the smallest degree that no earlier elimination of the pass has
    // touched. Touched ones have stale keys, so they wait in passlist and are recomputed once,
    // after the pass.
    int npass = 0;
    while (BucketCurrent(M.b, &v, &k) && k <= kmin) {
      if (M.status[v] != 1) {
        BucketRemove(M.b, v);
        continue;
      }
      // Stepping here serves both cases: a touched node is passed over, and EliminateNode can
      // unlink v without disturbing the cursor.
      BucketNext(M.b);
      if (M.passflag[v] != 0) continue;
      if (EliminateNode(M, v)) return 1;
      M.passflag[v] = 2;
      M.passlist[npass++] = v;
      for (int q = 0; q < M.nreach; q++) {
        int w = M.reach[q];
        if (M.passflag[w] == 0) {
          M.passflag[w] = 1;
          M.passlist[npass++] = w;
        }
      }
    }
    int nkeep = 0;
    for (int q = 0; q < npass; q++) {
      int w = M.passlist[q];
      int keepit = M.passflag[w] == 1 && M.status[w] != 0;
      M.passflag[w] = 0;
      if (keepit) M.passlist[nkeep++] = w;
    }
    if (UpdateDegrees(M, M.passlist, nkeep)) return 1;
  }
  return 0;
}

}  // namespace

// Returns 1 on success and 0 on failure, the reverse of RunMmd. The graph must have been set up by
// InitMmd and filled by OrderGraphAddPair; its lists are used up. order[k] receives the node
// numbered k-th, counted from 0, and g->fill the number of entries below the diagonal of the
// factor.
extern "C" int GetOrder(OrderGraph *g, int order[]) {
  int n = g->n;
  if (n == 0) return 1;
  Mmd M = {};
  M.g = g;
  M.n = n;
  M.order = order;
  M.numbered = 0;
  g->fill = 0;
  int **work[] = {&M.status, &M.marker, &M.rlen, &M.chain, &M.oinfo, &M.passflag, &M.passlist,
                  &M.reach,  &M.flag,   &M.elist, &M.examined, &M.cstack, &M.mgroup};
  constexpr int nwork = sizeof(work) / sizeof(work[0]);
  int ok = 0;
  if (!BucketCreate(n, n + 1, &M.b) && !IntAlloc(n, "ibuf21, GetOrder", work[0]) &&
      !IntAllocMany(nwork - 3, n, work + 1, "ibuf, GetOrder") && !IntAllocMany(2, n, work + nwork - 2, "bbuf, GetOrder"))
    ok = RunMmd(M) == 0;
  BucketFree(&M.b);
  for (int i = 0; i < nwork; i++) IntFree(work[i]);
  return ok;
}
