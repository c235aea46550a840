#pragma once
// TByteStore: the received bytes, held once, for the receive buffer and the
// lines read from them. Bytes taken off the front stay in memory until the
// one who reads lines from them lets them go, so that the lines shown a
// moment ago still read right while the buffer has moved on.
//
// EraseFront   - the front goes; its bytes stay retained
// ReleaseFront - the first bytes of memory go for good, retained or not
// Whole        - every byte in memory: the retained ones, then the content
//
// It grows with realloc (TPodArray). A block that the allocator maps on its
// own (glibc: from 128 KiB at first, a threshold it raises as such blocks are
// freed; lm417-split sets it to 1 MiB) is moved by remapping its pages, never
// copied nor held twice. A smaller block in the heap grows in place when the
// memory behind it is free, and is copied otherwise, as a std::vector's would
// be. A moved-from store is empty.

#include "PodArray.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace lm417 {

class TByteStore {
public:
    TByteStore() = default;
    TByteStore(TByteStore&& other) noexcept
        : Store(std::move(other.Store)), Head(std::exchange(other.Head, 0)) {}
    TByteStore& operator=(TByteStore&& other) noexcept {
        Store = std::move(other.Store);
        Head = std::exchange(other.Head, 0);
        return *this;
    }

    std::size_t size() const { return Store.size() - Head; }
    bool empty() const { return size() == 0; }
    std::uint8_t& operator[](std::size_t at) { return Store[Head + at]; }
    const std::uint8_t& operator[](std::size_t at) const { return Store[Head + at]; }
    std::uint8_t* begin() { return Store.begin() + Head; }
    std::uint8_t* end() { return Store.end(); }
    const std::uint8_t* begin() const { return Store.begin() + Head; }
    const std::uint8_t* end() const { return Store.end(); }
    const std::uint8_t* data() const { return Store.begin() + Head; }
    const std::uint8_t& front() const { return Store[Head]; }
    const std::uint8_t& back() const { return Store.back(); }

    void push_back(std::uint8_t byte) { Store.push_back(byte); }
    void append(std::span<const std::uint8_t> bytes) { Store.append(bytes); }
    void append(std::string_view chars) {
        append(std::span(reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size()));
    }
    // Keeps the first size bytes of the content.
    void Truncate(std::size_t size) { Store.Truncate(Head + size); }
    // The content goes; its bytes stay retained.
    void clear() { Head = Store.size(); }
    void EraseFront(std::size_t count) { Head += std::min(count, size()); }
    void reserve(std::size_t room) { Store.reserve(Head + room); }

    std::span<const std::uint8_t> Span() const { return {data(), size()}; }
    std::string_view Chars() const { return {reinterpret_cast<const char*>(data()), size()}; }

    // Bytes ahead of the content, kept since they left it.
    std::size_t Retained() const { return Head; }
    std::string_view Whole() const {
        return {reinterpret_cast<const char*>(Store.data()), Store.size()};
    }
    // Removes the first count bytes of memory; those beyond the retained ones
    // leave the content too.
    void ReleaseFront(std::size_t count) {
        count = std::min(count, Store.size());
        Store.EraseFront(count);
        Head -= std::min(Head, count);
    }

private:
    TPodArray<std::uint8_t> Store;
    std::size_t Head = 0;
};

} // namespace lm417
