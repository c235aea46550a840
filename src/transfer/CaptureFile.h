#pragma once
// TCaptureFile: every chunk, exactly as the port gave it, appended to a file
// the user chose, so that a transfer larger than the window can be split
// whole afterwards; nothing waits in a buffer of ours, and bytes nobody will
// find are never written.
//
// Open        - opens a regular file to append to, without waiting
// Append      - one chunk straight to the file, after a look that its name still leads there
// Mark        - an event at the count of bytes appended so far, into the events file
// Close       - closes the capture and its events file
// EventsError - why the events file stopped, while the capture goes on
//
// Beside it goes the capture's events file (CaptureEvents.h): the offsets
// where the owner's quiet time ended a transfer or the user cleared the view,
// and where a capture appended to a file that held bytes began, which the
// bytes cannot tell. The capture's own bytes are never changed.
//
// Only a regular file is captured to: a named pipe without a reader would
// stop the window, a device could be the instrument's own port. It is
// checked before every chunk (a stat() of the name) that the name still
// leads to the file written to: a capture that was deleted, moved or
// replaced stops. One thread at a time: the window's capture writer
// (CaptureWriter.h) calls it on the disk thread, so that a stalled disk
// holds up neither the window nor the line.

#include "CaptureEvents.h"
#include "UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <sys/types.h>
#include <system_error>

namespace lm417 {

// Why a file is not captured to, beyond the system's own reasons.
enum class ECaptureError {
    NamedPipe = 1,
    Device,
    Folder,
    NotRegularFile,
    // The name no longer leads to the file written to.
    Gone,
};
const std::error_category& CaptureCategory();
std::error_code make_error_code(ECaptureError error);

class TCaptureFile {
public:
    TCaptureFile() = default;
    ~TCaptureFile();
    TCaptureFile(const TCaptureFile&) = delete;
    TCaptureFile& operator=(const TCaptureFile&) = delete;

    // Opens file for appending, creating it if need be, and its events file;
    // closes any earlier one. An events file that cannot be opened leaves the
    // capture open and sets EventsError.
    std::error_code Open(const std::filesystem::path& file);
    // Appends the whole chunk; on failure the file is closed and the reason given.
    std::error_code Append(std::span<const std::uint8_t> chunk);
    // Records an event at the current end of the capture, which becomes its
    // offset; on failure the events file is closed and EventsError set.
    void Mark(TCaptureEvent event);
    void Mark(TCaptureEvent::TKind kind) { Mark(TCaptureEvent{kind, 0}); }
    // The system's reason when the last bytes could not be stored on closing.
    std::error_code Close();

    bool IsOpen() const { return Fd.IsOpen(); }
    const std::filesystem::path& File() const { return Path; }
    std::filesystem::path EventsFile() const { return CaptureEventsFile(Path); }
    // Why the events file of the open capture is not kept; cleared by Open.
    std::error_code EventsError() const { return EventsReason; }

private:
    void CloseEvents();

    TUniqueFd Fd;
    TUniqueFd EventsFd;
    std::filesystem::path Path;
    // The file written to, to tell whether its name still leads to it.
    dev_t Device = 0;
    ino_t Inode = 0;
    dev_t EventsDevice = 0;
    ino_t EventsInode = 0;
    // The capture file's size: the offset of the next byte.
    std::uint64_t Size = 0;
    std::error_code EventsReason;
};

} // namespace lm417

template <> struct std::is_error_code_enum<lm417::ECaptureError> : std::true_type {};
