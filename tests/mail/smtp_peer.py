"""A real SMTP server for the delivery tests: aiosmtpd on 127.0.0.1 that
requires AUTH (LOGIN or PLAIN, without TLS) for one fixed user, and saves
every message it receives to OUT and its envelope to OUT.envelope.json.
Prints its port, then serves until its standard input closes.

    smtp_peer.py OUT USER PASSWORD
"""
import json
import warnings
import os
import socket
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

warnings.simplefilter('ignore')
# The client sends its login as GBK bytes, so the account is kept in GBK.
out, user, password = sys.argv[1], sys.argv[2].encode('gb18030'), sys.argv[3].encode('gb18030')


class Handler:
    async def handle_DATA(self, server, session, envelope):
        with open(out + '.tmp', 'wb') as f:
            f.write(envelope.original_content)
        os.replace(out + '.tmp', out)
        with open(out + '.envelope.json', 'w') as f:
            json.dump({'mail_from': envelope.mail_from, 'rcpt_tos': envelope.rcpt_tos,
                       'auth': logins.get(id(session))}, f)
        return '250 Message accepted'


logins = {}  # session -> [mechanism, user] of its successful login


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == user
          and auth_data.password == password)
    if ok:
        logins[id(session)] = [mechanism, auth_data.login.decode('gb18030')]
    return AuthResult(success=ok, handled=False)


probe = socket.socket()
probe.bind(('127.0.0.1', 0))
port = probe.getsockname()[1]
probe.close()
controller = Controller(Handler(), hostname='127.0.0.1', port=port, authenticator=authenticator,
                        auth_required=True, auth_require_tls=False)
controller.start()
print(port, flush=True)
sys.stdin.read()
controller.stop()
