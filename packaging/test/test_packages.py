"""Checks of the Debian packages, built by CPack from this build tree.

    test_packages.py build        # cpack into VQ_PACKAGE_DIR (the fixture of the others)
    test_packages.py contents     # each package holds exactly its files, the README names them,
                                  # the udev rule names the USB ids of the USB layer
    test_packages.py lintian      # no errors, no warnings but those listed below with why
    test_packages.py udev         # udevadm test of the rules on made-up USB and PCIe devices
    test_packages.py hardening    # Debian's hardening flags in the release build and its binaries
    test_packages.py python       # python3-norvex: Depends, byte-compiled install, clean remove and purge
    test_packages.py reproducible # two packaging runs give byte-identical packages
    test_packages.py upgrade      # release N to N+1 keeps conffiles, state and the earlier changelog entry
    test_packages.py priority     # the data server's service starts at the priority it asks for
    test_packages.py units        # systemd-analyze verify and security of the units
    test_packages.py scratch_root # the servers run from the unpacked packages, the device added as the README shows
    test_packages.py removal      # the README's purge after an apt remove of every package
    test_packages.py release      # tools/package refuses a release the changelog lacks or an old one, first

Environment: VQ_BUILD_DIR (the build tree), VQ_PACKAGE_DIR (where the .deb
files go), VQ_SOURCE_DIR, VQ_LIBDIR, VQ_SIMDEVICE, VQ_C_COMPILER,
VQ_EXAMPLE_CFLAGS, VQ_EXAMPLE_LDFLAGS. A missing tool skips its check
(status 77); tools/test installs them all. Nothing leaves the loopback
interface: the data server probes only the simulated device's loopback
address.
"""

import fnmatch
import glob
import gzip
import http.client
import os
import re
import resource
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ.get("VQ_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "vqTestSupport", "python"))

import toolsrun  # noqa: E402
import vqsession  # noqa: E402
import vqsimdevice  # noqa: E402

SKIP = 77
CHANGELOG = os.path.join(SOURCE, "packaging", "changelog")


def changelog_versions(path=CHANGELOG):
    with open(path) as f:
        return re.findall(r"^norvex \(([^)]+)\) ", f.read(), re.M)


# The packages' version: the changelog's newest entry.
VERSION = changelog_versions()[0]
LIBDIR = "/usr/" + os.environ.get("VQ_LIBDIR", "lib")
SERVERS = ["vqdataserver", "vqserverkt7", "vqwebserver"]


def octave_site_dirs():
    """The folders GNU Octave itself searches for compiled functions."""
    if not shutil.which("octave-cli"):
        return []
    out = subprocess.run(["octave-cli", "--no-gui", "--norc", "--eval", "disp(path)"], capture_output=True,
                         text=True, timeout=120).stdout
    return [d for d in out.strip().split(":") if "/site/" in d and "/oct/" in d]


def service_files(name, program):
    files = ["/lib/systemd/system/%s.service" % name, "/etc/default/%s" % name, "/usr/lib/sysusers.d/%s.conf" % name,
             "/usr/bin/" + program, "/usr/share/man/man1/%s.1.gz" % program]
    return files + doc_files(name)


def doc_files(name):
    return ["/usr/share/doc/%s/copyright" % name, "/usr/share/doc/%s/changelog.Debian.gz" % name]


# The drop-in of an instrument PC of a lab with several PCs.
FIREWALL = "/usr/share/doc/vqdataserver/examples/firewall.conf"

# Package: the patterns its files must match, every pattern at least once.
EXPECTED = {
    "vqdataserver": ["/lib/udev/rules.d/60-vqdataserver.rules", "/usr/lib/sysctl.d/60-vqdataserver.conf", FIREWALL]
    + service_files("vqdataserver", "vqDataServer"),
    "vqserverkt7": ["/lib/udev/rules.d/60-vqserverkt7.rules"] + service_files("vqserverkt7", "vqServerKT7"),
    "vqwebserver": ["/usr/share/vqwebserver/html/index.html", "/usr/share/vqwebserver/html/lib/jquery/jquery.min.js",
                    "/usr/share/vqwebserver/html/*"] + service_files("vqwebserver", "vqWebServer"),
    "libvqapi15": [LIBDIR + "/libvqAPI.so.15", LIBDIR + "/libvqAPI.so.15.1.0"] + doc_files("libvqapi15"),
    "libvqapi-dev": ["/usr/include/vqAPI.h", LIBDIR + "/libvqAPI.so", LIBDIR + "/pkgconfig/vqAPI.pc",
                     LIBDIR + "/cmake/vqAPI/vqAPIConfig.cmake", LIBDIR + "/cmake/vqAPI/vqAPIConfigVersion.cmake",
                     LIBDIR + "/cmake/vqAPI/vqAPITargets.cmake", LIBDIR + "/cmake/vqAPI/vqAPITargets-*.cmake"]
    + doc_files("libvqapi-dev"),
    "libvqlv15": [LIBDIR + "/libvqLV.so", LIBDIR + "/libvqLV.so.15", LIBDIR + "/libvqLV.so.15.1.0",
                  "/usr/include/vqLV.h"] + doc_files("libvqlv15"),
    "octave-vqdaq": ["/usr/lib/*/octave/site/oct/*/vqDAQ.mex"] + doc_files("octave-vqdaq"),
    "python3-norvex": ["/usr/lib/python3/dist-packages/norvex/*"] + doc_files("python3-norvex"),
}
# Built only where the configuration builds them.
OPTIONAL = ["python3-norvex"]

# Package: what its Depends field must hold (dpkg-shlibdeps and our own).
DEPENDS = {
    "vqdataserver": ["libc6", "libboost-log1.74.0", "adduser", "init-system-helpers"],
    "vqserverkt7": ["libc6", "libusb-1.0-0", "adduser", "init-system-helpers"],
    "vqwebserver": ["libc6", "libpng16-16", "adduser", "init-system-helpers"],
    "libvqapi15": ["libc6", "libstdc++6"],
    "libvqapi-dev": ["libvqapi15 (= %s)" % VERSION],
    "libvqlv15": ["libc6"],
    "octave-vqdaq": ["libc6", "octave-abi-"],
    "python3-norvex": ["python3-numpy"],
}

# Warnings lintian may give, the packages that may give them, and why they stay.
LINTIAN_WARNINGS_KEPT = {
    "embedded-javascript-library": (["vqwebserver"], "the web server serves only files inside its page folder, "
                                    "so jquery is copied there from libjs-jquery when it is built"),
    "appstream-metadata-missing-modalias-provide": (["vqserverkt7", "vqdataserver"],
                                                    "no AppStream metadata for software centres"),
    "link-to-shared-library-in-wrong-package": (["libvqlv15"], "LabVIEW loads the library by its plain name "
                                                "libvqLV.so, so that link belongs to the library's package"),
    "maintscript-calls-ldconfig": (["libvqapi15", "libvqlv15"], "CPack writes these ldconfig calls into every "
                                   "library package; the packages' ldconfig trigger does the same"),
}


def fail(message):
    sys.exit(message)


def package_dir():
    return os.environ["VQ_PACKAGE_DIR"]


def packages():
    """The built packages by name."""
    found = {}
    for deb in glob.glob(os.path.join(package_dir(), "*.deb")):
        found[os.path.basename(deb).split("_")[0]] = deb
    return found


def need(*tools):
    missing = [t for t in tools if not shutil.which(t)]
    if missing:
        print("skipped: %s not installed" % ", ".join(missing))
        sys.exit(SKIP)


def run(cmd, **kwargs):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=kwargs.pop("timeout", 600), **kwargs)


