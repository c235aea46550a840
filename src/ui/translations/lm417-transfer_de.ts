<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>DownloadFolder</name>
    <message>
        <source>Part files: the download folder is gone; choose another with File &gt; Save</source>
        <translation>Teildateien: Der Download-Ordner ist verschwunden; wählen Sie mit Datei &gt; Speichern einen anderen</translation>
    </message>
    <message>
        <source>Part files go to %1</source>
        <translation>Teildateien werden in %1 gespeichert</translation>
    </message>
</context>
<context>
    <name>FolderOpenError</name>
    <message>
        <source>No file manager could be started to show the download folder %1.
</source>
        <translation>Es konnte keine Dateiverwaltung gestartet werden, die den Download-Ordner %1 zeigt.
</translation>
    </message>
    <message>
        <source>xdg-open, which starts it, is missing: install it with sudo apt install xdg-utils, then choose File &gt; Open Download Folder again.</source>
        <translation>xdg-open, das sie startet, fehlt: Installieren Sie es mit sudo apt install xdg-utils und wählen Sie dann erneut Datei &gt; Download-Ordner öffnen.</translation>
    </message>
    <message>
        <source>xdg-open found no program that shows folders: install a file manager, then choose File &gt; Open Download Folder again.</source>
        <translation>xdg-open fand kein Programm, das Ordner zeigt: Installieren Sie eine Dateiverwaltung und wählen Sie dann erneut Datei &gt; Download-Ordner öffnen.</translation>
    </message>
</context>
<context>
    <name>PortDeviceText</name>
    <message>
        <source>no serial adapter or port found</source>
        <translation>kein serieller Adapter und keine Schnittstelle gefunden</translation>
    </message>
    <message>
        <source>%1 (not present)</source>
        <translation>%1 (nicht vorhanden)</translation>
    </message>
</context>
<context>
    <name>SaveFileName</name>
    <message>
        <source>Text File (*.txt)</source>
        <translation>Textdatei (*.txt)</translation>
    </message>
    <message>
        <source>All Files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
</context>
<context>
    <name>Serial</name>
    <message>
        <source>another program is reading from this port too and took some of the received bytes; close that program, then connect again</source>
        <translation>ein anderes Programm liest ebenfalls von diesem Port und hat einige der empfangenen Bytes genommen; schließen Sie dieses Programm und verbinden Sie dann erneut</translation>
    </message>
    <message>
        <source> (%1)</source>
        <translation> (%1)</translation>
    </message>
    <message>
        <source> at %1, where the link %2 points</source>
        <translation> unter %1, wohin die Verknüpfung %2 zeigt</translation>
    </message>
    <message>
        <source>This user may not open %1%2. Ask the computer&apos;s administrator for access to it, then choose Communication &gt; Connect.</source>
        <translation>Dieser Benutzer darf %1%2 nicht öffnen. Bitten Sie die Verwaltung des Computers um Zugriff darauf und wählen Sie dann Kommunikation &gt; Verbinden.</translation>
    </message>
    <message>
        <source>This user may not open %1%2: the device belongs to the user %3 and the group %4. Add yourself to that group with sudo usermod -aG dialout $USER, log out and in again, then choose Communication &gt; Connect.</source>
        <translation>Dieser Benutzer darf %1%2 nicht öffnen: Das Gerät gehört dem Benutzer %3 und der Gruppe %4. Treten Sie dieser Gruppe mit sudo usermod -aG dialout $USER bei, melden Sie sich ab und wieder an und wählen Sie dann Kommunikation &gt; Verbinden.</translation>
    </message>
    <message>
        <source>This user may not open %1%2: the device belongs to the user %3 and the group %4. Ask the computer&apos;s administrator for access to it, then choose Communication &gt; Connect.</source>
        <translation>Dieser Benutzer darf %1%2 nicht öffnen: Das Gerät gehört dem Benutzer %3 und der Gruppe %4. Bitten Sie die Verwaltung des Computers um Zugriff darauf und wählen Sie dann Kommunikation &gt; Verbinden.</translation>
    </message>
    <message>
        <source>No serial adapter or port was found for %1%2. Plug the adapter in, then choose Communication &gt; Connect.</source>
        <translation>Für %1%2 wurde kein serieller Adapter und keine serielle Schnittstelle gefunden. Stecken Sie den Adapter ein und wählen Sie dann Kommunikation &gt; Verbinden.</translation>
    </message>
    <message>
        <source>%1%2 is in use by another program. Close that program, then choose Communication &gt; Connect.</source>
        <translation>%1%2 wird von einem anderen Programm benutzt. Schließen Sie dieses Programm und wählen Sie dann Kommunikation &gt; Verbinden.</translation>
    </message>
    <message>
        <source>%1%2, is in use by another program. Close that program, then choose Communication &gt; Connect.</source>
        <translation>%1%2, wird von einem anderen Programm benutzt. Schließen Sie dieses Programm und wählen Sie dann Kommunikation &gt; Verbinden.</translation>
    </message>
    <message>
        <source>%1%2: %3.</source>
        <translation>%1%2: %3.</translation>
    </message>
    <message>
        <source>Error opening comm port. Port already in use?</source>
        <translation>Fehler beim Öffnen der seriellen Schnittstelle. Wird sie schon benutzt?</translation>
    </message>
    <message>
        <source>Error opening comm port.</source>
        <translation>Fehler beim Öffnen der seriellen Schnittstelle.</translation>
    </message>
    <message numerus="yes">
        <source>%1 bytes</source>
        <translation>
            <numerusform>%1 Byte</numerusform>
            <numerusform>%1 Bytes</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The port %1 lost at least %2 bytes of the data received since it was connected: they came faster than the computer took them from the serial adapter.
