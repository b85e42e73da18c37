#!/usr/bin/env python3
"""Checks of the desktop integration and of the Debian package.

    check_package.py desktop SOURCE_DIR
        the desktop entry passes desktop-file-validate and opens both data-file types
    check_package.py mime SOURCE_DIR
        the MIME file is valid XML that maps *.rad and *.rjd, and the MIME database
        tools take it
    check_package.py completion SOURCE_DIR BIN_DIR
        the bash completion of each program offers its commands, the options of each
        command and the values of the options their --help lists as a|b|c
    check_package.py man BUILD_DIR VERSION
        the manual pages made in BUILD_DIR/man hold the programs' --help texts, and
        velomark-cli's page the help of each of its commands
    check_package.py package SOURCE_DIR BUILD_DIR VERSION [CPACK]
        `cpack -G DEB` on the built tree gives velomark_VERSION_amd64.deb with its
        dependencies and files; the unpacked programs run on the system's libraries
        only; an installed program keeps its files in ~/.local/share/velomark and
        nothing beside itself.
"""

import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

MIME_NS = "{http://www.freedesktop.org/standards/shared-mime-info}"
TYPES = {"application/x-velomark-archive": "*.rad", "application/x-velomark-journal": "*.rjd"}
PROGRAMS = ["velomark", "velomark-cli", "velomark-sim"]
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
# Debian 12 packages the programs must declare (found by dpkg-shlibdeps).
DEPENDS = ["libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libsqlite3-0", "zlib1g",
           "libstdc++6", "fonts-dseg", "fonts-osifont"]

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)
    return ok


def run(cmd, **kw):
    kw.setdefault("capture_output", True)
    kw.setdefault("text", True)
    kw.setdefault("timeout", 120)
    return subprocess.run(cmd, **kw)


def need(tool):
    if shutil.which(tool) is None:
        sys.exit(f"{tool} is missing: run scripts/setup.sh")


def desktop_entry(src):
    need("desktop-file-validate")
    path = os.path.join(src, "dist", "velomark.desktop")
    r = run(["desktop-file-validate", path])
    out = (r.stdout + r.stderr).strip()
    check(r.returncode == 0 and not re.search(r"error|warning", out), "desktop-file-validate: " + (out or "clean"))
    keys = {}
    for line in open(path, encoding="utf-8"):
        if "=" in line and not line.startswith("#"):
            k, v = line.rstrip("\n").split("=", 1)
            keys[k] = v
    check(keys.get("Exec", "").split()[:2] == ["velomark", "%f"], "Exec hands one file to velomark: " + keys.get("Exec", ""))
    check(keys.get("Icon") == "velomark", "Icon is the installed icon's name")
    mimes = set(filter(None, keys.get("MimeType", "").split(";")))
    check(mimes == set(TYPES), "MimeType lists both data-file types: " + keys.get("MimeType", ""))


def mime_file(src):
    path = os.path.join(src, "dist", "velomark-mime.xml")
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        check(False, f"{path} is XML: {e}")
        return
    check(root.tag == MIME_NS + "mime-info", "root is shared-mime-info's mime-info")
    found = {}
    for t in root.findall(MIME_NS + "mime-type"):
        found[t.get("type")] = [g.get("pattern") for g in t.findall(MIME_NS + "glob")]
        check(t.find(MIME_NS + "comment") is not None, t.get("type") + " has a comment")
    check(found == {k: [v] for k, v in TYPES.items()}, f"each type has its one extension: {found}")
    if shutil.which("xmllint"):
        r = run(["xmllint", "--noout", path])
        check(r.returncode == 0, "xmllint: " + (r.stderr.strip() or "well-formed"))

    # The database tools take it, and the extensions lead to our types.
    need("update-mime-database")
    with tempfile.TemporaryDirectory() as tmp:
        pkg = os.path.join(tmp, "mime", "packages")
        os.makedirs(pkg)
        shutil.copy(path, os.path.join(pkg, "velomark.xml"))
        env = dict(os.environ, XDG_DATA_DIRS=tmp)
        r = run(["update-mime-database", "-V", os.path.join(tmp, "mime")], env=env)
        complaints = [ln for ln in (r.stdout + r.stderr).splitlines()
                      if re.search(r"error|warning|invalid|unknown", ln, re.I)]
        check(r.returncode == 0 and not complaints, "update-mime-database takes it: " + "; ".join(complaints))
        globs = open(os.path.join(tmp, "mime", "globs2"), encoding="utf-8").read().splitlines()
        for mime, glob in TYPES.items():
            check(any(ln.split(":")[1:] == [mime, glob] for ln in globs if not ln.startswith("#")),
                  f"globs2 maps {glob} to {mime}")
    # No type of the system's database claims the same extensions.
    system = "/usr/share/mime/globs2"
    if os.path.exists(system):
        for ln in open(system, encoding="utf-8"):
            parts = ln.strip().split(":")
            if len(parts) >= 3 and parts[2] in TYPES.values() and parts[1] not in TYPES:
                check(False, f"{parts[2]} is already {parts[1]} in {system}")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def build_package(build, out, cpack):
    r = run([cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out], timeout=600)
    if not check(r.returncode == 0, "cpack -G DEB"):
        print(r.stdout, r.stderr)
        return None
    debs = [f for f in os.listdir(out) if f.endswith(".deb")]
    return debs


