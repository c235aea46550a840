#pragma once
// The window's view edits its document in place where it can, as it is told
// what changed, and must end every pass showing exactly the processor's lines.

#include "LineList.h"
#include "TransferView.h"

#include <string>

namespace lm417::fuzz {

// What differs between the processor's lines and the view's document, or an
// empty text: the lines, a long one in pieces, and the caret, which every
// pass leaves at the end of the text.
std::string ViewMismatch(const TLineList& list, const TTransferView& view);

} // namespace lm417::fuzz
