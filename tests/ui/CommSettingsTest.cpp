// The port settings dialog: its mapping tables, its layout, and the result
// of each way of closing it.

#include "commsettings.h"

#include <QTest>
#include <QTimer>
#include <functional>

using namespace lm417;

namespace {

// Runs close while the dialog is shown modally; returns the dialog's result.
int ShowAndClose(TCommSettingsForm& form, const std::function<void()>& close) {
    // ShowModal does not return until the dialog closes, so the closing step is queued first and
    // runs from the dialog's own event loop. With a zero timeout it fires as soon as that loop
    // takes events, when the form is already visible.
    QTimer::singleShot(0, &form, [&] {
        QVERIFY(form.isVisible());
        close();
    });
    return form.ShowModal();
}

} // namespace

// Qt Test pairs each slot whose name ends in _data with the slot of the same name without it, and
// runs that test once per row. Every run builds its own form, so no selection carries over from
// one row to the next.
class CommSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // The index counts from 0, so COM3 is expected at 2. A name outside the list is expected to
    // leave nothing selected, which is index -1, and to read back as an empty string.
    void PortNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("read");
        QTest::newRow("COM3") << "COM3" << 2 << "COM3";
        QTest::newRow("lower case") << "com3" << 2 << "COM3";
        QTest::newRow("COM8") << "COM8" << 7 << "COM8";
        // One past the last entry: COM8 has index 7.
        QTest::newRow("COM9") << "COM9" << -1 << "";
        QTest::newRow("prefix only") << "COM" << -1 << "";
        QTest::newRow("a device path") << "/dev/ttyUSB0" << -1 << "";
        QTest::newRow("empty") << "" << -1 << "";
    }
    void PortNames() {
        QFETCH(QString, name);
        QFETCH(int, index);
        QFETCH(QString, read);
        TCommSettingsForm form;
        // Both the selection and the name read back are checked, since they can differ from what
        // was set: "com3" selects entry 2 and reads as "COM3".
        form.SetPortName(name.toStdString());
        QCOMPARE(form.PortBox.currentIndex(), index);
        QCOMPARE(form.GetPortName(), read.toStdString());
    }

    void BaudRates_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("read");
        // Goes up by one per row, so the rates below must stand in the order of the list: 300 gets
        // 0 and 115200 gets 7.
        int index = 0;
        for (const int rate : {300, 600, 1200, 2400, 4800, 9600, 57600, 115200})
            QTest::addRow("%d", rate) << rate << index++ << rate;
        // A rate that is not listed selects nothing, yet reads as 9600. The index tells this apart
        // from a real choice of 9600, which is entry 5.
        QTest::newRow("19200") << 19200 << -1 << 9600;
        QTest::newRow("38400") << 38400 << -1 << 9600;
        QTest::newRow("0") << 0 << -1 << 9600;
    }
    void BaudRates() {
        QFETCH(int, rate);
        QFETCH(int, index);
        QFETCH(int, read);
        TCommSettingsForm form;
        form.SetBaudRate(rate);
        QCOMPARE(form.BaudBox.currentIndex(), index);
        QCOMPARE(form.GetBaudRate(), read);
    }

    // The ninth, empty entry can be picked, and means 9600.
    void EmptyEntryReadsAs9600() {
        TCommSettingsForm form;
        // A real rate is selected first, so the 9600 read below comes from picking the empty entry
        // and not from a form still without a choice.
        form.SetBaudRate(300);
        form.BaudBox.setCurrentIndex(8);
        QCOMPARE(form.BaudBox.currentText(), QString());
        QCOMPARE(form.GetBaudRate(), 9600);
    }

    void Layout() {
        // The function passed here turns a port name into its tooltip; the loop over the ports
        // below expects "COM1 device" for COM1, and so on.
        TCommSettingsForm form(nullptr, [](const QString& name) { return name + " device"; });
        QCOMPARE(form.windowTitle(), QStringLiteral("Comm Settings"));
        QCOMPARE(form.size(), QSize(255, 155));
        // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
        QCOMPARE(form.minimumSize(), form.maximumSize());
        // The labels keep their place and show their whole caption.
        QCOMPARE(form.Label1.text(), QStringLiteral("Baud Rate"));
        QCOMPARE(form.Label1.pos(), QPoint(15, 59));
        // The width may exceed 51 where the font needs more room, so only a lower bound is
        // checked; the later comparison with BaudBox.x() keeps a widened label off the list.
        QVERIFY(form.Label1.width() >= std::max(51, form.Label1.sizeHint().width()));
        QCOMPARE(form.Label2.text(), QStringLiteral("Port"));
        QCOMPARE(form.Label2.pos(), QPoint(15, 14));
        QVERIFY(form.Label2.width() >= std::max(19, form.Label2.sizeHint().width()));
        QVERIFY(form.Label1.geometry().right() < form.BaudBox.x());
        QCOMPARE(form.PortBox.geometry(), QRect(95, 10, 145, 21));
        QCOMPARE(form.BaudBox.geometry(), QRect(95, 55, 145, 21));
        QCOMPARE(form.BitBtn1.geometry(), QRect(25, 120, 75, 25));
        QCOMPARE(form.BitBtn2.geometry(), QRect(155, 120, 75, 25));
        QCOMPARE(form.Bevel1.geometry(), QRect(5, 104, 245, 9));
        QCOMPARE(form.BitBtn1.text(), QStringLiteral("&OK"));
        QCOMPARE(form.BitBtn2.text(), QStringLiteral("Cancel"));
        QVERIFY(form.BitBtn1.isDefault());
        QVERIFY(!form.PortBox.isEditable());
        QVERIFY(!form.BaudBox.isEditable());

        QStringList ports;
        for (int i = 0; i < form.PortBox.count(); ++i) {
            ports << form.PortBox.itemText(i);
            QCOMPARE(form.PortBox.itemData(i, Qt::ToolTipRole).toString(),
                     form.PortBox.itemText(i) + " device");
        }
        QCOMPARE(ports,
                 (QStringList{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8"}));
        QStringList rates;
        for (int i = 0; i < form.BaudBox.count(); ++i)
            rates << form.BaudBox.itemText(i);
        QCOMPARE(rates, (QStringList{"300", "600", "1200", "2400", "4800", "9600", "57600",
                                     "115200", ""}));

        // Tab order: the two lists, then OK and Cancel.
        QCOMPARE(form.PortBox.nextInFocusChain(), static_cast<QWidget*>(&form.BaudBox));
        // The focus chain also holds widgets that take no focus, so anything placed between these
        // controls would fail the comparison.
        QCOMPARE(form.BaudBox.nextInFocusChain(), static_cast<QWidget*>(&form.BitBtn1));
        QCOMPARE(form.BitBtn1.nextInFocusChain(), static_cast<QWidget*>(&form.BitBtn2));
    }

    void Results_data() {
        // An index into the array of closing actions in Results; the rows and that array must keep
        // the same order.
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("OK button") << 0 << mrOk;
        QTest::newRow("Enter") << 1 << mrOk;
        QTest::newRow("Cancel button") << 2 << mrCancel;
        QTest::newRow("Esc") << 3 << mrCancel;
        QTest::newRow("close box") << 4 << mrCancel;
    }
    void Results() {
        QFETCH(int, how);
        QFETCH(int, result);
        TCommSettingsForm form;
        // The keys go to the port list, not to a button, so Enter and Esc must pass from the
        // focused list up to the dialog to have their effect.
        const std::function<void()> close[] = {
            [&] { QTest::mouseClick(&form.BitBtn1, Qt::LeftButton); },
            [&] { QTest::keyClick(&form.PortBox, Qt::Key_Return); },
            [&] { QTest::mouseClick(&form.BitBtn2, Qt::LeftButton); },
            [&] { QTest::keyClick(&form.PortBox, Qt::Key_Escape); },
            [&] { form.close(); },
        };
        QCOMPARE(ShowAndClose(form, close[how]), result);
    }
};

QTEST_MAIN(CommSettingsTest)
#include "CommSettingsTest.moc"