Have the instrument send that data again. If this happens again, choose a lower rate on the instrument and in Communication &gt; Port Settings.</source>
        <translation>
            <numerusform>Der Port %1 hat mindestens %2 Byte der seit dem Verbinden empfangenen Daten verloren: Sie kamen schneller, als der Computer sie vom seriellen Adapter abholte.
Lassen Sie das Messgerät diese Daten erneut senden. Geschieht das wieder, wählen Sie am Messgerät und unter Kommunikation &gt; Port-Einstellungen eine niedrigere Rate.</numerusform>
            <numerusform>Der Port %1 hat mindestens %2 Bytes der seit dem Verbinden empfangenen Daten verloren: Sie kamen schneller, als der Computer sie vom seriellen Adapter abholte.
Lassen Sie das Messgerät diese Daten erneut senden. Geschieht das wieder, wählen Sie am Messgerät und unter Kommunikation &gt; Port-Einstellungen eine niedrigere Rate.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>The port %1 received %2 bytes that were garbled on the line (framing or parity errors): the instrument likely sends at another rate or format than the program&apos;s %3 baud, 8 data bits, no parity, 1 stop bit.
Set the instrument&apos;s rate in Communication &gt; Port Settings, or set the instrument to %3 baud, 8 data bits, no parity, 1 stop bit.</source>
        <translation>
            <numerusform>Der Port %1 hat %2 Byte empfangen, das auf der Leitung verstümmelt wurde (Rahmen- oder Paritätsfehler): Das Messgerät sendet wahrscheinlich mit einer anderen Rate oder in einem anderen Format als das Programm mit %3 Baud, 8 Datenbits, keiner Parität, 1 Stoppbit.
Stellen Sie die Rate des Messgeräts unter Kommunikation &gt; Port-Einstellungen ein, oder stellen Sie das Messgerät auf %3 Baud, 8 Datenbits, keine Parität, 1 Stoppbit.</numerusform>
            <numerusform>Der Port %1 hat %2 Bytes empfangen, die auf der Leitung verstümmelt wurden (Rahmen- oder Paritätsfehler): Das Messgerät sendet wahrscheinlich mit einer anderen Rate oder in einem anderen Format als das Programm mit %3 Baud, 8 Datenbits, keiner Parität, 1 Stoppbit.
Stellen Sie die Rate des Messgeräts unter Kommunikation &gt; Port-Einstellungen ein, oder stellen Sie das Messgerät auf %3 Baud, 8 Datenbits, keine Parität, 1 Stoppbit.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 bytes received on the port %2 were lost: the window was busy for so long that the %3 the program keeps for it filled up. What came before and after them is shown as usual.
If a multi-file transfer was in progress, the part they fell in is not saved under any name, and a box names it once the transfer is split; have the instrument send that transfer again.</source>
        <translation>
            <numerusform>%1 Byte, das am Port %2 empfangen wurde, ging verloren: Das Fenster war so lange beschäftigt, dass der Vorrat von %3, den das Programm dafür bereithält, voll wurde. Was davor und danach kam, wird wie gewohnt gezeigt.
