/*
 * Stores secrets encrypted with AES-256-GCM under a 32-byte random key kept in a file in the
 * user's config folder. protectSecret loads or creates that key, encrypts the UTF-8 text under a
 * fresh 12-byte nonce, and returns kProtectedPrefix followed by the base64 of nonce, ciphertext
 * and 16-byte tag. unprotectSecret reverses this and yields nothing when a byte has changed or the
 * key differs. OpenSSL is reached through a table of function pointers filled on first use, and
 * both entry points check its ok flag before calling any of them.
 */
#include "platform/secretstore.h"

#include "platform/latelibrary.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// OpenSSL's libcrypto is opened the first time a secret is protected or read,
// not linked: commands that never touch the password (orbpack query) start
// without it.
struct Crypto {
    decltype(&RAND_bytes) randBytes = nullptr;
    decltype(&EVP_CIPHER_CTX_new) ctxNew = nullptr;
    decltype(&EVP_CIPHER_CTX_free) ctxFree = nullptr;
    decltype(&EVP_CIPHER_CTX_ctrl) ctxCtrl = nullptr;
    decltype(&EVP_aes_256_gcm) aes256gcm = nullptr;
    decltype(&EVP_EncryptInit_ex) encryptInit = nullptr;
    decltype(&EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&EVP_EncryptFinal_ex) encryptFinal = nullptr;
    decltype(&EVP_DecryptInit_ex) decryptInit = nullptr;
    decltype(&EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&EVP_DecryptFinal_ex) decryptFinal = nullptr;
    decltype(&OPENSSL_cleanse) cleanse = nullptr;
    bool ok = false;
};

// Fills the table from libcrypto.so.3 by symbol name. The && chain stops at the first symbol that
// cannot be found and returns false, so a table with any symbol missing counts as a failure.
const Crypto& crypto()
{
    return lateTable<Crypto>("libcrypto.so.3", [](const LateLibrary& lib, Crypto& t) {
        return lib.get(t.randBytes, "RAND_bytes") && lib.get(t.ctxNew, "EVP_CIPHER_CTX_new")
            && lib.get(t.ctxFree, "EVP_CIPHER_CTX_free") && lib.get(t.ctxCtrl, "EVP_CIPHER_CTX_ctrl")
            && lib.get(t.aes256gcm, "EVP_aes_256_gcm") && lib.get(t.encryptInit, "EVP_EncryptInit_ex")
            && lib.get(t.encryptUpdate, "EVP_EncryptUpdate") && lib.get(t.encryptFinal, "EVP_EncryptFinal_ex")
            && lib.get(t.decryptInit, "EVP_DecryptInit_ex") && lib.get(t.decryptUpdate, "EVP_DecryptUpdate")
            && lib.get(t.decryptFinal, "EVP_DecryptFinal_ex") && lib.get(t.cleanse, "OPENSSL_cleanse");
    });
}

constexpr int kKeyBytes = 32;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;

QString keyPath()
{
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return config + QStringLiteral("/orbiscope/secret.key");
}

// Succeeds only when one read returns exactly kKeyBytes bytes. A file that cannot be opened, or a
// shorter read, counts as no key.
bool readKey(const QByteArray& path, unsigned char* key)
{
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = ::read(fd, key, kKeyBytes);
    ::close(fd);
    return n == kKeyBytes;
}

// The user's key; made on first use when create is set.
bool loadKey(unsigned char* key, bool create)
{
    // An existing key is always tried first, so creating never replaces a readable key.
    // unprotectSecret passes create as false, because a newly made key could never match a stored
    // secret.
    QString path = keyPath();
    QByteArray encoded = QFile::encodeName(path);
    if (readKey(encoded, key))
        return true;
    if (!create)
        return false;
    QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    if (crypto().randBytes(key, kKeyBytes) != 1)
        return false;
    // O_EXCL makes the open fail when the file already exists. A second process that races to
    // create the key then reads the key the first process wrote, instead of overwriting it.
    int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)  // another copy made it first
        return readKey(encoded, key);
    bool written = ::write(fd, key, kKeyBytes) == kKeyBytes;
    // A failed close counts as a failed write. The file is then removed, so a later call makes the
    // key again instead of finding a short file.
    written = ::close(fd) == 0 && written;
    if (!written) {
        ::unlink(encoded.constData());
        return false;
    }
    return true;
}

}  // namespace

