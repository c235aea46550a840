/*
 * Decides for each key press and input-method commit what is sent and whether the view may then
 * type it. The view's keys come through eventFilter and the window's through WindowKey; both reach
 * KeyTyped, which finds the characters and gives them to Forward one by one. False from Forward or
 * KeyTyped means that the key stops there, and eventFilter turns it into true, by which Qt takes
 * the event as handled.
 */
#include "KeyForwarder.h"

#include "Latin1.h"
#include "Quoted.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <utility>

namespace lm417 {

namespace {

bool IsEnter(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

// A menu, a box or a dialog is in front: what is typed is meant for it, also
// where a key still reaches the view below it.
bool SomethingInFront() {
    return QApplication::activePopupWidget() != nullptr ||
           QApplication::activeModalWidget() != nullptr;
}

} // namespace

// The order matters: a row with NoModifier matches whatever is held, so the Control rows for
// Return and Enter must come before the plain ones. Ctrl+Return gives "\n" from its own row, while
// Return and Shift+Return fall through to "\r".
const std::vector<TKeyRow> TKeyForwarder::KeyTable{
    {Qt::Key_Backtab, Qt::NoModifier, "\t"},          {Qt::Key_Space, Qt::ControlModifier, " "},
    {Qt::Key_Return, Qt::ControlModifier, "\n"},      {Qt::Key_Enter, Qt::ControlModifier, "\n"},
    {Qt::Key_Return, Qt::NoModifier, "\r"},           {Qt::Key_Enter, Qt::NoModifier, "\r"},
    {Qt::Key_Backspace, Qt::ControlModifier, "\x7f"},
};

namespace {

QString TypedText(const QKeyEvent& event) {
    for (const TKeyRow& row : TKeyForwarder::KeyTable) {
        if (event.key() == row.Key && (event.modifiers() & row.Modifiers) == row.Modifiers)
            return FromLatin1(row.Text);
    }
    return event.text();
}

} // namespace

TKeyForwarder::TKeyForwarder(QPlainTextEdit& view, std::vector<const QAction*> menuActions,
                             THooks hooks)
    : View(view), MenuActions(std::move(menuActions)), Hooks(std::move(hooks)) {
    View.installEventFilter(this);
}

bool TKeyForwarder::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &View && event->type() == QEvent::KeyPress) {
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (SomethingInFront())
            return true;
        if (!KeyTyped(key))
            return true;
        // KeyTyped has already sent the character. The new block is inserted here, and true keeps
        // the view from adding its own line break as well; with Control held the key is left to
        // the view.
        if (IsEnter(key) && (key.modifiers() & Qt::ShiftModifier) &&
            !(key.modifiers() & Qt::ControlModifier)) {
            View.textCursor().insertBlock();
            View.ensureCursorVisible();
            return true;
        }
        return false;
    }
    if (watched == &View && event->type() == QEvent::InputMethod) {
        if (SomethingInFront())
            return true;
        // Only committed text is sent. An event that merely updates the text being composed has an
        // empty commit string, skips the loop and goes on to the view.
        for (const QChar key : static_cast<QInputMethodEvent*>(event)->commitString()) {
            if (!Forward(key))
                return true;
        }
        return false;
    }
    return QObject::eventFilter(watched, event);
}

bool TKeyForwarder::KeyTyped(const QKeyEvent& event) {
    const QKeySequence typed(event.keyCombination());
    for (const QAction* action : MenuActions) {
        if (action->shortcut() == typed)
            return false;
    }
    const QString text = TypedText(event);
    // Delete is named because Qt can give it a text of its own, which would otherwise be sent.
    // True leaves the key to the view for editing.
    if (text.isEmpty() || event.key() == Qt::Key_Delete)
        return true;
    // One that opens no menu comes here, sends nothing, and so must type
    // nothing either.
    if (event.modifiers() & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    if ((event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab) && View.tabChangesFocus()) {
        // Qt usually reports Shift+Tab as Backtab, but Tab with Shift held is also taken as a move
        // back.
        Hooks.MoveFocus(event.key() == Qt::Key_Tab && !(event.modifiers() & Qt::ShiftModifier));
        return false;
    }
    for (const QChar key : text) {
        if (!Forward(key))
            return false;
    }
    return true;
}

bool TKeyForwarder::WindowKey(const QWidget& window, const QKeyEvent& event) {
    const QWidget* const focus = window.focusWidget();
    // The view's own keys were seen by the filter; the menu bar's, in its
    // keyboard mode, are the menu's whether it used them or not.
    if ((focus != nullptr && focus != &window) || SomethingInFront())
        return true;
    return KeyTyped(event);
}

bool TKeyForwarder::Forward(QChar key) {
    // True without a call to Send lets the view type the full stop.
    if (key == QLatin1Char(FullStop))
        return true;
    // "é" is 0xE9 and passes; "€" is 0x20AC and is refused. A character outside the 16-bit range
    // comes as two surrogates, and the first is already refused, which ends the caller's loop.
    if (key.unicode() > 0xFF) {
        Hooks.Refuse(QCoreApplication::translate(
                         "TKeyForwarder", "The character %1 was not sent: the instrument takes "
                                          "single-byte (Latin-1) characters only.")
                         .arg(Quoted(key)));
        return false;
    }
    return Hooks.Send(static_cast<char>(key.unicode()));
}

} // namespace lm417
