#include "SplitWrite.h"

#include "LineJoin.h"

namespace lm417 {

std::string PartText(const TLineList& lines, int first, int last) {
    return JoinLines(lines, first, last);
}

std::error_code TSplitWrite::NameAndStage(std::size_t part) {
    TPart& planned = Parts[part];
    std::error_code reason;
    TPartName named = Naming->NameFor(Folder, planned.RawName, reason);
    planned.Name = std::move(named.Name);
    planned.FileName = std::move(named.FileName);
    if (reason)
        return reason;
    // Taken now, so that the parts after it count their NAME-k past it; given
    // back if its file is not written.
    Naming->Written(planned.FileName);
    return Batch.Stage(File(part), planned.Text);
}

void TSplitWrite::Write(std::size_t part, bool commit) {
    if (!StageFailed) {
        if (const std::error_code reason = NameAndStage(part)) {
            StageFailed = part;
            StageReason = reason;
        } else {
            ++Staged;
        }
    }
    std::string().swap(Parts[part].Text);
    if (commit)
        Commit = Batch.Commit();
}

} // namespace lm417
