/*
 * Cuts the input into pieces, feeds them through the receive session in step with the capture's
 * events, and turns what happens into messages and flags for the exit status. Feed alternates
 * between replaying the events due at Offset and passing on a piece that ends at the next event
 * or, without events, after a SUB that FS follows. The callbacks given to Transfer run inside
 * those passes and share Offset, HeldAt and the flags with the other methods. Finish must follow
 * the last Feed: it ends the stream and says what remained unsplit, and only then does ExitStatus
 * have all the flags.
 */
#include "SplitRun.h"

#include "PartWalk.h"
#include "Printable.h"

#include <algorithm>
#include <cstring>

namespace lm417 {

namespace {

// The result is a view of the same memory, not a copy, so it is valid only as long as the bytes
// are.
std::string_view AsChars(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Where the first piece of bytes ends when every SUB whose next byte other
// than NUL is FS must end a piece: only then does the processor tell whether
// it read that SUB as a lone SUB line.
std::size_t UpToSubBeforeFs(std::string_view bytes) {
    // For the bytes A, SUB, NUL, FS, B the SUB is at 1 and the next byte other than NUL at 3 is
    // FS, so the result is 2 and the piece ends right behind the SUB. A result is never 0 for
    // input that holds bytes, so Feed's loop moves on.
    for (std::size_t sub = bytes.find(SubByte); sub != std::string_view::npos;
         sub = bytes.find(SubByte, sub + 1)) {
        const std::size_t next = bytes.find_first_not_of('\0', sub + 1);
        if (next != std::string_view::npos && bytes[next] == MultiFileMark)
            return sub + 1;
    }
    // A SUB with nothing but NULs behind it also lands here: what follows it may come with the
    // next call, and FeedPiece remembers it until then.
    return bytes.size();
}

} // namespace

// The callbacks hold this, so the object must stay at its address. Settings and Say are declared
// before Transfer and are ready when it is built; SaidForPending, FlushesSaid and Written come
// after it, so no callback may run before the constructor's body.
TSplitRun::TSplitRun(TSplitSettings settings, std::function<void(const std::string&)> say)
    : Settings(std::move(settings)), Say(std::move(say)),
      Transfer(
          nullptr,
          {.PartFileFailed =
               [this](const TPartFileError& error) {
                   // Set ahead of the news check, so that a failure which is not said again still
                   // counts for the exit status.
                   PartFileFailed = true;
                   // Every later pass retries the waiting part; once is news.
                   if (!SaidForPending.IsNews(error))
                       return;
                   Say("cannot write part file " + error.File.string() + ": " +
                       error.Reason.message() + "; its lines stay in the view on standard output");
               },
           .PendingPartLost =
               [this](const std::string& name) {
                   BytesLost = true;
                   Say("the part " + Printable(name) +
                       " was never written, and newer data has pushed its lines out of the "
                       "160 KiB that --bounded keeps: that part is lost");
               },
           .TransferBytesLost =
               [this](std::size_t count, const std::string& next) {
                   BytesLost = true;
                   // An empty next means that no part of the transfer was left to save; otherwise
                   // next is the first part that was not lost.
                   Say(std::to_string(count) +
                       " bytes of the multi-file transfer just received were lost before "
                       "they could be split: --bounded keeps only the newest 160 KiB, as the "
                       "window does, and this transfer was larger, so " +
                       (next.empty() ? std::string("none of its parts was saved")
                                     : "its parts before " + Printable(next) + " were not saved") +
                       "; split without --bounded to keep every byte");
               },
           .TransferNotSplit =
               [this](TNotSplit why) {
                   NotSplit = true;
                   // The three causes get their own messages because the remedy differs: nothing
                   // brings back a lost start, held bytes are removed from the events file, and
                   // other bytes ahead are removed from the input. Offset already includes the
                   // piece being processed, hence "received by".
                   if (why == TNotSplit::StartLost) {
                       Say("a multi-file transfer received by offset " + std::to_string(Offset) +
                           ", or what was left of one, was not split into part files: bytes "
                           "the window lost before it, as the events file says, held the start "
                           "of a multi-file transfer, so the window split neither the rest of "
                           "that one nor any transfer behind it. Their lines are in the view on "
                           "standard output");
                       return;
                   }
                   // Held bytes are not in the input, so telling the user to remove them from
                   // there, as the last message does, would not help.
                   if (HeldAhead()) {
                       Say("a multi-file transfer received by offset " + std::to_string(Offset) +
                           " was not split into part files, because other bytes stood ahead "
                           "of it: the window held them before the capture started, and did "
                           "not split it either; transfers after it stay unsplit behind the "
                           "same bytes. Their lines are in the view on standard output: remove "
                           "the \"held\" line from the events file and split it again");
                       return;
                   }
                   Say("a multi-file transfer received by offset " + std::to_string(Offset) +
                       " was not split into part files, because other bytes stood ahead "
                       "of it; transfers after it stay unsplit behind the same bytes. "
                       "Their lines are in the view on standard output: remove the bytes "
                       "ahead of the transfer's first line (FS) from the input and split "
                       "it again");
               },
           .FolderNotFlushed =
               [this](const TPartFileError& error) {
                   // A folder that cannot be flushed gives the same exit status as a part that
                   // cannot be written, although the part files are there.
                   PartFileFailed = true;
                   if (!FlushesSaid.emplace(error.File.string(), error.Reason).second)
                       return;
                   Say("cannot flush folder " + error.File.string() +
                       " to the disk: " + error.Reason.message() +
                       "; the part files are written but may not survive a power cut");
               },
           .PartSaved =
               [this](const std::filesystem::path& file) {
                   // Only the first names are kept, so the list stays short however many parts are
                   // written; WrittenCount goes on, and the note at the end gets its "more" from
                   // the difference.
                   if (Written.size() < NamedWritten)
                       Written.push_back(file.native());
                   ++WrittenCount;
               },
           .PartNotWhole =
               [this](const std::string& name) {
                   // A part with a hole counts as lost bytes in the exit status, not as a failed
                   // write.
                   Gapped = true;
                   Say((name.empty() ? std::string("a part whose first line came after them")
                                     : "the part " + Printable(name)) +
                       " was not saved under any name: bytes the window lost fell inside it, "
                       "as the events file says, so its file would have had a hole; the parts "
                       "before and after it are saved");
               }}) {
    // The folder, the bound and the protected files are set before the first byte, since a pass
    // may already write a part.
    Transfer.SetDownloadFolder(Settings.Into);
    Transfer.SetBounded(Settings.Bounded);
    for (const auto& file : Settings.Protected)
        Transfer.ProtectFile(file);
    for (const auto& file : Settings.ProtectedIds)
        Transfer.ProtectFile(file);
}

void TSplitRun::Feed(std::span<const std::uint8_t> bytes) {
    // Each round first replays the events due, then feeds one piece. With Offset at 100, an event
    // at 130 and 50 bytes given, 30 bytes are fed, the event is replayed and the other 20 follow.
    while (!bytes.empty()) {
        ApplyEvents();
        std::size_t size = bytes.size();
        if (Settings.Events) {
            // ApplyEvents has just run, so the next event lies beyond Offset: the subtraction
            // cannot wrap, and the piece holds at least one byte. Once no event is left, the rest
            // goes in one piece.
            if (NextEvent < Settings.Events->size())
                size = std::min<std::uint64_t>(size, (*Settings.Events)[NextEvent].Offset - Offset);
        } else {
            size = UpToSubBeforeFs(AsChars(bytes));
        }
        FeedPiece(bytes.first(size));
        bytes = bytes.subspan(size);
    }
    // Events that fall exactly at the end of these bytes take effect now, so the view and the
    // processor show them as soon as Feed returns.
    ApplyEvents();
}

void TSplitRun::FeedPiece(std::span<const std::uint8_t> piece) {
    const std::string_view chars = AsChars(piece);
    const std::size_t first = chars.find_first_not_of('\0');
    // The first byte other than NUL after a lone SUB decides it, even if it comes in a later
    // piece. FS makes it worth noting, anything else just settles it, and a piece of NULs alone
    // leaves it undecided.
    if (UndecidedSub && first != std::string_view::npos) {
        if (chars[first] == static_cast<char>(MultiFileMark))
            NoteSubFollowedByFs(*UndecidedSub);
        UndecidedSub.reset();
    }
    // Kept because Offset moves on before the pass, while the SUB's own offset is counted from the
    // start of the piece.
    const std::uint64_t start = Offset;
    // Reports during the pass name the end of what the processor has.
    Offset += piece.size();
    Session.Chunk(piece, NoTimes);
    AfterPass();
    // The awaited SUB is the last byte other than NUL: a piece at offset 100 holding A, SUB, NUL
    // gives 101. A piece of only NULs must not get here, as it has no such position and the offset
    // noted earlier still holds. With events nothing is noted, since they tell where a transfer
    // ended.
    if (!Settings.Events && Transfer.AwaitsMarkerDecision() && first != std::string_view::npos)
        UndecidedSub = start + chars.find_last_not_of('\0');
}

void TSplitRun::ApplyEvents() {
    if (!Settings.Events)
        return;
    const auto& events = *Settings.Events;
    // Events at the same offset are replayed in the order of the list. NextEvent moves past each
    // one, so none is replayed twice.
    for (; NextEvent < events.size() && events[NextEvent].Offset <= Offset; ++NextEvent) {
        switch (events[NextEvent].Kind) {
        case TCaptureEvent::TKind::Quiet:
            Session.Quiet();
            break;
        case TCaptureEvent::TKind::Clear:
            // The clear empties the buffer, so no held bytes stand ahead of what comes next.
            HeldAt.reset();
            Session.Clear();
            break;
        case TCaptureEvent::TKind::Session:
            // Each window started empty: nothing of the earlier session's
            // transfer, its waiting part or its view went on into the next,
            // as after a clear.
            EndOfStream(true);
            HeldAt.reset();
            Session.Clear();
            break;
        case TCaptureEvent::TKind::Lost:
            HeldAt.reset();
            TellCut(Session.ConnectionLost());
            break;
        case TCaptureEvent::TKind::Gap:
            // Offset stays as it is, because the missing bytes are not in the input and the
            // events' offsets count input bytes. The gap is said before BytesMissing, so that it
            // comes ahead of any report which that call brings.
            Gapped = true;
            Say(std::to_string(events[NextEvent].Count) +
                " bytes sent by the instrument at offset " + std::to_string(Offset) +
                " never reached the window, as its events file says (the window was busy for "
                "so long that what the program keeps for it filled up): they are not in the "
                "input either");
            Session.BytesMissing(events[NextEvent].Count);
            break;
        case TCaptureEvent::TKind::Held:
            ReplayHeld(events[NextEvent]);
            break;
        }
        AfterPass();
    }
}

// Held bytes do not move Offset, since they are not part of the input. The gaps must be in
// ascending order and lie within the held bytes, or subspan would be given a wrong range.
void TSplitRun::ReplayHeld(const TCaptureEvent& event) {
    // What the window held as the capture started stands ahead of the
    // capture's bytes, as it did in the window, with its gaps where they were.
    const auto held =
        std::span(reinterpret_cast<const std::uint8_t*>(event.Bytes.data()), event.Bytes.size());
    std::size_t from = 0;
    // With 10 held bytes and a gap at 4, the first 4 are fed, the gap is told to the session, and
    // the other 6 follow after the loop. A gap at 0, or a second one at the same place, feeds
    // nothing before it.
    for (const THeldGap& gap : event.Gaps) {
        if (gap.At > from)
            Session.Chunk(held.subspan(from, gap.At - from), NoTimes);
        from = gap.At;
        Gapped = true;
        Say(std::to_string(gap.Count) +
            " bytes sent by the instrument before the capture started never reached the window "
            "(it was busy for so long that what the program keeps for it filled up): they were "
            "lost after the first " +
            std::to_string(gap.At) + " of the " + std::to_string(held.size()) +
            " bytes it held as the capture started, as the events file's \"held\" line at "
            "offset " +
            std::to_string(Offset) + " says, and are not in the input either");
        Session.BytesMissing(gap.Count);
    }
    Session.Chunk(held.subspan(from), NoTimes);
    HeldAt = Offset;
}

// With 50 held bytes and 200 of the capture's since, a buffer of 250 is more than 200, so held
// bytes are still in front; at 200 or fewer they are gone.
bool TSplitRun::HeldAhead() const {
    // Nothing drops an unsplit transfer's front but the bound, so held bytes
    // still stand ahead while the buffer holds more than came since.
    return HeldAt && Transfer.TransferBuffer().size() > Offset - *HeldAt;
}

// Runs after each piece and each event, since either can get rid of the waiting part.
void TSplitRun::AfterPass() {
    if (!Transfer.PendingPart())
        SaidForPending.Forget();
}

void TSplitRun::EndOfStream(bool session) {
    // No byte came after the stream's end: a lone SUB there ended its transfer.
    Session.End();
    // The failed write has already set PartFileFailed, so this way out only names the parts and
    // leaves NotSplit alone.
    if (Transfer.PendingPart()) {
        SayPartsHeldBehind(session);
        return;
    }
    // After a loss the front is whatever the bound left; the loss has been said.
    if (!Transfer.MultiFileTransfer() || BytesLost)
        return;
    // The transfer is still open after the stream's end. A new session empties the view, so its
    // message points to the input, while at the end of the input the lines can still be found in
    // the view.
    NotSplit = true;
    if (session)
        Say("the session of the capture that ended at offset " + std::to_string(Offset) +
            " ended inside the multi-file transfer " + Printable(Transfer.TransferName()) +
            " before its last part, and the next one started afresh, as the window did: its "
            "parts were not split; its bytes are in the input before that offset");
    else
        Say("the input ended inside the multi-file transfer " + Printable(Transfer.TransferName()) +
            " before its last part: its parts were not split; its lines are in the view on "
            "standard output");
}

void TSplitRun::SayPartsHeldBehind(bool session) {
    // The waiting part stands first in the view, and was named when it
    // failed; each marker after it ends a further part that waited behind it.
    const std::string pending = Printable(*Transfer.PendingPart());
    // Its failure said that its lines stay in the view; a new session empties it.
    if (session)
        Say("the part " + pending +
            " is not in the view on standard output either: the "
            "capture's next session started at offset " +
            std::to_string(Offset) + ", and its bytes are in the input before that offset");
    WalkParts(Transfer.TransferLines(), 0, [&](const TPartLines& part) {
        // Parts of no lines have no file to write.
        if (part.First > 0 && part.HasLines())
            Say("the part " +
                Printable(
                    Transfer.TransferLines().Line(part.NameLine()).substr(0, LongestTransferName)) +
                " was not written: the part " + pending +
                " before it could not be written, and parts are saved in order; " +
                (session ? "its bytes are in the input before offset " + std::to_string(Offset) +
                               ", where the capture's next session started"
                         : std::string("its lines are in the view on standard output")));
        return true;
    });
}

// Checked from the special case down: a cut right after a lone SUB loses no part known to have
// begun, a cut outside a transfer or after a complete one is not worth a line, and any other cut
// drops the part it fell in.
void TSplitRun::TellCut(const TTransferCut& cut) {
    if (cut.EndedUndecided) {
        Say("the connection was lost at offset " + std::to_string(Offset) +
            " right after a part marker (a lone SUB) of a multi-file transfer, before the quiet "
            "time had passed: its part files up to that marker were written, and any further "
            "parts did not come");
        return;
    }
    if (!cut.InTransfer || cut.Complete)
        return;
    Say("the connection was lost at offset " + std::to_string(Offset) +
        " inside a multi-file transfer: its part " +
        (cut.CutPart.empty() ? std::string("after the last one saved") : Printable(cut.CutPart)) +
        " was cut off there and not saved (" + std::to_string(cut.DroppedBytes) + " bytes)");
}

void TSplitRun::NoteSubFollowedByFs(std::uint64_t offset) {
    // The list stops growing at NotedOffsets, but the count does not, so the note can still give
    // the total.
    if (SubsFollowedByFs.size() < NotedOffsets)
        SubsFollowedByFs.push_back(offset);
    ++SubFollowedByFsCount;
}

void TSplitRun::SayNotedOffsets() {
    if (SubFollowedByFsCount == 0)
        return;
    std::string offsets;
    for (const std::uint64_t offset : SubsFollowedByFs)
        offsets += (offsets.empty() ? "" : ", ") + std::to_string(offset);
    // With 13 such places, ten offsets are named, followed by "and 3 more" and "(13 places)".
    if (SubFollowedByFsCount > SubsFollowedByFs.size())
        offsets +=
            " and " + std::to_string(SubFollowedByFsCount - SubsFollowedByFs.size()) + " more";
    Say("a lone SUB directly followed by FS was read as a more-parts marker, within one "
        "transfer, at offset " +
        offsets + " (" + std::to_string(SubFollowedByFsCount) +
        (SubFollowedByFsCount == 1 ? " place" : " places") +
        "). Without the capture's events file (" + Settings.NoEventsWhy +
        ") this cannot be told from the end of one transfer and the start of the next; a "
        "capture made by lm417-transfer has its events file beside it, and --events /dev/null "
        "says that the input holds no transfers back to back");
}

void TSplitRun::Finish() {
    // Feed is not called for an empty input, so events at offset 0, such as held bytes, are
    // replayed here. They have to come before the stream's end, which may still split what they
    // bring.
    ApplyEvents();
    EndOfStream(false);
    // After the end's own split, so that the note names every part written.
    if (Settings.Events && NextEvent < Settings.Events->size()) {
        // ApplyEvents has used up every event it could reach, so one that is left points past the
        // last byte. An event exactly at the end does not count as beyond it.
        EventsBeyondEnd = true;
        Say(EventsBeyondEndNote((*Settings.Events)[NextEvent].Offset, Offset, Written,
                                WrittenCount));
    }
    SayNotedOffsets();
}

std::string EventsBeyondEndNote(std::uint64_t eventOffset, std::uint64_t inputEnd,
                                const std::vector<std::string>& written, std::size_t count) {
    std::string note = "the events file names offset " + std::to_string(eventOffset) +
                       ", beyond the input's end at " + std::to_string(inputEnd) +
                       ": it is not this input's events file";
    if (written.empty())
        return note;
    std::string files;
    for (std::size_t i = 0; i < std::min(written.size(), NamedWritten); ++i)
        files += (i == 0 ? "" : ", ") + Printable(written[i]);
    // The list may be shorter than count, so the rest is counted from the names really given: 12
    // parts with 10 named end in "and 2 more".
    const std::size_t named = std::min(written.size(), NamedWritten);
    if (count > named)
        files += " and " + std::to_string(count - named) + " more";
    return note + ", and the part files split with it may be cut wrongly: " + files;
}

int TSplitRun::ExitStatus() const {
    // Several flags can be set in one run, and the order of the checks decides which one shows.
    // Events beyond the end come first although their status, 2, is lower than 3 and 4; the others
    // go from the highest down.
    if (EventsBeyondEnd)
        return ExitUsageOrInput;
    if (BytesLost || Gapped)
        return ExitBytesLost;
    if (NotSplit)
        return ExitNotSplit;
    return PartFileFailed ? ExitPartFileFailed : ExitOk;
}

} // namespace lm417
