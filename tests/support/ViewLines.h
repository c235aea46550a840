#pragma once
// What a view shows, read from its document blocks rather than through the
// view's own line copy, so the tests check the screen, not the bookkeeping.
// The pieces of a long line are joined into the line they show.

#include "LineList.h"
#include "TransferView.h"

#include <QTextBlock>
#include <string>
#include <vector>

namespace lm417::test {

inline std::vector<std::string> ShownLines(const TTransferView& view) {
    std::vector<std::string> lines;
    for (QTextBlock block = view.document()->firstBlock(); block.isValid(); block = block.next()) {
        const std::string piece = block.text().toLatin1().toStdString();
        if (view.BlockContinuesLine(block.blockNumber()))
            lines.back() += piece;
        else
            lines.push_back(piece);
    }
    return lines;
}

// The last line the view shows; an empty view shows one empty line.
inline std::string LastShownLine(const TTransferView& view) {
    return ShownLines(view).back();
}

// A document always has a block: no lines show as one empty block.
inline std::vector<std::string> ExpectedBlocks(const TLineList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.emplace_back(list.Line(i));
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

} // namespace lm417::test
