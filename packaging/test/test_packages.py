"""Checks of the Debian packages, built by CPack from this build tree.

    test_packages.py build        # cpack into VQ_PACKAGE_DIR (the fixture of the others)
    test_packages.py contents     # each package holds exactly its files, the README names them,
                                  # the udev rule names the USB ids of the USB layer
    test_packages.py lintian      # no errors, no warnings but those listed below with why
    test_packages.py units        # systemd-analyze verify and security of the units
    test_packages.py scratch_root # the servers run from the unpacked packages

Environment: VQ_BUILD_DIR (the build tree), VQ_PACKAGE_DIR (where the .deb
files go), VQ_SOURCE_DIR, VQ_LIBDIR, VQ_SIMDEVICE, VQ_C_COMPILER,
VQ_EXAMPLE_CFLAGS, VQ_EXAMPLE_LDFLAGS. A missing tool skips its check
(status 77); tools/test installs them all. Nothing leaves the loopback
interface: the data server probes only the simulated device's loopback
address.
"""

import fnmatch
import glob
import http.client
import os
import re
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
VERSION = "15.1.0-1"
LIBDIR = "/usr/" + os.environ.get("VQ_LIBDIR", "lib")
SERVERS = ["vqdataserver", "vqserverkt7", "vqwebserver"]


def octave_site_dirs():
    """The folders GNU Octave itself searches for compiled functions."""
    if not shutil.which("octave-cli"):
        return []
    out = subprocess.run(["octave-cli", "--no-gui", "--norc", "--eval", "disp(path)"], capture_output=True,
                         text=True, timeout=120).stdout
    return [d for d in out.strip().split(":") if "/site/" in d and "/oct/" in d]


def service_files(name):
    files = ["/lib/systemd/system/%s.service" % name, "/etc/default/%s" % name, "/usr/lib/sysusers.d/%s.conf" % name]
    return files + doc_files(name)


def doc_files(name):
    return ["/usr/share/doc/%s/copyright" % name, "/usr/share/doc/%s/changelog.Debian.gz" % name]


# Package: the patterns its files must match, every pattern at least once.
EXPECTED = {
    "vqdataserver": ["/usr/bin/vqDataServer"] + service_files("vqdataserver"),
    "vqserverkt7": ["/usr/bin/vqServerKT7", "/lib/udev/rules.d/60-vqserverkt7.rules"] + service_files("vqserverkt7"),
    "vqwebserver": ["/usr/bin/vqWebServer", "/usr/share/vqwebserver/html/index.html",
                    "/usr/share/vqwebserver/html/lib/jquery/jquery.min.js", "/usr/share/vqwebserver/html/*"]
    + service_files("vqwebserver"),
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
    "octave-vqdaq": ["libc6", "octave ("],
    "python3-norvex": ["python3"],
}

# Warnings lintian may give, the packages that may give them, and why they stay.
LINTIAN_WARNINGS_KEPT = {
    "no-manual-page": (SERVERS, "the programs document themselves with --help and the README"),
    "initial-upload-closes-no-bugs": (list(EXPECTED), "the packages are not uploaded to the Debian archive"),
    "embedded-javascript-library": (["vqwebserver"], "the web server serves only files inside its page folder, "
                                    "so jquery is copied there from libjs-jquery when it is built"),
    "appstream-metadata-missing-modalias-provide": (["vqserverkt7"], "no AppStream metadata for software centres"),
    "link-to-shared-library-in-wrong-package": (["libvqlv15"], "LabVIEW loads the library by its plain name "
                                                "libvqLV.so, so that link belongs to the library's package"),
    "maintscript-calls-ldconfig": (["libvqapi15", "libvqlv15"], "CPack writes these ldconfig calls into every "
                                   "library package; the packages' ldconfig trigger does the same"),
    "pkg-config-unavailable-for-cross-compilation": (["libvqapi-dev"], "the libraries are built for one "
                                                     "architecture, in /usr/lib as in a plain install"),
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


def check_build():
    need("cpack", "dpkg-shlibdeps", "file", "dpkg-deb")
    out = package_dir()
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    build = os.environ["VQ_BUILD_DIR"]
    result = run(["cpack", "-G", "DEB", "-B", os.path.join(out, "cpack"), "--config",
                  os.path.join(build, "CPackConfig.cmake")], cwd=build)
    if result.returncode != 0:
        fail("cpack failed:\n" + result.stdout[-6000:] + result.stderr[-6000:])
    for deb in glob.glob(os.path.join(out, "cpack", "*.deb")):
        shutil.move(deb, out)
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


def usb_rule_problems(deb):
    """The udev rule names the first family's USB ids as the USB layer
    knows them, and gives the device to the older server's group."""
    header = os.path.join(SOURCE, "data-server", "vqAsyncIO", "Interface_LibUSB", "src", "main", "include", "USBFamilies.hpp")
    with open(header) as f:
        code = f.read()
    vendor = int(re.search(r"kUSBVendorId = (0x[0-9A-Fa-f]+)", code).group(1), 16)
    product = int(re.search(r"struct USBKT7 \{.*?productId = (\d+)", code, re.S).group(1))
    with tempfile.TemporaryDirectory(prefix="vqpkg-rule-") as root:
        run(["dpkg-deb", "-x", deb, root])
        with open(os.path.join(root, "lib/udev/rules.d/60-vqserverkt7.rules")) as f:
            rules = [line for line in f if line.strip() and not line.startswith("#")]
    wanted = ['ATTR{idVendor}=="%04x"' % vendor, 'ATTR{idProduct}=="%04x"' % product, 'GROUP="vqserverkt7"',
              'MODE="0660"', 'SUBSYSTEM=="usb"']
    if len(rules) != 1 or not all(w in rules[0] for w in wanted):
        return ["60-vqserverkt7.rules: %r lacks one of %s" % (rules, wanted)]
    return []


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
    if "vqserverkt7" in built:
        problems += usb_rule_problems(built["vqserverkt7"])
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


def unpack(root):
    for deb in packages().values():
        result = run(["dpkg-deb", "-x", deb, root])
        if result.returncode != 0:
            fail("dpkg-deb -x %s: %s" % (deb, result.stderr))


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
    env = dict(os.environ, PKG_CONFIG_PATH=root + LIBDIR + "/pkgconfig")
    flags = run(["pkg-config", "--cflags", "--libs", "vqAPI"], env=env)
    if flags.returncode != 0:
        fail("pkg-config vqAPI from the package: " + flags.stderr)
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
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
            dynamic = run(["readelf", "-d", path]).stdout
            if build in dynamic or SOURCE in dynamic:
                found.append(path)
    return found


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
            # The device added as an administrator adds it in the options file.
            data = Server(commands["vqdataserver"] + ["--device-ip", device.address, "--interface-usb", "0",
                                                      "--device-serial", "dev0"], work, "vqdataserver")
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


CHECKS = {"build": check_build, "contents": check_contents, "lintian": check_lintian, "units": check_units,
          "scratch_root": check_scratch_root}

if __name__ == "__main__":
    CHECKS[sys.argv[1]]()
