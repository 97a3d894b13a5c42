// Seeded, price-like random walks of float values, for the suites and benchmarks that need
// ordinary series in bulk (the golden vectors carry the exact expected values).
#ifndef QUORVIL_TESTS_COMMON_RANDOM_WALK_H
#define QUORVIL_TESTS_COMMON_RANDOM_WALK_H

#include <cstddef>
#include <random>
#include <vector>

namespace quorvil_test {

// count values from start, each one a normally distributed step (standard deviation step) away
// from the one before; the same seed gives the same walk on every platform's standard library
// that implements mt19937 and normal_distribution alike.
inline std::vector<float> RandomWalk(std::size_t count, unsigned seed, float start = 1000.0f,
                                     float step = 1.0f) {
    std::mt19937 generator(seed);
    std::normal_distribution<float> move(0.0f, step);
    std::vector<float> series(count);
    float price = start;
    for (float& x : series) {
        price += move(generator);
        x = price;
    }
    return series;
}

}  // namespace quorvil_test

#endif  // QUORVIL_TESTS_COMMON_RANDOM_WALK_H
