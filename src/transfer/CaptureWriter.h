#pragma once
// TCaptureWriter: the capture (CaptureFile.h) written on the disk worker, so
// that a capture on a stalled disk holds up neither the window nor the line.
// Opening, appends, events and closing go into the worker's one queue, so the
// capture's bytes and its events stay in the order they were given, and an
// event's offset is the count of the bytes given before it, whatever the
// disk does meanwhile. Each chunk is copied: the caller's bytes are not kept
// past the call.
//
// Open   - queues the opening; what is given from now on follows it
// Append - queues a copy of a chunk
// Mark   - queues an event at the end of the bytes given so far
// Close  - queues the closing, after the writes given
//
// Threads: every call, and the reports, run on the owner's thread; only the
// jobs touch the file, on the worker. The owner hears how an opening or a
// closing went when its job is done. A capture that is opening counts as
// open: the bytes given meanwhile are the capture's, unless the file could
// not be opened, or existed where only a new file was to be opened; then they
// are dropped with the opening. A failed append closes the capture: the
// appends queued behind it are dropped and the failure is reported once; an
// events file that fails is reported once and the capture goes on, as
// TCaptureFile does.

#include "CaptureFile.h"
#include "DiskWork.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <system_error>

namespace lm417 {

class TCaptureWriter {
public:
    struct TReports {
        // An append failed; the capture of file has stopped.
        std::function<void(const std::filesystem::path& file, std::error_code reason)>
            AppendFailed{};
        // The events file of the capture is no longer kept.
        std::function<void(const std::filesystem::path& eventsFile, std::error_code reason)>
            EventsFailed{};
        // Runs on the disk's thread, inside the job that opened file, before
        // any later job: for whatever must know of the capture before the
        // disk's next job (a part never replaces it).
        std::function<void(const std::filesystem::path& file)> Opened{};
    };

    // How an opening went.
    struct TOpening {
        // Why the file could not be opened; empty when it was.
        std::error_code Reason;
        // Only a new file was to be opened, and one of that name existed: it
        // was left alone.
        bool Existed = false;
    };

    TCaptureWriter(IDiskWork& disk, TReports reports);
    // Waits for what was given; reports no longer run.
    ~TCaptureWriter();
    TCaptureWriter(const TCaptureWriter&) = delete;
    TCaptureWriter& operator=(const TCaptureWriter&) = delete;

    // Opens file as TCaptureFile::Open does, after the jobs given so far;
    // onlyIfNew leaves a file that exists alone. opened hears how it went; an
    // events file that cannot be opened is reported.
    void Open(const std::filesystem::path& file, bool onlyIfNew,
              std::function<void(const TOpening&)> opened);
    // Queues a copy of chunk for the capture.
    void Append(std::span<const std::uint8_t> chunk);
    // Queues an event at the end of the bytes given so far, which becomes
    // its offset.
    void Mark(TCaptureEvent event);
    void Mark(TCaptureEvent::TKind kind) { Mark(TCaptureEvent{kind, 0}); }
    // Queues the closing after the writes given; closed hears the system's
    // reason when the last bytes could not be stored, else an empty one.
    void Close(std::function<void(std::error_code)> closed);

    // Capturing: opening or opened, and neither has an append failed nor the
    // opening nor Close come since.
    bool IsOpen() const { return Capturing; }
    // A closing is on its way to the disk.
    bool Closing() const { return Closes > 0; }
    // The file of the latest opening.
    const std::filesystem::path& File() const { return Path; }
    std::filesystem::path EventsFile() const { return CaptureEventsFile(Path); }

private:
    // The capture of the current opening stopped.
    void Stopped(std::uint64_t opening);

    IDiskWork& Disk;
    TReports Reports;
    // Touched by the jobs on the worker, and here only after a Drain.
    TCaptureFile Capture;
    std::filesystem::path Path;
    bool Capturing = false;
    // Counts the openings, so that news of an earlier capture leaves a later
    // one alone.
    std::uint64_t Openings = 0;
    // Jobs given whose report has not run, and the closings among them.
    std::size_t Given = 0;
    std::size_t Closes = 0;
    // Cleared as the writer goes, so that no report reaches a half-gone owner.
    bool Reporting = true;
};

} // namespace lm417
