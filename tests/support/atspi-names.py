# Prints the names of the showing objects of one application on the accessibility bus, one a
# line, or nothing (and exits 1) while no application of that name is there. A test reads
# through it what a program shows to screen readers. Usage: atspi-names.py APPLICATION
import sys

import pyatspi


def walk(accessible, names, depth=0):
    if accessible is None or depth > 64:
        return
    try:
        if accessible.getState().contains(pyatspi.STATE_SHOWING) and accessible.name:
            names.append(accessible.name)
        for index in range(accessible.childCount):
            walk(accessible.getChildAtIndex(index), names, depth + 1)
    except Exception:  # an object that went meanwhile
        pass


def main():
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == sys.argv[1]:
            names = []
            for child in range(application.childCount):
                walk(application.getChildAtIndex(child), names)
            print("\n".join(names))
            return 0
    return 1


sys.exit(main())
