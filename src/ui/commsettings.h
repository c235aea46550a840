#pragma once
// TCommSettingsForm: the modal dialog in which the user picks the port and
// the baud rate. It only maps between the port's settings and its two lists;
// the Port Settings command of the main window applies the choice.
//
// Its places and sizes are fixed in pixels, as the dialog was drawn; the
// baud rates are mapped by position in the list, never by the entries' text.

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace lm417 {

// The dialog's modal results.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

constexpr std::int32_t DefaultBaudRate = 9600;
// BaudBox entry i stands for BaudRates[i]; its ninth, empty entry for none.
constexpr std::array<std::int32_t, 8> BaudRates{300, 600, 1200, 2400, 4800, 9600, 57600, 115200};
constexpr int PortCount = 8;

class TCommSettingsForm final : public QDialog {
public:
    // describePort gives the tooltip of each port entry, e.g. the device that
    // the name resolves to now; without it the entries carry none.
    explicit TCommSettingsForm(QWidget* parent = nullptr,
                               const std::function<QString(const QString&)>& describePort = {});

    void SetPortName(const std::string& name);
    std::string GetPortName() const;
    void SetBaudRate(std::int32_t rate);
    std::int32_t GetBaudRate() const;

    // Shows the dialog modally: mrOk from the OK button, mrCancel from the
    // Cancel button, Esc and the close box.
    int ShowModal();

    QLabel Label1;
    QLabel Label2;
    QComboBox PortBox;
    QComboBox BaudBox;
    QPushButton BitBtn1;
    QPushButton BitBtn2;
    QFrame Bevel1;
};

} // namespace lm417
