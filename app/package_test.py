#!/usr/bin/env python3
"""Builds the Debian package from this build tree and reads it back.

The package must hold the program under both names in its folder with the
help, the creating scripts and the three samples beside it, the two names on
the path, a desktop entry and an icon for each edition, and the script that
makes "krv" a hard link again. The desktop entries must pass
desktop-file-validate and name a command and an icon the package installs.

A test build links its own libraries as shared ones that the package does
not carry, so here the runtime dependencies are not worked out (that is
`make package`'s job in the release build); everything else is as there.
"""

import argparse
import configparser
import os
import subprocess
import sys
import tempfile

FOLDER = "./usr/lib/qvs/"
SAMPLE_FILES = ["VODConfig.VODCfg", "company.VODTbl", "stock.VODTbl", "cm.VODTbl", "jnl.VODTbl", "si.VODTbl"]
DATABASE_EXTENSIONS = {".VODCfg", ".VODCat", ".VODTbl", ".VODIdx", ".VODBlb"}


def run(*args, **kw):
    done = subprocess.run(args, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        sys.stderr.write(done.stdout + done.stderr)
        raise SystemExit("%s failed with %d" % (args[0], done.returncode))
    return done.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--tmp", default=None)
    args = parser.parse_args()
    if args.tmp:
        os.makedirs(args.tmp, exist_ok=True)
    problems = []

    def expect(ok, what):
        if not ok:
            problems.append(what)

    with tempfile.TemporaryDirectory(dir=args.tmp) as work:
        run("cpack", "-G", "DEB", "-B", work, "-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF",
            "--config", os.path.join(args.build, "CPackConfig.cmake"), cwd=work)
        debs = [f for f in os.listdir(work) if f.endswith(".deb")]
        if len(debs) != 1:
            print("expected one package, found:", debs)
            return 1
        deb = os.path.join(work, debs[0])

        # Name -> (type, link target) from the archive's own listing.
        entries = {}
        for line in run("dpkg-deb", "-c", deb).splitlines():
            fields = line.split(None, 5)
            name = fields[5]
            target = None
            if " -> " in name:
                name, target = name.split(" -> ", 1)
            entries[name.rstrip("/")] = (fields[0][0], target)

        for name in ["qvs", "krv", "qvse.htm", "qvst.htm", "qvss.htm", "createdb.sql", "mcom.sql"]:
            expect(entries.get(FOLDER + name, ("?",))[0] == "-", "no file " + FOLDER + name)
        for n in (1, 2, 3):
            for f in SAMPLE_FILES:
                path = FOLDER + "DATA/Sample%d/%s" % (n, f)
                expect(path in entries, "no sample file " + path)
        expect(not any(".making" in name for name in entries), "a half-made sample is packaged")
        # A sample holds the database's own files only: no lock, journal,
        # log or rewrite copy the engine left beside it while it was made.
        for name, (kind, _) in entries.items():
            if kind == "-" and name.startswith(FOLDER + "DATA/Sample"):
                expect(os.path.splitext(name)[1] in DATABASE_EXTENSIONS, "the engine's leftover " + name + " ships")
        for name in ["qvs", "krv"]:
            link = entries.get("./usr/bin/" + name)
            expect(link == ("l", "../lib/qvs/" + name), "./usr/bin/%s is %r" % (name, link))
            for path in ["./usr/share/applications/%s.desktop" % name,
                         "./usr/share/icons/hicolor/scalable/apps/%s.svg" % name]:
                expect(path in entries, "no " + path)

        fields = run("dpkg-deb", "-f", deb, "Package", "Depends", "Recommends")
        expect("Package: qvs" in fields, "package name: " + fields)
        expect("qt6-qpa-plugins" in fields, "Qt's platform plugins are not a dependency: " + fields)
        expect("fonts-wqy-microhei" in fields, "no Chinese font is recommended: " + fields)

        control = os.path.join(work, "control")
        run("dpkg-deb", "-e", deb, control)
        postinst = os.path.join(control, "postinst")
        expect(os.access(postinst, os.X_OK), "no executable postinst")
        if os.path.exists(postinst):
            text = open(postinst, encoding="utf-8").read()
            expect("ln -f /usr/lib/qvs/qvs /usr/lib/qvs/krv" in text, "postinst makes no hard link")

        tree = os.path.join(work, "tree")
        run("dpkg-deb", "-x", deb, tree)
        for name in ["qvs", "krv"]:
            entry = os.path.join(tree, "usr/share/applications/%s.desktop" % name)
            if not os.path.exists(entry):
                continue
            check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            expect(check.returncode == 0 and not check.stdout.strip(),
                   "%s.desktop: %s%s" % (name, check.stdout, check.stderr))
            parser = configparser.ConfigParser(interpolation=None)
            parser.optionxform = str
            parser.read(entry, encoding="utf-8")
            desktop = parser["Desktop Entry"]
            expect(desktop.get("Exec", "").split()[0] == name, "%s.desktop starts %s" % (name, desktop.get("Exec")))
            expect(desktop.get("Icon") == name, "%s.desktop shows icon %s" % (name, desktop.get("Icon")))

    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