War eine Übertragung mehrerer Dateien im Gange, wird der Teil, in den es fiel, unter keinem Namen gespeichert, und eine Meldung nennt ihn, sobald die Übertragung aufgeteilt wird; lassen Sie das Messgerät diese Übertragung erneut senden.</numerusform>
            <numerusform>%1 Bytes, die am Port %2 empfangen wurden, gingen verloren: Das Fenster war so lange beschäftigt, dass der Vorrat von %3, den das Programm dafür bereithält, voll wurde. Was davor und danach kam, wird wie gewohnt gezeigt.
War eine Übertragung mehrerer Dateien im Gange, wird der Teil, in den sie fielen, unter keinem Namen gespeichert, und eine Meldung nennt ihn, sobald die Übertragung aufgeteilt wird; lassen Sie das Messgerät diese Übertragung erneut senden.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>TCommSettingsForm</name>
    <message>
        <source>Baud Rate</source>
        <translation>Baudrate</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Comm Settings</source>
        <translation>Schnittstelle</translation>
    </message>
</context>
<context>
    <name>TDiskNotice</name>
    <message>
        <source>Writing part files…</source>
        <translation>Teildateien werden geschrieben…</translation>
    </message>
    <message>
        <source>Closing the capture…</source>
        <translation>Mitschnitt wird geschlossen…</translation>
    </message>
    <message>
        <source>Quitting: waiting for the disk…</source>
        <translation>Beenden: Warten auf den Datenträger…</translation>
    </message>
</context>
<context>
    <name>TKeyForwarder</name>
    <message>
        <source>The character %1 was not sent: the instrument takes single-byte (Latin-1) characters only.</source>
        <translation>Das Zeichen %1 wurde nicht gesendet: Das Messgerät nimmt nur Ein-Byte-Zeichen (Latin-1) an.</translation>
    </message>
</context>
<context>
    <name>TLossBox</name>
    <message>
        <source>%1 and %2</source>
        <comment>the last of a list of part names</comment>
        <translation>%1 und %2</translation>
    </message>
    <message>
        <source>The multi-file transfer received just before the loss had ended; it held no part to write.</source>
        <translation>Die kurz vor dem Verbindungsverlust empfangene Übertragung mehrerer Dateien war abgeschlossen; sie enthielt keinen Teil zum Schreiben.</translation>
    </message>
    <message>
        <source>The multi-file transfer received just before the loss had ended, and its part files were written: %1.</source>
        <translation>Die kurz vor dem Verbindungsverlust empfangene Übertragung mehrerer Dateien war abgeschlossen, und ihre Teildateien wurden geschrieben: %1.</translation>
    </message>
    <message>
        <source>no part of it had arrived whole</source>
        <translation>kein Teil davon war vollständig angekommen</translation>
    </message>
    <message>
        <source>its part %1 was written</source>
        <translation>ihr Teil %1 wurde geschrieben</translation>
    </message>
    <message numerus="yes">
        <source>its parts %1 were written</source>
        <translation>
            <numerusform>ihr Teil %1 wurde geschrieben</numerusform>
            <numerusform>ihre Teile %1 wurden geschrieben</numerusform>
        </translation>
    </message>
    <message>
        <source>the part that was arriving</source>
        <translation>der gerade ankommende Teil</translation>
    </message>
    <message>
        <source>the part %1</source>
        <translation>der Teil %1</translation>
    </message>
    <message>
        <source>The multi-file transfer in progress was cut off by the loss: %1; %2 was cut off and not saved under any name, and any later parts did not come. Send the transfer again once connected: it is split afresh.</source>
        <translation>Die laufende Übertragung mehrerer Dateien wurde durch den Verbindungsverlust abgebrochen: %1; %2 wurde abgeschnitten und unter keinem Namen gespeichert, und spätere Teile kamen nicht mehr. Senden Sie die Übertragung erneut, sobald die Verbindung steht: Sie wird neu aufgeteilt.</translation>
    </message>
    <message>
        <source> The part %1 arrived whole, but its file could not be written.</source>
        <translation> Der Teil %1 kam vollständig an, aber seine Datei konnte nicht geschrieben werden.</translation>
    </message>
    <message>
        <source>Connection lost on %1 (%2): %3.</source>
        <translation>Verbindung an %1 (%2) verloren: %3.</translation>
    </message>
    <message numerus="yes">
        <source>The connection was lost %n times; the last time, at %1, on %2 (%3): %4.</source>
        <translation>
            <numerusform>Die Verbindung ging %n Mal verloren; zuletzt um %1 an %2 (%3): %4.</numerusform>
            <numerusform>Die Verbindung ging %n Mal verloren; zuletzt um %1 an %2 (%3): %4.</numerusform>
        </translation>
    </message>
    <message>
        <source>
