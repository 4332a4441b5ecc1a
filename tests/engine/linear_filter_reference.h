// Plain loops of SciPy's lfilter and sosfilt on one channel, one rounded
// operation a line, written from SciPy's loops as engine/scipy_order.h
// states them: the bits that the engine's lane loops must give.
#ifndef TESTS_FRONT_LINEAR_FILTER_REFERENCE_H
#define TESTS_FRONT_LINEAR_FILTER_REFERENCE_H

#include <algorithm>
#include <cstdint>
#include <vector>

namespace linear_reference {

// A number: the real part alone, or both parts.
template <class T>
struct Number {
    T re = T(0), im = T(0);
};

// lfilter, real: b and a as given (any lengths), x in place, z the K - 1
// states.
template <class T>
void direct(std::vector<T> b, std::vector<T> a, std::vector<T>& x, std::vector<T>& z) {
    const std::size_t K = std::max(b.size(), a.size());
    b.resize(K, T(0));
    a.resize(K, T(0));
    const T a0 = a[0];
    for (std::size_t k = 0; k < K; ++k) {
        b[k] = b[k] / a0;
        a[k] = a[k] / a0;
    }
    for (T& v : x) {
        const T in = v;
        T p = b[0] * in;
        const T y = z[0] + p;
        for (std::size_t k = 0; k + 2 < K; ++k) {
            p = in * b[k + 1];
            T s = z[k + 1] + p;
            const T q = y * a[k + 1];
            z[k] = s - q;
        }
        p = in * b[K - 1];
        const T q = y * a[K - 1];
        z[K - 2] = p - q;
        v = y;
    }
}

// lfilter, complex: a[0] never divided out; every coefficient turned by
// conj(a[0]) and every product divided by |a[0]|^2.
template <class T>
void directComplex(std::vector<Number<T>> b, std::vector<Number<T>> a,
                   std::vector<Number<T>>& x, std::vector<Number<T>>& z) {
    const std::size_t K = std::max(b.size(), a.size());
    b.resize(K);
    a.resize(K);
    const Number<T> a0 = a[0];
    T m = a0.re * a0.re;
    const T mi = a0.im * a0.im;
    m = m + mi;
    auto turned = [&](Number<T> c) {
        T r = c.re * a0.re;
        const T ri = c.im * a0.im;
        r = r + ri;
        T i = c.im * a0.re;
        const T ir = c.re * a0.im;
        i = i - ir;
        return Number<T>{r, i};
    };
    auto product = [&](Number<T> t, Number<T> v) {
        T r = t.re * v.re;
        const T ri = t.im * v.im;
        r = r - ri;
        r = r / m;
        T i = t.im * v.re;
        const T ir = t.re * v.im;
        i = i + ir;
        i = i / m;
        return Number<T>{r, i};
    };
    for (Number<T>& v : x) {
        const Number<T> in = v;
        Number<T> p = product(turned(b[0]), in);
        const Number<T> y{z[0].re + p.re, z[0].im + p.im};
        for (std::size_t k = 0; k + 2 < K; ++k) {
            p = product(turned(b[k + 1]), in);
            z[k].re = z[k + 1].re + p.re;
            z[k].im = z[k + 1].im + p.im;
            p = product(turned(a[k + 1]), y);
            z[k].re = z[k].re - p.re;
            z[k].im = z[k].im - p.im;
        }
        p = product(turned(b[K - 1]), in);
        z[K - 2] = p;
        p = product(turned(a[K - 1]), y);
        z[K - 2].re = z[K - 2].re - p.re;
        z[K - 2].im = z[K - 2].im - p.im;
        v = y;
    }
}

// FIR: the full convolution of the taps and x, each output an in-order
// sum from +0 (ascending over the samples where x is longer than the
// taps, else descending), zi added to outputs 0 .. K - 2 when given; x
// becomes outputs 0 .. N - 1 and z (K - 1 of them) the rest.
template <class T>
void fir(const std::vector<Number<T>>& b, std::vector<Number<T>>& x,
         std::vector<Number<T>>& z, bool withStates) {
    const std::int64_t K = static_cast<std::int64_t>(b.size());
    const std::int64_t N = static_cast<std::int64_t>(x.size());
    std::vector<Number<T>> out(static_cast<std::size_t>(N + K - 1));
    for (std::int64_t t = 0; t < N + K - 1; ++t) {
        const std::int64_t lo = std::max<std::int64_t>(0, t - K + 1), hi = std::min(t, N - 1);
        Number<T> s;
        for (std::int64_t i = 0; i <= hi - lo; ++i) {
            const std::int64_t j = N > K ? lo + i : hi - i;
            const Number<T> v = x[static_cast<std::size_t>(j)];
            const Number<T> c = b[static_cast<std::size_t>(t - j)];
            const T rr = v.re * c.re;
            const T ii = v.im * c.im;
            const T re = rr - ii;
            const T ri = v.re * c.im;
            const T ir = v.im * c.re;
            const T im = ri + ir;
            s.re = s.re + re;
            s.im = s.im + im;
        }
        if (withStates && t < K - 1) {
            s.re = s.re + z[static_cast<std::size_t>(t)].re;
            s.im = s.im + z[static_cast<std::size_t>(t)].im;
        }
        out[static_cast<std::size_t>(t)] = s;
    }
    for (std::int64_t t = 0; t < N; ++t) x[static_cast<std::size_t>(t)] = out[static_cast<std::size_t>(t)];
    for (std::int64_t k = 0; k + 1 < K; ++k) z[static_cast<std::size_t>(k)] = out[static_cast<std::size_t>(N + k)];
}

// sosfilt: rows of six (b0, b1, b2, a0, a1, a2); z two a section. Real
// numbers have im 0 throughout and take the real loop (complex: each
// sample first multiplied by 1 + 0i).
template <class T>
void sections(const std::vector<Number<T>>& sos, std::vector<Number<T>>& x,
              std::vector<Number<T>>& z, bool complex) {
    auto mul = [&](Number<T> c, Number<T> v) {
        if (!complex) return Number<T>{c.re * v.re, T(0)};
        const T rr = c.re * v.re;
        const T ii = c.im * v.im;
        const T ri = c.re * v.im;
        const T ir = c.im * v.re;
        return Number<T>{rr - ii, ri + ir};
    };
    auto add = [](Number<T> p, Number<T> q) { return Number<T>{p.re + q.re, p.im + q.im}; };
    auto sub = [](Number<T> p, Number<T> q) { return Number<T>{p.re - q.re, p.im - q.im}; };
    const std::size_t count = sos.size() / 6;
    for (Number<T>& v : x) {
        Number<T> in = v;
        if (complex) {
            const T iz = in.im * T(0);
            const T rz = in.re * T(0);
            in = Number<T>{in.re - iz, rz + in.im};
        }
        for (std::size_t s = 0; s < count; ++s) {
            const Number<T>* c = &sos[6 * s];
            Number<T>& z0 = z[2 * s];
            Number<T>& z1 = z[2 * s + 1];
            const Number<T> y = add(mul(c[0], in), z0);
            z0 = add(sub(mul(c[1], in), mul(c[4], y)), z1);
            z1 = sub(mul(c[2], in), mul(c[5], y));
            in = y;
        }
        v = in;
    }
}

}  // namespace linear_reference

#endif
