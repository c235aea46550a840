#include "CaptureWriter.h"

#include <memory>
#include <utility>
#include <vector>

namespace lm417 {

TCaptureWriter::TCaptureWriter(IDiskWork& disk, TReports reports)
    : Disk(disk), Reports(std::move(reports)) {}

TCaptureWriter::~TCaptureWriter() {
    Reporting = false;
    if (Given > 0)
        Disk.Drain();
    Capture.Close();
}

std::error_code TCaptureWriter::Open(const std::filesystem::path& file) {
    Close();
    if (const std::error_code reason = Capture.Open(file))
        return reason;
    Path = file;
    Capturing = true;
    if (const std::error_code reason = Capture.EventsError(); reason && Reports.EventsFailed)
        Reports.EventsFailed(EventsFile(), reason);
    return {};
}

void TCaptureWriter::Append(std::span<const std::uint8_t> chunk) {
    if (!Capturing)
        return;
    auto failed = std::make_shared<std::error_code>();
    ++Given;
    Disk.Run(
        [this, failed, bytes = std::vector<std::uint8_t>(chunk.begin(), chunk.end())] {
            // Closed by an append that failed before: its failure was told.
            if (Capture.IsOpen())
                *failed = Capture.Append(bytes);
        },
        [this, failed, file = Path] {
            --Given;
            if (!*failed)
                return;
            Capturing = false;
            if (Reporting && Reports.AppendFailed)
                Reports.AppendFailed(file, *failed);
        });
}

void TCaptureWriter::Mark(TCaptureEvent::TKind kind, std::string held, std::uint64_t count) {
    if (!Capturing)
        return;
    auto failed = std::make_shared<std::error_code>();
    ++Given;
    Disk.Run(
        [this, failed, kind, held = std::move(held), count]() mutable {
            // Only the mark that loses the events file tells of it.
            const bool wasKept = Capture.IsOpen() && !Capture.EventsError();
            Capture.Mark(kind, std::move(held), count);
            if (wasKept)
                *failed = Capture.EventsError();
        },
        [this, failed, eventsFile = EventsFile()] {
            --Given;
            if (*failed && Reporting && Reports.EventsFailed)
                Reports.EventsFailed(eventsFile, *failed);
        });
}

std::error_code TCaptureWriter::Close() {
    Disk.Drain();
    Capturing = false;
    return Capture.Close();
}

} // namespace lm417
