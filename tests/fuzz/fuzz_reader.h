// The fuzz input read byte by byte, for the targets of the calls over many series: past its end,
// every byte reads as 0, so that any input is a complete call.
#ifndef QUORVIL_TESTS_FUZZ_READER_H
#define QUORVIL_TESTS_FUZZ_READER_H

#include <cstddef>
#include <cstdint>

namespace quorvil_fuzz {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
};

}  // namespace quorvil_fuzz

#endif  // QUORVIL_TESTS_FUZZ_READER_H
