#include "ViewComparison.h"

#include <QTextBlock>
#include <QTextDocument>

namespace lm417::fuzz {

namespace {

std::string Latin1(const QString& text) {
    return text.toLatin1().toStdString();
}

} // namespace

std::string ViewMismatch(const TLineList& list, const TTransferView& view) {
    const int count = list.Count();
    if (view.Count() != count)
        return "the view holds " + std::to_string(view.Count()) + " lines, the list " +
               std::to_string(count);
    for (int i = 0; i < count; ++i) {
        if (view.Line(i) != list.Line(i))
            return "line " + std::to_string(i) + " differs between the view and the list";
    }

    // The processor reads the view's own copy of its lines; what the user
    // sees is the document.
    const QTextDocument& doc = *view.document();
    if (count == 0) {
        if (doc.blockCount() != 1 || !doc.firstBlock().text().isEmpty())
            return "the list is empty but the view's document is not";
    } else {
        if (doc.blockCount() != count)
            return "the view's document holds " + std::to_string(doc.blockCount()) +
                   " lines, the list " + std::to_string(count);
        int i = 0;
        for (QTextBlock block = doc.firstBlock(); block.isValid(); block = block.next(), ++i) {
            if (Latin1(block.text()) != list.Line(i))
                return "line " + std::to_string(i) +
                       " of the view's document differs from the list";
        }
    }

    if (view.textCursor().position() != doc.characterCount() - 1)
        return "the view's caret is not at the end of the text after a pass";
    return {};
}

} // namespace lm417::fuzz
