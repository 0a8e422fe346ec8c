"""Writes the console tests' files into a folder: page.pdf (a sheet of paper on a dark desk, to be
turned into a photo) and letter.pdf (a two-page letter titled "Letter")."""
import sys


def write_pdf(path, title, pages):
    objects = {1: "<< /Type /Catalog /Pages 2 0 R >>", 3: "<< /Title (%s) >>" % title}
    kids = []
    number = 4
    for content in pages:
        objects[number] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents %d 0 R >>" % (number + 1)
        objects[number + 1] = "<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content)
        kids.append("%d 0 R" % number)
        number += 2
    objects[2] = "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join(kids), len(kids))
    out = "%PDF-1.4\n"
    offsets = {}
    for key in sorted(objects):
        offsets[key] = len(out)
        out += "%d 0 obj\n%s\nendobj\n" % (key, objects[key])
    xref = len(out)
    out += "xref\n0 %d\n0000000000 65535 f \n" % number
    out += "".join("%010d 00000 n \n" % offsets[key] for key in range(1, number))
    out += "trailer\n<< /Size %d /Root 1 0 R /Info 3 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (number, xref)
    with open(path, "w") as f:
        f.write(out)


folder = sys.argv[1]
lines = " ".join("60 %d 180 6 re f" % y for y in range(300, 80, -20))
write_pdf(folder + "/page.pdf", "Page", ["0.2 g 0 0 300 400 re f 1 g 40 50 220 300 re f 0 g " + lines])
text = "0 g " + " ".join("30 %d 240 5 re f" % y for y in range(360, 40, -16))
write_pdf(folder + "/letter.pdf", "Letter", [text, text])
