# Prints the names of the showing objects of one application on the accessibility bus, one a
# line, or nothing (and exits 1) while no application of that name is there. A test reads
# through it what a program shows to screen readers. With --extents each line also says where
# the object is on the screen and what it is: "x<TAB>y<TAB>width<TAB>height<TAB>role<TAB>name".
# A line break or tab inside a name is printed as a space, so that each object stays one line.
# Usage: atspi-names.py [--extents] APPLICATION
import sys

import pyatspi


def one_line(text):
    return text.replace("\r", " ").replace("\n", " ").replace("\t", " ")


def walk(accessible, lines, extents, depth=0):
    if accessible is None or depth > 64:
        return
    try:
        if accessible.getState().contains(pyatspi.STATE_SHOWING) and accessible.name:
            name = one_line(accessible.name)
            if extents:
                box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                name = "\t".join([str(box.x), str(box.y), str(box.width), str(box.height),
                                  one_line(accessible.getRoleName()), name])
            lines.append(name)
        for index in range(accessible.childCount):
            walk(accessible.getChildAtIndex(index), lines, extents, depth + 1)
    except Exception:  # an object that went meanwhile
        pass


def main():
    arguments = sys.argv[1:]
    extents = "--extents" in arguments
    arguments = [argument for argument in arguments if argument != "--extents"]
    if len(arguments) != 1:
        sys.stderr.write("usage: atspi-names.py [--extents] APPLICATION\n")
        return 2
    desktop = pyatspi.Registry.getDesktop(0)
    for index in range(desktop.childCount):
        application = desktop.getChildAtIndex(index)
        if application is not None and application.name == arguments[0]:
            lines = []
            for child in range(application.childCount):
                walk(application.getChildAtIndex(child), lines, extents)
            print("\n".join(lines))
            return 0
    return 1


sys.exit(main())
