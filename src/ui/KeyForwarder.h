#pragma once
// TKeyForwarder: what a key press in the window sends to the instrument and
// what it types into the view. It filters the view's key presses and input-
// method commits (dead keys and compose sequences arrive as those), and the
// window hands it the key presses the view did not see.
//
// The rules, in the order they apply:
// - a key goes to the instrument only from the view, or from the window when
//   no other widget has the focus: one that an open menu, the menu bar in
//   its keyboard mode, a dialog, a box or any other popup takes, or leaves
//   unhandled, is never sent (Escape that closes a menu sends nothing);
// - the menu's own shortcuts are the menu's, also while their action is
//   disabled: neither sent nor typed;
// - KeyTable gives the characters of the keys whose characters differ from
//   Qt's (those the instrument's users have always had from them); any other
//   key gives Qt's text; a key that gives none, and Delete, send nothing and
//   keep their editing use;
// - Alt or Meta with a key picks from the menu: sent and typed nowhere;
// - until the view accepts tabs, Tab and Shift+Tab move the focus;
// - every character is sent but the full stop, which is only typed; one
//   beyond Latin-1 is refused with a box, and a character that could not be
//   sent is not typed;
// - Shift+Enter types what Enter types, not a line break within the line,
//   which a save could not write as a byte.

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QKeyEvent;
class QWidget;
class QPlainTextEdit;

namespace lm417 {

// One row of the key table: the key, the modifiers it must be pressed with
// (others may be held too) and the characters it gives. The first row that
// matches counts.
struct TKeyRow {
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
    const char* Text;
};

inline constexpr char FullStop = '.';

class TKeyForwarder final : public QObject {
public:
    struct THooks {
        // Sends one byte; false when it could not be sent (it told the user).
        std::function<bool(char)> Send;
        // Tells the user why a character was not sent.
        std::function<void(const QString&)> Refuse;
        // Moves the focus on (true) or back.
        std::function<void(bool)> MoveFocus;
    };

    static const std::vector<TKeyRow> KeyTable;

    // view and the menu's actions, whose shortcuts are theirs, must outlive
    // the forwarder.
    TKeyForwarder(QPlainTextEdit& view, std::vector<const QAction*> menuActions, THooks hooks);

    // Sends the characters of a key press the view did not see; false when
    // the key must go no further.
    bool KeyTyped(const QKeyEvent& event);
    // A key press that reached window, the view's window: sent only when no
    // other widget has the focus, as the view's own were sent before; false
    // when it must go no further.
    bool WindowKey(const QWidget& window, const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sends one typed character; false when it could not be sent.
    bool Forward(QChar key);

    QPlainTextEdit& View;
    std::vector<const QAction*> MenuActions;
    THooks Hooks;
};

} // namespace lm417
