// A small filter with an initial state on a short signal, through the host's
// C interface: loads the module, calls it once, prints Y and ZF.
#include <cstdio>

#include "minihost/vokhost.h"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : PILQUAY_MODULE_PATH;
    vhModule* module = vhModuleLoad(path);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", vhModuleLoadError());
        return 2;
    }
    const int64_t one[2] = {1, 1}, signal[2] = {5, 1};
    const double a = 0.5, b = 1, c = 1, d = 2, zi = 1, x[5] = {1, 0, 0, 2, -1};
    kaArray* operands[6];
    // The order must be A, B, C, D, X, ZI, the positions by which the module reads its operands. X
    // is therefore index 4, the one operand created below with the signal's 5 x 1 extents; the
    // others are 1 x 1.
    const double* values[6] = {&a, &b, &c, &d, x, &zi};
    for (int i = 0; i < 6; ++i) {
        operands[i] = vhArrayCreate(kaDOUBLE_CLASS, 0, 2, i == 4 ? signal : one);
        vhArrayCopyIn(operands[i], values[i], nullptr, 0);
    }
    // Two outputs are requested so that slot 1 exists; with one, the module would not store ZF.
    vhCallResult* result = vhCall(module, 2, 6, const_cast<const kaArray* const*>(operands));
    int status = 0;
    if (vhCallFailed(result)) {
        std::fprintf(stderr, "error (%s): %s\n", vhCallErrorId(result), vhCallErrorMessage(result));
        status = 1;
    } else {
        // Y has X's five elements and ZF has ZI's single one. By the recurrence printed below, z
        // runs 1, 1.5, 0.75, 0.375, 2.1875, which gives Y = 3 1.5 0.75 4.375 0.1875 and ZF =
        // 0.09375.
        double y[5], zf;
        kaArray* Y = vhCallTakeResult(result, 0);
        kaArray* ZF = vhCallTakeResult(result, 1);
        vhArrayCopyOut(Y, y, nullptr, 0);
        vhArrayCopyOut(ZF, &zf, nullptr, 0);
        std::printf("y[k] = C*z + D*x[k], z <- A*z + B*x[k] with A=0.5 B=1 C=1 D=2 zi=1\nx  =");
        for (double v : x) std::printf(" %g", v);
        std::printf("\nY  =");
        for (double v : y) std::printf(" %g", v);
        std::printf("\nZF = %g\n", zf);
        vhArrayDestroy(Y);
        vhArrayDestroy(ZF);
    }
    // Reached after success and failure alike, so the operands and the module are released either
    // way.
    vhCallRelease(result);
    for (kaArray* op : operands) vhArrayDestroy(op);
    vhModuleUnload(module);
    return status;
}
