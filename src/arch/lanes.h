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
#ifndef QUORVIL_SRC_ARCH_LANES_H
#define QUORVIL_SRC_ARCH_LANES_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "filter.h"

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

}  // namespace quorvil

#endif  // QUORVIL_SRC_ARCH_LANES_H
