// Lanes written once: the value types that filter.h's stages run on for several rows at once
// (Doubles<Isa>, Floats<Isa>) and the packed normaliser of the single-series pipeline
// (PackedNormaliser<Isa>), for any instruction set, from the few operations in which instruction
// sets differ (Isa, below). Each kernel's file (src/arch/<isa>/) defines its Isa in an unnamed
// namespace, so that every instantiation belongs to that file and is compiled with its flags
// alone.
//
// The register types are the compilers' vector types (GCC and Clang, the compilers the library
// is built with), on which +, -, * and / are the IEEE 754 operation on each lane: the same
// operations the instruction sets' add, subtract, multiply and divide intrinsics are defined as.
// So the arithmetic is written once, here, and so are loads and stores of doubles (a copy of the
// register's bytes, lane l at p[l]); each Isa supplies its shape (LaneShape, below) and what
// has no operator:
//
//   using DoubleRegister = ...;              kLanes doubles, with + - * /
//   using FloatRegister = ...;               kLanes floats (or more, the rest unused), with + -
//   static DoubleRegister Broadcast(double);            the value in every lane
//   static void StoreFloats(float* out, DoubleRegister);  lane l rounded to float, into out[l]
//   static DoubleRegister Sqrt(DoubleRegister);
//   static DoubleRegister KeepWhereNonZero(DoubleRegister meanSquare, DoubleRegister value);
//                                            value where meanSquare is not 0.0 (NaN counts as
//                                            not 0.0), +0.0 where it is
//   static bool NoLaneZero(DoubleRegister);  whether no lane is 0.0 (NaN counts as not 0.0)
//   static FloatRegister Gather(const float* const* rows, std::int64_t i);  rows[l][i], lane l
//   static DoubleRegister Widen(FloatRegister);         each lane converted to double (exact)
//   static void LoadColumns(const float* const* rows, std::int64_t i,
//                           FloatRegister (&x)[kColumnStep]);
//                                            x[e] = Gather(rows, i + e): kColumnStep elements
//                                            of each row read together and transposed
//   static void StoreColumns(const DoubleRegister (&v)[kColumnStep], float* const* rows,
//                            std::int64_t i);
//                                            rows[l][i + e] = float(lane l of v[e]): the same
//                                            transposition the other way
//
// The lanes pipeline's lane masks (a mask: a DoubleRegister whose lanes are all ones or all
// zeros) have a definition here that works for any register type, lane by lane through memory;
// an Isa may define any of them itself where its instructions do better (LaneMasks, below):
//
//   static DoubleRegister Present(FloatRegister x);     lanes whose float is neither NaN nor an
//                                                       infinity (a bar that is not missing)
//   static DoubleRegister AtLeast(DoubleRegister a, DoubleRegister b);   lanes with a >= b
//   static DoubleRegister And(DoubleRegister mask, DoubleRegister value);  bitwise and
//   static DoubleRegister Select(DoubleRegister mask, DoubleRegister yes, DoubleRegister no);
//   static FloatRegister SelectFloats(DoubleRegister mask, FloatRegister yes, FloatRegister no);
//                                            lane l of yes where lane l of mask is set, else of no
//   static bool AllLanes(DoubleRegister mask);          whether every lane is set
//   static unsigned MissingLanes(FloatRegister x);      bit l set where float lane l (l < kLanes)
//                                                       is NaN or an infinity
#ifndef QUORVIL_SRC_ARCH_LANES_H
#define QUORVIL_SRC_ARCH_LANES_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "filter.h"
#include "missing.h"

namespace quorvil {

// The shape of an instruction set's lanes, from which its Isa derives:
//   kLanes        doubles per register: the rows that the batch pipeline runs side by side, and
//                 the elements the normaliser does per call
//   kBlock        elements per block of the batch pipeline: enough work between a mean square
//                 and its division to cover their latency; a multiple of kColumnStep
//   kColumnStep   elements of each row that LoadColumns reads at once
//   kAlign        alignment of the batch pipeline's buffers: a register's size, so that no load
//                 splits a cache line
//   SeriesLayout  the single-series pipeline's layout for the instruction set's registers
//                 (series_pipeline.h)
template <int Lanes, class Layout, std::int32_t Block = 16, int ColumnStep = Lanes>
struct LaneShape {
    static constexpr int kLanes = Lanes;
    static constexpr std::int32_t kBlock = Block;
    static constexpr int kColumnStep = ColumnStep;
    static constexpr std::size_t kAlign = sizeof(double) * static_cast<std::size_t>(Lanes);
    using SeriesLayout = Layout;
};

// Isa::kLanes doubles: filter.h's value type for that many rows at once.
template <class Isa>
struct Doubles {
    typename Isa::DoubleRegister v;

