/*
 * Keeps error texts in a deque and shows them from calls posted to the parent's event loop.
 * ShowLater and ShowLive post ShowPending for each entry they add, and the first to run drains the
 * whole deque, so a later call may find it empty. A live entry is updated in place where possible,
 * and its closing callback is held until no newer live entry waits.
 */
#include "ErrorBoxQueue.h"

#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <iostream>
#include <utility>

namespace lm417 {

TErrorBoxQueue::TErrorBoxQueue(QWidget& parent, IUserDialogs& dialogs, std::function<void()> retry)
    : Parent(parent), Dialogs(dialogs), Retry(std::move(retry)) {}

TErrorBoxQueue::~TErrorBoxQueue() {
    for (const TPending& error : Pending)
        std::cerr << "lm417-transfer: " << error.Text.toLocal8Bit().toStdString() << '\n';
}

void TErrorBoxQueue::ShowLater(const QString& text, bool offerRetry) {
    Pending.push_back({text, offerRetry});
    QMetaObject::invokeMethod(
        &Parent, [this] { ShowPending(); }, Qt::QueuedConnection);
}

void TErrorBoxQueue::ShowLive(const QString& text, std::function<void()> closed) {
    // The newest callback replaces the former one even when only a text is updated.
    LiveClosed = std::move(closed);
    for (TPending& waiting : Pending)
        if (waiting.Live) {
            waiting.Text = text;
            return;
        }
    if (ShowingLive && Dialogs.UpdateLiveError(text))
        return;
    Pending.push_back({text, false, true});
    QMetaObject::invokeMethod(
        &Parent, [this] { ShowPending(); }, Qt::QueuedConnection);
}

void TErrorBoxQueue::ShowPending() {
    // One box at a time: the box's own event loop may run this again.
    if (Showing)
        return;
    Showing = true;
    while (!Pending.empty()) {
        // Taken off the queue before its box opens, as the box's event loop may add entries
        // meanwhile.
        const TPending error = std::move(Pending.front());
        Pending.pop_front();
        if (error.Live) {
            ShowingLive = true;
            Dialogs.ShowLiveError(&Parent, error.Text);
            ShowingLive = false;
            // A live entry added while this box was open holds newer text, so LiveClosed is left
            // for that one's turn.
            const bool another = std::any_of(Pending.begin(), Pending.end(),
                                             [](const TPending& waiting) { return waiting.Live; });
            if (!another && LiveClosed)
                LiveClosed();
        } else if (!error.OfferRetry)
            Dialogs.ShowError(&Parent, error.Text);
        else if (Dialogs.AskRetry(&Parent, error.Text))
            Retry();
    }
    Showing = false;
}

} // namespace lm417
