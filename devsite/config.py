"""Reads the installation's site.ini: the hosts to serve, the keys and the FTP accounts.

Every host must be a loopback address: the emulator never listens anywhere else.
"""

import configparser
import ipaddress


class ConfigError(Exception):
    pass


class Listener:
    """One listening address and the host roles served on it."""

    def __init__(self, host, port, kind):
        self.host = host
        self.port = port
        self.kind = kind  # "http", "ftp" or "upload" (both on one port)
        self.roles = []

    def text(self):
        host = "[%s]" % self.host if ":" in self.host else self.host
        return "%s:%d" % (host, self.port)


class SiteConfig:
    """The parts of site.ini that the emulator uses."""

    def __init__(self, path):
        parser = configparser.ConfigParser(interpolation=None, comment_prefixes=(";", "#"))
        parser.optionxform = str
        if not parser.read(path, encoding="utf-8"):
            raise ConfigError("cannot read %s" % path)
        if not parser.has_section("hosts"):
            raise ConfigError("%s has no [hosts] section" % path)
        self.path = path
        self.ini = parser
        self.keys = dict(parser["keys"]) if parser.has_section("keys") else {}
        self.accounts = _accounts(parser)
        self.listeners = _listeners(parser["hosts"])
        # The upload hosts' roles and host texts, in the order of [hosts].
        self.upload_hosts = [(role, text.strip()) for role, text in parser["hosts"].items()
                             if listener_kind(role) == "upload"]

    def value(self, section, key, default=""):
        return self.ini.get(section, key, fallback=default)


def _accounts(parser):
    """FTP accounts: every key "<name>_user" of [ftp] with its "<name>_password"."""
    accounts = {}
    if not parser.has_section("ftp"):
        return accounts
    ftp = parser["ftp"]
    for key, user in ftp.items():
        if key.endswith("_user"):
            name = key[: -len("_user")]
            accounts[name] = (user, ftp.get(name + "_password", ""))
    return accounts


def split_host(text):
    """Splits "host:port" (or "[v6]:port") into a loopback address and a port number."""
    text = text.strip()
    if text.startswith("["):
        host, _, rest = text[1:].partition("]")
        port = rest[1:] if rest.startswith(":") else ""
    else:
        host, _, port = text.rpartition(":")
    if not host or not port.isdigit() or not 0 < int(port) < 65536:
        raise ConfigError('host "%s" is not "address:port"' % text)
    if host == "localhost":
        host = "127.0.0.1"
    try:
        address = ipaddress.ip_address(host)
    except ValueError:
        raise ConfigError('host "%s": only loopback addresses are served, not names' % text)
    if not address.is_loopback:
        raise ConfigError('host "%s": refusing to bind a non-loopback address' % text)
    return str(address), int(port)


UPLOAD_HOST_PREFIX = "upload_host"  # upload_host1, upload_host2, ...: HTTP and FTP on one port


def listener_kind(role):
    if role.endswith("_ftp"):
        return "ftp"
    return "upload" if role.startswith(UPLOAD_HOST_PREFIX) else "http"


def _listeners(hosts):
    """Groups the roles by address. FTP roles (names ending in "_ftp") may share a port;
    two HTTP roles on one port could not be told apart, so that is an error, and an upload
    host (a role starting with "upload_host") has its port to itself."""
    by_address = {}
    for role, text in hosts.items():
        host, port = split_host(text)
        kind = listener_kind(role)
        listener = by_address.setdefault((host, port), Listener(host, port, kind))
        if listener.kind != kind or (kind != "ftp" and listener.roles):
            raise ConfigError("%s and %s share %s" % (listener.roles[0], role, listener.text()))
        listener.roles.append(role)
    return list(by_address.values())