Connected again at %1.</source>
        <translation>
Um %1 wieder verbunden.</translation>
    </message>
    <message numerus="yes">
        <source>
%n other cuts are not listed.</source>
        <translation>
            <numerusform>
%n weiterer Abbruch ist nicht aufgeführt.</numerusform>
            <numerusform>
%n weitere Abbrüche sind nicht aufgeführt.</numerusform>
        </translation>
    </message>
    <message>
        <source>
At %1: %2</source>
        <translation>
Um %1: %2</translation>
    </message>
    <message numerus="yes">
        <source>
%n times, the last at %1: %2</source>
        <translation>
            <numerusform>
%n Mal, zuletzt um %1: %2</numerusform>
            <numerusform>
%n Mal, zuletzt um %1: %2</numerusform>
        </translation>
    </message>
    <message>
        <source>The last byte of the multi-file transfer received before the loss was a part marker; up to it, the transfer held no part to write. Any further parts did not come.</source>
        <translation>Das letzte vor dem Verbindungsverlust empfangene Byte der Übertragung mehrerer Dateien war eine Teilmarke; bis dahin enthielt die Übertragung keinen Teil zum Schreiben. Weitere Teile kamen nicht mehr.</translation>
    </message>
    <message>
        <source>The last byte of the multi-file transfer received before the loss was a part marker, and its part files up to it were written: %1. Any further parts did not come.</source>
        <translation>Das letzte vor dem Verbindungsverlust empfangene Byte der Übertragung mehrerer Dateien war eine Teilmarke, und ihre Teildateien bis dahin wurden geschrieben: %1. Weitere Teile kamen nicht mehr.</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Connected:    </source>
        <translation>Verbunden:    </translation>
    </message>
    <message>
        <source>Waiting for the port:    </source>
        <translation>Warten auf den Port:    </translation>
    </message>
    <message>
        <source>Disconnected:    </source>
        <translation>Getrennt:    </translation>
    </message>
    <message>
        <source>Baud=</source>
        <translation>Baud=</translation>
    </message>
    <message>
        <source>    Port=</source>
        <translation>    Port=</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation>&amp;Verbinden</translation>
    </message>
    <message>
        <source>&amp;Disconnect</source>
        <translation>&amp;Trennen</translation>
    </message>
    <message>
        <source>&amp;Port Settings</source>
        <translation>&amp;Port-Einstellungen</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Speichern</translation>
    </message>
    <message>
        <source>&amp;Open Download Folder</source>
        <translation>Download-Ordner ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Capture to &amp;File…</source>
        <translation>In Datei &amp;mitschneiden…</translation>
    </message>
    <message>
        <source>C&amp;lear</source>
        <translation>&amp;Leeren</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Communication</source>
        <translation>&amp;Kommunikation</translation>
    </message>
    <message>
        <source>Set the Comm Port</source>
        <translation>Die serielle Schnittstelle einstellen</translation>
    </message>
    <message>
        <source>Connecting failed</source>
        <translation>Das Verbinden ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>The port %1 could not be closed</source>
        <translation>Der Port %1 konnte nicht geschlossen werden</translation>
    </message>
    <message>
        <source>The port settings could not be applied</source>
        <translation>Die Port-Einstellungen konnten nicht übernommen werden</translation>
    </message>
    <message>
        <source>The view could not be saved</source>
        <translation>Die Ansicht konnte nicht gespeichert werden</translation>
    </message>
    <message>
        <source>LM-417 RS-232 Data Transfer V1.417</source>
        <translation>LM-417 RS-232 Datenübertragung V1.417</translation>
    </message>
    <message>
        <source>Received data</source>
        <translation>Empfangene Daten</translation>
    </message>
    <message>
        <source>Status line</source>
        <translation>Statuszeile</translation>
    </message>
    <message>
        <source>Status line, second panel</source>
        <translation>Statuszeile, zweites Feld</translation>
    </message>
