#!/usr/bin/python3
"""Prints what a screen reader finds in the running programs: every shown window, list, field and row
with its at-spi role, name, description and "labelled by" relation, one per line, indented by depth.

Run it on the same session bus as the program, with the accessibility bridge on, for example:
  dbus-run-session -- sh -c '/usr/libexec/at-spi-bus-launcher --launch-immediately & sleep 2;
    QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ZdbPPCw & sleep 10; tools/atspi_dump.py "ZDBPPCNEXUS Debugger"'
Needs at-spi2-core and python3-pyatspi (scripts/setup installs them).
"""
import sys

import pyatspi

ROWS = ("list item", "table cell", "tree item")
WINDOWS = ("frame", "dialog", "window")


def labelled_by(a):
    for r in a.getRelationSet():
        if r.getRelationType() == pyatspi.RELATION_LABELLED_BY and r.getNTargets():
            return r.getTarget(0).name
    return None


def walk(a, depth, out):
    role, name = a.getRoleName(), a.name
    if depth > 0 and role not in WINDOWS and not a.getState().contains(pyatspi.STATE_SHOWING):
        return
    line = '%s%s "%s"' % ("  " * depth, role, name)
    if a.description:
        line += " {%s}" % a.description
    label = labelled_by(a)
    if label is not None:
        line += " [labelled by: %s]" % label
    out.append(line)
    if role in ROWS:
        return
    for i in range(a.childCount):
        c = a.getChildAtIndex(i)
        if c is not None:
            walk(c, depth + 1, out)


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and (not sys.argv[1:] or app.name in sys.argv[1:]):
            walk(app, 0, out)
    print("\n".join(out))
    return 0 if out else 1


if __name__ == "__main__":
    sys.exit(main())
