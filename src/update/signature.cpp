/*
 * Signs files with Ed25519 and checks them against a list of trusted public keys, calling
 * libcrypto through a table of functions loaded on first use. A signed file is its original bytes
 * followed by a trailer: a signed field holding kind and version, the signature over the bytes
 * plus that field, and a magic marker. signFile writes that trailer; verifySignedFile tries each
 * trusted key, then checks the kind and that the version is newer, and on success cuts the trailer
 * off so the file is left as it was before signing.
 */
#include "update/signature.h"

#include "platform/latelibrary.h"

#include <QFile>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// OpenSSL's libcrypto is opened the first time a file is signed or checked,
// not linked: the program starts without loading it.
struct Crypto {
    decltype(&BIO_new) bioNew = nullptr;
    decltype(&BIO_new_mem_buf) bioNewMemBuf = nullptr;
    decltype(&BIO_s_mem) bioSMem = nullptr;
    decltype(&BIO_ctrl) bioCtrl = nullptr;
    decltype(&BIO_free) bioFree = nullptr;
    decltype(&EVP_PKEY_Q_keygen) keygen = nullptr;
    decltype(&EVP_PKEY_get_id) keyId = nullptr;
    decltype(&EVP_PKEY_free) keyFree = nullptr;
    decltype(&EVP_MD_CTX_new) mdNew = nullptr;
    decltype(&EVP_MD_CTX_free) mdFree = nullptr;
    decltype(&EVP_DigestSignInit) signInit = nullptr;
    decltype(&EVP_DigestSign) sign = nullptr;
    decltype(&EVP_DigestVerifyInit) verifyInit = nullptr;
    decltype(&EVP_DigestVerify) verify = nullptr;
    decltype(&PEM_read_bio_PUBKEY) readPublic = nullptr;
    decltype(&PEM_read_bio_PrivateKey) readPrivate = nullptr;
    decltype(&PEM_write_bio_PUBKEY) writePublic = nullptr;
    decltype(&PEM_write_bio_PrivateKey) writePrivate = nullptr;
    bool ok = false;
};

const Crypto& crypto()
{
    // The lambda succeeds only when every symbol resolves; each public function checks ok before
    // its first call into the table, and verifies is reached only with keys that readPublicKeys
    // found.
    return lateTable<Crypto>("libcrypto.so.3", [](const LateLibrary& lib, Crypto& t) {
        return lib.get(t.bioNew, "BIO_new") && lib.get(t.bioNewMemBuf, "BIO_new_mem_buf")
            && lib.get(t.bioSMem, "BIO_s_mem") && lib.get(t.bioCtrl, "BIO_ctrl") && lib.get(t.bioFree, "BIO_free")
            && lib.get(t.keygen, "EVP_PKEY_Q_keygen") && lib.get(t.keyId, "EVP_PKEY_get_id")
            && lib.get(t.keyFree, "EVP_PKEY_free") && lib.get(t.mdNew, "EVP_MD_CTX_new")
            && lib.get(t.mdFree, "EVP_MD_CTX_free") && lib.get(t.signInit, "EVP_DigestSignInit")
            && lib.get(t.sign, "EVP_DigestSign") && lib.get(t.verifyInit, "EVP_DigestVerifyInit")
            && lib.get(t.verify, "EVP_DigestVerify") && lib.get(t.readPublic, "PEM_read_bio_PUBKEY")
            && lib.get(t.readPrivate, "PEM_read_bio_PrivateKey") && lib.get(t.writePublic, "PEM_write_bio_PUBKEY")
            && lib.get(t.writePrivate, "PEM_write_bio_PrivateKey");
    });
}

