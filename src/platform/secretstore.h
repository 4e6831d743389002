// Secrets at rest: AES-256-GCM under a random key kept in a file only its
// owner can read ($XDG_CONFIG_HOME/orbiscope/secret.key).
#pragma once

#include <QString>

#include <optional>

// The prefix of the protected form; a hexadecimal digest can never start so.
inline constexpr char16_t kProtectedPrefix[] = u"orbenc1:";

bool isProtectedForm(const QString& stored);

// The protected form of a text, or nothing when no key could be had.
std::optional<QString> protectSecret(const QString& plain);

// The text of a protected form; nothing when it is damaged or the key differs.
std::optional<QString> unprotectSecret(const QString& stored);
