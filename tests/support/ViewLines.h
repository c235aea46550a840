#pragma once
// What a view shows, read from its document blocks rather than through the
// view's own line copy, so the tests check the screen, not the bookkeeping.

#include "LineList.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <string>
#include <vector>

namespace lm417::test {

inline std::vector<std::string> ShownLines(const QPlainTextEdit& view) {
    std::vector<std::string> lines;
    for (QTextBlock block = view.document()->firstBlock(); block.isValid(); block = block.next())
        lines.push_back(block.text().toLatin1().toStdString());
    return lines;
}

// A document always has a block: no lines show as one empty block.
inline std::vector<std::string> ExpectedBlocks(const TLineList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list.Line(i));
    if (lines.empty())
        lines.emplace_back();
    return lines;
}

} // namespace lm417::test
