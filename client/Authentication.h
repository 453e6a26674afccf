#pragma once

// The texts and digests of the login exchange, shared by the client and the
// test server. The realm and the user-id salt must be the same on both sides.

#include "foundation/CCString.h"

#include <cstdint>

// 21 characters, three words; also the realm of the local server's
// administrator digest.
inline constexpr char kAuthRealm[] = "Orvane Home Automator";
// 31 lower-case letters, appended to the process user id before digesting.
inline constexpr char kUserIdSalt[] = "kemubcrdlsbqgbcnnchcrnbsdhuusbs";

// The protocol count a server must report for the login to succeed.
inline constexpr int kServerProtocolCount = 40;

// What this client sends in "KnockKnock".
inline constexpr char kClientNameOrvane[] = "Orvane Cocoa";
inline constexpr int kClientTypeOrvane = 6512;

// "ProcessUserID": base64 SHA-1 of the decimal user id followed by the salt
// (28 characters).
CCString ComputeProcessUserIdDigest(std::uint64_t userId);
// The same for the process's real user id.
CCString ComputeProcessUserIdDigest();

// The inner digest: hexadecimal SHA-1 of user ":" realm ":" password (UTF-8).
CCString ComputePasswordInnerDigest(const CCString& userName, const CCString& password);
// "PasswordHash": hexadecimal SHA-1 of the inner digest's text followed by the
// server's challenge (40 lower-case characters).
CCString ComputePasswordHash(const CCString& userName, const CCString& password, const CCString& challenge);
