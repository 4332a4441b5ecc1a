/* The free store (operator new and delete, every form) with failures put in
 * on request, for the tests of what a call does when an allocation cannot
 * be met: linked into a test executable, whose definitions replace the
 * library's for every library it loads, or preloaded (LD_PRELOAD) into an
 * interpreter, whose test then calls these through ctypes. The products
 * carry none of it.
 *
 * Every thread's allocations count alike. A failing allocation throws
 * std::bad_alloc (the nothrow forms return null), as an exhausted heap
 * does; the C heap (malloc) is left alone. FAILING_NEW_TRACE=n in the
 * environment prints the stack of the n-th allocation where it fails.
 */
#ifndef TESTS_SUPPORT_FAILING_NEW_H
#define TESTS_SUPPORT_FAILING_NEW_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Counts allocations from now on, failing none. */
void failingNewCount(void);
/* The n-th allocation from now on (1 the next) fails, once. */
void failingNewFailAt(long n);
/* Every allocation of least to most bytes from now on fails. */
void failingNewFailSizes(size_t least, size_t most);
/* Ends counting and failing: returns the allocations counted since the
 * last of the calls above. */
long failingNewDisarm(void);
/* Allocations made to fail since the last of the calls above. */
long failingNewFailures(void);

#ifdef __cplusplus
}
#endif

#endif
