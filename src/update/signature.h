// Code signatures of downloaded code (the installer and the logo module): an
// Ed25519 signature of the file's bytes appended as a trailer, checked
// against the public keys of trusted.pem in the program's folder.
#pragma once

#include <QString>

inline constexpr char kTrustedKeysName[] = "trusted.pem";
inline constexpr char kSignatureMagic[8] = {'O', 'R', 'B', 'S', 'I', 'G', '\x01', '\0'};
inline constexpr int kSignatureSize = 64;
inline constexpr int kSignatureTrailerSize = kSignatureSize + int(sizeof kSignatureMagic);

// A new key pair: the private key (PKCS#8 PEM, mode 0600) and its public key
// (SubjectPublicKeyInfo PEM, which trusted.pem holds one or more of).
bool generateSigningKeys(const QString& privatePath, const QString& publicPath, QString* error);

// Appends the signature trailer made with the private key to the file.
bool signFile(const QString& privateKeyPath, const QString& filePath, QString* error);

// True when the file ends in a trailer whose signature one of the keys of
// trustedPath verifies; the trailer is then cut off, leaving the file as it
// was signed. The file is left alone when it does not verify.
bool verifySignedFile(const QString& filePath, const QString& trustedPath);