def check_contents(root, version, src):
    usr = os.path.join(root, "usr")
    for p in PROGRAMS:
        f = os.path.join(usr, "bin", p)
        check(os.path.isfile(f) and os.access(f, os.X_OK), f"usr/bin/{p}")
        man = os.path.join(usr, "share", "man", "man1", p + ".1")
        if check(os.path.isfile(man), f"usr/share/man/man1/{p}.1"):
            check_man_page(man, f, p, version)
        completion = os.path.join(usr, "share", "bash-completion", "completions", p)
        if check(os.path.isfile(completion), f"usr/share/bash-completion/completions/{p}"):
            check(open(completion, "rb").read() == open(os.path.join(src, "dist", "completion", p), "rb").read(),
                  f"the installed completion of {p} is dist/completion/{p}")
    check(os.path.isfile(os.path.join(usr, "share", "applications", "velomark.desktop")),
          "usr/share/applications/velomark.desktop")
    check(os.path.isfile(os.path.join(usr, "share", "mime", "packages", "velomark.xml")),
          "usr/share/mime/packages/velomark.xml")
    doc = os.path.join(usr, "share", "doc", "velomark")
    for face in ("fonts-dseg", "fonts-osifont"):
        check(os.path.isfile(os.path.join(doc, "copyright." + face)), f"the licence of the embedded {face} face")
    icons = os.path.join(usr, "share", "icons", "hicolor")
    check(os.path.isfile(os.path.join(icons, "scalable", "apps", "velomark.svg")), "scalable icon")
    for s in ICON_SIZES:
        f = os.path.join(icons, f"{s}x{s}", "apps", "velomark.png")
        check(os.path.isfile(f) and png_size(f) == (s, s), f"{s}x{s} icon is a {s}x{s} PNG")


def check_man_page(man, program, name, version):
    # Renders without a warning, names the version, and lists every option the
    # program's own --help lists.
    r = run(["groff", "-k", "-man", "-Tutf8", "-ww", "-z", man])
    check(r.returncode == 0 and not r.stderr.strip(), f"{name}.1 renders cleanly {r.stderr.strip()}")
    text = run(["groff", "-k", "-man", "-Tutf8", "-P-cbou", man]).stdout
    text = text.replace("\u2010", "-").replace("\u2212", "-")
    check(f"velomark {version}" in text, f"{name}.1 names version {version}")
    with tempfile.TemporaryDirectory() as home:
        helptext = run([program, "--home", home, "--help"], env=clean_env(home)).stdout
    options = sorted(set(re.findall(r"--[a-z][a-z-]*", helptext)))
    missing = [o for o in options if o not in text]
    check(options and not missing, f"{name}.1 holds the options of --help ({len(options)}) {missing}")
    page = flat(text)
    check(flat(helptext) in page, f"{name}.1 holds the text of --help as the program prints it")
    if name == "velomark-cli":
        with tempfile.TemporaryDirectory() as home:
            for command in cli_commands(helptext):
                own = run([program, "--home", home, command, "--help"], env=clean_env(home))
                check(own.returncode == 0 and own.stdout.startswith("Usage: velomark-cli " + command)
                      and flat(own.stdout) in page, f"{name}.1 holds the text of '{command} --help'")


def flat(text):
    """Text with its blanks and line breaks made single blanks, and the typographic
    quotes and dashes of a rendered page made plain, for comparing a page with --help."""
    for a, b in (("\u2010", "-"), ("\u2212", "-"), ("\u2018", "'"), ("\u2019", "'"), ("\u201c", '"'),
                 ("\u201d", '"'), ("\u00b4", "'"), ("`", "'")):
        text = text.replace(a, b)
    return " ".join(text.split())


