/* Loads the installed module through the host's C interface, filters one
 * real channel with an initial state and compares Y and ZF bit for bit with
 * the recursion worked by hand (every value is exact in binary). */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "minihost/vokhost.h"

/* Filters five samples through a loaded module and reports the outcome as the exit status: 0 when
   both results match, 1 on a mismatch or a failed step. Operands become host arrays for a single
   call, whose two results are taken out, copied into plain doubles and compared. The module is
   unloaded last, after the arrays and the call are released. */
static kaArray* matrix(int64_t rows, int64_t cols, const double* values) {
    int64_t dims[2] = {rows, cols};
    kaArray* array = vhArrayCreate(6 /* double */, 0, 2, dims);
    if (array == NULL || vhArrayCopyIn(array, values, NULL, 0) != 0) {
        fprintf(stderr, "cannot make an operand: %s\n", vhLastError());
        return NULL;
    }
    return array;
}

/* Compares representations, not values, so 0.0 and -0.0 differ and a NaN matches only the same NaN
   bits. */
static int same_bits(const char* name, const double* got, const double* want, int count) {
    for (int i = 0; i < count; ++i) {
        uint64_t g, w;
        memcpy(&g, &got[i], sizeof g);
        memcpy(&w, &want[i], sizeof w);
        if (g != w) {
            fprintf(stderr, "%s[%d] = %.17g (0x%016llx), want %.17g (0x%016llx)\n", name, i,
                    got[i], (unsigned long long)g, want[i], (unsigned long long)w);
            return 0;
        }
    }
    return 1;
}

int main(void) {
    /* z <- 0.5 z + x, y = z + 2 x, from z = 1. */
    const double a = 0.5, b = 1.0, c = 1.0, d = 2.0, zi = 1.0;
    const double x[5] = {1.0, 0.0, 0.0, 2.0, -1.0};
    /* x = 1 gives y = 1 + 2 = 3 and z = 1.5; the two zeros give y = 1.5 and 0.75, leaving z =
       0.375; x = 2 gives y = 4.375 and z = 2.1875; x = -1 gives y = 0.1875 and leaves z = 0.09375. */
    const double want_y[5] = {3.0, 1.5, 0.75, 4.375, 0.1875};
    const double want_zf[1] = {0.09375};

    vhModule* module = vhModuleLoad(MODULE_PATH);
    if (module == NULL) {
        fprintf(stderr, "%s\n", vhModuleLoadError());
        return 1;
    }
    const kaArray* inputs[6] = {matrix(1, 1, &a), matrix(1, 1, &b), matrix(1, 1, &c),
                                matrix(1, 1, &d), matrix(5, 1, x),  matrix(1, 1, &zi)};
    for (int i = 0; i < 6; ++i)
        if (inputs[i] == NULL) return 1;

    vhCallResult* call = vhCall(module, 2, 6, inputs);
    if (vhCallFailed(call)) {
        fprintf(stderr, "error (%s): %s\n", vhCallErrorId(call), vhCallErrorMessage(call));
        return 1;
    }
    kaArray* y = vhCallTakeResult(call, 0);
    kaArray* zf = vhCallTakeResult(call, 1);
    double got_y[5], got_zf[1];
    /* The order matters: NULL is ruled out before y is queried, and the row count is checked
       before y is copied into the five doubles of got_y. */
    if (y == NULL || zf == NULL || vhArrayIsComplex(y) || vhArrayDimensions(y)[0] != 5 ||
        vhArrayCopyOut(y, got_y, NULL, 0) != 0 || vhArrayCopyOut(zf, got_zf, NULL, 0) != 0) {
        fprintf(stderr, "the results are not a real 5x1 Y and a ZF\n");
        return 1;
    }
    int ok = same_bits("Y", got_y, want_y, 5) && same_bits("ZF", got_zf, want_zf, 1);

    vhArrayDestroy(y);
    vhArrayDestroy(zf);
    vhCallRelease(call);
    for (int i = 0; i < 6; ++i) vhArrayDestroy((kaArray*)inputs[i]);
    vhModuleUnload(module);
    if (ok) printf("Y and ZF match\n");
    return ok ? 0 : 1;
}
