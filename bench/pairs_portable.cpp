/*
 * Measures multiply-add pairs with two-double vectors and eight independent sums.
 */
#include "machine_floors.h"
#include "pair_loop.h"

double mulAddPairsPerNsPortable() { return pairsPerNs<2, 8>(); }
