// Every text of the window goes through the translation catalogue: under a
// test language that writes each letter of a text as "ẋ", a text with English
// letters left in it, besides the names it was given (ports, devices, paths,
// the system's reasons), escaped translation. The German catalogue is the one
// a German locale loads, with plural forms and the user's numbers; English
// and the C locale load none and show the English texts.

#include "Translations.h"

#include "ConnectMessage.h"
#include "DownloadFolder.h"
#include "FakeDialogs.h"
#include "FolderOpenError.h"
#include "LossBox.h"
#include "LossNotices.h"
#include "PortDeviceText.h"
#include "PortLinks.h"
#include "Pty.h"
#include "WaitingParts.h"
#include "WindowMessages.h"
#include "commsettings.h"
#include "main.h"

#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <cerrno>
#include <memory>
#include <utility>

using namespace lm417;
using namespace lm417::test;

namespace {

// U+1E8B is a letter outside ASCII, so the pattern [A-Za-z]{2,} in EnglishLeft cannot match it. A
// text that went through the translator has no English letters left, and one that did not still
// has them.
constexpr QChar PseudoLetter(0x1E8B);

// The test language: every ASCII letter becomes PseudoLetter; the places
// for names (%1, %n, %Ln) stay.
class TPseudoTranslator final : public QTranslator {
public:
    // Context, disambiguation and count are ignored, so a lookup from whatever class gets an
    // answer, and one form serves for singular and plural. "&File %1" becomes "&ẋẋẋẋ %1". The
    // places have to survive, because the numbers and names are put in after the translator has
    // answered.
    QString translate(const char*, const char* source, const char*, int) const override {
        const QString text = QString::fromUtf8(source);
        QString out;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (c == QLatin1Char('%') && i + 1 < text.size()) {
                // end is the index just past the place: three characters for %Ln, two for %1 or
                // %n. With "%Ln" at i = 0, end is 3 and characters 0 to 2 are copied unchanged.
                const qsizetype end = text.mid(i + 1, 2) == QLatin1String("Ln") ? i + 3 : i + 2;
                if (text[i + 1].isDigit() || text[i + 1] == QLatin1Char('n') ||
                    text.mid(i + 1, 2) == QLatin1String("Ln")) {
                    out += text.sliced(i, end - i);
                    // One less than end, because the loop's own ++i still follows.
                    i = end - 1;
                    continue;
                }
            }
            // Digits, blanks, punctuation and letters beyond ASCII are copied as they are. A lone
            // % that opens no known place also ends here.
            out += c.unicode() < 0x80 && c.isLetter() ? PseudoLetter : c;
        }
        return out;
    }
    // A QTranslator with no catalogue loaded reports itself empty, and installTranslator then
    // returns false. Without this override the QVERIFY around the installation would fail.
    bool isEmpty() const override { return false; }
};

// The English left in text once the names given to it and the port names
// (COM1 ...) and paths it may hold are taken out; empty when none is.
QString EnglishLeft(QString text, QStringList names) {
    // Longest first, so that a short name inside a longer one does not break it up. With the names
    // "apt" and "apt install", taking "apt" first would leave "install" behind as English.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    // An empty name is skipped because QString::replace with an empty search text inserts the
    // replacement around each character. The dot put in place of a name keeps its neighbours
    // apart, so two single letters beside it do not join into a run of two.
    for (const QString& name : names)
        if (!name.isEmpty())
            text.replace(name, QStringLiteral("·"));
    // A blank-bounded run with a slash in it counts as a path and goes whole, with the quotes or
    // full stop attached to it. A path with a blank inside is taken only in part, so it has to be
    // listed among the names.
    static const QRegularExpression portsAndPaths(QStringLiteral("COM\\d+|\\S*/\\S*"));
    text.remove(portsAndPaths);
    // Two letters in a row are needed, so a single one, such as the V in "V1", is not reported.
    // The whole remaining text is returned, not just the match, so that the failure message shows
    // where the English stands.
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]{2,}"));
    return letters.match(text).hasMatch() ? text : QString();
}

// One collected text with a label for the failure message. It holds its own strings, so it can be
// checked after the window it came from is destroyed and the translator removed.
struct TShown {
    TShown(QString what, QString text, QStringList names = {})
        : What(std::move(what)), Text(std::move(text)), Names(std::move(names)) {}
    QString What;
    QString Text;
    // What the text was given to show, which stays as it is.
    QStringList Names;
};