// Deleters for unique_ptr, so keys, digest contexts and BIOs are freed on every early return.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { crypto().keyFree(key); }
};
struct MdFree {
    void operator()(EVP_MD_CTX* ctx) const { crypto().mdFree(ctx); }
};
struct BioFree {
    void operator()(BIO* bio) const { crypto().bioFree(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using MdContext = std::unique_ptr<EVP_MD_CTX, MdFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

std::vector<Key> readPublicKeys(const QByteArray& pem)
{
    std::vector<Key> keys;
    const Crypto& c = crypto();
    if (!c.ok)
        return keys;
    Bio bio(c.bioNewMemBuf(pem.constData(), int(pem.size())));
    if (!bio)
        return keys;
    // Keys are read one after another until the buffer holds no more; keys of other types are
    // freed and skipped, so a file with no Ed25519 key yields an empty list.
    while (EVP_PKEY* key = c.readPublic(bio.get(), nullptr, nullptr, nullptr)) {
        if (c.keyId(key) == EVP_PKEY_ED25519)
            keys.emplace_back(key);
        else
            c.keyFree(key);
    }
    return keys;
}

bool verifies(EVP_PKEY* key, const unsigned char* data, size_t size, const unsigned char* signature)
{
    const Crypto& c = crypto();
    MdContext ctx(c.mdNew());
    // Ed25519 is one-shot: the init names no digest, and the whole message goes to a single
    // EVP_DigestVerify call with a signature of kSignatureSize bytes.
    return ctx && c.verifyInit(ctx.get(), nullptr, nullptr, nullptr, key) == 1 &&
           c.verify(ctx.get(), signature, kSignatureSize, data, size) == 1;
}

QByteArray signedField(SignedKind kind, std::uint32_t version)
{
    // The field starts zero-filled; byte 0 holds the kind, bytes 1 to 3 stay zero and bytes 4 to 7
    // hold the version little-endian, so version 0x01020304 becomes 04 03 02 01.
    QByteArray field(kSignedFieldSize, '\0');
    field[0] = char(kind);
    for (int i = 0; i < 4; ++i)
        field[4 + i] = char((version >> (8 * i)) & 0xFF);
    return field;
}

}  // namespace

bool generateSigningKeys(const QString& privatePath, const QString& publicPath, QString* error)
{
    const Crypto& c = crypto();
    if (!c.ok) {
        setError(error, QStringLiteral("can't load libcrypto"));
        return false;
    }
    Key key(c.keygen(nullptr, nullptr, "ED25519"));
    if (!key) {
        setError(error, QStringLiteral("can't make a key"));
        return false;
    }
    Bio priv(c.bioNew(c.bioSMem()));
    Bio pub(c.bioNew(c.bioSMem()));
    if (!priv || !pub || c.writePrivate(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        c.writePublic(pub.get(), key.get()) != 1) {
        setError(error, QStringLiteral("can't write the key"));
        return false;
    }
    // BIO_CTRL_INFO points data at the BIO's own memory; the QByteArray copies it before the BIO
    // is freed.
    auto bytes = [&c](BIO* bio) {
        char* data = nullptr;
        // BIO_get_mem_data, a macro over BIO_ctrl.
        long size = c.bioCtrl(bio, BIO_CTRL_INFO, 0, &data);
        return QByteArray(data, int(size));
    };
    // QSaveFile writes to a temporary file and renames it on commit, so a failure leaves any
    // earlier key file as it was.
    QSaveFile privateFile(privatePath);
    // The private key is readable by its owner only from the start.
    if (!privateFile.open(QIODevice::WriteOnly) ||
        !privateFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        privateFile.write(bytes(priv.get())) < 0 || !privateFile.commit()) {
        setError(error, QStringLiteral("can't write ") + privatePath + QStringLiteral(": ") + privateFile.errorString());
        return false;
    }
    QSaveFile publicFile(publicPath);
    if (!publicFile.open(QIODevice::WriteOnly) || publicFile.write(bytes(pub.get())) < 0 || !publicFile.commit()) {
        setError(error, QStringLiteral("can't write ") + publicPath + QStringLiteral(": ") + publicFile.errorString());
        return false;
    }
    return true;
}

bool signFile(const QString& privateKeyPath, const QString& filePath, SignedKind kind, std::uint32_t version,
              QString* error)
{
    QFile keyFile(privateKeyPath);
    if (!keyFile.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("can't read ") + privateKeyPath + QStringLiteral(": ") + keyFile.errorString());
        return false;
    }
    QByteArray pem = keyFile.readAll();
    const Crypto& c = crypto();
    if (!c.ok) {
        setError(error, QStringLiteral("can't load libcrypto"));
        return false;
    }
    Bio bio(c.bioNewMemBuf(pem.constData(), int(pem.size())));
    Key key(bio ? c.readPrivate(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    // A key of another type is refused, since the checker keeps only Ed25519 keys.
    if (!key || c.keyId(key.get()) != EVP_PKEY_ED25519) {
        setError(error, privateKeyPath + QStringLiteral(" holds no Ed25519 private key"));
        return false;
    }
    QFile in(filePath);
    if (!in.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("can't read ") + filePath + QStringLiteral(": ") + in.errorString());
        return false;
    }
    QByteArray data = in.readAll();
    in.close();
    // The field is signed along with the data, so kind and version can't be changed without
    // breaking the signature.
    data.append(signedField(kind, version));
    unsigned char signature[kSignatureSize];
    size_t size = sizeof signature;
    MdContext ctx(c.mdNew());
    // A signature of any length but kSignatureSize is refused, since the checker reads exactly
    // that many bytes.
    if (!ctx || c.signInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        c.sign(ctx.get(), signature, &size, reinterpret_cast<const unsigned char*>(data.constData()),
               size_t(data.size())) != 1 ||
        size != sizeof signature) {
        setError(error, QStringLiteral("can't sign ") + filePath);
        return false;
    }
    // The file is replaced in one commit with data, field, signature and magic, in the order
    // verifySignedFile reads them.
    QSaveFile out(filePath);
    data.append(reinterpret_cast<const char*>(signature), kSignatureSize);
    // The field was appended above: it is signed and travels in the trailer.
    data.append(kSignatureMagic, sizeof kSignatureMagic);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size() || !out.commit()) {
        setError(error, QStringLiteral("can't write ") + filePath + QStringLiteral(": ") + out.errorString());
        return false;
    }
    return true;
}

SignatureCheck verifySignedFile(const QString& filePath, const QString& trustedPath, SignedKind kind,
                                std::uint32_t installedVersion)
{
    QFile trusted(trustedPath);
    // Every failure before a signature is checked, such as an unreadable key list or a file
    // shorter than the trailer, reports BadSignature.
    if (!trusted.open(QIODevice::ReadOnly))
        return SignatureCheck::BadSignature;
    std::vector<Key> keys = readPublicKeys(trusted.readAll());
    if (keys.empty())
        return SignatureCheck::BadSignature;

    QFile file(filePath);
    // Opened for writing too, because a good file is truncated at the end.
    if (!file.open(QIODevice::ReadWrite) || file.size() < kSignatureTrailerSize)
        return SignatureCheck::BadSignature;
    const qint64 size = file.size();
    uchar* bytes = file.map(0, size);
    if (!bytes)
        return SignatureCheck::BadSignature;
    // The signed message is the file's bytes and the field; the signature
    // and the magic follow.
    const qint64 codeSize = size - kSignatureTrailerSize;
    const unsigned char* field = bytes + codeSize;
    const unsigned char* signature = field + kSignedFieldSize;
    SignatureCheck result = SignatureCheck::BadSignature;
    // The magic at the very end must match before any key is tried; the first trusted key that
    // verifies is enough.
    if (std::memcmp(signature + kSignatureSize, kSignatureMagic, sizeof kSignatureMagic) == 0) {
        for (const Key& key : keys) {
            if (verifies(key.get(), bytes, size_t(codeSize + kSignedFieldSize), signature)) {
                result = SignatureCheck::Good;
                break;
            }
        }
    }
    if (result == SignatureCheck::Good) {
        const std::uint32_t version =
            field[4] | field[5] << 8 | field[6] << 16 | std::uint32_t(field[7]) << 24;
        // Only a good signature reaches these checks. Example: with installed version 5, a field
        // version of 5 gives NotNewer and 6 gives Good.
        if (field[0] != std::uint8_t(kind) || field[1] || field[2] || field[3])
            result = SignatureCheck::WrongKind;
        else if (version <= installedVersion)
            result = SignatureCheck::NotNewer;
    }
    // The mapping is released before the resize, since field and bytes point into it.
    file.unmap(bytes);
    // Only a Good file loses its trailer; WrongKind and NotNewer leave it whole, and a failed
    // truncation turns Good into BadSignature.
    if (result == SignatureCheck::Good && !file.resize(codeSize))
        result = SignatureCheck::BadSignature;
    return result;
}
