#include "PartFileWriter.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace lm417 {

namespace {

std::error_code LastError() {
    return {errno, std::system_category()};
}

// Owns the temporary file until it has been renamed into place.
class TTempFile {
public:
    ~TTempFile() {
        if (Fd >= 0)
            ::close(Fd);
        if (!Path.empty())
            ::unlink(Path.c_str());
    }

    std::error_code Create(const std::filesystem::path& file) {
        static std::atomic<unsigned long> serial{0};
        for (;;) {
            std::filesystem::path candidate = file;
            // A leading dot keeps it out of sight; the name is longer than any
            // part name, so it can never be one.
            candidate.replace_filename("." + file.filename().string() + ".lm417-" +
                                       std::to_string(::getpid()) + "-" + std::to_string(serial++) +
                                       ".tmp");
            Fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (Fd >= 0) {
                Path = std::move(candidate);
                return {};
            }
            if (errno != EEXIST)
                return LastError();
        }
    }

    std::error_code Write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(Fd, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return LastError();
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    std::error_code SyncAndClose() {
        if (::fsync(Fd) != 0)
            return LastError();
        const int fd = Fd;
        Fd = -1;
        // close can report a deferred write error (e.g. on NFS).
        if (::close(fd) != 0)
            return LastError();
        return {};
    }

    std::error_code RenameTo(const std::filesystem::path& file) {
        if (::rename(Path.c_str(), file.c_str()) != 0)
            return LastError();
        Path.clear();
        return {};
    }

private:
    int Fd = -1;
    std::filesystem::path Path;
};

} // namespace

std::error_code WritePartFile(const std::filesystem::path& file,
                              std::span<const std::string> lines) {
    std::size_t size = 0;
    for (const auto& line : lines)
        size += line.size() + 2;
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) {
        text.append(line);
        text.append("\r\n");
    }

    TTempFile temp;
    if (auto reason = temp.Create(file))
        return reason;
    if (auto reason = temp.Write(text))
        return reason;
    if (auto reason = temp.SyncAndClose())
        return reason;
    return temp.RenameTo(file);
}

} // namespace lm417
