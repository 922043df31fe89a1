/* ZOLT: semidefinite programming by the dual-scaling interior-point method.
 * The whole public interface: the solver object, its parameters and results,
 * and the cones a problem is built from. */
#ifndef ZOLT_H
#define ZOLT_H

#include "zolt_types.h"
#include "zolt_solver.h"
#include "zolt_lpcone.h"
#include "zolt_bcone.h"
#include "zolt_sdpcone.h"
#include "zolt_conic.h"

#endif
