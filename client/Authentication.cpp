/*
 * Builds the login digests by feeding SHA-1 piece by piece, so the order of the Update calls is
 * part of the protocol.
 */
#include "client/Authentication.h"

#include "foundation/Digest.h"

#include <unistd.h>

CCString ComputeProcessUserIdDigest(std::uint64_t userId)
{
    CSha1Hash hash;
    hash.Update(CCString(static_cast<unsigned long long>(userId)));
    hash.Update(CCString(kUserIdSalt));
    return hash.GetBase64Digest();
}

CCString ComputeProcessUserIdDigest()
{
    return ComputeProcessUserIdDigest(static_cast<std::uint64_t>(::getuid()));
}

CCString ComputePasswordInnerDigest(const CCString& userName, const CCString& password)
{
    CSha1Hash hash;
    hash.Update(userName);
    hash.Update(":", 1);
    hash.Update(CCString(kAuthRealm));
    hash.Update(":", 1);
    hash.Update(password);
    return hash.GetHexDigest();
}

CCString ComputePasswordHash(const CCString& userName, const CCString& password, const CCString& challenge)
{
    CSha1Hash hash;
    hash.Update(ComputePasswordInnerDigest(userName, password));
    // The challenge goes in last, so the same user and password give another hash for another
    // challenge, and the password itself is not sent.
    hash.Update(challenge);
    return hash.GetHexDigest();
}
