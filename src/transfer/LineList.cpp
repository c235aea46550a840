#include "LineList.h"

#include "LineJoin.h"
#include "LineText.h"

#include <algorithm>
#include <stdexcept>

namespace lm417 {

void TLineList::Load() {
    // Nothing shown reads the bytes ahead of the text any more.
    Store->ReleaseFront(Store->Retained());
    Base = 0;
    End = 0;
    Lines.clear();
    LastLength = 0;
    First = 0;
    TextSize = 0;
    Added.clear();
    Touched = false;
    Seen = 0;
    Change = {true, 0, 0};
    Parse(0);
}

void TLineList::Load(std::string_view bytes) {
    Own.ReleaseFront(Own.Whole().size());
    Own.append(bytes);
    Load();
}

void TLineList::Reload(std::string_view bytes, std::size_t unchangedPrefix,
                       std::size_t droppedFront) {
    if (unchangedPrefix == 0 || droppedFront + unchangedPrefix != End - Base ||
        unchangedPrefix > bytes.size()) {
        Load(bytes);
        return;
    }
    Own.EraseFront(droppedFront);
    Own.append(bytes.substr(unchangedPrefix));
    Reload(unchangedPrefix, droppedFront);
}

void TLineList::Reload(std::size_t unchangedPrefix, std::size_t droppedFront) {
    if (Touched || First == Lines.size() || unchangedPrefix == 0 ||
        droppedFront + unchangedPrefix != End - Base || Store->Retained() != Base + droppedFront ||
        Store->size() < unchangedPrefix) {
        Load();
        return;
    }
    CutFront(Base + droppedFront);
    // Every line but the last has its whole break: a CR or LF ended it and
    // another line began. The last may grow, or gain the LF of its CR LF.
    const std::size_t lastStart = Lines.back();
    const std::size_t lastLength = LastLength;
    Lines.pop_back();
    TextSize -= lastLength + LineBreak.size();
    // The last line's bytes hold no break: only what follows them is searched,
    // so that a line growing over many chunks is read once.
    Parse(lastStart, lastLength);
    Compact();
}

void TLineList::LineGone() {
    if (Seen == 0)
        return;
    --Seen;
    ++Change.Gone;
    Change.FirstCut = 0;
}

void TLineList::CutFront(std::size_t cut) {
    Base = cut;
    while (First + 1 < Lines.size() && Lines[First + 1] <= cut) {
        TextSize -= Length(First) + LineBreak.size();
        ++First;
        LineGone();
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
        if (Seen > 0)
            Change.FirstCut += length - kept;
    }
}

void TLineList::Compact() {
    if (Base < End - Base)
        return;
    Store->ReleaseFront(Base);
    Lines.EraseFront(First);
    First = 0;
    Lines.ShiftDown(Base);
    End -= Base;
    Base = 0;
}

void TLineList::Parse(std::size_t offset, std::size_t clean) {
    const std::string_view text = Store->Whole();
    End = text.size();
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
    const std::string_view text = Store->Whole();
    const std::size_t start = Lines[slot];
    std::size_t end = Lines[slot + 1] - 1;
    if (end > start && text[end - 1] == '\r' && text[end] == '\n')
        --end;
    return end - start;
}

std::string_view TLineList::At(std::size_t slot) const {
    return Store->Whole().substr(Lines[slot], Length(slot));
}

int TLineList::IndexOf(std::string_view line, int from) const {
    const std::size_t start = static_cast<std::size_t>(std::max(from, 0));
    for (std::size_t slot = First + start; slot < Lines.size(); ++slot) {
        if (Length(slot) == line.size() && EqualIgnoringAsciiCase(At(slot), line))
            return static_cast<int>(slot - First);
    }
    const std::size_t table = TableLines();
    for (std::size_t i = std::max(start, table) - table; i < Added.size(); ++i) {
        if (EqualIgnoringAsciiCase(Added[i], line))
            return static_cast<int>(table + i);
    }
    return -1;
}

std::string_view TLineList::Line(int index) const {
    if (index < 0 || index >= Count())
        throw std::out_of_range("TLineList::Line: no such line");
    const std::size_t at = static_cast<std::size_t>(index);
    if (at < TableLines())
        return At(First + at);
    return Added[at - TableLines()];
}

int TLineList::Count() const {
    return static_cast<int>(TableLines() + Added.size());
}

std::size_t TLineList::Offset(int index) const {
    const std::size_t at = static_cast<std::size_t>(std::max(index, 0));
    if (at >= TableLines())
        return Store->size();
    const std::size_t start = Lines[First + at];
    return start > Store->Retained() ? start - Store->Retained() : 0;
}

void TLineList::Add(std::string_view line) {
    Touched = true;
    Added.emplace_back(line);
    TextSize += line.size() + LineBreak.size();
}

void TLineList::DeleteFirst() {
    if (Count() == 0)
        throw std::out_of_range("TLineList::DeleteFirst: the list is empty");
    Touched = true;
    LineGone();
    if (First < Lines.size()) {
        TextSize -= Length(First) + LineBreak.size();
        ++First;
        return;
    }
    TextSize -= Added.front().size() + LineBreak.size();
    Added.erase(Added.begin());
}

TLineChange TLineList::TakeChange() {
    const TLineChange change = Change;
    Change = {};
    Seen = static_cast<std::size_t>(Count());
    return change;
}

std::string TLineList::Text() const {
    std::string text;
    text.reserve(TextSize);
    AppendLines(text, First, Lines.size(), [this](std::size_t slot) { return At(slot); });
    AppendLines(text, std::size_t{0}, Added.size(),
                [this](std::size_t i) -> std::string_view { return Added[i]; });
    return text;
}

} // namespace lm417
