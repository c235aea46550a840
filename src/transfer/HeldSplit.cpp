#include "HeldSplit.h"

#include "PartWalk.h"
#include "TransferHeader.h"

#include <utility>

namespace lm417 {

bool THeldSplit::Hand(const std::shared_ptr<TSplitWrite>& write, const TLineList& lines) {
    std::size_t files = 0;
    for (const TSplitWrite::TPart& part : write->Parts)
        files += part.HasFile ? 1 : 0;
    if (files == 0)
        return true;
    write->Naming = Naming;
    OnItsWay = true;
    HandingOver = true;
    const std::uint64_t generation = Generation;
    std::size_t given = 0;
    for (std::size_t i = 0; i < write->Parts.size(); ++i) {
        if (!write->Parts[i].HasFile)
            continue;
        const bool commit = ++given == files;
        write->Parts[i].Text = PartText(lines, write->Parts[i].FirstLine, write->Parts[i].LastLine);
        std::function<void()> done;
        if (commit)
            done = [this, write, generation] { Done(write, generation); };
        Disk.Run([write, i, commit] { write->Write(i, commit); }, std::move(done));
    }
    HandingOver = false;
    if (OnItsWay)
        return false;
    // Written in place: the caller applies it in this pass.
    Written.reset();
    return true;
}

void THeldSplit::Done(const std::shared_ptr<TSplitWrite>& write, std::uint64_t generation) {
    OnItsWay = false;
    if (generation != Generation) {
        // Abandoned meanwhile: nothing of it is left to take from the lines,
        // but a file that could not be written is still news.
        if (write->StageFailed)
            TellFailed({write->File(*write->StageFailed), write->StageReason});
        if (write->Commit.Reason)
            TellFailed({write->Commit.Failed, write->Commit.Reason});
        if (write->Commit.FolderReason && Reports.FolderNotFlushed)
            Reports.FolderNotFlushed({write->Commit.Folder, write->Commit.FolderReason});
    } else {
        Written = write;
    }
    if (!HandingOver)
        Resume();
}

TSplitOutcome THeldSplit::Apply(const TSplitWrite& write) {
    TSplitOutcome outcome;
    outcome.Staged = write.StageFailed.value_or(write.Parts.size());
    if (write.StageFailed) {
        std::vector<std::string> notWritten;
        for (std::size_t i = *write.StageFailed; i < write.Parts.size(); ++i)
            if (!write.Parts[i].FileName.empty())
                notWritten.push_back(write.Parts[i].FileName);
        ChangeNaming([notWritten](TPartNaming& naming) { naming.NotWritten(notWritten); });
        outcome.Pending = write.Parts[*write.StageFailed].Name;
        TellFailed({write.File(*write.StageFailed), write.StageReason});
    }
    outcome.Saved = Committed(write, outcome.Staged);
    if (outcome.Saved < outcome.Staged)
        outcome.Pending = write.Parts[outcome.Saved].Name;
    if (outcome.Pending)
        PendingPart = outcome.Pending;
    const TPartFileBatch::TCommitResult& commit = write.Commit;
    if (commit.FolderReason && Reports.FolderNotFlushed)
        Reports.FolderNotFlushed(TPartFileError{commit.Folder, commit.FolderReason});
    if (Reports.PartSaved)
        for (std::size_t i = 0; i < outcome.Saved; ++i)
            if (!write.Parts[i].FileName.empty())
                Reports.PartSaved(write.File(i));
    return outcome;
}

std::size_t THeldSplit::Committed(const TSplitWrite& write, std::size_t staged) {
    const TPartFileBatch::TCommitResult& commit = write.Commit;
    std::size_t saved = staged;
    if (!commit.Reason)
        return saved;
    if (commit.Committed < write.Staged) {
        // Only the parts with a file staged one; the failing one is the
        // (commit.Committed + 1)-th of those.
        std::size_t withFile = 0;
        saved = 0;
        while (saved < staged &&
               (write.Parts[saved].FileName.empty() || withFile++ < commit.Committed))
            ++saved;
        std::vector<std::string> notWritten;
        for (std::size_t i = saved; i < staged; ++i)
            notWritten.push_back(write.Parts[i].FileName);
        ChangeNaming([notWritten](TPartNaming& naming) { naming.NotWritten(notWritten); });
    }
    TellFailed({commit.Failed, commit.Reason});
    return saved;
}

void THeldSplit::ChangeNaming(std::function<void(TPartNaming&)> change) {
    // At once while no job of the disk's names a part or changes the names;
    // else in the disk's order, behind the naming given so far.
    if (!OnItsWay && NamingChanges == 0) {
        change(*Naming);
        return;
    }
    ++NamingChanges;
    Disk.Run([naming = Naming, change = std::move(change)] { change(*naming); },
             [this] { --NamingChanges; });
}

std::vector<std::string> THeldSplit::PartsNotWritten(const TLineList& lines) const {
    if (!PendingPart)
        return {};
    // The saved parts have left the lines, so the pending one stands first;
    // the parts behind it count once their transfer's last part is in.
    std::vector<std::string> names{*PendingPart};
    bool ended = false;
    WalkParts(lines, 0, [&](const TPartLines& part) {
        if (part.First > 0 && part.HasLines())
            names.emplace_back(lines.Line(part.NameLine()).substr(0, LongestTransferName));
        ended = part.Last;
        return !ended;
    });
    if (!ended)
        names.resize(1);
    return names;
}

void THeldSplit::TransferOver() {
    PendingPart.reset();
    ChangeNaming([](TPartNaming& naming) { naming.TransferOver(); });
}

} // namespace lm417
