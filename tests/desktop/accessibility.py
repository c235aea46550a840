"""What a screen reader finds in the window, read from the accessibility bus.

Started inside a private D-Bus session on an X display, with the simulated
instrument linked as COM1. Launches the program, walks its accessible tree
and checks names and roles of the window, its menus, the view with its text
and caret, the status line, the Port Settings dialog's fields with their
labels and buttons, and a box with its text and button; keyboard only
(Alt and letters, Tab, Enter and Esc) reaches each of them.

usage: accessibility.py PROGRAM WORK_FOLDER [--dump FILE]
Prints each failure; exits 1 when there was one.
"""

import os
import subprocess
import sys
import time

import pyatspi

program, work = sys.argv[1], sys.argv[2]
dump = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--dump" else None
failures = []


def fail(text):
    print("accessibility: FAILED: " + text, flush=True)
    failures.append(text)


def wait_for(what, look, seconds=10):
    """The first true answer of look() within seconds, else None (and a failure)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            found = look()
        except Exception:  # the tree changes while it is read
            found = None
        if found:
            return found
        time.sleep(0.1)
    fail("waited 10 s for " + what)
    return None


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)


def walk(node, depth=0):
    try:
        yield node, depth
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                yield from walk(child, depth + 1)
    except Exception:
        return


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == "lm417-transfer":
            return a
    return None


def find(root, role, name=None, showing=True):
    for node, _ in walk(root):
        try:
            if node.getRole() != role or (name is not None and node.name != name):
                continue
            if showing and not node.getState().contains(pyatspi.STATE_SHOWING):
                continue
            return node
        except Exception:
            continue
    return None


def tree_text(root):
    lines = []
    for node, depth in walk(root):
        try:
            lines.append("%s%s %r" % ("  " * depth, node.getRoleName(), node.name))
        except Exception:
            pass
    return "\n".join(lines)


def focused(root):
    for node, _ in walk(root):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                return node
        except Exception:
            continue
    return None


def focus_window():
    """Gives the main window the keyboard focus, as a desktop does when a box closes."""
    subprocess.run(["timeout", "10", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                    "^LM-417 RS-232", "windowfocus", "--sync", "%1"], check=True)


def labelled_by(node):
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return []


env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
           XDG_CONFIG_HOME=os.path.join(work, "config"))
env.pop("QT_ACCESSIBILITY", None)
log = open(os.path.join(work, "program.log"), "w")
proc = subprocess.Popen([program], cwd=os.path.join(work, "download"), env=env, stdout=log,
                        stderr=subprocess.STDOUT)
try:
    application = wait_for("the program on the accessibility bus", app, 20)
    frame = application and wait_for(
        "its window", lambda: find(application, pyatspi.ROLE_FRAME))
    if frame is None:
        sys.exit(1)

    # Keys go to the window with the keyboard focus: a desktop gives it to a new window.
    focus_window()
    if frame.name != "LM-417 RS-232 Data Transfer V1.417":
        fail("the window is named %r" % frame.name)

    # The menus and their items, by their captions without the mnemonic's &.
    menus = {"File": ["Save", "Open Download Folder", "Capture to File…", "Clear", "Exit"],
             "Communication": ["Connect", "Disconnect", "Port Settings"]}
    bar = find(frame, pyatspi.ROLE_MENU_BAR)
    if bar is None:
        fail("no menu bar")
    else:
        for menu, items in menus.items():
            found = find(bar, pyatspi.ROLE_MENU, menu, showing=False) or find(
                bar, pyatspi.ROLE_MENU_ITEM, menu, showing=False)
            if found is None:
                fail("no menu %r in the menu bar" % menu)

    # The view: a text named for what it holds, its text the instrument's, the caret at its end.
    view = wait_for("the view's first line", lambda: (
        lambda v: v if v and "LM-417 READY" in v.queryText().getText(0, -1) else None)(
            find(frame, pyatspi.ROLE_TEXT)))
    if view is not None:
        if view.name != "Received data":
            fail("the view is named %r" % view.name)
        text = view.queryText()
        if text.caretOffset != text.characterCount:
            fail("the view's caret is at %d of %d" % (text.caretOffset, text.characterCount))
        if not view.getState().contains(pyatspi.STATE_FOCUSED):
            fail("the view does not have the focus at the start")

    status = find(frame, pyatspi.ROLE_STATUS_BAR)
    if status is None or status.name != "Status line":
        fail("the status line is %r" % (status and status.name))
    elif not find(status, pyatspi.ROLE_LABEL, "Connected:    Baud=9600    Port=COM1"):
        fail("the status line's first panel does not say it is connected:\n" + tree_text(status))

    if dump:
        with open(dump, "w") as out:
            out.write(tree_text(application) + "\n")

    # Alt+C opens Communication, P its Port Settings: the dialog, its fields
    # named by their labels, its buttons; Tab goes through all four.
    key("alt+c")
    wait_for("the Communication menu open",
             lambda: find(application, pyatspi.ROLE_MENU_ITEM, "Port Settings"))
    key("p")
    dialog = wait_for("the Port Settings dialog",
                      lambda: find(application, pyatspi.ROLE_DIALOG, "Comm Settings"))
    if dialog is not None:
        order = []
        for _ in range(4):
            node = wait_for("a focused field in the dialog", lambda: focused(dialog))
            order.append((node.getRoleName(), node.name, labelled_by(node)) if node else None)
            key("Tab")
        # A box's name is its value; its label names it through the labelled-by relation.
        expected = [("combo box", "COM1", ["Port"]), ("combo box", "9600", ["Baud Rate"]),
                    ("push button", "OK", []), ("push button", "Cancel", [])]
        if order != expected:
            fail("Tab went through the dialog as %r, not %r" % (order, expected))
        if dump:
            with open(dump, "a") as out:
                out.write("\n" + tree_text(dialog) + "\n")
        key("Escape")
        wait_for("the dialog to close", lambda: not find(application, pyatspi.ROLE_DIALOG))
    focus_window()

    # Alt+C, D disconnects; a key typed then shows a box: its text and its
    # button are read, and Enter closes it.
    key("alt+c")
    wait_for("the Communication menu open",
             lambda: find(application, pyatspi.ROLE_MENU_ITEM, "Disconnect"))
    key("d")
    wait_for("the status to say disconnected", lambda: find(
        frame, pyatspi.ROLE_LABEL, "Disconnected:    Baud=9600    Port=COM1"))
    key("x")
    box = wait_for("the box", lambda: find(application, pyatspi.ROLE_ALERT) or find(
        application, pyatspi.ROLE_DIALOG))
    if box is not None:
        if box.name != "Varnell LM-417/RS-232":
            fail("the box is named %r" % box.name)
        said = [n.name for n, _ in walk(box) if n.getRole() == pyatspi.ROLE_LABEL]
        if not any("Not connected" in s and "not sent" in s for s in said):
            fail("the box's text is not read: %r" % said)
        if not find(box, pyatspi.ROLE_PUSH_BUTTON, "OK"):
            fail("the box has no OK button:\n" + tree_text(box))
        if dump:
            with open(dump, "a") as out:
                out.write("\n" + tree_text(box) + "\n")
        key("Return")
        wait_for("the box to close", lambda: not (
            find(application, pyatspi.ROLE_ALERT) or find(application, pyatspi.ROLE_DIALOG)))
    focus_window()

    # Alt+F, X: Exit ends the program.
    key("alt+f")
    wait_for("the File menu open", lambda: find(application, pyatspi.ROLE_MENU_ITEM, "Exit"))
    key("x")
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        fail("File > Exit by keys did not end the program")
finally:
    if proc.poll() is None:
        proc.terminate()
        proc.wait(timeout=10)

sys.exit(1 if failures else 0)
