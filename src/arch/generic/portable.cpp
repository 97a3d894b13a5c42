// The portable kernel: the pipelines in plain C++, for any processor. Its registers are arrays
// of four, each operation done on each element in turn: one series through the staged pipeline,
// and a batch four rows side by side, whose four independent chains keep a scalar unit busy
// where one chain leaves it waiting. What processors without SSE2 or NEON run, and the reference
// that the architectures' own kernels (src/arch/x86, src/arch/arm) are the packed forms of.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "arch/kernel_template.h"

namespace quorvil::portable {
namespace {

constexpr int kWidth = 4;

// kWidth values, with the arithmetic of the compilers' vector types.
template <class T>
struct Array {
    T v[kWidth];

    // operation(a[l], b[l]) for each l.
    template <class Operation>
    static Array Each(const Array& a, const Array& b, Operation operation) {
        Array r;  // NOLINT(cppcoreguidelines-pro-type-member-init): filled before it is read
        for (int l = 0; l < kWidth; ++l) {
            r.v[l] = operation(a.v[l], b.v[l]);
        }
        return r;
    }
    friend Array operator+(Array a, Array b) { return Each(a, b, [](T x, T y) { return x + y; }); }
    friend Array operator-(Array a, Array b) { return Each(a, b, [](T x, T y) { return x - y; }); }
    friend Array operator*(Array a, Array b) { return Each(a, b, [](T x, T y) { return x * y; }); }
    friend Array operator/(Array a, Array b) { return Each(a, b, [](T x, T y) { return x / y; }); }
};

struct Isa {
    static constexpr int kLanes = kWidth;
    static constexpr std::int32_t kBlock = 16;
    static constexpr int kColumnStep = kWidth;
    static constexpr std::size_t kAlign = 32;
    using SeriesLayout = SlotPointerLayout;
    using DoubleRegister = Array<double>;
    using FloatRegister = Array<float>;

    // f(l) for each lane l.
    template <class T, class Function>
    static Array<T> Lanes(Function f) {
        Array<T> r;  // NOLINT(cppcoreguidelines-pro-type-member-init): filled before it is read
        for (int l = 0; l < kWidth; ++l) {
            r.v[l] = f(l);
        }
        return r;
    }

    static DoubleRegister Broadcast(double value) {
        return Lanes<double>([&](int) { return value; });
    }
    static DoubleRegister Load(const double* p) {
        return Lanes<double>([&](int l) { return p[l]; });
    }
    static void Store(double* p, const DoubleRegister& v) {
        for (int l = 0; l < kWidth; ++l) {
            p[l] = v.v[l];
        }
    }
    static void StoreFloats(float* out, const DoubleRegister& v) {
        for (int l = 0; l < kWidth; ++l) {
            out[l] = static_cast<float>(v.v[l]);
        }
    }
    static DoubleRegister Sqrt(const DoubleRegister& v) {
        return Lanes<double>([&](int l) { return std::sqrt(v.v[l]); });
    }
    static DoubleRegister KeepWhereNonZero(const DoubleRegister& meanSquare,
                                           const DoubleRegister& value) {
        return Lanes<double>([&](int l) { return meanSquare.v[l] != 0.0 ? value.v[l] : 0.0; });
    }
    static bool NoLaneZero(const DoubleRegister& v) {
        for (int l = 0; l < kWidth; ++l) {
            if (v.v[l] == 0.0) {
                return false;
            }
        }
        return true;
    }
    static FloatRegister Gather(const float* const* rows, std::int64_t i) {
        return Lanes<float>([&](int l) { return rows[l][i]; });
    }
    static DoubleRegister Widen(const FloatRegister& x) {
        return Lanes<double>([&](int l) { return static_cast<double>(x.v[l]); });
    }

    static void LoadColumns(const float* const* rows, std::int64_t i, FloatRegister (&x)[kWidth]) {
        for (int e = 0; e < kWidth; ++e) {
            x[e] = Gather(rows, i + e);
        }
    }
    static void StoreColumns(const DoubleRegister (&v)[kWidth], float* const* rows, std::int64_t i) {
        for (int e = 0; e < kWidth; ++e) {
            for (int l = 0; l < kWidth; ++l) {
                rows[l][i + e] = static_cast<float>(v[e].v[l]);
            }
        }
    }
};

}  // namespace

const Kernel kKernel = KernelOf<Isa>("portable", 0);

}  // namespace quorvil::portable
