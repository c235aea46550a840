#pragma once
// A transfer's header: the first 20 bytes of what is held name the transfer
// and tell whether it comes in parts.
//
// ReadHeader   - the signature's place, the mode and the name, from the front
//
// The header's text ends at its first zero byte (a short buffer reads as
// padded with zeros). Only a signature that lies wholly within that text
// counts, and from there on the header is read from the signature onward.
// FS as its first byte marks a multi-file transfer, whose name starts three
// bytes in; any other header names itself from its first byte. A name is at
// most six bytes; one that is empty or starts below '0' (read as a signed
// byte, so 0x80 and up too) is "File0".

#include <cstddef>
#include <string>
#include <string_view>

namespace lm417 {

constexpr std::size_t HeaderLength = 20;
constexpr std::size_t LongestTransferName = 6;
constexpr std::string_view HeaderSignature{"\x02\x38\x0B\x08", 4};
constexpr std::string_view FallbackName{"File0"};
// Where the name starts in a multi-file header: after FS and two bytes the
// name does not use.
constexpr std::size_t MultiFileNameOffset = 3;

struct THeader {
    // Where HeaderSignature starts; npos when the header's text holds none.
    std::size_t Signature = std::string_view::npos;
    // The header (from the signature on) starts with FS.
    bool MultiFile = false;
    std::string Name;
};

// Reads the header from the front of `bytes`; any bytes give some name.
THeader ReadHeader(std::string_view bytes);

} // namespace lm417