def cli_commands(helptext):
    """The command words of velomark-cli's --help: its "Commands:" lines."""
    block = helptext.split("Commands:\n", 1)[1].split("\n\n", 1)[0]
    return [m.group(1) for m in re.finditer(r"^  ([a-z][a-z-]*)( |$)", block, re.M)]


def complete(script, function, words):
    """What the completion function offers for the last of `words` (the word being
    typed; "" for a new one)."""
    quoted = " ".join("'" + w.replace("'", "'\\''") + "'" for w in words)
    code = (f"source '{script}'; COMP_WORDS=({quoted}); COMP_CWORD={len(words) - 1}; COMPREPLY=(); "
            f"{function}; printf '%s\\n' \"${{COMPREPLY[@]}}\"")
    r = run(["bash", "--norc", "--noprofile", "-c", code])
    check(r.returncode == 0 and not r.stderr.strip(), f"{function} {words[1:]} runs {r.stderr.strip()}")
    return set(filter(None, r.stdout.split("\n")))


def registered(script, program):
    """How the script registers the program's completion ("complete -p")."""
    r = run(["bash", "--norc", "--noprofile", "-c", f"source '{script}'; complete -p {program}"])
    return r.stdout.strip()


def options_of(text):
    return set(re.findall(r"--[a-z][a-z-]*", text))


def listed_values(text):
    """Options shown with their few values, as in "--time epoch|text": {option: {values}}
    (placeholders in capitals, such as TIME, are not values; F_BEGIN is one)."""
    found = {}
    for m in re.finditer(r"(--[a-z][a-z-]*) ([\w-]+(?:\|[\w-]+)+)(?![\w<\[])", text):
        values = {v for v in m.group(2).split("|") if not (v.isupper() and "_" not in v)}
        if values:
            found.setdefault(m.group(1), set()).update(values)
    return found


def completion(src, bindir):
    common = {"--home", "--locale", "--help", "--version"}
    with tempfile.TemporaryDirectory() as home:
        def helptext(program, *args):
            r = run([os.path.join(bindir, program), "--home", home, *args, "--help"], env=clean_env(home))
            check(r.returncode == 0, f"{program} {' '.join(args)} --help")
            return r.stdout

        # velomark-cli: its commands, then each command's options and their values
        script = os.path.join(src, "dist", "completion", "velomark-cli")
        top = helptext("velomark-cli")
        commands = cli_commands(top)
        check(len(commands) >= 8, f"velomark-cli commands {commands}")
        got = complete(script, "_velomark_cli", ["velomark-cli", ""])
        check(got == set(commands) | common, f"velomark-cli: the commands {sorted(got ^ (set(commands) | common))}")
        got = complete(script, "_velomark_cli", ["velomark-cli", "--home", "/tmp", "ex"])
        check(got == {c for c in commands if c.startswith("ex")}, f"velomark-cli --home DIR ex: {got}")
        for command in commands:
            text = helptext("velomark-cli", command)
            want = options_of(text) | {"--help"}
            got = complete(script, "_velomark_cli", ["velomark-cli", command, "--"])
            check(got == want, f"velomark-cli {command} --: {sorted(got - want)} not in --help, "
                               f"{sorted(want - got)} not offered")
            for option, values in listed_values(text).items():
                got = complete(script, "_velomark_cli", ["velomark-cli", command, option, ""])
                check(got == values, f"velomark-cli {command} {option}: {sorted(got)}, --help: {sorted(values)}")

        # data files, a name with a blank in one piece; other files not offered
        files = os.path.join(home, "data files")
        os.makedirs(os.path.join(files, "sub"))
        for f in ("a b.rad", "j.rjd", "c.csv"):
            open(os.path.join(files, f), "w").close()
        got = complete(script, "_velomark_cli", ["velomark-cli", "info", files + "/"])
        want = {os.path.join(files, f) for f in ("a b.rad", "j.rjd", "sub")}
        check(got == want, f"velomark-cli info DIR/: {sorted(got)}")
        # offered as file names: bash quotes the blank of "a b.rad" as it puts the name on
        # the line, and ends a folder with "/" instead of a blank
        for p in PROGRAMS:
            how = registered(os.path.join(src, "dist", "completion", p), p)
            check(" -o filenames " in how, f"{p}: completion registered as file names: {how}")

        # velomark-sim: its commands; every option of its --help offered for some command
        script = os.path.join(src, "dist", "completion", "velomark-sim")
        top = helptext("velomark-sim")
        commands = sorted(set(m.group(1) for m in re.finditer(r"^  ([a-z][a-z-]*)", top.split("Commands:\n", 1)[1],
                                                                re.M)))
        got = complete(script, "_velomark_sim", ["velomark-sim", ""])
        check(got == set(commands) | common, f"velomark-sim: the commands {sorted(got ^ (set(commands) | common))}")
        offered = set()
        for command in commands:
            offered |= complete(script, "_velomark_sim", ["velomark-sim", command, "--"])
        want = options_of(top) - common
        check(offered == want, f"velomark-sim options: {sorted(offered - want)} not in --help, "
                               f"{sorted(want - offered)} not offered")

        # velomark: its options
        program = os.path.join(bindir, "velomark")
        if os.path.isfile(program):
            script = os.path.join(src, "dist", "completion", "velomark")
            want = options_of(helptext("velomark"))
            got = complete(script, "_velomark", ["velomark", "--"])
            check(got == want, f"velomark: {sorted(got - want)} not in --help, {sorted(want - got)} not offered")
        else:
            print("skip velomark: not built")


