// The portable kernel: the pipelines in plain C++, for any processor. Its registers are arrays
// of four, each operation done on each element in turn: one series through the staged pipeline,
// and a batch four rows side by side, whose four independent chains keep a scalar unit busy
// where one chain leaves it waiting. What processors without SSE2 or NEON run, and the reference
// that the architectures' own kernels (src/arch/x86, src/arch/arm) are the packed forms of.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "arch/kernel_template.h"

namespace quorvil::portable {
namespace {

constexpr int kWidth = 4;

// Result{f(0), f(1), ...}: an Array made lane by lane, each lane written once.
template <class Result, class Function, int... l>
Result MakeLanes(Function f, std::integer_sequence<int, l...> /*lanes*/) {
    return Result{{f(l)...}};
}

// kWidth values, with the arithmetic of the compilers' vector types.
template <class T>
struct Array {
    T v[kWidth];

    // f(l) for each lane l.
    template <class Function>
    static Array Lanes(Function f) {
        return MakeLanes<Array>(f, std::make_integer_sequence<int, kWidth>{});
    }
    // operation(a[l], b[l]) for each lane l.
    template <class Operation>
    static Array Each(const Array& a, const Array& b, Operation operation) {
        return Lanes([&](int l) { return operation(a.v[l], b.v[l]); });
    }
    friend Array operator+(Array a, Array b) { return Each(a, b, [](T x, T y) { return x + y; }); }
    friend Array operator-(Array a, Array b) { return Each(a, b, [](T x, T y) { return x - y; }); }
    friend Array operator*(Array a, Array b) { return Each(a, b, [](T x, T y) { return x * y; }); }
    friend Array operator/(Array a, Array b) { return Each(a, b, [](T x, T y) { return x / y; }); }
};

struct Isa : LaneShape<kWidth, SlotPointerLayout> {
    using DoubleRegister = Array<double>;
    using FloatRegister = Array<float>;

    static DoubleRegister Broadcast(double value) {
        return DoubleRegister::Lanes([&](int) { return value; });
    }
    static void StoreFloats(float* out, const DoubleRegister& v) {
        for (int l = 0; l < kWidth; ++l) {
            out[l] = static_cast<float>(v.v[l]);
        }
    }
    static DoubleRegister Sqrt(const DoubleRegister& v) {
        return DoubleRegister::Lanes([&](int l) { return std::sqrt(v.v[l]); });
    }
    static DoubleRegister KeepWhereNonZero(const DoubleRegister& meanSquare,
                                           const DoubleRegister& value) {
        return DoubleRegister::Lanes([&](int l) { return meanSquare.v[l] != 0.0 ? value.v[l] : 0.0; });
    }
    static bool NoLaneZero(const DoubleRegister& v) {
        return std::all_of(std::begin(v.v), std::end(v.v), [](double x) { return x != 0.0; });
    }
    static FloatRegister Gather(const float* const* rows, std::int64_t i) {
        return FloatRegister::Lanes([&](int l) { return rows[l][i]; });
    }
    static DoubleRegister Widen(const FloatRegister& x) {
        return DoubleRegister::Lanes([&](int l) { return static_cast<double>(x.v[l]); });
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
