#!/usr/bin/python3
"""Writes CipherReference.inc: cipher texts made by the openssl command and by
python3-cryptography (each row by every tool that has the cipher, which must
agree), and bcrypt hashes made by python3-bcrypt, over keys, IVs and data that
the C++ tests regenerate with the seeded generator TestBytes (CryptoTestUtils.h).

Needs openssl (with the legacy provider), python3-cryptography and
python3-bcrypt. Run from anywhere; the file is written beside this script."""
import hashlib
import os
import subprocess
import warnings

warnings.filterwarnings('ignore')
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305  # noqa: E402
import bcrypt  # noqa: E402

MASK = (1 << 64) - 1


def test_bytes(seed, n):
    x = seed & MASK
    out = bytearray(n)
    for i in range(n):
        x = (x * 6364136223846793005 + 1442695040888963407) & MASK
        out[i] = x >> 56
    return bytes(out)


BLOCK = {'aes': 16, 'des': 8, '3des': 8, 'blowfish': 8, 'cast128': 8, 'rc2': 8, 'rc4': 32}
LEGACY = ['-provider', 'legacy', '-provider', 'default']


def openssl_name(cipher, mode, key_len):
    """The openssl enc cipher for the row, or None when openssl has none."""
    if cipher == 'aes':
        return 'aes-%d-%s' % (key_len * 8, mode)
    if cipher == '3des':
        base = 'des-ede3' if key_len == 24 else 'des-ede'
        return base if mode == 'ecb' else base + '-cbc'
    if cipher == 'rc4':
        return {5: 'rc4-40', 16: 'rc4'}.get(key_len)
    if cipher == 'rc2':
        # openssl keeps the key length as the effective length only for these
        if key_len == 16:
            return 'rc2-' + mode
        return {5: 'rc2-40-cbc', 8: 'rc2-64-cbc'}.get(key_len) if mode == 'cbc' else None
    base = {'des': 'des', 'blowfish': 'bf', 'cast128': 'cast5'}[cipher]
    if key_len != {'des': 8, 'blowfish': 16, 'cast128': 16}[cipher]:
        return None
    return '%s-%s' % (base, mode)


def by_openssl(cipher, mode, key, iv, data):
    name = openssl_name(cipher, mode, len(key))
    if name is None:
        return None
    cmd = ['openssl', 'enc', '-' + name, '-nopad', '-K', key.hex()]
    if mode != 'ecb' and cipher != 'rc4':
        cmd += ['-iv', iv.hex()]
    if cipher not in ('aes', '3des'):
        cmd += LEGACY
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout


def by_python(cipher, mode, key, iv, data):
    algo = {'aes': algorithms.AES, '3des': algorithms.TripleDES, 'des': algorithms.TripleDES,
            'blowfish': algorithms.Blowfish, 'cast128': algorithms.CAST5,
            'rc4': algorithms.ARC4}.get(cipher)
    if algo is None:
        return None
    if cipher == 'rc4':
        enc = Cipher(algo(key), None).encryptor()
    else:
        m = {'ecb': lambda: modes.ECB(), 'cbc': lambda: modes.CBC(iv), 'ctr': lambda: modes.CTR(iv)}[mode]()
        enc = Cipher(algo(key), m).encryptor()
    return enc.update(data) + enc.finalize()