bool isProtectedForm(const QString& stored)
{
    return stored.startsWith(QStringView(kProtectedPrefix));
}

std::optional<QString> protectSecret(const QString& plain)
{
    if (!crypto().ok)
        return std::nullopt;
    unsigned char key[kKeyBytes];
    if (!loadKey(key, true))
        return std::nullopt;
    QByteArray text = plain.toUtf8();
    // GCM adds no padding, so the blob is exactly nonce, text and tag. For example, "abc" gives 12
    // + 3 + 16 = 31 bytes, which become 44 base64 characters after the prefix.
    QByteArray out(kNonceBytes + text.size() + kTagBytes, 0);
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    auto* cipher = nonce + kNonceBytes;
    if (crypto().randBytes(nonce, kNonceBytes) != 1)
        return std::nullopt;

    EVP_CIPHER_CTX* ctx = crypto().ctxNew();
    int len = 0, total = 0;
    // Each OpenSSL step runs only if the one before returned 1. The final step writes any
    // remaining bytes just after the len bytes the update produced.
    bool ok = ctx && crypto().encryptInit(ctx, crypto().aes256gcm(), nullptr, key, nonce) == 1
        && crypto().encryptUpdate(ctx, cipher, &len, reinterpret_cast<const unsigned char*>(text.constData()),
                             static_cast<int>(text.size())) == 1;
    total = len;
    ok = ok && crypto().encryptFinal(ctx, cipher + total, &len) == 1;
    total += len;
    ok = ok && crypto().ctxCtrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, cipher + total) == 1;
    crypto().ctxFree(ctx);
    crypto().cleanse(key, sizeof key);
    if (!ok)
        return std::nullopt;
    return QString::fromUtf16(kProtectedPrefix) + QString::fromLatin1(out.toBase64());
}

std::optional<QString> unprotectSecret(const QString& stored)
{
    if (!isProtectedForm(stored) || !crypto().ok)
        return std::nullopt;
    // AbortOnBase64DecodingErrors turns any stray character into a failure instead of skipping it.
    // Anything under 28 bytes cannot hold both a nonce and a tag.
    auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(QStringView(kProtectedPrefix).size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < kNonceBytes + kTagBytes)
        return std::nullopt;
    const QByteArray& blob = decoded.decoded;
    unsigned char key[kKeyBytes];
    if (!loadKey(key, false))
        return std::nullopt;

    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.constData());
    const auto* cipher = nonce + kNonceBytes;
    int cipherLength = static_cast<int>(blob.size()) - kNonceBytes - kTagBytes;
    QByteArray plain(cipherLength + 16, 0);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    unsigned char tag[kTagBytes];
    // The tag is the blob's last 16 bytes. It is handed to OpenSSL before the final step, and that
    // step fails when the tag does not match, so a wrong key or any altered byte gives nullopt.
    std::memcpy(tag, cipher + cipherLength, kTagBytes);

    EVP_CIPHER_CTX* ctx = crypto().ctxNew();
    int len = 0, total = 0;
    bool ok = ctx && crypto().decryptInit(ctx, crypto().aes256gcm(), nullptr, key, nonce) == 1
        && crypto().decryptUpdate(ctx, out, &len, cipher, cipherLength) == 1;
    total = len;
    ok = ok && crypto().ctxCtrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes, tag) == 1
        && crypto().decryptFinal(ctx, out + total, &len) == 1;
    total += len;
    crypto().ctxFree(ctx);
    crypto().cleanse(key, sizeof key);
    if (!ok)
        return std::nullopt;
    plain.truncate(total);
    // Every unit comes back: a leading U+FEFF is text, not a byte-order mark.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return QString(decode(plain));
}
