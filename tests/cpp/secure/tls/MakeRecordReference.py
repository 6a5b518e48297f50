#!/usr/bin/python3
"""Writes ScLayersReference.inc: TLS records protected by python3-cryptography and hmac
from fixed keys, the references of ScLayersTest.cpp. Keys, IVs and MAC keys are the byte
runs Run(n, start) (start, start + 1, ...); every "random" byte of the record layer is 0x5A
(the test installs a fixed generator). Run from anywhere; the file is written beside this
script."""
import hashlib
import hmac
import os
import warnings

warnings.filterwarnings('ignore')
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305  # noqa: E402

RANDOM = 0x5A
APP, HS, ALERT = 23, 22, 21


def run(n, start):
    return bytes((start + i) & 0xFF for i in range(n))


def seq8(s):
    return s.to_bytes(8, 'big')


def header(t, ver, n):
    return bytes([t]) + ver + n.to_bytes(2, 'big')


def xor_nonce(iv, s):
    return bytes(a ^ b for a, b in zip(iv, bytes(4) + seq8(s)))


def rc4(key, data):
    S = list(range(256))
    j = 0
    for i in range(256):
        j = (j + S[i] + key[i % len(key)]) & 0xFF
        S[i], S[j] = S[j], S[i]
    i = j = 0
    out = bytearray()
    for b in data:
        i = (i + 1) & 0xFF
        j = (j + S[i]) & 0xFF
        S[i], S[j] = S[j], S[i]
        out.append(b ^ S[(S[i] + S[j]) & 0xFF])
    return bytes(out)


MSGS = [(APP, b'hello, record layer'), (HS, run(40, 0x30)), (APP, b'')]
V12, V13, V10, V30 = b'\x03\x03', b'\x03\x03', b'\x03\x01', b'\x03\x00'


def tls13_gcm(key, iv, msgs=MSGS, inner_pad=b''):
    out = b''
    for s, (t, m) in enumerate(msgs):
        inner = m + bytes([t]) + inner_pad
        h = header(APP, V13, len(inner) + 16)
        out += h + AESGCM(key).encrypt(xor_nonce(iv, s), inner, h)
    return out


def tls12_aes_gcm(key, iv4):
    out = b''
    explicit = int.from_bytes(bytes([RANDOM]) * 8, 'big')
    for s, (t, m) in enumerate(MSGS):
        e = (explicit + s).to_bytes(8, 'big')
        aad = seq8(s) + bytes([t]) + V12 + len(m).to_bytes(2, 'big')
        body = e + AESGCM(key).encrypt(iv4 + e, m, aad)
        out += header(t, V12, len(body)) + body
    return out


def tls12_chacha(key, iv):
    out = b''
    for s, (t, m) in enumerate(MSGS):
        aad = seq8(s) + bytes([t]) + V12 + len(m).to_bytes(2, 'big')
        body = ChaCha20Poly1305(key).encrypt(xor_nonce(iv, s), m, aad)
        out += header(t, V12, len(body)) + body
    return out


def mac_sha1(mac_key, s, t, ver, m, ssl3=False):
    if ssl3:
        data = seq8(s) + bytes([t]) + len(m).to_bytes(2, 'big') + m
    else:
        data = seq8(s) + bytes([t]) + ver + len(m).to_bytes(2, 'big') + m
    return hmac.new(mac_key, data, hashlib.sha1).digest()


def cbc_body(m, mac, ssl3=False, pad_value=None):
    n = (16 - (len(m) + len(mac) + 1) % 16) % 16
    fill = RANDOM if ssl3 else n
    if pad_value is not None:
        fill = pad_value
    return m + mac + bytes([fill]) * n + bytes([n])


def cbc_records(key, iv, mac_key, ver, explicit, ssl3=False):
    out = b''
    chain = iv
    for s, (t, m) in enumerate(MSGS):
        plain = cbc_body(m, mac_sha1(mac_key, s, t, ver, m, ssl3), ssl3)
        if explicit:
            e = bytes([RANDOM]) * 16
            enc = Cipher(algorithms.AES(key), modes.CBC(e)).encryptor()
            body = e + enc.update(plain) + enc.finalize()
        else:
            enc = Cipher(algorithms.AES(key), modes.CBC(chain)).encryptor()
            body = enc.update(plain) + enc.finalize()
            chain = body[-16:]
        out += header(t, ver, len(body)) + body
    return out


def cbc_one(key, mac_key, plain_after_iv):
    e = bytes([RANDOM]) * 16
    enc = Cipher(algorithms.AES(key), modes.CBC(e)).encryptor()
    body = e + enc.update(plain_after_iv) + enc.finalize()
    return header(APP, V12, len(body)) + body


def rc4_records(key, mac_key):
    stream = b''
    out = []
    for s, (t, m) in enumerate(MSGS):
        stream += m + mac_sha1(mac_key, s, t, V10, m)
        out.append((t, len(m) + 20))
    enc = rc4(key, stream)
    res = b''
    pos = 0
    for t, n in out:
        res += header(t, V10, n) + enc[pos:pos + n]
        pos += n
    return res


K16, IV12, IV4, K32, MACK = run(16, 1), run(12, 0x40), run(4, 0x40), run(32, 0x80), run(20, 0xC0)
IV16 = run(16, 0x60)

refs = {
    'kTls13AesGcm': tls13_gcm(K16, IV12),
    'kTls12AesGcm': tls12_aes_gcm(K16, IV4),
    'kTls12ChaCha': tls12_chacha(K32, IV12),
    'kTls12AesCbcSha': cbc_records(K16, IV16, MACK, V12, True),
    'kTls10AesCbcSha': cbc_records(K16, IV16, MACK, V10, False),
    'kSsl3AesCbcSha': cbc_records(K16, IV16, MACK, V30, False, ssl3=True),
    'kTls10Rc4Sha': rc4_records(K16, MACK),
}
# Bad records, each the first record its reader sees (sequence 0).
m = b'abc'
mac0 = mac_sha1(MACK, 0, APP, V12, m)
refs['kBadCbcPadding'] = cbc_one(K16, MACK, cbc_body(m, mac0, pad_value=7))
refs['kBadCbcPaddingTooLong'] = cbc_one(K16, MACK, (m + mac0 + bytes(8))[:31] + b'\xff')
refs['kBadTls13AllZero'] = tls13_gcm(K16, IV12, [(0, b'')], inner_pad=b'\x00\x00')
refs['kBadTls13InnerCcs'] = tls13_gcm(K16, IV12, [(20, b'\x01')])

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'ScLayersReference.inc'), 'w') as f:
    f.write('// Generated by MakeRecordReference.py; do not edit.\n')
    for name, value in refs.items():
        f.write(f'constexpr const char* {name} =\n')
        h = value.hex()
        for i in range(0, len(h), 96):
            f.write(f'    "{h[i:i + 96]}"\n')
        f.write('    "";\n')