def man_pages(build, version):
    need("groff")
    for p in PROGRAMS:
        program = os.path.join(build, "bin", p)
        if p == "velomark" and not os.path.isfile(program):
            print("skip velomark: not built")
            continue
        page = os.path.join(build, "man", p + ".1")
        if check(os.path.isfile(page), f"{page} (made by the target velomark_man)"):
            check_man_page(page, program, p, version)


def clean_env(home, extra=None):
    # Only the system's library path: nothing of the build tree, no home folder chosen.
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "QT_QPA_PLATFORM": "offscreen", "LANG": "C.UTF-8"}
    env.update(extra or {})
    return env


def check_libraries(root, build):
    build = os.path.realpath(build)
    for p in PROGRAMS:
        f = os.path.join(root, "usr", "bin", p)
        d = run(["readelf", "-d", f]).stdout
        check(not re.search(r"RPATH|RUNPATH", d), f"{p} carries no library path of its own")
        r = run(["ldd", f], env=clean_env(root))
        libs = re.findall(r"=>\s*(/\S+)", r.stdout)
        bad = [ln.strip() for ln in r.stdout.splitlines() if "not found" in ln]
        bad += [lib for lib in libs if os.path.realpath(lib).startswith(build + os.sep)]
        check(r.returncode == 0 and libs and not bad, f"{p}: {len(libs)} libraries, all from the system {bad}")


def check_versions(root, version):
    with tempfile.TemporaryDirectory() as home:
        for p in PROGRAMS:
            r = run([os.path.join(root, "usr", "bin", p), "--version"], env=clean_env(home))
            ok = r.returncode == 0 and r.stdout.strip() == f"{p} {version}"
            check(ok, f"unpacked {p} --version: {r.stdout.strip()!r} " + ("" if ok else r.stderr.strip()))


def tree(path):
    out = []
    for d, dirs, files in os.walk(path):
        out += [os.path.relpath(os.path.join(d, x), path) for x in dirs + files]
    return sorted(out)


def check_home(root, work):
    """The installed layout: run from a folder nobody may write to, with no --home and
    no $VELOMARK_HOME; the files go to ~/.local/share/velomark."""
    os.chmod(work, 0o755)
    bindir = os.path.join(root, "usr", "bin")
    journal = os.path.join(work, "demo.rjd")
    r = run([os.path.join(bindir, "velomark-sim"), "--home", os.path.join(work, "scratch"), "make-journal", journal],
            env=clean_env(work))
    check(r.returncode == 0, "velomark-sim writes a journal " + (r.stderr.strip() if r.returncode else ""))
    os.chmod(journal, 0o644)

    as_user = []
    if os.geteuid() == 0:
        # The administrator may write anywhere: the first run is an ordinary user's.
        import pwd
        nobody = pwd.getpwnam("nobody")
        as_user = ["setpriv", f"--reuid={nobody.pw_uid}", f"--regid={nobody.pw_gid}", "--clear-groups"]
    for d in (work, root, os.path.join(root, "usr")):
        os.chmod(d, 0o755)
    before = tree(bindir)
    for d in (bindir,):
        os.chmod(d, 0o555)
    home = os.path.join(work, "home")
    os.makedirs(home)
    if as_user:
        os.chown(home, nobody.pw_uid, nobody.pw_gid)
    runs = [
        ("velomark-cli", ["info", journal]),
        ("velomark", ["--grab", os.path.join(home, "main.png")]),
    ]
    for p, args in runs:
        r = run(as_user + [os.path.join(bindir, p)] + args, env=clean_env(home))
        check(r.returncode == 0, f"{p} {args[0]} from a read-only program folder"
              + ("" if r.returncode == 0 else ": " + r.stderr.strip()[-300:]))
    kept = os.path.join(home, ".local", "share", "velomark")
    files = tree(kept) if os.path.isdir(kept) else []
    check("s_log.ini" in files and any(f.startswith("logs/") and f.endswith(".log") for f in files)
          and "settings" in files, f"the home folder is ~/.local/share/velomark: {files}")
    check(tree(bindir) == before, "nothing new beside the programs")
    os.chmod(bindir, 0o755)

    if os.geteuid() == 0:
        check_home_as_administrator(root, work)


