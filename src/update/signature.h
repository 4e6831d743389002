// Code signatures of downloaded code (the installer and the logo module): an
// Ed25519 signature appended as a trailer, checked against the public keys of
// trusted.pem in the program's folder. The signature covers the file's bytes
// and a field naming what the file is and its version, so a signed file can't
// be replayed as the other kind of code or over a newer one.
#pragma once

#include <QString>

#include <cstdint>

inline constexpr char kTrustedKeysName[] = "trusted.pem";
inline constexpr char kSignatureMagic[8] = {'O', 'R', 'B', 'S', 'I', 'G', '\x02', '\0'};
inline constexpr int kSignatureSize = 64;
// Kind (1 byte), 3 zero bytes, version (32-bit little-endian).
inline constexpr int kSignedFieldSize = 8;
inline constexpr int kSignatureTrailerSize = kSignedFieldSize + kSignatureSize + int(sizeof kSignatureMagic);

// What a signed file is.
enum class SignedKind : std::uint8_t { Installer = 1, LogoModule = 2 };

// Why a file was refused.
enum class SignatureCheck { Good, BadSignature, WrongKind, NotNewer };

// A new key pair: the private key (PKCS#8 PEM, mode 0600) and its public key
// (SubjectPublicKeyInfo PEM, which trusted.pem holds one or more of).
bool generateSigningKeys(const QString& privatePath, const QString& publicPath, QString* error);

// Appends the signature trailer made with the private key to the file,
// naming it as code of the kind and version given.
bool signFile(const QString& privateKeyPath, const QString& filePath, SignedKind kind, std::uint32_t version,
              QString* error);

// Good when the file ends in a trailer whose signature one of the keys of
// trustedPath verifies, of the kind expected and of a version above
// installedVersion; the trailer is then cut off, leaving the file as it was
// signed. The file is left alone otherwise.
SignatureCheck verifySignedFile(const QString& filePath, const QString& trustedPath, SignedKind kind,
                                std::uint32_t installedVersion);
