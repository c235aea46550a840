#include "LossBox.h"

#include "Latin1.h"
#include "Quoted.h"

#include <QStringList>
#include <algorithm>

namespace lm417 {

namespace {

// "“A”", "“A” and “B”", "“A”, “B” and “C”".
QString NameList(const std::vector<std::string>& names) {
    QStringList quoted = QuotedNames(names);
    if (quoted.size() <= 1)
        return quoted.join(QString());
    const QString last = quoted.takeLast();
    return quoted.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QString TimeText(const QTime& at) {
    return at.toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

QString CutText(const TTransferCut& cut) {
    if (!cut.InTransfer)
        return {};
    QString text;
    if (cut.Complete) {
        text = cut.Saved.empty()
                   ? QStringLiteral("The multi-file transfer received just before the loss had "
                                    "ended; it held no part to write.")
                   : QStringLiteral("The multi-file transfer received just before the loss had "
                                    "ended, and its part files were written: %1.")
                         .arg(NameList(cut.Saved));
    } else {
        const QString saved =
            cut.Saved.empty()
                ? QStringLiteral("no part of it had arrived whole")
                : QStringLiteral("its %1 %2 written")
                      .arg(cut.Saved.size() == 1 ? QStringLiteral("part") : QStringLiteral("parts"),
                           NameList(cut.Saved) + (cut.Saved.size() == 1 ? QStringLiteral(" was")
                                                                        : QStringLiteral(" were")));
        const QString cutPart =
            cut.CutPart.empty()
                ? QStringLiteral("the part that was arriving")
                : QStringLiteral("the part %1").arg(Quoted(FromLatin1(cut.CutPart)));
        text = QStringLiteral("The multi-file transfer in progress was cut off by the loss: %1; "
                              "%2 was cut off and not saved under any name, and any later parts "
                              "did not come. Send the transfer again once connected: it is "
                              "split afresh.")
                   .arg(saved, cutPart);
    }
    if (!cut.NotWritten.empty())
        text += QStringLiteral(" The part %1 arrived whole, but its file could not be written.")
                    .arg(NameList(cut.NotWritten));
    return text;
}

void TLossBox::Lost(const TLoss& loss) {
    ++Losses;
    Last = loss;
    LastAt = QTime::currentTime();
    BackAt.reset();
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
    if (Losses == 0 || BackAt)
        return;
    Last.Next = next;
    Show();
}

QString TLossBox::Text() const {
    QString text;
    if (Losses == 1)
        text = QStringLiteral("Connection lost on %1 (%2): %3.")
                   .arg(Last.Port, Last.Device, Last.Reason);
    else
        text = QStringLiteral("The connection was lost %1 times; the last time, at %2, on %3 "
                              "(%4): %5.")
                   .arg(QString::number(Losses), TimeText(LastAt), Last.Port, Last.Device,
                        Last.Reason);
    if (BackAt)
        text += QStringLiteral("\nConnected again at %1.").arg(TimeText(*BackAt));
    else if (!Last.Next.isEmpty())
        text += QStringLiteral("\n") + Last.Next;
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
    std::vector<TGroup> groups;
    for (const TCut& cut : Cuts) {
        auto same = std::find_if(groups.begin(), groups.end(),
                                 [&](const TGroup& group) { return group.Last->Text == cut.Text; });
        if (same == groups.end())
            groups.push_back({&cut, 1});
        else
            *same = {&cut, same->Times + 1};
    }
    const std::size_t first = groups.size() > ListedCuts ? groups.size() - ListedCuts : 0;
    if (first > 0)
        text += QStringLiteral("\n%1 other cuts are not listed.").arg(first);
    for (std::size_t i = first; i < groups.size(); ++i)
        text += groups[i].Times == 1 ? QStringLiteral("\nAt %1: %2")
                                           .arg(TimeText(groups[i].Last->At), groups[i].Last->Text)
                                     : QStringLiteral("\n%1 times, the last at %2: %3")
                                           .arg(QString::number(groups[i].Times),
                                                TimeText(groups[i].Last->At), groups[i].Last->Text);
    return text;
}

void TLossBox::Show() {
    Boxes.ShowLive(Text(), [this] {
        // The user has read the run: the next loss starts a new one.
        Losses = 0;
        BackAt.reset();
        Cuts.clear();
    });
}

} // namespace lm417