</context>
<context>
    <name>TQtDialogs</name>
    <message>
        <source>Save As</source>
        <translation>Speichern unter</translation>
    </message>
    <message>
        <source>The file “%1” already exists.
Replace it with the view?</source>
        <translation>Die Datei “%1” ist bereits vorhanden.
Soll sie durch die Ansicht ersetzt werden?</translation>
    </message>
    <message>
        <source>Capture to File</source>
        <translation>In Datei mitschneiden</translation>
    </message>
    <message>
        <source>Capture (*.bin)</source>
        <translation>Mitschnitt (*.bin)</translation>
    </message>
</context>
<context>
    <name>WaitingParts</name>
    <message>
        <source>The part %1 has not been written: its file could not be created.
Retry tries again now. Cancel quits without it, and its lines are lost.</source>
        <translation>Der Teil %1 wurde nicht geschrieben: Seine Datei konnte nicht angelegt werden.
Wiederholen versucht es jetzt erneut. Abbrechen beendet das Programm ohne ihn, und seine Zeilen gehen verloren.</translation>
    </message>
    <message numerus="yes">
        <source>The parts %1 have not been written: the file of %2 could not be created, and the parts after it wait for it.
Retry tries again now. Cancel quits without them, and their lines are lost.</source>
        <translation>
            <numerusform>Der Teil %1 wurde nicht geschrieben: Die Datei von %2 konnte nicht angelegt werden.
Wiederholen versucht es jetzt erneut. Abbrechen beendet das Programm ohne ihn, und seine Zeilen gehen verloren.</numerusform>
            <numerusform>Die Teile %1 wurden nicht geschrieben: Die Datei von %2 konnte nicht angelegt werden, und die Teile danach warten auf sie.
Wiederholen versucht es jetzt erneut. Abbrechen beendet das Programm ohne sie, und ihre Zeilen gehen verloren.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>WindowMessages</name>
    <message>
        <source>The file %1 already exists.
Append the capture to it?</source>
        <translation>Die Datei %1 ist bereits vorhanden.
Den Mitschnitt an sie anhängen?</translation>
    </message>
    <message>
        <source>The capture file %1 could not be opened: %2.</source>
        <translation>Die Mitschnittdatei %1 konnte nicht geöffnet werden: %2.</translation>
    </message>
    <message>
        <source>The capture file %1 could not be written: %2.
The capture has stopped; receiving goes on.</source>
        <translation>Die Mitschnittdatei %1 konnte nicht geschrieben werden: %2.
Der Mitschnitt ist beendet; der Empfang geht weiter.</translation>
    </message>
    <message>
        <source>The capture file %1 could not be closed: %2.
Its last bytes may be missing.</source>
        <translation>Die Mitschnittdatei %1 konnte nicht geschlossen werden: %2.
Ihre letzten Bytes fehlen womöglich.</translation>
    </message>
    <message>
        <source>The capture&apos;s events file %1 could not be written: %2.
The capture goes on, but without this file lm417-split cannot tell where a transfer that ended in a lone SUB was directly followed by the next one.</source>
        <translation>Die Ereignisdatei %1 des Mitschnitts konnte nicht geschrieben werden: %2.
Der Mitschnitt geht weiter, aber ohne diese Datei kann lm417-split nicht erkennen, wo auf eine Übertragung, die mit einem einzelnen SUB endete, unmittelbar die nächste folgte.</translation>
    </message>
    <message>
        <source>The part file %1 could not be written: %2.
Retry tries again now. Cancel keeps its lines in the view, and the next data received tries again. File &gt; Save chooses another folder for part files.</source>
        <translation>Die Teildatei %1 konnte nicht geschrieben werden: %2.
