#pragma once
// TCaptureFile: every chunk, exactly as the port gave it, appended to a file
// the user chose, so that a transfer larger than the window can be split
// whole afterwards. Each chunk is one write() straight to the file: nothing
// waits in a buffer of ours, and the cost on the receiving thread is that one
// call.

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace lm417 {

class TCaptureFile {
public:
    TCaptureFile() = default;
    ~TCaptureFile();
    TCaptureFile(const TCaptureFile&) = delete;
    TCaptureFile& operator=(const TCaptureFile&) = delete;

    // Opens file for appending, creating it if need be; closes any earlier one.
    std::error_code Open(const std::filesystem::path& file);
    // Appends the whole chunk; on failure the file is closed and the reason given.
    std::error_code Append(std::span<const std::uint8_t> chunk);
    // The system's reason when the last bytes could not be stored on closing.
    std::error_code Close();

    bool IsOpen() const { return Fd >= 0; }
    const std::filesystem::path& File() const { return Path; }

private:
    int Fd = -1;
    std::filesystem::path Path;
};

} // namespace lm417