    // Implicit, so that the formulas read alike for double and for lanes; a double constant is
    // broadcast to every lane.
    // cppcheck-suppress noExplicitConstructor
    Doubles(typename Isa::DoubleRegister value) : v(value) {}
    // cppcheck-suppress noExplicitConstructor
    Doubles(double value) : v(Isa::Broadcast(value)) {}
    // Uninitialised, for arrays that are filled before they are read.
    Doubles() = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)

    static Doubles Load(const double* p) {
        Doubles r;  // NOLINT(cppcoreguidelines-pro-type-member-init): filled by the copy
        std::memcpy(&r.v, p, sizeof r.v);
        return r;
    }
    void Store(double* p) const { std::memcpy(p, &v, sizeof v); }
    // Each lane rounded to float, into out[0] to out[kLanes - 1].
    void StoreFloats(float* out) const { Isa::StoreFloats(out, v); }

    friend Doubles operator+(Doubles a, Doubles b) { return a.v + b.v; }
    friend Doubles operator-(Doubles a, Doubles b) { return a.v - b.v; }
    friend Doubles operator*(Doubles a, Doubles b) { return a.v * b.v; }
    friend Doubles operator/(Doubles a, Doubles b) { return a.v / b.v; }
    friend Doubles Sqrt(Doubles a) { return Isa::Sqrt(a.v); }
    friend Doubles KeepWhereNonZero(Doubles meanSquare, Doubles value) {
        return Isa::KeepWhereNonZero(meanSquare.v, value.v);
    }
    [[nodiscard]] bool NoLaneZero() const { return Isa::NoLaneZero(v); }
};

// Isa::kLanes floats, for the second difference of that many rows at once.
template <class Isa>
struct Floats {
    typename Isa::FloatRegister v;

    // cppcheck-suppress noExplicitConstructor
    Floats(typename Isa::FloatRegister value) : v(value) {}
    // Uninitialised, for arrays that are filled before they are read.
    Floats() = default;  // NOLINT(cppcoreguidelines-pro-type-member-init)

    // rows[l][i] into lane l.
    static Floats Gather(const float* const* rows, std::int64_t i) { return Isa::Gather(rows, i); }
    // p[l] into lane l, for l < kLanes; a register's lanes beyond kLanes, if it has any, are 0.0.
    static Floats Load(const float* p) {
        typename Isa::FloatRegister r{};
        std::memcpy(&r, p, sizeof(float) * static_cast<std::size_t>(Isa::kLanes));
        return r;
    }
    // Lane l from values[l], for l < kLanes; the lanes beyond are 0.0.
    static Floats FromLanes(const float (&values)[Isa::kLanes]) { return Load(values); }
    // Lane l into values[l], for l < kLanes.
    void ToLanes(float (&values)[Isa::kLanes]) const { std::memcpy(values, &v, sizeof values); }
    // Each lane widened to double, which is exact.
    [[nodiscard]] Doubles<Isa> Widen() const { return Isa::Widen(v); }

    friend Floats operator+(Floats a, Floats b) { return a.v + b.v; }
    friend Floats operator-(Floats a, Floats b) { return a.v - b.v; }
};

// The single-series pipeline's normaliser (series_pipeline.h), the same for every instruction
// set: kLanes elements per call, each Normalised with the packed square root and division.
template <class Isa>
struct PackedNormaliser {
    static constexpr std::int32_t kWidth = Isa::kLanes;
    static void Normalise(const double* filt, const double* meanSquare, float* out) {
        Normalised(Doubles<Isa>::Load(filt), Doubles<Isa>::Load(meanSquare)).StoreFloats(out);
    }
};

// Whether Isa defines a mask operation of its own (the list above), by whether a call of it is
// well-formed; without it LaneMasks takes the definition for any register type.
#define QUORVIL_ISA_MEMBER(Name, ...)                                                                  \
    template <class Isa, class = void>                                                           \
    struct IsaHas##Name : std::false_type {};                                                    \
    template <class Isa>                                                                         \
    struct IsaHas##Name<Isa, std::void_t<decltype(static_cast<void>(Isa::Name(__VA_ARGS__)))>> : std::true_type {};
#define QUORVIL_D std::declval<typename Isa::DoubleRegister>()
#define QUORVIL_F std::declval<typename Isa::FloatRegister>()
QUORVIL_ISA_MEMBER(Present, QUORVIL_F)
QUORVIL_ISA_MEMBER(AtLeast, QUORVIL_D, QUORVIL_D)
QUORVIL_ISA_MEMBER(And, QUORVIL_D, QUORVIL_D)
QUORVIL_ISA_MEMBER(Select, QUORVIL_D, QUORVIL_D, QUORVIL_D)
QUORVIL_ISA_MEMBER(SelectFloats, QUORVIL_D, QUORVIL_F, QUORVIL_F)
QUORVIL_ISA_MEMBER(AllLanes, QUORVIL_D)
QUORVIL_ISA_MEMBER(MissingLanes, QUORVIL_F)
#undef QUORVIL_F
#undef QUORVIL_D
#undef QUORVIL_ISA_MEMBER

