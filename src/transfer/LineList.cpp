#include "LineList.h"

#include "LineText.h"

#include <algorithm>
#include <stdexcept>

namespace lm417 {

namespace {

constexpr std::string_view LineBreak{"\r\n"};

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

    const std::string_view text(Bytes);
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view line = NextLine(text, at);
        Lines.push_back({static_cast<std::size_t>(line.data() - text.data()), line.size()});
        TextSize += line.size() + LineBreak.size();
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