def block_rows():
    cases = []
    for kl in (16, 24, 32):
        for mode in ('ecb', 'cbc'):
            cases += [('aes', mode, kl, n) for n in (16, 48, 256)]
        cases += [('aes', 'ctr', kl, n) for n in (1, 31, 100)]
    for cipher, keys in (('des', (8,)), ('3des', (16, 24)), ('blowfish', (4, 7, 16, 56)),
                         ('cast128', (5, 10, 11, 16)), ('rc2', (16,))):
        for kl in keys:
            for mode in ('ecb', 'cbc'):
                cases += [(cipher, mode, kl, n) for n in (8, 40, 136)]
    cases += [('rc2', 'cbc', kl, n) for kl in (5, 8) for n in (8, 64)]
    cases += [('rc4', 'ecb', kl, n) for kl in (5, 7, 16, 32) for n in (1, 31, 32, 100, 1000)]
    rows = []
    for i, (cipher, mode, kl, n) in enumerate(cases):
        seed = 100 + 3 * i
        key, iv, data = test_bytes(seed, kl), test_bytes(seed + 1, BLOCK[cipher]), test_bytes(seed + 2, n)
        results = {}
        for tool, fn in (('openssl', by_openssl), ('cryptography', by_python)):
            r = fn(cipher, mode, key, iv, data)
            if r is not None:
                results[tool] = r
        assert results, (cipher, mode, kl)
        values = set(results.values())
        assert len(values) == 1, (cipher, mode, kl, n, results)
        rows.append((cipher, mode, kl, n, seed, values.pop(), '+'.join(sorted(results))))
    return rows


AEAD_KEY_SEED, AEAD_IV_SEED, AEAD_AAD_SEED, AEAD_DATA_SEED = 11, 12, 13, 14
AEAD_MAX_AAD, AEAD_MAX_DATA = 40, 100


def aead_sweep(make):
    """Per additional-data length a: SHA-256 over cipher text || tag for every
    message length 0..AEAD_MAX_DATA."""
    aad_all, data_all = test_bytes(AEAD_AAD_SEED, AEAD_MAX_AAD), test_bytes(AEAD_DATA_SEED, AEAD_MAX_DATA)
    rows = []
    for a in range(AEAD_MAX_AAD + 1):
        h = hashlib.sha256()
        for m in range(AEAD_MAX_DATA + 1):
            h.update(make(data_all[:m], aad_all[:a]))
        rows.append(h.hexdigest())
    return rows


def gcm_iv_rows():
    rows = []
    for i, (kl, ivl, a, m) in enumerate([(16, 8, 0, 0), (16, 8, 20, 60), (16, 13, 16, 33), (24, 15, 7, 100),
                                         (32, 16, 40, 64), (32, 16, 0, 17), (16, 12, 20, 60)]):
        seed = 500 + 4 * i
        key, iv, aad, data = (test_bytes(seed, kl), test_bytes(seed + 1, ivl), test_bytes(seed + 2, a),
                              test_bytes(seed + 3, m))
        out = AESGCM(key).encrypt(iv, data, aad)
        rows.append((kl, ivl, a, m, seed, out[:-16], out[-16:]))
    return rows


def bcrypt_rows():
    rows = []
    for i, (password, cost) in enumerate([(b'', 4), (b'a', 4), (b'abc', 5), (b'correct horse battery staple', 4),
                                          (bytes(range(1, 72)), 4), (b'x' * 80, 4)]):
        salt = test_bytes(700 + i, 16)
        text = bcrypt.hashpw(password, b'$2b$%02d$' % cost + bcrypt_b64(salt)[:22])
        assert bcrypt_unb64(text[7:29], 16) == salt
        digest = bcrypt_unb64(text[-31:], 23)
        rows.append((password, cost, 700 + i, digest))
    return rows


B64 = b'./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'


def bcrypt_b64(data):
    out = bytearray()
    bits = nbits = 0
    for b in data:
        bits = (bits << 8) | b
        nbits += 8
        while nbits >= 6:
            nbits -= 6
            out.append(B64[(bits >> nbits) & 63])
    if nbits:
        out.append(B64[(bits << (6 - nbits)) & 63])
    return bytes(out)


def bcrypt_unb64(text, n):
    bits = nbits = 0
    out = bytearray()
    for c in text:
        bits = (bits << 6) | B64.index(c)
        nbits += 6
        if nbits >= 8:
            nbits -= 8
            out.append((bits >> nbits) & 255)
    return bytes(out[:n])


