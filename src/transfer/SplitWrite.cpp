#include "SplitWrite.h"

#include "LineJoin.h"

namespace lm417 {

std::string PartText(const TLineList& lines, int first, int last) {
    return JoinLines(lines, first, last);
}

void TSplitWrite::Write(std::size_t part, bool commit) {
    if (!StageFailed) {
        if (const std::error_code reason = Batch.Stage(File(part), Parts[part].Text)) {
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
