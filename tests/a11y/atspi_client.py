#!/usr/bin/env python3
"""Reads Quillon as a screen reader does, through the AT-SPI library.

  atspi_client.py tree    prints the windows of the running program: each
                          object's role, name, value and states
  atspi_client.py check   the end-to-end test: the receive pane's welcome
                          line, a line sent through the loopback, the track
                          bar's name and value, a port item's tick

Every wait has a ceiling; a failure says what was missing and exits 1."""

import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The calls through the interfaces' names still work; their warnings
# would bury the output.
warnings.filterwarnings("ignore", category=DeprecationWarning)

APP_NAME = "quillon"


def fail(message):
    print("FAIL: " + message, flush=True)
    try:
        desktop = Atspi.get_desktop(0)
        names = [desktop.get_child_at_index(i).get_name() for i in range(desktop.get_child_count())]
        print("applications on the bus: %r" % names, flush=True)
    except Exception:  # noqa: BLE001 - only a hint
        pass
    sys.exit(1)


def wait_for(what, probe, seconds=20.0):
    """Calls probe() until it answers something true, at most `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            found = probe()
        except gi.repository.GLib.Error:
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            fail("no " + what + " within %.0f s" % seconds)
        time.sleep(0.2)


def app():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        a = desktop.get_child_at_index(i)
        if a is not None and (a.get_name() or "").lower() == APP_NAME:
            return a
    return None


def children(obj):
    for i in range(obj.get_child_count()):
        c = obj.get_child_at_index(i)
        if c is not None:
            yield c


def walk(obj, depth=0):
    yield obj, depth
    for c in children(obj):
        yield from walk(c, depth + 1)


def find(root, role=None, name=None, where=None):
    for obj, _ in walk(root):
        if role is not None and obj.get_role_name() != role:
            continue
        if name is not None and obj.get_name() != name:
            continue
        if where is not None and not where(obj):
            continue
        return obj
    return None


def states(obj):
    s = obj.get_state_set()
    names = []
    for st in (Atspi.StateType.FOCUSABLE, Atspi.StateType.FOCUSED, Atspi.StateType.CHECKABLE,
               Atspi.StateType.CHECKED, Atspi.StateType.EDITABLE, Atspi.StateType.MULTI_LINE,
               Atspi.StateType.SHOWING, Atspi.StateType.SELECTED, Atspi.StateType.EXPANDABLE):
        if s.contains(st):
            names.append(st.value_nick)
    return names


def value_of(obj):
    v = obj.get_value_iface()
    if v is not None:
        try:
            return "%g" % v.get_current_value()
        except gi.repository.GLib.Error:
            return ""
    return ""


def first_line(obj):
    t = obj.get_text_iface()
    if t is None:
        return None
    r = Atspi.Text.get_text_at_offset(obj, 0, Atspi.TextBoundaryType.LINE_START)
    return r.content


def print_tree():
    a = wait_for("application named " + APP_NAME, app)
    wait_for("windows", lambda: a.get_child_count() >= 2 and a)
    for obj, depth in walk(a):
        if depth == 0:
            continue
        role = obj.get_role_name()
        # The grid's cells and the lists' rows of programs are many: the
        # tree shows the controls and the first items of each list.
        parent = obj.get_parent()
        if parent is not None and parent.get_role_name() in ("table", "list") and obj.get_index_in_parent() > 3:
            continue
        line = "  " * (depth - 1) + "%s %r" % (role, obj.get_name())
        value = value_of(obj)
        if value:
            line += " value=" + value
        text = first_line(obj)
        if text is not None and role in ("text", "editable text", "terminal", "document text"):
            line += " first line=%r" % text
        description = obj.get_description()
        if description:
            line += " description=%r" % description
        st = states(obj)
        if st:
            line += " [" + ", ".join(st) + "]"
        print(line)


def key(keysym_name):
    keyval = {"space": 0x20}[keysym_name]
    Atspi.generate_keyboard_event(keyval, None, Atspi.KeySynthType.SYM)
    time.sleep(0.15)


def click(obj):
    """A click at the middle of the object, as the pointer gives it."""
    ext = obj.get_extents(Atspi.CoordType.SCREEN)
    Atspi.generate_mouse_event(ext.x + ext.width // 2, ext.y + ext.height // 2, "b1c")
    time.sleep(0.3)


def do_action(obj, name):
    """Runs the action of that name (a screen reader's way to press or tick)."""
    action = obj.get_action_iface()
    names = [action.get_action_name(i) for i in range(action.get_n_actions())] if action else []
    if name not in names:
        fail("%s %r has no action %r (it has %r)" % (obj.get_role_name(), obj.get_name(), name, names))
    action.do_action(names.index(name))


def check():
    a = wait_for("application named " + APP_NAME, app)
    receive = wait_for("receive pane", lambda: find(a, name="MIDI Receive",
                                                    where=lambda o: o.get_text_iface() is not None))
    print("receive pane: role %r, name %r" % (receive.get_role_name(), receive.get_name()))
    welcome = wait_for("welcome line", lambda: first_line(receive))
    print("first line: %r" % welcome)
    if not welcome.startswith("### Welcome to Quillon!"):
        fail("the receive pane's first line is %r" % welcome)

    # Tick the loopback in both lists: a click on its name makes it the
    # list's current item (the tick box is left of the name), Space ticks it.
    for list_name in ("MIDI Input Devices", "MIDI Ouput Devices"):
        lst = wait_for("list " + list_name, lambda: find(a, role="list", name=list_name))
        item = wait_for("loopback item", lambda: find(lst, name="Quillon Loopback"))
        if item.get_state_set().contains(Atspi.StateType.CHECKED):
            fail("the loopback is ticked before it was ticked")
        print("%s / %s: %s, description %r" % (list_name, item.get_name(), states(item), item.get_description()))
        # Qt 6.4's bridge says "checked" but not "checkable": an item not
        # ticked says so in its description.
        if not item.get_state_set().contains(Atspi.StateType.CHECKABLE) and item.get_description() != "not ticked":
            fail("the port item tells neither that it can be ticked nor that it is not")
        click(item)
        key("space")
        wait_for("tick on the loopback in " + list_name,
                 lambda: item.get_state_set().contains(Atspi.StateType.CHECKED))
        wait_for("the description 'ticked'", lambda: item.get_description() == "ticked")
        print("%s / %s: %s, description %r" % (list_name, item.get_name(), states(item), item.get_description()))

    # A SysEx through the loopback: out of the send button, into the pane.
    button = wait_for("Send SysEx button", lambda: find(a, role="push button", name="Send SysEx"))
    do_action(button, "Press")

    def sysex_line():
        count = Atspi.Text.get_character_count(receive)
        text = Atspi.Text.get_text(receive, 0, count)
        for line in text.split("\n"):
            if "F0 00 20 04 00 00 F7" in line:
                start = text.index(line)
                # The same line read as a line at its offset.
                r = Atspi.Text.get_text_at_offset(receive, start, Atspi.TextBoundaryType.LINE_START)
                return r.content.rstrip("\n")
        return None

    line = wait_for("the SysEx line in the receive pane", sysex_line)
    print("received line: %r" % line)

    # The track bar over the active row: the table's first, Channel Volume
    # at 100.
    bar = wait_for("track bar", lambda: find(a, role="slider",
                                             where=lambda o: o.get_state_set().contains(Atspi.StateType.SHOWING)))
    if bar.get_name() != "Channel Volume value":
        fail("the track bar is named %r" % bar.get_name())
    print("track bar: name %r, value %s, description %r" % (bar.get_name(), value_of(bar), bar.get_description()))
    if value_of(bar) != "100":
        fail("the track bar's value is %r" % value_of(bar))
    print("PASS")


if __name__ == "__main__":
    mode = sys.argv[1] if len(sys.argv) > 1 else "check"
    if mode == "tree":
        print_tree()
    else:
        check()
