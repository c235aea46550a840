/*
 * Narrows one view of the front step by step, so the order of the cuts decides what counts as
 * header.
 */
#include "TransferHeader.h"

#include "Markers.h"

#include <algorithm>

namespace lm417 {

THeader ReadHeader(std::string_view bytes) {
    std::string_view text = bytes.substr(0, HeaderLength);
    text = text.substr(0, text.find('\0'));
    THeader header;
    header.Signature = text.find(HeaderSignature);
    if (header.Signature != std::string_view::npos)
        text.remove_prefix(header.Signature);
    std::size_t nameStart = 0;
    if (!text.empty() && static_cast<std::uint8_t>(text.front()) == MultiFileMark) {
        header.MultiFile = true;
        nameStart = MultiFileNameOffset;
    }
    // The min keeps substr from throwing on a short header: two bytes starting with FS give offset
    // 2, an empty name and so the fallback.
    header.Name = text.substr(std::min(nameStart, text.size()), LongestTransferName);
    if (header.Name.empty() || static_cast<signed char>(header.Name.front()) < 0x30)
        header.Name = FallbackName;
    return header;
}

} // namespace lm417
