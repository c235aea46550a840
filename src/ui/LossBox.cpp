/*
 * Words the loss of a connection and keeps one live box up to date over a run of losses. Lost,
 * Back and NextChanged change the stored state and call Show, which builds the whole text anew and
 * passes it to ShowLive; closing the box ends the run. CutText stands apart: it words what a loss
 * did to a multi-file transfer, while Lost takes such wording ready-made in its argument.
 */
#include "LossBox.h"

#include "Latin1.h"
#include "Quoted.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>

namespace lm417 {

namespace {

// "“A”", "“A” and “B”", "“A”, “B” and “C”".
QString NameList(const std::vector<std::string>& names) {
    QStringList quoted = QuotedNames(names);
    if (quoted.size() <= 1)
        return quoted.join(QString());
    // takeLast also shortens the list: from A, B and C, the join gives "A, B" and last is C.
    // Passing both to one arg call fills the places in a single pass, so a "%2" within a part's
    // name is not taken for a place to fill.
    const QString last = quoted.takeLast();
    return QCoreApplication::translate("TLossBox", "%1 and %2", "the last of a list of part names")
        .arg(quoted.join(QStringLiteral(", ")), last);
}

QString TimeText(const QTime& at) {
    return at.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

// Gives an empty text when the loss hit no transfer. Otherwise exactly one of three cases is
// worded, and parts that could not be written are added to whichever it was.
QString CutText(const TTransferCut& cut) {
    if (!cut.InTransfer)
        return {};
    QString text;
    // Tested before Complete, so a cut with both flags set is told as undecided.
    if (cut.EndedUndecided) {
        // Whether more parts were to follow the marker, the loss cut off.
        text = cut.Saved.empty()
                   ? QCoreApplication::translate(
                         "TLossBox", "The last byte of the multi-file transfer received before "
                                     "the loss was a part marker; up to it, the transfer held no "
                                     "part to write. Any further parts did not come.")
                   : QCoreApplication::translate(
                         "TLossBox", "The last byte of the multi-file transfer received before "
                                     "the loss was a part marker, and its part files up to it were "
                                     "written: %1. Any further parts did not come.")
                         .arg(NameList(cut.Saved));
    } else if (cut.Complete) {
        text = cut.Saved.empty()
                   ? QCoreApplication::translate(
                         "TLossBox", "The multi-file transfer received just before the loss had "
                                     "ended; it held no part to write.")
                   : QCoreApplication::translate(
                         "TLossBox", "The multi-file transfer received just before the loss had "
                                     "ended, and its part files were written: %1.")
                         .arg(NameList(cut.Saved));
    } else {
        // None and one have sentences of their own; from two on, the count goes to translate,
        // which picks the plural form by it and takes an int.
        const int count = static_cast<int>(cut.Saved.size());
        const QString saved =
            count == 0 ? QCoreApplication::translate("TLossBox", "no part of it had arrived whole")
            : count == 1 ? QCoreApplication::translate("TLossBox", "its part %1 was written")
                               .arg(NameList(cut.Saved))
                         : QCoreApplication::translate("TLossBox", "its parts %1 were written",
                                                       nullptr, count)
                               .arg(NameList(cut.Saved));
        // An empty name cannot be quoted usefully, so the part is then described instead.
        const QString cutPart =
            cut.CutPart.empty()
                ? QCoreApplication::translate("TLossBox", "the part that was arriving")
                : QCoreApplication::translate("TLossBox", "the part %1")
                      .arg(Quoted(FromLatin1(cut.CutPart)));
        text = QCoreApplication::translate(
                   "TLossBox", "The multi-file transfer in progress was cut off by the loss: %1; "
                               "%2 was cut off and not saved under any name, and any later parts "
                               "did not come. Send the transfer again once connected: it is "
                               "split afresh.")
                   .arg(saved, cutPart);
    }
    if (!cut.NotWritten.empty())
        text += QCoreApplication::translate(
                    "TLossBox", " The part %1 arrived whole, but its file could not be written.")
                    .arg(NameList(cut.NotWritten));
    return text;
}

// Losses counts up until the box is closed, while Last and LastAt keep only the latest loss. A
// return noted earlier is dropped, since the connection is gone again.
void TLossBox::Lost(const TLoss& loss) {
    ++Losses;
    Last = loss;
    LastAt = QTime::currentTime();
    BackAt.reset();
    // A loss that cut nothing still counts in Losses but adds no entry, so Cuts may be shorter
    // than the count.
    if (!loss.Cut.isEmpty())
        Cuts.push_back({LastAt, loss.Cut});
    Show();
}

void TLossBox::Back() {
    // Only a return after a loss this box tells of.
    if (Losses == 0)
        return;
    BackAt = QTime::currentTime();
    Show();
}

void TLossBox::NextChanged(const QString& next) {
    // Without a loss there is no box to update, and once the connection is back Text leaves Next
    // out.
    if (Losses == 0 || BackAt)
        return;
    Last.Next = next;
    Show();
}

// Show is reached only with at least one loss counted, so the other branch here means two or more.
// The return time, when set, takes the place of what comes next.
QString TLossBox::Text() const {
    QString text;
    if (Losses == 1)
        text = QCoreApplication::translate("TLossBox", "Connection lost on %1 (%2): %3.")
                   .arg(Last.Port, Last.Device, Last.Reason);
    else
        text = QCoreApplication::translate(
                   "TLossBox",
                   "The connection was lost %n times; the last time, at %1, on %2 "
                   "(%3): %4.",
                   nullptr, Losses)
                   .arg(TimeText(LastAt), Last.Port, Last.Device, Last.Reason);
    if (BackAt)
        text += QCoreApplication::translate("TLossBox", "\nConnected again at %1.")
                    .arg(TimeText(*BackAt));
    else if (!Last.Next.isEmpty())
        text += QStringLiteral("\n") + Last.Next;
    // Each loss adds at most one cut and both are reset together, so here Cuts holds one entry or
    // none. Its time is not given.
    if (Losses == 1) {
        if (!Cuts.empty())
            text += QStringLiteral("\n") + Cuts.back().Text;
        return text;
    }
    // A flapping adapter cuts the same part again and again: each cut is
    // told once, with how often and when last.
    struct TGroup {
        const TCut* Last;
        int Times;
    };
    // The groups point into Cuts, which stays unchanged while the text is built.
    std::vector<TGroup> groups;
    for (const TCut& cut : Cuts) {
        auto same = std::find_if(groups.begin(), groups.end(),
                                 [&](const TGroup& group) { return group.Last->Text == cut.Text; });
        if (same == groups.end())
            groups.push_back({&cut, 1});
        else
            *same = {&cut, same->Times + 1};
    }
    // The sizes are unsigned, so the comparison must come before the subtraction, which would wrap
    // round with fewer groups than ListedCuts. With two groups more than ListedCuts, first is 2:
    // the two texts met earliest are only counted and the rest are listed.
    const std::size_t first = groups.size() > ListedCuts ? groups.size() - ListedCuts : 0;
    if (first > 0) {
        const int others = static_cast<int>(first);
        text += QCoreApplication::translate("TLossBox", "\n%n other cuts are not listed.", nullptr,
                                            others);
    }
    for (std::size_t i = first; i < groups.size(); ++i) {
        const TGroup& group = groups[i];
        text += group.Times == 1
                    ? QCoreApplication::translate("TLossBox", "\nAt %1: %2")
                          .arg(TimeText(group.Last->At), group.Last->Text)
                    : QCoreApplication::translate("TLossBox", "\n%n times, the last at %1: %2",
                                                  nullptr, group.Times)
                          .arg(TimeText(group.Last->At), group.Last->Text);
    }
    return text;
}

// The callback holds this, so the object must still exist when the box closes. Until then each
// call hands over the full text again.
void TLossBox::Show() {
    Boxes.ShowLive(Text(), [this] {
        // The user has read the run: the next loss starts a new one.
        Losses = 0;
        // Last and LastAt may keep their old values: with Losses at 0, Back and NextChanged return
        // early, and the next Lost sets both before Text reads them.
        BackAt.reset();
        Cuts.clear();
    });
}

} // namespace lm417
