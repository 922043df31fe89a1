/* The one way to call through an operation table.  Every polymorphic object
 * is a handle {ops, data} (the Schur matrix adds its info record) whose table
 * ends in its name.  Each role says once, beside its table, how its calls
 * fail: the overloads ZOLTTableRole (the role's two lines and the code of a
 * missing slot) and ZOLTTableName (the name to print, also for a handle
 * without a table).  A generic wrapper is then one line,
 *
 *   ZOLT_USE_SLOT(A, vecvec, x.val, x.dim, r);
 *
 * which checks the handle's table and slot (missing: the role's "Operation
 * not defined" line and code), calls the slot with the handle's data and
 * the arguments, and reports a failing slot with the role's line, returning
 * the slot's code.  The lines carry the wrapper's name, line and file. */
#ifndef ZOLTDISPATCH_H
#define ZOLTDISPATCH_H

#include "zolterror.h"

#ifdef __cplusplus
extern "C++" {

/* How calls through one role's tables fail; each line has one %s, the name. */
struct ZOLTRole {
  const char *undefined; /* a missing table or slot */
  const char *failed;    /* a slot that returned a code */
  int missing;           /* the code of a missing table or slot */
};

/* Whether handle H lacks the slot (or any table). */
#define ZOLT_SLOT_MISSING(H, slot) (!(H).ops || !(H).ops->slot)

/* Reports H's missing slot and returns the role's code. */
#define ZOLT_REPORT_MISSING(H) \
  ZOLT_ERROR(ZOLTTableRole((H).ops).missing, ZOLTTableRole((H).ops).undefined, ZOLTTableName((H).ops))

/* A slot's code: non-zero is reported with the role's line and returned. */
#define ZOLT_CHECK_SLOT(H, call)                                                                     \
  do {                                                                                               \
    int zolt_slot_info_ = (call);                                                                    \
    if (zolt_slot_info_) ZOLT_ERROR(zolt_slot_info_, ZOLTTableRole((H).ops).failed, ZOLTTableName((H).ops)); \
  } while (0)

/* The operation table that fill builds, built on first use and only read
 * afterwards: the function-local static of each instantiation (one per
 * fill function) is initialised by one thread while any other waits. */
template <typename Ops, auto Fill>
Ops *ZOLTTableOnce() {
  static Ops table = [] {
    Ops t;
    Fill(&t);
    return t;
  }();
  return &table;
}

/* The same for a table that make returns whole. */
template <auto Make>
auto *ZOLTTableOnce() {
  static auto table = Make();
  return &table;
}

/* Checks, calls and reports slot of handle H with its data and the arguments. */
#define ZOLT_USE_SLOT(H, slot, ...)                                  \
  do {                                                               \
    if (ZOLT_SLOT_MISSING(H, slot)) ZOLT_REPORT_MISSING(H);          \
    ZOLT_CHECK_SLOT(H, (H).ops->slot((H).data, ##__VA_ARGS__));      \
  } while (0)

}
#endif
#endif
