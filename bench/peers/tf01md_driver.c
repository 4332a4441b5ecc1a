/* Times the library routine TF01MD on the data in a folder: one channel, a
 * single input and output, zero initial states. Prints the best of the
 * repeats in seconds and writes the output to y.bin in the same folder.
 *   tf01md_driver DIR N SAMPLES REPEATS */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* A Fortran routine under its C symbol, with the trailing underscore that common Fortran compilers
   add. Scalars go by address too, and matrices are column-major, each followed by its leading
   dimension. */
extern void tf01md_(const int* n, const int* m, const int* p, const int* ny, const double* a,
                    const int* lda, const double* b, const int* ldb, const double* c,
                    const int* ldc, const double* d, const int* ldd, const double* u,
                    const int* ldu, double* x, double* y, const int* ldy, double* dwork,
                    int* info);

/* Asks for at least one element because malloc(0) may return null, which the check below would
   take for a failure. The caller owns the buffer. */
static double* readDoubles(const char* dir, const char* name, size_t count) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE* f = fopen(path, "rb");
    double* data = malloc((count ? count : 1) * sizeof(double));
    if (!f || !data || fread(data, sizeof(double), count, f) != count) {
        fprintf(stderr, "cannot read %zu values from %s\n", count, path);
        exit(2);
    }
    fclose(f);
    return data;
}

/* Seconds on the monotonic clock, which setting the wall time does not move; just the difference
   of two readings has a meaning. */
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s DIR N SAMPLES REPEATS\n", argv[0]);
        return 2;
    }
    const char* dir = argv[1];
    const int n = atoi(argv[2]), ny = atoi(argv[3]), repeats = atoi(argv[4]);
    /* A leading dimension must be at least 1 even when n is 0. The same value sizes x and dwork,
       so neither allocation is empty. */
    const int one = 1, lda = n > 0 ? n : 1;
    double* a = readDoubles(dir, "A.bin", (size_t)n * n);
    double* b = readDoubles(dir, "B.bin", n);
    double* c = readDoubles(dir, "C.bin", n);
    double* d = readDoubles(dir, "D.bin", 1);
    double* u = readDoubles(dir, "x.bin", ny);
    double* x = calloc(lda, sizeof(double));
    double* y = malloc((size_t)ny * sizeof(double));
    double* dwork = malloc(lda * sizeof(double));
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        /* The routine leaves the final state in x, so each repeat must zero it again to start from
           the same state; this happens before the clock starts. */
        memset(x, 0, lda * sizeof(double));
        int info = 0;
        const double start = now();
        /* With one input and one output, u and y have a single row and one column per sample,
           hence their leading dimension of 1. */
        tf01md_(&n, &one, &one, &ny, a, &lda, b, &lda, c, &one, d, &one, u, &one, x, y, &one,
                dwork, &info);
        const double seconds = now() - start;
        if (info != 0) {
            fprintf(stderr, "TF01MD info %d\n", info);
            return 1;
        }
        if (seconds < best) best = seconds;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/y_tf01md.bin", dir);
    FILE* f = fopen(path, "wb");
    if (!f || fwrite(y, sizeof(double), ny, f) != (size_t)ny) return 2;
    fclose(f);
    printf("%.9f\n", best);
    return 0;
}
