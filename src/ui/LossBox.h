#pragma once
// TLossBox: what the user reads about lost connections. Left alone, a
// flapping adapter loses and regains the port many times; one box tells the
// whole run (how many losses, the last one, what each cut off, whether the
// port is back), kept up to date while it waits or shows, instead of one box
// per loss to click through. Once the user has closed it, the next loss
// starts a new run.
//
// The texts of one loss come from LossText and CutText, so that the window
// and its tests share them. Runs on the user-interface thread.

#include "ErrorBoxQueue.h"
#include "TransferProcessor.h"

#include <QString>
#include <QTime>
#include <vector>

namespace lm417 {

// One loss as the box tells it.
struct TLoss {
    QString Port;   // "COM1"
    QString Device; // "/dev/ttyUSB0"
    QString Reason; // the system's reason
    // What happens now: the wait for the port, or why there is none.
    QString Next;
    // What the loss did to a transfer; empty when it cut nothing.
    QString Cut;
};

// What a loss did to the transfer in progress, for the box; empty when
// nothing was in progress.
QString CutText(const TTransferCut& cut);

class TLossBox {
public:
    // boxes must outlive this.
    explicit TLossBox(TErrorBoxQueue& boxes) : Boxes(boxes) {}

    void Lost(const TLoss& loss);
    // The port is connected again after the last loss.
    void Back();
    // What happens now has changed since the last loss.
    void NextChanged(const QString& next);
    // The whole run's text, as the box shows it now.
    QString Text() const;

private:
    struct TCut {
        QTime At;
        QString Text;
    };
    // Different cuts listed in one box at most; older ones are counted.
    static constexpr std::size_t ListedCuts = 10;

    void Show();

    TErrorBoxQueue& Boxes;
    int Losses = 0;
    TLoss Last;
    QTime LastAt;
    std::optional<QTime> BackAt;
    std::vector<TCut> Cuts;
};

} // namespace lm417