def source_date_epoch():
    """The last commit's time, as tools/package takes it (the checkout's
    newest file's when there is no git)."""
    result = run(["git", "-C", SOURCE, "log", "-1", "--format=%ct"])
    if result.returncode == 0 and result.stdout.strip():
        return result.stdout.strip()
    return str(int(os.path.getmtime(CHANGELOG)))


def cpack(out, **env):
    """The packages of this build tree into the folder `out`, as tools/package
    makes them (env: VQ_PACKAGE_RELEASE, VQ_PACKAGE_CHANGELOG)."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    build = os.environ["VQ_BUILD_DIR"]
    environment = dict(os.environ, SOURCE_DATE_EPOCH=source_date_epoch(), **env)
    result = run(["cpack", "-G", "DEB", "-B", os.path.join(out, "cpack"), "--config",
                  os.path.join(build, "CPackConfig.cmake")], cwd=build, env=environment)
    if result.returncode != 0:
        fail("cpack failed:\n" + result.stdout[-6000:] + result.stderr[-6000:])
    # Nothing for the packager to puzzle over: no CMake warning of any kind.
    if "CMake Warning" in result.stdout + result.stderr:
        fail("cpack warned:\n" + result.stdout[-6000:] + result.stderr[-6000:])
    for deb in glob.glob(os.path.join(out, "cpack", "*.deb")):
        shutil.move(deb, out)
    shutil.rmtree(os.path.join(out, "cpack"))


def check_build():
    need("cpack", "dpkg-shlibdeps", "file", "dpkg-deb")
    out = package_dir()
    build = os.environ["VQ_BUILD_DIR"]
    cpack(out)
    with open(os.path.join(build, "packaging", "packages.txt")) as f:
        wanted = set(f.read().split())
    built = set(packages())
    if built != wanted or "vqdataserver" not in built:
        fail("packages built %s, configured %s" % (sorted(built), sorted(wanted)))


def contents(deb):
    """The files of a package (no folders): path to (mode text, owner, link target)."""
    files = {}
    for line in run(["dpkg-deb", "--contents", deb]).stdout.splitlines():
        fields = line.split(None, 5)
        mode, owner, path = fields[0], fields[1], fields[5]
        if mode.startswith("d"):
            continue
        target = None
        if " -> " in path:
            path, target = path.split(" -> ")
        files[path.lstrip(".")] = (mode, owner, target)
    return files


def control_field(deb, field):
    return run(["dpkg-deb", "--field", deb, field]).stdout.strip()


def readme_names(readme, path):
    """The README names a packaged file in backticks: the web pages by their
    folder, the CMake package by its folder, the MATLAB extension by its
    file name (its folder is Octave's)."""
    named = re.sub(r"^(/usr/share/vqwebserver/html)/.*", r"\1", path)
    named = re.sub(r"^(.*/cmake/vqAPI)/.*", r"\1", named)
    named = re.sub(r"^(/usr/lib/python3/dist-packages/norvex)/.*", r"\1", named)
    named = re.sub(r"^.*/octave/.*/(vqDAQ\.mex)$", r"\1", named)
    named = re.sub(r"^/usr/share/doc/[^/]+/.*", "/usr/share/doc/<package>", named)
    return "`%s`" % named in readme


def usb_ids():
    """Our USB vendor and the product id of each family, as the USB layer knows them."""
    header = os.path.join(SOURCE, "data-server", "vqAsyncIO", "Interface_LibUSB", "src", "main", "include",
                          "USBFamilies.hpp")
    with open(header) as f:
        code = f.read()
    vendor = int(re.search(r"kUSBVendorId = (0x[0-9A-Fa-f]+)", code).group(1), 16)
    product = {family: int(re.search(r"struct USB%s \{.*?productId = (\d+)" % family, code, re.S).group(1))
               for family in ("KT7", "QMB")}
    return vendor, product


def pcie_nodes():
    """The PCIe driver's device nodes the PCIe layer opens (stream 0 only)."""
    header = os.path.join(SOURCE, "data-server", "vqAsyncIO", "Interface_PCIE", "src", "main", "include",
                          "PCIeDriverApi.hpp")
    with open(header) as f:
        code = f.read()
    return [node.replace("%d", "0") for node in re.findall(r'"(/dev/vqRwn[^"]*)"', code)]


# udevadm test in a mount namespace of its own: the packages' rules alone in
# udev's rules folder, their groups in /etc/group, and a made-up sysfs, /dev
# and /run/udev, so that nothing of the machine is read or changed.
UDEV_SCRIPT = r"""
set -e
mount --bind "$1/rules" /lib/udev/rules.d
mount -t tmpfs none /etc/udev/rules.d
mount --bind "$1/group" /etc/group
mount -t tmpfs none /run
mount --rbind "$1/sys" /sys
mount -t tmpfs none /dev
shift
for device in "$@"; do
  echo "== $device"
  SYSTEMD_DEVICE_VERIFY_SYSFS=0 SYSTEMD_LOG_LEVEL=debug udevadm test --action=add "$device" 2>&1 || echo "udevadm failed"
done
"""


def fake_device(sys_root, devpath, subsystem, uevent, attributes):
    """A device folder of a made-up sysfs, as the kernel lays it out."""
    folder = os.path.join(sys_root, "devices", devpath)
    os.makedirs(folder)
    os.makedirs(os.path.join(sys_root, "bus" if subsystem == "usb" else "class", subsystem), exist_ok=True)
    os.symlink(os.path.relpath(os.path.join(sys_root, "bus" if subsystem == "usb" else "class", subsystem), folder),
               os.path.join(folder, "subsystem"))
    with open(os.path.join(folder, "uevent"), "w") as f:
        f.write("".join("%s=%s\n" % item for item in uevent.items()))
    for name, value in attributes.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(value + "\n")
    return "/sys/devices/" + devpath


def check_udev():
    """The packages' udev rules as udev applies them to attached devices:
    each family's USB instruments and the PCIe driver's nodes go to the group
    of the server that opens them, mode 0660; anything else keeps udev's
    defaults."""
    need("udevadm", "unshare", "dpkg-deb")
    vendor, product = usb_ids()
    usb = {"SUBSYSTEM": "usb", "DEVTYPE": "usb_device", "MAJOR": "189"}
    cases = []  # (what, subsystem, uevent, attributes, group or None)
    for family, group in (("QMB", "vqdataserver"), ("KT7", "vqserverkt7")):
        cases.append(("%s USB device" % family, "usb", dict(usb, DEVNAME="bus/usb/001/00%d" % len(cases)),
                      {"idVendor": "%04x" % vendor, "idProduct": "%04x" % product[family]}, group))
    cases.append(("USB interface of a QMB device", "usb", dict(usb, DEVTYPE="usb_interface"),
                  {"idVendor": "%04x" % vendor, "idProduct": "%04x" % product["QMB"]}, None))
    cases.append(("another vendor's USB device", "usb", dict(usb, DEVNAME="bus/usb/001/009"),
                  {"idVendor": "%04x" % (vendor ^ 1), "idProduct": "%04x" % product["QMB"]}, None))
    for node in pcie_nodes():
        name = os.path.basename(node)
        cases.append(("PCIe node " + node, "vqrwn", {"MAJOR": "240", "DEVNAME": name}, {}, "vqdataserver"))
    cases.append(("a serial port", "tty", {"MAJOR": "4", "DEVNAME": "ttyS0"}, {}, None))
    if not any(c[0].startswith("PCIe node ") for c in cases):
        fail("no PCIe device node found in PCIeDriverApi.hpp")

    with tempfile.TemporaryDirectory(prefix="vqpkg-udev-") as work:
        root = os.path.join(work, "root")
        unpack(root)
        rules_dir = os.path.join(work, "rules")
        shutil.copytree(os.path.join(root, "lib/udev/rules.d"), rules_dir)
        rule_files = sorted(os.listdir(rules_dir))
        gids = {}
        with open("/etc/group") as f:
            group_file = f.read()
        for conf in glob.glob(os.path.join(root, "usr/lib/sysusers.d/*.conf")):
            name = os.path.basename(conf)[:-len(".conf")]
            gids[str(60000 + len(gids))] = name
        group_file += "".join("%s:x:%s:\n" % (name, gid) for gid, name in gids.items())
        with open(os.path.join(work, "group"), "w") as f:
            f.write(group_file)
        sys_root = os.path.join(work, "sys")
        paths = []
        for i, (what, subsystem, uevent, attributes, _) in enumerate(cases):
            if subsystem == "usb":
                devpath = "pci0000:00/0000:00:14.0/usb1/1-%d" % (i + 1)
            else:
                devpath = "virtual/%s/%s" % (subsystem, uevent["DEVNAME"])
            uevent = dict(uevent, MINOR=str(i))
            uevent.pop("SUBSYSTEM", None)
            paths.append(fake_device(sys_root, devpath, subsystem, uevent, attributes))
        result = run(["unshare", "-m", "sh", "-c", UDEV_SCRIPT, "udev", work] + paths, timeout=300)
        output = result.stdout + result.stderr
    problems = []
    for line in output.splitlines():
        if any(f in line for f in rule_files) and re.search(r"invalid|unknown|error|failed|ignoring", line, re.I):
            problems.append("udev: " + line.strip())
    sections = re.split(r"^== .*$", output, flags=re.M)[1:]
    if result.returncode != 0 or len(sections) != len(cases):
        fail("udevadm test: %d\n%s" % (result.returncode, output[-6000:]))
    for (what, _, _, _, group), text in zip(cases, sections):
        found_groups = [gids.get(g, g) for g in re.findall(r"\.rules:\d+ GROUP (\S+)", text)]
        found_modes = re.findall(r"\.rules:\d+ MODE (\S+)", text)
        wanted = ([group], ["0660"]) if group else ([], [])
        if (found_groups, found_modes) != wanted:
            problems.append("%s: udev gives group %s mode %s, not %s mode %s" % (
                what, found_groups, found_modes, wanted[0], wanted[1]))
    if problems:
        fail("\n".join(problems) + "\n\n" + output[-4000:])
    print("udev rules %s: %d devices as expected" % (", ".join(rule_files), len(cases)))


def manual_page_problems(deb, program):
    """A server's manual page has its examples, files and related pages, and
    every option's tag holds the option alone, never the start of its text."""
    with tempfile.TemporaryDirectory(prefix="vqpkg-man-") as root:
        run(["dpkg-deb", "-x", deb, root])
        path = os.path.join(root, "usr/share/man/man1/%s.1.gz" % program)
        if not os.path.exists(path):
            return ["%s: no manual page" % program]
        with gzip.open(path, "rt") as f:
            lines = f.read().splitlines()
    problems = ["%s(1) has no %s section" % (program, section)
                for section in (".SH EXAMPLES", ".SH FILES", '.SH "SEE ALSO"') if section not in lines]
    options = lines[lines.index(".SH OPTIONS"):] if ".SH OPTIONS" in lines else []
    # An option's tag: its names, then "arg" or an implicit value ("[=arg(=1)]"), then its default.
    tag = re.compile(r"^(\\fB\\-[^ ]*\\fR|\\fB\\-\\-[^ ]*\\fR)( \[ \\fB[^ ]*\\fR \])?( arg| \[=arg\(=[^)]*\)\])?"
                     r"( \(=[^)]*\))?$")
    for n, line in enumerate(options[:-1]):
        # help2man makes an option that runs into its text a hanging paragraph.
        if line in (".TP", ".HP") and options[n + 1].startswith("\\fB\\-") and not tag.match(options[n + 1]):
            problems.append("%s(1): an option runs into its text: %s" % (program, options[n + 1]))
    return problems


def check_contents():
    need("dpkg-deb")
    built = packages()
    with open(os.path.join(SOURCE, "README.md")) as f:
        readme = f.read()
    problems = []
    for name, patterns in EXPECTED.items():
        if name not in built:
            if name not in OPTIONAL:
                problems.append("%s: not built" % name)
            continue
        deb = built[name]
        files = contents(deb)
        for pattern in patterns:
            if not any(fnmatch.fnmatchcase(p, pattern) for p in files):
                problems.append("%s: nothing matches %s" % (name, pattern))
        for path, (mode, owner, target) in files.items():
            if not any(fnmatch.fnmatchcase(path, p) for p in patterns):
                problems.append("%s: holds %s, which is not its file" % (name, path))
            if owner != "root/root":
                problems.append("%s: %s is owned by %s" % (name, path, owner))
            if path.startswith("/usr/bin/") and mode != "-rwxr-xr-x":
                problems.append("%s: %s has mode %s" % (name, path, mode))
            if path.startswith(("/etc/", "/lib/systemd/", "/lib/udev/")) and mode != "-rw-r--r--":
                problems.append("%s: %s has mode %s" % (name, path, mode))
            if not readme_names(readme, path):
                problems.append("README.md does not name %s of %s" % (path, name))
        if name in SERVERS:
            program = [p for p in files if p.startswith("/usr/bin/")]
            problems += manual_page_problems(deb, os.path.basename(program[0])) if program else []
            listed = run(["dpkg-deb", "--info", deb, "conffiles"]).stdout.split()
            if listed != ["/etc/default/%s" % name]:
                problems.append("%s: conffiles %s" % (name, listed))
        if control_field(deb, "Version") != VERSION:
            problems.append("%s: version %s" % (name, control_field(deb, "Version")))
        depends = control_field(deb, "Depends")
        for dependency in DEPENDS[name]:
            if dependency not in depends:
                problems.append("%s: Depends lacks %s: %s" % (name, dependency, depends))
    site = octave_site_dirs()
    if "octave-vqdaq" in built and site:
        mex = [p for p in contents(built["octave-vqdaq"]) if p.endswith("/vqDAQ.mex")]
        if not mex or os.path.dirname(mex[0]) not in site:
            problems.append("octave-vqdaq: %s is in none of Octave's folders %s" % (mex, site))
    shlibs = run(["dpkg-deb", "--info", built.get("libvqapi15", "/nonexistent"), "shlibs"]).stdout
    if "libvqAPI 15 libvqapi15" not in shlibs:
        problems.append("libvqapi15: shlibs %r" % shlibs)
    if problems:
        fail("\n".join(problems))


def check_lintian():
    need("lintian")
    debs = sorted(packages().values())
    result = run(["lintian", "--tag-display-limit", "0"] + debs, timeout=900)
    problems = []
    for line in result.stdout.splitlines():
        m = re.match(r"([EW]): ([^:]+): (\S+)", line)
        if not m:
            continue
        kind, package, tag = m.groups()
        if kind == "E" or package not in LINTIAN_WARNINGS_KEPT.get(tag, ((), ""))[0]:
            problems.append(line)
    if result.returncode not in (0, 1, 2) or problems:
        fail("lintian:\n" + "\n".join(problems) + "\n" + result.stderr[-3000:])
    print(result.stdout)


# Each packaged program or library and the target that builds it.
ELF_TARGETS = {"vqDataServer": "vqDataServer", "vqServerKT7": "vqServerKT7", "vqWebServer": "vqWebServer",
               "libvqAPI.so": "vqAPI", "libvqLV.so": "vqLV", "vqDAQ.mex": "vqDAQ", "_vqPython": "_vqPython"}
HARDENING_COMPILE = ["-fstack-protector-strong", "-D_FORTIFY_SOURCE=2", "-Wformat", "-Werror=format-security"]
HARDENING_LINK = ["-z,relro", "-z,now"]


def elf_files(root):
    """The ELF files below a folder (no links)."""
    found = []
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if not os.path.islink(path):
                with open(path, "rb") as f:
                    if f.read(4) == b"\x7fELF":
                        found.append(path)
    return sorted(found)


def elf_target(path):
    name = os.path.basename(path)
    for prefix, target in ELF_TARGETS.items():
        if name.startswith(prefix):
            return target
    return None


def release_commands_problems(targets):
    """The release configuration (configured only, nothing built) compiles
    every source of each target with the hardening flags and links it with
    them."""
    need("cmake", "ninja")
    problems = []
    with tempfile.TemporaryDirectory(prefix="vqpkg-release-") as build:
        result = run(["cmake", "-S", SOURCE, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                      "-DVQ_BUILD_TESTS=OFF", "-DVQ_BUILD_BENCH=OFF"])
        if result.returncode != 0:
            fail("configuring the release build failed:\n" + result.stdout[-3000:] + result.stderr[-3000:])
        for target in sorted(targets):
            commands = run(["ninja", "-C", build, "-t", "commands", target]).stdout.splitlines()
            compiles = [c for c in commands if " -c " in c and re.search(r"\.(c|cc|cpp)(\s|$)", c)]
            links = [c for c in commands if " -o " in c and " -c " not in c and "-Wl," in c]
            if not compiles or not links:
                problems.append("release build: no compile or link commands for %s" % target)
            for command in compiles:
                missing = [flag for flag in HARDENING_COMPILE if flag not in command.split()]
                if missing:
                    problems.append("release build of %s compiles without %s: %s" % (target, missing, command[-200:]))
                    break
            link = links[-1] if links else ""
            missing = [flag for flag in HARDENING_LINK if flag not in link]
            if links and missing:
                problems.append("release build of %s links without %s: %s" % (target, missing, link[-200:]))
    return problems


def hardening_check_problems(root):
    """hardening-check over every ELF file of the unpacked packages."""
    need("hardening-check")
    problems = []
    for path in elf_files(root):
        result = run(["hardening-check", "--nocfprotection", path])
        if result.returncode != 0:
            problems.append(result.stdout.strip())
        print(result.stdout.strip())
    return problems


def check_hardening():
    """The release build the packages come from takes Debian's hardening
    flags: every packaged binary's compile and link commands in that
    configuration hold them, and hardening-check reads them in the binaries
    of packages made from a hardened build (this build tree's, and those of
    tools/package in VQ_HARDENED_PACKAGES when given)."""
    need("dpkg-deb")
    problems = []
    with tempfile.TemporaryDirectory(prefix="vqpkg-hard-") as root:
        unpack(root)
        elves = elf_files(root)
        targets = {elf_target(p) for p in elves}
        if None in targets or not elves:
            fail("ELF files of no known target: %s" % [p for p in elves if elf_target(p) is None])
        problems += release_commands_problems(targets)
        with open(os.path.join(os.environ["VQ_BUILD_DIR"], "CMakeCache.txt")) as f:
            hardened = "VQ_HARDENING:BOOL=ON" in f.read()
        if hardened:
            problems += hardening_check_problems(root)
    other = os.environ.get("VQ_HARDENED_PACKAGES")
    if other:
        with tempfile.TemporaryDirectory(prefix="vqpkg-hard-") as root:
            for deb in glob.glob(os.path.join(other, "*.deb")):
                run(["dpkg-deb", "-x", deb, root])
            problems += hardening_check_problems(root)
    if problems:
        fail("\n".join(problems))


# A copy-on-write view of this machine in a mount namespace of its own (an
# overlay over /, its changes on a tmpfs), into which dpkg installs for real
# and which vanishes with the namespace: the machine itself is not changed,
# its kernel settings included.
# The packages are in /tmp/debs there.
SANDBOX_SCRIPT = r"""
set -e
w=$1; debs=$2; script=$3
mount -t tmpfs none "$w"
mkdir "$w/upper" "$w/work" "$w/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$w/upper,workdir=$w/work" "$w/root"
mount --rbind /proc "$w/root/proc"
# The kernel's settings belong to the machine, not to the namespace: what a
# maintainer script writes there (a sysctl) must not reach them.
mount --bind /proc/sys "$w/root/proc/sys"
mount -o remount,bind,ro "$w/root/proc/sys"
if [ -w "$w/root/proc/sys/net/core/rmem_max" ]; then
  echo "sandbox: the machine's kernel settings are writable from it" >&2
  exit 1
fi
mount --rbind /dev "$w/root/dev"
mount -t tmpfs none "$w/root/tmp"
mount -t tmpfs none "$w/root/run"
mkdir "$w/root/tmp/debs"
mount --bind "$debs" "$w/root/tmp/debs"
exec chroot "$w/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
  sh -ec "$script"
"""


def in_sandbox(script, debs, timeout=600):
    """Runs a shell script as root in the sandbox above; the result."""
    need("unshare", "chroot", "dpkg")
    with tempfile.TemporaryDirectory(prefix="vqpkg-sandbox-") as work:
        return run(["unshare", "-m", "--propagation", "private", "sh", "-c", SANDBOX_SCRIPT, "sandbox", work, debs,
                    script], timeout=timeout)


def check_python():
    """python3-norvex as Debian's Python packages are: Depends on numpy and on
    the interpreter version its extension is built for; installed, it is
    byte-compiled and imports; removed or purged, nothing of it stays.
    VQ_PYTHON_PRELOAD: the sanitizer runtime a sanitized extension needs."""
    need("dpkg-deb")
    built = packages()
    if "python3-norvex" not in built:
        print("skipped: this configuration does not build python3-norvex")
        sys.exit(SKIP)
    deb = built["python3-norvex"]
    problems = []
    extension = [p for p in contents(deb) if "/_vqPython.cpython-" in p]
    m = re.search(r"cpython-(\d)(\d+)-", extension[0]) if extension else None
    if not m:
        fail("python3-norvex: no extension module in %s" % sorted(contents(deb)))
    major, minor = int(m.group(1)), int(m.group(2))
    depends = [d.strip() for d in control_field(deb, "Depends").split(",")]
    for wanted in ("python3 (>= %d.%d~)" % (major, minor), "python3 (<< %d.%d)" % (major, minor + 1),
                   "python3-numpy"):
        if wanted not in depends:
            problems.append("python3-norvex: Depends lacks %s: %s" % (wanted, depends))
    folder = "/usr/lib/python3/dist-packages/norvex"
    script = """
dpkg -i /tmp/debs/python3-norvex_*.deb 2>&1
echo "compiled: $(find %(folder)s -name '*.pyc' | wc -l)"
cd / && LD_PRELOAD=%(preload)s ASAN_OPTIONS=detect_leaks=0 python3 -c \
  'import norvex.vqPython as v; print("imported", v.__name__)' 2>&1
for action in -r -P; do
  dpkg $action python3-norvex 2>&1
  echo "after dpkg $action: $(find %(folder)s 2>/dev/null | wc -l) left"
  [ $action = -P ] || dpkg -i /tmp/debs/python3-norvex_*.deb >/dev/null 2>&1
done
""" % {"folder": folder, "preload": shlex.quote(os.environ.get("VQ_PYTHON_PRELOAD", ""))}
    with tempfile.TemporaryDirectory(prefix="vqpkg-py-") as debs:
        shutil.copy(deb, debs)
        result = in_sandbox(script, debs)
    out = result.stdout + result.stderr
    compiled = re.search(r"compiled: (\d+)", out)
    if result.returncode != 0 or not compiled or int(compiled.group(1)) == 0:
        problems.append("installed, python3-norvex is not byte-compiled:\n" + out[-3000:])
    if "imported norvex.vqPython" not in out:
        problems.append("installed, norvex.vqPython does not import:\n" + out[-3000:])
    for action in ("-r", "-P"):
        if "after dpkg %s: 0 left" % action not in out:
            problems.append("dpkg %s python3-norvex leaves files of it:\n%s" % (action, out[-3000:]))
    if re.search(r"not empty|warning", out):
        problems.append("dpkg warned:\n" + out[-3000:])
    if problems:
        fail("\n".join(problems))
    print(out)


def check_reproducible():
    """Two packaging runs of one build give byte-identical packages: every
    time in them is the last commit's, nothing of the run's clock."""
    need("cpack", "cmp")
    problems = []
    with tempfile.TemporaryDirectory(prefix="vqpkg-again-") as again:
        # A second later at least, so that a time stamp of the run would show.
        time.sleep(1.1)
        cpack(again)
        for name, deb in sorted(packages().items()):
            other = os.path.join(again, os.path.basename(deb))
            if not os.path.exists(other):
                problems.append("%s: the second run made no %s" % (name, os.path.basename(deb)))
            elif run(["cmp", deb, other]).returncode != 0:
                problems.append("%s differs between two runs: %s" % (name, run(["cmp", deb, other]).stdout.strip()))
    if problems:
        fail("\n".join(problems))


REMOVAL_SCRIPT = r"""
cd /tmp/debs
dpkg --force-depends -i ./*.deb >/dev/null 2>&1 || true
echo "installed: $(dpkg-query -W -f '${db:Status-Abbrev}${Package}\n' %(names)s 2>/dev/null | awk '$1 == "ii"' | wc -l)"
dpkg -r %(names)s >/dev/null 2>&1
echo "left: $(dpkg-query -W -f '${db:Status-Abbrev}${Package}\n' %(names)s 2>/dev/null | awk '$1 == "rc" {print $2}' | tr '\n' ' ')"
apt purge -y %(names)s >/dev/null 2>&1 || echo "a purge of every name after the remove: refused"
%(purge)s -y 2>&1 && echo "the README's purge: done"
echo "after it: $(dpkg-query -W -f '${db:Status-Abbrev}${Package}\n' %(names)s 2>/dev/null | awk '$1 != "un"' | tr '\n' ' ')"
"""


def check_removal():
    """After an apt remove of every package, the README's purge line purges
    what the remove left, and nothing of the packages stays listed."""
    need("dpkg-query", "apt")
    with open(os.path.join(SOURCE, "README.md")) as f:
        lines = re.findall(r"^    sudo (apt purge \$\(dpkg -l .*)$", f.read(), re.M)
    if len(lines) != 1:
        fail("README.md shows %d purge lines after a remove: %r" % (len(lines), lines))
    named = re.search(r"dpkg -l ((?:[a-z0-9-]+ )+)", lines[0]).group(1).split()
    built = packages()
    if sorted(named) != sorted(built):
        fail("the README's purge line names %s, the packages are %s" % (sorted(named), sorted(built)))
    result = in_sandbox(REMOVAL_SCRIPT % {"names": " ".join(sorted(built)), "purge": lines[0]},
                        os.path.dirname(list(built.values())[0]))
    out = result.stdout + result.stderr
    problems = []
    if "installed: %d" % len(built) not in out:
        problems.append("not every package installed")
    if not re.search(r"^left: \S", out, re.M):
        problems.append("the remove left no package to purge")
    if "a purge of every name after the remove: refused" not in out:
        problems.append("apt took a purge of every name after the remove: the README's line is no longer needed")
    if "the README's purge: done" not in out:
        problems.append("the README's purge line failed")
    if not re.search(r"^after it: $", out, re.M):
        problems.append("packages stay listed after the purge")
    if problems:
        fail("\n".join(problems) + "\n" + out[-5000:])
    print(out)


UPGRADE_SCRIPT = r"""
cd /tmp/debs
dpkg -i old/vqdataserver_*.deb old/vqwebserver_*.deb old/vqserverkt7_*.deb 2>&1
# What an administrator and the users leave behind.
echo '# the lab: DAEMON_ARGS="--port 8004 --open-override 1"' >> /etc/default/vqdataserver
echo '# edited' >> /etc/default/vqwebserver
mkdir -p /var/lib/vqwebserver/settings /var/lib/vqdataserver
printf 'settings\0of a user' > /var/lib/vqwebserver/settings/mine.xml
printf 'state' > /var/lib/vqdataserver/kept
cd / && sha256sum /etc/default/vqdataserver /etc/default/vqwebserver /etc/vqwebserver/token \
  /var/lib/vqwebserver/settings/mine.xml /var/lib/vqdataserver/kept > /tmp/before
stat -c 'token %a %U:%G' /etc/vqwebserver/token
stat -c 'folder %a %U:%G' /etc/vqwebserver
chmod 0710 /etc/vqwebserver
cd /tmp/debs && dpkg -i new/vqdataserver_*.deb new/vqwebserver_*.deb new/vqserverkt7_*.deb 2>&1
stat -c 'folder after the upgrade %a %U:%G' /etc/vqwebserver
cd / && sha256sum -c /tmp/before 2>&1
echo "version $(dpkg-query -W -f '${Version}' vqdataserver)"
zcat /usr/share/doc/vqdataserver/changelog.Debian.gz | sed -n 's/^norvex (\([^)]*\)) .*/entry \1/p'
dpkg -P vqdataserver vqwebserver vqserverkt7 2>&1
for f in /var/lib/vqwebserver/settings/mine.xml /var/lib/vqdataserver/kept /etc/default/vqdataserver /etc/vqwebserver; do
  [ -e $f ] && echo "after purge $f stays" || echo "after purge $f gone"
done
getent passwd vqdataserver >/dev/null && echo "after purge the user vqdataserver stays"
"""


def check_upgrade():
    """An upgrade from release N to N+1: the administrator's edited options
    files and the mode given to the token's folder stay, the web server's
    token and every state file byte for byte,
    and the new changelog keeps the earlier entry; a purge then removes the
    options files and the token and keeps the state and the system users."""
    need("cpack", "dpkg-deb", "unshare", "chroot")
    old_release = int(VERSION.rsplit("-", 1)[1])
    new_version = "%s-%d" % (VERSION.rsplit("-", 1)[0], old_release + 1)
    with tempfile.TemporaryDirectory(prefix="vqpkg-upgrade-") as work:
        changelog = os.path.join(work, "changelog")
        with open(CHANGELOG) as f:
            earlier = f.read()
        with open(changelog, "w") as f:
            f.write("norvex (%s) unstable; urgency=medium\n\n  * The next release.\n\n"
                    " -- norvex instruments <support@norvex.example>  Tue, 29 Dec 2026 10:00:00 +0000\n\n"
                    % new_version + earlier)
        debs = os.path.join(work, "debs")
        os.makedirs(os.path.join(debs, "old"))
        for deb in packages().values():
            shutil.copy(deb, os.path.join(debs, "old"))
        cpack(os.path.join(debs, "new"), VQ_PACKAGE_RELEASE=str(old_release + 1), VQ_PACKAGE_CHANGELOG=changelog)
        os.chmod(work, 0o755)
        result = in_sandbox(UPGRADE_SCRIPT, debs)
    out = result.stdout + result.stderr
    # The install names where the pages are and the file of the login's token.
    wanted = ["vqwebserver: its pages are at http://127.0.0.1:8006/ (options: /etc/default/vqwebserver); a login's "
              "access token is the first line of /etc/vqwebserver/token (sudo head -n 1 /etc/vqwebserver/token).",
              "token 640 root:vqwebserver", "folder 750 root:vqwebserver",
              "folder after the upgrade 710 root:vqwebserver", "version " + new_version, "entry " + new_version,
              "entry " + VERSION] + ["%s: OK" % f for f in (
                  "/etc/default/vqdataserver", "/etc/default/vqwebserver", "/etc/vqwebserver/token",
                  "/var/lib/vqwebserver/settings/mine.xml", "/var/lib/vqdataserver/kept")] + [
        "after purge /var/lib/vqwebserver/settings/mine.xml stays", "after purge /var/lib/vqdataserver/kept stays",
        "after purge /etc/default/vqdataserver gone", "after purge /etc/vqwebserver gone",
        "after purge the user vqdataserver stays"]
    lines = out.splitlines()
    problems = ["missing: " + w for w in wanted if w not in lines]
    if result.returncode != 0 or problems or re.search(r"^dpkg: (error|warning)", out, re.M):
        fail("upgrade %s to %s:\n%s\n\n%s" % (VERSION, new_version, "\n".join(problems), out[-5000:]))
    print(out)


def unpack(root):
    for deb in packages().values():
        result = run(["dpkg-deb", "-x", deb, root])
        if result.returncode != 0:
            fail("dpkg-deb -x %s: %s" % (deb, result.stderr))


def firewall_problems(root):
    """The instrument PC's drop-in keeps what the data server needs reachable
    in both directions (systemd filters egress by destination too): this PC,
    the web PC, the instruments' network and the search's multicast group the
    Ethernet device list queries. The README shows it line for line."""
    with open(root + FIREWALL) as f:
        text = f.read()
    settings = [line.split("=", 1) for line in text.splitlines() if line and line[0] not in "#;["]
    problems = ["firewall.conf: a comment after a value is read as part of it: %s=%s" % (k, v)
                for k, v in settings if "#" in v]
    allowed = [v for k, v in settings if k == "IPAddressAllow"]
    with open(os.path.join(SOURCE, "data-server/vqAsyncIO/Device_QMB/src/main/include/DeviceList_TCP.hpp")) as f:
        group = re.search(r'multicastGroup = "([0-9.]+)"', f.read()).group(1)
    for k, v in settings:
        if k not in ("IPAddressDeny", "IPAddressAllow"):
            problems.append("firewall.conf sets %s" % k)
    if ["any"] != [v for k, v in settings if k == "IPAddressDeny"]:
        problems.append("firewall.conf does not deny any other address")
    for wanted, why in (("localhost", "this PC's clients"), (group, "the search's multicast group"),
                        ("192.0.2.20", "the web PC"), ("198.51.100.0/24", "the instruments' network")):
        if wanted not in allowed:
            problems.append("firewall.conf does not allow %s (%s): %s" % (wanted, why, allowed))
    with open(os.path.join(SOURCE, "README.md")) as f:
        readme = f.read()
    missing = [line for line in text.splitlines() if line.startswith(("[", "IPAddress")) and
               "    " + line not in readme.splitlines()]
    if missing:
        problems.append("README.md does not show the drop-in's lines %s" % missing)
    return problems


def check_units():
    need("systemd-analyze", "dpkg-deb")
    with tempfile.TemporaryDirectory(prefix="vqpkg-units-") as root:
        unpack(root)
        # The system's own units (the targets ours are ordered against) beside ours.
        unit_dir = os.path.join(root, "lib/systemd/system")
        for name in os.listdir("/lib/systemd/system"):
            source = os.path.join("/lib/systemd/system", name)
            if os.path.isfile(source) and not os.path.exists(os.path.join(unit_dir, name)):
                shutil.copy(source, unit_dir, follow_symlinks=False)
        units = [os.path.join(unit_dir, "%s.service" % s) for s in SERVERS]
        # The data server's device allow-list holds the nodes its PCIe layer opens.
        with open(units[0]) as f:
            unit = f.read()
        allowed = re.findall(r"^DeviceAllow=(\S+) rw$", unit, re.M)
        wanted = ["char-usb_device"] + pcie_nodes()
        if "DevicePolicy=closed" not in unit or sorted(allowed) != sorted(wanted):
            fail("vqdataserver.service allows devices %s, not %s" % (allowed, wanted))
        problems = firewall_problems(root)
        if problems:
            fail("\n".join(problems))
        # The README's drop-in in place, as an administrator puts it.
        drop_ins = os.path.join(root, "etc/systemd/system/vqdataserver.service.d")
        os.makedirs(drop_ins)
        shutil.copy(root + FIREWALL, drop_ins)
        # The unit files as systemd loads them from that root: every key
        # known, every program present and executable there.
        result = run(["systemd-analyze", "verify", "--man=no", "--root=" + root] + units)
        output = result.stdout + result.stderr
        if result.returncode != 0 or output.strip():
            fail("systemd-analyze verify:\n" + output)
        # The hardening as systemd rates it (0 safe to 10 exposed, the
        # threshold in tenths): what the units have today, 1.7 to 2.0.
        for unit in units:
            result = run(["systemd-analyze", "security", "--offline=yes", "--root=" + root, "--threshold=25",
                          "--no-pager", unit])
            if result.returncode != 0:
                fail("systemd-analyze security %s:\n%s%s" % (unit, result.stdout[-4000:], result.stderr))
            print(os.path.basename(unit), result.stdout.strip().splitlines()[-1])


# --- The servers from the unpacked packages ---------------------------------


def environment_file(path):
    """The variables of an EnvironmentFile as systemd reads it: KEY=VALUE
    lines, comments, quotes removed."""
    values = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in "#;":
                continue
            key, _, value = line.partition("=")
            words = shlex.split(value)
            values[key.strip()] = words[0] if len(words) == 1 else value.strip()
    return values


def unit_command(root, name):
    """ExecStart of the unit with $VAR replaced by its words from the options
    file, as systemd passes it (an unbraced variable is split at white space)."""
    settings = {}
    with open(os.path.join(root, "lib/systemd/system/%s.service" % name)) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            settings.setdefault(key, value)
    env_file = settings["EnvironmentFile"].lstrip("-")
    env = environment_file(root + env_file)
    argv = []
    for word in shlex.split(settings["ExecStart"]):
        if word.startswith("$") and not word.startswith("${"):
            argv.extend(env.get(word[1:], "").split())
        else:
            argv.append(word)
    return argv, settings


def relocate(argv, root, state):
    """The command with the packaged files taken from the scratch root and
    the state folders from a temporary one."""
    out = []
    for word in argv:
        if word.startswith("/usr/"):
            word = root + word
        elif word.startswith("/var/lib/"):
            word = os.path.join(state, word[len("/var/lib/"):])
            os.makedirs(word, exist_ok=True)
        out.append(word)
    return out


def set_option(argv, option, value):
    if option not in argv:
        fail("%s is not given in %s" % (option, argv))
    argv[argv.index(option) + 1] = str(value)


class Server:
    def __init__(self, argv, log_dir, name):
        self.argv = argv
        self.log = open(os.path.join(log_dir, name + ".log"), "w+")
        self.proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT,
                                     cwd=log_dir, env=scratch_env())

    def text(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return f.read()

    def wait_port(self, port, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                fail("%s ended with %d:\n%s" % (self.argv[0], self.proc.returncode, self.text()[-4000:]))
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.1)
        fail("%s does not listen on %d:\n%s" % (self.argv[0], port, self.text()[-4000:]))

    def stop(self):
        """SIGTERM, as systemd stops it: the exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(timeout=10)
                return "killed after SIGTERM"
        return self.proc.returncode


def scratch_env():
    """What a service gets: no paths into the build tree."""
    keep = ("PATH", "USER", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "VQ_NO_REALTIME", "LANG")
    return {k: v for k, v in os.environ.items() if k in keep}


def listening_addresses(port):
    """The local addresses of the sockets listening on a port (IPv4 as hex
    text of /proc/net/tcp, IPv6 of tcp6)."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                address, local_port = fields[1].split(":")
                if int(local_port, 16) == port and fields[3] == "0A":
                    found.append(address)
    return found


def c_client(root, work):
    """The C API example built against the unpacked libvqapi-dev through its
    pkg-config file."""
    # The unpacked root as pkg-config takes one: its paths below the root,
    # /usr/include among them.
    env = dict(os.environ, PKG_CONFIG_LIBDIR=root + LIBDIR + "/pkgconfig", PKG_CONFIG_SYSROOT_DIR=root,
               PKG_CONFIG_ALLOW_SYSTEM_CFLAGS="1", PKG_CONFIG_ALLOW_SYSTEM_LIBS="1")
    flags = run(["pkg-config", "--cflags", "--libs", "vqAPI"], env=env)
    if flags.returncode != 0:
        fail("pkg-config vqAPI from the package: " + flags.stderr)
    wanted = "-I%s/usr/include -L%s%s -lvqAPI" % (root, root, LIBDIR)
    if flags.stdout.split() != wanted.split():
        fail("pkg-config vqAPI from the package gives %r, not %r" % (flags.stdout.strip(), wanted))
    program = os.path.join(work, "vqAPIExample")
    cmd = ([os.environ.get("VQ_C_COMPILER", "cc"), "-std=c99"] + shlex.split(os.environ.get("VQ_EXAMPLE_CFLAGS", ""))
           + [os.path.join(SOURCE, "examples", "vqAPIExample.c")] + shlex.split(flags.stdout) + ["-lm"]
           + shlex.split(os.environ.get("VQ_EXAMPLE_LDFLAGS", "")) + ["-o", program])
    result = run(cmd)
    if result.returncode != 0:
        fail("building the example against the package failed:\n%s\n%s" % (" ".join(cmd), result.stderr))
    return program


def build_paths_in(root):
    """ELF files of the root whose RPATH or RUNPATH points into the build tree."""
    build = os.path.realpath(os.environ["VQ_BUILD_DIR"])
    found = []
    for path in elf_files(root):
        dynamic = run(["readelf", "-d", path]).stdout
        if build in dynamic or SOURCE in dynamic:
            found.append(path)
    return found


PRIORITY_WARNING = "Can not set process priority"
REALTIME_WARNING = "Couldn't set priority of thread"


def fifo_threads(pid):
    """The threads of the process that run at real-time priority (SCHED_FIFO)."""
    found = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, task)) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # Field 41 of stat, the 39th after the name.
        if int(fields[38]) == 1:
            found.append(int(task))
    return found


