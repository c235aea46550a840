#pragma once
// TPodArray: a growable array of plain values (no constructors to run) that
// grows with realloc, so that a table of millions of entries is moved by
// remapping its pages rather than copied, and not held twice while it grows
// as std::vector holds it.
//
// push_back / append / pop_back - values in and out at the end
// Truncate / clear              - the end moves back
// EraseFront                    - the first values go, the rest move down
// reserve / Release             - room for more; the memory given back
//
// The names follow the standard containers; ByteStore.h says when realloc
// can remap. One thread; std::bad_alloc when memory runs out.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace lm417 {

template <typename T> class TPodArray {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    TPodArray() = default;
    // A moved-from array is empty: the pointer alone moving would leave a
    // size over no memory, and the next push_back writing through it.
    TPodArray(TPodArray&& other) noexcept
        : Items(std::move(other.Items)), Size(std::exchange(other.Size, 0)),
          Room(std::exchange(other.Room, 0)) {}
    TPodArray& operator=(TPodArray&& other) noexcept {
        Items = std::move(other.Items);
        Size = std::exchange(other.Size, 0);
        Room = std::exchange(other.Room, 0);
        return *this;
    }

    std::size_t size() const { return Size; }
    bool empty() const { return Size == 0; }
    T& operator[](std::size_t at) { return Items.get()[at]; }
    const T& operator[](std::size_t at) const { return Items.get()[at]; }
    T* begin() { return Items.get(); }
    T* end() { return Items.get() + Size; }
    const T* begin() const { return Items.get(); }
    const T* end() const { return Items.get() + Size; }
    const T* data() const { return Items.get(); }
    const T& front() const { return Items.get()[0]; }
    const T& back() const { return Items.get()[Size - 1]; }

    void push_back(const T& item) {
        Grow(Size + 1);
        Items.get()[Size++] = item;
    }
    void append(std::span<const T> items) {
        if (items.empty())
            return;
        Grow(Size + items.size());
        std::memcpy(Items.get() + Size, items.data(), items.size() * sizeof(T));
        Size += items.size();
    }
    void pop_back() { --Size; }
    // Keeps the first size items.
    void Truncate(std::size_t size) { Size = std::min(size, Size); }
    void clear() { Size = 0; }
    // Removes the first count items.
    void EraseFront(std::size_t count) {
        count = std::min(count, Size);
        if (count < Size)
            std::memmove(Items.get(), Items.get() + count, (Size - count) * sizeof(T));
        Size -= count;
    }
    void reserve(std::size_t room) {
        if (room <= Room)
            return;
        void* grown = std::realloc(Items.get(), room * sizeof(T));
        if (grown == nullptr)
            throw std::bad_alloc();
        // realloc freed the old block.
        static_cast<void>(Items.release());
        Items.reset(static_cast<T*>(grown));
        Room = room;
    }
    // Gives the memory back.
    void Release() {
        Items.reset();
        Size = Room = 0;
    }

private:
    // Room for at least size items, growing by half again.
    void Grow(std::size_t size) {
        if (size > Room)
            reserve(std::max({size, std::size_t(16), Room + Room / 2}));
    }

    struct TFree {
        void operator()(T* items) const { std::free(items); }
    };
    std::unique_ptr<T, TFree> Items;
    std::size_t Size = 0;
    std::size_t Room = 0;
};

} // namespace lm417
