#pragma once

// What the credentials dialog says for one request of the price service or of a proxy: who asks,
// the realm the other side sent, and the notes that apply. Composed without a window, so a test
// reads every line a request brings.

#include "service/credentials/Credentials.h"

#include <QString>

#include <string_view>

namespace gemvalo {

inline constexpr const char* kCredentialsTitle = "身份验证";
inline constexpr const char* kUserNameLabel = "用户名：";
inline constexpr const char* kPasswordLabel = "密码：";
inline constexpr const char* kCredentialsOk = "确定";
inline constexpr const char* kCredentialsCancel = "取消";

// Longest text of the other side, in characters as the user sees them, before it is cut.
inline constexpr int kMaxRealmLength = 48;
inline constexpr int kMaxHostLength = 64;

// The lines of the dialog; an empty line is left out.
struct CredentialsTexts {
    QString asker;   // who asks, by name and host
    QString realm;   // the realm, quoted as the other side's words
    QString refused; // the credentials given before were refused
    QString warning; // the password would travel unencrypted

    bool operator==(const CredentialsTexts&) const = default;
};

CredentialsTexts credentialsTexts(const CredentialsRequest& request);

// Text from the other side as one plain line: control, format and line-separator characters
// dropped, runs of white space as one space, and cut with "…" past maxLength characters
// (grapheme clusters, so no character is split). Bytes that are not UTF-8 show as U+FFFD.
QString plainLine(std::string_view text, int maxLength);

} // namespace gemvalo
