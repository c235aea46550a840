#pragma once
// TCaptureWriter: the capture (CaptureFile.h) written on the disk worker, so
// that a capture on a stalled disk holds up neither the window nor the line.
// Appends and events go into the worker's one queue, so the capture's bytes
// and its events stay in the order they were given, and an event's offset is
// the count of the bytes given before it, whatever the disk does meanwhile.
// Each chunk is copied: the caller's bytes are not kept past the call.
//
// Threads: every call, and the reports, run on the owner's thread; only the
// jobs touch the file on the worker. Open and Close first wait for the jobs
// given (Drain), so the owner's thread touches the file only while no job
// does. A failed append closes the capture: the appends queued behind it are
// dropped and the failure is reported once; an events file that fails is
// reported once and the capture goes on, as TCaptureFile does.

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
        std::function<void(const std::filesystem::path& file, std::error_code reason)> AppendFailed;
        // The events file of the capture is no longer kept.
        std::function<void(const std::filesystem::path& eventsFile, std::error_code reason)>
            EventsFailed;
    };

    TCaptureWriter(IDiskWork& disk, TReports reports);
    // Waits for what was given; reports no longer run.
    ~TCaptureWriter();
    TCaptureWriter(const TCaptureWriter&) = delete;
    TCaptureWriter& operator=(const TCaptureWriter&) = delete;

    // As TCaptureFile::Open, after the writes given so far are done; an events
    // file that cannot be opened is reported.
    std::error_code Open(const std::filesystem::path& file);
    // Queues a copy of chunk for the capture.
    void Append(std::span<const std::uint8_t> chunk);
    // Queues an event at the end of the bytes given so far (with the bytes
    // the window holds for a held event, the bytes lost for a gap).
    void Mark(TCaptureEvent::TKind kind, std::string held = {}, std::uint64_t count = 0);
    // Waits for the writes given, then closes; the system's reason when the
    // last bytes could not be stored on closing.
    std::error_code Close();

    // Capturing: opened, and no append has failed nor Close come since.
    bool IsOpen() const { return Capturing; }
    const std::filesystem::path& File() const { return Path; }
    std::filesystem::path EventsFile() const { return CaptureEventsFile(Path); }

private:
    IDiskWork& Disk;
    TReports Reports;
    // Touched by the jobs on the worker, and here only after a Drain.
    TCaptureFile Capture;
    std::filesystem::path Path;
    bool Capturing = false;
    // Jobs given whose report has not run.
    std::size_t Given = 0;
    // Cleared as the writer goes, so that no report reaches a half-gone owner.
    bool Reporting = true;
};

} // namespace lm417
