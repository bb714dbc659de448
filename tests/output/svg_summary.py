#!/usr/bin/env python3
# Reads a picture written by quon -D with a real XML parser (it fails on a
# picture that is not well-formed) and prints, one per line and tab-separated,
# what the tests look at: the picture's size, each record name shown with its
# place along its axis (and, on a line of its own, the text shown, where it
# starts and its slant), and the number of segments drawn for each strand.
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"
root = ET.parse(sys.argv[1]).getroot()
if root.tag != NS + "svg":
    sys.exit("root element is not svg")
out = ["size\t%s\t%s" % (root.get("width"), root.get("height"))]
for text in root.iter(NS + "text"):
    if text.get("class") != "name":
        continue
    title = text.find(NS + "title")
    name = title.text if title is not None else text.text
    transform = text.get("transform")
    if transform:  # names along x: translate(X Y) rotate(A)
        x, y = transform.split("(")[1].split(")")[0].split()
        angle = transform.split("rotate(")[1].split(")")[0]
        out.append("x\t%s\t%s" % (x, name))
        out.append("shown\tx\t%s\t%s\t%s\t%s" % (x, y, angle, text.text))
    else:
        out.append("y\t%s\t%s" % (text.get("y"), name))
        out.append("shown\ty\t%s\t%s\t0\t%s" % (text.get("x"), text.get("y"), text.text))
for path in root.iter(NS + "path"):
    if path.get("id") in ("forward", "reverse"):
        out.append("%s\t%d" % (path.get("id"), path.get("d").count("M")))
sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))
