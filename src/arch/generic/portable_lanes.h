// Portable lanes: N doubles (or floats) in an array, each operator the named IEEE 754 operation
// on each element in turn (filter.h, "Value types"). What the portable batch kernel runs rows
// side by side with on any processor: N independent chains keep a scalar unit busy where one
// chain leaves it waiting.
#ifndef QUORVIL_SRC_ARCH_GENERIC_PORTABLE_LANES_H
#define QUORVIL_SRC_ARCH_GENERIC_PORTABLE_LANES_H

#include <cmath>
#include <cstdint>

namespace quorvil::portable {

template <int N>
struct Doubles {
    double v[N];

    // Uninitialised, for values that are filled lane by lane before they are read (a zeroing
    // the optimiser keeps would cost the portable kernel a tenth of its speed).
    // cppcheck-suppress uninitMemberVar
    Doubles() {}  // NOLINT(cppcoreguidelines-pro-type-member-init,modernize-use-equals-default)
    // Implicit, so that the formulas read alike for double and for lanes; a double constant is
    // broadcast to every lane.
    // cppcheck-suppress noExplicitConstructor
    Doubles(double value) {  // NOLINT(cppcoreguidelines-pro-type-member-init)
        for (int l = 0; l < N; ++l) {
            v[l] = value;
        }
    }

    static Doubles Load(const double* p) {
        Doubles r;
        for (int l = 0; l < N; ++l) {
            r.v[l] = p[l];
        }
        return r;
    }
    void Store(double* p) const {
        for (int l = 0; l < N; ++l) {
            p[l] = v[l];
        }
    }
    // Each lane rounded to float, into out[0] to out[N-1].
    void StoreFloats(float* out) const {
        for (int l = 0; l < N; ++l) {
            out[l] = static_cast<float>(v[l]);
        }
    }

    // operation(a, b) lane by lane.
    template <class Operation>
    static Doubles Each(Doubles a, Doubles b, Operation operation) {
        Doubles r;
        for (int l = 0; l < N; ++l) {
            r.v[l] = operation(a.v[l], b.v[l]);
        }
        return r;
    }
    friend Doubles operator+(Doubles a, Doubles b) {
        return Each(a, b, [](double x, double y) { return x + y; });
    }
    friend Doubles operator-(Doubles a, Doubles b) {
        return Each(a, b, [](double x, double y) { return x - y; });
    }
    friend Doubles operator*(Doubles a, Doubles b) {
        return Each(a, b, [](double x, double y) { return x * y; });
    }
    friend Doubles operator/(Doubles a, Doubles b) {
        return Each(a, b, [](double x, double y) { return x / y; });
    }
    friend Doubles Sqrt(Doubles a) {
        Doubles r;
        for (int l = 0; l < N; ++l) {
            r.v[l] = std::sqrt(a.v[l]);
        }
        return r;
    }
    // value where meanSquare is not 0.0 (NaN included), +0.0 where it is.
    friend Doubles KeepWhereNonZero(Doubles meanSquare, Doubles value) {
        Doubles r;
        for (int l = 0; l < N; ++l) {
            r.v[l] = meanSquare.v[l] != 0.0 ? value.v[l] : 0.0;
        }
        return r;
    }
    // Whether no lane is 0.0 (NaN counts as not 0.0).
    [[nodiscard]] bool NoLaneZero() const {
        for (int l = 0; l < N; ++l) {
            if (v[l] == 0.0) {
                return false;
            }
        }
        return true;
    }
};

template <int N>
struct Floats {
    float v[N];

    // Uninitialised, like Doubles().
    // cppcheck-suppress uninitMemberVar
    Floats() {}  // NOLINT(cppcoreguidelines-pro-type-member-init,modernize-use-equals-default)

    // rows[l][i] into lane l.
    static Floats Gather(const float* const* rows, std::int64_t i) {
        Floats r;
        for (int l = 0; l < N; ++l) {
            r.v[l] = rows[l][i];
        }
        return r;
    }
    // Each lane widened to double, which is exact.
    [[nodiscard]] Doubles<N> Widen() const {
        Doubles<N> r;
        for (int l = 0; l < N; ++l) {
            r.v[l] = static_cast<double>(v[l]);
        }
        return r;
    }

    friend Floats operator+(Floats a, Floats b) {
        Floats r;
        for (int l = 0; l < N; ++l) {
            r.v[l] = a.v[l] + b.v[l];
        }
        return r;
    }
    friend Floats operator-(Floats a, Floats b) {
        Floats r;
        for (int l = 0; l < N; ++l) {
            r.v[l] = a.v[l] - b.v[l];
        }
        return r;
    }
};

}  // namespace quorvil::portable

#endif  // QUORVIL_SRC_ARCH_GENERIC_PORTABLE_LANES_H
