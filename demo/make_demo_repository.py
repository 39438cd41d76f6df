#!/usr/bin/env python3
"""Builds the demo repository: a few small packages made with dpkg-deb and their index archive.

make_demo_repository.py OUT
    OUT/alpha_1.0_all.deb, OUT/beta_1.0_all.deb (depends on alpha), OUT/gamma_1.0_all.deb and
    OUT/index.tar.gz, the index a local repository folder of the program carries: a gzip'ed tar of one
    "<file stem>.ctrl" member per package, the package's control fields followed by Index-Date,
    Package-md5sum and Package-Size.
"""
import hashlib
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

EPOCH = 1700000000

PACKAGES = [
    ("alpha", "1.0", "Alpha Demo", "", "The first demo package: one text file."),
    ("beta", "1.0", "Beta Demo", "alpha (>= 1.0)", "A demo package that needs alpha."),
    ("gamma", "1.0", "Gamma Demo", "", "A demo package of its own."),
]


def control_text(name, version, title, depends, description):
    lines = [
        "Package: " + name,
        "Version: " + version,
        "Architecture: all",
        "Maintainer: Parcelry Demo <demo@localhost>",
        "Description: " + description,
        "X-Human-Readable-Name: " + title,
        "X-Human-Readable-Group: Demo",
    ]
    if depends:
        lines.append("Depends: " + depends)
    return "\n".join(lines) + "\n"


def build_package(out, name, version, title, depends, description):
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "DEBIAN"))
        with open(os.path.join(tree, "DEBIAN", "control"), "w") as f:
            f.write(control_text(name, version, title, depends, description))
        data = os.path.join(tree, "Parcelry Demo", name)
        os.makedirs(data)
        readme = "%s %s: %s\n" % (title, version, description)
        with open(os.path.join(data, "readme.txt"), "w") as f:
            f.write(readme)
        # The installer checks the unpacked files against the package's md5sums.
        with open(os.path.join(tree, "DEBIAN", "md5sums"), "w") as f:
            f.write("%s  Parcelry Demo/%s/readme.txt\n" % (hashlib.md5(readme.encode("utf-8")).hexdigest(), name))
        for folder, dirs, files in os.walk(tree):
            os.chmod(folder, 0o755)
            for entry in dirs + files:
                path = os.path.join(folder, entry)
                if os.path.isfile(path):
                    os.chmod(path, 0o644)
                os.utime(path, (EPOCH, EPOCH))
        deb = os.path.join(out, "%s_%s_all.deb" % (name, version))
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", tree, deb], check=True,
                       stdout=subprocess.DEVNULL, env=env)
        return deb


def index_member(deb):
    control = subprocess.run(["dpkg-deb", "--info", deb, "control"], check=True,
                             stdout=subprocess.PIPE).stdout.decode("utf-8")
    with open(deb, "rb") as f:
        content = f.read()
    date = time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime())
    text = control.rstrip("\n") + "\n"
    text += "Index-Date: %s\nPackage-md5sum: %s\nPackage-Size: %d\n" % (
        date, hashlib.md5(content).hexdigest(), len(content))
    return os.path.basename(deb)[:-len(".deb")] + ".ctrl", text.encode("utf-8")


def build_index(out, debs):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for name, data in sorted(index_member(deb) for deb in debs):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o644
            info.mtime = EPOCH
            info.uname = info.gname = "root"
            tar.addfile(info, io.BytesIO(data))
    gz = subprocess.run(["gzip", "-9n"], input=buffer.getvalue(), stdout=subprocess.PIPE, check=True).stdout
    with open(os.path.join(out, "index.tar.gz"), "wb") as f:
        f.write(gz)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    debs = [build_package(out, *package) for package in PACKAGES]
    build_index(out, debs)


if __name__ == "__main__":
    main()
