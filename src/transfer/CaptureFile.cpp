#include "CaptureFile.h"

#include "LastError.h"
#include "WriteAll.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace lm417 {

namespace {

class TCaptureCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "capture"; }
    std::string message(int value) const override {
        switch (static_cast<ECaptureError>(value)) {
        case ECaptureError::NamedPipe:
            return "it is a named pipe, not a regular file";
        case ECaptureError::Device:
            return "it is a device, not a regular file";
        case ECaptureError::Folder:
            return "it is a folder, not a regular file";
        case ECaptureError::NotRegularFile:
            return "it is not a regular file";
        case ECaptureError::Gone:
            return "it was deleted, moved or replaced while capturing";
        }
        return "unknown capture error";
    }
};

std::error_code KindError(mode_t mode) {
    if (S_ISREG(mode))
        return {};
    if (S_ISFIFO(mode))
        return ECaptureError::NamedPipe;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return ECaptureError::Device;
    if (S_ISDIR(mode))
        return ECaptureError::Folder;
    return ECaptureError::NotRegularFile;
}

// Opens a regular file for appending without waiting on a pipe or opening a
// device: the kind is checked before the open and again on what was opened.
TUniqueFd OpenRegular(const std::filesystem::path& file, int extraFlags, std::error_code& reason,
                      struct stat& opened) {
    struct stat before {};
    if (::stat(file.c_str(), &before) == 0) {
        if ((reason = KindError(before.st_mode)))
            return {};
    }
    TUniqueFd fd(::open(
        file.c_str(),
        O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags, 0666));
    if (!fd.IsOpen()) {
        reason = errno == ENXIO ? make_error_code(ECaptureError::NamedPipe) : LastError();
        return {};
    }
    if (::fstat(fd.Get(), &opened) != 0)
        reason = LastError();
    else
        reason = KindError(opened.st_mode);
    if (reason)
        return {};
    return fd;
}

bool StillThere(const std::filesystem::path& file, dev_t device, ino_t inode) {
    struct stat now {};
    return ::stat(file.c_str(), &now) == 0 && now.st_dev == device && now.st_ino == inode;
}

} // namespace

const std::error_category& CaptureCategory() {
    static const TCaptureCategory category;
    return category;
}

std::error_code make_error_code(ECaptureError error) {
    return {static_cast<int>(error), CaptureCategory()};
}

TCaptureFile::~TCaptureFile() {
    Close();
}

std::error_code TCaptureFile::Open(const std::filesystem::path& file) {
    Close();
    std::error_code reason;
    struct stat opened {};
    Fd = OpenRegular(file, 0, reason, opened);
    if (!Fd.IsOpen())
        return reason;
    Path = file;
    Device = opened.st_dev;
    Inode = opened.st_ino;
    Size = static_cast<std::uint64_t>(opened.st_size);
    EventsReason.clear();
    // A new capture starts a new events file: offsets left from a capture of
    // that name that is gone would point into these bytes.
    struct stat events {};
    EventsFd = OpenRegular(EventsFile(), Size == 0 ? O_TRUNC : 0, EventsReason, events);
    EventsDevice = events.st_dev;
    EventsInode = events.st_ino;
    if (EventsFd.IsOpen() && events.st_size == 0) {
        const std::string first = std::string(CaptureEventsSignature) + "\n";
        if ((EventsReason = WriteAll(EventsFd.Get(), first, nullptr)))
            CloseEvents();
    }
    // The bytes before these came to another window, or while nothing was
    // captured: these start where the buffer and view were empty.
    if (Size > 0)
        Mark(TCaptureEvent::TKind::Session);
    return {};
}

std::error_code TCaptureFile::Append(std::span<const std::uint8_t> chunk) {
    if (!StillThere(Path, Device, Inode)) {
        Close();
        return ECaptureError::Gone;
    }
    const std::error_code reason =
        WriteAll(Fd.Get(), {reinterpret_cast<const char*>(chunk.data()), chunk.size()}, &Size);
    if (reason)
        Close();
    return reason;
}

void TCaptureFile::Mark(TCaptureEvent event) {
    if (!EventsFd.IsOpen())
        return;
    if (!StillThere(EventsFile(), EventsDevice, EventsInode)) {
        EventsReason = ECaptureError::Gone;
        CloseEvents();
        return;
    }
    event.Offset = Size;
    EventsReason = WriteAll(EventsFd.Get(), CaptureEventLine(event), nullptr);
    if (EventsReason)
        CloseEvents();
}

void TCaptureFile::CloseEvents() {
    if (const std::error_code reason = EventsFd.Close(); reason && !EventsReason)
        EventsReason = reason;
}

std::error_code TCaptureFile::Close() {
    CloseEvents();
    // Some file systems report a failed write only here; the descriptor is
    // gone either way, so close is not tried again.
    return Fd.Close();
}

} // namespace lm417
