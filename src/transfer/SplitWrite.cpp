#include "SplitWrite.h"

#include "LineJoin.h"

namespace lm417 {

std::string PartText(const ILineView& view, int first, int last) {
    std::string text = JoinLines(view, first, last);
    text.shrink_to_fit();
    return text;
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
