// A C++ caller sees the host's array type and queries from ka.h through
// vokhost.h.
#include <cstdio>

#include "minihost/vokhost.h"

int main() {
    const std::int64_t dims[2] = {3, 4};
    kaArray* array = vhArrayCreate(kaDOUBLE_CLASS, kaREAL, 2, dims);
    if (array == nullptr) return 1;
    const bool ok = kaGetNumberOfElements(array) == 12 && kaGetN(array) == 4 &&
                    kaGetClassID(array) == kaDOUBLE_CLASS;
    vhArrayDestroy(array);
    std::puts(ok ? "ka.h reached" : "ka.h queries disagree");
    return ok ? 0 : 1;
}
