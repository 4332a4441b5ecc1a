// SciPy's operations for lfilter and sosfilt, each step one rounded
// operation in SciPy's order (SciPy 1.10's compiled loops; on x86-64 they
// contract nothing into a fused multiply-add). Every kernel of
// linear_filter_loops.cpp is written through these steps and the plain
// reference loops (tests/engine/linear_filter_reference.h) through the same
// formulas, so one place says the order.
//
// V is the value: one number, or a vector of numbers, one channel a lane;
// the operators act lane by lane, so a lane performs exactly the scalar
// operations. A complex value is its two parts, real and imaginary, each a
// V: SciPy's complex arithmetic is written out here part by part.
//
// lfilter (a of length 2 or more), K = max(len(b), len(a)) coefficients,
// both zero-padded to K, then, when real, both divided by a[0] (each
// element one division, the padded zeros too: 0 / a[0] keeps a[0]'s sign).
// Per sample x, states z[0 .. K-2]:
//   y      = z[0] + b[0]*x
//   z[k]   = (z[k+1] + x*b[k+1]) - y*a[k+1]       k = 0 .. K-3
//   z[K-2] = x*b[K-1] - y*a[K-1]
// Complex: a[0] is never divided out. Each coefficient c is first turned
// into c*conj(a[0]) as (cr*a0r + ci*a0i, ci*a0r - cr*a0i) (the same for
// every sample), each of its products with a value v is
// ((tr*vr - ti*vi) / m, (ti*vr + tr*vi) / m), m = a0r*a0r + a0i*a0i, and
// the a-term is subtracted after the b-term is added:
//   z[k] = z[k+1] + b'x;  z[k] = z[k] - a'y       (part by part)
// Where m is exactly 1 the divisions are skipped: v / 1 is v, bit for bit.
//
// lfilter, a of length 1 (FIR): numpy's convolve of b / a[0] with each 1-d
// slice, full length N + K - 1, so output t is numpy's dot of the window:
// an in-order sum from +0 of the products of the taps and samples that
// overlap,
//   s = +0;  s = s + x[j]*b[t-j]
// over j = max(0, t-K+1) .. min(t, N-1), ascending where N > K (numpy
// slides the taps over the signal) and descending where N <= K (it slides
// the signal over the taps). Complex products as numpy's BLAS forms them:
// (xr*br - xi*bi, xr*bi + xi*br), sums part by part. zi, when given, is
// added to outputs 0 .. K-2 (out[t] + zi[t]); y is outputs 0 .. N-1, zf
// the rest.
//
// sosfilt, section by section, the output of one the input of the next,
// states z0, z1 of each section:
//   y  = b0*x + z0
//   z0 = (b1*x - a1*y) + z1
//   z1 = b2*x - a2*y
// Complex (complex x or complex sections, every coefficient then complex):
// each product the textbook one, (cr*vr - ci*vi, cr*vi + ci*vr), with no
// recovery of an infinite product from NaN; sums and differences part by
// part. SciPy's compiled loop takes each sample in as its product with
// 1 + 0i, (xr - xi*0, xr*0 + xi), before the first section: an infinite
// part makes the other NaN there, and a -0 part can turn +0.
#ifndef ENGINE_SCIPY_ORDER_H
#define ENGINE_SCIPY_ORDER_H

// Always inlined: the loops call these with whole registers, and no call
// passes one across an ABI boundary (so GCC's note on how such calls pass
// wide vectors does not apply).
#pragma GCC diagnostic ignored "-Wpsabi"
#define SCIPY_ORDER_INLINE inline __attribute__((always_inline))

