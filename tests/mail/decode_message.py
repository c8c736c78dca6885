"""Reads a mail message with Python's own parser and prints what a mail
reader would show, as JSON: From, Subject, the To addresses, Content-Type,
Date, and the body decoded from GB18030."""
import email
import email.policy
import email.utils
import json
import sys

raw = open(sys.argv[1], 'rb').read()
msg = email.message_from_bytes(raw, policy=email.policy.default)
to = msg['To']
date = msg['Date']
body = raw.split(b'\r\n\r\n', 1)[1] if b'\r\n\r\n' in raw else raw.split(b'\n\n', 1)[1]
print(json.dumps({
    'from': str(msg['From']) if msg['From'] is not None else None,
    'subject': str(msg['Subject']) if msg['Subject'] is not None else None,
    'to': [[a.display_name, a.addr_spec] for a in to.addresses] if to is not None else [],
    'to_raw': msg.get('To', failobj=None) and str(msg['To']),
    'content_type': msg.get_content_type(),
    'charset': msg.get_param('charset'),
    'date': date.datetime.isoformat() if date is not None else None,
    'defects': [type(d).__name__ for d in msg.defects] + [type(d).__name__ for h in ('To', 'Subject', 'From') if msg[h] is not None for d in msg[h].defects],
    'header_names': list(msg.keys()),
    'body': body.decode('gb18030'),
}))