def check_priority():
    """The data server's service gives it the priorities it asks for: started
    as systemd starts it (the unit's Nice= and LimitRTPRIO= set, then the
    service's unprivileged user), it raises its process and a session's
    thread to real-time priority and warns of nothing; started without them
    it warns of both, at the default level, and says why."""
    need("dpkg-deb")
    if os.geteuid() != 0:
        print("skipped: only root can start a program as another user")
        sys.exit(SKIP)
    with tempfile.TemporaryDirectory(prefix="vqpkg-nice-") as work:
        os.chmod(work, 0o755)
        root = os.path.join(work, "root")
        unpack(root)
        argv, settings = unit_command(root, "vqdataserver")
        nice = int(settings.get("Nice", "0"))
        if nice >= 0:
            fail("vqdataserver.service sets no raised priority: Nice=%s" % settings.get("Nice"))
        # The device and session threads ask for SCHED_FIFO 50.
        rtprio = int(settings.get("LimitRTPRIO", "0"))
        if rtprio < 50:
            fail("vqdataserver.service gives no limit for the real-time priority its threads ask for (50): "
                 "LimitRTPRIO=%s" % settings.get("LimitRTPRIO"))
        # A limit above the current one takes CAP_SYS_RESOURCE, which systemd
        # has and a container's root may not.
        raisable = subprocess.run([sys.executable, "-c", "import resource; resource.setrlimit(resource.RLIMIT_RTPRIO, "
                                   "(%d, %d))" % (rtprio, rtprio)], capture_output=True).returncode == 0
        if not raisable:
            print("the unit's real-time limit is not applied (this process may not raise RLIMIT_RTPRIO): its threads' "
                  "priority is not checked")
        argv = relocate(argv, root, os.path.join(work, "state"))
        argv += ["--interface-ip", "0", "--interface-usb", "0", "--interface-pcie", "0"]
        problems = []
        # The tests' switch is off here: the priority asked for is the point.
        env = dict(scratch_env(), HOME="/nonexistent", USER="nobody")
        env.pop("VQ_NO_REALTIME", None)
        for value, limit, granted in ((nice, rtprio, True), (0, 0, False)):
            # Where the limit may not be raised, the unit's niceness alone.
            limit = limit if raisable or not granted else None
            port = vqsession.free_port()
            set_option(argv, "--port", port)

            def as_service(value=value, limit=limit):
                os.setpriority(os.PRIO_PROCESS, 0, value)
                if limit is not None:
                    resource.setrlimit(resource.RLIMIT_RTPRIO, (limit, limit))
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
            proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True, cwd="/", env=env, preexec_fn=as_service)
            lines = []
            fifo = []
            try:
                for line in proc.stdout:
                    lines.append(line)
                    if "Listening for client sessions" in line:
                        break
                # A session's thread asks for real-time priority once its handshake is done.
                with vqsession.Session("127.0.0.1", port) as session:
                    session.get("/vq/about/version")
                    toolsrun.wait_until(lambda: fifo_threads(proc.pid), 10 if granted and limit is not None else 1)
                    fifo = fifo_threads(proc.pid)
            finally:
                proc.send_signal(signal.SIGTERM)
                rest, _ = proc.communicate(timeout=30)
            text = "".join(lines) + rest
            said = "niceness %d, real-time limit %s: the data server" % (value, limit)
            if "Listening for client sessions" not in text:
                problems.append("%s did not start:\n%s" % (said, text[-3000:]))
            if (PRIORITY_WARNING in text) == granted:
                problems.append("%s %s %r:\n%s" % (said, "says" if granted else "does not say", PRIORITY_WARNING,
                                                   text[-3000:]))
            if granted and limit is not None and (REALTIME_WARNING in text or not fifo):
                problems.append("%s runs no thread at real-time priority:\n%s" % (said, text[-3000:]))
            if not granted and (fifo or "takes root, CAP_SYS_NICE or a real-time limit" not in text):
                problems.append("%s does not say why its threads run at normal priority:\n%s" % (said,
                                                                                                  text[-3000:]))
    if problems:
        fail("\n".join(problems))