namespace scipy_order {

template <class V>
struct Complex {
    V re, im;
};

// lfilter, real.
template <class V>
SCIPY_ORDER_INLINE V directOutput(V z0, V b0, V x) {
    const V bx = b0 * x;
    return z0 + bx;
}
template <class V>
SCIPY_ORDER_INLINE V directMiddle(V z1, V x, V b, V y, V a) {
    const V xb = x * b;
    const V sum = z1 + xb;
    const V ya = y * a;
    return sum - ya;
}
template <class V>
SCIPY_ORDER_INLINE V directLast(V x, V b, V y, V a) {
    const V xb = x * b;
    const V ya = y * a;
    return xb - ya;
}

// lfilter, complex: a coefficient turned by conj(a[0]) (done once a call),
// and its product with v divided by m (kDivide false: m is 1).
template <class T>
SCIPY_ORDER_INLINE Complex<T> directTurned(Complex<T> c, Complex<T> a0) {
    const T rr = c.re * a0.re, ii = c.im * a0.im;
    const T ir = c.im * a0.re, ri = c.re * a0.im;
    return {rr + ii, ir - ri};
}
template <class T>
SCIPY_ORDER_INLINE T directMagnitude(Complex<T> a0) {
    const T rr = a0.re * a0.re, ii = a0.im * a0.im;
    return rr + ii;
}
template <bool kDivide, class V>
SCIPY_ORDER_INLINE Complex<V> directProduct(Complex<V> t, Complex<V> v, V m) {
    const V rr = t.re * v.re, ii = t.im * v.im;
    const V ir = t.im * v.re, ri = t.re * v.im;
    V re = rr - ii, im = ir + ri;
    if (kDivide) re = re / m, im = im / m;
    return {re, im};
}
template <bool kDivide, class V>
SCIPY_ORDER_INLINE Complex<V> directOutput(Complex<V> z0, Complex<V> b0, Complex<V> x, V m) {
    const Complex<V> bx = directProduct<kDivide>(b0, x, m);
    return {z0.re + bx.re, z0.im + bx.im};
}
template <bool kDivide, class V>
SCIPY_ORDER_INLINE Complex<V> directMiddle(Complex<V> z1, Complex<V> x, Complex<V> b, Complex<V> y,
                               Complex<V> a, V m) {
    const Complex<V> bx = directProduct<kDivide>(b, x, m);
    const Complex<V> sum{z1.re + bx.re, z1.im + bx.im};
    const Complex<V> ay = directProduct<kDivide>(a, y, m);
    return {sum.re - ay.re, sum.im - ay.im};
}
template <bool kDivide, class V>
SCIPY_ORDER_INLINE Complex<V> directLast(Complex<V> x, Complex<V> b, Complex<V> y, Complex<V> a, V m) {
    const Complex<V> bx = directProduct<kDivide>(b, x, m);
    const Complex<V> ay = directProduct<kDivide>(a, y, m);
    return {bx.re - ay.re, bx.im - ay.im};
}

// FIR: one term of the in-order sum.
template <class V>
SCIPY_ORDER_INLINE V firTerm(V s, V x, V b) {
    const V xb = x * b;
    return s + xb;
}
template <class V>
SCIPY_ORDER_INLINE Complex<V> firTerm(Complex<V> s, Complex<V> x, Complex<V> b) {
    const V rr = x.re * b.re, ii = x.im * b.im;
    const V ri = x.re * b.im, ir = x.im * b.re;
    const V re = rr - ii, im = ri + ir;
    return {s.re + re, s.im + im};
}

// sosfilt: one section on one sample; z0, z1 updated, the output returned.
// c: b0, b1, b2, a1, a2 (the row without a0, which is 1 and unused).
template <class V>
SCIPY_ORDER_INLINE V section(const V* c, V& z0, V& z1, V x) {
    const V b0x = c[0] * x;
    const V y = b0x + z0;
    const V b1x = c[1] * x, a1y = c[3] * y;
    const V d0 = b1x - a1y;
    z0 = d0 + z1;
    const V b2x = c[2] * x, a2y = c[4] * y;
    z1 = b2x - a2y;
    return y;
}
template <class V>
SCIPY_ORDER_INLINE Complex<V> sectionProduct(Complex<V> c, Complex<V> v) {
    const V rr = c.re * v.re, ii = c.im * v.im;
    const V ri = c.re * v.im, ir = c.im * v.re;
    return {rr - ii, ri + ir};
}
template <class V>
SCIPY_ORDER_INLINE Complex<V> sectionInput(Complex<V> x) {
    const V zero{};
    const V iz = x.im * zero, rz = x.re * zero;
    return {x.re - iz, rz + x.im};
}
template <class V>
SCIPY_ORDER_INLINE Complex<V> section(const Complex<V>* c, Complex<V>& z0, Complex<V>& z1, Complex<V> x) {
    const Complex<V> b0x = sectionProduct(c[0], x);
    const Complex<V> y{b0x.re + z0.re, b0x.im + z0.im};
    const Complex<V> b1x = sectionProduct(c[1], x), a1y = sectionProduct(c[3], y);
    const Complex<V> d0{b1x.re - a1y.re, b1x.im - a1y.im};
    z0 = {d0.re + z1.re, d0.im + z1.im};
    const Complex<V> b2x = sectionProduct(c[2], x), a2y = sectionProduct(c[4], y);
    z1 = {b2x.re - a2y.re, b2x.im - a2y.im};
    return y;
}

}  // namespace scipy_order

#endif