// The lane masks of the lanes pipeline for Isa: its own operations where it has them, otherwise
// lane by lane through the registers' bytes (lane l of a register at its l-th element in memory,
// as for loads and stores), which every register type allows. A mask lane is all ones (set) or
// all zeros; the comparisons make no floating-point operation, so they raise no flag.
template <class Isa>
struct LaneMasks {
    static constexpr int kLanes = Isa::kLanes;
    using V = Doubles<Isa>;
    using F = Floats<Isa>;

    static V Present(F x) {
        if constexpr (IsaHasPresent<Isa>::value) {
            return Isa::Present(x.v);
        } else {
            float values[kLanes];
            x.ToLanes(values);
            std::uint64_t mask[kLanes] = {};
            for (int l = 0; l < kLanes; ++l) {
                std::uint32_t bits;  // NOLINT(cppcoreguidelines-init-variables): memcpy fills it
                std::memcpy(&bits, &values[l], sizeof bits);
                mask[l] = (bits & 0x7F800000u) == 0x7F800000u ? 0 : ~std::uint64_t{0};
            }
            return FromWords(mask);
        }
    }
    static V AtLeast(V a, V b) {
        if constexpr (IsaHasAtLeast<Isa>::value) {
            return Isa::AtLeast(a.v, b.v);
        } else {
            double x[kLanes];
            double y[kLanes];
            a.Store(x);
            b.Store(y);
            std::uint64_t mask[kLanes] = {};
            for (int l = 0; l < kLanes; ++l) {
                mask[l] = x[l] >= y[l] ? ~std::uint64_t{0} : 0;
            }
            return FromWords(mask);
        }
    }
    static V And(V mask, V value) {
        if constexpr (IsaHasAnd<Isa>::value) {
            return Isa::And(mask.v, value.v);
        } else {
            return Select(mask, value, V(0.0));
        }
    }
    static V Select(V mask, V yes, V no) {
        if constexpr (IsaHasSelect<Isa>::value) {
            return Isa::Select(mask.v, yes.v, no.v);
        } else {
            std::uint64_t m[kLanes];
            std::uint64_t y[kLanes];
            std::uint64_t n[kLanes];
            Words(mask, m);
            Words(yes, y);
            Words(no, n);
            for (int l = 0; l < kLanes; ++l) {
                n[l] = (y[l] & m[l]) | (n[l] & ~m[l]);
            }
            return FromWords(n);
        }
    }
    static F SelectFloats(V mask, F yes, F no) {
        if constexpr (IsaHasSelectFloats<Isa>::value) {
            return Isa::SelectFloats(mask.v, yes.v, no.v);
        } else {
            std::uint64_t m[kLanes];
            Words(mask, m);
            float y[kLanes];
            float n[kLanes];
            yes.ToLanes(y);
            no.ToLanes(n);
            for (int l = 0; l < kLanes; ++l) {
                n[l] = m[l] != 0 ? y[l] : n[l];
            }
            return F::FromLanes(n);
        }
    }
    static bool AllLanes(V mask) {
        if constexpr (IsaHasAllLanes<Isa>::value) {
            return Isa::AllLanes(mask.v);
        } else {
            std::uint64_t m[kLanes];
            Words(mask, m);
            bool all = true;
            for (int l = 0; l < kLanes; ++l) {
                all = all && m[l] != 0;
            }
            return all;
        }
    }

    static unsigned MissingLanes(F x) {
        if constexpr (IsaHasMissingLanes<Isa>::value) {
            return Isa::MissingLanes(x.v);
        } else {
            float values[kLanes];
            x.ToLanes(values);
            unsigned bits = 0;
            for (int l = 0; l < kLanes; ++l) {
                bits |= IsMissing(values[l]) ? 1u << l : 0u;
            }
            return bits;
        }
    }

  private:
    static void Words(V v, std::uint64_t (&words)[kLanes]) {
        static_assert(sizeof words == sizeof v.v, "a lane of doubles is 64 bits");
        std::memcpy(words, &v.v, sizeof words);
    }
    static V FromWords(const std::uint64_t (&words)[kLanes]) {
        typename Isa::DoubleRegister r{};
        std::memcpy(&r, words, sizeof words);
        return r;
    }
};

}  // namespace quorvil

#endif  // QUORVIL_SRC_ARCH_LANES_H
