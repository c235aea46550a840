#pragma once
// A growable run of bytes, for the receive buffer and the line list's copy of
// it, which an unbounded split grows to the size of its input: a TPodArray of
// bytes, with views of them as a span and as characters.
//
// It grows with realloc. A block that the allocator maps on its own (glibc:
// from 128 KiB at first, a threshold it raises as such blocks are freed;
// lm417-split sets it to 1 MiB) is moved by remapping its pages, never
// copied nor held twice, so one 50 MB line is held twice (buffer and view),
// not three or four times. A smaller block in the heap grows in place when
// the memory behind it is free, and is copied otherwise, as a std::vector's
// would be. A moved-from store is empty.

#include "PodArray.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace lm417 {

class TByteStore : public TPodArray<std::uint8_t> {
public:
    using TPodArray::append;
    void append(std::string_view chars) {
        append(std::span(reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size()));
    }

    std::span<const std::uint8_t> Span() const { return {data(), size()}; }
    std::string_view Chars() const { return {reinterpret_cast<const char*>(data()), size()}; }
};

} // namespace lm417
