#pragma once
// What the window's boxes say, as functions of what happened, so that the
// window only decides when to show them and tests read them without one.
// Every text says what failed, the system's reason where there is one, and
// what the user can do next. Files and folders are named in full between
// typographic quotes (Quoted.h), decoded as the system's file names
// (PathText.h); a part's name is shown byte for byte (Latin1.h).
//
// The box of a run of lost connections is LossBox.h's (what happens next
// after each loss comes from here), of parts waiting at quit WaitingParts.h's,
// of Open Download Folder FolderOpenError.h's and of a port that would not
// open ConnectMessage.h's.

#include "CommPort.h"
#include "ToldOnce.h"

#include <QString>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace lm417 {

// The capture: asked before appending to a file, and its failures.
QString CaptureAppendQuestion(const QString& fileName);
QString CaptureOpenFailedText(const QString& fileName, std::error_code reason);
// An append failed: the capture has ended, receiving goes on.
QString CaptureWriteFailedText(const std::filesystem::path& file, std::error_code reason);
QString CaptureCloseFailedText(const std::filesystem::path& file, std::error_code reason);
QString CaptureEventsFailedText(const std::filesystem::path& eventsFile, std::error_code reason);

// The part files: a file not written (its box offers Retry), a folder not
// flushed, whose path may be relative, even ".", and is named in full.
QString PartFileFailedText(const TPartFileError& error);
QString FolderNotFlushedText(const TPartFileError& error);
// A part never written whose lines newer data pushed out of the view.
QString PendingPartLostText(std::string_view name);
// count bytes of a transfer lost before they were split; next: the first
// part saved after them, empty when none was.
QString TransferBytesLostText(std::size_t count, std::string_view next);
QString TransferNotSplitText();
// Bytes lost before the window held a transfer's start: the rest of it, and
// any transfer behind it, stand unsplit.
QString TransferStartLostText();
// Bytes lost before the window fell inside a part of a multi-file transfer,
// which was not saved; name: what its naming line held, empty when that line
// came after them.
QString PartNotWholeText(std::string_view name);

// File > Save and File > Open Download Folder.
QString SaveFailedText(const QString& fileName, const QString& reason);
QString DownloadFolderGoneText();

// A command of the menu failed: what failed ("Connecting failed"), then why.
QString CommandFailedText(const QString& failed, const ECommError& error);
QString CommandFailedText(const QString& failed, const std::exception& error);

// The port: a key's byte not sent, and what follows a lost connection.
QString CharacterNotSentText(const ECommError& error);
// The port could not be closed after the loss; the loss's next step follows it.
QString PortNotClosedAfterLossText(const ECommError& error);
QString WaitingForPortText();
// The lost device stayed, so the program does not open it again by itself.
QString LostDeviceStaysText(const QString& port);
// The port's device is back but this user may not open it; group: the
// device's group, empty when it is not known. Without it, looked up.
QString PortRefusedText(const QString& port, const QString& device, const QString& group);
QString PortRefusedText(const QString& port, const QString& device);

} // namespace lm417