Wiederholen versucht es jetzt erneut. Abbrechen behält ihre Zeilen in der Ansicht, und die nächsten empfangenen Daten versuchen es erneut. Datei &gt; Speichern wählt einen anderen Ordner für Teildateien.</translation>
    </message>
    <message>
        <source>The part files were written into the folder %1, but the folder could not be flushed to the disk: %2.
The files are there, but they may not survive a power cut or a crash of the system. File &gt; Save chooses another folder for part files.</source>
        <translation>Die Teildateien wurden in den Ordner %1 geschrieben, aber der Ordner konnte nicht auf die Platte übertragen werden: %2.
Die Dateien sind da, überstehen aber womöglich keinen Stromausfall und keinen Absturz des Systems. Datei &gt; Speichern wählt einen anderen Ordner für Teildateien.</translation>
    </message>
    <message>
        <source>The part %1 was never written, and newer data has pushed its lines out of the view: that part is lost.
Make the download folder writable, or choose another with File &gt; Save, so that later parts are saved.</source>
        <translation>Der Teil %1 wurde nie geschrieben, und neuere Daten haben seine Zeilen aus der Ansicht verdrängt: Dieser Teil ist verloren.
Machen Sie den Download-Ordner beschreibbar oder wählen Sie mit Datei &gt; Speichern einen anderen, damit spätere Teile gespeichert werden.</translation>
    </message>
    <message>
        <source>none of its parts was saved</source>
        <translation>keiner ihrer Teile wurde gespeichert</translation>
    </message>
    <message>
        <source>its parts before %1 were not saved</source>
        <translation>ihre Teile vor %1 wurden nicht gespeichert</translation>
    </message>
    <message numerus="yes">
        <source>%1 bytes of the multi-file transfer just received were lost before they could be split: the window keeps only the newest 160 KiB, and this transfer was larger, so %2.
To get every byte next time, check File &gt; Capture to File… before the transfer starts, then split the capture with: lm417-split --whole FILE</source>
        <translation>
            <numerusform>%1 Byte der eben empfangenen Übertragung mehrerer Dateien ging verloren, bevor es aufgeteilt werden konnte: Das Fenster behält nur die neuesten 160 KiB, und diese Übertragung war größer; %2.
Um beim nächsten Mal jedes Byte zu erhalten, haken Sie Datei &gt; In Datei mitschneiden… an, bevor die Übertragung beginnt, und teilen Sie den Mitschnitt dann auf mit: lm417-split --whole DATEI</numerusform>
            <numerusform>%1 Bytes der eben empfangenen Übertragung mehrerer Dateien gingen verloren, bevor sie aufgeteilt werden konnten: Das Fenster behält nur die neuesten 160 KiB, und diese Übertragung war größer; %2.
Um beim nächsten Mal jedes Byte zu erhalten, haken Sie Datei &gt; In Datei mitschneiden… an, bevor die Übertragung beginnt, und teilen Sie den Mitschnitt dann auf mit: lm417-split --whole DATEI</numerusform>
        </translation>
    </message>
    <message>
        <source>A multi-file transfer was received but not split into part files, because other bytes stood ahead of it in the window.
Choose File &gt; Clear before the next transfer is sent, so that it is split.</source>
        <translation>Eine Übertragung mehrerer Dateien wurde empfangen, aber nicht in Teildateien aufgeteilt, weil im Fenster andere Bytes vor ihr standen.
Wählen Sie Datei &gt; Leeren, bevor die nächste Übertragung gesendet wird, damit sie aufgeteilt wird.</translation>
    </message>
    <message>
        <source>The view could not be saved as %1: %2.</source>
        <translation>Die Ansicht konnte nicht als %1 gespeichert werden: %2.</translation>
    </message>
    <message>
        <source>The download folder is gone, so part files cannot be written there.
Choose another folder for them with File &gt; Save.</source>
        <translation>Der Download-Ordner ist verschwunden, daher können dort keine Teildateien geschrieben werden.
Wählen Sie mit Datei &gt; Speichern einen anderen Ordner für sie.</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2.</translation>
    </message>
    <message>
        <source>Not connected: the character was not sent.</source>
        <translation>Nicht verbunden: Das Zeichen wurde nicht gesendet.</translation>
    </message>
    <message>
        <source>The character was not sent: %1.</source>
        <translation>Das Zeichen wurde nicht gesendet: %1.</translation>
    </message>
    <message>
        <source>The port could not be closed either: %1.
