#pragma once
// THeldSplit: a split held until its part files are on the disk, and the disk
// session that takes them there. The lines the parts came from must stay
// where they are until the files are in place, so while a split is held the
// processor takes bytes in and shows them, but splits, trims and drops
// nothing; the written split then comes back for a pass to apply, as a split
// written in place would have been applied.
//
// Hand            - gives a planned split's files to the disk; true when written in place
// Holds           - a split is on its way, or written and not yet applied
// TakeWritten     - the written split, for the pass to apply it (null: none)
// Apply           - of a written split: which parts are in place, which one waits for a retry
// Abandon         - Clear: a split on its way no longer belongs to what is held
// ChangeNaming    - changes the names taken, behind the naming already given to the disk
// Pending         - the part whose file could not be written, while it waits for a retry
// PartsNotWritten - the pending part and the parts of its transfer behind it
// LosePending     - the pending part's lines are gone: no retry
// TransferOver    - the transfer ended: nothing waits, its names are free again
// Drain           - waits until the disk is done with what it was given (a lost line)
//
// One job a file, so that a disk that stalls per file is seen per file; the
// last job puts them all in place (SplitWrite.h). Naming a part looks at the
// download folder, so it runs in the part's job on the disk's thread, and the
// names (TPartNaming) are touched only there while any job is given; a change
// of them goes behind those jobs.
//
// Threads: every call on the owner's. The last job's done, on the owner's
// thread too, makes the split written and runs the owner's next pass (the
// resume call), unless the split is still being handed over: then Hand
// returns true and the pass that handed it applies it. Each Abandon starts a
// new generation: a split written after it leaves the new lines alone, but a
// file of it that failed is still told.

#include "DiskWork.h"
#include "LineList.h"
#include "PartNaming.h"
#include "ProcessorReports.h"
#include "SplitWrite.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lm417 {

// What came of a written split.
struct TSplitOutcome {
    // The parts planned before the first that could not be named or staged.
    std::size_t Staged = 0;
    // The parts, from the first, that are in place or had no file to write.
    std::size_t Saved = 0;
    // The part that now waits for a retry, when one does: its name.
    std::optional<std::string> Pending;
};

class THeldSplit {
public:
    // disk and reports must outlive the held split; resume runs the owner's
    // pass once a split written off its thread is back.
    THeldSplit(IDiskWork& disk, const TProcessorReports& reports, std::function<void()> resume)
        : Disk(disk), Reports(reports), Resume(std::move(resume)),
          Naming(std::make_shared<TPartNaming>()) {}
    THeldSplit(const THeldSplit&) = delete;
    THeldSplit& operator=(const THeldSplit&) = delete;

    // Joins each part's lines, names the parts with this transfer's names and
    // gives them to the disk. True when every file is written already (in
    // place, or none to write): the caller applies the split now.
    bool Hand(const std::shared_ptr<TSplitWrite>& write, const TLineList& lines);
    bool Writing() const { return OnItsWay; }
    bool Holds() const { return OnItsWay || Written != nullptr; }
    std::shared_ptr<TSplitWrite> TakeWritten() { return std::move(Written); }
    // Tells the files that failed and those in place (PartSaved), and marks
    // the first part not in place as pending.
    TSplitOutcome Apply(const TSplitWrite& write);
    void Abandon() {
        if (OnItsWay)
            ++Generation;
    }
    void ChangeNaming(std::function<void(TPartNaming&)> change);
    // The done calls run here, and with them a pass for a split written.
    void Drain() { Disk.Drain(); }
    // Any thread: see TPartNaming::Protect.
    TPartNaming& Names() { return *Naming; }

    const std::optional<std::string>& Pending() const { return PendingPart; }
    // The pending part's name, then the first six bytes of each later part's
    // first line, once its transfer's last part is in; empty when none waits.
    std::vector<std::string> PartsNotWritten(const TLineList& lines) const;
    std::optional<std::string> LosePending() { return std::exchange(PendingPart, std::nullopt); }
    void TransferOver();

private:
    // The disk is done with a split's files.
    void Done(const std::shared_ptr<TSplitWrite>& write, std::uint64_t generation);
    // Of the staged parts, how many from the first on are in place.
    std::size_t Committed(const TSplitWrite& write, std::size_t staged);
    // The parts' files from `from` on are not written: their names are free.
    void NotWritten(const TSplitWrite& write, std::size_t from, std::size_t to);
    void TellFailed(const TPartFileError& error) const {
        if (Reports.PartFileFailed)
            Reports.PartFileFailed(error);
    }

    IDiskWork& Disk;
    const TProcessorReports& Reports;
    std::function<void()> Resume;
    // The files are on their way; Written: back, for the next pass to apply.
    bool OnItsWay = false;
    std::shared_ptr<TSplitWrite> Written;
    // Inside Hand: a split that comes back in place is applied by its caller.
    bool HandingOver = false;
    std::uint64_t Generation = 0;
    // Touched by the disk's jobs, and here only while none of them is given.
    std::shared_ptr<TPartNaming> Naming;
    // ChangeNaming's jobs given whose done has not run.
    std::size_t NamingChanges = 0;
    std::optional<std::string> PendingPart;
};

} // namespace lm417
