#include "LineList.h"

#include <algorithm>
#include <stdexcept>

namespace lm417 {

namespace {

constexpr std::string_view LineBreak{"\r\n"};

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiLower(x) == AsciiLower(y);
           });
}

} // namespace

void TLineList::BeginUpdate() {
    ++Depth;
}

void TLineList::EndUpdate() {
    if (Depth > 0)
        --Depth;
}

void TLineList::Load(std::string_view bytes) {
    Bytes.assign(bytes);
    Lines.clear();
    First = 0;
    TextSize = 0;

    const char* const data = Bytes.data();
    const std::size_t size = Bytes.size();
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < size) {
        const char c = data[i];
        if (c != '\r' && c != '\n') {
            ++i;
            continue;
        }
        Lines.push_back({start, i - start});
        TextSize += i - start + LineBreak.size();
        i += (c == '\r' && i + 1 < size && data[i + 1] == '\n') ? 2 : 1;
        start = i;
    }
    if (start < size) {
        Lines.push_back({start, size - start});
        TextSize += size - start + LineBreak.size();
    }
}

std::string_view TLineList::At(std::size_t slot) const {
    return std::string_view(Bytes).substr(Lines[slot].Offset, Lines[slot].Length);
}

int TLineList::IndexOf(std::string_view line) const {
    for (std::size_t slot = First; slot < Lines.size(); ++slot) {
        if (Lines[slot].Length == line.size() && EqualIgnoringAsciiCase(At(slot), line))
            return static_cast<int>(slot - First);
    }
    return -1;
}

std::string TLineList::Line(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("TLineList::Line: no such line");
    return std::string(At(First + static_cast<std::size_t>(index)));
}

int TLineList::Count() const {
    return static_cast<int>(Lines.size() - First);
}

void TLineList::Add(std::string_view line) {
    Lines.push_back({Bytes.size(), line.size()});
    Bytes.append(line);
    TextSize += line.size() + LineBreak.size();
}

void TLineList::DeleteFirst() {
    if (First == Lines.size())
        throw std::out_of_range("TLineList::DeleteFirst: the list is empty");
    TextSize -= Lines[First].Length + LineBreak.size();
    ++First;
}

std::string TLineList::Text() const {
    std::string text;
    text.reserve(TextSize);
    for (std::size_t slot = First; slot < Lines.size(); ++slot) {
        text.append(At(slot));
        text.append(LineBreak);
    }
    return text;
}

} // namespace lm417