// Builds the record that CutText words, always as a cut inside a transfer. The defaults leave out
// the part cut off, the parts not written and the undecided end, so a call spells out only what
// its case needs.
TTransferCut Cut(bool complete, std::vector<std::string> saved, std::string cutPart = {},
                 std::vector<std::string> notWritten = {}, bool undecided = false) {
    TTransferCut cut;
    cut.InTransfer = true;
    cut.Complete = complete;
    cut.EndedUndecided = undecided;
    cut.Saved = std::move(saved);
    cut.CutPart = std::move(cutPart);
    cut.NotWritten = std::move(notWritten);
    return cut;
}

// An empty text is a failure of its own, since it holds no English and would otherwise pass
// unnoticed. Escaped texts are gathered and reported together, one per line, so one run shows them
// all. QVERIFY2 returns only from this function and does not stop the caller, which is why the
// tests call it as their last step.
void CheckAllTranslated(const std::vector<TShown>& shown) {
    QStringList escaped;
    for (const TShown& s : shown) {
        QVERIFY2(!s.Text.isEmpty(), qPrintable(s.What + QStringLiteral(" is empty")));
        if (const QString left = EnglishLeft(s.Text, s.Names); !left.isEmpty())
            escaped << s.What + QStringLiteral(": ") + left;
    }
    QVERIFY2(escaped.isEmpty(), qPrintable(escaped.join(QLatin1Char('\n'))));
}

} // namespace

// QTest calls init before each test and cleanup after it, also after a failed one. So each test
// starts with COM1 linked to a fresh pseudo-terminal, an empty working folder and unused dialogs.
class TranslationsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TPortLinks> Links;
    std::unique_ptr<TPty> Instrument;
    // The working directory during a test. The directory is deleted with this object, so the
    // process has to leave it first.
    std::unique_ptr<QTemporaryDir> Folder;
    TFakeDialogs Dialogs;

