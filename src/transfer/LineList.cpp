#include "LineList.h"

#include "LineJoin.h"
#include "LineText.h"

#include <algorithm>
#include <stdexcept>

namespace lm417 {

void TLineList::BeginUpdate() {
    ++Depth;
}

void TLineList::EndUpdate() {
    if (Depth > 0)
        --Depth;
}

void TLineList::Load(std::string_view bytes) {
    Bytes.clear();
    Bytes.append(bytes);
    Base = 0;
    Lines.clear();
    LastLength = 0;
    First = 0;
    TextSize = 0;
    Touched = false;
    Parse(0);
}

void TLineList::Reload(std::string_view bytes, std::size_t unchangedPrefix,
                       std::size_t droppedFront) {
    if (Touched || First == Lines.size() || unchangedPrefix == 0 ||
        droppedFront + unchangedPrefix != Bytes.size() - Base || unchangedPrefix > bytes.size()) {
        Load(bytes);
        return;
    }
    CutFront(Base + droppedFront);
    // Every line but the last has its whole break: a CR or LF ended it and
    // another line began. The last may grow, or gain the LF of its CR LF.
    const std::size_t lastStart = Lines.back();
    const std::size_t lastLength = LastLength;
    Lines.pop_back();
    TextSize -= lastLength + LineBreak.size();
    Bytes.append(bytes.substr(unchangedPrefix));
    // The last line's bytes hold no break: only what follows them is searched,
    // so that a line growing over many chunks is read once.
    Parse(lastStart, lastLength);
    Compact();
}

void TLineList::CutFront(std::size_t cut) {
    Base = cut;
    while (First + 1 < Lines.size() && Lines[First + 1] <= cut) {
        TextSize -= Length(First) + LineBreak.size();
        ++First;
    }
    const std::size_t start = Lines[First];
    if (start < cut) {
        // A cut inside the break leaves an empty line: what is left of the
        // break still ends one. Its length follows from the next start, which
        // stays; the last line's is kept apart.
        const std::size_t length = Length(First);
        const std::size_t end = start + length;
        const std::size_t kept = end > cut ? end - cut : 0;
        TextSize -= length - kept;
        Lines.Set(First, cut);
        if (First + 1 == Lines.size())
            LastLength = kept;
    }
}

void TLineList::Compact() {
    if (Base < Bytes.size() - Base)
        return;
    Bytes.EraseFront(Base);
    Lines.EraseFront(First);
    First = 0;
    Lines.ShiftDown(Base);
    Base = 0;
}

void TLineList::Parse(std::size_t offset, std::size_t clean) {
    const std::string_view text = Bytes.Chars();
    TBreakFinder breaks(text, offset + clean);
    for (std::size_t at = offset; at < text.size(); clean = 0) {
        const std::size_t start = at;
        // The same lines NextLine reads.
        at = breaks.Next(start + clean);
        Lines.push_back(start);
        LastLength = at - start;
        TextSize += at - start + LineBreak.size();
        at = SkipBreak(text, at);
    }
}

std::size_t TLineList::Length(std::size_t slot) const {
    if (slot + 1 == Lines.size())
        return LastLength;
    // Every line but the last is followed by its break: one byte, or CR LF.
    const std::size_t start = Lines[slot];
    std::size_t end = Lines[slot + 1] - 1;
    if (end > start && Bytes[end - 1] == '\r' && Bytes[end] == '\n')
        --end;
    return end - start;
}

std::string_view TLineList::At(std::size_t slot) const {
    return Bytes.Chars().substr(Lines[slot], Length(slot));
}

int TLineList::IndexOf(std::string_view line, int from) const {
    for (std::size_t slot = First + static_cast<std::size_t>(std::max(from, 0));
         slot < Lines.size(); ++slot) {
        if (Length(slot) == line.size() && EqualIgnoringAsciiCase(At(slot), line))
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
    Touched = true;
    // The line before ends where its break begins: it must have one.
    if (!Lines.empty() && Lines.back() + LastLength == Bytes.size())
        Bytes.append(LineBreak);
    Lines.push_back(Bytes.size());
    Bytes.append(line);
    LastLength = line.size();
    TextSize += line.size() + LineBreak.size();
}

void TLineList::DeleteFirst() {
    if (First == Lines.size())
        throw std::out_of_range("TLineList::DeleteFirst: the list is empty");
    TextSize -= Length(First) + LineBreak.size();
    ++First;
    Touched = true;
}

std::string TLineList::Text() const {
    std::string text;
    text.reserve(TextSize);
    AppendLines(text, First, Lines.size(), [this](std::size_t slot) { return At(slot); });
    return text;
}

} // namespace lm417
