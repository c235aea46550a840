#pragma once
// TTransferLoss: the bytes of one multi-file transfer that no part file will
// hold, counted where they go and told in one place, once, when the transfer
// is over however it ends (its split, the trim taking its end, Clear or a
// lost line).
//
// Trimmed           - the trim took bytes of the transfer: its front part lost its start
// Dropped           - bytes of the transfer went with no part left cut (its end went too)
// FrontPartPassed   - the part that lost its start is passed over: the rest of it counts
// PartSaved         - a part file was saved: the first one after a loss is named
// Over              - the transfer is over: tells the loss, if any, and starts afresh
//
// Bytes count as they came from the line (NUL bytes among them too); the
// processor converts before it counts.

#include <cstddef>
#include <functional>
#include <string>

namespace lm417 {

class TTransferLoss {
public:
    void Trimmed(std::size_t bytes) {
        Bytes += bytes;
        FrontCut = true;
    }
    void Dropped(std::size_t bytes) { Bytes += bytes; }
    // The part at the front lost its start to the trim and is not saved yet.
    bool FrontPartCut() const { return FrontCut; }
    void FrontPartPassed(std::size_t bytes) {
        FrontCut = false;
        Bytes += bytes;
    }
    void PartSaved(const std::string& name) {
        if (Bytes > 0 && FirstAfter.empty())
            FirstAfter = name;
    }
    // tell gets the bytes lost and the first part saved after them (empty if
    // none); it may be empty.
    void Over(const std::function<void(std::size_t, const std::string&)>& tell) {
        if (Bytes > 0 && tell)
            tell(Bytes, FirstAfter);
        Bytes = 0;
        FrontCut = false;
        FirstAfter.clear();
    }

private:
    std::size_t Bytes = 0;
    bool FrontCut = false;
    std::string FirstAfter;
};

} // namespace lm417
