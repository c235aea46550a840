#pragma once
// A view for the core's tests: it keeps its own copy of the lines and edits
// it only as each change says, as the window's view edits its document, then
// checks the copy against the lines it was shown. A change that does not
// tell how the lines came about is counted in Mismatches.

#include "LineView.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace lm417::test {

class TMirrorView final : public ILineView {
public:
    void ApplyViewSettings() override { SettingsApplied = true; }
    void Show(const TLineList& lines, const TLineChange& change) override {
        const std::size_t count = static_cast<std::size_t>(lines.Count());
        if (change.Reloaded) {
            Shown.clear();
        } else if (change.Gone > Shown.size()) {
            ++Mismatches;
            Shown.clear();
        } else {
            Shown.erase(Shown.begin(), Shown.begin() + static_cast<std::ptrdiff_t>(change.Gone));
            if (!Shown.empty())
                Shown.front().erase(0, change.FirstCut);
            if (!Shown.empty() && Shown.size() <= count) {
                const std::string_view last = lines.Line(static_cast<int>(Shown.size() - 1));
                if (last.size() >= Shown.back().size())
                    Shown.back() += last.substr(Shown.back().size());
            }
        }
        while (Shown.size() < count)
            Shown.emplace_back(lines.Line(static_cast<int>(Shown.size())));
        bool same = Shown.size() == count;
        for (std::size_t i = 0; same && i < count; ++i)
            same = Shown[i] == lines.Line(static_cast<int>(i));
        if (!same)
            ++Mismatches;
        CaretAt = Text().size();
        ++Shows;
    }

    int Count() const { return static_cast<int>(Shown.size()); }
    std::string Line(int index) const { return Shown.at(static_cast<std::size_t>(index)); }
    std::string Text() const {
        std::string text;
        for (const std::string& line : Shown)
            text += line + "\r\n";
        return text;
    }
    // Where the caret stands after the last Show: the end of the text.
    std::size_t Caret() const { return CaretAt; }

    int Mismatches = 0;
    int Shows = 0;
    bool SettingsApplied = false;

private:
    std::deque<std::string> Shown;
    std::size_t CaretAt = 0;
};

} // namespace lm417::test
