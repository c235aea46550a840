#pragma once
// TErrorBoxQueue: the error boxes that cannot be shown where their failure is
// met, because that runs inside a hand-off: a modal box there would run the
// event loop inside DataReceived, and further hand-offs, a pause or a quit
// inside it. They are queued and shown later from the event loop,
// one box at a time, in the order queued; a box may offer Retry, which runs
// the given retry.
//
// One box may be live: a run of like events (losses of the connection) keeps
// one box up to date rather than queuing one box per event. While it waits,
// ShowLive replaces its text; while it shows, the box on screen takes the new
// text where the dialogs can change it, else one more box waits with it.

#include "UserDialogs.h"

#include <QString>
#include <deque>
#include <functional>
#include <optional>

class QWidget;

namespace lm417 {

class TErrorBoxQueue {
public:
    // The boxes show over parent through dialogs; both must outlive the queue.
    TErrorBoxQueue(QWidget& parent, IUserDialogs& dialogs, std::function<void()> retry);
    // Boxes never shown (the event loop had ended) go to standard error.
    ~TErrorBoxQueue();
    TErrorBoxQueue(const TErrorBoxQueue&) = delete;
    TErrorBoxQueue& operator=(const TErrorBoxQueue&) = delete;

    // Queues a box for the event loop; offerRetry: the box offers Retry.
    void ShowLater(const QString& text, bool offerRetry = false);
    // Shows or updates the live box; closed runs once the user has closed
    // the box showing the latest text.
    void ShowLive(const QString& text, std::function<void()> closed);

private:
    void ShowPending();

    struct TPending {
        QString Text;
        bool OfferRetry;
        bool Live = false;
    };
    QWidget& Parent;
    IUserDialogs& Dialogs;
    std::function<void()> Retry;
    std::deque<TPending> Pending;
    bool Showing = false;
    // The live box is on screen.
    bool ShowingLive = false;
    std::function<void()> LiveClosed;
};

} // namespace lm417
