#!/usr/bin/env python3
"""Makes the demo's trees the way the maker would ship them.

  product: make_demo_trees.py product DIR --version 24.0.1
      Orvane.exe at the root (a small Windows executable whose version
      resource names the version; built with the MinGW binutils), and a
      few folders of program files. Any other version gives the next build:
      some files changed (written later), two added, one gone.
  content: make_demo_trees.py content DIR
      The service content of the release: the product lines' logos and
      three slideshow images (drawn here with PIL), the install and
      uninstall scripts and the English and Dutch translations.

Images are drawn at run time so the repository holds nothing binary.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

# The screens' texts (the English text is the key) and their Dutch form.
DUTCH = {
    " a previous version.": " een vorige versie.",
    " and all of its components?": " en al zijn onderdelen?",
    " hour(s) left": " uur over",
    " minute(s) left": " minuut/minuten over",
    " of ": " van ",
    " second(s) left": " seconde(n) over",
    ") or later to run.": ") of nieuwer nodig.",
    "Are you sure you want to cancel the installation?": "Weet u zeker dat u de installatie wilt annuleren?",
    "Are you sure you want to completely remove ": "Weet u zeker dat u dit volledig wilt verwijderen: ",
    "Cancel installation": "Installatie annuleren",
    "Cancel": "Annuleren",
    "Cancelling installation": "Installatie wordt geannuleerd",
    "Choose where to install Orvane": "Kies waar Orvane geïnstalleerd wordt",
    "Continue download": "Download hervatten",
    "Downloading installation files": "Installatiebestanden downloaden",
    "Error occured, please contact support for help.": "Er ging iets mis, neem contact op met support.",
    "Exit": "Afsluiten",
    "Finalizing download...": "Download afronden...",
    "Finalizing...": "Afronden...",
    "Installation complete": "Installatie voltooid",
    "Installing update ": "Update installeren ",
    "Installing update": "Update installeren",
    "Installing": "Installeren",
    "No": "Nee",
    "Not enough diskspace.": "Niet genoeg schijfruimte.",
    "Orvane is still running, waiting...": "Orvane draait nog, even wachten...",
    "Orvane requires Windows 10 (build ": "Orvane heeft Windows 10 (build ",
    "Pause download": "Download pauzeren",
    "Please stand by while we roll back installation...": "Een moment, de installatie wordt teruggedraaid...",
    "Please try restarting the ": "Probeer opnieuw te starten: ",
    "Please wait while we uninstall": "Een moment, we verwijderen",
    "Previous version detected, old version will be uninstalled first.":
        "Vorige versie gevonden, die wordt eerst verwijderd.",
    "Restore finished!": "Herstel voltooid!",
    "Restoring update": "Update herstellen",
    "Retry": "Opnieuw",
    "Rollback complete! Installation aborted.": "Teruggedraaid! Installatie afgebroken.",
    "Something went wrong": "Er ging iets mis",
    "Something went wrong.": "Er ging iets mis.",
    "Start Orvane": "Orvane starten",
    "Start installation": "Installatie starten",
    "Target folder": "Doelmap",
    "The installer doesn't have admin rights.": "Het installatieprogramma heeft geen beheerdersrechten.",
    "The target folder is not empty.": "De doelmap is niet leeg.",
    "There are some installation files missing": "Er ontbreken installatiebestanden",
    "Total space available: ": "Beschikbare ruimte: ",
    "Total space required: ": "Benodigde ruimte: ",
    "Unable to lock Orvane, please close Orvane process.": "Orvane kan niet vergrendeld worden, sluit Orvane af.",
    "Uninstall complete!": "Verwijderen voltooid!",
    "Uninstalling previous version": "Vorige versie verwijderen",
    "Uninstalling": "Verwijderen",
    "Verifying installation files": "Installatiebestanden controleren",
    "Verifying updates...": "Updates controleren...",
    "Verifying...": "Controleren...",
    "Yes": "Ja",
}

LOGOS = {"pro": "Pro", "standard": "Standard", "trial": "Trial", "student": "Student"}

INSTALL_SCRIPT = """#!/bin/sh
# Runs after the installation; the lines below are filled in by the installer.
#set installation_dir=
#set orvane_version=
#set orvane_type=
echo "Orvane $orvane_type $orvane_version installed in $installation_dir"
exit 0
"""

UNINSTALL_SCRIPT = """#!/bin/sh
# Runs before the product's files are removed.
#set installation_dir=
#set orvane_version=
echo "Removing Orvane $orvane_version from $installation_dir"
exit 0
"""


def font(size, bold=True):
    from PIL import ImageFont
    names = ["Roboto-Bold.ttf" if bold else "Roboto-Regular.ttf", "LiberationSans-Bold.ttf"]
    for folder in ("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF", "/usr/share/fonts/truetype/liberation2"):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                return ImageFont.truetype(path, size)
    return ImageFont.load_default()


def draw_logo(path, line):
    """The header logo of a product line: white lettering on a transparent ground."""
    from PIL import Image, ImageDraw
    image = Image.new("RGBA", (240, 48), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    draw.polygon([(4, 40), (22, 6), (40, 40)], outline=(255, 255, 255, 255), width=4)
    draw.text((52, 4), "Orvane", font=font(30), fill=(255, 255, 255, 255))
    draw.text((166, 14), line, font=font(18, False), fill=(184, 215, 236, 255))
    image.save(path)


def draw_slide(path, seed, caption):
    """One slideshow picture: a shaded scene of simple solids, 512 x 512 (the panel is about square)."""
    from PIL import Image, ImageDraw
    rng = random.Random(seed)
    width, height = 512, 512
    top = [rng.randrange(20, 90) for _ in range(3)]
    bottom = [rng.randrange(120, 220) for _ in range(3)]
    image = Image.new("RGB", (width, height))
    draw = ImageDraw.Draw(image)
    for y in range(height):
        t = y / (height - 1)
        draw.line([(0, y), (width, y)], fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    for _ in range(7):
        x, y, r = rng.randrange(60, 450), rng.randrange(60, 400), rng.randrange(24, 80)
        base = [rng.randrange(90, 255) for _ in range(3)]
        for step in range(r, 0, -2):
            shade = tuple(min(255, int(c * (0.55 + 0.45 * (1 - step / r)))) for c in base)
            offset = (r - step) // 3
            draw.ellipse([x - step - offset, y - step - offset, x + step - offset, y + step - offset], fill=shade)
    draw.text((28, 452), caption, font=font(32), fill=(255, 255, 255))
    image.save(path)


def make_content(folder):
    os.makedirs(os.path.join(folder, "core"), exist_ok=True)
    os.makedirs(os.path.join(folder, "slideshow"), exist_ok=True)
    os.makedirs(os.path.join(folder, "scripts"), exist_ok=True)
    os.makedirs(os.path.join(folder, "translations"), exist_ok=True)
    for tag, line in LOGOS.items():
        draw_logo(os.path.join(folder, "core", "orvane_%s_logo.png" % tag), line)
    for number, caption in enumerate(("Model", "Render", "Animate"), 1):
        draw_slide(os.path.join(folder, "slideshow", "slide_%d.png" % number), number, caption)
    for name, text in (("install_orvane.sh", INSTALL_SCRIPT), ("uninstall_orvane.sh", UNINSTALL_SCRIPT)):
        with open(os.path.join(folder, "scripts", name), "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    for language, table in (("LANG-US", {k: k for k in DUTCH}), ("LANG-NL", DUTCH)):
        entries = [{"name": key, "text": value} for key, value in table.items()]
        with open(os.path.join(folder, "translations", language + ".json"), "w", encoding="utf-8") as f:
            json.dump(entries, f, ensure_ascii=False, indent=1)


def make_exe(path, version, product):
    """A Windows executable with nothing but a version resource."""
    numbers = (version.split(".") + ["0"] * 4)[:4]
    text = ",".join(numbers)
    script = ("1 VERSIONINFO\nFILEVERSION %s\nPRODUCTVERSION %s\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n"
              "  BLOCK \"040904B0\"\n  BEGIN\n   VALUE \"CompanyName\", \"Halvor\"\n"
              "   VALUE \"ProductName\", \"%s\"\n   VALUE \"FileVersion\", \"%s\"\n  END\n END\n"
              " BLOCK \"VarFileInfo\"\n BEGIN\n  VALUE \"Translation\", 0x409, 1200\n END\nEND\n"
              % (text, text, product, ".".join(numbers)))
    work = tempfile.mkdtemp(prefix="demo-exe-")
    try:
        rc, obj = os.path.join(work, "v.rc"), os.path.join(work, "v.o")
        with open(rc, "w", encoding="ascii") as f:
            f.write(script)
        subprocess.run(["x86_64-w64-mingw32-windres", "--preprocessor=cpp", rc, "-O", "coff", "-o", obj], check=True)
        subprocess.run(["x86_64-w64-mingw32-ld", "-o", path, obj, "--entry=0", "--subsystem=windows"], check=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


# Build times: a file of the next build that changed was written later.
OLD_BUILD_TIME = 1766000000
NEW_BUILD_TIME = OLD_BUILD_TIME + 30 * 86400


def write_random(path, size, seed, stamp=OLD_BUILD_TIME):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(random.Random(seed).randbytes(size))
    os.utime(path, (stamp, stamp))


def write_text(path, text, stamp=OLD_BUILD_TIME):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="\r\n") as f:
        f.write(text)
    os.utime(path, (stamp, stamp))


def make_product(folder, version):
    newer = version != "24.0.1"
    stamp = NEW_BUILD_TIME if newer else OLD_BUILD_TIME
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    make_exe(os.path.join(folder, "Orvane.exe"), version, "Orvane Pro")
    os.utime(os.path.join(folder, "Orvane.exe"), (stamp, stamp))
    # Program libraries: the core one changes with the update, the others stay.
    write_random(os.path.join(folder, "bin", "orvane_core.dll"), 1500000, "core-" + version, stamp)
    write_random(os.path.join(folder, "bin", "orvane_render.dll"), 900000, "render")
    write_random(os.path.join(folder, "bin", "orvane_python.dll"), 600000, "python")
    write_random(os.path.join(folder, "data", "materials.pak"), 800000, "materials")
    write_text(os.path.join(folder, "data", "settings.json"),
               json.dumps({"version": version, "units": "metric", "autosave": 10}, indent=1) + "\n", stamp)
    write_text(os.path.join(folder, "docs", "LICENSE.txt"), "Orvane licence terms (demo build).\n")
    write_text(os.path.join(folder, "readme.txt"), "Orvane %s\n\nA 3D application by Halvor.\n" % version, stamp)
    if newer:
        write_random(os.path.join(folder, "bin", "orvane_denoise.dll"), 300000, "denoise", stamp)
        write_text(os.path.join(folder, "docs", "CHANGES.txt"), "%s: faster rendering, a denoiser.\n" % version, stamp)
    else:
        write_text(os.path.join(folder, "data", "legacy_presets.txt"), "presets of the old renderer\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("what", choices=["product", "content"])
    ap.add_argument("folder")
    ap.add_argument("--version", default="24.0.1")
    args = ap.parse_args()
    if args.what == "content":
        make_content(args.folder)
    else:
        make_product(args.folder, args.version)


if __name__ == "__main__":
    sys.exit(main())