def c_bytes(b):
    return ''.join('\\x%02x' % c for c in b)


def main():
    lines = []
    w = lines.append
    w('// Generated by MakeCipherReference.py: do not edit.')
    w('// Each row is a cipher text that every tool named in its comment produced.')
    w('')
    w('// key = TestBytes(seed, keyLength), IV = TestBytes(seed + 1, block size),')
    w('// data = TestBytes(seed + 2, dataLength); the cipher text in hex.')
    w('constexpr TCipherRef kCipherRefs[] = {')
    for cipher, mode, kl, n, seed, ct, tools in block_rows():
        w('    {"%s", "%s", %d, %d, %d,  // %s' % (cipher, mode, kl, n, seed, tools))
        hx = ct.hex()
        for pos in range(0, len(hx), 96):
            w('     "%s"%s' % (hx[pos:pos + 96], '},' if pos + 96 >= len(hx) else ''))
    w('};')
    w('')
    w('// Authenticated encryption with key TestBytes(%d, ...), IV TestBytes(%d, ...),' % (AEAD_KEY_SEED, AEAD_IV_SEED))
    w('// additional data the first a of TestBytes(%d, %d) and messages the first m of' % (AEAD_AAD_SEED, AEAD_MAX_AAD))
    w('// TestBytes(%d, %d): row a is SHA-256 over cipher text || tag for m = 0..%d.' % (AEAD_DATA_SEED, AEAD_MAX_DATA,
                                                                                      AEAD_MAX_DATA))
    w('constexpr uint64_t kAeadKeySeed = %d, kAeadIVSeed = %d, kAeadAADSeed = %d, kAeadDataSeed = %d;' % (
        AEAD_KEY_SEED, AEAD_IV_SEED, AEAD_AAD_SEED, AEAD_DATA_SEED))
    w('constexpr int kAeadMaxAAD = %d, kAeadMaxData = %d;' % (AEAD_MAX_AAD, AEAD_MAX_DATA))
    gcm_key, chacha_key = test_bytes(AEAD_KEY_SEED, 16), test_bytes(AEAD_KEY_SEED, 32)
    iv = test_bytes(AEAD_IV_SEED, 12)
    for name, make in (('kAesGcmSweep', lambda d, a: AESGCM(gcm_key).encrypt(iv, d, a)),
                       ('kChaChaSweep', lambda d, a: ChaCha20Poly1305(chacha_key).encrypt(iv, d, a))):
        w('// %s: %s' % (name, 'AES-128-GCM, cryptography AESGCM' if 'Gcm' in name else
                         'ChaCha20-Poly1305, cryptography ChaCha20Poly1305'))
        w('constexpr const char* %s[] = {' % name)
        for h in aead_sweep(make):
            w('    "%s",' % h)
        w('};')
    w('')
    w('// AES-GCM (cryptography AESGCM) with IVs of other lengths: key TestBytes(seed, keyLength),')
    w('// IV TestBytes(seed + 1, ivLength), additional data TestBytes(seed + 2, aadLength),')
    w('// data TestBytes(seed + 3, dataLength).')
    w('constexpr TGcmRef kGcmRefs[] = {')
    for kl, ivl, a, m, seed, ct, tag in gcm_iv_rows():
        w('    {%d, %d, %d, %d, %d, "%s", "%s"},' % (kl, ivl, a, m, seed, ct.hex(), tag.hex()))
    w('};')
    w('')
    w('// bcrypt ($2b$, python3-bcrypt): password, cost, salt TestBytes(seed, 16), and the 23')
    w('// bytes the hash text encodes.')
    w('constexpr TBcryptRef kBcryptRefs[] = {')
    for password, cost, seed, digest in bcrypt_rows():
        w('    {"%s", %d, %d, %d, "%s"},' % (c_bytes(password), len(password), cost, seed, digest.hex()))
    w('};')
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'CipherReference.inc')
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
