#pragma once
// A growable run of bytes, for the receive buffer and the line list's copy of
// it, which an unbounded split grows to the size of its input. It grows with
// realloc, which moves a large block by remapping its pages rather than
// copying them, so that growing never holds the old and the new copy at once:
// one 50 MB line is held twice (buffer and view), not three or four times.
// The names follow the standard containers, whose drop-in it is.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

namespace lm417 {

class TByteStore {
public:
    std::uint8_t* begin() { return Bytes.get(); }
    std::uint8_t* end() { return Bytes.get() + Size; }
    const std::uint8_t* begin() const { return Bytes.get(); }
    const std::uint8_t* end() const { return Bytes.get() + Size; }
    const std::uint8_t* data() const { return Bytes.get(); }
    std::size_t size() const { return Size; }
    bool empty() const { return Size == 0; }
    std::uint8_t& operator[](std::size_t at) { return Bytes.get()[at]; }
    std::uint8_t operator[](std::size_t at) const { return Bytes.get()[at]; }
    std::uint8_t front() const { return Bytes.get()[0]; }
    std::uint8_t back() const { return Bytes.get()[Size - 1]; }
    std::span<const std::uint8_t> Span() const { return {data(), Size}; }
    std::string_view Chars() const { return {reinterpret_cast<const char*>(data()), Size}; }

    void reserve(std::size_t room);
    void append(std::span<const std::uint8_t> bytes);
    void append(std::string_view chars);
    void push_back(std::uint8_t byte);
    // Keeps the first size bytes.
    void Truncate(std::size_t size) { Size = size < Size ? size : Size; }
    void clear() { Size = 0; }
    // Removes the first count bytes.
    void EraseFront(std::size_t count);

private:
    struct TFree {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    // Room for at least `size` bytes, growing by half again.
    void Grow(std::size_t size);

    std::unique_ptr<std::uint8_t, TFree> Bytes;
    std::size_t Size = 0;
    std::size_t Room = 0;
};

} // namespace lm417
