/*
 * Turns each call on the owner's thread into two closures for the disk's queue: a job that works
 * on the capture, and a done call that takes the result back to the owner. The two share a small
 * heap-held result, which the job fills before the done call reads it. Capturing is the owner's
 * own view, changed at once or in a done call, so it can run ahead of or behind the file's real
 * state.
 */
#include "CaptureWriter.h"

#include <memory>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace lm417 {

TCaptureWriter::TCaptureWriter(IDiskWork& disk, TReports reports)
    : Disk(disk), Reports(std::move(reports)) {}

TCaptureWriter::~TCaptureWriter() {
    // Cleared before the drain, because draining runs the outstanding done calls, which still
    // update the counters but must not call the owner. Once no job is left, Capture can be closed
    // from this thread.
    Reporting = false;
    if (Given > 0)
        Disk.Drain();
    Capture.Close();
}

void TCaptureWriter::Open(const std::filesystem::path& file, bool onlyIfNew,
                          std::function<void(const TOpening&)> opened) {
    struct TOutcome {
        TOpening Opening;
        std::error_code EventsReason;
    };
    auto outcome = std::make_shared<TOutcome>();
    Path = file;
    Capturing = true;
    // A number rather than a flag: if opening 1 fails after opening 2 was asked for, Stopped(1)
    // finds Openings at 2 and leaves Capturing true.
    const std::uint64_t opening = ++Openings;
    ++Given;
    Disk.Run(
        [this, outcome, file, onlyIfNew] {
            // What was given before went to the file it was given for.
            Capture.Close();
            struct stat existing {};
            // The look is made inside the job, so it sees files that earlier jobs created. The
            // previous capture is already closed by then, even when this opening is refused.
            if (onlyIfNew && ::stat(file.c_str(), &existing) == 0) {
                outcome->Opening.Existed = true;
                return;
            }
            if ((outcome->Opening.Reason = Capture.Open(file)))
                return;
            outcome->EventsReason = Capture.EventsError();
            if (Reports.Opened)
                Reports.Opened(file);
        },
        [this, outcome, file, opening, opened = std::move(opened)] {
            --Given;
            if (outcome->Opening.Existed || outcome->Opening.Reason)
                Stopped(opening);
            else if (outcome->EventsReason && Reporting && Reports.EventsFailed)
                Reports.EventsFailed(CaptureEventsFile(file), outcome->EventsReason);
            if (Reporting && opened)
                opened(outcome->Opening);
        });
}

void TCaptureWriter::Append(std::span<const std::uint8_t> chunk) {
    if (!Capturing)
        return;
    auto failed = std::make_shared<std::error_code>();
    ++Given;
    Disk.Run(
        [this, failed, bytes = std::vector<std::uint8_t>(chunk.begin(), chunk.end())] {
            // Closed by an append that failed before, whose failure was told,
            // or never opened, which its opening tells.
            if (Capture.IsOpen())
                *failed = Capture.Append(bytes);
        },
        [this, failed, file = Path, opening = Openings] {
            --Given;
            if (!*failed)
                return;
            Stopped(opening);
            if (Reporting && Reports.AppendFailed)
                Reports.AppendFailed(file, *failed);
        });
}

void TCaptureWriter::Mark(TCaptureEvent event) {
    if (!Capturing)
        return;
    auto failed = std::make_shared<std::error_code>();
    ++Given;
    Disk.Run(
        [this, failed, event = std::move(event)]() mutable {
            // Only the mark that loses the events file tells of it.
            const bool wasKept = Capture.IsOpen() && !Capture.EventsError();
            Capture.Mark(std::move(event));
            if (wasKept)
                *failed = Capture.EventsError();
        },
        [this, failed, eventsFile = EventsFile()] {
            --Given;
            if (*failed && Reporting && Reports.EventsFailed)
                Reports.EventsFailed(eventsFile, *failed);
        });
}

void TCaptureWriter::Close(std::function<void(std::error_code)> closed) {
    // Chunks and marks given from here on are dropped until the next Open, while those queued
    // before still run ahead of the closing.
    Capturing = false;
    auto reason = std::make_shared<std::error_code>();
    ++Given;
    ++Closes;
    Disk.Run([this, reason] { *reason = Capture.Close(); },
             [this, reason, closed = std::move(closed)] {
                 --Given;
                 --Closes;
                 if (Reporting && closed)
                     closed(*reason);
             });
}

void TCaptureWriter::Stopped(std::uint64_t opening) {
    if (opening == Openings)
        Capturing = false;
}

} // namespace lm417