# The README's options file line of an instrument at a fixed address.
FIXED_DEVICE = "    # /etc/default/vqdataserver: the instrument at a fixed address, connected at start"


def readme_device_args(address, serial):
    """The device options of the README's line for an instrument at a fixed
    address, with the simulated device's address and serial in place of the
    README's own (the port and the rest come from the shipped options file)."""
    with open(os.path.join(SOURCE, "README.md")) as f:
        lines = f.read().splitlines()
    if FIXED_DEVICE not in lines or not lines[lines.index(FIXED_DEVICE) + 1].startswith("    DAEMON_ARGS="):
        fail("README.md shows no options line below %r" % FIXED_DEVICE.strip())
    # The quoted value, then its words.
    words = " ".join(shlex.split(lines[lines.index(FIXED_DEVICE) + 1].strip().partition("=")[2])).split()
    out = []
    for option, value in zip(words, words[1:]):
        if option in ("--device-ip", "--device-serial"):
            out += [option, address if option == "--device-ip" else serial]
    return out


def check_scratch_root():
    need("dpkg-deb", "pkg-config", "readelf")
    sim = vqsimdevice.binary()
    if not sim:
        fail("VQ_SIMDEVICE does not name the simulated device")
    problems = []
    with tempfile.TemporaryDirectory(prefix="vqpkg-root-") as work:
        root = os.path.join(work, "root")
        state = os.path.join(work, "state")
        unpack(root)
        problems += ["%s looks into the build tree" % p for p in build_paths_in(root)]
        commands = {}
        for name in SERVERS:
            argv, settings = unit_command(root, name)
            commands[name] = relocate(argv, root, state)
            for key in ("StateDirectory", "LogsDirectory", "User"):
                if not settings.get(key, "").startswith(name):
                    problems.append("%s.service: %s=%s" % (name, key, settings.get(key)))

        # A mistake in an options file ends the server at once with its own message.
        for name in SERVERS:
            result = run(commands[name] + ["--no-such-option"], env=scratch_env(), cwd=work, timeout=60)
            if result.returncode == 0 or "no-such-option" not in result.stdout + result.stderr:
                problems.append("%s with an unknown option: %d %s%s" % (name, result.returncode, result.stdout,
                                                                        result.stderr))

        data_port, kt7_port, web_port = vqsession.free_port(), toolsrun.free_kt7_port(), vqsession.free_port()
        set_option(commands["vqdataserver"], "--port", data_port)
        set_option(commands["vqserverkt7"], "--port", kt7_port)
        set_option(commands["vqwebserver"], "--port", web_port)
        set_option(commands["vqwebserver"], "--server-port", data_port)
        client = c_client(root, work)
        with vqsimdevice.SimDevice(sim, ["--demod-rate", "1000"]) as device:
            # The device added as the README shows an administrator: a client
            # finds it connected.
            data = Server(commands["vqdataserver"] + readme_device_args(device.address, "dev0")
                          + ["--interface-usb", "0"], work, "vqdataserver")
            kt7 = Server(commands["vqserverkt7"], work, "vqserverkt7")
            servers = [data, kt7]
            try:
                data.wait_port(data_port)
                web = Server(commands["vqwebserver"], work, "vqwebserver")
                servers.insert(0, web)
                kt7.wait_port(kt7_port)
                web.wait_port(web_port)
                for name, port in (("vqdataserver", data_port), ("vqserverkt7", kt7_port),
                                   ("vqwebserver", web_port)):
                    addresses = listening_addresses(port)
                    if addresses != ["0100007F"]:
                        problems.append("%s listens on %s, not on 127.0.0.1 alone" % (name, addresses))

                result = run([client, "127.0.0.1", str(data_port), "dev0"], cwd=work, timeout=120,
                             env=dict(scratch_env(), LD_LIBRARY_PATH=root + LIBDIR))
                if result.returncode != 0 or "/DEV0/DEMODS/0/TIMECONSTANT" not in result.stdout \
                        or "time stamps increasing" not in result.stdout:
                    problems.append("the C API client against the data server: %d\n%s%s" % (
                        result.returncode, result.stdout[-3000:], result.stderr[-3000:]))

                for path, text in (("/", "<title>Lock-in Web Interface"), ("/lib/jquery/jquery.min.js", "jQuery")):
                    conn = http.client.HTTPConnection("127.0.0.1", web_port, timeout=30)
                    conn.request("GET", path)
                    reply = conn.getresponse()
                    body = reply.read().decode("utf-8", "replace")
                    conn.close()
                    if reply.status != 200 or text not in body:
                        problems.append("web server GET %s: %d %s" % (path, reply.status, body[:300]))

                with socket.create_connection(("127.0.0.1", kt7_port), timeout=10) as s:
                    reader = s.makefile("rb")
                    banner = reader.readline().decode(errors="replace")
                    s.sendall(b"/vq/about/version ?\r\n")
                    answer = reader.readline().decode(errors="replace")
                if not banner.startswith("vqServer V") or not answer.startswith("/VQ/ABOUT/VERSION:"):
                    problems.append("vqServerKT7 said %r, then %r" % (banner, answer))
            finally:
                # In the order systemd stops them: the web server before the data server.
                for server in servers:
                    status = server.stop()
                    if status != 0:
                        problems.append("%s after SIGTERM: %s\n%s" % (server.argv[0], status,
                                                                     server.text()[-3000:]))
    if problems:
        fail("\n".join(problems))


