/*
 * Builds the dialog and converts between its two selections and plain values. A caller sets the
 * current port and rate, runs ShowModal and reads both back only after mrOk, since the getters
 * return whatever is selected even after a cancel. With nothing selected the getters differ: the
 * port name is empty, but the rate falls back to the default.
 */
#include "commsettings.h"

#include <QCoreApplication>
#include <QStyle>
#include <algorithm>

namespace lm417 {

namespace {

// The labels were drawn for a smaller font than Linux desktops use: they keep
// their place and grow to show their whole caption.
void PlaceLabel(QLabel& label, int left, int top, int width, int height) {
    const QSize needed = label.sizeHint();
    label.setGeometry(left, top, std::max(width, needed.width()),
                      std::max(height, needed.height()));
}

} // namespace

// The child widgets are members, so they are destroyed before the QDialog base and detach from it;
// the base never deletes them itself.
TCommSettingsForm::TCommSettingsForm(QWidget* parent,
                                     const std::function<QString(const QString&)>& describePort)
    : QDialog(parent), Label1(QCoreApplication::translate("TCommSettingsForm", "Baud Rate"), this),
      Label2(QCoreApplication::translate("TCommSettingsForm", "Port"), this), PortBox(this),
      BaudBox(this), BitBtn1(QCoreApplication::translate("TCommSettingsForm", "&OK"), this),
      BitBtn2(QCoreApplication::translate("TCommSettingsForm", "Cancel"), this), Bevel1(this) {
    setWindowTitle(QCoreApplication::translate("TCommSettingsForm", "Comm Settings"));
    setFixedSize(255, 155);

    PlaceLabel(Label1, 15, 59, 51, 13);
    PlaceLabel(Label2, 15, 14, 19, 13);

    PortBox.setGeometry(95, 10, 145, 21);
    PortBox.setEditable(false);
    for (int i = 1; i <= PortCount; ++i) {
        const QString name = QStringLiteral("COM%1").arg(i);
        PortBox.addItem(name);
        // Entries count from 0, so COM1 takes its tooltip at index 0.
        if (describePort)
            PortBox.setItemData(i - 1, describePort(name), Qt::ToolTipRole);
    }

    BaudBox.setGeometry(95, 55, 145, 21);
    BaudBox.setEditable(false);
    for (const std::int32_t rate : BaudRates)
        BaudBox.addItem(QString::number(rate));
    // Must stay last: at index 8 it lies past the table, so GetBaudRate answers 9600 for it.
    BaudBox.addItem(QString());

    BitBtn1.setGeometry(25, 120, 75, 25);
    BitBtn1.setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1.setDefault(true);
    connect(&BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    BitBtn2.setGeometry(155, 120, 75, 25);
    BitBtn2.setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    connect(&BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    Bevel1.setGeometry(5, 104, 245, 9);
    Bevel1.setFrameShape(QFrame::HLine);
    Bevel1.setFrameShadow(QFrame::Raised);

    // A screen reader reads a box as its value ("COM1"): the label, as its
    // buddy, says what the value is.
    Label1.setBuddy(&BaudBox);
    Label2.setBuddy(&PortBox);

    setTabOrder(&PortBox, &BaudBox);
    setTabOrder(&BaudBox, &BitBtn1);
    setTabOrder(&BitBtn1, &BitBtn2);
    PortBox.setFocus();
}

void TCommSettingsForm::SetPortName(const std::string& name) {
    // MatchFixedString ignores case, so "com3" selects COM3; a name not in the list gives -1,
    // which clears the selection.
    PortBox.setCurrentIndex(PortBox.findText(QString::fromStdString(name), Qt::MatchFixedString));
}

std::string TCommSettingsForm::GetPortName() const {
    return PortBox.currentIndex() < 0 ? std::string() : PortBox.currentText().toStdString();
}

void TCommSettingsForm::SetBaudRate(std::int32_t rate) {
    const auto found = std::find(BaudRates.begin(), BaudRates.end(), rate);
    // The position in the table is the list index: 4800 selects entry 4, while an unlisted rate
    // such as 19200 selects none.
    BaudBox.setCurrentIndex(found == BaudRates.end() ? -1
                                                     : static_cast<int>(found - BaudRates.begin()));
}

std::int32_t TCommSettingsForm::GetBaudRate() const {
    const int index = BaudBox.currentIndex();
    return index >= 0 && index < static_cast<int>(BaudRates.size())
               ? BaudRates[static_cast<std::size_t>(index)]
               : DefaultBaudRate;
}

int TCommSettingsForm::ShowModal() {
    // QDialog::Rejected is 0 but mrCancel is 2, so the result is mapped, not passed through.
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

} // namespace lm417
