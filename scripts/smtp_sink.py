"""aiosmtpd handler of run.sh's demo mail sink and of the tests: AUTH (PLAIN or LOGIN) with one
account, every message stored in a numbered folder with its parts decoded by Python's own e-mail
package.

Run, with this folder on PYTHONPATH:
python3 -m aiosmtpd -n -l 127.0.0.1:PORT --tlscert C --tlskey K -c smtp_sink.Sink OUTDIR USER PASSWORD
"""
import base64
import binascii
import json
import os

from aiosmtpd.smtp import MISSING, AuthResult
from email import policy
from email.parser import BytesParser


class Sink:
    def __init__(self, outdir, user, password):
        self.outdir = outdir
        self.user = user.encode()
        self.password = password.encode()
        os.makedirs(outdir, exist_ok=True)

    @classmethod
    def from_cli(cls, parser, *args):
        if len(args) != 3:
            parser.error("smtp_sink.Sink needs OUTDIR USER PASSWORD")
        return cls(*args)

    def _check(self, user, password):
        return AuthResult(success=(user == self.user and password == self.password), handled=False)

    @staticmethod
    def _b64(text):
        try:
            return base64.b64decode(text, validate=True)
        except (binascii.Error, ValueError):
            return None

    async def auth_PLAIN(self, server, args):
        if len(args) == 1:
            response = await server.challenge_auth("", encode_to_b64=False)
            if response is MISSING:
                return AuthResult(success=False, handled=True)
        else:
            response = self._b64(args[1])
        parts = (response or b"").split(b"\0")
        if len(parts) != 3:
            return AuthResult(success=False, handled=False)
        return self._check(parts[1], parts[2])

    async def auth_LOGIN(self, server, args):
        if len(args) == 2:
            user = self._b64(args[1])
        else:
            user = await server.challenge_auth("Username:")
        if user is MISSING or user is None:
            return AuthResult(success=False, handled=True)
        password = await server.challenge_auth("Password:")
        if password is MISSING:
            return AuthResult(success=False, handled=True)
        return self._check(user, password)

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if not session.authenticated:
            return "530 5.7.0 Authentication required"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        index = len([n for n in os.listdir(self.outdir) if not n.startswith(".")])
        tmp = os.path.join(self.outdir, ".%04d" % index)
        os.makedirs(os.path.join(tmp, "attachments"))
        raw = envelope.original_content or envelope.content
        with open(os.path.join(tmp, "raw.eml"), "wb") as f:
            f.write(raw)
        msg = BytesParser(policy=policy.default).parsebytes(raw)
        body = msg.get_body(("plain",))
        info = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "subject": str(msg["subject"]),
            "from": str(msg["from"]),
            "to": str(msg["to"]),
            "body": body.get_content().replace("\r\n", "\n") if body is not None else None,
            "body_charset": body.get_content_charset() if body is not None else None,
            "attachments": [],
        }
        for part in msg.iter_attachments():
            name = part.get_filename()
            data = part.get_payload(decode=True)
            with open(os.path.join(tmp, "attachments", name), "wb") as f:
                f.write(data)
            info["attachments"].append({"filename": name,
                                        "disposition": part.get_content_disposition(),
                                        "content_type": part.get_content_type()})
        with open(os.path.join(tmp, "info.json"), "w", encoding="utf-8") as f:
            json.dump(info, f, ensure_ascii=False)
        # Renamed last, so a reader never sees a half-written message.
        os.rename(tmp, os.path.join(self.outdir, "%04d" % index))
        return "250 Message accepted"