</source>
        <translation>Auch der Port konnte nicht geschlossen werden: %1.
</translation>
    </message>
    <message>
        <source>The program reconnects by itself when the port is back; Communication &gt; Disconnect stops it waiting.</source>
        <translation>Das Programm verbindet sich von selbst wieder, sobald der Port zurück ist; Kommunikation &gt; Trennen beendet das Warten.</translation>
    </message>
    <message>
        <source>The device is still there: its line failed while it stayed, and the program does not open it again by itself, since each open resets some instruments. It reconnects by itself once the device goes away and comes back, or once %1 is linked to another device; Communication &gt; Connect connects again now, Communication &gt; Disconnect stops it waiting.</source>
        <translation>Das Gerät ist noch da: Seine Leitung fiel aus, während es blieb, und das Programm öffnet es nicht von selbst erneut, da jedes Öffnen manche Messgeräte zurücksetzt. Es verbindet sich von selbst wieder, sobald das Gerät verschwindet und zurückkommt oder sobald %1 mit einem anderen Gerät verknüpft wird; Kommunikation &gt; Verbinden verbindet jetzt erneut, Kommunikation &gt; Trennen beendet das Warten.</translation>
    </message>
    <message>
        <source>%1 (%2) is back, but this user may not open it.
The program goes on waiting. To use it, ask the administrator to give this user access to it (%3), then log in again; or choose Communication &gt; Disconnect to stop waiting.</source>
        <translation>%1 (%2) ist zurück, aber dieser Benutzer darf es nicht öffnen.
Das Programm wartet weiter. Um es zu benutzen, bitten Sie die Verwaltung, diesem Benutzer Zugriff darauf zu geben (%3), und melden Sie sich dann neu an; oder wählen Sie Kommunikation &gt; Trennen, um das Warten zu beenden.</translation>
    </message>
    <message>
        <source>for instance by the group that owns it</source>
        <translation>etwa über die Gruppe, der es gehört</translation>
    </message>
    <message>
        <source>usually by membership of its group %1</source>
        <translation>meist durch Mitgliedschaft in seiner Gruppe %1</translation>
    </message>
    <message>
        <source>A part of the multi-file transfer just received, whose first line came after the lost bytes,</source>
        <translation>Ein Teil der soeben empfangenen Übertragung mehrerer Dateien, dessen erste Zeile nach den verlorenen Bytes kam,</translation>
    </message>
    <message>
        <source>The part %1 of the multi-file transfer just received</source>
        <translation>Der Teil %1 der soeben empfangenen Übertragung mehrerer Dateien</translation>
    </message>
    <message>
        <source>%1 was not saved under any name: received bytes that the program had no room for were lost inside it, so its file would have had a hole. The parts before and after it are saved as usual.
Have the instrument send the transfer again to get that part.</source>
        <translation>%1 wurde unter keinem Namen gespeichert: Empfangene Bytes, für die das Programm keinen Platz hatte, gingen darin verloren, sodass seine Datei eine Lücke gehabt hätte. Die Teile davor und danach werden wie gewohnt gespeichert.
Lassen Sie das Messgerät die Übertragung erneut senden, um diesen Teil zu erhalten.</translation>
    </message>
    <message>
        <source>Received bytes that the program had no room for held the start of a multi-file transfer, so the rest of it, which stands in the view, was not split into part files, and no transfer received after it is split either.
File &gt; Save keeps what the view shows; choose File &gt; Clear before the next transfer is sent, so that it is split.</source>
        <translation>Empfangene Bytes, für die das Programm keinen Platz hatte, enthielten den Anfang einer Übertragung mehrerer Dateien. Deshalb wurde ihr Rest, der in der Ansicht steht, nicht in Teildateien aufgeteilt, und auch keine danach empfangene Übertragung wird aufgeteilt.
Datei &gt; Speichern sichert, was die Ansicht zeigt; wählen Sie Datei &gt; Leeren, bevor die nächste Übertragung gesendet wird, damit sie aufgeteilt wird.</translation>
    </message>
</context>
</TS>