def check_release():
    """tools/package refuses, before it builds or removes anything, a release
    the changelog lacks and one older than its newest entry (today's code
    under an old version); run in a copy of what it reads."""
    newest = int(VERSION.rsplit("-", 1)[1])
    version = VERSION.rsplit("-", 1)[0]
    problems = []
    with tempfile.TemporaryDirectory(prefix="vqpkg-release-") as work:
        for part in ("tools/package", "packaging/changelog", "CMakeLists.txt"):
            os.makedirs(os.path.dirname(os.path.join(work, part)), exist_ok=True)
            shutil.copy(os.path.join(SOURCE, part), os.path.join(work, part))
        kept = os.path.join(work, "build", "packages", "vqdataserver_%s_amd64.deb" % VERSION)
        os.makedirs(os.path.dirname(kept))
        with open(kept, "w") as f:
            f.write("an earlier run's package")
        cases = (
            ("1" if newest > 1 else None, "is older than the changelog's newest, %s: today's code would carry an old "
             "version" % VERSION, "dch -c packaging/changelog -v %s-%d" % (version, newest + 1)),
            (str(newest + 5), "has no entry for release %s-%d: add one first" % (version, newest + 5),
             "dch -c packaging/changelog -v %s-%d" % (version, newest + 5)),
        )
        for release, said, how in cases:
            if release is None:
                continue
            result = run(["bash", os.path.join(work, "tools", "package"), "--release", release], cwd=work,
                         timeout=60)
            if result.returncode != 2 or said not in result.stderr or how not in result.stderr:
                problems.append("--release %s: %d %s%s" % (release, result.returncode, result.stdout, result.stderr))
            if not os.path.exists(kept) or os.path.exists(os.path.join(work, "build", "release")):
                problems.append("--release %s touched build/ before it refused" % release)
    if problems:
        fail("\n".join(problems))


CHECKS = {"removal": check_removal, "release": check_release, "build": check_build, "contents": check_contents, "udev": check_udev, "hardening": check_hardening,
          "python": check_python, "reproducible": check_reproducible, "upgrade": check_upgrade,
          "priority": check_priority, "lintian": check_lintian, "units": check_units,
          "scratch_root": check_scratch_root}

if __name__ == "__main__":
    CHECKS[sys.argv[1]]()