private slots:
    void init() {
        Links = std::make_unique<TPortLinks>();
        Instrument = std::make_unique<TPty>(TPty::TLine::Raw);
        Links->Link("COM1", Instrument->SlavePath());
        Folder = std::make_unique<QTemporaryDir>();
        // The working directory belongs to the whole process, so a window created in the test sees
        // this folder too.
        QVERIFY(QDir::setCurrent(Folder->path()));
        Dialogs = TFakeDialogs();
    }
    void cleanup() {
        // Leaves the folder before Folder.reset() deletes it; otherwise the process would stand in
        // a directory that no longer exists.
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        Instrument.reset();
        Folder.reset();
        Links.reset();
        // GermanPluralsAndNumbers changes the default locale for the whole process. Putting it
        // back here rather than in that test also covers the case where one of its checks fails
        // and returns early.
        QLocale::setDefault(QLocale::c());
    }

    // The translator goes in before the window is built, so that it already answers while the
    // constructors set their texts. The texts are copied into shown first and judged together at
    // the end.
    void WindowAndSettingsTextsAllTranslated() {
        TPseudoTranslator pseudo;
        QVERIFY(QCoreApplication::installTranslator(&pseudo));
        std::vector<TShown> shown;
        {
            TMainForm form(Dialogs);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // The download folder's tip comes once the disk has looked.
            QTRY_VERIFY(!form.DiskWork().Busy());
            shown.push_back({QStringLiteral("window title"), form.windowTitle(), {}});
            // Each entry of the menu bar must own a menu, because menu() is used without a check.
            // Each item must have a text: a separator has none and would be reported as empty.
            for (QAction* menu : form.menuBar()->actions()) {
                shown.push_back({QStringLiteral("menu"), menu->text(), {}});
                for (QAction* action : menu->menu()->actions())
                    shown.push_back({QStringLiteral("menu item"), action->text(), {}});
            }
            // A QAction without a tooltip of its own returns its text instead, so this check
            // covers either case.
            for (const QAction* action : {&form.actCommSettings})
                shown.push_back({QStringLiteral("tooltip"), action->toolTip(), {}});
            // The folder is passed as a name although paths are taken out anyway: a temporary path
            // with a blank in it would be removed only up to the blank.
            shown.push_back({QStringLiteral("download folder tip"),
                             form.OpenFolder1.toolTip(),
                             {Folder->path()}});
            shown.push_back({QStringLiteral("status line"), form.StatusPanel1.text(), {}});
            // Accessible names are not drawn in the window but are read out by screen readers, so
            // they need translating like the visible texts.
            shown.push_back({QStringLiteral("view's name"), form.RichEdit1.accessibleName(), {}});
            shown.push_back(
                {QStringLiteral("status line's name"), form.StatusBar1.accessibleName(), {}});
            shown.push_back({QStringLiteral("second status panel's name"),
                             form.StatusPanel2.accessibleName(),
                             {}});
        }
        TCommSettingsForm settings(nullptr, PortDeviceText);
        shown.push_back({QStringLiteral("settings title"), settings.windowTitle(), {}});
        for (const QLabel* label : {&settings.Label1, &settings.Label2})
            shown.push_back({QStringLiteral("settings label"), label->text(), {}});
        for (const QPushButton* button : {&settings.BitBtn1, &settings.BitBtn2})
            shown.push_back({QStringLiteral("settings button"), button->text(), {}});
        // An entry without a tip gives an invalid QVariant, whose toString() is empty, and so
        // fails the check for empty texts.
        for (int i = 0; i < settings.PortBox.count(); ++i)
            shown.push_back({QStringLiteral("port tip"),
                             settings.PortBox.itemData(i, Qt::ToolTipRole).toString(),
                             {}});
        // Texts have to be collected before this point; one produced later would come out in
        // English and be reported as escaped.
        QCoreApplication::removeTranslator(&pseudo);
        CheckAllTranslated(shown);
    }

    void BoxTextsAllTranslated() {
        TPseudoTranslator pseudo;
        QVERIFY(QCoreApplication::installTranslator(&pseudo));
        // The message of an error code is worded by the system, not by the catalogue. It is
        // therefore passed as a name wherever a text quotes it, as is goneText below.
        const std::error_code full(ENOSPC, std::generic_category());
        const QString fullText = QString::fromStdString(full.message());
        const TPartFileError partError{"/lab/run/ABC123", full};
        const ECommError gone(ceReadFailed, EIO);
        const QString goneText = QString::fromStdString(SystemReason(gone));
        // what() of a plain std::exception is worded by the standard library, so it too is listed
        // as a name. It stands for an error that is not an ECommError.
        const std::exception odd;
        QWidget parent;
        TErrorBoxQueue queue(parent, Dialogs, [] {});
        // COM7 has a link whose target was never created, COM1 one that works, and COM99 none. The
        // three calls of PortDeviceText below thus meet three different situations.
        Links->Link("COM7", Links->Folder() + "/unplugged");

        // Several functions appear twice with different arguments, to reach both wordings: with
        // and without a part name, with and without a group. An entry without names may hold
        // nothing foreign but ports and paths. "ABC123" has to be listed, since its three letters
        // would count as English.
        std::vector<TShown> shown{
            {QStringLiteral("append question"), CaptureAppendQuestion(QStringLiteral("/a/b.bin"))},
            {QStringLiteral("capture open"),
             CaptureOpenFailedText(QStringLiteral("/a"), full),
             {fullText}},
            {QStringLiteral("capture write"), CaptureWriteFailedText("/a", full), {fullText}},
            {QStringLiteral("capture close"), CaptureCloseFailedText("/a", full), {fullText}},
            {QStringLiteral("events file"), CaptureEventsFailedText("/a", full), {fullText}},
            {QStringLiteral("part file"), PartFileFailedText(partError), {fullText}},
            {QStringLiteral("folder flush"), FolderNotFlushedText(partError), {fullText}},
            {QStringLiteral("pending part"),
             PendingPartLostText("ABC123"),
             {QStringLiteral("ABC123")}},
            {QStringLiteral("bytes lost"),
             TransferBytesLostText(1234, "XYZ"),
             {QStringLiteral("XYZ")}},
            {QStringLiteral("bytes lost, none saved"), TransferBytesLostText(1, {})},
            {QStringLiteral("not split"), TransferNotSplitText()},
            {QStringLiteral("not split, start lost"), TransferStartLostText()},
            {QStringLiteral("part not whole"),
             PartNotWholeText("ABC123"),
             {QStringLiteral("ABC123")}},
            {QStringLiteral("part not whole, unnamed"), PartNotWholeText({})},
            {QStringLiteral("save failed"),
             SaveFailedText(QStringLiteral("/a"), fullText),
             {fullText}},
            {QStringLiteral("folder gone"), DownloadFolderGoneText()},
            {QStringLiteral("command failed"),
             CommandFailedText(QCoreApplication::translate("TMainForm", "Connecting failed"), gone),
             {goneText}},
            {QStringLiteral("command failed, other"),
             CommandFailedText(QCoreApplication::translate("TMainForm", "Connecting failed"), odd),
             {QString::fromLocal8Bit(odd.what())}},
            {QStringLiteral("character not sent"), CharacterNotSentText(gone), {goneText}},
            {QStringLiteral("not connected"), CharacterNotSentText(ECommError(ceNotOpen))},
            {QStringLiteral("not closed"), PortNotClosedAfterLossText(gone), {goneText}},
            {QStringLiteral("waiting"), WaitingForPortText()},
            {QStringLiteral("device stays"), LostDeviceStaysText(QStringLiteral("COM1"))},
            {QStringLiteral("refused, group"),
             PortRefusedText(QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0"),
                             QStringLiteral("dialout")),
             {QStringLiteral("dialout")}},
            {QStringLiteral("refused"),
             PortRefusedText(QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0"), QString())},
            {QStringLiteral("one part waiting"),
             WaitingPartsQuestion({"ABC123"}),
             {QStringLiteral("ABC123")}},
            {QStringLiteral("parts waiting"),
             WaitingPartsQuestion({"ABC", "XYZ", "QRS"}),
             {QStringLiteral("ABC"), QStringLiteral("XYZ"), QStringLiteral("QRS")}},
            {QStringLiteral("no file manager"),
             FolderOpenErrorText(QStringLiteral("/a")),
             {QStringLiteral("xdg-open"), QStringLiteral("xdg-utils"), QStringLiteral("sudo"),
              QStringLiteral("apt install")}},
            {QStringLiteral("folder tip"), DownloadFolderTip(Folder->path().toStdString())},
            {QStringLiteral("folder tip, gone"), DownloadFolderTip("/no/such/folder")},
            {QStringLiteral("port device"), PortDeviceText(QStringLiteral("COM1"))},
            {QStringLiteral("port device missing"), PortDeviceText(QStringLiteral("COM7"))},
            {QStringLiteral("no such port"), PortDeviceText(QStringLiteral("COM99"))},
        };

        // Seven shapes of a cut: complete with no part and with two, incomplete with none, with
        // one saved and one cut off, and with three saved and one not written, then the undecided
        // end with no part and with two.
        for (const TTransferCut& cut :
             {Cut(true, {}), Cut(true, {"A", "B"}), Cut(false, {}), Cut(false, {"A"}, "B"),
              Cut(false, {"A", "B", "C"}, {}, {"D"}), Cut(true, {}, {}, {}, true),
              Cut(true, {"A", "B"}, {}, {}, true)})
            shown.push_back({QStringLiteral("cut"),
                             CutText(cut),
                             {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                              QStringLiteral("D")}});

        TLossBox box(queue);
        // "cut 0" is made-up English handed in by the test, so "cut" is listed as a name below.
        // The advice from WaitingForPortText() is not excused and has to be translated.
        const TLoss loss{QStringLiteral("COM1"), QStringLiteral("/dev/ttyUSB0"), goneText,
                         WaitingForPortText(), QStringLiteral("cut 0")};
        box.Lost(loss);
        shown.push_back({QStringLiteral("loss"), box.Text(), {goneText, QStringLiteral("cut")}});
        // A run of losses: some cuts again, more than the box lists, and the return.
        for (int i = 0; i < 14; ++i)
            box.Lost({loss.Port, loss.Device, loss.Reason, loss.Next,
                      QStringLiteral("cut %1").arg(i % 12)});
        // By now the box has taken 15 losses with 12 different cuts: i % 12 gives 0 to 11 and then
        // 0 and 1 again, so "cut 0" came three times and "cut 1" twice. The return has to be
        // reported before Text() is read, or its wording would go unchecked.
        box.Back();
        shown.push_back({QStringLiteral("losses"), box.Text(), {goneText, QStringLiteral("cut")}});

        // The receiver's notices of lost bytes, worded by the serial layer.
        for (const std::string& notice :
             {PortLossText("COM1", 5, SerialWords), LineFormatText("COM1", 9600, 1, SerialWords),
              BacklogLossText("COM1", 1234, std::size_t(16) << 20, SerialWords),
              BacklogLossText("COM1", 1, 1000, SerialWords),
              SystemReason(ECommError(ceSharedInput), SerialWords)})
            shown.push_back({QStringLiteral("receiver's notice"),
                             QString::fromStdString(notice),
                             {QStringLiteral("MiB")}});

        // Has a slash and no blank, so EnglishLeft removes it as a path and it needs no entry
        // among the names.
        const std::string link = "/home/lab/.config/lm417-transfer/ports/COM1";
        const TDeviceOwner dialout{"root", "dialout"};
        const TDeviceOwner rootOnly{"root", "root"};
        // Each row is an error with what is known about the port: an empty Link means no link is
        // given, an empty Owner that the device's owner is unknown. Refused access comes three
        // times, with no owner, with the group dialout and with root alone.
        const struct {
            ECommError Error;
            std::string Link;
            std::optional<TDeviceOwner> Owner;
        } connects[] = {
            {ECommError(ceOpenFailed, ENOENT), link, {}},
            {ECommError(ceOpenFailed, EACCES), {}, {}},
            {ECommError(ceOpenFailed, EACCES), link, dialout},
            {ECommError(ceOpenFailed, EACCES), {}, rootOnly},
            {ECommError(ceOpenFailed, EBUSY), {}, {}},
            {ECommError(ceOpenFailed, EBUSY), link, {}},
            {ECommError(ceSetBaudRate, EIO), {}, {}},
        };
        // The system's reason differs from row to row, so it is worked out from the row's own
        // error. The command and $USER are excused because they are typed into a shell and must
        // stay as they are.
        for (const auto& c : connects)
            shown.push_back({QStringLiteral("connect"),
                             QString::fromStdString(ConnectErrorText(
                                 c.Error, "COM1", "/dev/ttyUSB0", c.Link, c.Owner, SerialWords)),
                             {QString::fromStdString(SystemReason(c.Error)), QStringLiteral("root"),
                              QStringLiteral("dialout"), QStringLiteral("sudo usermod -aG"),
                              QStringLiteral("$USER")}});
        QCoreApplication::removeTranslator(&pseudo);
        CheckAllTranslated(shown);
    }

    // The English texts are the sources: no catalogue for English, C or a
    // language without one, so the texts stay as they are.
    void EnglishAndOtherLocalesLoadNone() {
        for (const QLocale& locale :
             {QLocale::c(), QLocale(QStringLiteral("en_US")), QLocale(QStringLiteral("en_GB")),
              QLocale(QStringLiteral("sw_KE"))}) {
            // Needs a name: the object has to live until the lookup below, and a temporary would
            // be gone at the end of its own statement.
            const TTranslations translations(locale);
            QVERIFY2(translations.Language().isEmpty(), qPrintable(locale.name()));
            // With no translator answering, Qt hands back the source text itself.
            QCOMPARE(QCoreApplication::translate("TMainForm", "&File"), QStringLiteral("&File"));
        }
    }

    void GermanForAGermanLocale() {
        for (const QLocale& locale :
             {QLocale(QStringLiteral("de_DE")), QLocale(QStringLiteral("de_AT")),
              QLocale(QStringLiteral("de_CH"))}) {
            const TTranslations translations(locale);
            // Only the start is compared, so the result may be plain "de" or carry a country.
            QVERIFY2(translations.Language().startsWith(QStringLiteral("de")),
                     qPrintable(locale.name()));
            // Shows that the catalogue really answers lookups, not just that a language was
            // reported.
            QCOMPARE(QCoreApplication::translate("TMainForm", "&File"), QStringLiteral("&Datei"));
        }
        // The last TTranslations ended with the loop. English coming back shows that its catalogue
        // is taken out with it; otherwise it would reach into the tests that follow.
        QCOMPARE(QCoreApplication::translate("TMainForm", "&File"), QStringLiteral("&File"));
    }

    // Counts take the German plural, and numbers the user's locale.
    void GermanPluralsAndNumbers() {
        // The catalogue picks the words, the default locale the way numbers are grouped, so the
        // test sets both. cleanup puts the default locale back.
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        const TTranslations translations(QLocale(QStringLiteral("de_DE")));
        // The blank after "Byte" matters: "1 Bytes der" would not match, so the singular form is
        // really tested.
        QVERIFY(TransferBytesLostText(1, {}).startsWith(QStringLiteral("1 Byte der ")));
        QVERIFY(
            TransferBytesLostText(1234567, {}).startsWith(QStringLiteral("1.234.567 Bytes der ")));
        // One part takes "Teil" and "wurde", two take "Teile" and "wurden". Noun and verb change
        // together, so the plural has to cover the whole phrase.
        QVERIFY(CutText(Cut(false, {"A"}))
                    .contains(QStringLiteral("ihr Teil \u201cA\u201d wurde geschrieben")));
        QVERIFY(CutText(Cut(false, {"A", "B"}))
                    .contains(QStringLiteral(
                        "ihre Teile \u201cA\u201d und \u201cB\u201d wurden geschrieben")));
        QVERIFY(QString::fromStdString(PortLossText("COM1", 1, SerialWords))
                    .startsWith(QStringLiteral("Der Port COM1 hat mindestens 1 Byte der")));
        // 3000000000 is beyond the 2147483647 a 32-bit int holds, the type in which Qt takes a
        // count. The number must still appear whole and with the plural. Here it is expected
        // without grouping, unlike the 1.234.567 above.
        QVERIFY(QString::fromStdString(PortLossText("COM1", 3000000000, SerialWords))
                    .startsWith(QStringLiteral("Der Port COM1 hat mindestens 3000000000 Bytes")));
        QWidget parent;
        TErrorBoxQueue queue(parent, Dialogs, [] {});
        TLossBox box(queue);
        // Three equal losses without advice or cut: equal ones still have to be counted singly for
        // the "3 Mal" below.
        for (int i = 0; i < 3; ++i)
            box.Lost({QStringLiteral("COM1"),
                      QStringLiteral("/dev/ttyUSB0"),
                      QStringLiteral("E/A-Fehler"),
                      {},
                      {}});
        QVERIFY2(box.Text().startsWith(QStringLiteral("Die Verbindung ging 3 Mal verloren")),
                 qPrintable(box.Text()));
    }

    // The window and its boxes in German, the toolkit's buttons included.
    void GermanWindow() {
        // Declared before the window, so it is there while the texts are set and is destroyed
        // after the window.
        const TTranslations translations(QLocale(QStringLiteral("de_DE")));
        TMainForm form(Dialogs);
        QCOMPARE(form.windowTitle(), QStringLiteral("LM-417 RS-232 Datenübertragung V1.417"));
        QCOMPARE(form.File1.title(), QStringLiteral("&Datei"));
        QCOMPARE(form.Communication1.title(), QStringLiteral("&Kommunikation"));
        // Read straight after construction, so the window must already have opened COM1 by then.
        // That works through the link to the pseudo-terminal made in init.
        QCOMPARE(form.StatusPanel1.text(), QStringLiteral("Verbunden:    Baud=9600    Port=COM1"));
        // The narrowest window still shows the longest German status whole.
        form.resize(form.minimumSize());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.actDisconnect.trigger();
        // The layout follows the new text only once events are processed, so the check is repeated
        // for a while. A panel at least as wide as its size hint shows its text uncut.
        QTRY_VERIFY(form.StatusPanel1.width() >= form.StatusPanel1.sizeHint().width());
        // The box is never shown; its standard buttons exist with their texts from construction
        // on. Those texts belong to Qt, so the program's own catalogue alone would not turn them
        // German.
        QMessageBox box(QMessageBox::Critical, QString(), QString(),
                        QMessageBox::Retry | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Retry)->text(), QStringLiteral("Wiederholen"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Abbrechen"));
    }
};

// Supplies a main that creates the application object, without which no widget could be built, and
// runs the private slots as tests.
QTEST_MAIN(TranslationsTest)
#include "TranslationsTest.moc"
