// The portable kernel: the pipelines in plain C++, for any processor. Its registers are arrays
// of four, each operation done on each element in turn: one series through the staged pipeline,
// and a batch four rows side by side, whose four independent chains keep a scalar unit busy
// where one chain leaves it waiting. What processors without SSE2 or NEON run, and the reference
// that the architectures' own kernels (src/arch/x86, src/arch/arm) are the packed forms of.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The storage of kWidth values of type T. With GCC and Clang, their vector extension: the
// compiler keeps such a value whole, in registers where the target has vector registers and
// lane by lane where it has not, and its arithmetic is the lanes' own IEEE operations (no
// contraction: -ffp-contract=off, src/CMakeLists.txt). An array of four doubles in its place
// kept the lanes pipeline's state on the stack, moved there in halves and read back whole,
// which stalled every step (docs/notes/2026-12-25-lanes.md). Elsewhere, an array.
#if defined(__GNUC__) || defined(__clang__)
template <class T>
struct LaneStorage {
    // NOLINTNEXTLINE(modernize-use-using): GCC takes the attribute on a dependent type in a typedef only
    typedef T Type __attribute__((vector_size(kWidth * sizeof(T))));
};
#else
template <class T>
struct LaneStorage {
    using Type = T[kWidth];
};
#endif

// kWidth values, with the arithmetic of the compilers' vector types.
template <class T>
struct Array {
    typename LaneStorage<T>::Type v;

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
        bool all = true;
        for (int l = 0; l < kWidth; ++l) {
            all = all && v.v[l] != 0.0;
        }
        return all;
    }
    static FloatRegister Gather(const float* const* rows, std::int64_t i) {
        return FloatRegister::Lanes([&](int l) { return rows[l][i]; });
    }
    static DoubleRegister Widen(const FloatRegister& x) {
        return DoubleRegister::Lanes([&](int l) { return static_cast<double>(x.v[l]); });
    }

    // The lane masks (arch/lanes.h), lane by lane on the bits.
    static DoubleRegister Present(const FloatRegister& x) {
        return DoubleRegister::Lanes([&](int l) { return Mask(!IsMissing(x.v[l])); });
    }
    static DoubleRegister AtLeast(const DoubleRegister& a, const DoubleRegister& b) {
        return DoubleRegister::Lanes([&](int l) { return Mask(a.v[l] >= b.v[l]); });
    }
    static DoubleRegister And(const DoubleRegister& mask, const DoubleRegister& value) {
        return DoubleRegister::Lanes([&](int l) { return Set(mask.v[l]) ? value.v[l] : 0.0; });
    }
    static DoubleRegister Select(const DoubleRegister& mask, const DoubleRegister& yes,
                                 const DoubleRegister& no) {
        return DoubleRegister::Lanes([&](int l) { return Set(mask.v[l]) ? yes.v[l] : no.v[l]; });
    }
    static FloatRegister SelectFloats(const DoubleRegister& mask, const FloatRegister& yes,
                                      const FloatRegister& no) {
        return FloatRegister::Lanes([&](int l) { return Set(mask.v[l]) ? yes.v[l] : no.v[l]; });
    }
    static bool AllLanes(const DoubleRegister& mask) {
        bool all = true;
        for (int l = 0; l < kWidth; ++l) {
            all = all && Set(mask.v[l]);
        }
        return all;
    }

  private:
    // A mask lane: all ones (a NaN's bits, moved and never computed with) or +0.0.
    static double Mask(bool set) {
        const std::uint64_t bits = set ? ~std::uint64_t{0} : 0;
        double value;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    static bool Set(double lane) {
        std::uint64_t bits;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
        std::memcpy(&bits, &lane, sizeof bits);
        return bits != 0;
    }
  public:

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
