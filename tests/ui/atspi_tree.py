#!/usr/bin/python3
"""The accessibility tree of a running program as AT-SPI shows it to a
screen reader: roles, names, states and values, as JSON or as indented text.

    atspi_tree.py APP [--text] [--press NAME]... [--timeout S]

APP is the application's name on the AT-SPI bus. --press first presses the
push button or menu item of that name, as a screen reader's user would
(given again, the next one after a moment). What is read is
bounded: the tree's depth and size, and the length of every text.
"""
import argparse
import json
import sys
import time

import pyatspi

MAX_DEPTH = 40
MAX_NODES = 5000
MAX_TEXT = 200


def cut(text):
    text = text or ""
    return text if len(text) <= MAX_TEXT else text[:MAX_TEXT] + "…"


def find_application(name, timeout):
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(min(desktop.childCount, 200)):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name and app.childCount > 0:
                return app
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


STATES = {
    pyatspi.STATE_SELECTED: "selected",
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_CHECKED: "checked",
    pyatspi.STATE_ENABLED: "enabled",
    pyatspi.STATE_SHOWING: "showing",
    pyatspi.STATE_SELECTABLE: "selectable",
}


def describe(node, depth, budget):
    budget[0] -= 1
    entry = {
        "role": node.getRoleName(),
        "name": cut(node.name),
        "description": cut(node.description),
        "states": sorted(v for k, v in STATES.items() if node.getState().contains(k)),
    }
    try:
        value = node.queryValue()
        entry["value"] = [value.currentValue, value.minimumValue, value.maximumValue]
    except NotImplementedError:
        pass
    children = []
    if depth < MAX_DEPTH:
        for i in range(min(node.childCount, MAX_NODES)):
            if budget[0] <= 0:
                break
            child = node.getChildAtIndex(i)
            if child is not None:
                children.append(describe(child, depth + 1, budget))
    entry["children"] = children
    return entry


def walk(entry):
    yield entry
    for child in entry["children"]:
        yield from walk(child)


PRESSABLE = ("push button", "menu item")


def press(app, name):
    """Presses the first push button or menu item called `name`, as a
    screen reader's user does with its default action."""
    for node in pyatspi.findAllDescendants(app, lambda n: n.getRoleName() in PRESSABLE and n.name == name):
        action = node.queryAction()
        if action.nActions > 0:
            return action.doAction(0)
    return False


def as_text(entry, depth=0, out=None):
    out = [] if out is None else out
    line = "  " * depth + "[" + entry["role"] + "] " + json.dumps(entry["name"], ensure_ascii=False)
    if entry["description"]:
        line += " (" + entry["description"] + ")"
    if "value" in entry:
        line += " value=%g (%g..%g)" % tuple(entry["value"])
    marks = [s for s in entry["states"] if s in ("selected", "focused", "checked")]
    if "enabled" not in entry["states"]:
        marks.append("disabled")
    if marks:
        line += " {" + ", ".join(marks) + "}"
    out.append(line)
    for child in entry["children"]:
        as_text(child, depth + 1, out)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--text", action="store_true")
    parser.add_argument("--press", action="append", default=[])
    parser.add_argument("--timeout", type=float, default=30)
    args = parser.parse_args()
    app = find_application(args.app, args.timeout)
    if app is None:
        desktop = pyatspi.Registry.getDesktop(0)
        names = [desktop.getChildAtIndex(i).name for i in range(min(desktop.childCount, 200))]
        print("no application %r on the accessibility bus, only %r" % (args.app, names), file=sys.stderr)
        return 2
    for name in args.press:
        if not press(app, name):
            print("nothing called %r to press" % name, file=sys.stderr)
            return 3
        time.sleep(0.5)
    tree = describe(app, 0, [MAX_NODES])
    if args.text:
        print("\n".join(as_text(tree)))
    else:
        json.dump(tree, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
