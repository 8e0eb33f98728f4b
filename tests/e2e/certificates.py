"""A certificate authority made for one test run, with the openssl command,
for the fake service over TLS."""

import os
import ssl
import subprocess


class CertificateAuthority:
    """A certificate authority made for one test run, in `folder`, with a
    server certificate for the given names (DNS names and IP addresses)."""

    def __init__(self, folder, names=("IP:127.0.0.1", "DNS:localhost")):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.ca_cert = os.path.join(folder, "ca.pem")
        self.ca_dir = os.path.join(folder, "ca-dir")
        ca_key = os.path.join(folder, "ca.key")
        self._openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                      "-nodes", "-keyout", ca_key, "-out", self.ca_cert, "-days", "2",
                      "-subj", "/CN=Quorvik test authority",
                      "-addext", "basicConstraints=critical,CA:TRUE",
                      "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        os.makedirs(self.ca_dir)
        with open(self.ca_cert, "rb") as src, \
                open(os.path.join(self.ca_dir, "ca.pem"), "wb") as dst:
            dst.write(src.read())
        self._openssl("rehash", self.ca_dir)
        self._ca_key = ca_key
        self.server = self.issue("server", names)

    def issue(self, name, names):
        """Signs a server certificate for `names`; returns (cert, key) paths."""
        key = os.path.join(self.folder, f"{name}.key")
        csr = os.path.join(self.folder, f"{name}.csr")
        cert = os.path.join(self.folder, f"{name}.pem")
        extensions = os.path.join(self.folder, f"{name}.ext")
        with open(extensions, "w") as f:
            f.write(f"subjectAltName={','.join(names)}\n"
                    "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        self._openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                      "-keyout", key, "-out", csr, "-subj", f"/CN={name}")
        self._openssl("x509", "-req", "-in", csr, "-CA", self.ca_cert, "-CAkey", self._ca_key,
                      "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", extensions)
        return cert, key

    def server_context(self, certificate=None):
        cert, key = certificate or self.server
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        return context

    @staticmethod
    def _openssl(*args):
        subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE)
