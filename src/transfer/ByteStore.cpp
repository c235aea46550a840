/*
 * Keeps bytes in one realloc'd block: each append goes through Grow, which makes room before
 * anything is written, and EraseFront moves what is left down to the start, lowering Size but not
 * Room.
 */
#include "ByteStore.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace lm417 {

void TByteStore::reserve(std::size_t room) {
    if (room <= Room)
        return;
    void* grown = std::realloc(Bytes.get(), room);
    // A failed realloc leaves the old block owned and valid, so the content survives the throw.
    if (grown == nullptr)
        throw std::bad_alloc();
    // realloc freed the old block.
    static_cast<void>(Bytes.release());
    Bytes.reset(static_cast<std::uint8_t*>(grown));
    Room = room;
}

void TByteStore::Grow(std::size_t size) {
    // Growing by half keeps repeated small appends cheap: with Room 100, size 101 reserves 150 and
    // size 400 reserves 400.
    if (size > Room)
        reserve(std::max(size, Room + Room / 2));
}

void TByteStore::append(std::span<const std::uint8_t> bytes) {
    if (bytes.empty())
        return;
    Grow(Size + bytes.size());
    std::memcpy(Bytes.get() + Size, bytes.data(), bytes.size());
    Size += bytes.size();
}

void TByteStore::append(std::string_view chars) {
    append(std::span(reinterpret_cast<const std::uint8_t*>(chars.data()), chars.size()));
}

void TByteStore::push_back(std::uint8_t byte) {
    Grow(Size + 1);
    Bytes.get()[Size++] = byte;
}

void TByteStore::EraseFront(std::size_t count) {
    count = std::min(count, Size);
    if (count < Size)
        std::memmove(Bytes.get(), Bytes.get() + count, Size - count);
    Size -= count;
}

} // namespace lm417