def check_home_as_administrator(root, work):
    """The administrator could write beside an installed program: below /usr the
    program still keeps its files in ~/.local/share/velomark. Shown in a mount
    namespace of its own, where /usr/local/bin is an empty scratch folder."""
    if shutil.which("unshare") is None:
        print("skip the administrator's run: no unshare")
        return
    home = os.path.join(work, "root-home")
    os.makedirs(home)
    cli = os.path.join(root, "usr", "bin", "velomark-cli")
    script = ('set -e; mount -t tmpfs tmpfs /usr/local/bin; cp "$1" /usr/local/bin/velomark-cli; '
              '/usr/local/bin/velomark-cli info "$2" >/dev/null; ls -A /usr/local/bin')
    r = run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", cli,
             os.path.join(work, "demo.rjd")], env=clean_env(home))
    if r.returncode != 0 and "unshare" in r.stderr and ("Operation not permitted" in r.stderr
                                                        or "permission" in r.stderr.lower()):
        print("skip the administrator's run: no mount namespace here")
        return
    check(r.returncode == 0, "the administrator runs velomark-cli from /usr/local/bin " + r.stderr.strip())
    check(r.stdout.split() == ["velomark-cli"], f"nothing beside /usr/local/bin/velomark-cli: {r.stdout.split()}")
    kept = os.path.join(home, ".local", "share", "velomark")
    check(os.path.isfile(os.path.join(kept, "s_log.ini")), "the administrator's home folder is ~/.local/share/velomark")


def package(src, build, version, cpack):
    for tool in (cpack, "dpkg-deb", "ldd", "readelf", "groff"):
        need(tool)
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out")
        debs = build_package(build, out, cpack)
        if debs is None:
            return
        name = f"velomark_{version}_amd64.deb"
        if not check(debs == [name], f"the package is {name}: {debs}"):
            return
        deb = os.path.join(out, name)
        info = run(["dpkg-deb", "-f", deb, "Package", "Version", "Architecture", "Depends"]).stdout
        fields = dict(ln.split(": ", 1) for ln in info.splitlines() if ": " in ln)
        check(fields.get("Version") == version and fields.get("Architecture") == "amd64",
              f"Version {fields.get('Version')}, Architecture {fields.get('Architecture')}")
        depends = [d.strip().split()[0] for d in fields.get("Depends", "").split(",") if d.strip()]
        missing = [d for d in DEPENDS if d not in depends]
        check(not missing, f"Depends: {fields.get('Depends')} (missing {missing})")
        root = os.path.join(work, "root")
        r = run(["dpkg-deb", "-x", deb, root])
        if not check(r.returncode == 0, "dpkg-deb -x"):
            return
        check_contents(root, version, src)
        check_libraries(root, build)
        check_versions(root, version)
        check_home(root, work)
        # Leave the folders removable.
        for d, dirs, _ in os.walk(work):
            for x in dirs:
                os.chmod(os.path.join(d, x), stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    what, src = argv[1], argv[2]
    if what == "desktop":
        desktop_entry(src)
    elif what == "mime":
        mime_file(src)
    elif what == "completion" and len(argv) == 4:
        completion(src, argv[3])
    elif what == "man" and len(argv) == 4:
        man_pages(argv[2], argv[3])
    elif what == "package" and len(argv) in (5, 6):
        package(src, argv[3], argv[4], argv[5] if len(argv) == 6 else "cpack")
    else:
        sys.exit(__doc__)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
