#pragma once
// The window's view edits its document in place where it can, and must end
// every pass holding exactly what a plain reload would give. The plain line
// list, driven by a second processor with the same chunks, is that reload.

#include "LineList.h"
#include "TransferView.h"

#include <string>

namespace lm417::fuzz {

// What differs between the list and the view, or an empty text: the lines as
// the processor reads them, the lines of the view's document, and the caret,
// which every pass leaves at the end of the text.
std::string ViewMismatch(const TLineList& list, const TTransferView& view);

} // namespace lm417::fuzz
