#pragma once
// The multi-file transfers that the split benchmarks cut: a given number of
// parts, each named after its first line, and a fresh folder on this
// machine's disk for their files.

#include "Markers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

namespace lm417::bench {

enum class TPartNames {
    // P00000, P00001, ...: every part its own file name.
    Distinct,
    // SAMPLE00000, SAMPLE00001, ...: all cut to the six characters SAMPLE,
    // so all but the first become SAMPLE-k.
    SharedPrefix,
};

// One transfer of `parts` parts of about partSize bytes each (at least a
// title, a name and one value), ending in a lone SUB line. 5,000 of the
// smallest, with either names, fit in the window's 160 KiB.
inline std::string PartsTransfer(std::size_t parts, std::size_t partSize, TPartNames names) {
    std::string transfer = std::string(lm417::TransferStartLine) + "\r\n";
    transfer.reserve(parts * (partSize + 64));
    char line[64];
    for (std::size_t i = 0; i < parts; ++i) {
        const std::size_t start = transfer.size();
        if (i > 0)
            transfer += "T\r\n";
        std::snprintf(line, sizeof line,
                      names == TPartNames::Distinct ? "P%05zu\r\n" : "SAMPLE%05zu\r\n", i);
        transfer += line;
        transfer += "1.5\r\n";
        for (std::size_t n = 0; transfer.size() - start + 16 < partSize; ++n) {
            std::snprintf(line, sizeof line, "%4zu\t%7.3f mV\r\n", n,
                          static_cast<double>((i + n) % 997) * 0.125);
            transfer += line;
        }
        transfer += "END\r\n";
        transfer += i + 1 < parts ? lm417::MorePartsMarker : lm417::LastPartMarker;
        transfer += "\r\n";
    }
    return transfer;
}

inline std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A folder under the system's temporary folder, removed with everything in it.
class TScratchFolder {
public:
    TScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "bench-parts-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        Root = pattern;
    }
    ~TScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    // A new, empty folder inside it.
    std::filesystem::path Fresh() {
        std::filesystem::path folder = Root / std::to_string(Made++);
        std::filesystem::create_directory(folder);
        return folder;
    }

private:
    std::filesystem::path Root;
    int Made = 0;
};

} // namespace lm417::bench
