#!/usr/bin/env python3
"""Builds package fixtures with Debian's own tools, reproducibly: fixed times, owner root, gzip -n.

deb_fixture.py deb COMPRESSION TREE OUT
    TREE holds DEBIAN/ and the data tree. gzip, none, xz and zstd go through dpkg-deb --build;
    bzip2 members are made with tar, bzip2 and ar.
deb_fixture.py tar COMPRESSION DIR OUT
    DIR/manifest: one entry a line, "f<TAB>NAME" (content: DIR/<line index>), "d<TAB>NAME" or
    "l<TAB>NAME<TAB>TARGET" (a symbolic link), "h<TAB>NAME<TAB>TARGET" (a hard link to the member TARGET);
    the names are written exactly as given (also "../x" or "/abs"), in that order.
deb_fixture.py ar DIR OUT
    DIR/manifest: one member a line, "FILE<TAB>NAME": DIR/FILE stored under NAME by ar, in that order.
deb_fixture.py split DEB DIR
    Extracts the members of DEB into DIR with ar and prints their names in order.
"""
import io
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile

EPOCH = 1700000000
COMPRESSORS = {
    "none": None,
    "gzip": ["gzip", "-9n"],
    "bzip2": ["bzip2", "-9"],
    "xz": ["xz", "-z"],
    "lzma": ["xz", "--format=lzma"],
    "zstd": ["zstd", "-q"],
}
SUFFIXES = {"none": "", "gzip": ".gz", "bzip2": ".bz2", "xz": ".xz", "lzma": ".lzma", "zstd": ".zst"}


def compress(data, compression):
    command = COMPRESSORS[compression]
    if command is None:
        return data
    return subprocess.run(command, input=data, stdout=subprocess.PIPE, check=True).stdout


def stamp_tree(root):
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            os.utime(os.path.join(folder, name), (EPOCH, EPOCH), follow_symlinks=False)
    os.utime(root, (EPOCH, EPOCH))


def normalise_modes(root):
    for folder, dirs, files in os.walk(root):
        os.chmod(folder, 0o755)
        for name in files:
            os.chmod(os.path.join(folder, name), 0o644)


def tar_folder(folder, exclude=None):
    command = ["tar", "--format=gnu", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
               "--mtime=@%d" % EPOCH, "-cf", "-"]
    if exclude:
        command.append("--exclude=./" + exclude)
    command.append(".")
    return subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, check=True).stdout


def ar_members(out, folder, names):
    if os.path.exists(out):
        os.remove(out)
    subprocess.run(["ar", "rcD", out] + names, cwd=folder, check=True)


def build_deb(compression, tree, out):
    normalise_modes(tree)
    stamp_tree(tree)
    if compression in ("gzip", "none", "xz", "zstd"):
        env = dict(os.environ, SOURCE_DATE_EPOCH=str(EPOCH))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Z" + compression, "--build", tree, out],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        return
    suffix = SUFFIXES[compression]
    with tempfile.TemporaryDirectory() as stage:
        with open(os.path.join(stage, "debian-binary"), "wb") as f:
            f.write(b"2.0\n")
        control = compress(tar_folder(os.path.join(tree, "DEBIAN")), compression)
        data = compress(tar_folder(tree, exclude="DEBIAN"), compression)
        with open(os.path.join(stage, "control.tar" + suffix), "wb") as f:
            f.write(control)
        with open(os.path.join(stage, "data.tar" + suffix), "wb") as f:
            f.write(data)
        ar_members(out, stage, ["debian-binary", "control.tar" + suffix, "data.tar" + suffix])


def manifest(folder):
    with open(os.path.join(folder, "manifest"), encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t", 1) for line in f if line.strip()]


def build_tar(compression, folder, out):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.GNU_FORMAT) as tar:
        for index, (kind, rest) in enumerate(manifest(folder)):
            name, _, target = rest.partition("\t") if kind in ("l", "h") else (rest, "", "")
            info = tarfile.TarInfo(name)
            info.mtime = EPOCH
            info.uid = info.gid = 0
            info.uname = info.gname = "root"
            if kind == "d":
                info.type = tarfile.DIRTYPE
                info.mode = 0o755
                tar.addfile(info)
            elif kind in ("l", "h"):
                info.type = tarfile.SYMTYPE if kind == "l" else tarfile.LNKTYPE
                info.linkname = target
                info.mode = 0o777
                tar.addfile(info)
            else:
                with open(os.path.join(folder, str(index)), "rb") as f:
                    content = f.read()
                info.size = len(content)
                info.mode = 0o444 if kind == "r" else 0o644
                tar.addfile(info, io.BytesIO(content))
    with open(out, "wb") as f:
        f.write(compress(buffer.getvalue(), compression))


def build_ar(folder, out):
    with tempfile.TemporaryDirectory() as stage:
        names = []
        for index, (source, name) in enumerate(manifest(folder)):
            # Each member gets a folder of its own, so that equal names and names ar cannot take from a
            # path ("..\\x" is one Linux file name) stay as given.
            member_dir = os.path.join(stage, str(index))
            os.mkdir(member_dir)
            shutil.copyfile(os.path.join(folder, source), os.path.join(member_dir, name))
            os.utime(os.path.join(member_dir, name), (EPOCH, EPOCH))
            names.append((member_dir, name))
        if os.path.exists(out):
            os.remove(out)
        for member_dir, name in names:
            subprocess.run(["ar", "qD", out, name], cwd=member_dir, check=True,
                           stderr=subprocess.DEVNULL if os.path.exists(out) else None)


def split_deb(deb, folder):
    os.makedirs(folder, exist_ok=True)
    names = subprocess.run(["ar", "t", deb], stdout=subprocess.PIPE, check=True, text=True).stdout.split()
    subprocess.run(["ar", "x", os.path.abspath(deb)], cwd=folder, check=True)
    print("\n".join(names))


def main(argv):
    mode = argv[1]
    if mode == "deb":
        build_deb(argv[2], argv[3], argv[4])
    elif mode == "tar":
        build_tar(argv[2], argv[3], argv[4])
    elif mode == "ar":
        build_ar(argv[2], argv[3])
    elif mode == "split":
        split_deb(argv[2], argv[3])
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
