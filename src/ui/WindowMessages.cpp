/*
 * Turns the facts of one event into the finished text for the user; nothing is shown here and no
 * state is kept. The patterns go through the application's translators when a function is called,
 * so the language is that of the catalogues installed at that moment. File and part names are
 * brought to QString and quoted, and error reasons pass the ReasonText overload for their type.
 * Some texts translate a phrase of their own first, chosen by the case, and then fill it into the
 * sentence.
 */
#include "WindowMessages.h"

#include "Latin1.h"
#include "PathText.h"
#include "Quoted.h"
#include "Translations.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <climits>

namespace lm417 {

namespace {

// The words come from the error code's category, not from the program's catalogues, so their
// language need not be that of the sentence around them.
QString ReasonText(std::error_code reason) {
    return QString::fromStdString(reason.message());
}

// SystemReason gets SerialWords to word its patterns with, so the serial layer's reasons follow
// the installed catalogues.
QString ReasonText(const ECommError& error) {
    return QString::fromStdString(SystemReason(error, SerialWords));
}

} // namespace

QString CaptureAppendQuestion(const QString& fileName) {
    return QCoreApplication::translate("WindowMessages",
                                       "The file %1 already exists.\nAppend the capture to it?")
        .arg(Quoted(fileName));
}

QString CaptureOpenFailedText(const QString& fileName, std::error_code reason) {
    // Both values go in with one arg call. With two chained calls, a file name that itself
    // contains %2 would have the reason put into it.
    return QCoreApplication::translate("WindowMessages",
                                       "The capture file %1 could not be opened: %2.")
        .arg(Quoted(fileName), ReasonText(reason));
}

QString CaptureWriteFailedText(const std::filesystem::path& file, std::error_code reason) {
    return QCoreApplication::translate("WindowMessages",
                                       "The capture file %1 could not be written: %2.\nThe capture "
                                       "has stopped; receiving goes on.")
        .arg(Quoted(PathText(file)), ReasonText(reason));
}

QString CaptureCloseFailedText(const std::filesystem::path& file, std::error_code reason) {
    return QCoreApplication::translate(
               "WindowMessages",
               "The capture file %1 could not be closed: %2.\nIts last bytes may be "
               "missing.")
        .arg(Quoted(PathText(file)), ReasonText(reason));
}

QString CaptureEventsFailedText(const std::filesystem::path& eventsFile, std::error_code reason) {
    return QCoreApplication::translate(
               "WindowMessages",
               "The capture's events file %1 could not be written: %2.\nThe capture "
               "goes on, but without this file lm417-split cannot tell where a "
               "transfer that ended in a lone SUB was directly followed by the next "
               "one.")
        .arg(Quoted(PathText(eventsFile)), ReasonText(reason));
}

// The text explains Retry and Cancel, so it belongs in a box with these two buttons, such as
// AskRetry shows.
QString PartFileFailedText(const TPartFileError& error) {
    return QCoreApplication::translate(
               "WindowMessages",
               "The part file %1 could not be written: %2.\nRetry tries again now. "
               "Cancel keeps its lines in the view, and the next data received tries "
               "again. File > Save chooses another folder for part files.")
        .arg(Quoted(PathText(error.File)), ReasonText(error.Reason));
}

QString FolderNotFlushedText(const TPartFileError& error) {
    // Part files of the folder the program started in come as ".": named in full.
    std::error_code ec;
    // error.File holds the folder itself here. Started in /home/u, "." becomes /home/u/. and then,
    // normalised, /home/u/ with a slash at its end. The overload with ec does not throw when the
    // current folder cannot be found out.
    std::filesystem::path folder = std::filesystem::absolute(error.File, ec).lexically_normal();
    // A path that ends in a slash has an empty filename; parent_path takes the slash off, giving
    // /home/u. The root stays as it is, since it is its own parent.
    if (folder.filename().empty())
        folder = folder.parent_path();
    return QCoreApplication::translate(
               "WindowMessages",
               "The part files were written into the folder %1, but the folder could "
               "not be flushed to the disk: %2.\nThe files are there, but they may not "
               "survive a power cut or a crash of the system. File > Save chooses "
               "another folder for part files.")
        .arg(Quoted(PathText(folder)), ReasonText(error.Reason));
}

QString PendingPartLostText(std::string_view name) {
    return QCoreApplication::translate(
               "WindowMessages",
               "The part %1 was never written, and newer data has pushed its lines out "
               "of the view: that part is lost.\nMake the download folder writable, or "
               "choose another with File > Save, so that later parts are saved.")
        .arg(Quoted(FromLatin1(name)));
}

QString TransferBytesLostText(std::size_t count, std::string_view next) {
    // next is the first part that could still be saved, or empty when there is none. The phrase is
    // made complete here, with its own %1 filled, before it becomes %2 of the sentence below.
    const QString saved =
        next.empty()
            ? QCoreApplication::translate("WindowMessages", "none of its parts was saved")
            : QCoreApplication::translate("WindowMessages", "its parts before %1 were not saved")
                  .arg(Quoted(FromLatin1(next)));
    // The count for the plural form only: the number is shown in the user's locale.
    const int plural = static_cast<int>(std::min<std::size_t>(count, INT_MAX));
    return QCoreApplication::translate(
               "WindowMessages",
               "%1 bytes of the multi-file transfer just received were lost before they "
               "could be split: the window keeps only the newest 160 KiB, and this "
               "transfer was larger, so %2.\nTo get every byte next time, check File > "
               "Capture to File… before the transfer starts, then split the capture "
               "with: lm417-split --whole FILE",
               nullptr, plural)
        .arg(QLocale().toString(static_cast<qulonglong>(count)), saved);
}

QString PartNotWholeText(std::string_view name) {
    // Either phrase becomes the subject at the start of the sentence below, so a translation has
    // to begin it like a sentence and make it fit "was not saved". An empty name means that the
    // part's first line was among the lost bytes.
    const QString part =
        name.empty()
            ? QCoreApplication::translate("WindowMessages",
                                          "A part of the multi-file transfer just received, "
                                          "whose first line came after the lost bytes,")
            : QCoreApplication::translate("WindowMessages",
                                          "The part %1 of the multi-file transfer just received")
                  .arg(Quoted(FromLatin1(name)));
    return QCoreApplication::translate(
               "WindowMessages",
               "%1 was not saved under any name: received bytes that the program had no room "
               "for were lost inside it, so its file would have had a hole. The parts before "
               "and after it are saved as usual.\nHave the instrument send the transfer again "
               "to get that part.")
        .arg(part);
}

QString TransferNotSplitText() {
    return QCoreApplication::translate(
        "WindowMessages",
        "A multi-file transfer was received but not split into part files, because other "
        "bytes stood ahead of it in the window.\nChoose File > Clear before the next transfer "
        "is sent, so that it is split.");
}

QString TransferStartLostText() {
    return QCoreApplication::translate(
        "WindowMessages",
        "Received bytes that the program had no room for held the start of a multi-file "
        "transfer, so the rest of it, which stands in the view, was not split into part files, "
        "and no transfer received after it is split either.\nFile > Save keeps what the view "
        "shows; choose File > Clear before the next transfer is sent, so that it is split.");
}

QString SaveFailedText(const QString& fileName, const QString& reason) {
    // reason comes already worded, so it goes in as it is, without ReasonText.
    return QCoreApplication::translate("WindowMessages", "The view could not be saved as %1: %2.")
        .arg(Quoted(fileName), reason);
}

QString DownloadFolderGoneText() {
    return QCoreApplication::translate(
        "WindowMessages", "The download folder is gone, so part files cannot be written "
                          "there.\nChoose another folder for them with File > Save.");
}

QString CommandFailedText(const QString& failed, const ECommError& error) {
    return QCoreApplication::translate("WindowMessages", "%1: %2.").arg(failed, ReasonText(error));
}

// The overload is chosen by the type the caller's handler declares: an error caught as
// std::exception comes here, and its what() is shown untranslated, read in the system's 8-bit
// encoding.
QString CommandFailedText(const QString& failed, const std::exception& error) {
    return QCoreApplication::translate("WindowMessages", "%1: %2.")
        .arg(failed, QString::fromLocal8Bit(error.what()));
}

QString CharacterNotSentText(const ECommError& error) {
    // A port that is not open gets a sentence of its own without a reason; other codes are
    // explained through ReasonText.
    return error.Code == ceNotOpen
               ? QCoreApplication::translate("WindowMessages",
                                             "Not connected: the character was not sent.")
               : QCoreApplication::translate("WindowMessages", "The character was not sent: %1.")
                     .arg(ReasonText(error));
}

QString PortNotClosedAfterLossText(const ECommError& error) {
    // The line break at the end lets another text follow this one; the other texts here end
    // without one.
    return QCoreApplication::translate("WindowMessages",
                                       "The port could not be closed either: %1.\n")
        .arg(ReasonText(error));
}

QString WaitingForPortText() {
    return QCoreApplication::translate("WindowMessages",
                                       "The program reconnects by itself when the port is back; "
                                       "Communication > Disconnect stops it waiting.");
}

// For a device that never went away, where WaitingForPortText would promise a reconnect that does
// not come: here the device must first go and return, or the port's name must lead to another one.
QString LostDeviceStaysText(const QString& port) {
    return QCoreApplication::translate(
               "WindowMessages", "The device is still there: its line failed while it stayed, "
                                 "and the program does not open it again by itself, since each "
                                 "open resets some instruments. It reconnects by itself once the "
                                 "device goes away and comes back, or once %1 is linked to "
                                 "another device; Communication > Connect connects again now, "
                                 "Communication > Disconnect stops it waiting.")
        .arg(port);
}

QString PortRefusedText(const QString& port, const QString& device, const QString& group) {
    // group may be empty, and then the hint stays general. With dialout, the inner phrase gets the
    // quoted name as its own %1 first and then goes in as %3 of the whole text.
    return QCoreApplication::translate(
               "WindowMessages",
               "%1 (%2) is back, but this user may not open it.\nThe program goes on "
               "waiting. To use it, ask the administrator to give this user access to "
               "it (%3), then log in again; or choose Communication > Disconnect to "
               "stop waiting.")
        .arg(port, device,
             group.isEmpty() ? QCoreApplication::translate("WindowMessages",
                                                           "for instance by the group that owns it")
                             : QCoreApplication::translate("WindowMessages",
                                                           "usually by membership of its group %1")
                                   .arg(Quoted(group)));
}

QString PortRefusedText(const QString& port, const QString& device) {
    // Looks the group up on the device file at the time of the call. QFileInfo gives an empty name
    // when it cannot tell, for instance because the device has gone again, and the text then falls
    // back to the general hint.
    return PortRefusedText(port, device, QFileInfo(device).group());
}

} // namespace lm417
