#include "ViewComparison.h"

#include <QTextBlock>
#include <QTextDocument>
#include <string_view>

namespace lm417::fuzz {

namespace {

// Compared in place: this runs after every chunk over up to 160 KiB of lines.
bool SameLatin1(const QString& text, std::string_view bytes) {
    if (static_cast<std::size_t>(text.size()) != bytes.size())
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (text[static_cast<qsizetype>(i)].unicode() != static_cast<unsigned char>(bytes[i]))
            return false;
    }
    return true;
}

} // namespace

std::string ViewMismatch(const TLineList& list, const TTransferView& view) {
    const int count = list.Count();
    const QTextDocument& doc = *view.document();
    if (count == 0 && (doc.blockCount() != 1 || !doc.firstBlock().text().isEmpty()))
        return "the list is empty but the view's document is not";

    // No line holds CR or LF, so the list's text splits back into its lines.
    const std::string text = list.Text();
    std::string_view rest = text;
    QTextBlock block = doc.firstBlock();
    for (int i = 0; i < count; ++i) {
        const std::size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        // A long line is shown in pieces.
        if (!block.isValid() || (i > 0 && view.BlockContinuesLine(block.blockNumber())))
            return "the view's document holds fewer lines than the list's " + std::to_string(count);
        std::string_view shown = line;
        do {
            const auto size = static_cast<std::size_t>(block.length() - 1);
            if (size > shown.size() || !SameLatin1(block.text(), shown.substr(0, size)))
                return "line " + std::to_string(i) +
                       " of the view's document differs from the list";
            shown.remove_prefix(size);
            block = block.next();
        } while (block.isValid() && view.BlockContinuesLine(block.blockNumber()));
        if (!shown.empty())
            return "line " + std::to_string(i) + " of the view's document is cut short";
    }
    // An empty list leaves the document its one empty block.
    if (count > 0 && block.isValid())
        return "the view's document holds more lines than the list's " + std::to_string(count);

    if (view.textCursor().position() != doc.characterCount() - 1)
        return "the view's caret is not at the end of the text after a pass";
    return {};
}

} // namespace lm417::fuzz
